#include "io/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vivi_io {
namespace {

constexpr size_t kWindow = 32768;  // deflate's window: the bytes a strip is primed with

// ---- Row filters -------------------------------------------------------------------------------

// The filters of one row, each written with the first pixel apart so that the loops over the
// rest have no branch and vectorize. out[0] is the filter type, out[1 .. n] the filtered bytes;
// prior is the row above (all zero for the first row).
void FilterNone(const uint8_t* row, const uint8_t*, size_t n, size_t, uint8_t* out) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
}

void FilterSub(const uint8_t* row, const uint8_t*, size_t n, size_t bpp, uint8_t* out) {
    out[0] = 1;
    uint8_t* f = out + 1;
    const size_t head = std::min(bpp, n);
    for (size_t i = 0; i < head; ++i)
        f[i] = row[i];
    for (size_t i = head; i < n; ++i)
        f[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void FilterUp(const uint8_t* row, const uint8_t* prior, size_t n, size_t, uint8_t* out) {
    out[0] = 2;
    uint8_t* f = out + 1;
    for (size_t i = 0; i < n; ++i)
        f[i] = static_cast<uint8_t>(row[i] - prior[i]);
}

void FilterAverage(const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out) {
    out[0] = 3;
    uint8_t* f = out + 1;
    const size_t head = std::min(bpp, n);
    for (size_t i = 0; i < head; ++i)
        f[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
    for (size_t i = head; i < n; ++i)
        f[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
}

// Paeth's predictor: of left (a), above (b) and upper left (c), the one nearest to a + b - c,
// ties going to a, then b. |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
void FilterPaeth(const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out) {
    out[0] = 4;
    uint8_t* f = out + 1;
    const size_t head = std::min(bpp, n);
    // left and upper left are 0: the predictor is the byte above
    for (size_t i = 0; i < head; ++i)
        f[i] = static_cast<uint8_t>(row[i] - prior[i]);
    for (size_t i = head; i < n; ++i) {
        const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        f[i] = static_cast<uint8_t>(row[i] - predictor);
    }
}

// The adaptive choice's measure: the filtered bytes' magnitudes as signed bytes.
uint64_t SignedSum(const uint8_t* f, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = static_cast<int8_t>(f[i]);
        sum += static_cast<uint32_t>(v < 0 ? -v : v);
    }
    return sum;
}

using FilterFn = void (*)(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*);
constexpr FilterFn kFilters[] = {FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth};

// The filtered row (n + 1 bytes) for the option's filter, in out or in trial (both n + 1
// bytes); returns the one that holds it.
const uint8_t* Filter(PngFilter filter, const uint8_t* row, const uint8_t* prior, size_t n,
                      size_t bpp, uint8_t* out, uint8_t* trial) {
    if (filter != PngFilter::kAdaptive) {
        kFilters[static_cast<int>(filter) - 1](row, prior, n, bpp, out);
        return out;
    }
    FilterNone(row, prior, n, bpp, out);
    uint64_t best = SignedSum(out + 1, n);
    uint8_t* kept = out;
    uint8_t* spare = trial;
    for (int type = 1; type <= 4; ++type) {
        kFilters[type](row, prior, n, bpp, spare);
        const uint64_t sum = SignedSum(spare + 1, n);
        if (sum < best) {
            best = sum;
            std::swap(kept, spare);
        }
    }
    return kept;
}

// ---- Strips ------------------------------------------------------------------------------------

struct Strip {
    std::vector<uint8_t> data;  // the raw deflate bytes
    uLong adler = 1;
    size_t length = 0;  // filtered bytes, for combining the checksums
    bool ready = false;
};

struct Job {
    int32_t height;
    size_t rowBytes;
    size_t bpp;
    int32_t rowsPerStrip;
    int32_t strips;
    const PngDeflateOptions* options;
    const PngRowFill* fill;
};

// Filters and deflates one strip. false when a row could not be had or zlib failed.
bool MakeStrip(const Job& job, int32_t index, Strip& strip, std::string& error) {
    const size_t n = job.rowBytes;
    const int32_t first = index * job.rowsPerStrip;
    const int32_t last = std::min(job.height, first + job.rowsPerStrip);
    // Rows before the strip whose filtered bytes fill the window (and the row above the first).
    const int32_t primeRows =
        first == 0 ? 0 : std::min<int32_t>(first, static_cast<int32_t>((kWindow + n) / (n + 1)));

    std::vector<uint8_t> rowA(n), rowB(n, 0), out(n + 1), trial(n + 1);
    uint8_t* row = rowA.data();
    uint8_t* prior = rowB.data();  // zero above the first row
    // Row y read and filtered against the one before it (read last time): null on a failure.
    auto next = [&](int32_t y) -> const uint8_t* {
        std::swap(row, prior);
        if (!(*job.fill)(y, row)) {
            error = "a row could not be read";
            return nullptr;
        }
        return Filter(job.options->filter, row, prior, n, job.bpp, out.data(), trial.data());
    };
    int32_t y = first - primeRows;
    if (y > 0 && !(*job.fill)(y - 1, row)) {  // swapped into prior by the first next()
        error = "a row could not be read";
        return false;
    }
    std::vector<uint8_t> dictionary;
    dictionary.reserve(static_cast<size_t>(primeRows) * (n + 1));
    for (; y < first; ++y) {
        const uint8_t* filtered = next(y);
        if (!filtered) return false;
        dictionary.insert(dictionary.end(), filtered, filtered + n + 1);
    }

    z_stream z{};
    const int level = std::clamp(job.options->level, 0, 9);
    // Filtered rows are mostly small values scattered around zero: Z_FILTERED favours coding
    // them over short matches (files about 10 % smaller than the default strategy on
    // photographs, as libpng chooses too); unfiltered rows keep the default.
    const int strategy = job.options->filter == PngFilter::kNone ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
        error = "zlib could not start";
        return false;
    }
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (!dictionary.empty()) {
        const size_t keep = std::min(dictionary.size(), kWindow);
        deflateSetDictionary(&z, dictionary.data() + dictionary.size() - keep,
                             static_cast<uInt>(keep));
    }
    const size_t raw = static_cast<size_t>(last - first) * (n + 1);
    strip.data.resize(deflateBound(&z, raw) + 16);
    z.next_out = strip.data.data();
    z.avail_out = static_cast<uInt>(strip.data.size());
    strip.adler = adler32(0L, Z_NULL, 0);
    for (; y < last; ++y) {
        const uint8_t* filtered = next(y);
        if (!filtered) return false;
        strip.adler = adler32(strip.adler, filtered, static_cast<uInt>(n + 1));
        z.next_in = const_cast<uint8_t*>(filtered);
        z.avail_in = static_cast<uInt>(n + 1);
        const int flush = y + 1 < last              ? Z_NO_FLUSH
                          : index + 1 == job.strips ? Z_FINISH
                                                    : Z_SYNC_FLUSH;
        const int result = deflate(&z, flush);
        if (result != Z_OK && result != Z_STREAM_END) {
            error = "zlib failed";
            return false;
        }
    }
    strip.data.resize(strip.data.size() - z.avail_out);
    strip.length = raw;
    return true;
}

void PutBigEndian(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Writes one chunk: length, type, data, CRC.
bool WriteChunk(const PngSink& sink, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, head + 4, 4);
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    return sink(head, 8) && (size == 0 || sink(data, size)) && sink(tail, 4);
}

// Gathers the zlib stream into IDAT chunks of at most chunkBytes.
class IdatWriter {
  public:
    IdatWriter(const PngSink& sink, size_t chunkBytes)
        : sink_(sink), chunkBytes_(std::max<size_t>(chunkBytes, 1024)) {}
    bool Put(const uint8_t* data, size_t size) {
        while (size) {
            const size_t take = std::min(size, chunkBytes_ - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            size -= take;
            if (pending_.size() == chunkBytes_ && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        if (pending_.empty()) return true;
        const bool ok = WriteChunk(sink_, "IDAT", pending_.data(), pending_.size());
        pending_.clear();
        return ok;
    }

  private:
    const PngSink& sink_;
    size_t chunkBytes_;
    std::vector<uint8_t> pending_;
};

}  // namespace

bool WritePngImageData(int32_t height, size_t rowBytes, int bytesPerPixel,
                       const PngDeflateOptions& options, const PngRowFill& fill,
                       const PngSink& sink, std::string* error,
                       const std::function<bool(int32_t rowsDone)>& progress) {
    std::string failure;
    if (height <= 0 || rowBytes == 0 || bytesPerPixel <= 0) {
        if (error) *error = "nothing to write";
        return false;
    }
    Job job;
    job.height = height;
    job.rowBytes = rowBytes;
    job.bpp = static_cast<size_t>(bytesPerPixel);
    const size_t perStrip = std::max<size_t>(options.stripBytes / (rowBytes + 1), 1);
    job.rowsPerStrip =
        static_cast<int32_t>(std::min<size_t>(perStrip, static_cast<size_t>(height)));
    job.strips = (height + job.rowsPerStrip - 1) / job.rowsPerStrip;
    job.options = &options;
    job.fill = &fill;

    IdatWriter idat(sink, options.chunkBytes);
    const int level = std::clamp(options.level, 0, 9);
    const uint8_t header[2] = {0x78, static_cast<uint8_t>(level <= 1   ? 0x01
                                                          : level <= 5 ? 0x5E
                                                          : level == 6 ? 0x9C
                                                                       : 0xDA)};
    if (!idat.Put(header, 2)) {
        if (error) *error = "the file could not be written";
        return false;
    }
    uLong adler = adler32(0L, Z_NULL, 0);
    auto emit = [&](Strip& strip, int32_t index) {
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.length));
        bool ok = idat.Put(strip.data.data(), strip.data.size());
        std::vector<uint8_t>().swap(strip.data);
        if (ok && progress && !progress(std::min(height, (index + 1) * job.rowsPerStrip))) {
            ok = false;
        }
        return ok;
    };

    // At most kAhead strips are made or waiting to be written at a time: the memory a write
    // holds beside the image stays below about kAhead strips and as many zlib streams however
    // many threads there are (more would not help: 16 threads deflate faster than files are
    // read back).
    constexpr int32_t kAhead = 16;
    const int threads = std::clamp(options.threads, 1, std::min(kAhead, std::max(1, job.strips)));
    bool ok = true;
    if (threads == 1) {
        for (int32_t i = 0; i < job.strips && ok; ++i) {
            Strip strip;
            ok = MakeStrip(job, i, strip, failure);
            if (ok && !emit(strip, i)) {
                failure = "the file could not be written";
                ok = false;
            }
        }
    } else {
        // Workers take strips in order, at most `ahead` past the one being written, so the
        // memory held stays a few strips whatever the image's size.
        const int32_t ahead = std::min(kAhead, threads + 2);
        std::vector<Strip> strips(static_cast<size_t>(job.strips));
        std::mutex mutex;
        std::condition_variable changed;
        int32_t next = 0, written = 0;
        bool stop = false;
        std::string workerFailure;
        auto worker = [&] {
            for (;;) {
                int32_t index;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(
                        lock, [&] { return stop || next >= job.strips || next < written + ahead; });
                    if (stop || next >= job.strips) return;
                    index = next++;
                }
                std::string message;
                const bool made =
                    MakeStrip(job, index, strips[static_cast<size_t>(index)], message);
                std::lock_guard<std::mutex> lock(mutex);
                if (!made) {
                    if (workerFailure.empty()) workerFailure = message;
                    stop = true;
                } else {
                    strips[static_cast<size_t>(index)].ready = true;
                }
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        pool.reserve(static_cast<size_t>(threads));
        for (int i = 0; i < threads; ++i)
            pool.emplace_back(worker);
        for (int32_t i = 0; i < job.strips; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || strips[static_cast<size_t>(i)].ready; });
                if (stop) {
                    failure = workerFailure;
                    ok = false;
                    break;
                }
            }
            if (!emit(strips[static_cast<size_t>(i)], i)) {
                failure = "the file could not be written";
                ok = false;
                break;
            }
            std::lock_guard<std::mutex> lock(mutex);
            written = i + 1;
            changed.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (auto& thread : pool)
            thread.join();
    }
    if (ok) {
        uint8_t trailer[4];
        PutBigEndian(trailer, static_cast<uint32_t>(adler));
        ok = idat.Put(trailer, 4) && idat.Flush() && WriteChunk(sink, "IEND", nullptr, 0);
        if (!ok) failure = "the file could not be written";
    }
    if (!ok && error) *error = failure;
    return ok;
}

}  // namespace vivi_io
