// vivi: the command-line host of the Riduviz image operations.
#include <string>
#include <vector>

#include "command.h"
#include "lib/cancel.h"

int main(int argc, char** argv) {
    vivi::tool::InstallInterruptHandler();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return vivi::tool::RunCommandLine(arguments);
}
