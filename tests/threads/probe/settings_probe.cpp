// Prints what libvivi's settings are at the start of a process and again after the environment
// has changed, as a host linked with the shared library sees them:
//   threads cpu-path
//   threads cpu-path      (after setenv VIVI_THREADS=7 VIVI_CPU=plain)
//   available-cpus
// The parallel test starts it with VIVI_THREADS and VIVI_CPU set, to check the initial values and
// that the environment is read once.
#include <cstdio>
#include <cstdlib>

#include "vivi_settings.h"

int main() {
    std::printf("%d %d\n", ViviGetThreads(), ViviGetCpuPath());
    setenv("VIVI_THREADS", "7", 1);
    setenv("VIVI_CPU", "plain", 1);
    std::printf("%d %d\n", ViviGetThreads(), ViviGetCpuPath());
    std::printf("%d\n", ViviAvailableCpus());
    return 0;
}
