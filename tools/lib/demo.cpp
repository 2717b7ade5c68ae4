// The demo gallery. Each tile is a real command line run in this process, on the charts
// written into the demo folder, so the command shown under a picture is exactly the one that
// made it (run it inside the folder to repeat it).
#include "lib/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "command.h"
#include "lib/cancel.h"
#include "lib/chart.h"

namespace vivi::tool {

// Writes the chart pictures into a folder, runs the registered tiles' command lines on them one
// after another, and ends with an HTML page that shows inputs, command and result side by side.
// RunDemo drives it all: the charts must be on disk before the first tile runs, because the
// commands read them as ordinary files. A tile that fails is recorded and the run goes on, while a
// cancel ends it before the page is written. File names stay relative to the folder in the page
// and in the shown commands, and get the folder's prefix only in the arguments really run.
const char* const kDemoCharts[5] = {"chart-24.png", "chart-gray.png", "chart-palette.png",
                                    "chart-bilevel.png", "chart-mask.png"};

namespace {

// Beside the charts: a page of text-like lines, skewed, for the deskew tile.
constexpr const char* kPageChart = "chart-page.png";
constexpr int kPageWidth = 320;
constexpr int kPageHeight = 240;
constexpr double kPageSkew = 3.4;  // degrees, counter-clockwise as displayed

// Ink (1) of the upright page at (x, y): lines of words made of letter strokes, a ruled line
// under the heading, short last lines of the paragraphs; seeded, the same on every run.
bool PageInk(int x, int y) {
    const int margin = 28, top = 26, pitch = 13;
    if (x < margin || x >= kPageWidth - margin || y < top || y >= kPageHeight - top) return false;
    if (y >= top + 16 && y < top + 18) return true;  // the heading's rule
    const int line = (y - top) / pitch, within = (y - top) % pitch;
    if (line == 1 || within > 8) return false;  // the rule's line, and the space between lines
    // The generator starts afresh from the line number on every call, so all pixels of one text
    // line walk through the same word lengths and agree on the layout without any of it being
    // stored.
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(line) * 16777619u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    const int end = line % 6 == 5 ? kPageWidth / 2 : kPageWidth - margin;
    for (int word = margin + (line % 6 == 2 ? 14 : 0); word < end;) {
        // Words are 8 to 41 pixels wide with a gap of 5. An x inside a gap matches no word, the
        // loop steps past it, and the pixel stays paper.
        const int length = 8 + static_cast<int>(next() % 34);
        if (x >= word && x < std::min(word + length, end)) {
            // A letter cell is 4 pixels wide, 3 of stroke and 1 of space: 7 pixels into a word is
            // letter 1, column 3, which is blank.
            const int letter = (x - word) / 4;
            const uint32_t shape = (static_cast<uint32_t>(line) * 131u + word * 7u + letter) % 5u;
            // Plain letters fill rows 2 to 6 of the line, ascenders start at row 0 and descenders
            // reach row 8, the last row the test on within lets through.
            const int low = shape == 0 ? 0 : 2, high = shape == 1 ? 9 : 7;  // ascenders, descenders
            return (x - word) % 4 < 3 && within >= low && within < high;
        }
        word += length + 5;
    }
    return false;
}

// The page turned by kPageSkew, each pixel the mean of 4 x 4 samples of the upright page: type 5
// gray, ink 30 on paper 240.
ImagePtr MakeSkewedPage() {
    ImagePtr page = NewImage();
    CreateOrThrow(*page, ruda::kGray8, kPageWidth, kPageHeight, {}, 3780, 3780);
    const double radians = kPageSkew * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double cx = kPageWidth / 2.0, cy = kPageHeight / 2.0;
    std::vector<uint8_t> row(kPageWidth);
    for (int y = 0; y < kPageHeight; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            int ink = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double dx = x + (i + 0.5) / 4 - cx, dy = y + (j + 0.5) / 4 - cy;
                    // This maps a sample of the turned page back to the upright one, about the
                    // page's centre, so no output pixel is left unfilled. A text line through the
                    // centre lies about 9.5 rows higher at the right edge (160 x tan 3.4 degrees).
                    // Samples that land outside the upright page count as paper.
                    const double u = dx * c - dy * s + cx, v = dx * s + dy * c + cy;
                    ink +=
                        PageInk(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
                }
            // The 8 rounds the division by 16 samples: no ink gives 240, 8 samples give 240 - 105
            // = 135, all 16 give 30.
            row[x] = static_cast<uint8_t>(240 - (210 * ink + 8) / 16);
        }
        page->PutHorLine(0, kPageWidth - 1, y, row.data());
    }
    return page;
}

// Splits at white space only and knows no quoting, so an argument of a tile's command line cannot
// contain a space.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Only a whole word equal to a chart's name counts; a name with anything added to it is passed on
// without the folder's prefix.
bool IsChart(const std::string& word) {
    if (word == kPageChart) return true;
    for (const char* chart : kDemoCharts) {
        if (word == chart) return true;
    }
    return false;
}

// One pass over the input, so the ampersand of an entity just written is not escaped again. Double
// quotes are covered because the page puts these texts into double-quoted attributes too.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

struct TileResult {
    DemoTile tile;
    // Chart names in the order the command gives them, without the folder, as the page lies beside
    // the pictures.
    std::vector<std::string> inputs;
    std::string output;
    std::string shown;  // the command line as run inside the folder
    int status = 0;
};

void WriteIndex(const std::string& path, const std::vector<TileResult>& results) {
    std::ofstream out(path);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>vivi demo</title>\n"
           "<style>\n"
           "body{font-family:sans-serif;background:#3a3a3a;color:#eee;margin:2em}\n"
           "h1{font-weight:normal}\n"
           ".tile{background:#2a2a2a;border-radius:6px;padding:1em;margin:0 0 1.5em 0}\n"
           ".tile h2{font-size:1.05em;margin:0 0 .4em 0}\n"
           "code{background:#111;color:#9fd;padding:.2em .4em;border-radius:3px}\n"
           ".row{display:flex;align-items:center;gap:1em;margin-top:.8em;flex-wrap:wrap}\n"
           "figure{margin:0}figcaption{font-size:.8em;color:#aaa}\n"
           "img{image-rendering:pixelated;background:repeating-conic-gradient(#777 0 25%,#999 0 "
           "50%)"
           " 0 0/16px 16px;display:block}\n"
           ".arrow{font-size:2em;color:#888}.failed{color:#f88}\n"
           "</style></head><body>\n<h1>vivi demo</h1>\n"
           "<p>Each picture on the right was made by the command under its title, run in this "
           "folder, from the picture(s) on the left.</p>\n<div class=\"tile\"><h2>The test "
           "charts</h2><div class=\"row\">\n";
    // The chart names are constants without special characters, so they go in unescaped, unlike
    // the texts that come from the tiles.
    for (const char* chart : kDemoCharts) {
        out << "<figure><img src=\"" << chart << "\" alt=\"" << chart << "\"><figcaption>" << chart
            << "</figcaption></figure>\n";
    }
    out << "<figure><img src=\"" << kPageChart << "\" alt=\"" << kPageChart << "\"><figcaption>"
        << kPageChart << "</figcaption></figure>\n";
    out << "</div></div>\n";
    for (const TileResult& r : results) {
        out << "<div class=\"tile\"><h2>" << Html(r.tile.title) << "</h2><code>" << Html(r.shown)
            << "</code>\n<div class=\"row\">\n";
        for (const std::string& input : r.inputs) {
            out << "<figure><img src=\"" << Html(input) << "\" alt=\"input\"><figcaption>"
                << Html(input) << "</figcaption></figure>\n";
        }
        out << "<div class=\"arrow\">&rarr;</div>\n";
        if (r.status == 0) {
            out << "<figure><img src=\"" << Html(r.output) << "\" alt=\"output\"><figcaption>"
                << Html(r.output) << "</figcaption></figure>\n";
        } else {
            out << "<div class=\"failed\">failed (exit status " << r.status
                << "); the message is in the terminal</div>\n";
        }
        out << "</div></div>\n";
    }
    out << "</body></html>\n";
    // A stream that could not be opened, or that refused an earlier write, stays failed, so one
    // test after the last write reports either.
    if (!out) throw Error(path + ": cannot write");
}

}  // namespace

void RunDemo(const std::string& folder, bool quiet) {
    namespace fs = std::filesystem;
    {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error || !fs::is_directory(folder)) {
            throw Error(folder + ": cannot create the folder: " + error.message());
        }
        // Names are appended directly to the prefix: "out" becomes "out/", and "out/" stays as it
        // is.
        const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";

        const ImagePtr chart = MakeChart();
        // The indices follow the order of kDemoCharts; reordering that array without these calls
        // would put pictures under the wrong names.
        SaveImage(*chart, prefix + kDemoCharts[0], Format::kPng, {});
        SaveImage(*ChartAs(*chart, 5), prefix + kDemoCharts[1], Format::kPng, {});
        SaveImage(*ChartAs(*chart, 3), prefix + kDemoCharts[2], Format::kPng, {});
        SaveImage(*ChartAs(*chart, 0), prefix + kDemoCharts[3], Format::kPng, {});
        SaveImage(*MakeMask(), prefix + kDemoCharts[4], Format::kPng, {});
        SaveImage(*MakeSkewedPage(), prefix + kPageChart, Format::kPng, {});

        const std::vector<DemoTile>& tiles = RegisteredDemoTiles();
        std::vector<TileResult> results;
        int failures = 0;
        for (size_t i = 0; i < tiles.size(); ++i) {
            if (CancelRequested()) throw Cancelled();
            TileResult result;
            result.tile = tiles[i];
            const std::vector<std::string> words = Words(tiles[i].commandLine);
            // A skipped tile still uses up its number: if the third is empty, the files go from
            // 02- to 04-.
            if (words.empty()) continue;
            char number[32];
            // The number keeps two tiles of the same command from overwriting each other's
            // picture.
            std::snprintf(number, sizeof number, "%02zu-", i + 1);
            result.output = number + words[0] + ".png";

            // The added --quiet is left out of the shown command, since it affects the progress
            // bar and not the picture.
            std::vector<std::string> arguments{words[0], "--quiet"};
            for (size_t w = 1; w < words.size(); ++w) {
                if (IsChart(words[w])) result.inputs.push_back(words[w]);
                arguments.push_back(IsChart(words[w]) ? prefix + words[w] : words[w]);
            }
            // The output goes last, after the tile's own words, so a registered command line must
            // not name one itself.
            arguments.push_back(prefix + result.output);
            result.shown = "vivi " + tiles[i].commandLine + " " + result.output;
            if (!quiet) {
                std::fprintf(stderr, "demo [%zu/%zu] %s\n", i + 1, tiles.size(),
                             result.shown.c_str());
            }
            result.status = RunCommandLine(arguments);
            // The nested run reports a cancel as an exit status; throwing here stops the remaining
            // tiles instead of counting it as one failure.
            if (result.status == kExitCancelled) throw Cancelled();
            if (result.status != 0) ++failures;
            results.push_back(std::move(result));
        }
        const std::string index = prefix + "index.html";
        WriteIndex(index, results);
        std::error_code ignored;
        const fs::path absolute = fs::absolute(index, ignored);
        std::printf("%s\n", (ignored ? index : absolute.string()).c_str());
        // Thrown only after the page is written and its path printed, so the tiles that worked can
        // still be looked at while the demo itself reports failure.
        if (failures) {
            throw Error(std::to_string(failures) + " of " + std::to_string(tiles.size()) +
                        " demo tiles failed");
        }
    }
}

}  // namespace vivi::tool
