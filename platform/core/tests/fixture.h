// A private scratch folder per test, set as TMPDIR and XDG_RUNTIME_DIR so that temporary files and
// named mutexes stay inside it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/Sandbox.h"

namespace platform_test {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<testsupport::ScratchEnvironment>("coretest");
        dir_ = scratch_->path();
    }
    void TearDown() override { scratch_.reset(); }
    std::filesystem::path Put(const std::string& rel, const std::string& content = "") {
        return scratch_->folder().Put(rel, content);
    }
    static std::string Slurp(const std::filesystem::path& p) { return testsupport::ReadFile(p); }

    std::unique_ptr<testsupport::ScratchEnvironment> scratch_;
    std::filesystem::path dir_;
};

}  // namespace platform_test
