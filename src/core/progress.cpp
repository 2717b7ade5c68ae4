#include "core/progress.h"

#include <cmath>

namespace vivi {

void Progress::BeginSpan(int32_t from, int32_t to, uint32_t units) {
    current_ = from;
    spanLimit_ = to;
    accumulator_ = static_cast<float>(from);
    // The span is computed in 64 bits so that extreme ranges cannot overflow. With zero units
    // the quotient is infinite or not a number; Advance copes with both and Finish still
    // reports end.
    const int64_t span = static_cast<int64_t>(to) - from - 1;
    step_ = static_cast<float>(static_cast<double>(span) / static_cast<double>(units));
    if (callback_) callback_(start_, end_, from);
}

bool Progress::Advance() {
    if (!callback_) return false;
    accumulator_ += step_;  // a 32-bit float sum, rounded as such
    const double total = accumulator_;
    if (!(static_cast<double>(current_) + 1.0 < total)) return false;  // also false for NaN
    double value = std::trunc(total);
    if (limit_ == Limit::kClamp) {
        if (value > spanLimit_) value = spanLimit_;
    } else if (value > INT32_MAX) {
        // An infinite step (zero units), or a float total that rounded past the top of the
        // int range (start near INT32_MIN, end near INT32_MAX): report the largest int.
        value = INT32_MAX;
    }
    current_ = static_cast<int32_t>(value);
    return callback_(start_, end_, current_) != 0;
}

void Progress::Finish() {
    if (callback_ && current_ != end_) {
        current_ = end_;
        callback_(start_, end_, end_);
    }
}

}  // namespace vivi
