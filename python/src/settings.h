// The library's settings as the module uses them: the thread count (ViviSetThreads and
// ViviGetThreads of vivi_settings.h) and the CPUs the process may use (ViviAvailableCpus).
//
// The settings functions are called through weak references, so that this module links and
// runs with a libvivi that does not have them yet: then Linked() is false, the thread count set
// here governs only the module's own copies between arrays and images, and the exports keep the
// thread count their environment gave them. Once libvivi has the functions, the same build
// calls them, and the one setting governs both.
#ifndef RIDUVIZ_SETTINGS_H
#define RIDUVIZ_SETTINGS_H

#include <cstdint>

namespace riduviz {

// True when libvivi provides the settings functions.
bool SettingsLinked();

// ViviSetThreads: 0 for every CPU the process may use, else 1..64. Returns the value in effect,
// or -1 for a negative count.
int32_t SetThreads(int32_t threads);
// ViviGetThreads: 1..64.
int32_t GetThreads();
// ViviAvailableCpus: at least 1.
int32_t AvailableCpus();

}  // namespace riduviz

#endif  // RIDUVIZ_SETTINGS_H
