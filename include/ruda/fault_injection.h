// A test hook for the failure paths of allocation: not for hosts.
//
// Every allocation that the store and the library make (GlobalAlloc of the portable layer, the
// store's image blocks and palette records, the scratch buffers of the store and the operations,
// and the PRuda object's own state) is counted here first. A test arms the hook with
// FailAllocationAt(n); the n-th allocation counted from then on fails as if the memory could not
// be had (a PRuda constructor throws std::bad_alloc, as new would), and the ones after it succeed
// again. The counter is process-wide: arm it only around a call made by a single thread.
#ifndef RUDA_FAULT_INJECTION_H
#define RUDA_FAULT_INJECTION_H

#include "ruda/platform.h"

namespace ruda {

// The n-th allocation counted from this call fails (1-based); 0 disables the hook (the default).
// Either way the count starts again from 0.
RUDA_API void FailAllocationAt(long long n);

// Allocations attempted since the last FailAllocationAt.
RUDA_API long long AllocationsCounted();

// Counts one allocation: false when it is the one that must fail. Called by the store's and the
// library's own allocation sites, never by hosts.
RUDA_API bool CountAllocation();

}  // namespace ruda

#endif  // RUDA_FAULT_INJECTION_H
