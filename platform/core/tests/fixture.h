// A private scratch folder per test, set as TMPDIR and XDG_RUNTIME_DIR so that temporary files and
// named mutexes stay inside it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"

namespace platform_test {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* t = std::getenv("TMPDIR");
        savedTmp_ = t ? t : "";
        const char* r = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime_ = r ? r : "";
        std::string tmpl = platform::TempFolder().string() + "coretest-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("TMPDIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
        Restore("TMPDIR", savedTmp_);
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
    }
    static void Restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    std::filesystem::path Put(const std::string& rel, const std::string& content = "") {
        std::filesystem::path p = dir_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    static std::string Slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::string savedTmp_, savedRuntime_;
};

}  // namespace platform_test
