// The command registry behind RegisterCommand and DemoTiles (command.h): what the parser builds
// its subcommands from.
#ifndef VIVI_TOOLS_REGISTRY_H
#define VIVI_TOOLS_REGISTRY_H

#include <vector>

#include "command.h"

namespace vivi::tool {

struct Registration {
    CommandSpec spec;
    CommandFactory factory;
};

// Every registered command, in the order of registration (static initialisation).
const std::vector<Registration>& Registrations();

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_REGISTRY_H
