// Whole-file reads and writes through a temporary file renamed into place.
#include "lib/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/cancel.h"
#include "lib/errors.h"

namespace vivi::tool {
namespace {

std::string SystemError() {
    return std::strerror(errno);
}

bool ReadAllFrom(int fd, std::vector<uint8_t>& bytes) {
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) {
                if (CancelRequested()) throw Cancelled();
                continue;
            }
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

bool WriteAllTo(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (path == "-") {
        if (!ReadAllFrom(STDIN_FILENO, bytes)) {
            throw Error("standard input: cannot read: " + SystemError());
        }
        return bytes;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(path + ": cannot open: " + SystemError());
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            close(fd);
            throw Error(path + ": is a folder, not an image file");
        }
        if (S_ISREG(info.st_mode) && info.st_size > 0) {
            bytes.reserve(static_cast<size_t>(info.st_size));
        }
    }
    const bool ok = ReadAllFrom(fd, bytes);
    const std::string error = ok ? "" : SystemError();
    close(fd);
    if (!ok) throw Error(path + ": cannot read: " + error);
    return bytes;
}

void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) throw Error(path + ": names a folder, not a file");

    std::string name = (slash == std::string::npos ? "" : folder) + "." + base + ".vivi-XXXXXX";
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        throw Error(path + ": cannot create a temporary file in " + folder + ": " + SystemError());
    }
    const std::string tempPath(temp.data());

    // mkstemp makes the file 0600; give it the mode the output would have had.
    mode_t mode = 0;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);

    const bool written = WriteAllTo(fd, bytes) && fsync(fd) == 0;
    const std::string error = written ? "" : SystemError();
    if (close(fd) != 0 || !written) {
        unlink(tempPath.c_str());
        throw Error(path + ": cannot write: " + (error.empty() ? SystemError() : error));
    }
    if (CancelRequested()) {
        unlink(tempPath.c_str());
        throw Cancelled();
    }
    if (rename(tempPath.c_str(), path.c_str()) != 0) {
        const std::string renameError = SystemError();
        unlink(tempPath.c_str());
        throw Error(path + ": cannot replace: " + renameError);
    }
}

void WriteStandardOutput(const std::vector<uint8_t>& bytes) {
    if (CancelRequested()) throw Cancelled();
    if (!WriteAllTo(STDOUT_FILENO, bytes)) {
        throw Error("standard output: cannot write: " + SystemError());
    }
}

}  // namespace vivi::tool
