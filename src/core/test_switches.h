// Switches for tests only, off unless a test turns them on; the shared library never exports
// them, so only programs that link the operations' objects can reach them.
//
// ForceStoreRows: the operations that read and write image memory directly take the store's
// row calls (GetHorLine / PutHorLine and the like) instead, so a test can compare the two ways
// of moving rows. The instruction set is a setting of its own (vivi_settings.h); this switch
// does not change which kernels run.
//
// ShareSmallRuns: runs over few bytes are shared out over the thread setting's lanes like large
// ones (LanesFor with bytes, core/parallel.h), so that tests on small images reach the code of
// several lanes.
#ifndef VIVI_CORE_TEST_SWITCHES_H
#define VIVI_CORE_TEST_SWITCHES_H

namespace vivi {
namespace testing {

void ForceStoreRows(bool on);
bool StoreRowsForced();

void ShareSmallRuns(bool on);
bool SmallRunsShared();

}  // namespace testing
}  // namespace vivi

#endif  // VIVI_CORE_TEST_SWITCHES_H
