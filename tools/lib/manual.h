// The manual page of the vivi tool (`vivi --manual`, installed as vivi.1), made from the
// command line itself: every command with its positionals, its options and an example, then the
// common options, the forms of sizes and colours, the exit statuses and the environment.
#ifndef VIVI_TOOLS_MANUAL_H
#define VIVI_TOOLS_MANUAL_H

#include <CLI/CLI.hpp>

#include <string>

namespace vivi::tool {

// The help section of the options every command takes (command.cpp).
extern const char kCommonGroup[];

// The page in roff (man macros), from root and its subcommands as the parser builds them.
std::string ManualPage(const CLI::App& root, const std::string& version);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_MANUAL_H
