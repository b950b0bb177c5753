// The base library's savers through every failure point of the platform's fault injection: tagged
// files written to their own file, bitmaps saved from device-independent bits, and copies of open
// files (which the option file and the text export save through). Each failure is reported, the old
// file stays byte for byte and no temporary is left in the target's folder or the temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "base/Utilities.h"
#include "base/WString.h"
#include "platform/path.h"
#include "testsupport/FaultLoop.h"

namespace {

namespace fs = std::filesystem;

class BaseFaultLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("base-fault-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
        temp_ = std::make_unique<platform_test::ScopedTempFolder>(dir_ / "tmp");
        target_ = dir_ / "target.dat";
        std::ofstream(target_, std::ios::binary) << "the old file";
    }
    void TearDown() override {
        temp_.reset();
        fs::remove_all(dir_);
    }
    WString Wide(const fs::path& p) const { return WString(platform::FromHostPath(p).c_str()); }
    platform_test::FaultLoopResult Loop(const std::function<bool()>& save) {
        auto r = platform_test::RunFaultLoop(target_, {dir_, dir_ / "tmp"}, save);
        EXPECT_NE(platform_test::BytesOrAbsent(target_), "the old file");
        return r;
    }

    fs::path dir_, target_;
    std::unique_ptr<platform_test::ScopedTempFolder> temp_;
};

TEST_F(BaseFaultLoopTest, TaggedFileOfItsOwn) {
    auto loop = Loop([&] {
        TaggedFile file;
        if (file.Open(Wide(target_), true) != 0) return false;
        TaggedFile child;
        std::vector<double> values(5000, 1.5);
        if (child.Create(3, false) != 0 || child.WriteInt(1, 42) != 0 || file.WriteString(2, WString(u"name")) != 0 ||
            file.WriteDoubleArray(3, static_cast<uint32_t>(values.size()), values.data()) != 0 ||
            file.WriteRecord(4, child) != 0) {
            file.Discard();  // a writer that meets a failure drops the file
            return false;
        }
        return file.Close() == 0;
    });
    EXPECT_GT(loop.failurePoints, 2);
    TaggedFile back;
    EXPECT_EQ(back.Open(Wide(target_), false), 0);  // the whole file, its length written
}

TEST_F(BaseFaultLoopTest, BitmapFromDeviceIndependentBits) {
    DibInfo info;
    ASSERT_TRUE(CreateDibHeader(64, 64, 1, 24, info));
    std::vector<uint8_t> bits(64 * 64 * 3, 0x7F);
    Loop([&] { return SaveDibToFile(Wide(target_).c_str(), info, bits.data(), bits.size()); });
}

TEST_F(BaseFaultLoopTest, CopyOfAnOpenFile) {
    DiskFile source;
    ASSERT_EQ(source.Open(WString(), true, true, kEncodingUtf16LE), DiskFile::kOk);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(source.WriteLine(WString(u"a line of the export")), DiskFile::kOk);
    Loop([&] { return source.CopyTo(Wide(target_)) == DiskFile::kOk; });
}

}  // namespace
