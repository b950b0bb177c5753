// The storage driver against the simulator's bulk-only stick on an image: wrappers byte for byte, recovery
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
#include "usb_disk_port.h"
#include "platform/bytes.h"
#include "testsupport/TempFolder.h"

namespace fw {
namespace {

// Reached from the message hook, which captures nothing. The list outlives each test, so SetUp
// empties it.
std::vector<std::u16string>& Shown() {
    static std::vector<std::u16string> shown;
    return shown;
}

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
    // The image is passed by value, so the caller's bytes stay as they were. It must hold at least
    // one sector of 512 bytes.
    uint8_t* mbr = image.data();
    int i = 0;
    for (const auto& [type, first, count] : rows) {
        // Entries are 16 bytes long from offset 446, so the second starts at 462. Four of them end
        // at 510, where the signature begins, so more than four rows would run into it.
        uint8_t* e = mbr + 446 + 16 * i++;
        e[4] = uint8_t(type);
        platform::StoreLe32(e + 8, first);
        platform::StoreLe32(e + 12, count);
    }
    // The signature is written even when there are no rows, which gives a valid but empty table.
    mbr[510] = 0x55, mbr[511] = 0xAA;
    return image;
}

// The stick on those bytes and the driver's pipes on it.
struct Stick {
    Stick(const std::vector<uint8_t>& image, uint32_t sectorSize)
        : disk(std::string(image.begin(), image.end()), sectorSize), port(disk) {}
    // The disk must stay declared before the port: members are built in the order of declaration,
    // and the port is built on the disk.
    devicesim::UsbStorageDisk disk;
    UsbDiskPort port;
};

TEST_F(FwMassStorage, NineSectorsGoOutAsEightThenOneByteForByte) {
    std::vector<uint8_t> image(64 * 512);
    // i * 7 alone repeats every 256 bytes and would make all sectors alike. Adding the sector
    // number i / 512 makes neighbouring sectors differ, so a read from the wrong place shows.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 512);
    Stick stick(WithTable(image, {}), 512);
    UsbMassStorage storage(stick.port);
    storage.Start();
    // Start has already sent commands of its own, so the wrappers of the read are counted from
    // here.
    const size_t before = stick.disk.wrappers.size();
    std::vector<uint8_t> got(9 * 512);
    ASSERT_TRUE(storage.ReadSectors(got.data(), 3, 9));
    EXPECT_EQ(std::string(got.begin(), got.end()), stick.disk.Image().substr(3 * 512, 9 * 512));
    ASSERT_EQ(stick.disk.wrappers.size(), before + 2);
    const uint32_t tag = platform::LoadLe32(stick.disk.wrappers[before].data() + 4);
    // A bulk-only command wrapper: signature, tag, length 0x1000 = 8 * 512, 0x80 for data towards
    // the host, unit 0, and a command of 10 bytes. READ(10), code 0x28, follows with sector 3 and
    // count 8. The wrapper's own numbers are low byte first, those inside the command high byte
    // first. The six bytes not listed are zero.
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
    // The rest of the read: the next tag, length 0x0200 for one sector, and sector 3 + 8 = 11.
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
    EXPECT_EQ(stick.disk.wrappers[before], first);
    EXPECT_EQ(stick.disk.wrappers[before + 1], second);
    // The first command of all took tag 1.
    EXPECT_EQ(platform::LoadLe32(stick.disk.wrappers[0].data() + 4), 1u);
}

TEST_F(FwMassStorage, AWrongTagResetsTheStickAndAStalledReadIsTriedAgain) {
    Stick stick(WithTable(std::vector<uint8_t>(64 * 512), {}), 512);
    UsbMassStorage storage(stick.port);
    storage.Start();
    std::vector<uint8_t> got(512);
    // The disk counts commands from 1, so the present number of wrappers plus one means the next
    // command.
    stick.disk.wrongTagAt = int(stick.disk.wrappers.size()) + 1;
    // A status with the wrong tag fails the call without a second try. The driver resets the stick
    // once and clears two halts, after which the next read works.
    EXPECT_FALSE(storage.ReadSectors(got.data(), 0, 1));
    EXPECT_EQ(stick.disk.resets, 1);
    EXPECT_EQ(stick.disk.haltsCleared, 2);
    EXPECT_TRUE(storage.ReadSectors(got.data(), 0, 1));
    // A stalled read fails its command: the sense is asked and the second try reads.
    stick.disk.stallDataAt = int(stick.disk.wrappers.size()) + 1;
    const size_t before = stick.disk.wrappers.size();
    ASSERT_TRUE(storage.ReadSectors(got.data(), 0, 1));
    // The three commands are the stalled read, the request for sense and the repeated read. The
    // command code is byte 15 of a wrapper, and 0x03 there is REQUEST SENSE.
    ASSERT_EQ(stick.disk.wrappers.size() - before, 3u);
    EXPECT_EQ(stick.disk.wrappers[before + 1][15], 0x03);
    EXPECT_EQ(std::string(got.begin(), got.end()), stick.disk.Image().substr(0, 512));
}

TEST_F(FwMassStorage, SectorSizesTheStartAcceptsAndLargeSectorsMoveOnePerCommand) {
    const struct {
        uint32_t size;
        bool accepted;
        // A command moves up to 4096 bytes but at least one sector. Three sectors of 512 fit into
        // one command, three of 2048 go as two and then one, and sectors of 8192 go singly.
        size_t commandsForThree;
    } cases[] = {{512, true, 1}, {2048, true, 2}, {520, false, 0}, {8192, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Shown().clear();
        std::vector<uint8_t> image(size_t(c.size) * 8);
        // The remainder by 251 does not fall in step with any of the sector sizes, so neighbouring
        // sectors hold different bytes.
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 251);
        Stick stick(image, c.size);
        UsbMassStorage storage(stick.port);
        storage.Start();
        EXPECT_EQ(storage.SectorSize(), c.accepted ? c.size : 0);
        if (!c.accepted) {
            ASSERT_FALSE(Shown().empty());
            // 0x208 is the refused size of 520. The second number is 7 although the image has
            // eight sectors, as it is the number of the last one. A refused stick keeps a sector
            // size of 0.
            EXPECT_EQ(Shown()[0], u"USB Storage: sector size = 0x00000208, num sectors = 0x00000007");
            continue;
        }
        const size_t before = stick.disk.wrappers.size();
        std::vector<uint8_t> got(size_t(c.size) * 3);
        ASSERT_TRUE(storage.ReadSectors(got.data(), 2, 3));
        EXPECT_EQ(std::string(got.begin(), got.end()), stick.disk.Image().substr(2 * c.size, 3 * c.size));
        EXPECT_EQ(stick.disk.wrappers.size() - before, c.commandsForThree);
    }
}

struct CountingHost : FirmwareHost {
    void SleepMs(uint16_t ms) override { slept += ms; }
    uint32_t slept = 0;
};

TEST_F(FwMassStorage, ReadinessAnswersAndTheirMessages) {
    // Eleven bad answers use up all the tries, and the last one picks the message; a missing
    // medium (0x3A00) stays silent. The last row has ten, so the eleventh try succeeds and the
    // start goes on to find no file system on the blank image.
    const struct {
        devicesim::UsbStorageDisk::Sense sense;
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
        // The host lives for one round of the loop, so it is installed just before the start and
        // removed right after it.
        SetHost(&host);
        Stick stick(std::vector<uint8_t>(64 * 512), 512);
        // One queued answer is used up by each try.
        for (int i = 0; i < c.times; ++i) stick.disk.notReady.push_back(c.sense);
        UsbMassStorage storage(stick.port);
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

// Takes the size from the file system first and then reads the whole file in one go.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes(size_t(std::filesystem::file_size(p)));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

TEST_F(FwMassStorage, FatPartitionsMountAndLeaveWithTheStick) {
    testsupport::TempFolder dir;
    const std::filesystem::path img = dir.path() / "part.img";
    // The -C option creates the image file, here 16384 blocks of 1024 bytes, or 32768 sectors of
    // 512. The test needs mkfs.fat on the path and stops here without it.
    ASSERT_EQ(std::system(("mkfs.fat -C '" + img.string() + "' -S 512 -F 16 -n PART2 16384 >/dev/null 2>&1").c_str()),
              0);
    const std::vector<uint8_t> fat = ReadBytes(img);
    // Static because the hook lambdas capture nothing, and cleared because the lists would keep
    // their entries if the test ran again in the same process.
    static std::vector<Volume*> attached, detached;
    attached.clear(), detached.clear();
    Kernel().hooks.storageAttached = [](Volume* v) { attached.push_back(v); };
    Kernel().hooks.storageDetached = [](Volume* v) { detached.push_back(v); };

    // NTFS first, then a FAT32 (LBA) partition at sector 2048.
    std::vector<uint8_t> image(2048 * 512);
    image.insert(image.end(), fat.begin(), fat.end());
    // The second entry says FAT32 while the file system behind it was made as FAT16, and it still
    // mounts. The first entry, type 7, keeps its type but gets no volume.
    Stick stick(WithTable(image, {{7, 1, 100}, {0x0C, 2048, uint32_t(fat.size() / 512)}}), 512);
    {
        UsbMassStorage storage(stick.port);
        storage.Start();
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(storage.PartitionAt(0).type, 7u);
        EXPECT_FALSE(storage.PartitionAt(0).volume);
        ASSERT_TRUE(storage.PartitionAt(1).volume);
        Volume* v = storage.PartitionAt(1).volume.get();
        EXPECT_EQ(v->GetName().ToU16(), u"__PART2");
        // Drive numbers count mounted volumes, not table entries: drive 0 is the volume of
        // partition 1.
        EXPECT_EQ(GetUsbDriveVolume(0), v);
        EXPECT_EQ(attached, std::vector<Volume*>{v});
        const EntryHandle h = v->Create(0, 0, 0, u"On The Stick.txt");
        uint32_t at = 0;
        ASSERT_TRUE(v->Write(h, &at, "through the stick", 17));
        ASSERT_TRUE(v->Close(h));
        // The file is closed and the volume flushed before the driver leaves, so that the text is
        // in the image when it is searched below.
        ASSERT_TRUE(v->Flush());
        EXPECT_FALSE(v->IsWriteProtected());
        // The flag changes while the volume is mounted and the answer follows it, so the state is
        // not one remembered from the start.
        stick.disk.writeProtected = true;
        EXPECT_TRUE(v->IsWriteProtected());
        storage.Detach();
        EXPECT_EQ(detached, std::vector<Volume*>{v});
        EXPECT_EQ(GetUsbDriveVolume(0), nullptr);
    }
    // The stick outlives the driver's scope, so the image can still be examined after the driver
    // is gone.
    const std::string& written = stick.disk.Image();
    EXPECT_NE(written.find("through the stick"), std::string::npos);

    // The same file system without a table: partition 0 from sector 0; no 55 AA at all: text 468.
    {
        Stick plain(fat, 512);
        UsbMassStorage storage(plain.port);
        storage.Start();
        // There is no table to read a type from here, so the driver supplies type 6 itself for the
        // FAT16 file system.
        EXPECT_EQ(storage.PartitionAt(0).type, 6u);
        EXPECT_TRUE(storage.PartitionAt(0).volume);
    }
    {
        std::vector<uint8_t> broken = fat;
        // Only the second signature byte is spoiled and the file system is otherwise whole, so the
        // missing 55 AA alone is enough for the refusal.
        broken[511] = 0;
        Stick stick2(broken, 512);
        UsbMassStorage storage(stick2.port);
        storage.Start();
        EXPECT_FALSE(storage.PartitionAt(0).volume);
        EXPECT_EQ(Shown(), std::vector<std::u16string>{
                               u"Could not find a FAT16 or FAT32 filesystem on this USB storage device."});
    }
}

}  // namespace
}  // namespace fw
