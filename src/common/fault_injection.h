// A test hook for the failure paths of allocation: not for hosts, and not among the exports of
// the libraries a host gets. libruda and libvivi each hold a hidden copy of it
// (src/ruda/fault_injection.cpp) that nothing can arm; ruda_testing, the store that the test
// programs link with the operations' objects, exports its copy, which the operations' scratch
// in those programs counts with too.
//
// Every allocation that the store and the library make (GlobalAlloc of the portable layer, the
// store's image blocks and palette records, the scratch buffers of the store and the operations,
// and the PRuda object's own state) is counted here first. A test arms the hook with
// FailAllocationAt(n); the n-th allocation counted from then on fails as if the memory could not
// be had (a PRuda constructor throws std::bad_alloc, as new would), and the ones after it succeed
// again. The counter is process-wide: arm it only around a call made by a single thread.
#ifndef VIVI_COMMON_FAULT_INJECTION_H
#define VIVI_COMMON_FAULT_INJECTION_H

// Exported by ruda_testing only (VIVI_FAULT_HOOK_EXPORTED where the hook is compiled).
#if defined(VIVI_FAULT_HOOK_EXPORTED) && defined(_WIN32)
#define VIVI_FAULT_HOOK_API __declspec(dllexport)
#elif defined(VIVI_FAULT_HOOK_EXPORTED)
#define VIVI_FAULT_HOOK_API __attribute__((visibility("default")))
#else
#define VIVI_FAULT_HOOK_API
#endif

namespace ruda {

// The n-th allocation counted from this call fails (1-based); 0 disables the hook (the default).
// Either way the count starts again from 0.
VIVI_FAULT_HOOK_API void FailAllocationAt(long long n);

// Allocations attempted since the last FailAllocationAt.
VIVI_FAULT_HOOK_API long long AllocationsCounted();

// Counts one allocation: false when it is the one that must fail. Called by the store's and the
// library's own allocation sites, never by hosts.
VIVI_FAULT_HOOK_API bool CountAllocation();

}  // namespace ruda

#endif  // VIVI_COMMON_FAULT_INJECTION_H
