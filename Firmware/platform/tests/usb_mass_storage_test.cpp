// The storage driver against a scripted bulk-only stick on an image: wrappers byte for byte, recovery
// after a wrong status, the start's checks and messages, partition tables and the volumes they bring.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/platform/usb_mass_storage.h"
#include "platform/bytes.h"
#include "testsupport/TempFolder.h"

namespace fw {
namespace {

std::vector<std::u16string>& Shown() {
    static std::vector<std::u16string> shown;
    return shown;
}

struct Sense {
    uint8_t key;
    uint16_t code;
};

// A stick that answers SCSI commands from its image, with scripted not-ready answers and a wrong tag.
class ScriptedStick : public UsbBulkOnlyPort {
public:
    ScriptedStick(std::vector<uint8_t> image, uint32_t sectorSize) : image(std::move(image)), sectorSize(sectorSize) {}

    bool BulkTransfer(bool in, void* data, uint32_t length, uint32_t, uint32_t* count, uint32_t* status) override {
        *status = 0;
        auto* bytes = static_cast<uint8_t*>(data);
        if (!in && phase_ == 0) {
            std::array<uint8_t, 31> w{};
            std::memcpy(w.data(), bytes, std::min<uint32_t>(length, 31));
            wrappers.push_back(w);
            *count = length;
            Prepare(w);
            phase_ = platform::LoadLe32(w.data() + 8) ? 1 : 2;
            return true;
        }
        if (phase_ == 1) {
            phase_ = 2;
            if (in) {
                const uint32_t n = std::min<uint32_t>(length, uint32_t(reply_.size()));
                std::memcpy(bytes, reply_.data(), n);
                *count = n;
            } else {
                const uint32_t lba = LoadBe(wrappers.back().data() + 17);
                std::memcpy(image.data() + size_t(lba) * sectorSize, bytes, length);
                *count = length;
            }
            return true;
        }
        // The status wrapper.
        phase_ = 0;
        uint8_t csw[13] = {};
        platform::StoreLe32(csw, CommandBlockWrapper::kStatusSignature);
        platform::StoreLe32(
            csw + 4, platform::LoadLe32(wrappers.back().data() + 4) - (wrongTagAt == int(wrappers.size()) ? 1 : 0));
        csw[12] = status_;
        std::memcpy(bytes, csw, std::min<uint32_t>(length, 13));
        *count = std::min<uint32_t>(length, 13);
        return true;
    }
    bool ClearHalt(bool in) override {
        ++(in ? haltsIn : haltsOut);
        return true;
    }
    bool BulkOnlyReset(uint32_t) override {
        ++resets;
        phase_ = 0;
        return true;
    }

    std::vector<uint8_t> image;
    uint32_t sectorSize;
    std::deque<Sense> notReady;
    bool writeProtected = false;
    int wrongTagAt = -1;  // the command (from 1) whose status carries the tag before its own
    std::vector<std::array<uint8_t, 31>> wrappers;
    int haltsIn = 0, haltsOut = 0, resets = 0;

private:
    static uint32_t LoadBe(const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    void Prepare(const std::array<uint8_t, 31>& w) {
        const uint8_t* cb = w.data() + 15;
        reply_.clear();
        status_ = 0;
        switch (cb[0]) {
            case 0x12:
                reply_.assign(36, ' ');
                reply_[0] = 0, reply_[1] = 0x80;
                std::memcpy(reply_.data() + 8, "ZARVO   Data Stick      1.00", 28);
                break;
            case 0x00:
                if (!notReady.empty()) {
                    status_ = 1;
                    lastSense_ = notReady.front();
                    notReady.pop_front();
                }
                break;
            case 0x03:
                reply_.assign(18, 0);
                reply_[2] = lastSense_.key;
                reply_[12] = uint8_t(lastSense_.code >> 8), reply_[13] = uint8_t(lastSense_.code);
                break;
            case 0x25: {
                reply_.assign(8, 0);
                const uint32_t last = uint32_t(image.size() / sectorSize) - 1;
                for (int i = 0; i < 4; ++i) reply_[i] = uint8_t(last >> (24 - 8 * i));
                for (int i = 0; i < 4; ++i) reply_[4 + i] = uint8_t(sectorSize >> (24 - 8 * i));
                break;
            }
            case 0x1A:
                reply_.assign(12, 0);
                reply_[2] = writeProtected ? 0x80 : 0;
                break;
            case 0x28: {
                const uint32_t lba = LoadBe(cb + 2), n = uint32_t(cb[7]) << 8 | cb[8];
                reply_.assign(image.begin() + long(lba) * sectorSize, image.begin() + long(lba + n) * sectorSize);
                break;
            }
            default: break;
        }
    }
    int phase_ = 0;
    std::vector<uint8_t> reply_;
    uint8_t status_ = 0;
    Sense lastSense_{};
};

class FwMassStorage : public ::testing::Test {
protected:
    void SetUp() override {
        Shown().clear();
        Kernel().hooks.showMessage = [](uint16_t, const char16_t* text) {
            Shown().push_back(text);
            return 1;
        };
    }
};

// A blank image of n sectors carrying a partition table with these types (each entry one sector long).
std::vector<uint8_t> WithTable(std::vector<uint8_t> image, std::initializer_list<std::array<uint32_t, 3>> rows) {
    uint8_t* mbr = image.data();
    int i = 0;
    for (const auto& [type, first, count] : rows) {
        uint8_t* e = mbr + 446 + 16 * i++;
        e[4] = uint8_t(type);
        platform::StoreLe32(e + 8, first);
        platform::StoreLe32(e + 12, count);
    }
    mbr[510] = 0x55, mbr[511] = 0xAA;
    return image;
}

TEST_F(FwMassStorage, NineSectorsGoOutAsEightThenOneByteForByte) {
    std::vector<uint8_t> image(64 * 512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 512);
    ScriptedStick stick(WithTable(image, {}), 512);
    UsbMassStorage storage(stick);
    storage.Start();
    const size_t before = stick.wrappers.size();
    std::vector<uint8_t> got(9 * 512);
    ASSERT_TRUE(storage.ReadSectors(got.data(), 3, 9));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), stick.image.begin() + 3 * 512));
    ASSERT_EQ(stick.wrappers.size(), before + 2);
    const uint32_t tag = platform::LoadLe32(stick.wrappers[before].data() + 4);
    const std::array<uint8_t, 31> first = {0x55,
                                           0x53,
                                           0x42,
                                           0x43,
                                           uint8_t(tag),
                                           uint8_t(tag >> 8),
                                           uint8_t(tag >> 16),
                                           uint8_t(tag >> 24),
                                           0x00,
                                           0x10,
                                           0,
                                           0,
                                           0x80,
                                           0,
                                           10,
                                           0x28,
                                           0,
                                           0,
                                           0,
                                           0,
                                           3,
                                           0,
                                           0,
                                           8,
                                           0};
    const std::array<uint8_t, 31> second = {0x55,
                                            0x53,
                                            0x42,
                                            0x43,
                                            uint8_t(tag + 1),
                                            uint8_t((tag + 1) >> 8),
                                            uint8_t((tag + 1) >> 16),
                                            uint8_t((tag + 1) >> 24),
                                            0x00,
                                            0x02,
                                            0,
                                            0,
                                            0x80,
                                            0,
                                            10,
                                            0x28,
                                            0,
                                            0,
                                            0,
                                            0,
                                            11,
                                            0,
                                            0,
                                            1,
                                            0};
    EXPECT_EQ(stick.wrappers[before], first);
    EXPECT_EQ(stick.wrappers[before + 1], second);
    // The first command of all took tag 1.
    EXPECT_EQ(platform::LoadLe32(stick.wrappers[0].data() + 4), 1u);
}

TEST_F(FwMassStorage, AWrongTagFailsAndResetsTheStickWhichThenAnswers) {
    ScriptedStick stick(WithTable(std::vector<uint8_t>(64 * 512), {}), 512);
    UsbMassStorage storage(stick);
    storage.Start();
    std::vector<uint8_t> got(512);
    stick.wrongTagAt = int(stick.wrappers.size()) + 1;
    EXPECT_FALSE(storage.ReadSectors(got.data(), 0, 1));
    EXPECT_EQ(stick.resets, 1);
    EXPECT_GE(stick.haltsIn, 1);
    EXPECT_GE(stick.haltsOut, 1);
    EXPECT_TRUE(storage.ReadSectors(got.data(), 0, 1));
}

TEST_F(FwMassStorage, SectorSizesTheStartAcceptsAndLargeSectorsMoveOnePerCommand) {
    const struct {
        uint32_t size;
        bool accepted;
        size_t commandsForThree;
    } cases[] = {{512, true, 1}, {2048, true, 2}, {520, false, 0}, {8192, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Shown().clear();
        std::vector<uint8_t> image(size_t(c.size) * 8);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 251);
        ScriptedStick stick(image, c.size);
        UsbMassStorage storage(stick);
        storage.Start();
        EXPECT_EQ(storage.SectorSize(), c.accepted ? c.size : 0);
        if (!c.accepted) {
            ASSERT_FALSE(Shown().empty());
            EXPECT_EQ(Shown()[0], u"USB Storage: sector size = 0x00000208, num sectors = 0x00000007");
            continue;
        }
        const size_t before = stick.wrappers.size();
        std::vector<uint8_t> got(size_t(c.size) * 3);
        ASSERT_TRUE(storage.ReadSectors(got.data(), 2, 3));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + 2 * long(c.size)));
        EXPECT_EQ(stick.wrappers.size() - before, c.commandsForThree);
    }
}

struct CountingHost : FirmwareHost {
    void SleepMs(uint16_t ms) override { slept += ms; }
    uint32_t slept = 0;
};

TEST_F(FwMassStorage, ReadinessAnswersAndTheirMessages) {
    const struct {
        Sense sense;
        int times;
        const char16_t* shown;  // null: nothing shown
    } cases[] = {
        {{2, 0x3A00}, 11, nullptr},
        {{2, 0x0401}, 11, u"Waiting for device to be ready..."},
        {{2, 0x0402}, 11, u"Device is not ready, code = 0x0402"},
        {{6, 0x3000}, 11, u"Device unit attention, code = 0x3000"},
        {{3, 0x1100}, 11, u"Device error, code = 0x03 0x1100"},
        {{2, 0x3A00}, 10, u"Could not find a FAT16 or FAT32 filesystem on this USB storage device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sense.code);
        Shown().clear();
        CountingHost host;
        SetHost(&host);
        ScriptedStick stick(std::vector<uint8_t>(64 * 512), 512);
        for (int i = 0; i < c.times; ++i) stick.notReady.push_back(c.sense);
        UsbMassStorage storage(stick);
        storage.Start();
        SetHost(nullptr);
        EXPECT_EQ(host.slept, 1000u);  // ten waits of 100 ms between the eleven tries
        if (c.shown) {
            ASSERT_EQ(Shown().size(), 1u);
            EXPECT_EQ(Shown()[0], c.shown);
        } else {
            EXPECT_TRUE(Shown().empty());
        }
    }
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes(size_t(std::filesystem::file_size(p)));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

TEST_F(FwMassStorage, FatPartitionsMountAndLeaveWithTheStick) {
    testsupport::TempFolder dir;
    const std::filesystem::path img = dir.path() / "part.img";
    ASSERT_EQ(std::system(("mkfs.fat -C '" + img.string() + "' -S 512 -F 16 -n PART2 16384 >/dev/null 2>&1").c_str()),
              0);
    const std::vector<uint8_t> fat = ReadBytes(img);
    static std::vector<Volume*> attached, detached;
    attached.clear(), detached.clear();
    Kernel().hooks.storageAttached = [](Volume* v) { attached.push_back(v); };
    Kernel().hooks.storageDetached = [](Volume* v) { detached.push_back(v); };

    // NTFS first, then a FAT32 (LBA) partition at sector 2048.
    std::vector<uint8_t> image(2048 * 512);
    image.insert(image.end(), fat.begin(), fat.end());
    ScriptedStick stick(WithTable(image, {{7, 1, 100}, {0x0C, 2048, uint32_t(fat.size() / 512)}}), 512);
    {
        UsbMassStorage storage(stick);
        storage.Start();
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(storage.PartitionAt(0).type, 7u);
        EXPECT_FALSE(storage.PartitionAt(0).volume);
        ASSERT_TRUE(storage.PartitionAt(1).volume);
        Volume* v = storage.PartitionAt(1).volume.get();
        EXPECT_EQ(v->GetName().ToU16(), u"__PART2");
        EXPECT_EQ(GetUsbDriveVolume(0), v);
        EXPECT_EQ(attached, std::vector<Volume*>{v});
        const EntryHandle h = v->Create(0, 0, 0, u"On The Stick.txt");
        uint32_t at = 0;
        ASSERT_TRUE(v->Write(h, &at, "through the stick", 17));
        ASSERT_TRUE(v->Close(h));
        ASSERT_TRUE(v->Flush());
        EXPECT_FALSE(v->IsWriteProtected());
        stick.writeProtected = true;
        EXPECT_TRUE(v->IsWriteProtected());
        storage.Detach();
        EXPECT_EQ(detached, std::vector<Volume*>{v});
        EXPECT_EQ(GetUsbDriveVolume(0), nullptr);
    }
    const std::string written(stick.image.begin(), stick.image.end());
    EXPECT_NE(written.find("through the stick"), std::string::npos);

    // The same file system without a table: partition 0 from sector 0; no 55 AA at all: text 468.
    {
        ScriptedStick plain(fat, 512);
        UsbMassStorage storage(plain);
        storage.Start();
        EXPECT_EQ(storage.PartitionAt(0).type, 6u);
        EXPECT_TRUE(storage.PartitionAt(0).volume);
    }
    {
        std::vector<uint8_t> broken = fat;
        broken[511] = 0;
        ScriptedStick stick2(broken, 512);
        UsbMassStorage storage(stick2);
        storage.Start();
        EXPECT_FALSE(storage.PartitionAt(0).volume);
        EXPECT_EQ(Shown(), std::vector<std::u16string>{
                               u"Could not find a FAT16 or FAT32 filesystem on this USB storage device."});
    }
}

}  // namespace
}  // namespace fw
