// The manual page, written from the parser's own tree so that it lists what the tool takes.
#include "lib/manual.h"

#include <sstream>
#include <string>
#include <vector>

#include "command.h"

namespace vivi::tool {
namespace {

// Text for roff: backslashes and dashes escaped, and no line may start with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // Starts true because each call's text may open an output line. Where a piece lands in the
    // middle of a line, the added \& is harmless: it prints with no width.
    bool lineStart = true;
    for (char c : text) {
        // roff reads a line that begins with a dot or an apostrophe as a request and would swallow
        // it. With \& in front, ".5" becomes "\&.5" and prints as text.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare dash may be set as a typographic hyphen; \- gives the minus sign, so options
            // copied from the page still work in a shell.
            out += "\\-";
        } else {
            out += c;
        }
        // Text with several lines, such as the examples, is guarded at the start of each one.
        lineStart = c == '\n';
    }
    return out;
}

// "-g, --grid" in bold with the value's name in italics: "\fB\-g\fR, \fB\-\-grid\fR \fIN\fR".
std::string OptionHeading(const CLI::Option& option) {
    std::string heading;
    // CLI11 keeps the names without their dashes, so these are put back before escaping: "g"
    // becomes "-g" and then "\-g". The font codes are joined on outside Roff, which would
    // otherwise escape their backslashes.
    for (const std::string& name : option.get_snames())
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB") + Roff("-" + name) + "\\fR";
    for (const std::string& name : option.get_lnames())
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB") + Roff("--" + name) + "\\fR";
    // A flag takes no value and has type size 0, so its heading ends after the names.
    if (option.get_type_size() != 0 && !option.get_type_name().empty()) {
        std::string type = option.get_type_name();
        // CLI11 appends the descriptions of validators to the type name after a colon, so
        // "INT:POSITIVE" is cut to "INT". Without a colon, find gives npos and the whole name
        // stays.
        type = type.substr(0, type.find(':'));
        heading += " \\fI" + Roff(type) + "\\fR";
    }
    return heading;
}

// Writes one tagged paragraph per option. ManualPage calls it with common true for the root and
// false for each command, so an option of kCommonGroup found on a command is not repeated there.
void Options(std::ostringstream& page, const CLI::App& app, bool common) {
    for (const CLI::Option* option : app.get_options()) {
        // Positionals are listed by ManualPage itself, which also writes the help and version
        // entries by hand. An empty group is CLI11's mark for a hidden option.
        if (option->get_positional() || option == app.get_help_ptr() ||
            option == app.get_version_ptr() || option->get_group().empty()) {
            continue;
        }
        if ((option->get_group() == kCommonGroup) != common) continue;
        page << ".TP\n"
             << OptionHeading(*option) << "\n"
             << Roff(option->get_description()) << "\n";
    }
}

const char kBatchExample[] = "vivi batch -j 8 --ext png \"rotate 30 --smooth\" turned/ *.jpg";

}  // namespace

// Builds the page from top to bottom in one stream. Common options, commands, their arguments and
// their descriptions come from the parser's tree; the other sections are fixed text, so a change
// to size syntax, colours, exit codes or environment variables has to be made here as well.
std::string ManualPage(const CLI::App& root, const std::string& version) {
    std::ostringstream page;
    // The empty third argument is the date field of .TH, so the page carries no date.
    page << ".TH VIVI 1 \"\" \"vivi " << Roff(version) << "\" \"User Commands\"\n";
    // Tools that index manual pages read this section as name, \- and a summary, so it has to keep
    // that form.
    page << ".SH NAME\nvivi \\- raster image operations on BMP, PNG and JPEG files\n";
    page << ".SH SYNOPSIS\n\\fBvivi\\fR [\\fICOMMON OPTIONS\\fR] \\fICOMMAND\\fR "
            "[\\fIOPTIONS\\fR] \\fIARGUMENTS\\fR...\n.br\n"
            "\\fBvivi\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
    page << ".SH DESCRIPTION\n"
         << Roff(
                "vivi inverts, mirrors, turns, rotates by any angle, rescales, crops, combines "
                "and converts images, one file at a time or a batch of files on several "
                "threads. Each command reads its INPUT files (- is standard input; the format is "
                "recognised by the contents) and writes OUTPUT (- is standard output) in the "
                "format of its extension or of --format; an output is written to a temporary "
                "file and renamed into place, so a failed or cancelled command leaves no "
                "partial file and INPUT may be OUTPUT. Image types 0 to 10 are the store's "
                "(vivi formats lists them).")
         << "\n";

    page << ".SH COMMON OPTIONS\n"
         << Roff(
                "These are taken by every command, before or after its name alike "
                "(vivi -q invert a.png b.png and vivi invert a.png b.png -q are the same).")
         << "\n";
    Options(page, root, true);
    // Written out because Options skips the help and version options.
    page << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
         << Roff("the options of the command (or, before any command, the list of commands)")
         << "\n.TP\n\\fB\\-\\-version\\fR\n"
         << Roff("the version and the codec libraries") << "\n";

    page << ".SH COMMANDS\n";
    // The filter that accepts everything is needed: without one, CLI11 returns only the
    // subcommands that were parsed on the command line, not all that are defined.
    for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
        // CLI11 holds option groups as subcommands without a name; they are not commands to list.
        if (sub->get_name().empty()) continue;
        std::string usage = sub->get_name() + " [OPTIONS]";
        for (const CLI::Option* option : sub->get_options()) {
            if (!option->get_positional()) continue;
            const bool optional = !option->get_required();
            // Brackets mark an argument that may be left out, and dots one that takes several
            // values. A required INPUT of many gives " INPUT...", an optional OUTPUT of one gives
            // " [OUTPUT]".
            usage += " " + std::string(optional ? "[" : "") + option->get_name() +
                     (option->get_expected_max() > 1 ? "..." : "") + (optional ? "]" : "");
        }
        page << ".SS \"" << Roff(usage) << "\"\n" << Roff(sub->get_description()) << "\n";
        for (const CLI::Option* option : sub->get_options()) {
            if (!option->get_positional()) continue;
            page << ".TP\n\\fI" << Roff(option->get_name()) << "\\fR\n"
                 << Roff(option->get_description()) << "\n";
        }
        Options(page, *sub, false);
        const CommandSpec* spec = FindCommand(sub->get_name());
        // The example comes from the command's CommandSpec when FindCommand has one; batch without
        // a spec falls back to kBatchExample, and other names get an empty string, which leaves
        // out the Example block.
        const std::string example = spec                         ? spec->example
                                    : sub->get_name() == "batch" ? kBatchExample
                                                                 : "";
        if (!example.empty()) {
            // .nf turns off line filling so the command line is printed as written, and .fi must
            // follow to restore it for the text after.
            page << ".PP\nExample:\n.RS\n.nf\n" << Roff(example) << "\n.fi\n.RE\n";
        }
    }

    // In the tags of this section, italics mark what the user replaces and bold what is typed as
    // it stands: in WxH only the x is literal.
    page << ".SH SIZES\n"
         << Roff("rescale and rescale-masked take the new size as SIZE or an option:") << "\n"
         << ".TP\n\\fIW\\fBx\\fIH\\fR\n"
         << Roff("exactly W by H pixels (640x480)") << "\n"
         << ".TP\n\\fIW\\fBx\\fR, \\fBx\\fIH\\fR\n"
         << Roff(
                "that width (640x) or that height (x480), the other side by the input's aspect "
                "ratio, rounded to the nearest pixel")
         << "\n"
         << ".TP\n\\fIP\\fB%\\fR, \\fB\\-\\-scale\\fR \\fIP\\fR\n"
         << Roff("both sides at P percent of the input's (50% or --scale 50; decimals allowed)")
         << "\n"
         << ".TP\n\\fB\\-\\-fit\\fR \\fIW\\fBx\\fIH\\fR\n"
         << Roff("the largest size of the input's aspect ratio that fits inside W by H") << "\n"
         << ".PP\n"
         << Roff(
                "A side is at least 1 and at most 2147483647 pixels; 0, nan, inf and negative "
                "values are usage errors. crop takes X,Y,W,H: the left and top of the "
                "rectangle and its width and height, which must lie inside the image.")
         << "\n";

    page << ".SH COLOURS\n"
         << Roff(
                "A colour option (--background) takes #RRGGBB, or a raw number (decimal or 0x "
                "hex) used as the stored pixel value as it is: a palette index, a gray level, a "
                "packed pixel. Palette images take the palette entry nearest to an #RRGGBB "
                "colour. Quote a colour in a shell, or write --background=#RRGGBB.")
         << "\n";

    page << ".SH EXIT STATUS\n"
         << ".TP\n0\n"
         << Roff("success (and --help, --version)") << "\n"
         << ".TP\n1\n"
         << Roff(
                "a file could not be read or written, or the operation refused the image; in a "
                "batch, any file failed")
         << "\n"
         << ".TP\n2\n"
         << Roff(
                "a usage error: an unknown command or option, a bad value, a missing argument, "
                "an output format that cannot be chosen; nothing was read or written")
         << "\n"
         << ".TP\n130\n"
         << Roff("cancelled with Ctrl-C: no output was written (a second Ctrl-C ends at once)")
         << "\n";

    page << ".SH ENVIRONMENT\n"
         << ".TP\n.B VIVI_THREADS\n"
         << Roff(
                "threads for each operation when --threads is not given (default: every CPU "
                "the process may use, by its CPU affinity and cgroup quota)")
         << "\n"
         << ".TP\n.B VIVI_CPU\n"
         << Roff(
                "plain, sse2 or avx2: the most the processor-specific kernels may use (default: "
                "the best the processor has); every path writes the same bytes")
         << "\n"
         << ".TP\n.B VIVI_LIMIT\n"
         << Roff(
                "the image size limit in bytes when --limit is not given (k, M, G allowed; "
                "default 1G)")
         << "\n";

    // Each command stays on its own line because of .nf. The first text ends in a newline, so
    // kBatchExample starts a line of its own.
    page << ".SH EXAMPLES\n.nf\n"
         << Roff(
                "vivi rotate 30 --smooth photo.jpg turned.jpg\n"
                "vivi rescale 800x photo.jpg small.jpg\n"
                "vivi rescale --fit 1024x1024 scan.png preview.png\n"
                "vivi crop 100,50,640,480 photo.jpg part.png\n"
                "vivi invert - - < in.png > out.png\n"
                "vivi --threads 4 rotate-left big.png big-left.png\n")
         << Roff(kBatchExample) << "\n.fi\n";
    page << ".SH SEE ALSO\n"
         << Roff("vivi COMMAND --help; docs/cli.md in the source tree.") << "\n";
    return page.str();
}

}  // namespace vivi::tool
