// The progress procedure that every operation follows: Begin before the first unit of work,
// Advance after each unit, Finish after the last.
//
// The fraction of work done is mapped onto the caller's range [start, end]. The step per unit is
// (end - start - 1) / units as a 32-bit float and the running total is a 32-bit float too: the
// values reported depend on that rounding, so neither may become a double. A unit reports only
// when the total has passed the last value reported + 1; Finish delivers end itself.
#ifndef VIVI_CORE_PROGRESS_H
#define VIVI_CORE_PROGRESS_H

#include <cstdint>

#include "vivi.h"

namespace vivi {

class Progress {
  public:
    // What Advance does with a value beyond the span's limit.
    enum class Limit {
        kClamp,  // report at most the limit (end, or the limit given to BeginSpan)
        kNone,   // report the running total truncated toward zero, unclamped
    };

    Progress(ProgressCallback callback, int32_t start, int32_t end, Limit limit = Limit::kClamp)
        : callback_(callback), start_(start), end_(end), limit_(limit) {}

    // Reports start and sets the span start..end over the given number of units. A result from
    // the callback here is ignored: Begin cannot cancel.
    void Begin(uint32_t units) { BeginSpan(start_, end_, units); }

    // Reports from and sets the span from..to (values clamped to to) over the given number of
    // units; the callback still receives the caller's start and end. Used by operations that
    // split their range into parts.
    void BeginSpan(int32_t from, int32_t to, uint32_t units);

    // After a unit of work. Returns true when the callback asks to cancel.
    bool Advance();

    // Reports end unless it has been reported already. The result is ignored.
    void Finish();

  private:
    ProgressCallback callback_;
    int32_t start_;
    int32_t end_;
    Limit limit_;
    int32_t spanLimit_ = 0;
    int32_t current_ = 0;
    float accumulator_ = 0.0f;
    float step_ = 0.0f;
};

}  // namespace vivi

#endif  // VIVI_CORE_PROGRESS_H
