// How many threads the library's operations use, set by the tool through the library's
// configuration functions (vivi_settings.h), never through the environment.
#ifndef VIVI_TOOLS_THREADS_H
#define VIVI_TOOLS_THREADS_H

namespace vivi::tool {

// The CPUs this process may run on: its affinity mask, lowered by a cgroup CPU quota (at least 1).
int AvailableCpus();

// Every later operation of this process runs on up to `threads` threads (>= 1).
void SetLibraryThreads(int threads);

// Whether the library in this process has the configuration functions (see threads.cpp).
bool LibraryHasSettings();

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_THREADS_H
