// Every export side by side with the same job in OpenCV and libvips, all single-threaded, on
// 6000 x 4000 24-bit colour and 8-bit gray pictures, plus a memcpy of the source bytes as the
// floor. Benchmark names are job/kind/implementation (kind "bgr" or "gray"; implementation
// "ours", "opencv", "vips" or "memcpy"). Jobs without a like-for-like peer job (the masked
// placement and the masked rescale) are timed for ours only. The peers have no supersampled
// turn; its job is the one their users would write: the nearest-sample turn onto a canvas n
// times larger each way, box-averaged down by n (for n = 1, the plain nearest turn).
//
// With --peak-memory the program instead runs each of our jobs once and prints, as JSON, the
// peak resident memory the call added (Linux: the high-water mark is reset through
// /proc/self/clear_refs before the call), what stayed resident after it (the destination's
// pages) and the source's size, so that the transient scratch is the difference.
//
// With --peer-threads the peers keep their own default thread counts instead of one (OpenCV's
// thread pool, libvips' concurrency), ours follows VIVI_THREADS either way, and "pmemcpy" copies
// the source bytes in bands over OpenCV's threads: the memory bandwidth all cores reach.
//
// bench/write_benchmarks.py runs these modes and writes BENCHMARKS.md.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// Degrees for every implementation; only CvRotationMatrix turns it into radians, for the canvas
// size it works out itself.
constexpr int kAngle = 30;

using Run = std::function<void()>;
using Setup = std::function<Run()>;  // builds the inputs, returns the timed call

// The closures registered below copy a Kind by value, so it stays a small plain struct; name ends
// up in the benchmark names and in the JSON.
struct Kind {
    const char* name;
    int type;      // store type: 1 colour, 5 gray
    int channels;  // bytes a pixel
};
constexpr Kind kKinds[] = {{"bgr", 1, 3}, {"gray", 5, 1}};

// The same picture for every implementation: a gradient with noise, so that no job meets a
// flat image.
std::vector<uint8_t> PictureBytes(int channels, uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * channels);
    uint32_t state = seed;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = &bytes[static_cast<size_t>(y) * kWidth * channels];
        for (int i = 0; i < kWidth * channels; ++i) {
            // The multiply and add wrap modulo 2^32, which unsigned arithmetic defines, so a seed
            // gives the same picture on every run and for every implementation.
            state = state * 1664525u + 1013904223u;
            // The noise is the top four bits, 0 to 15, because the low bits of such a generator
            // repeat quickly. All channels of a pixel share the gradient but get their own noise.
            // The cast wraps: at x 5999, y 3999 the gradient is 9998 / 40 = 249, and with noise 15
            // the sum 264 is stored as 8.
            row[i] = static_cast<uint8_t>((i / channels + y) / 40 + (state >> 28));
        }
    }
    return bytes;
}

// Goes row by row through PutHorLine because PictureBytes is packed without padding, while the
// store keeps its own row layout. With an equal seed, CvImage and VipsPicture start from the same
// bytes.
std::unique_ptr<PRuda> StoreImage(const Kind& kind, uint32_t seed = 1) {
    auto image = std::make_unique<PRuda>();
    image->CreateImage(kind.type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0);
    const std::vector<uint8_t> bytes = PictureBytes(kind.channels, seed);
    for (int y = 0; y < kHeight; ++y) {
        image->PutHorLine(0, kWidth - 1, y,
                          &bytes[static_cast<size_t>(y) * kWidth * kind.channels]);
    }
    return image;
}

std::unique_ptr<PRuda> GrayMask(int width, int height) {
    auto mask = std::make_unique<PRuda>();
    mask->CreateImage(5, width, height, 0, nullptr, 2835, 2835, 15, 0, 0);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Mixes a diagonal ramp with fully set pixels, so a masked job meets both partial and full
        // values. In row 0, x = 37 gives 259, above 255, so the mask is 255; x = 43 gives 301 %
        // 300 = 1, so the mask is the ramp value 43.
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + y * 3) % 300 > 255 ? 255 : (x + y) & 255);
        mask->PutHorLine(0, width - 1, y, row.data());
    }
    return mask;
}

cv::Mat CvImage(const Kind& kind, uint32_t seed = 1) {
    // A matrix that allocates its own memory is continuous, so the packed picture can go in with
    // one memcpy instead of row by row.
    cv::Mat m(kHeight, kWidth, kind.channels == 3 ? CV_8UC3 : CV_8UC1);
    const std::vector<uint8_t> bytes = PictureBytes(kind.channels, seed);
    std::memcpy(m.data, bytes.data(), bytes.size());
    return m;
}

// A libvips image over its own copy of the picture (the bytes live as long as the image).
struct VipsPicture {
    // The image only points into this buffer. The destructor body drops the image first and the
    // vector is freed after it, so the buffer must not be resized or released while the image is
    // in use.
    std::vector<uint8_t> bytes;
    VipsImage* image = nullptr;
    VipsPicture(const Kind& kind, uint32_t seed = 1) : bytes(PictureBytes(kind.channels, seed)) {
        image = vips_image_new_from_memory(bytes.data(), bytes.size(), kWidth, kHeight,
                                           kind.channels, VIPS_FORMAT_UCHAR);
    }
    ~VipsPicture() {
        if (image) g_object_unref(image);
    }
};

// Runs a libvips pipeline to the end: the result is written out to memory and released.
void VipsFinish(VipsImage* out) {
    // A failed operation leaves the pointer null, so there is nothing to write or release.
    if (!out) return;
    size_t size = 0;
    // libvips evaluates lazily: the operation calls only build a pipeline, and the pixels are
    // computed here. Without this write the benchmark would time little more than the setup of the
    // pipeline.
    void* memory = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(memory);
    // The caller owns the written buffer, and it comes from GLib's allocator, so it goes back
    // through g_free. The next line drops the reference that the operation handed out.
    g_free(memory);
    g_object_unref(out);
}

// Wraps one libvips operation as a timed call. The source picture is made once here, but each call
// builds the pipeline anew, runs it through VipsFinish and allocates the result again.
Run VipsJob(const Kind& kind, std::function<VipsImage*(VipsImage*)> op) {
    // Shared ownership lets the closure be copied, which std::function requires, while all copies
    // use one picture that is released with the last of them.
    auto picture = std::make_shared<VipsPicture>(kind);
    return [picture, op] { VipsFinish(op(picture->image)); };
}

// Builds a rotation about the picture's centre and enlarges the canvas so that no corner is cut
// off. For 30 degrees the width is ceil(5196.15 + 2000) = 7197 and the height ceil(3000 + 3464.10)
// = 6465.
cv::Mat CvRotationMatrix(cv::Size* size) {
    const cv::Point2f centre(kWidth / 2.0f, kHeight / 2.0f);
    cv::Mat matrix = cv::getRotationMatrix2D(centre, kAngle, 1.0);
    const double a = kAngle * CV_PI / 180;
    const int w = static_cast<int>(
        std::ceil(kWidth * std::abs(std::cos(a)) + kHeight * std::abs(std::sin(a))));
    const int h = static_cast<int>(
        std::ceil(kWidth * std::abs(std::sin(a)) + kHeight * std::abs(std::cos(a))));
    // The third column holds the shift. It moves the old centre to the middle of the larger
    // canvas, here by 3598.5 - 3000 = 598.5 across and 3232.5 - 2000 = 1232.5 down; without it
    // part of the turned picture would fall outside.
    matrix.at<double>(0, 2) += w / 2.0 - centre.x;
    matrix.at<double>(1, 2) += h / 2.0 - centre.y;
    *size = cv::Size(w, h);
    return matrix;
}

Run CvRotate(const Kind& kind, int interpolation) {
    auto src = std::make_shared<cv::Mat>(CvImage(kind));
    cv::Size size;
    const cv::Mat matrix = CvRotationMatrix(&size);
    // Already has the size and type warpAffine will ask for, so the timed call reuses this memory
    // instead of allocating.
    auto dst = std::make_shared<cv::Mat>(size, src->type());
    return [src, dst, matrix, size, interpolation] {
        cv::warpAffine(*src, *dst, matrix, size, interpolation);
    };
}

// The closure keeps only the pointer to the interpolator's name, so callers must pass a string
// that outlives the job, such as the literals in Jobs.
Run VipsRotate(const Kind& kind, const char* interpolator) {
    return VipsJob(kind, [interpolator](VipsImage* in) {
        VipsInterpolate* interpolate = vips_interpolate_new(interpolator);
        VipsImage* out = nullptr;
        vips_rotate(in, &out, kAngle, "interpolate", interpolate, nullptr);
        // The operation holds its own reference for as long as the pipeline needs the
        // interpolator, so this one can be dropped before the pixels are computed.
        g_object_unref(interpolate);
        return out;
    });
}

constexpr int kBandRows = 32;  // destination rows a band of the peers' supersampled turn

// The supersampled turn in OpenCV: each band of destination rows is turned with nearest sampling
// onto a canvas n times larger each way (the sample grid centred in each destination pixel, as
// ours is) and area-averaged down by n, a whole factor, so the box mean. Bands keep the canvas a
// few MiB; over OpenCV's threads they are shared out by parallel_for_ (one thread: in turn).
Run CvSupersampled(const Kind& kind, int grid) {
    if (grid == 1) return CvRotate(kind, cv::INTER_NEAREST);
    auto src = std::make_shared<cv::Mat>(CvImage(kind));
    cv::Size size;
    cv::Mat matrix = CvRotationMatrix(&size);
    matrix *= grid;
    matrix.at<double>(0, 2) += (grid - 1) / 2.0;
    matrix.at<double>(1, 2) += (grid - 1) / 2.0;
    auto dst = std::make_shared<cv::Mat>(size, src->type());

    const int bands = (size.height + kBandRows - 1) / kBandRows;
    return [src, dst, matrix, size, grid, bands] {
        cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
            cv::Mat canvas;
            for (int band = range.start; band < range.end; ++band) {
                const int first = band * kBandRows;
                const int rows = std::min(kBandRows, size.height - first);
                cv::Mat shifted = matrix.clone();
                shifted.at<double>(1, 2) -= static_cast<double>(first) * grid;
                const cv::Size canvasSize(size.width * grid, rows * grid);
                cv::warpAffine(*src, canvas, shifted, canvasSize, cv::INTER_NEAREST);
                cv::Mat out = dst->rowRange(first, first + rows);
                cv::resize(canvas, out, cv::Size(size.width, rows), 0, 0, cv::INTER_AREA);
            }
        });
    };
}

// The same in libvips: a similarity turn scaled by n with nearest sampling, shrunk by n.
Run VipsSupersampled(const Kind& kind, int grid) {
    if (grid == 1) return VipsRotate(kind, "nearest");
    return VipsJob(kind, [grid](VipsImage* in) {
        VipsInterpolate* interpolate = vips_interpolate_new("nearest");
        VipsImage* canvas = nullptr;
        VipsImage* out = nullptr;
        vips_similarity(in, &canvas, "scale", static_cast<double>(grid), "angle",
                        static_cast<double>(kAngle), "interpolate", interpolate, nullptr);
        g_object_unref(interpolate);
        if (canvas) {
            vips_shrink(canvas, &out, grid, grid, nullptr);
            g_object_unref(canvas);
        }
        return out;
    });
}

// Our source and a destination, with the call made on them.
Run Ours(const Kind& kind, std::function<void(PRuda*, PRuda*)> call) {
    // The unique pointer is turned into a shared one because std::function needs a copyable
    // closure. An in-place job gets this same source on every iteration and so works on the result
    // of the call before.
    std::shared_ptr<PRuda> source(StoreImage(kind).release());
    auto destination = std::make_shared<PRuda>();
    return [source, destination, call] { call(source.get(), destination.get()); };
}

Run OursRescale(const Kind& kind, double scale) {
    // The cast drops the fraction, so a scale of 1/3 gives 2000 x 1333. CvResize uses the same
    // expressions; change both together, or the two will write different numbers of pixels.
    const int w = static_cast<int>(kWidth * scale);
    const int h = static_cast<int>(kHeight * scale);
    std::shared_ptr<PRuda> source(StoreImage(kind).release());
    auto destination = std::make_shared<PRuda>();
    // RescaleImage takes no size or scale argument, so the target size is given by creating the
    // destination beforehand.
    destination->CreateImage(kind.type, w, h, 0, nullptr, 2835, 2835, 15, 0, 0);
    return [source, destination] {
        benchmark::DoNotOptimize(RescaleImage(source.get(), destination.get(), nullptr, 0, 0));
    };
}

Run CvResize(const Kind& kind, double scale, int interpolation) {
    auto src = std::make_shared<cv::Mat>(CvImage(kind));
    const cv::Size size(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
    auto dst = std::make_shared<cv::Mat>(size, src->type());
    // With an explicit size, the two zero factors tell OpenCV to derive the scale from the sizes
    // of source and destination.
    return [src, dst, size, interpolation] { cv::resize(*src, *dst, size, 0, 0, interpolation); };
}

// The code follows OpenCV: positive mirrors left to right, 0 mirrors top to bottom, negative does
// both.
Run CvFlip(const Kind& kind, int code) {
    auto src = std::make_shared<cv::Mat>(CvImage(kind));
    auto dst = std::make_shared<cv::Mat>(src->size(), src->type());
    return [src, dst, code] { cv::flip(*src, *dst, code); };
}

Run CvTurn(const Kind& kind, cv::RotateFlags flag) {
    auto src = std::make_shared<cv::Mat>(CvImage(kind));
    // Starts empty because the shape depends on the flag: a quarter turn gives 4000 x 6000 pixels,
    // a half turn 6000 x 4000.
    auto dst = std::make_shared<cv::Mat>();
    cv::rotate(*src, *dst, flag);  // sized once, outside the timing
    return [src, dst, flag] { cv::rotate(*src, *dst, flag); };
}

// Each function is a factory: called with a kind it builds the inputs and returns the call to time
// or measure. ours must be set, since it is called without a check; the two peers may be empty.
struct Job {
    std::string name;
    // When set, both the benchmark registration and PeakMemory skip the gray kind.
    bool colourOnly;
    std::function<Run(const Kind&)> ours;
    std::function<Run(const Kind&)> opencv;  // empty: no peer job
    std::function<Run(const Kind&)> vips;
};

Run VipsRot(const Kind& kind, VipsAngle angle) {
    return VipsJob(kind, [angle](VipsImage* in) {
        // Stays null if the operation fails, which VipsFinish accepts. The trailing nullptr in the
        // call ends libvips' list of optional arguments and cannot be left out.
        VipsImage* out = nullptr;
        vips_rot(in, &out, angle, nullptr);
        return out;
    });
}

Run VipsFlip(const Kind& kind, VipsDirection direction) {
    return VipsJob(kind, [direction](VipsImage* in) {
        VipsImage* out = nullptr;
        vips_flip(in, &out, direction, nullptr);
        return out;
    });
}

Run VipsResize(const Kind& kind, double scale) {
    return VipsJob(kind, [scale](VipsImage* in) {
        VipsImage* out = nullptr;
        // The exact comparison works because Jobs writes this scale with the same expression, 1.0
        // / 3. A scale typed as 0.333 would take the other branch. vips_shrink takes the factor of
        // reduction, 3, where vips_resize takes the scale itself.
        if (scale == 1.0 / 3) {
            vips_shrink(in, &out, 3.0, 3.0, nullptr);  // the box mean, a whole factor
        } else {
            vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr);
        }
        return out;
    });
}

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    jobs.push_back({"invert", false,
                    [](const Kind& k) {
                        return Ours(k, [](PRuda* s, PRuda*) { Invert(s, 1, nullptr, 0, 0); });
                    },
                    [](const Kind& k) {
                        auto src = std::make_shared<cv::Mat>(CvImage(k));
                        auto dst = std::make_shared<cv::Mat>(src->size(), src->type());
                        return Run([src, dst] { cv::bitwise_not(*src, *dst); });
                    },
                    [](const Kind& k) {
                        return VipsJob(k, [](VipsImage* in) {
                            VipsImage* out = nullptr;
                            vips_invert(in, &out, nullptr);
                            return out;
                        });
                    }});
    jobs.push_back({"and", false,
                    [](const Kind& k) {
                        std::shared_ptr<PRuda> target(StoreImage(k).release());
                        std::shared_ptr<PRuda> operand(StoreImage(k, 7).release());
                        return Run([target, operand] {
                            Composite(target.get(), operand.get(), 0, nullptr, 0, 0);
                        });
                    },
                    [](const Kind& k) {
                        auto a = std::make_shared<cv::Mat>(CvImage(k));
                        auto b = std::make_shared<cv::Mat>(CvImage(k, 7));
                        auto dst = std::make_shared<cv::Mat>(a->size(), a->type());
                        return Run([a, b, dst] { cv::bitwise_and(*a, *b, *dst); });
                    },
                    [](const Kind& k) {
                        auto other = std::make_shared<VipsPicture>(k, 7);
                        return VipsJob(k, [other](VipsImage* in) {
                            VipsImage* out = nullptr;
                            vips_boolean(in, other->image, &out, VIPS_OPERATION_BOOLEAN_AND,
                                         nullptr);
                            return out;
                        });
                    }});
    jobs.push_back({"combine_masked", false,
                    [](const Kind& k) {
                        std::shared_ptr<PRuda> source(StoreImage(k).release());
                        std::shared_ptr<PRuda> destination(StoreImage(k, 7).release());
                        std::shared_ptr<PRuda> mask(GrayMask(kWidth, kHeight).release());
                        return Run([source, destination, mask] {
                            CombineImage(source.get(), mask.get(), destination.get(), nullptr,
                                         nullptr, nullptr, 0, 0);
                        });
                    },
                    nullptr, nullptr});
    struct Mirror {
        const char* name;
        int32_t (*call)(PRuda*, ProgressCallback, int32_t, int32_t);
        int cvCode;
        VipsDirection direction;
        bool both;
    };
    for (const Mirror m :
         {Mirror{"mirror_horizontal", MirrorHorizontal, 1, VIPS_DIRECTION_HORIZONTAL, false},
          Mirror{"mirror_vertical", MirrorVertical, 0, VIPS_DIRECTION_VERTICAL, false},
          Mirror{"mirror_diagonal", MirrorDiagonal, -1, VIPS_DIRECTION_HORIZONTAL, true}}) {
        jobs.push_back({m.name, false,
                        [m](const Kind& k) {
                            return Ours(k, [m](PRuda* s, PRuda*) { m.call(s, nullptr, 0, 0); });
                        },
                        [m](const Kind& k) { return CvFlip(k, m.cvCode); },
                        [m](const Kind& k) {
                            return m.both ? VipsRot(k, VIPS_ANGLE_D180) : VipsFlip(k, m.direction);
                        }});
    }
    struct Turn {
        const char* name;
        int32_t (*call)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);
        cv::RotateFlags cvFlag;
        VipsAngle vipsAngle;
    };
    for (const Turn t :
         {Turn{"rotate180", RotateImage180, cv::ROTATE_180, VIPS_ANGLE_D180},
          Turn{"rotate_right", RotateImageRight, cv::ROTATE_90_CLOCKWISE, VIPS_ANGLE_D90},
          Turn{"rotate_left", RotateImageLeft, cv::ROTATE_90_COUNTERCLOCKWISE, VIPS_ANGLE_D270}}) {
        jobs.push_back({t.name, false,
                        [t](const Kind& k) {
                            return Ours(k,
                                        [t](PRuda* s, PRuda* d) { t.call(s, d, nullptr, 0, 0); });
                        },
                        [t](const Kind& k) { return CvTurn(k, t.cvFlag); },
                        [t](const Kind& k) { return VipsRot(k, t.vipsAngle); }});
    }
    for (int smooth = 0; smooth <= 1; ++smooth) {
        jobs.push_back(
            {smooth ? "rotate30_bilinear" : "rotate30_nearest", false,
             [smooth](const Kind& k) {
                 return Ours(k, [smooth](PRuda* s, PRuda* d) {
                     RotateImage(s, d, kAngle, smooth, 0, nullptr, 0, 0);
                 });
             },
             [smooth](const Kind& k) {
                 return CvRotate(k, smooth ? cv::INTER_LINEAR : cv::INTER_NEAREST);
             },
             [smooth](const Kind& k) { return VipsRotate(k, smooth ? "bilinear" : "nearest"); }});
    }
    for (int grid : {1, 2, 4}) {
        jobs.push_back({"supersampled30_n" + std::to_string(grid), false,
                        [grid](const Kind& k) {
                            return Ours(k, [grid, type = k.type](PRuda* s, PRuda* d) {
                                if (type == 1) {
                                    Rotate24bitImageWithBKClr(s, d, kAngle, grid, 0, nullptr, 0, 0);
                                } else {
                                    RotateGrayImage(s, d, kAngle, grid, 0, nullptr, 0, 0);
                                }
                            });
                        },
                        [grid](const Kind& k) { return CvSupersampled(k, grid); },
                        [grid](const Kind& k) { return VipsSupersampled(k, grid); }});
    }
    struct Scale {
        const char* name;
        double scale;
        int cvInterpolation;
    };
    for (const Scale s : {Scale{"rescale_1/3", 1.0 / 3, cv::INTER_AREA},
                          Scale{"rescale_0.77", 0.77, cv::INTER_AREA},
                          Scale{"rescale_2.3", 2.3, cv::INTER_LINEAR}}) {
        jobs.push_back({s.name, false, [s](const Kind& k) { return OursRescale(k, s.scale); },
                        [s](const Kind& k) { return CvResize(k, s.scale, s.cvInterpolation); },
                        [s](const Kind& k) { return VipsResize(k, s.scale); }});
    }
    jobs.push_back({"rescale24bit_masked_0.77", true,
                    [](const Kind& k) {
                        std::shared_ptr<PRuda> source(StoreImage(k).release());
                        std::shared_ptr<PRuda> mask(GrayMask(kWidth, kHeight).release());
                        auto destination = std::make_shared<PRuda>();
                        const int w = static_cast<int>(kWidth * 0.77);
                        const int h = static_cast<int>(kHeight * 0.77);
                        return Run([source, mask, destination, w, h] {
                            Rescale24bit(source.get(), mask.get(), destination.get(), w, h, nullptr,
                                         0, 0);
                        });
                    },
                    nullptr, nullptr});
    return jobs;
}

// Inputs are built on the first iteration's setup, outside the timed loop, and freed after.
void Register(const std::string& name, std::function<Run()> setup) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [setup](benchmark::State& state) {
                                     // The library may call this function several times while it
                                     // looks for an iteration count, and each call builds the
                                     // inputs again. They are freed when it returns, so one
                                     // benchmark's pictures are gone before the next one starts.
                                     // Wall-clock time is reported because work may run on threads
                                     // whose CPU time the main thread does not show.
                                     Run run = setup();
                                     for (auto _ : state)
                                         run();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The field must include its colon, as in "VmRSS:". The number is read from just after the
// separator; stol skips the blanks before it and stops at the unit. Returns -1 when no line starts
// with the field.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::stol(line.substr(length + 1));
    }
    return -1;
}

// Peak memory added by one call of each of our jobs, as JSON lines in an array.
int PeakMemory() {
    std::printf("[\n");
    bool first = true;
    for (const Job& job : Jobs()) {
        for (const Kind& kind : kKinds) {
            if (job.colourOnly && kind.type != 1) continue;
            Run run = job.ours(kind);
            // Gives the heap freed during setup back to the system. Otherwise the call could reuse
            // pages that are still resident, and its peak would look smaller than it is.
            malloc_trim(0);
            const long before = StatusKilobytes("VmRSS:");
            // The temporary stream is flushed and closed at the end of this statement, so the
            // reset has happened before the call runs. A named stream would hold the write back
            // until later.
            std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
            run();
            const long peak = StatusKilobytes("VmHWM:");
            const long after = StatusKilobytes("VmRSS:");
            // Both differences are taken against the resident size after setup, so the inputs do
            // not count. The source size is whole kilobytes of pixel data: 72,000,000 bytes in
            // colour give 70312, 24,000,000 in gray give 23437.
            std::printf(
                "%s  {\"job\": \"%s\", \"kind\": \"%s\", \"peak_added_kb\": %ld, "
                "\"kept_kb\": %ld, \"source_kb\": %ld}",
                first ? "" : ",\n", job.name.c_str(), kind.name, peak - before, after - before,
                static_cast<long>(kWidth) * kHeight * kind.channels / 1024);
            first = false;
        }
    }
    std::printf("\n]\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any other libvips call.
    if (VIPS_INIT(argv[0])) return 1;
    bool peerThreads = false;  // --peer-threads, taken out before the benchmark flags are read
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer-threads") == 0) {
            peerThreads = true;
            // Closes the gap by moving the later arguments down one place, so the benchmark
            // library never gets to see this flag.
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    // Set before any job runs, and before the peak-memory branch, so that both modes work under
    // the same thread settings.
    if (!peerThreads) {
        vips_concurrency_set(1);
        cv::setNumThreads(1);
    }
    // Turns off libvips' operation cache. Every iteration asks for the same operation on the same
    // image, so with the cache on, later iterations could get back a stored result instead of
    // doing the work.
    vips_cache_set_max(0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0) return PeakMemory();
    }

    for (const Kind& kind : kKinds) {
        const std::string suffix = std::string("/") + kind.name + "/";
        Register(std::string("memcpy") + suffix + "memcpy", [kind] {
            auto from = std::make_shared<std::vector<uint8_t>>(PictureBytes(kind.channels, 1));
            auto to = std::make_shared<std::vector<uint8_t>>(from->size());
            return Run([from, to] {
                std::memcpy(to->data(), from->data(), from->size());
                // Makes the compiler treat the copied bytes as read, so it cannot drop a copy
                // whose result nobody uses.
                benchmark::ClobberMemory();
            });
        });
    }
    for (const Kind& kind : kKinds) {
        if (!peerThreads) break;
        Register(std::string("memcpy/") + kind.name + "/pmemcpy", [kind] {
            auto from = std::make_shared<std::vector<uint8_t>>(PictureBytes(kind.channels, 1));
            auto to = std::make_shared<std::vector<uint8_t>>(from->size());
            return Run([from, to] {
                // The buffer holds whole packed rows, so this divides evenly: 18000 bytes in
                // colour, 6000 in gray. A band of rows 1000 to 2000, end excluded, copies
                // 18,000,000 colour bytes from offset 18,000,000. The bands do not overlap, and
                // parallel_for_ returns only when all are done, so capturing by reference holds.
                const size_t rowBytes = from->size() / kHeight;
                cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
                    const size_t first = static_cast<size_t>(rows.start) * rowBytes;
                    std::memcpy(to->data() + first, from->data() + first,
                                static_cast<size_t>(rows.end - rows.start) * rowBytes);
                });
                benchmark::ClobberMemory();
            });
        });
    }
    for (const Job& job : Jobs()) {
        for (const Kind& kind : kKinds) {
            if (job.colourOnly && kind.type != 1) continue;
            const std::string prefix = job.name + "/" + kind.name + "/";
            Register(prefix + "ours", [job, kind] { return job.ours(kind); });
            // An empty function means there is no peer job, so no benchmark of that name appears.
            if (job.opencv) Register(prefix + "opencv", [job, kind] { return job.opencv(kind); });
            if (job.vips) Register(prefix + "vips", [job, kind] { return job.vips(kind); });
        }
    }
    // Registration has only stored closures so far. The flags are read here, and pictures are
    // built just for the benchmarks that a filter lets through.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes last, when the benchmarks have already released their libvips images.
    vips_shutdown();
    return 0;
}
