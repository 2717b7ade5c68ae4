// Every export from 8 threads at once, each thread on images of its own; the threads make their
// images, then all start together with a rotation, so that the first rotations race the set-up
// of the rotation tables. Each thread's results
// (return values, progress reports and output pixels) must equal those of the same calls made
// one after another afterwards. Under ThreadSanitizer (the tsan test) any data race fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;

constexpr int kThreads = 8;

// What a thread saw: each call's result and reports, then the output's stored rows.
class Trace {
  public:
    void Add(int32_t result, const ProgressRecorder& progress, const PRuda& output) {
        Put(result);
        for (int32_t v : progress.values)
            Put(v);
        Put(output.GetImageType());
        Put(output.GetImageWidth());
        Put(output.GetImageHeight());
        for (int y = 0; y < output.GetImageHeight(); ++y) {
            const auto row = testsupport::RunBytes(output, y);
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
    }
    std::vector<uint8_t> bytes;

  private:
    void Put(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// All fifteen exports, rotations first, on images made from the seed; ready() is called once
// the images are made, just before the first rotation.
std::vector<uint8_t> RunEveryExport(uint32_t seed, const std::function<void()>& ready) {
    Trace trace;
    auto colour = MakeImage(1, 37, 23, seed);
    auto gray = MakeImage(5, 29, 31, seed + 1);
    auto palette = MakeImage(3, 19, 17, seed + 2);
    const int turn = static_cast<int>(seed % 11);
    auto run = [&](PRuda& output, auto call) {
        ProgressRecorder progress;
        const int32_t result = call(&ProgressRecorder::Callback);
        trace.Add(result, progress, output);
    };
    PRuda out;
    ready();
    run(out, [&](ProgressCallback cb) {
        return RotateImage(colour.get(), &out, 30 + turn, 0, 0x112233, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) {
        return RotateImage(gray.get(), &out, -75 - turn, 1, 0x40, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) {
        return RotateImage(palette.get(), &out, 200 + turn, 0, 0x00FF00, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) {
        return Rotate24bitImageWithBKClr(colour.get(), &out, 15 + turn, 3, 0x00FF00, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) {
        return Rotate24bitImage(colour.get(), &out, -20 - turn, 2, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) {
        return RotateGrayImage(gray.get(), &out, 100 + turn, 2, 77, cb, 0, 100);
    });
    run(out, [&](ProgressCallback cb) { return RotateImageLeft(colour.get(), &out, cb, 0, 100); });
    run(out, [&](ProgressCallback cb) { return RotateImageRight(palette.get(), &out, cb, 0, 9); });
    run(out, [&](ProgressCallback cb) { return RotateImage180(gray.get(), &out, cb, -5, 100); });

    PRuda rescaled;
    rescaled.CreateImage(1, 50, 13, 0, nullptr, 0, 0, 15, 0, 0);
    run(rescaled,
        [&](ProgressCallback cb) { return RescaleImage(gray.get(), &rescaled, cb, 0, 100); });
    auto masked = testsupport::Copy(*colour);
    auto mask = MakeImage(5, 37, 23, seed + 3);
    run(out, [&](ProgressCallback cb) {
        return Rescale24bit(masked.get(), mask.get(), &out, 20, 40, cb, 0, 100);
    });

    auto work = testsupport::Copy(*colour);
    run(*work, [&](ProgressCallback cb) { return MirrorHorizontal(work.get(), cb, 0, 100); });
    run(*work, [&](ProgressCallback cb) { return MirrorVertical(work.get(), cb, 0, 100); });
    run(*work, [&](ProgressCallback cb) { return MirrorDiagonal(work.get(), cb, 0, 100); });
    run(*palette, [&](ProgressCallback cb) { return Invert(palette.get(), 1, cb, 0, 100); });
    run(*work,
        [&](ProgressCallback cb) { return Composite(work.get(), colour.get(), 2, cb, 0, 100); });
    const POINT at = {3, -2};
    const RECT part = {2, 1, 30, 20};
    auto under = MakeImage(1, 37, 23, seed + 4);
    run(*work, [&](ProgressCallback cb) {
        return CombineImage(under.get(), mask.get(), work.get(), &at, &part, cb, 0, 100);
    });
    return trace.bytes;
}

TEST(Threads, EveryExportAtOnceGivesTheSerialResults) {
    std::vector<std::vector<uint8_t>> seen(kThreads);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            seen[i] = RunEveryExport(1000u + static_cast<uint32_t>(i), [&] {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
            });
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], RunEveryExport(1000u + static_cast<uint32_t>(i), [] {}));
    }
}

}  // namespace
