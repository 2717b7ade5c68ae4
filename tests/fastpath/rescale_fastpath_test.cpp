// The rescaler's SSE2 and AVX2 paths against its plain path, byte for byte: the row kernels on
// their own (and the plain ones against the reading rules of the tables), the store's row
// resampling with built and with altered tables, RescaleImage over the type pairs it takes, its
// rows read in place and through the store, and Rescale24bit under a mask. Every case draws its
// inputs from its own seed, printed on failure; VIVI_FASTPATH_SEED=<seed> reruns that case alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/simd.h"
#include "core/test_switches.h"
#include "kernels/rescale_kernels.h"
#include "rescale/resample_tables.h"
#include "ruda/ruda.h"
#include "support/cpu_paths.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using vivi_common::CpuPath;

std::vector<CpuPath> FastPaths() {
    return testsupport::FastCpuPaths();
}
using CpuPathScope = testsupport::ForcedCpuPath;

std::string SeedNote(uint32_t seed) {
    return "seed " + std::to_string(seed) +
           " (rerun alone: VIVI_FASTPATH_SEED=" + std::to_string(seed) + ")";
}

int Uniform(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// A destination length for a source length: larger, smaller, a whole factor smaller (when the
// source has one), equal, or anything up to largest.
int TargetLength(std::mt19937& random, int source, int largest) {
    switch (Uniform(random, 0, 4)) {
        case 0:
            return std::min(largest, Uniform(random, source, 3 * source + 2));
        case 1:
            return Uniform(random, 1, source);
        case 2: {
            std::vector<int> factors;
            for (int f = 2; f <= 16 && f <= source; ++f) {
                if (source % f == 0) factors.push_back(f);
            }
            if (factors.empty()) return source;
            return source / factors[random() % factors.size()];
        }
        case 3:
            return source;
        default:
            return Uniform(random, 1, largest);
    }
}

// A source length: mostly short, sometimes up to 4096, sometimes a whole multiple (2 to 16)
// of a short length so that whole-factor shrinking comes up often.
int SourceLength(std::mt19937& random, int shortest, int longest) {
    switch (Uniform(random, 0, 3)) {
        case 0:
            return Uniform(random, 1, longest);
        case 1:
            return Uniform(random, 2, 16) * Uniform(random, 1, std::max(1, shortest / 2));
        default:
            return Uniform(random, 1, shortest);
    }
}

// Divisors at the edges of the kernels' choices: 1, the shift case, the longest of the 16-bit
// split form and one past it, 2^15 and 2^16 neighbours, and one far above.
TEST(RescaleFastPath, RowKernelsMatchPlain) {
    // clang-format off
    constexpr uint32_t kDivisors[] = {1, 2, 3, 4, 7, 255, 256, 4000, 9199, 16383, 16384, 32767,
                                      32768, 65535, 65536, 100000};
    // clang-format on
    for (uint32_t seed : testsupport::CaseSeeds(1000, 3000)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const uint32_t d = kDivisors[random() % (sizeof kDivisors / sizeof kDivisors[0])];
        const size_t n = static_cast<size_t>(Uniform(random, 0, 80));
        std::vector<uint8_t> a(n), b(n);
        std::vector<uint32_t> sums(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = static_cast<uint8_t>(random());
            b[i] = static_cast<uint8_t>(random());
            // Mostly within 255 x d as the rescaler's sums are; some above, to the full range.
            const uint64_t bound = 255ull * d + 1;
            sums[i] = random() % 8 ? static_cast<uint32_t>(random() % bound)
                                   : static_cast<uint32_t>(random());
        }
        // Weights that add up to d (the rescaler's), or any below 2^16, or any at all.
        uint32_t wa = static_cast<uint32_t>(random() % (d + 1));
        uint32_t wb = d - wa;
        if (seed % 5 == 0) wa = random() % 65536, wb = random() % 65536;
        if (seed % 7 == 0) wa = random(), wb = random();
        const uint32_t weight = seed % 3 ? random() % 40000 : random();

        std::vector<uint8_t> divided(n), blended(n);
        std::vector<uint32_t> accumulated = sums;
        vivi_kernels::DivideRowToBytes(divided.data(), sums.data(), n, d);
        vivi_kernels::BlendRows(blended.data(), a.data(), b.data(), n, d, wa, wb);
        vivi_kernels::AccumulateWeightedRow(accumulated.data(), a.data(), n, weight);
        for (CpuPath path : FastPaths()) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            const vivi_kernels::RescaleKernels& kernels = vivi_kernels::RescaleKernelsFor(path);
            std::vector<uint8_t> out(n, 0xAA);
            kernels.divide(out.data(), sums.data(), n, d);
            EXPECT_EQ(out, divided) << "divisor " << d;
            // In place, as the supersampled turns divide their sums.
            std::vector<uint32_t> shared = sums;
            kernels.divide(reinterpret_cast<uint8_t*>(shared.data()), shared.data(), n, d);
            EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(shared.data()),
                                           reinterpret_cast<const uint8_t*>(shared.data()) + n),
                      divided)
                << "divisor " << d << ", in place";
            out.assign(n, 0xAA);
            kernels.blend(out.data(), a.data(), b.data(), n, d, wa, wb);
            EXPECT_EQ(out, blended) << "divisor " << d << ", weights " << wa << ", " << wb;
            std::vector<uint32_t> acc = sums;
            kernels.accumulate(acc.data(), a.data(), n, weight);
            EXPECT_EQ(acc, accumulated) << "weight " << weight;
        }
    }
}

struct Tables {
    std::vector<int32_t> step, first, second;
};

Tables BuildTables(int ws, int wd) {
    const size_t entries = 2 * static_cast<size_t>(std::max(ws, wd));
    Tables t{std::vector<int32_t>(entries), std::vector<int32_t>(entries),
             std::vector<int32_t>(entries)};
    vivi::BuildResampleTables(ws, wd, t.step.data(), t.first.data(), t.second.data());
    return t;
}

// One fetched row (its bytes, past the working row too, and the result).
std::vector<uint8_t> FetchRow(const PRuda& image, int wd, int y, const Tables& t, int bits,
                              int* result) {
    std::vector<uint8_t> row(6 * static_cast<size_t>(wd) + 64, 0x5C);
    *result = image.GetRescaleLine(wd, y, row.data(), t.step.data(), t.first.data(),
                                   t.second.data(), bits);
    return row;
}

// Source types with the destination bit counts they are fetched for.
struct RowCase {
    int type;
    int bits;
};
// clang-format off
constexpr RowCase kRowCases[] = {
    {5, 8}, {1, 24}, {0, 8}, {3, 8}, {5, 24}, {4, 24}, {6, 24}, {7, 24},
    {10, 32}, {7, 32}, {1, 32}, {8, 48}, {9, 16}, {8, 24},
};
// clang-format on

// The reading rule of enlarging tables, written out: the pair (A, B) starts at pixels 0 and 1
// (0 and 0 for one pixel), each output is (first x A + second x B) / wd in 32 bits, truncated,
// and a nonzero step moves the pair on, B stopping at the last pixel.
std::vector<uint8_t> EnlargeByRule(const std::vector<uint8_t>& in, int channels, int ws, int wd,
                                   const Tables& t) {
    std::vector<uint8_t> out(static_cast<size_t>(wd) * channels);
    int a = 0, b = ws > 1 ? 1 : 0;
    for (int k = 0; k < wd; ++k) {
        for (int c = 0; c < channels; ++c) {
            const uint32_t sum = static_cast<uint32_t>(t.first[k]) * in[a * channels + c] +
                                 static_cast<uint32_t>(t.second[k]) * in[b * channels + c];
            out[static_cast<size_t>(k) * channels + c] = static_cast<uint8_t>(sum / wd);
        }
        if (t.step[k] != 0) {
            a = b;
            if (b < ws - 1) ++b;
        }
    }
    return out;
}

// Each output byte the sum of its channel over f neighbouring pixels, divided by f.
std::vector<uint8_t> ShrinkByRule(const std::vector<uint8_t>& in, int channels, int wd, int f) {
    std::vector<uint8_t> out(static_cast<size_t>(wd) * channels);
    for (size_t e = 0; e < out.size(); ++e) {
        const size_t pixel = e / channels, c = e % channels;
        uint32_t sum = 0;
        for (int i = 0; i < f; ++i)
            sum += in[(pixel * f + i) * channels + c];
        out[e] = static_cast<uint8_t>(sum / f);
    }
    return out;
}

// The row kernels driven by tables: enlargements of gray and colour rows with the tables the
// rescaler builds, altered in one entry, or past the longest width a vector form takes, and
// whole-factor shrinks of 1, 3 and 6 bytes a pixel by factors 2 to 9; the plain kernels against
// the rules above, every path against the plain kernels, nothing written past the row.
TEST(RescaleFastPath, TableKernelsMatchPlain) {
    const vivi_kernels::RescaleKernels& plainKernels =
        vivi_kernels::RescaleKernelsFor(CpuPath::kPlain);
    for (uint32_t seed : testsupport::CaseSeeds(500000, 1500)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const bool shrink = seed % 2 == 0;
        constexpr int kChannels[] = {1, 3, 6};
        const int channels = shrink ? kChannels[random() % 3] : (random() % 2 ? 1 : 3);
        const bool pastVectorForms =
            !shrink && seed % 101 == 1;  // past 65535: the plain form inside
        const int wd0 = Uniform(random, 1, 700);
        const int f = Uniform(random, 2, 9);
        const int ws = pastVectorForms ? 30000 : shrink ? wd0 * f : SourceLength(random, 300, 1200);
        const int wd = pastVectorForms ? 70001
                       : shrink        ? wd0
                                       : Uniform(random, ws + 1, 3 * ws + 40);
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(ws) + " -> " +
                     std::to_string(wd));
        std::vector<uint8_t> in(static_cast<size_t>(ws) * channels);
        for (auto& v : in)
            v = static_cast<uint8_t>(random());
        const size_t bytes = static_cast<size_t>(wd) * channels;
        std::vector<uint8_t> expected;
        Tables t;
        if (shrink) {
            expected = ShrinkByRule(in, channels, wd, f);
        } else {
            t = BuildTables(ws, wd);
            if (seed % 3 == 0) {
                const size_t k = random() % static_cast<size_t>(wd);
                t.step[k] = static_cast<int32_t>(random() % 3);
                t.first[k] = static_cast<int32_t>(random() % 2 ? random() : random() % (wd + 1));
            }
            expected = EnlargeByRule(in, channels, ws, wd, t);
        }
        auto run = [&](const vivi_kernels::RescaleKernels& kernels) {
            std::vector<uint8_t> out(bytes + 32, 0x5C);
            const uint32_t sw = static_cast<uint32_t>(ws), dw = static_cast<uint32_t>(wd);
            if (shrink) {
                kernels.shrinkWholeFactor(out.data(), in.data(), dw, static_cast<uint32_t>(f),
                                          static_cast<uint32_t>(channels));
            } else {
                (channels == 1 ? kernels.enlargeGray : kernels.enlargeBgr)(
                    out.data(), in.data(), sw, dw, t.step.data(), t.first.data(), t.second.data());
            }
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + bytes, out.end()),
                      std::vector<uint8_t>(32, 0x5C));  // nothing written past the row
            out.resize(bytes);
            return out;
        };
        ASSERT_EQ(run(plainKernels), expected);
        for (CpuPath path : FastPaths()) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            EXPECT_EQ(run(vivi_kernels::RescaleKernelsFor(path)), expected);
        }
    }
}

// The store's row resampling: widths 1 to 4096, every residue of the stored row's padding,
// shrinking (whole factors too), enlarging and equal widths, with the tables the rescaler
// builds, and with those tables altered in one entry so that the whole-factor pattern no longer
// holds or a weight lies outside the usual range.
TEST(RescaleFastPath, RowResamplingMatchesPlain) {
    for (uint32_t seed : testsupport::CaseSeeds(100000, 3000)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const RowCase c = kRowCases[random() % (sizeof kRowCases / sizeof kRowCases[0])];
        const int ws = SourceLength(random, 300, 4096);
        const int wd = TargetLength(random, ws, 4096);
        SCOPED_TRACE("type " + std::to_string(c.type) + " to " + std::to_string(c.bits) +
                     " bits, " + std::to_string(ws) + " -> " + std::to_string(wd));
        const auto image = testsupport::MakeImage(c.type, ws, 2, seed);
        Tables t = BuildTables(ws, wd);
        // Altered tables only where the samples are bytes: the 16-bit samples have no vector
        // path, and tables that emit fewer pixels leave part of their scratch row unwritten.
        const bool wideSamples = (c.type == 9 && c.bits == 16) || (c.type == 8 && c.bits == 48);
        if (seed % 3 == 0 && ws != wd && !wideSamples) {
            const size_t used = static_cast<size_t>(ws) + static_cast<size_t>(wd) - 1;
            const size_t k = random() % used;
            switch (random() % 3) {
                case 0:
                    t.step[k] = static_cast<int32_t>(random() % 3);
                    break;
                case 1:
                    t.first[k] = static_cast<int32_t>(random() % (2 * wd + 2));
                    break;
                default:
                    t.first[k] = static_cast<int32_t>(random());
                    t.second[k] = static_cast<int32_t>(random());
                    break;
            }
        }
        const int y = static_cast<int>(random() % 2);
        int plainResult = 0;
        std::vector<uint8_t> plain;
        {
            CpuPathScope scope(CpuPath::kPlain);
            plain = FetchRow(*image, wd, y, t, c.bits, &plainResult);
        }
        for (CpuPath path : FastPaths()) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            CpuPathScope scope(path);
            int result = 0;
            EXPECT_EQ(FetchRow(*image, wd, y, t, c.bits, &result), plain);
            EXPECT_EQ(result, plainResult);
        }
    }
}

// A row enlarged by a plan against the store's plain row fetch of the same row and tables: gray
// and colour, up to the longest width the plan takes and past it, short rows whose bytes do not
// fill a window, the sharpened tables of large enlargements, and tables altered in one entry (a
// step, a weight pair that still adds up to the width, one that does not, a negative weight).
TEST(RescaleFastPath, PlannedEnlargementMatchesPlain) {
    if (vivi_common::ActiveCpuPath() != CpuPath::kAvx2) GTEST_SKIP() << "no AVX2";
    for (uint32_t seed : testsupport::CaseSeeds(400000, 1500)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const bool gray = seed % 2 == 0;
        const int ws = SourceLength(random, 300, 4096);
        const int largest = seed % 4 == 1 ? 17000 : std::min(16383, 8 * ws + 8);
        const int wd = Uniform(random, ws + 1, std::max(ws + 1, largest));
        SCOPED_TRACE((gray ? "gray " : "colour ") + std::to_string(ws) + " -> " +
                     std::to_string(wd));
        Tables t = BuildTables(ws, wd);
        if (seed % 3 == 0) {
            const size_t k = random() % static_cast<size_t>(wd);
            switch (random() % 4) {
                case 0:
                    t.step[k] = static_cast<int32_t>(random() % 3);
                    break;
                case 1:
                    t.second[k] = static_cast<int32_t>(random() % (wd + 1));
                    t.first[k] = wd - t.second[k];
                    break;
                case 2:
                    t.first[k] = static_cast<int32_t>(random() % (wd + 1));
                    break;
                default:
                    t.second[k] = -static_cast<int32_t>(random() % 300) - 1;
                    break;
            }
        }
        const auto image = testsupport::MakeImage(gray ? 5 : 1, ws, 1, seed);
        const int bits = gray ? 8 : 24;
        const size_t bytes = static_cast<size_t>(wd) * (gray ? 1 : 3);
        int plainResult = 0;
        std::vector<uint8_t> plain;
        {
            CpuPathScope scope(CpuPath::kPlain);
            plain = FetchRow(*image, wd, 0, t, bits, &plainResult);
        }
        ASSERT_EQ(plainResult, 1);
        vivi_kernels::EnlargePlan plan;
        const bool built =
            plan.Build(gray ? 1 : 3, static_cast<uint32_t>(ws), static_cast<uint32_t>(wd),
                       t.step.data(), t.first.data(), t.second.data());
        EXPECT_EQ(built, wd <= static_cast<int>(vivi_kernels::kSplitLargestDivisor));
        if (!built) continue;
        std::vector<uint8_t> row(static_cast<size_t>(ws) * (gray ? 1 : 3));
        image->GetHorLine(0, ws - 1, 0, row.data());
        for (const auto planned :
             {vivi_kernels::EnlargePlannedPlain,
              vivi_kernels::RescaleKernelsFor(CpuPath::kAvx2).enlargePlanned}) {
            std::vector<uint8_t> out(bytes + 16, 0x5C);
            planned(out.data(), row.data(), plan);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bytes),
                      std::vector<uint8_t>(plain.begin(), plain.begin() + bytes));
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + bytes, out.end()),
                      std::vector<uint8_t>(16, 0x5C));  // nothing written past the row
        }
    }
}

// Destination types for a source type, as RescaleImage takes them.
std::vector<int> DestinationTypes(int sourceType) {
    std::vector<int> types = {sourceType};
    if (sourceType != 1) types.push_back(1);
    if (sourceType == 0) types.push_back(5);
    return types;
}

struct Outcome {
    int result;
    std::vector<int32_t> reports;
    std::unique_ptr<PRuda> destination;
};

// Sends the rows of RescaleImage through the store's row calls while it lives.
class StoreRowsScope {
  public:
    explicit StoreRowsScope(bool on) { vivi::testing::ForceStoreRows(on); }
    ~StoreRowsScope() { vivi::testing::ForceStoreRows(false); }
    StoreRowsScope(const StoreRowsScope&) = delete;
    StoreRowsScope& operator=(const StoreRowsScope&) = delete;
};

Outcome RescaleOnPath(CpuPath path, const PRuda& source, int type, int wd, int hd,
                      bool storeRows = false) {
    CpuPathScope scope(path);
    StoreRowsScope rows(storeRows);
    Outcome o;
    o.destination = std::make_unique<PRuda>();
    const int entries = testsupport::PaletteSizeOf(type);
    const auto palette = testsupport::DistinctPalette(entries);
    o.destination->CreateImage(type, wd, hd, entries, entries ? palette.data() : nullptr, 0, 0, 15,
                               0, 0);
    testsupport::ProgressRecorder recorder;
    o.result = RescaleImage(const_cast<PRuda*>(&source), o.destination.get(),
                            testsupport::ProgressRecorder::Callback, 0, 100);
    o.reports = recorder.values;
    return o;
}

// RescaleImage on every type with the destination types it takes: sizes up to 4096 wide (short
// then) or 200 x 60, both axes shrinking, growing or staying, whole factors among them. The
// reference is the plain path with every row through the store's row calls; each path, the
// plain one too, reads and writes the rows in place and through the store.
TEST(RescaleFastPath, RescaleImageMatchesPlain) {
    for (uint32_t seed : testsupport::CaseSeeds(200000, 1500)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const int sourceType = testsupport::kAllTypes[random() % testsupport::kTypeCount];
        const std::vector<int> types = DestinationTypes(sourceType);
        const int type = types[random() % types.size()];
        const bool wide = seed % 5 == 0;
        const int ws = wide ? SourceLength(random, 600, 4096) : SourceLength(random, 200, 200);
        const int hs = wide ? Uniform(random, 1, 4) : SourceLength(random, 60, 60);
        const int wd = TargetLength(random, ws, wide ? 4096 : 400);
        const int hd = TargetLength(random, hs, wide ? 8 : 120);
        SCOPED_TRACE("type " + std::to_string(sourceType) + " " + std::to_string(ws) + "x" +
                     std::to_string(hs) + " to type " + std::to_string(type) + " " +
                     std::to_string(wd) + "x" + std::to_string(hd));
        const auto source = testsupport::MakeImage(sourceType, ws, hs, seed);
        const Outcome plain = RescaleOnPath(CpuPath::kPlain, *source, type, wd, hd, true);
        std::vector<CpuPath> paths = FastPaths();
        paths.insert(paths.begin(), CpuPath::kPlain);
        for (CpuPath path : paths) {
            for (bool storeRows : {false, true}) {
                if (path == CpuPath::kPlain && storeRows) continue;
                SCOPED_TRACE(std::string(vivi_common::CpuPathName(path)) +
                             (storeRows ? ", store rows" : ", rows in place"));
                const Outcome fast = RescaleOnPath(path, *source, type, wd, hd, storeRows);
                EXPECT_EQ(fast.result, plain.result);
                EXPECT_EQ(fast.reports, plain.reports);
                EXPECT_TRUE(testsupport::SamePixels(*plain.destination, *fast.destination));
            }
        }
    }
}

// The masked rescale: the source is changed by the call, so each path gets its own copy.
TEST(RescaleFastPath, MaskedRescaleMatchesPlain) {
    for (uint32_t seed : testsupport::CaseSeeds(300000, 400)) {
        SCOPED_TRACE(SeedNote(seed));
        std::mt19937 random(seed);
        const int ws = SourceLength(random, 150, 150);
        const int hs = SourceLength(random, 40, 40);
        const int wn = TargetLength(random, ws, 300);
        const int hn = TargetLength(random, hs, 80);
        SCOPED_TRACE(std::to_string(ws) + "x" + std::to_string(hs) + " to " + std::to_string(wn) +
                     "x" + std::to_string(hn));
        const auto original = testsupport::MakeImage(1, ws, hs, seed);
        // Masks with runs of 255 (masked), 0 and values between.
        const auto mask = testsupport::MakeImage(5, ws, hs, seed + 1);
        std::vector<uint8_t> row(static_cast<size_t>(ws));
        for (int y = 0; y < hs; ++y) {
            for (auto& m : row) {
                const uint32_t r = random() % 4;
                m = r == 0 ? 255 : r == 1 ? 0 : static_cast<uint8_t>(random());
            }
            mask->PutHorLine(0, ws - 1, y, row.data());
        }
        auto run = [&](CpuPath path, PRuda& destination) {
            CpuPathScope scope(path);
            const auto source = testsupport::Copy(*original);
            return Rescale24bit(source.get(), mask.get(), &destination, wn, hn, nullptr, 0, 0);
        };
        PRuda plain;
        const int plainResult = run(CpuPath::kPlain, plain);
        for (CpuPath path : FastPaths()) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            PRuda fast;
            EXPECT_EQ(run(path, fast), plainResult);
            EXPECT_TRUE(testsupport::SamePixels(plain, fast));
        }
    }
}

}  // namespace
