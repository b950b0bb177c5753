// The bulk-only stick model: a command's three stages byte for byte, refusals with their sense, stalls
// until the halt is cleared, the image's atomic save, and an image written through as a stick's medium.
#include "devicesim/usb_storage_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/TempFolder.h"

namespace devicesim {
namespace {

std::vector<uint8_t> Wrapper(uint32_t tag, uint32_t length, uint8_t flags, std::vector<uint8_t> block) {
    std::vector<uint8_t> w = {
        0x55, 0x53, 0x42,  0x43, uint8_t(tag),         0, 0, 0, uint8_t(length), uint8_t(length >> 8),
        0,    0,    flags, 0,    uint8_t(block.size())};
    block.resize(16, 0);
    w.insert(w.end(), block.begin(), block.end());
    return w;
}

// One command: the data the stick gives (or takes) and its 13-byte status.
struct Exchange {
    std::vector<uint8_t> data;
    std::vector<uint8_t> status;
};

Exchange Exchanged(UsbStorageDisk& disk, const std::vector<uint8_t>& wrapper, const std::vector<uint8_t>& out = {}) {
    bool stalled = false;
    EXPECT_EQ(disk.Out(wrapper.data(), uint32_t(wrapper.size()), &stalled), 31u);
    Exchange e;
    const uint32_t length = wrapper[8] | wrapper[9] << 8;
    if (length && (wrapper[12] & 0x80)) {
        e.data.resize(length);
        e.data.resize(disk.In(e.data.data(), length, &stalled));
        if (stalled) disk.ClearHalt(true);
    } else if (length) {
        disk.Out(out.data(), uint32_t(out.size()), &stalled);
        if (stalled) disk.ClearHalt(false);
    }
    e.status.resize(13);
    e.status.resize(disk.In(e.status.data(), 13, &stalled));
    return e;
}

std::vector<uint8_t> Status(uint32_t tag, uint32_t residue, uint8_t status) {
    return {0x55, 0x53, 0x42, 0x53, uint8_t(tag), 0, 0, 0, uint8_t(residue), uint8_t(residue >> 8), 0, 0, status};
}

TEST(UsbStorageDisk, CommandsByteForByte) {
    std::string image(16 * 512, '\0');
    image[5 * 512] = 'A', image[6 * 512 + 511] = 'Z';
    UsbStorageDisk disk(image, 512);

    Exchange e = Exchanged(disk, Wrapper(7, 8, 0x80, {0x25}));
    EXPECT_EQ(e.data, (std::vector<uint8_t>{0, 0, 0, 15, 0, 0, 2, 0}));
    EXPECT_EQ(e.status, Status(7, 0, 0));

    e = Exchanged(disk, Wrapper(8, 1024, 0x80, {0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0}));
    ASSERT_EQ(e.data.size(), 1024u);
    EXPECT_EQ(e.data[0], 'A');
    EXPECT_EQ(e.data[1023], 'Z');
    EXPECT_EQ(e.status, Status(8, 0, 0));

    // Past the end: refused, with "logical block address out of range".
    e = Exchanged(disk, Wrapper(9, 512, 0x80, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}));
    EXPECT_EQ(e.status, Status(9, 512, 1));
    e = Exchanged(disk, Wrapper(10, 18, 0x80, {0x03, 0, 0, 0, 18, 0}));
    ASSERT_EQ(e.data.size(), 18u);
    EXPECT_EQ(e.data[2], 5);
    EXPECT_EQ(e.data[12], 0x21);

    // Write protection refuses a write and says why.
    disk.writeProtected = true;
    e = Exchanged(disk, Wrapper(11, 12, 0x80, {0x1A, 0, 0x3F, 0, 12, 0}));
    EXPECT_EQ(e.data[2], 0x80);
    const std::vector<uint8_t> sector(512, 'w');
    e = Exchanged(disk, Wrapper(12, 512, 0, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0}), sector);
    EXPECT_EQ(e.status, Status(12, 512, 1));
    EXPECT_EQ(Exchanged(disk, Wrapper(13, 18, 0x80, {0x03, 0, 0, 0, 18, 0})).data[12], 0x27);
    EXPECT_EQ(disk.Image(), image);
    disk.writeProtected = false;
    e = Exchanged(disk, Wrapper(14, 512, 0, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0}), sector);
    EXPECT_EQ(e.status, Status(14, 0, 0));
    EXPECT_EQ(disk.Image().substr(512, 512), std::string(512, 'w'));

    // A stalled data stage fails the command; an invalid wrapper stalls both pipes until the reset.
    disk.stallDataAt = int(disk.wrappers.size()) + 1;
    e = Exchanged(disk, Wrapper(15, 512, 0x80, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(e.data.empty());
    EXPECT_EQ(e.status, Status(15, 512, 1));
    bool stalled = false;
    const std::vector<uint8_t> bad(31, 0);
    EXPECT_EQ(disk.Out(bad.data(), 31, &stalled), 0u);
    EXPECT_TRUE(stalled);
    std::vector<uint8_t> status(13);
    EXPECT_EQ(disk.In(status.data(), 13, &stalled), 0u);
    EXPECT_TRUE(stalled);
    disk.Reset();
    EXPECT_EQ(Exchanged(disk, Wrapper(16, 0, 0, {0x00})).status, Status(16, 0, 0));
}

TEST(UsbStorageDisk, TheImageLoadsAndSavesWhole) {
    testsupport::TempFolder dir;
    const auto file = dir.path() / "stick.img";
    testsupport::WriteFile(file, std::string(1000, 'x'));
    UsbStorageDisk disk("", 512);
    std::string error;
    EXPECT_FALSE(UsbStorageDisk::Load(file, 512, &disk, &error));
    EXPECT_NE(error.find("stick.img"), std::string::npos);
    testsupport::WriteFile(file, std::string(1024, 'x'));
    ASSERT_TRUE(UsbStorageDisk::Load(file, 512, &disk, &error));
    bool stalled = false;
    const std::vector<uint8_t> w = Wrapper(1, 512, 0, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0});
    disk.Out(w.data(), 31, &stalled);
    const std::string sector(512, 'y');
    disk.Out(reinterpret_cast<const uint8_t*>(sector.data()), 512, &stalled);
    const auto loop = platform_test::RunFaultLoop(file, {dir.path()}, [&] { return disk.Save(file, &error); });
    EXPECT_GT(loop.failurePoints, 0);
    EXPECT_TRUE(loop.finalSaveOk);
    EXPECT_EQ(testsupport::ReadFile(file), std::string(512, 'x') + sector);
}

// The resident memory of this process, from the system's own count.
uint64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A 2 GiB sparse image is served sector by sector from its file: its size costs no memory, and a write
// is seen by the next read without changing the file.
TEST(UsbStorageDisk, AHugeImageIsReadOnDemand) {
    testsupport::TempFolder dir;
    const auto file = dir.path() / "huge.img";
    {
        std::ofstream(file) << std::string(512, 'b');  // the boot sector
    }
    std::filesystem::resize_file(file, uint64_t(2) << 30);
    const uint64_t before = ResidentBytes();
    UsbStorageDisk disk("", 512);
    std::string error;
    ASSERT_TRUE(UsbStorageDisk::Load(file, 512, &disk, &error)) << error;
    const Exchange capacity = Exchanged(disk, Wrapper(1, 8, 0x80, {0x25}));
    EXPECT_EQ(capacity.data, (std::vector<uint8_t>{0x00, 0x3F, 0xFF, 0xFF, 0, 0, 2, 0}));
    const Exchange first = Exchanged(disk, Wrapper(2, 512, 0x80, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(first.data, std::vector<uint8_t>(512, 'b'));
    EXPECT_EQ(first.status, Status(2, 0, 0));
    const Exchange last = Exchanged(disk, Wrapper(3, 512, 0x80, {0x28, 0, 0x00, 0x3F, 0xFF, 0xFF, 0, 0, 1, 0}));
    EXPECT_EQ(last.data, std::vector<uint8_t>(512, 0));
    EXPECT_LT(ResidentBytes() - before, uint64_t(64) << 20);

    const std::vector<uint8_t> sector(512, 'w');
    EXPECT_EQ(Exchanged(disk, Wrapper(4, 512, 0, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0}), sector).status, Status(4, 0, 0));
    EXPECT_EQ(Exchanged(disk, Wrapper(5, 512, 0x80, {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0})).data, sector);
    std::ifstream in(file, std::ios::binary);
    in.seekg(512);
    char was = 1;
    in.get(was);
    EXPECT_EQ(was, 0) << "the image file is not changed";
}

// Written through: each WRITE is in the image file as soon as its data stage ends (another program reads it
// while the stick is still plugged in); a write the file refuses fails the command with a write error and
// its sense, and the stick goes on.
TEST(UsbStorageDisk, AnImageWrittenThroughHoldsEachWriteAtOnce) {
    testsupport::TempFolder dir;
    const auto file = dir.path() / "stick.img";
    testsupport::WriteFile(file, std::string(4 * 512, 'x'));
    UsbStorageDisk disk("", 512);
    std::string error;
    ASSERT_TRUE(UsbStorageDisk::Load(file, 512, &disk, &error, true)) << error;
    const std::vector<uint8_t> sector(512, 'w');
    EXPECT_EQ(Exchanged(disk, Wrapper(1, 512, 0, {0x2A, 0, 0, 0, 0, 2, 0, 0, 1, 0}), sector).status, Status(1, 0, 0));
    EXPECT_EQ(testsupport::ReadFile(file), std::string(2 * 512, 'x') + std::string(512, 'w') + std::string(512, 'x'));
    EXPECT_EQ(Exchanged(disk, Wrapper(2, 512, 0x80, {0x28, 0, 0, 0, 0, 2, 0, 0, 1, 0})).data, sector);

    platform::InjectFault(1);
    const std::vector<uint8_t> other(512, 'v');
    EXPECT_EQ(Exchanged(disk, Wrapper(3, 512, 0, {0x2A, 0, 0, 0, 0, 3, 0, 0, 1, 0}), other).status, Status(3, 0, 1));
    platform::InjectFault(0);
    const Exchange sense = Exchanged(disk, Wrapper(4, 18, 0x80, {0x03, 0, 0, 0, 18, 0}));
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[2], 3);
    EXPECT_EQ(sense.data[12], 0x0C);
    EXPECT_EQ(Exchanged(disk, Wrapper(5, 512, 0, {0x2A, 0, 0, 0, 0, 3, 0, 0, 1, 0}), other).status, Status(5, 0, 0));
    EXPECT_TRUE(disk.Flush());
    EXPECT_EQ(testsupport::ReadFile(file).substr(3 * 512), std::string(512, 'v'));
}

}  // namespace
}  // namespace devicesim
