// Temporary folders and files for tests, bench and fuzz targets: a private folder under the user's temp
// folder, removed with everything in it when the object ends (also after a test made parts of it
// read-only), and whole-file reads and writes.
#pragma once
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace testsupport {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Removes a folder and what it holds, making its parts writable first; errors are ignored.
inline void RemoveTree(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dir.empty() || !fs::exists(fs::symlink_status(dir, ec))) return;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
}

class TempFolder {
public:
    // A new folder "<prefix>-XXXXXX" in `parent`, by default the user's temp folder (TMPDIR).
    explicit TempFolder(const std::string& prefix = "vxtest", const std::filesystem::path& parent = {}) {
        std::string tmpl = ((parent.empty() ? platform::TempFolder() : parent) / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = tmpl;
    }
    ~TempFolder() { RemoveTree(dir_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }
    std::string str() const { return dir_.string(); }

    // Writes a file below the folder (making its folders) and returns its path.
    std::filesystem::path Put(const std::filesystem::path& rel, std::string_view content = {}) const {
        std::filesystem::path p = dir_ / rel;
        std::filesystem::create_directories(p.parent_path());
        WriteFile(p, content);
        return p;
    }

private:
    std::filesystem::path dir_;
};

// Sets an environment variable for the lifetime of the object (null value: unsets it), then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// A folder of its own for a whole fuzzing process, removed at exit. Saves skip fsync: nothing a fuzz
// target writes has to survive a crash, which keeps file-writing targets fast.
inline const std::filesystem::path& FuzzScratchFolder(const char* prefix) {
    // Never destroyed: the clean-up at exit runs after the destructors of statics made before it.
    static const std::filesystem::path* folder = [prefix] {
        platform::SetDiskSync(false);
        std::string tmpl = (platform::TempFolder() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        auto* p = new std::filesystem::path(tmpl);
        std::atexit([] { RemoveTree(*folder); });
        return p;
    }();
    return *folder;
}

// The file a fuzz target hands each input to its reader through, rewritten in place and cut to the
// input's length, never emptied first: a file emptied and closed again has its data written out by the
// file system at once (it guards files replaced by truncation), which cost more per input than the
// reading. Closed between inputs, so the reader's own opening is not refused by this one's sharing.
class FuzzInputFile {
public:
    explicit FuzzInputFile(std::filesystem::path path) : path_(std::move(path)) {}

    // The file holds these bytes and nothing after them.
    void Write(const uint8_t* data, size_t size) const {
        platform::File file =
            platform::File::Open(path_, platform::FileAccess::Write, platform::FileDisposition::OpenAlways);
        const auto n = static_cast<int64_t>(size);
        if (!file.IsOpen() || (size && file.WriteAt(0, data, size) != n) || file.Seek(n) != n || !file.SetEnd())
            std::abort();
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
