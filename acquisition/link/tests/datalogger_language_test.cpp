// The datalogger's language block: the file reader and the device rewrite, on an in-process Wayvin.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "acquisition/link/DataloggerLanguage.h"
#include "acquisition/link/PlindoDriver.h"
#include "base/WString.h"
#include "devicesim/plindo_device.h"
#include "platform/devices/usb_link.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// One record of a language file.
Bytes Record(uint16_t tag, Bytes body) {
    Bytes r = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}
Bytes Block(uint16_t language, uint16_t second, Bytes data) {
    Bytes b = {uint8_t(language), uint8_t(language >> 8), uint8_t(second), uint8_t(second >> 8)};
    b.insert(b.end(), data.begin(), data.end());
    return Record(DataloggerLanguage::kBlockTag, b);
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class DataloggerLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataloggerLanguage::ResetForTests();
        dev::SetUsbLinkBackend(&backend_);
        backend_.Plug(0, device_);
        ASSERT_TRUE(driver_.Open(0));
        language().SetDriver(&driver_);
    }
    void TearDown() override {
        driver_.Close();
        dev::SetUsbLinkBackend(nullptr);
        DataloggerLanguage::ResetForTests();
    }
    static DataloggerLanguage& language() { return DataloggerLanguage::Instance(); }
    // Puts a language block into the device's memory as a datalogger stores it.
    void Store(uint16_t language, uint16_t second, Bytes data) {
        Bytes body = Block(language, second, data);
        body.erase(body.begin(), body.begin() + 4);
        Bytes header = {1, 0, uint8_t(body.size()), uint8_t(body.size() >> 8)};
        ASSERT_TRUE(driver_.LoaderRequestOut(0x05, 0x10004, body.data(), uint32_t(body.size())));
        ASSERT_TRUE(driver_.LoaderRequestOut(0x05, 0x10000, header.data(), 4));
    }
    Bytes Memory(uint32_t address, size_t n) {
        Bytes out;
        for (size_t i = 0; i < n; ++i) out.push_back(device_->LoaderByte(address + uint32_t(i)));
        return out;
    }

    dev::UsbLinkModelBackend backend_;
    std::shared_ptr<devicesim::PlindoDevice> device_ =
        std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(3));
    PlindoDriver driver_{false};
};

TEST_F(DataloggerLanguageTest, FileReader) {
    // The first block of the primary language counts, whatever its sublanguage; other records are skipped.
    Bytes file =
        Join({Record(0x1234, {1, 2, 3}), Block(0x040C, 0, {9}), Block(0x0807, 5, {1, 2}), Block(0x0407, 6, {3, 4})});
    ASSERT_TRUE(language().LoadBlockFromBytes(0x07, file.data(), file.size()));
    EXPECT_EQ(language().BlockLanguage(), 0x0807);
    EXPECT_EQ(language().BlockSecondWord(), 5);
    EXPECT_EQ(language().Block(), (Bytes{0x07, 0x08, 5, 0, 1, 2}));

    // No block for the language: English, nothing held.
    EXPECT_FALSE(language().LoadBlockFromBytes(0x0A, file.data(), file.size()));
    EXPECT_EQ(language().BlockLanguage(), 9);

    // A record shorter than 4 or running past the end ends the search; nothing is read beyond the file.
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    const Case cases[] = {
        {"short block", Join({Record(0x4C57, {7, 0}), Block(0x0007, 0, {})}), false},
        {"past the end", Join({Block(0x0009, 0, {}), Bytes{0x57, 0x4C, 0xFF, 0x00, 7, 0, 0, 0}}), false},
        {"cut header", Bytes{0x57, 0x4C, 4}, false},
        {"empty data", Block(0x0007, 0, {}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(language().LoadBlockFromBytes(0x07, c.file.data(), c.file.size()), c.found) << c.name;

    // From a file on disk; a missing file loads nothing.
    testsupport::TempFolder folder("wayvin-lang");
    const auto path = folder / "Wayvin-test.lang";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_TRUE(language().LoadBlock(0x07, WString(path.u16string().c_str())));
    std::filesystem::remove(path);
    EXPECT_FALSE(language().LoadBlock(0x07, WString(path.u16string().c_str())));

    // A folder, a pipe nobody writes to and a file past the bound load nothing, at once.
    const auto pipe = folder / "pipe.lang", huge = folder / "huge.lang";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(huge, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::filesystem::resize_file(huge, DataloggerLanguage::kMaxLanguageFile + 1);
    for (const std::filesystem::path& p : {folder.path(), pipe, huge})
        EXPECT_FALSE(language().LoadBlock(0x07, WString(p.u16string().c_str()))) << p;
}

TEST_F(DataloggerLanguageTest, SameLanguageWritesNothing) {
    // German 0x0407 in the file, 0x0807 in the device: the primary ids agree.
    Bytes file = Block(0x0407, 0, {1, 2, 3});
    ASSERT_TRUE(language().LoadBlockFromBytes(0x07, file.data(), file.size()));
    Store(0x0807, 1, {5, 5});
    Bytes before = Memory(0x10000, 16);
    EXPECT_TRUE(language().SyncDevice());
    EXPECT_EQ(Memory(0x10000, 16), before);

    // Erased memory, or a language word 0, counts as English.
    uint16_t word = 0, length = 1;
    ASSERT_TRUE(driver_.LoaderRequestIn(0x06, 0x10000, nullptr, 0));
    ASSERT_TRUE(language().ReadDeviceHeader(&word, nullptr, &length));
    EXPECT_EQ(word, 9);
    EXPECT_EQ(length, 0);
    Store(0x0000, 0, {});
    ASSERT_TRUE(language().ReadDeviceHeader(&word, nullptr, nullptr));
    EXPECT_EQ(word, 9);
}

TEST_F(DataloggerLanguageTest, OtherLanguageIsRewritten) {
    // No German block, a French device: erased, 0xFF at 0x10000, then read as English and left alone.
    Bytes file = Block(0x040C, 0, {1});
    EXPECT_FALSE(language().LoadBlockFromBytes(0x07, file.data(), file.size()));
    Store(0x040C, 0, {8, 8, 8});
    EXPECT_TRUE(language().SyncDevice());
    EXPECT_EQ(Memory(0x10000, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    uint16_t word = 0;
    ASSERT_TRUE(language().ReadDeviceHeader(&word, nullptr, nullptr));
    EXPECT_EQ(word, 9);
    EXPECT_TRUE(language().SyncDevice());

    // A German block goes in with its header written after it.
    file = Join({Block(0x0407, 3, {1, 2}), Block(0x0807, 4, {3})});
    ASSERT_TRUE(language().LoadBlockFromBytes(0x07, file.data(), file.size()));
    Store(0x040C, 0, {8, 8, 8, 8, 8});
    EXPECT_TRUE(language().SyncDevice());
    EXPECT_EQ(Memory(0x10000, 12), (Bytes{1, 0, 6, 0, 0x07, 0x04, 3, 0, 1, 2, 0xFF, 0xFF}));

    // Without a driver nothing is read or written.
    language().SetDriver(nullptr);
    EXPECT_FALSE(language().SyncDevice());
}

}  // namespace
