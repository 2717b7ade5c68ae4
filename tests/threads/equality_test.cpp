// Every export at VIVI_THREADS 2, 3 and 8 against one thread: seeded cases of every type each
// export takes, sizes from one pixel to a few thousand columns with every row-padding residue,
// on every CPU path the machine has. Result, progress reports and output bytes must be those of
// one thread. Cases that cancel must give the same result and reports (the rows done may differ:
// bands already started still finish). A failing case prints its seed; VIVI_FASTPATH_SEED=<seed>
// reruns it alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fastpath/rotate_fastpath.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using rotatefastpath::CaseDraw;
using rotatefastpath::ForcedCpuPath;
using testsupport::ForcedThreads;
using testsupport::ProgressRecorder;
using vivi_common::CpuPath;

// The images of one case, made afresh for every run: in-place exports change their input.
struct Images {
    std::unique_ptr<PRuda> source;
    std::unique_ptr<PRuda> other;  // operand, mask or an existing destination, as the call needs
    std::unique_ptr<PRuda> output;
};

struct Drawn {
    int type;
    int width;
    int height;
    int memType;
    int cancelAt;
    uint32_t seed;
    int angle;
    int parameter;  // the export's own: grid factor, mode, target size and so on
    int second;
};

using Call = std::function<int32_t(Images&, const Drawn&, PRuda** output)>;

struct Export {
    const char* name;
    std::vector<int> types;
    Call call;
};

std::unique_ptr<PRuda> Source(const Drawn& d, uint32_t salt = 0) {
    return testsupport::MakeImage(d.type, d.width, d.height, d.seed + salt, 2835, 2835, d.memType);
}

// clang-format off
const std::vector<int> kEvery(std::begin(testsupport::kAllTypes), std::end(testsupport::kAllTypes));
const std::vector<int> kMixable = {1, 5};
// clang-format on

std::vector<Export> Exports() {
    const auto inPlace = [](int32_t (*op)(PRuda*, ProgressCallback, int32_t, int32_t)) {
        return [op](Images& im, const Drawn&, PRuda** out) {
            *out = im.source.get();
            return op(im.source.get(), ProgressRecorder::Callback, 0, 100);
        };
    };
    const auto into = [](int32_t (*op)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t)) {
        return [op](Images& im, const Drawn&, PRuda** out) {
            *out = im.output.get();
            return op(im.source.get(), im.output.get(), ProgressRecorder::Callback, 0, 100);
        };
    };
    return {
        {"Invert", kEvery,
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.source.get();
             return Invert(im.source.get(), d.parameter % 2, ProgressRecorder::Callback, 0, 100);
         }},
        {"Composite", kEvery,
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.source.get();
             return Composite(im.source.get(), im.other.get(), d.parameter % 3,
                              ProgressRecorder::Callback, 0, 100);
         }},
        {"CombineImage", kEvery,
         [](Images& im, const Drawn& d, PRuda** out) {
             // The source onto the other image of the same type, through a gray mask.
             *out = im.other.get();
             auto mask = testsupport::MakeImage(5, d.width, d.height, d.seed + 7);
             const POINT at{d.parameter % 7 - 3, d.second % 7 - 3};
             return CombineImage(im.source.get(), mask.get(), im.other.get(), &at, nullptr,
                                 ProgressRecorder::Callback, 0, 100);
         }},
        {"MirrorHorizontal", kEvery, inPlace(MirrorHorizontal)},
        {"MirrorVertical", kEvery, inPlace(MirrorVertical)},
        {"MirrorDiagonal", kEvery, inPlace(MirrorDiagonal)},
        {"RotateImageLeft", kEvery, into(RotateImageLeft)},
        {"RotateImageRight", kEvery, into(RotateImageRight)},
        {"RotateImage180", kEvery, into(RotateImage180)},
        {"RotateImage", kEvery,
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.output.get();
             return RotateImage(im.source.get(), im.output.get(), d.angle, d.parameter % 2,
                                0x0055AA33, ProgressRecorder::Callback, 0, 100);
         }},
        {"Rotate24bitImageWithBKClr",
         {1},
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.output.get();
             return Rotate24bitImageWithBKClr(im.source.get(), im.output.get(), d.angle,
                                              1 + d.parameter % 6, 0x00336699,
                                              ProgressRecorder::Callback, 0, 100);
         }},
        {"Rotate24bitImage",
         {1},
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.output.get();
             return Rotate24bitImage(im.source.get(), im.output.get(), d.angle, 1 + d.parameter % 6,
                                     ProgressRecorder::Callback, 0, 100);
         }},
        {"RotateGrayImage",
         {5},
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.output.get();
             return RotateGrayImage(im.source.get(), im.output.get(), d.angle, 1 + d.parameter % 6,
                                    77, ProgressRecorder::Callback, 0, 100);
         }},
        {"RescaleImage", kEvery,
         [](Images& im, const Drawn& d, PRuda** out) {
             // Into a destination of the source's type, shrunk or enlarged either way.
             *out = im.output.get();
             const int w = 1 + d.width * (1 + d.parameter % 5) / 3;
             const int h = 1 + d.height * (1 + d.second % 5) / 3;
             im.output->CreateImage(d.type, w, h, 0, nullptr, 0, 0, 15, 0, 0);
             return RescaleImage(im.source.get(), im.output.get(), ProgressRecorder::Callback, 0,
                                 100);
         }},
        {"Rescale24bit",
         {1},
         [](Images& im, const Drawn& d, PRuda** out) {
             *out = im.output.get();
             const int w = 1 + d.width * (1 + d.parameter % 5) / 3;
             const int h = 1 + d.height * (1 + d.second % 5) / 3;
             auto mask = testsupport::MakeImage(5, d.width, d.height, d.seed + 9);
             return Rescale24bit(im.source.get(), d.second % 2 ? mask.get() : nullptr,
                                 im.output.get(), w, h, ProgressRecorder::Callback, 0, 100);
         }},
    };
}

Drawn Draw(const Export& e, uint32_t seed) {
    CaseDraw draw(seed);
    Drawn d{};
    d.seed = seed;
    d.type = e.types[static_cast<size_t>(draw.Pick(0, static_cast<int>(e.types.size()) - 1))];
    // Enough rows, often, that eight threads get bands of several rows each.
    const auto size = draw.Size(40, 300, 20);
    d.width = size.width;
    d.height = size.height;
    d.memType = draw.MemType();
    d.cancelAt = draw.CancelAt();
    d.angle = draw.Angle();
    d.parameter = draw.Pick(0, 1 << 20);
    d.second = draw.Pick(0, 1 << 20);
    return d;
}

struct Outcome {
    int32_t result;
    std::vector<int32_t> reports;
    std::unique_ptr<PRuda> image;  // a copy of what the export wrote
};

Outcome RunAt(const Export& e, const Drawn& d, int threads) {
    ForcedThreads forced(threads);
    Images im;
    im.source = Source(d);
    im.other = Source(d, 1);
    im.output = std::make_unique<PRuda>();
    ProgressRecorder recorder(d.cancelAt);
    PRuda* output = nullptr;
    Outcome out;
    out.result = e.call(im, d, &output);
    out.reports = recorder.values;
    out.image = testsupport::Copy(*output);
    return out;
}

std::string Describe(const Export& e, const Drawn& d) {
    return std::string(e.name) + ", seed " + std::to_string(d.seed) + ": type " +
           std::to_string(d.type) + ", " + std::to_string(d.width) + " x " +
           std::to_string(d.height) + ", memory type " + std::to_string(d.memType) +
           ", cancel at " + std::to_string(d.cancelAt);
}

TEST(Threads, EveryExportGivesTheOneThreadBytesAndReports) {
    std::vector<CpuPath> paths = {CpuPath::kPlain};
    for (CpuPath path : rotatefastpath::FastPaths())
        paths.push_back(path);
    uint32_t first = 9000;
    for (const Export& e : Exports()) {
        for (uint32_t seed : rotatefastpath::CaseSeeds(first, 60)) {
            const Drawn d = Draw(e, seed);
            SCOPED_TRACE(Describe(e, d));
            // The CPU path by seed, so that every path meets every export.
            const CpuPath path = paths[seed % paths.size()];
            ForcedCpuPath forcedPath(path);
            const Outcome one = RunAt(e, d, 1);
            for (int threads : {2, 3, 8}) {
                const Outcome many = RunAt(e, d, threads);
                ASSERT_EQ(many.result, one.result) << threads << " threads";
                ASSERT_EQ(many.reports, one.reports) << threads << " threads";
                if (d.cancelAt == 0) {
                    ASSERT_TRUE(testsupport::SamePixels(*one.image, *many.image))
                        << threads << " threads, " << vivi_common::CpuPathName(path);
                }
            }
        }
        first += 1000;
    }
}

}  // namespace
