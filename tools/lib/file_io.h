// Whole-file reads and safe writes.
#ifndef VIVI_TOOLS_FILE_IO_H
#define VIVI_TOOLS_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace vivi::tool {

// The bytes of path, or of standard input for "-". Throws Error naming the file.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes bytes to path through a temporary file in the same folder (so the rename is atomic),
// flushed to disk and renamed over path only when everything was written and no cancel was
// requested. An existing file keeps its permissions; a new one gets the usual ones (0666 less
// the umask). On any failure the temporary file is removed and Error (or Cancelled) is thrown;
// path is then untouched.
void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes bytes to standard output. Throws Error on a short write.
void WriteStandardOutput(const std::vector<uint8_t>& bytes);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FILE_IO_H
