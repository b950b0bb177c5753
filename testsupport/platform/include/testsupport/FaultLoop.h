// The fault loop every saver goes through: the save is run again and again with the n-th write,
// flush, fsync or rename failing (platform::InjectFault), n = 1, 2, ... until a run meets no failure
// point. After every run that met the failure the save must have said so and left the target with
// exactly its previous bytes (or, where the saver tries a full disk again, reported success with
// the whole file), and the watched folders must list exactly the files they listed before (no
// temporary left). The loop runs once with unnamed temporaries and once with the named fallback,
// each from the target's original bytes.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform_test {

// The bytes of a file, or "<absent>" when there is none.
inline std::string BytesOrAbsent(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return "<absent>";
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::set<std::string> Listing(const std::vector<std::filesystem::path>& folders) {
    std::set<std::string> names;
    for (const auto& folder : folders) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            names.insert(it->path().string());
    }
    return names;
}

// Points TMPDIR (where "TF" temporary files go) at a folder of the test's own while it lives, so
// that the loop can watch it without seeing other programs' files.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        if (const char* t = std::getenv("TMPDIR")) saved_ = t, had_ = true;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTempFolder() {
        if (had_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

struct FaultLoopResult {
    int failurePoints = 0;  // failure points met by the last mode's loop
    bool finalSaveOk = false;
};

// save: runs the saver once and answers whether it reported success. watched: folders that must
// not gain files (the target's folder and the temporary folder, typically).
inline FaultLoopResult RunFaultLoop(const std::filesystem::path& target,
                                    const std::vector<std::filesystem::path>& watched,
                                    const std::function<bool()>& save, int err = ENOSPC) {
    FaultLoopResult result;
    const std::string original = BytesOrAbsent(target);
    auto restore = [&] {
        if (BytesOrAbsent(target) == original) return;
        std::error_code ec;
        if (original == "<absent>")
            std::filesystem::remove(target, ec);
        else
            std::ofstream(target, std::ios::binary | std::ios::trunc) << original;
    };
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
        platform::UseUnnamedTemporaries(unnamed);
        // What a save without failures writes; each run starts from the original target, so a
        // partial save shows as a change.
        restore();
        const std::set<std::string> listing = Listing(watched);
        EXPECT_TRUE(save()) << "the save failed without an injected failure";
        const std::string complete = BytesOrAbsent(target);
        restore();
        for (int n = 1;; ++n) {
            SCOPED_TRACE("failure point " + std::to_string(n));
            platform::InjectFault(n, err);
            const bool ok = save();
            const bool fired = platform::FaultFired();
            platform::InjectFault(0);
            if (!fired) {
                result.failurePoints = n - 1;
                result.finalSaveOk = ok;
                EXPECT_TRUE(ok) << "the save failed without an injected failure";
                EXPECT_TRUE(BytesOrAbsent(target) == complete) << "the save wrote other bytes";
                break;
            }
            if (ok) {
                // A saver may try a full disk again; then the file it reports as saved is whole.
                EXPECT_TRUE(BytesOrAbsent(target) == complete) << "a failed save reported success";
            } else {
                EXPECT_TRUE(BytesOrAbsent(target) == original) << "the previous file changed";
            }
            EXPECT_TRUE(Listing(watched) == listing) << "a temporary was left behind";
            restore();
            if (n > 100000 || ::testing::Test::HasFatalFailure()) break;
        }
        EXPECT_GT(result.failurePoints, 0) << "the saver met no failure point";
    }
    platform::UseUnnamedTemporaries(true);
    return result;
}

}  // namespace platform_test
