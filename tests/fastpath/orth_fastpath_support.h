// Support for the randomized comparisons of the pixel-value and orthogonal operations' paths in
// pixel memory, on every CPU path, with the reference path through the store's row calls: the
// paths to try, every stored byte of an image (padding included) as one comparable snapshot,
// random stored bytes written straight into pixel memory so that padding and the bits past a
// packed row's last pixel are not zero, and the sizes drawn.
#ifndef VIVI_TESTS_FASTPATH_ORTH_FASTPATH_SUPPORT_H
#define VIVI_TESTS_FASTPATH_ORTH_FASTPATH_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/simd.h"
#include "core/test_switches.h"
#include "ruda/ruda.h"
#include "support/cpu_paths.h"
#include "support/forced_threads.h"
#include "support/images.h"

namespace orthfast {

using vivi_common::CpuPath;

inline std::vector<CpuPath> FastPaths() {
    return testsupport::FastCpuPaths();
}
// Plain first, then the fast paths the processor has.
inline std::vector<CpuPath> AllPaths() {
    std::vector<CpuPath> paths{CpuPath::kPlain};
    for (CpuPath path : FastPaths())
        paths.push_back(path);
    return paths;
}
using CpuScope = testsupport::ForcedCpuPath;

// The operations move rows through the store's row calls while one lives.
class StoreRowsScope {
  public:
    StoreRowsScope() { vivi::testing::ForceStoreRows(true); }
    ~StoreRowsScope() { vivi::testing::ForceStoreRows(false); }
    StoreRowsScope(const StoreRowsScope&) = delete;
    StoreRowsScope& operator=(const StoreRowsScope&) = delete;
};

// One thread while one lives (a cancelled run then stops exactly at the cancelling report, on
// every path), whatever the program was set to, and the count before put back afterwards.
class OneLaneScope {
  public:
    OneLaneScope() : threads_(1) {}

  private:
    testsupport::ForcedThreads threads_;
};

// The image's block: its header copy, palette area and rows, locked for memory type 1.
class Block {
  public:
    explicit Block(const PRuda& image) {
        tagZelInfo info{};
        if (!image.GetZelInfo(&info)) return;
        if (image.GetMemType() == 1) {
            handle_ = info.memory;
            base_ = static_cast<uint8_t*>(GlobalLock(handle_));
        } else {
            base_ = static_cast<uint8_t*>(info.memory);
        }
        if (base_) rows_ = base_ + image.GetZelOffset();
        bytes_ =
            static_cast<size_t>(image.GetLineBytes()) * static_cast<size_t>(image.GetImageHeight());
    }
    ~Block() {
        if (handle_) GlobalUnlock(handle_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* rows() const { return rows_; }  // the first stored row (the bottom one)
    size_t bytes() const { return bytes_; }

  private:
    HGLOBAL handle_ = nullptr;
    uint8_t* base_ = nullptr;
    uint8_t* rows_ = nullptr;
    size_t bytes_ = 0;
};

// Everything of an image that an operation could change.
struct Snapshot {
    int type = -1, width = 0, height = 0, lineBytes = 0, memType = 0, dpmX = 0, dpmY = 0;
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> palette;
    std::vector<uint8_t> stored;  // every stored row, bottom row first, padding included
};

inline Snapshot Take(const PRuda& image) {
    Snapshot s;
    s.type = image.GetImageType();
    if (image.IsEmpty()) return s;
    s.width = image.GetImageWidth();
    s.height = image.GetImageHeight();
    s.lineBytes = image.GetLineBytes();
    s.memType = image.GetMemType();
    s.dpmX = image.GetDpmX();
    s.dpmY = image.GetDpmY();
    s.header = *image.GetBIH();
    s.palette = testsupport::PaletteOf(image);
    Block block(image);
    if (block.rows()) s.stored.assign(block.rows(), block.rows() + block.bytes());
    return s;
}

// Equal snapshots, or where the first difference lies.
inline ::testing::AssertionResult Same(const Snapshot& expected, const Snapshot& actual) {
    std::ostringstream out;
    if (expected.type != actual.type || expected.width != actual.width ||
        expected.height != actual.height || expected.memType != actual.memType) {
        out << "image differs: type " << expected.type << " vs " << actual.type << ", "
            << expected.width << " x " << expected.height << " vs " << actual.width << " x "
            << actual.height << ", memory type " << expected.memType << " vs " << actual.memType;
        return ::testing::AssertionFailure() << out.str();
    }
    if (expected.dpmX != actual.dpmX || expected.dpmY != actual.dpmY ||
        std::memcmp(&expected.header, &actual.header, sizeof expected.header) != 0) {
        return ::testing::AssertionFailure() << "header or resolution differs";
    }
    if (!testsupport::SamePalette(expected.palette, actual.palette))
        return ::testing::AssertionFailure() << "palette differs";
    if (expected.stored != actual.stored) {
        size_t i = 0;
        while (i < expected.stored.size() && i < actual.stored.size() &&
               expected.stored[i] == actual.stored[i])
            ++i;
        const size_t line = static_cast<size_t>(expected.lineBytes ? expected.lineBytes : 1);
        out << "stored bytes differ first in picture row " << expected.height - 1 - i / line
            << ", byte " << i % line << " of " << line;
        if (i < expected.stored.size() && i < actual.stored.size()) {
            out << ": expected 0x" << std::hex << int(expected.stored[i]) << ", found 0x"
                << int(actual.stored[i]);
        }
        return ::testing::AssertionFailure() << out.str();
    }
    return ::testing::AssertionSuccess();
}

// Random bytes over every stored row, padding and the bits past the last packed pixel included.
inline void FillStored(const PRuda& image, std::mt19937& random) {
    Block block(image);
    for (size_t i = 0; i < block.bytes(); ++i)
        block.rows()[i] = static_cast<uint8_t>(random());
}

// A new image of the type and size in the memory type, its stored bytes all random.
inline std::unique_ptr<PRuda> RandomImage(int type, int width, int height, int memType,
                                          std::mt19937& random) {
    const int entries = testsupport::PaletteSizeOf(type);
    const auto palette = testsupport::DistinctPalette(entries);
    auto image = std::make_unique<PRuda>();
    const int dpmX = static_cast<int>(random() % 10000), dpmY = static_cast<int>(random() % 10000);
    if (!image->CreateImage(type, width, height, entries, entries ? palette.data() : nullptr, dpmX,
                            dpmY, memType, 0, 0)) {
        ADD_FAILURE() << "CreateImage(" << type << ", " << width << ", " << height << ") failed";
        return image;
    }
    FillStored(*image, random);
    return image;
}

// A width from 1 to 4096, mostly small so that many cases fit the time; over a run every residue
// of the row length modulo the 4-byte row alignment comes up many times for every type.
inline int RandomWidth(std::mt19937& random) {
    const uint32_t pick = random() % 10;
    const int limit = pick < 5 ? 40 : pick < 8 ? 600 : 4096;
    return 1 + static_cast<int>(random() % static_cast<uint32_t>(limit));
}

// Memory types: the default 15, movable global memory (1) and memory that must not be addressed
// directly (8), which keeps the store path.
inline int RandomMemType(std::mt19937& random) {
    const uint32_t pick = random() % 8;
    return pick == 0 ? 1 : pick == 1 ? 8 : 15;
}

// What one run of an operation gave: its result, its progress reports and the image it wrote.
struct Outcome {
    int32_t result;
    std::vector<int32_t> reports;
    Snapshot image;
};

inline void ExpectSameOutcome(const Outcome& expected, const Outcome& actual) {
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_EQ(actual.reports, expected.reports);
    EXPECT_TRUE(Same(expected.image, actual.image));
}

// The store's rows on three threads against the reference on one: the same result and
// reports, and, for a run that was not cancelled, the same bytes (a cancel on several threads
// lets the bands already started finish).
inline void ExpectStoreRowsOnThreadsMatch(const Outcome& reference, const Outcome& many) {
    SCOPED_TRACE("the store's rows on three threads");
    EXPECT_EQ(many.result, reference.result);
    EXPECT_EQ(many.reports, reference.reports);
    if (reference.result != 0) {
        EXPECT_TRUE(Same(reference.image, many.image));
    }
}

// run(path) through the store's rows (the reference), then in pixel memory on every CPU path,
// plain included, each agreeing with the reference; and the store's rows on three threads.
template <typename Run>
void ExpectEveryPathMatchesTheStoreRows(Run run) {
    Outcome reference{};
    {
        StoreRowsScope store;
        reference = run(CpuPath::kPlain);
        testsupport::ForcedThreads threads(3);
        ExpectStoreRowsOnThreadsMatch(reference, run(CpuPath::kPlain));
    }
    for (CpuPath path : AllPaths()) {
        SCOPED_TRACE(vivi_common::CpuPathName(path));
        ExpectSameOutcome(reference, run(path));
    }
}

// Progress of a case: no callback, a recording one, or one that cancels at the first to third
// report; the default range or a random one, wider or narrower than the units of work.
struct ProgressPlan {
    bool callback;
    int cancelAt;  // 0: never
    int32_t start, end;

    ProgressCallback Callback() const {
        return callback ? testsupport::ProgressRecorder::Callback : nullptr;
    }
};

inline ProgressPlan RandomPlan(std::mt19937& random, uint32_t widestRange) {
    ProgressPlan plan{random() % 4 != 0, 0, 0, 100};
    if (plan.callback && random() % 3 == 0) plan.cancelAt = 1 + static_cast<int>(random() % 3);
    if (random() % 2) {
        plan.start = static_cast<int32_t>(random() % 50);
        plan.end = plan.start + static_cast<int32_t>(random() % widestRange);
    }
    return plan;
}

// Runs body(seed) for the cases testsupport::CaseSeeds gives (first, first + 1, ..., or only
// VIVI_FASTPATH_SEED); a failing case names its seed. Stops at the first failing case.
template <typename Body>
void ForEachSeed(uint32_t first, int count, Body body) {
    for (uint32_t seed : testsupport::CaseSeeds(first, count)) {
        SCOPED_TRACE("rerun this case alone with VIVI_FASTPATH_SEED=" + std::to_string(seed));
        body(seed);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace orthfast

#endif  // VIVI_TESTS_FASTPATH_ORTH_FASTPATH_SUPPORT_H
