// The command and demo-tile registries, and the lookups by name.
#include "lib/registry.h"

#include <algorithm>

namespace vivi::tool {
namespace {

// Registration fills two vectors, one of commands and one of demo tiles, and the lookups scan them
// in order. Each vector is a function-local static, so it is constructed on first use and can take
// entries from static initialisers in other files, whatever their order. Lookups hand out pointers
// into the command vector, which stay valid only until the next registration, since that may
// reallocate it.
std::vector<Registration>& MutableRegistry() {
    static std::vector<Registration> registry;
    return registry;
}

std::vector<DemoTile>& TileRegistry() {
    static std::vector<DemoTile> tiles;
    return tiles;
}

// The order of the demo's contact sheet: by the family of the tile's command, then as
// registered.
CommandFamily FamilyOf(const std::string& commandLine) {
    // Without a space, find gives npos and substr keeps the whole line as the command name.
    const CommandSpec* spec = FindCommand(commandLine.substr(0, commandLine.find(' ')));
    return spec ? spec->family : CommandFamily::kOther;
}

}  // namespace

const std::vector<Registration>& Registrations() {
    return MutableRegistry();
}

void RegisterCommandFactory(const CommandSpec& spec, CommandFactory factory) {
    MutableRegistry().push_back(Registration{spec, std::move(factory)});
}

DemoTiles::DemoTiles(std::initializer_list<DemoTile> tiles) {
    for (const DemoTile& tile : tiles)
        TileRegistry().push_back(tile);
}

const std::vector<DemoTile>& RegisteredDemoTiles() {
    static std::vector<DemoTile> ordered;
    // Copied and sorted again on each call, because a tile may be registered before the command
    // that gives its family. An earlier returned reference therefore sees the new contents.
    ordered = TileRegistry();
    std::stable_sort(ordered.begin(), ordered.end(), [](const DemoTile& a, const DemoTile& b) {
        return FamilyOf(a.commandLine) < FamilyOf(b.commandLine);
    });
    return ordered;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const Registration& registration : Registrations()) {
        if (registration.spec.name == name) return &registration.spec;
    }
    return nullptr;
}

std::vector<const CommandSpec*> AllCommands() {
    std::vector<const CommandSpec*> specs;
    for (const Registration& registration : Registrations())
        specs.push_back(&registration.spec);
    return specs;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the Levenshtein table is enough: before pass i, row[j] is the distance from the
    // first i - 1 characters of a to the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Here row[j] is still the previous pass's value and row[j - 1] already this pass's,
            // while diagonal keeps the overwritten previous row[j - 1]. "bath" against "batch"
            // ends at 1, one insertion.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string NearestCommand(const std::string& word) {
    std::string best = "batch";
    size_t bestDistance = EditDistance(word, best);
    for (const Registration& registration : Registrations()) {
        const size_t d = EditDistance(word, registration.spec.name);
        // The strict comparison keeps the earlier candidate on a tie, starting with "batch", which
        // is also the answer when nothing is registered.
        if (d < bestDistance) best = registration.spec.name, bestDistance = d;
    }
    return best;
}

}  // namespace vivi::tool
