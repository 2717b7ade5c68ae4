// Cancellation of a run: Ctrl-C (SIGINT) sets a flag that the progress callback turns into a
// cancel request, and that the save path checks before it renames an output into place.
//
// Test hook: with the environment variable VIVI_TEST_CANCEL_AFTER=N (N >= 1), the N-th progress
// report after Begin of an operation behaves as if Ctrl-C had been pressed just before it. The
// tests use it to cancel a run at a known point without racing a signal.
#ifndef VIVI_TOOLS_CANCEL_H
#define VIVI_TOOLS_CANCEL_H

namespace vivi::tool {

// Installs the SIGINT handler and the temporary-file cleanup of lib/file_io.h. A second Ctrl-C
// ends the process at once (in case an operation never reports), removing any temporary file.
void InstallInterruptHandler();

bool CancelRequested();
void RequestCancel();
// Clears a request (the demo runs several commands in one process).
void ClearCancel();

// The hook's report number, 0 when the variable is unset or not a positive number.
int CancelAfterReportsFromEnvironment();

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_CANCEL_H
