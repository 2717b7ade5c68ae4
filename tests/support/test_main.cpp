// The main of every GoogleTest program here. Before any test it pins what the library would
// otherwise take from the shell: one thread and the best CPU path this processor has, through
// the configuration functions (vivi_settings.h), and it clears VIVI_THREADS and VIVI_CPU so that
// a program a test starts (the tool) does not inherit them either. A test that wants another
// setting sets it for its own scope (support/forced_threads.h, support/cpu_paths.h).
#include <gtest/gtest.h>

#include <cstdlib>

#include "vivi_settings.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    _putenv_s("VIVI_THREADS", "");
    _putenv_s("VIVI_CPU", "");
#else
    unsetenv("VIVI_THREADS");
    unsetenv("VIVI_CPU");
#endif
    ViviSetThreads(1);
    ViviSetCpuPath(kViviCpuAvx2);  // lowered to what the processor has
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
