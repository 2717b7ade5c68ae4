// Whole-file reads and writes through a temporary file renamed into place.
#include "lib/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

bool WriteAllTo(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Writes to a file descriptor through a buffer; the first failure throws Error naming `name`.
class FdSink : public ByteSink {
  public:
    FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    void Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (used_ + size > sizeof buffer_) {
            Flush();
            if (size >= sizeof buffer_) {
                Put(bytes, size);
                return;
            }
        }
        std::memcpy(buffer_ + used_, bytes, size);
        used_ += size;
    }
    void Flush() {
        const size_t used = used_;
        used_ = 0;
        Put(buffer_, used);
    }

  private:
    void Put(const uint8_t* data, size_t size) {
        if (!WriteAllTo(fd_, data, size)) throw Error(name_ + ": cannot write: " + SystemError());
    }
    int fd_;
    std::string name_;
    uint8_t buffer_[1 << 16];
    size_t used_ = 0;
};

// The temporary files being written, for the signal handlers: a fixed table of slots, since a
// handler may neither allocate nor lock. A slot is 0 (free), 1 (being filled) or 2 (holds a
// path to remove). Batches write a few files at once; with every slot taken a file is simply
// not registered.
constexpr int kTempSlots = 64;
struct TempSlot {
    std::atomic<int> state{0};
    char path[4096];
};
TempSlot g_tempSlots[kTempSlots];

// Registers path for removal on a signal; returns the slot, or -1.
int RegisterTemporaryFile(const std::string& path) {
    if (path.size() >= sizeof g_tempSlots[0].path) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (g_tempSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_tempSlots[i].path, path.c_str(), path.size() + 1);
            g_tempSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void ReleaseTemporaryFile(int slot) {
    if (slot >= 0) g_tempSlots[slot].state.store(0);
}

extern "C" void OnTerminate(int signal) {
    RemoveTemporaryFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Owns a temporary file while it is written: closes and removes it unless Commit renamed it.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& path) : path_(path) {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (base.empty()) throw Error(path + ": names a folder, not a file");
        std::string name = (slash == std::string::npos ? "" : folder) + "." + base + ".vivi-XXXXXX";
        std::vector<char> temp(name.begin(), name.end());
        temp.push_back('\0');
        fd_ = mkstemp(temp.data());
        if (fd_ < 0) {
            throw Error(path + ": cannot create a temporary file in " + folder + ": " +
                        SystemError());
        }
        tempPath_ = temp.data();
        slot_ = RegisterTemporaryFile(tempPath_);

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
        fchmod(fd_, mode);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(tempPath_.c_str());
        ReleaseTemporaryFile(slot_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }

    void Commit() {
        const bool synced = fsync(fd_) == 0;
        const std::string syncError = synced ? "" : SystemError();
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 || !synced) {
            throw Error(path_ + ": cannot write: " + (synced ? SystemError() : syncError));
        }
        if (CancelRequested()) throw Cancelled();
        if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
            throw Error(path_ + ": cannot replace: " + SystemError());
        }
        committed_ = true;
    }

  private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

}  // namespace

void VectorSink::Write(const void* data, size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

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

void WriteFileSafely(const std::string& path, const WriteFunction& write) {
    TemporaryFile file(path);
    {
        FdSink sink(file.fd(), path);
        write(sink);
        sink.Flush();
    }
    // Test hook: VIVI_TEST_RAISE_WHILE_WRITING=N raises signal N once the temporary file holds
    // the whole output, before it is renamed, to show that the handlers remove it.
    if (const char* hook = std::getenv("VIVI_TEST_RAISE_WHILE_WRITING"))
        std::raise(std::atoi(hook));
    file.Commit();
}

void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFileSafely(path, [&](ByteSink& sink) { sink.Write(bytes.data(), bytes.size()); });
}

void WriteStandardOutput(const WriteFunction& write) {
    if (CancelRequested()) throw Cancelled();
    FdSink sink(STDOUT_FILENO, "standard output");
    write(sink);
    sink.Flush();
}

void InstallTemporaryFileCleanup() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Past a file-size limit write() then fails with EFBIG, which is reported like any other
    // write error.
    std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveTemporaryFiles() {
    for (TempSlot& slot : g_tempSlots) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
}

}  // namespace vivi::tool
