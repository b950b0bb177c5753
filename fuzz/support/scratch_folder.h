// A private scratch folder for one fuzzing process, removed when the process ends. Saves skip fsync
// (nothing written here has to survive a crash), which keeps the file-writing targets fast.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace fuzzsupport {

inline const std::filesystem::path& ScratchFolder(const char* prefix) {
    // Never destroyed: the clean-up at exit runs after the destructors of statics made before it.
    static const std::filesystem::path* folder = [prefix] {
        platform::SetDiskSync(false);
        std::string tmpl = (platform::TempFolder() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return new std::filesystem::path(tmpl);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return true;
    }();
    (void)cleanup;
    return *folder;
}

}  // namespace fuzzsupport
