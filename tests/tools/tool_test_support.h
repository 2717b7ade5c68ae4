// Helpers of the tool tests: a scratch folder per test, file bytes and handmade file fields, and
// the vivi executable run as a process with chosen standard streams, environment and file-size
// limit, measured for its peak memory.
#ifndef VIVI_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define VIVI_TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tooltest {

// A fresh folder under the test temporary directory, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vivi-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Little-endian fields of handmade files, written at a byte offset.
inline void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

// A PNG chunk (length, type, data, CRC) inserted into png at byte offset at.
inline void InsertPngChunk(std::vector<uint8_t>& png, size_t at, const char* type,
                           const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<uint8_t>(length >> shift));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<uint8_t>(crc >> shift));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
}

inline void AppendPngChunk(std::vector<uint8_t>& png, const char* type,
                           const std::vector<uint8_t>& data) {
    InsertPngChunk(png, png.size(), type, data);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ToolResult {
    int status = -1;     // exit status, or 128 + signal
    std::string errors;  // standard error
    std::string output;  // standard output (when not redirected to a file)
    long peakKiB = 0;    // the process's peak resident memory (getrusage's ru_maxrss)
};

struct ToolRun {
    std::vector<std::string> arguments;  // after the program name
    std::string stdinPath = "/dev/null";
    std::string stdoutPath;                // empty: captured into ToolResult::output
    std::vector<std::string> environment;  // extra NAME=value entries
    uint64_t fileSizeLimit = 0;            // ulimit -f for the process, in bytes; 0: none
};

// Runs the vivi executable; its standard error (and output) go through files in folder.
inline ToolResult RunTool(const ToolRun& run, const ScratchFolder& folder) {
    const std::string errPath = folder / ".stderr";
    const std::string outPath = run.stdoutPath.empty() ? folder / ".stdout" : run.stdoutPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, run.stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    std::vector<std::string> argStrings{VIVI_TOOL_PATH};
    argStrings.insert(argStrings.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("VIVI_TEST_", 0) != 0) envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), run.environment.begin(), run.environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ToolResult result;
    pid_t pid = 0;
    // The child inherits the file-size limit; this process has it only while it spawns.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (run.fileSizeLimit > 0) {
        struct rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(run.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // A child's peak starts at this process's own high-water mark (its memory is the child's
    // until exec): bring that down to what this process holds now, so that the images earlier
    // tests made here do not count as the tool's.
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    const int spawned =
        posix_spawn(&pid, VIVI_TOOL_PATH, &actions, nullptr, argv.data(), envp.data());
    if (run.fileSizeLimit > 0) setrlimit(RLIMIT_FSIZE, &saved);
    if (spawned == 0) {
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = ReadText(errPath);
    if (run.stdoutPath.empty()) result.output = ReadText(outPath);
    std::filesystem::remove(errPath);
    if (run.stdoutPath.empty()) std::filesystem::remove(outPath);
    return result;
}

inline ToolResult RunTool(const std::vector<std::string>& arguments, const ScratchFolder& folder) {
    ToolRun run;
    run.arguments = arguments;
    return RunTool(run, folder);
}

}  // namespace tooltest

#endif  // VIVI_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
