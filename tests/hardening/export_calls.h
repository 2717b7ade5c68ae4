// The fifteen exports as a table of calls on small fresh images, for the sweeps that run each
// export many times over (cancelling at each report, failing each allocation). Each case makes
// its images anew, names the image the call writes and the inputs it must leave unchanged. The
// images are few rows high, so a sweep stays short, and wide enough (64 bytes a row or more
// where the type allows) that the vector kernels run their loops, not only their tails. Each
// sweep runs every case on one thread and on several, on the plain kernels and on the best the
// processor has (SweepSetups).
#ifndef VIVI_TESTS_HARDENING_EXPORT_CALLS_H
#define VIVI_TESTS_HARDENING_EXPORT_CALLS_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/simd.h"
#include "support/cpu_paths.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "vivi.h"

namespace hardening {

using testsupport::MakeImage;
using ImagePtr = std::unique_ptr<PRuda>;

// One call of an export on fresh images.
struct Call {
    std::vector<ImagePtr> images;  // everything the call uses, owned here
    PRuda* output = nullptr;       // the image it writes
    std::vector<PRuda*> readOnly;  // inputs it must leave as they are
    bool inPlace = false;          // output is also the call's input
    std::function<int32_t(ProgressCallback, int32_t, int32_t)> run;
};

// The image's pixels and palette, copied.
struct State {
    ImagePtr image;
    explicit State(const PRuda& from) : image(testsupport::Copy(from)) {}
};

inline bool Same(const PRuda& a, const PRuda& b) {
    return testsupport::SamePixels(a, b) && testsupport::SamePalette(a, b) &&
           a.GetDpmX() == b.GetDpmX() && a.GetDpmY() == b.GetDpmY();
}

struct Case {
    const char* name;
    std::function<Call()> make;
    // Reports whose answer is ignored besides Begin and Finish, by the full run's values.
    std::function<std::set<int>(const std::vector<int32_t>&)> moreIgnored;
    bool pixelsFromEither = true;  // false where a cancelled output holds intermediate values
    bool reports = true;           // false: the export makes no report (nothing to cancel)
    // The last unit's Advance reports end itself, so there is no Finish and a cancel there is
    // honoured (MirrorDiagonal counts one unit fewer than it does for an odd height).
    bool endByAdvance = false;
};

constexpr int32_t kStart = 0;
constexpr int32_t kEnd = 1 << 20;  // wide: every unit of work reports

// Helpers that build the table's calls.
inline Call InPlace(ImagePtr image,
                    std::function<int32_t(PRuda*, ProgressCallback, int32_t, int32_t)> op) {
    Call call;
    call.output = image.get();
    call.inPlace = true;
    PRuda* target = image.get();
    call.images.push_back(std::move(image));
    call.run = [target, op](ProgressCallback cb, int32_t s, int32_t e) {
        return op(target, cb, s, e);
    };
    return call;
}

inline Call Into(ImagePtr source, ImagePtr destination,
                 std::function<int32_t(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t)> op) {
    Call call;
    PRuda* from = source.get();
    PRuda* to = destination.get();
    call.output = to;
    call.readOnly = {from};
    call.images.push_back(std::move(source));
    call.images.push_back(std::move(destination));
    call.run = [from, to, op](ProgressCallback cb, int32_t s, int32_t e) {
        return op(from, to, cb, s, e);
    };
    return call;
}

inline ImagePtr Created(int type, int width, int height) {
    auto image = std::make_unique<PRuda>();
    image->CreateImage(type, width, height, 0, nullptr, 0, 0, 15, 0, 0);
    return image;
}

inline std::vector<Case> Cases() {
    const auto none = [](const std::vector<int32_t>&) { return std::set<int>{}; };
    // The masked Rescale24bit opens its second half with a report of the mid-range value.
    const auto secondHalf = [](const std::vector<int32_t>& values) {
        std::set<int> ignored;
        const int32_t mid = (kStart + kEnd) / 2;
        for (size_t i = 1; i < values.size(); ++i) {
            if (values[i] == mid) {
                ignored.insert(static_cast<int>(i));
                break;
            }
        }
        return ignored;
    };
    auto rotate = [](int32_t angle, int32_t smooth) {
        return [=](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) {
            return RotateImage(s, d, angle, smooth, 0x445566, cb, a, b);
        };
    };
    // clang-format off
    return {
        {"Invert pixels", [] { return InPlace(MakeImage(1, 29, 9, 1), [](PRuda* i, ProgressCallback cb, int32_t s, int32_t e) { return Invert(i, 1, cb, s, e); }); }, none},
        {"Invert 4-bit pixels", [] { return InPlace(MakeImage(2, 141, 9, 2), [](PRuda* i, ProgressCallback cb, int32_t s, int32_t e) { return Invert(i, 1, cb, s, e); }); }, none},
        {"Invert palette", [] { return InPlace(MakeImage(3, 13, 9, 3), [](PRuda* i, ProgressCallback cb, int32_t s, int32_t e) { return Invert(i, 0, cb, s, e); }); }, none, true, false},
        {"Composite", [] {
            auto operand = MakeImage(5, 75, 7, 5);
            PRuda* op = operand.get();
            Call call = InPlace(MakeImage(5, 70, 8, 4), [op](PRuda* t, ProgressCallback cb, int32_t s, int32_t e) { return Composite(t, op, 2, cb, s, e); });
            call.readOnly = {op};
            call.images.push_back(std::move(operand));
            return call; }, none},
        {"CombineImage with a mask", [] {
            auto source = MakeImage(1, 40, 10, 6);
            auto mask = MakeImage(5, 40, 10, 7);
            PRuda* s = source.get();
            PRuda* m = mask.get();
            Call call = InPlace(MakeImage(1, 44, 9, 8), [s, m](PRuda* d, ProgressCallback cb, int32_t a, int32_t b) {
                const POINT at = {2, -1};
                const RECT part = {1, 1, 38, 9};
                return CombineImage(s, m, d, &at, &part, cb, a, b); });
            call.readOnly = {s, m};
            call.images.push_back(std::move(source));
            call.images.push_back(std::move(mask));
            return call; }, none},
        {"MirrorHorizontal", [] { return InPlace(MakeImage(4, 37, 9, 9), MirrorHorizontal); }, none},
        {"MirrorVertical", [] { return InPlace(MakeImage(0, 530, 9, 10), MirrorVertical); }, none},
        {"MirrorDiagonal", [] { return InPlace(MakeImage(10, 19, 9, 11), MirrorDiagonal); }, none, true, true, true},
        {"RotateImageLeft", [] { return Into(MakeImage(0, 70, 45, 12), std::make_unique<PRuda>(), RotateImageLeft); }, none},
        {"RotateImageLeft gray", [] { return Into(MakeImage(5, 70, 45, 28), std::make_unique<PRuda>(), RotateImageLeft); }, none},
        {"RotateImageRight", [] { return Into(MakeImage(8, 41, 70, 13), MakeImage(1, 3, 3, 14), RotateImageRight); }, none},
        {"RotateImage180", [] { return Into(MakeImage(2, 141, 9, 15), std::make_unique<PRuda>(), RotateImage180); }, none},
        {"RotateImage nearest", [=] { return Into(MakeImage(3, 67, 9, 16), std::make_unique<PRuda>(), rotate(30, 0)); }, none},
        {"RotateImage bilinear", [=] { return Into(MakeImage(1, 40, 9, 17), std::make_unique<PRuda>(), rotate(-40, 1)); }, none},
        {"RotateImage half turn", [=] { return Into(MakeImage(6, 35, 9, 18), std::make_unique<PRuda>(), rotate(180, 0)); }, none},
        {"Rotate24bitImageWithBKClr", [] { return Into(MakeImage(1, 40, 9, 19), std::make_unique<PRuda>(), [](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) { return Rotate24bitImageWithBKClr(s, d, 25, 3, 0x00AA5500, cb, a, b); }); }, none},
        {"Rotate24bitImage", [] { return Into(MakeImage(1, 40, 9, 20), std::make_unique<PRuda>(), [](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) { return Rotate24bitImage(s, d, -65, 2, cb, a, b); }); }, none},
        {"RotateGrayImage", [] { return Into(MakeImage(5, 70, 9, 21), std::make_unique<PRuda>(), [](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) { return RotateGrayImage(s, d, 110, 3, 200, cb, a, b); }); }, none},
        {"RescaleImage shrink", [] { return Into(MakeImage(1, 69, 17, 22), Created(1, 23, 6), RescaleImage); }, none},
        {"RescaleImage enlarge", [] { return Into(MakeImage(9, 5, 4, 23), Created(9, 12, 11), RescaleImage); }, none},
        {"RescaleImage enlarge gray", [] { return Into(MakeImage(5, 30, 4, 29), Created(5, 70, 11), RescaleImage); }, none},
        {"RescaleImage palette rows", [] { return Into(MakeImage(3, 9, 12, 24), Created(3, 5, 7), RescaleImage); }, none},
        {"Rescale24bit without a mask", [] { return Into(MakeImage(1, 40, 12, 25), std::make_unique<PRuda>(), [](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) { return Rescale24bit(s, nullptr, d, 70, 5, cb, a, b); }); }, none},
        {"Rescale24bit with a mask", [] {
            auto mask = MakeImage(5, 40, 12, 27);
            PRuda* m = mask.get();
            Call call = Into(MakeImage(1, 40, 12, 26), std::make_unique<PRuda>(), [m](PRuda* s, PRuda* d, ProgressCallback cb, int32_t a, int32_t b) { return Rescale24bit(s, m, d, 70, 5, cb, a, b); });
            call.readOnly = {m};  // the source is written: its masked pixels become black
            call.images.push_back(std::move(mask));
            return call; }, secondHalf, false},
    };
    // clang-format on
}

// How a sweep runs a case: the threads an export may use and the CPU path, set for the sweep's
// scope (Applied).
struct SweepSetup {
    size_t index;  // into Cases()
    int threads;   // 1, or several (3: two helpers besides the calling thread)
    vivi_common::CpuPath path;
};

// Every case on one thread and on three, on the plain path and on the best one there is.
inline std::vector<SweepSetup> SweepSetups() {
    std::vector<vivi_common::CpuPath> paths = {vivi_common::CpuPath::kPlain};
    if (vivi_common::SupportedCpuPath() != vivi_common::CpuPath::kPlain)
        paths.push_back(vivi_common::SupportedCpuPath());
    std::vector<SweepSetup> setups;
    for (size_t i = 0; i < Cases().size(); ++i)
        for (int threads : {1, 3})
            for (vivi_common::CpuPath path : paths)
                setups.push_back({i, threads, path});
    return setups;
}

// The setup's threads and CPU path, for the length of a scope.
struct Applied {
    explicit Applied(const SweepSetup& setup) : threads(setup.threads), path(setup.path) {}
    testsupport::ForcedThreads threads;
    testsupport::ForcedCpuPath path;
};

// The case's name and setup as a test name: "MirrorVertical_3threads_avx2".
inline std::string SetupName(const ::testing::TestParamInfo<SweepSetup>& info) {
    std::string name = Cases()[info.param.index].name;
    name += "_" + std::to_string(info.param.threads) + "threads_";
    name += vivi_common::CpuPathName(info.param.path);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

}  // namespace hardening

#endif  // VIVI_TESTS_HARDENING_EXPORT_CALLS_H
