// Writes through a temporary file renamed into place, and the cleanup of temporaries.
#include "lib/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/cancel.h"
#include "lib/errors.h"

namespace vivi::tool {
namespace {

std::string SystemError() {
    return std::strerror(errno);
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

// The temporary files being written, for the signal handlers: a list that only grows, of
// entries that are reused once free, since a handler may neither allocate nor lock. An entry is
// 0 (free), 1 (being filled) or 2 (holds a path to remove). Entries are made by the threads that
// write (any number at once: a batch of any -j), never by a handler.
struct TempEntry {
    std::atomic<int> state{1};
    std::atomic<TempEntry*> next{nullptr};
    char path[4096];
};
std::atomic<TempEntry*> g_tempEntries{nullptr};

// Registers path for removal on a signal; returns its entry, or null for a path too long.
TempEntry* RegisterTemporaryFile(const std::string& path) {
    if (path.size() >= sizeof TempEntry::path) return nullptr;
    TempEntry* entry = nullptr;
    for (TempEntry* e = g_tempEntries.load(); e && !entry; e = e->next.load()) {
        int expected = 0;
        if (e->state.compare_exchange_strong(expected, 1)) entry = e;
    }
    if (!entry) {
        entry = new TempEntry;  // state 1; kept for the life of the process
        TempEntry* head = g_tempEntries.load();
        do {
            entry->next.store(head);
        } while (!g_tempEntries.compare_exchange_weak(head, entry));
    }
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->state.store(2);
    return entry;
}

void ReleaseTemporaryFile(TempEntry* entry) {
    if (entry) entry->state.store(0);
}

// Removes what earlier runs left of temporaries for this output (".NAME.vivi-XXXXXX" in its
// folder) after a kill -9 or a crash: those nobody holds locked, since every writer keeps its
// own temporary locked while it lives.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
    const std::string prefix = "." + base + ".vivi-";
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlink(path.c_str());
        }
        close(fd);
    }
    closedir(dir);
}

// A termination signal stops new temporaries and lets those being created (between mkstemp
// and their registration) finish, so that none is made behind the removal.
std::atomic<int> g_terminating{0};
std::atomic<int> g_creating{0};

[[noreturn]] void AwaitTheEnd() {
    for (;;)
        pause();
}

extern "C" void OnTerminate(int signal) {
    g_terminating.store(1);
    for (int i = 0; i < 1000 && g_creating.load() > 0; ++i) {
        const struct timespec pause { 0, 1000000 };
        nanosleep(&pause, nullptr);
    }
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
        RemoveStaleTemporaries(slash == std::string::npos ? "" : folder, base);
        std::string name = (slash == std::string::npos ? "" : folder) + "." + base + ".vivi-XXXXXX";
        std::vector<char> temp(name.begin(), name.end());
        temp.push_back('\0');
        ++g_creating;
        if (g_terminating.load()) AwaitTheEnd();
        fd_ = mkstemp(temp.data());
        if (fd_ < 0) {
            --g_creating;
            throw Error(path + ": cannot create a temporary file in " + folder + ": " +
                        SystemError());
        }
        // Held while the file lives, so that a later run knows it from a leftover.
        flock(fd_, LOCK_EX | LOCK_NB);
        tempPath_ = temp.data();
        slot_ = RegisterTemporaryFile(tempPath_);
        if (g_terminating.load()) {  // the removal may have run before the registration
            unlink(tempPath_.c_str());
            --g_creating;
            AwaitTheEnd();
        }
        --g_creating;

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
    TempEntry* slot_ = nullptr;
    bool committed_ = false;
};

}  // namespace

void VectorSink::Write(const void* data, size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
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
    for (TempEntry* e = g_tempEntries.load(); e; e = e->next.load()) {
        if (e->state.load() == 2) unlink(e->path);
    }
}

}  // namespace vivi::tool
