// The three ways a vivi command ends early. Each is caught once, in RunCommandLine, and turned
// into a message on standard error and an exit status:
//   Error       a bad file, a failed operation or a failed write      exit 1
//   UsageError  arguments that parse but make no sense                 exit 2
//   Cancelled   Ctrl-C (or the test hook) stopped the run              exit 130
// A message names the file and what is wrong with it, on one line, without the "vivi: " prefix.
#ifndef VIVI_TOOLS_ERRORS_H
#define VIVI_TOOLS_ERRORS_H

#include <stdexcept>
#include <string>

namespace vivi::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_ERRORS_H
