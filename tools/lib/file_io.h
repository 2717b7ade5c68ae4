// Writes that stream through a sink into a temporary file renamed into place.
#ifndef VIVI_TOOLS_FILE_IO_H
#define VIVI_TOOLS_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vivi::tool {

// Where an encoder's bytes go, in order. Write throws Error when they cannot be written.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

// Collects the bytes in memory (tests, and the callers that want a whole file).
class VectorSink : public ByteSink {
  public:
    void Write(const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

using WriteFunction = std::function<void(ByteSink& sink)>;

// Streams what write produces into a temporary file in path's folder (so the rename is atomic),
// flushed to disk and renamed over path only when everything was written and no cancel was
// requested. An existing file keeps its permissions; a new one gets the usual ones (0666 less
// the umask). On any failure (a write error, a full disk, a file-size limit, an exception from
// write) the temporary file is removed and Error (or Cancelled, or write's exception) is
// thrown; path is then untouched. SIGTERM and SIGHUP during the write remove it too, whatever
// the number of files being written at once. The temporary ".NAME.vivi-XXXXXX" stays locked
// while it is written; one that a killed run left behind (unlocked) is removed by the next
// write of the same path.
void WriteFileSafely(const std::string& path, const WriteFunction& write);
void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes);

// Streams what write produces to standard output. Throws Error on a short write.
void WriteStandardOutput(const WriteFunction& write);

// Makes termination signals remove the temporary files being written (SIGTERM, SIGHUP; the
// second Ctrl-C goes through RemoveTemporaryFiles too), and makes a file-size limit (SIGXFSZ)
// a write error instead of the end of the process.
void InstallTemporaryFileCleanup();

// Unlinks every temporary file being written; async-signal-safe.
void RemoveTemporaryFiles();

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FILE_IO_H
