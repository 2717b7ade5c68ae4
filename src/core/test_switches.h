// Switches for tests only, off unless a test turns them on; the shared library never exports
// them, so only programs that link the operations' objects can reach them.
//
// ForceStoreRows: the operations that read and write image memory directly take the store's
// row calls (GetHorLine / PutHorLine and the like) instead, so a test can compare the two ways
// of moving rows. The instruction set is a setting of its own (vivi_settings.h); this switch
// does not change which kernels run.
#ifndef VIVI_CORE_TEST_SWITCHES_H
#define VIVI_CORE_TEST_SWITCHES_H

namespace vivi {
namespace testing {

void ForceStoreRows(bool on);
bool StoreRowsForced();

}  // namespace testing
}  // namespace vivi

#endif  // VIVI_CORE_TEST_SWITCHES_H
