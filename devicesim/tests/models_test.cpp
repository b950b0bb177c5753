// The device models, driven with byte strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicesim/plindo_device.h"
#include "devicesim/sensor.h"
#include "devicesim/simulator.h"
#include "devicesim/skyvane_link.h"
#include "platform/registry.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;
using devicesim::PlindoDevice;

// A vendor request through the model, as the link driver hands it over.
uint32_t Vendor(PlindoDevice& d, bool in, uint8_t request, uint16_t value, uint16_t index, Bytes& data,
                uint32_t* moved = nullptr) {
    Bytes block = {uint8_t(in ? 1 : 0), 2, 2, 0, request, 0, uint8_t(value), uint8_t(value >> 8), uint8_t(index),
                   uint8_t(index >> 8)};
    uint32_t local = 0;
    return d.Control(dev::kIoctlVendorRequest, block, data, moved ? moved : &local);
}

Bytes ReadStream(PlindoDevice& d, size_t size = 4096) {
    Bytes out(size);
    uint32_t got = 0;
    uint32_t e = d.Control(dev::kIoctlReadStream, {1, 0, 0, 0}, out, &got);
    if (e == dev::kUsbErrorSemTimeout) return {};
    EXPECT_EQ(e, 0u);
    out.resize(got);
    return out;
}

// A sensor's datasheet of `size` bytes as its memory holds it: sensor id 0x88, largest size 64, size, no
// extension, zeros, then the complement of the sum of the bytes before it.
std::string SensorSheet(uint16_t size = 64) {
    std::string sheet = std::string("\x88\0\x40\0", 4) + char(size & 0xFF) + char(size >> 8) + std::string(58, '\0');
    uint32_t sum = 0;
    for (size_t i = 0; i < 60; ++i) sum += uint8_t(sheet[i]);
    for (int i = 0; i < 4; ++i) sheet[size_t(60 + i)] = char((~sum >> (8 * i)) & 0xFF);
    return sheet;
}

void Configure(PlindoDevice& d, uint16_t port, uint16_t periodMs, uint16_t size) {
    Bytes config = {uint8_t(periodMs), uint8_t(periodMs >> 8), uint8_t(size), uint8_t(size >> 8), 0, 0, 1, 0};
    ASSERT_EQ(Vendor(d, false, 129, 0, port, config), 0u);
}

TEST(DevicesimModels, DeviceAnswersItsRequests) {
    devicesim::DeviceConfig config;
    config.product = 6;
    config.ports.resize(3);
    config.sensorPresent = {true, false, true};
    config.versionBlock = {3, 1, 'O', 0};
    PlindoDevice d(config);

    Bytes descriptor(18);
    uint32_t got = 0;
    ASSERT_EQ(d.Control(dev::kIoctlGetDescriptor, {}, descriptor, &got), 0u);
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(Bytes(descriptor.begin() + 8, descriptor.begin() + 12), (Bytes{0x45, 0x09, 6, 0}));

    Bytes info(64);
    ASSERT_EQ(Vendor(d, true, 132, 0, 0, info, &got), 0u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 10), (Bytes{3, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
    Bytes status(16);
    ASSERT_EQ(Vendor(d, true, 241, 0, 1, status), 0u);
    EXPECT_EQ(status[10], 0);  // no sensor on port 1
    ASSERT_EQ(Vendor(d, true, 241, 0, 2, status), 0u);
    EXPECT_EQ(status[10], 1);
    Bytes version(63);
    ASSERT_EQ(Vendor(d, true, 242, 0, 0, version, &got), 0u);
    EXPECT_EQ(Bytes(version.begin(), version.begin() + got), (Bytes{3, 1, 'O', 0}));

    // Frame number: milliseconds, 11 bits.
    d.Advance(5000 * 1000 + 123);
    Bytes frame(4);
    ASSERT_EQ(d.Control(dev::kIoctlFrameNumber, {}, frame, &got), 0u);
    EXPECT_EQ(frame, (Bytes{uint8_t(5000 & 0x7FF), uint8_t((5000 & 0x7FF) >> 8), 0, 0}));

    // Events in order, then none.
    d.QueueEvent(8);
    d.QueueEvent(-2);
    Bytes event(1);
    for (int8_t want : {int8_t(8), int8_t(-2)}) {
        ASSERT_EQ(d.Control(dev::kIoctlDeviceEvent, {}, event, &got), 0u);
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(int8_t(event[0]), want);
    }
    ASSERT_EQ(d.Control(dev::kIoctlDeviceEvent, {}, event, &got), 0u);
    EXPECT_EQ(got, 0u);

    // Requests it does not serve stall; malformed blocks are refused.
    Bytes none;
    EXPECT_EQ(Vendor(d, true, 144, 0, 0, none), dev::kUsbErrorGenFailure);
    EXPECT_EQ(d.Control(dev::kIoctlVendorRequest, {1, 2}, none, &got), dev::kUsbErrorInvalidParameter);
    EXPECT_EQ(d.Control(0x222000, {}, none, &got), dev::kUsbErrorInvalidFunction);
}

// Each sensor's ramp is a signal of the device's time stepping at the sensor's own period (10 ms and 5 ms
// here): a sample carries the signal at its time, and a stream started again goes on where the signal is.
TEST(DevicesimModels, SeveralPortsStreamFramesFromTheirStartFrames) {
    devicesim::DeviceConfig config;
    config.ports.resize(2);
    config.ports[0].periodMs = 10;
    config.ports[1].periodMs = 5;
    PlindoDevice d(config);
    d.Advance(1000 * 1000);  // frame 1000
    Configure(d, 0, 10, 2);
    Configure(d, 1, 20, 1);
    // Port 0 starts at frame 1000, port 1 at frame 1005, a port 0xFFFF would not stream.
    Bytes starts = {0xE8, 0x03, 0xED, 0x03};
    ASSERT_EQ(Vendor(d, false, 130, 0, 0, starts), 0u);
    d.Advance(1025 * 1000);
    EXPECT_EQ(ReadStream(d), (Bytes{
                                 0xC3, 0, 2, 0, 100, 0,  // port 0 at 1000
                                 0xC3, 1, 1, 0, 201,     // port 1 at 1005
                                 0xC3, 0, 2, 0, 101, 0,  // port 0 at 1010
                                 0xC3, 0, 2, 0, 102, 0,  // port 0 at 1020
                                 0xC3, 1, 1, 0, 205,     // port 1 at 1025
                             }));
    EXPECT_TRUE(ReadStream(d).empty());  // nothing new: held
    Bytes none;
    ASSERT_EQ(Vendor(d, true, 131, 0, 0, none), 0u);
    d.Advance(2000 * 1000);
    EXPECT_TRUE(ReadStream(d).empty());
    Bytes reading(2);
    ASSERT_EQ(Vendor(d, true, 33, 0, 0, reading), 0u);
    EXPECT_EQ(reading, (Bytes{200, 0}));  // a single reading: the signal now
    starts = {0xD0, 0x07, 0xFF, 0xFF};    // port 0 alone, from frame 2000
    ASSERT_EQ(Vendor(d, false, 130, 0, 0, starts), 0u);
    d.Advance(2010 * 1000);
    EXPECT_EQ(ReadStream(d), (Bytes{0xC3, 0, 2, 0, 200, 0, 0xC3, 0, 2, 0, 201, 0}));
}

// Raw sensor commands (request 198 with value 0): the mode, and the hardware trigger's block, report and
// read-back, as the datalogger's ports send them.
TEST(DevicesimModels, SensorsKnowTheHardwareTriggerCommands) {
    devicesim::DeviceConfig config;  // one port, a ramp sensor of 2-byte samples stepping a millisecond
    config.ports[0].periodMs = 1;
    PlindoDevice d(config);  // streaming from time 0 every millisecond: sample n is n
    Bytes setMode = {9, 5, 1};
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, setMode), 0u);
    Bytes registers(4);
    ASSERT_EQ(Vendor(d, true, 198, 64, 0, registers), 0u);
    EXPECT_EQ(registers[0], 5);

    // Armed at level 20 after 4 samples, capturing 10 more: status bytes, bit 0 once the capture ended.
    Bytes trigger = {10}, block = {20, 0, 4, 0, 10, 0, 0xFF, 0xFF, 0x31, 0};
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, trigger), 0u);
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, block), 0u);
    Configure(d, 0, 1, 1);
    Bytes none;
    ASSERT_EQ(Vendor(d, false, 130, 0, 0, none), 0u);
    d.Advance(40 * 1000);
    Bytes status = ReadStream(d);
    ASSERT_GE(status.size(), 35u);
    EXPECT_EQ(std::count(status.begin(), status.begin() + 29, 0), 29);
    EXPECT_EQ(status[29], 1);  // sample 20 fired, 10 more captured

    Bytes report = {11}, info(12);
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, report), 0u);
    ASSERT_EQ(Vendor(d, true, 198, 0, 0, info), 0u);
    EXPECT_EQ(info, (Bytes{0, 0, 0, 0, 10, 0, 30, 0, 0, 0, 0x21, 0}));  // count, position 30, fired, channel 1

    Bytes readBack = {12, 0xFC, 0xFF, 6, 0}, history(6);  // from 4 bytes before the position, 6 bytes
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, readBack), 0u);
    ASSERT_EQ(Vendor(d, true, 198, 0, 0, history), 0u);
    EXPECT_EQ(history, (Bytes{28, 0, 29, 0, 30, 0}));
    EXPECT_EQ(Vendor(d, true, 198, 0, 0, history), dev::kUsbErrorGenFailure);  // nothing asked for (listed as 0)

    // Flags 0 disarm: samples again.
    Bytes off = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, trigger), 0u);
    ASSERT_EQ(Vendor(d, false, 198, 0, 0, off), 0u);
    ReadStream(d);
    d.Advance(42 * 1000);
    EXPECT_EQ(ReadStream(d), (Bytes{41, 42}));
    std::vector<uint16_t> commands;
    for (const auto& c : d.SensorCommands()) commands.push_back(c.second);
    EXPECT_EQ(commands, (std::vector<uint16_t>{9, 64, 10, 11, 12, 0, 10}));
}

TEST(DevicesimModels, OnePortStreamsBareSamplesAndOverruns) {
    devicesim::DeviceConfig config;  // a ramp stepping every 5 ms
    config.ports[0].periodMs = 5;
    PlindoDevice d(config);
    Configure(d, 0, 5, 2);
    Bytes none;
    ASSERT_EQ(Vendor(d, false, 130, 3, 0, none), 0u);  // start at frame 3
    d.Advance(12 * 1000);
    EXPECT_EQ(ReadStream(d, 3), (Bytes{0, 0, 1}));  // at most what the read asks for
    EXPECT_EQ(ReadStream(d), (Bytes{0}));
    d.SetOverrun(true);
    Bytes out(16), status(16);
    uint32_t got = 0;
    EXPECT_EQ(d.Control(dev::kIoctlReadStream, {1, 0, 0, 0}, out, &got), dev::kUsbErrorGenFailure);
    ASSERT_EQ(Vendor(d, true, 241, 0, 0, status), 0u);
    EXPECT_EQ(status[0], 2);
}

TEST(DevicesimModels, SkyvaneLinkAnswersItsCommands) {
    devicesim::SensorModel sensor;
    sensor.sampleSize = 2;
    sensor.periodMs = 1000;  // its ramp steps once a second
    sensor.memory = {0x10, 0x20};
    devicesim::SkyvaneLink link(70, sensor);
    const Bytes host = {132, 0, 0, 242, 0, 0, 250, 255, 0, 129, 0x28, 0x23, 201, 2, 0, 7, 8, 1, 3, 0, 241, 0, 0};
    EXPECT_EQ(link.Receive(host), (Bytes{0x84, 70, 0xFA, 0x81, 0xC9, 0x10, 0x20, 0xFF, 1}));
    EXPECT_EQ(link.PeriodMs(), 1000u);
    EXPECT_EQ(link.SensorBytes(), (Bytes{7, 8}));
    // A stream: 2-byte header, then the sample (the ramp at 1 s and 2 s).
    EXPECT_TRUE(link.Receive(Bytes{130, 2, 0}).empty());
    EXPECT_EQ(link.Advance(2500 * 1000), (Bytes{0xA5, 0x5A, 1, 0, 0xA5, 0x5A, 2, 0}));
    EXPECT_TRUE(link.Receive(Bytes{131, 0}).empty());  // commands may arrive in pieces
    EXPECT_TRUE(link.Receive(Bytes{0}).empty());
    EXPECT_TRUE(link.Advance(9000 * 1000).empty());
}

TEST(DevicesimModels, ScenarioErrorsNameFileAndLine) {
    testsupport::TempFolder folder("zsim");
    const std::filesystem::path dir = folder.path();
    {
        std::ofstream(dir / "image.bin", std::ios::binary) << SensorSheet();
        std::ofstream f(dir / "good.txt");
        f << "# two devices\nplug 0 product=6 ports=2 version=1.2:Ostro\nsensor 0 1 image=image.bin size=4 "
             "values=const:7\n\nevent 0 9\nstep 100\nunplug 0\n";
        std::ofstream g(dir / "bad.txt");
        g << "plug 1\nsensor 1 0 size=0\n";
    }
    devicesim::Simulator sim(nullptr, true);
    std::string error;
    EXPECT_TRUE(sim.RunScenario(dir / "good.txt", &error)) << error;
    EXPECT_EQ(sim.NowUs(), 100000u);
    EXPECT_FALSE(sim.RunScenario(dir / "bad.txt", &error));
    EXPECT_EQ(error, (dir / "bad.txt").string() + ":2: size must be a number from 1 to 64");

    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"plug 9", "plug: device index must be 0 to 8"},
        {"plug 2 colour=red", "unknown option \"colour=red\""},
        {"unplug 3", "no device plugged at 3"},
        {"sensor 1 5", "device 1 has no port 5"},
        {"event 1 200", "event code must be -128 to 127"},
        {"overrun 1 maybe", "overrun takes on or off"},
        {"sensor 1 0 image=missing.bin", "cannot read the image file missing.bin: the file does not exist"},
        {"skyvane LPT1", "skyvane needs a port name COM1 to COM999"},
        {"fly", "unknown command \"fly\""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sim.Execute(c.line, &error)) << c.line;
        EXPECT_EQ(error, c.error);
    }
    devicesim::Simulator wall(nullptr, false);
    EXPECT_FALSE(wall.Execute("step 10", &error));
}

// A serial box whose port cannot be listed or kept in the settings (a damaged store) says which store and why.
TEST(DevicesimModels, ASettingsStoreThatCannotBeUsedIsNamedWithWhy) {
    testsupport::TempFolder folder("zsim-settings");
    platform::registry::SetStoreFolder(folder.path());
    const struct {
        const char* store;
        const char* line;
        const char* said;
    } cases[] = {
        {"machine.settings", "skyvane COM7", "cannot list COM7 under SERIALCOMM: settings store "},
        {"user.settings", "skyvane COM8 set-port=1", "cannot write SkyvanePort: settings store "},
        {"machine.settings", "ardix COM1", "cannot list COM1 under SERIALCOMM: settings store "},
        {"machine.settings", "brovix COM2", "cannot list COM2 under SERIALCOMM: settings store "},
        {"machine.settings", "balance COM3", "cannot list COM3 under SERIALCOMM: settings store "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(folder / "machine.settings");
        std::filesystem::remove(folder / "user.settings");
        testsupport::WriteFile(folder / c.store, "not a settings store");
        devicesim::Simulator sim(nullptr, true);
        std::string error;
        EXPECT_FALSE(sim.Execute(c.line, &error));
        EXPECT_EQ(error.rfind(c.said + (folder / c.store).string() + ": not a settings store", 0), 0u) << error;
    }
    platform::registry::SetStoreFolder({});
}

// devicesim on a settings folder others can write where another user left the machine store: a serial box is
// not listed there, and the store is named with why.
TEST(DevicesimModels, AnotherUsersSettingsStoreIsNamedWithWhy) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    testsupport::TempFolder folder("zsim-shared");
    const std::filesystem::path shared = folder / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(folder / "theirs", "");
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(folder / "theirs", shared / "machine.settings"));
    platform::registry::SetStoreFolder(shared);
    devicesim::Simulator sim(nullptr, true);
    std::string error;
    EXPECT_FALSE(sim.Execute("ardix COM1", &error));
    EXPECT_EQ(error.rfind("cannot list COM1 under SERIALCOMM: settings store " +
                              (shared / "machine.settings").string() + ": another user's",
                          0),
              0u)
        << error;
    EXPECT_EQ(std::filesystem::file_size(shared / "machine.settings"), 0u);
    platform::registry::SetStoreFolder({});
}

}  // namespace

// A sensor's image is this user's own file, and a sensor's datasheet: another user's file where others can
// write, and a file that is no datasheet (random, cut, damaged), are refused naming the file and why (they
// were taken without a word), and devicesim ends with an error.
TEST(DevicesimModels, ASensorImageIsThisUsersOwnDatasheet) {
    testsupport::TempFolder folder("zsim-images");
    std::string damaged = SensorSheet();
    damaged[20] = 'x';
    std::string random(200, '\0');
    uint32_t state = 7;
    for (char& b : random) b = char((state = state * 1103515245u + 12345u) >> 24);
    const struct {
        const char* name;
        std::string bytes;
        const char* why;  // empty: taken
    } cases[] = {
        {"sheet.sds", SensorSheet(), ""},
        {"two.bin", "AB", "it holds 2 bytes, too few for a sensor's datasheet"},
        {"random.bin", random, "its datasheet's size (36223 bytes, at most 22570) is not one a sensor holds"},
        {"cut.sds", SensorSheet().substr(0, 40), "it holds 40 bytes, but its datasheet says 64"},
        {"damaged.sds", damaged, "its datasheet's checksum does not match its bytes (the datasheet is damaged)"},
        {"large.sds", SensorSheet(9000), "its datasheet's size (9000 bytes, at most 64) is not one a sensor holds"},
    };
    devicesim::Simulator sim(nullptr, true);
    std::string error;
    ASSERT_TRUE(sim.Execute("plug 0 product=5", &error)) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(folder / c.name, c.bytes);
        const std::string path = (folder / c.name).string();
        error.clear();
        EXPECT_EQ(sim.Execute("sensor 0 0 image=" + path, &error), *c.why == 0) << error;
        if (*c.why) EXPECT_EQ(error, "image file " + path + " is not a sensor image: " + c.why);
    }
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const std::filesystem::path shared = folder / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(folder / "sheet.sds", shared / "theirs.sds"));
    EXPECT_FALSE(sim.Execute("sensor 0 0 image=" + (shared / "theirs.sds").string(), &error));
    EXPECT_EQ(error.rfind("cannot read the image file " + (shared / "theirs.sds").string() + ": another user's", 0), 0u)
        << error;
}

TEST(DevicesimModels, DataloggerFilesLogsAndMemories) {
    PlindoDevice d(devicesim::DeviceConfig::ForProduct(6));
    Bytes version(63);
    uint32_t got = 0;
    ASSERT_EQ(Vendor(d, true, 242, 0, 0, version, &got), 0u);
    EXPECT_EQ(version[2], 'G');  // the Ostro's model letter, as its firmware sends it
    Bytes info(64);
    ASSERT_EQ(Vendor(d, true, 132, 0, 0, info), 0u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 10), (Bytes{4, 0, 1, 0, 1, 1, 0, 1, 1, 0}));
    Bytes status(16);
    ASSERT_EQ(Vendor(d, true, 241, 0, 0, status), 0u);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(status[10], 1);

    // Log files: a delete closes the gap.
    d.AddLogFile(false, {1, 2, 3});
    d.AddLogFile(true, {9});
    d.AddLogFile(false, {4, 5});
    Bytes counts(32);
    ASSERT_EQ(Vendor(d, true, 133, 0, 0, counts), 0u);
    EXPECT_EQ(Bytes(counts.begin(), counts.begin() + 4), (Bytes{1, 0, 2, 0}));
    Bytes none;
    EXPECT_EQ(Vendor(d, true, 136, 0x2000, 0, none), dev::kUsbErrorGenFailure);
    ASSERT_EQ(Vendor(d, true, 137, 0x2001, 0, none), 0u);
    Bytes data(8);
    ASSERT_EQ(Vendor(d, true, 136, 0x2001, 0, data, &got), 0u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + got), (Bytes{4, 5}));
    EXPECT_EQ(Vendor(d, true, 136, 0x2002, 0, data), dev::kUsbErrorGenFailure);
    Bytes position = {1, 0, 0, 0};
    ASSERT_EQ(Vendor(d, false, 135, 0x2001, 0, position), 0u);
    ASSERT_EQ(Vendor(d, true, 136, 0x2001, 0, data, &got), 0u);
    EXPECT_EQ(got, 1u);

    // File system: open under the counter, write, list, read back, delete.
    Bytes record(28, 0);
    record[16] = 1;
    for (char16_t c : std::u16string(u"\\\\__ram\\experiments\\run1")) {
        record.push_back(uint8_t(c));
        record.push_back(uint8_t(c >> 8));
    }
    record.insert(record.end(), {0, 0});
    ASSERT_EQ(Vendor(d, false, 144, 1, 7, record), 0u);
    Bytes handle(2);
    ASSERT_EQ(Vendor(d, true, 144, 14, 7, handle), 0u);
    uint16_t h = uint16_t(handle[0] | handle[1] << 8);
    ASSERT_NE(h, 0);
    Bytes content = {10, 20, 30};
    ASSERT_EQ(Vendor(d, false, 144, 5, h, content), 0u);
    ASSERT_EQ(Vendor(d, false, 144, 2, h, none), 0u);
    EXPECT_EQ(*d.Files().File(u"\\\\__RAM\\Experiments\\run1"), content);

    Bytes folder(28, 0);
    for (char16_t c : std::u16string(u"\\\\__ram\\experiments")) {
        folder.push_back(uint8_t(c));
        folder.push_back(uint8_t(c >> 8));
    }
    folder.insert(folder.end(), {0, 0});
    ASSERT_EQ(Vendor(d, false, 144, 1, 8, folder), 0u);
    ASSERT_EQ(Vendor(d, true, 144, 14, 8, handle), 0u);
    uint16_t dir = uint16_t(handle[0] | handle[1] << 8);
    ASSERT_EQ(Vendor(d, true, 144, 10, dir, handle), 0u);
    uint16_t entry = uint16_t(handle[0] | handle[1] << 8);
    ASSERT_NE(entry, 0);
    Bytes entryRecord(540);
    ASSERT_EQ(Vendor(d, true, 144, 9, entry, entryRecord, &got), 0u);
    EXPECT_EQ(got, 540u);
    EXPECT_EQ(entryRecord[12], 3);
    EXPECT_EQ(Bytes(entryRecord.begin() + 28, entryRecord.begin() + 38), (Bytes{'r', 0, 'u', 0, 'n', 0, '1', 0, 0, 0}));
    ASSERT_EQ(Vendor(d, true, 144, 10, dir, handle), 0u);
    EXPECT_EQ(handle, (Bytes{0, 0}));
    // Opening a missing file for reading fails with handle 0; the counter's outcome is asked once.
    Bytes missing = record;
    missing[16] = 0;
    missing[missing.size() - 4] = '9';
    ASSERT_EQ(Vendor(d, false, 144, 1, 9, missing), 0u);
    ASSERT_EQ(Vendor(d, true, 144, 14, 9, handle), 0u);
    EXPECT_EQ(handle, (Bytes{0, 0}));

    // Memories: blank controller memory reads 0xFF; the loader's block erases to 0xFF.
    Bytes memory(4);
    ASSERT_EQ(Vendor(d, true, 160, 0x0000, 0x1000, memory), 0u);
    EXPECT_EQ(memory, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes header = {1, 0, 4, 0};
    ASSERT_EQ(Vendor(d, false, 251, 0, 0x0501, header), 0u);
    ASSERT_EQ(Vendor(d, true, 251, 0, 0x0401, memory), 0u);
    EXPECT_EQ(memory, header);
    ASSERT_EQ(Vendor(d, true, 251, 0, 0x0601, none), 0u);
    EXPECT_EQ(d.LoaderByte(0x10000), 0xFF);
}

TEST(DevicesimModels, SensorCalibrationAndClockRequests) {
    PlindoDevice d(devicesim::DeviceConfig::ForProduct(3));
    // A datasheet written with request 2 reads back.
    Bytes image = {0x12, 0, 0, 1, 10, 0, 0, 0, 1, 2};
    ASSERT_EQ(Vendor(d, false, 2, 0, 1, image), 0u);
    Bytes memory(10);
    ASSERT_EQ(Vendor(d, true, 1, 0, 1, memory), 0u);
    EXPECT_EQ(memory, image);

    // Region 1: coefficients 0, 1, 0, 0 in 16.16; other regions stall.
    Bytes region(16);
    ASSERT_EQ(Vendor(d, true, 195, 1, 1, region), 0u);
    EXPECT_EQ(region, (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Vendor(d, true, 195, 2, 1, region), dev::kUsbErrorGenFailure);

    // Sensor commands: mode 9 shows in the register read 64.
    Bytes none, mode = {3};
    ASSERT_EQ(Vendor(d, false, 198, 7, 1, none), 0u);
    ASSERT_EQ(Vendor(d, false, 198, 9, 1, mode), 0u);
    Bytes registers(4);
    ASSERT_EQ(Vendor(d, true, 198, 64, 1, registers), 0u);
    EXPECT_EQ(registers[0], 3);
    EXPECT_EQ(d.SensorCommands().front(), (std::pair<uint16_t, uint16_t>{1, 7}));

    // Calibration record: the sensor id before any write; values stored per measurement.
    Bytes record(10);
    ASSERT_EQ(Vendor(d, true, 141, 0, 1, record), 0u);
    EXPECT_EQ(record, (Bytes{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes values = {0, 0x80, 1, 0};
    ASSERT_EQ(Vendor(d, false, 142, 2, 1, values), 0u);
    Bytes back(4);
    ASSERT_EQ(Vendor(d, true, 142, 2, 1, back), 0u);
    EXPECT_EQ(back, values);

    // Clock runs on from the time set; regional settings are kept.
    Bytes block = {10, 0, 0, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(Vendor(d, false, 139, 5, 0, block), 0u);
    d.Advance(3 * 1000 * 1000);
    Bytes clock(12);
    uint32_t got = 0;
    ASSERT_EQ(Vendor(d, true, 139, 0, 0, clock, &got), 0u);
    EXPECT_EQ(got, 12u);
    EXPECT_EQ(clock, (Bytes{13, 0, 0, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes regional = {',', 0, ':', 0, '.', 0, 1, 0, 1, 0};
    ASSERT_EQ(Vendor(d, false, 140, 0, 0, regional), 0u);
    EXPECT_EQ(d.RegionalSettings(), regional);
}

// The pulse at 50 samples a second: one peak through the heart-rate screen's beat level (110) a beat, a
// level that never drops below 3 (the rate calculation's "no pulse"), and every five-second window's sum
// giving the beats a minute through the sensor's rate calculation, 5 * 60 / (x * x * sum): exactly when the
// window holds whole beats (no count lost to rounding), else within the part of a peak a window cuts off.
TEST(DevicesimModels, ThePulseBeatsAtItsRate) {
    struct Case {
        double bpm;
        double windowError;  // bpm a window may read off
    } cases[] = {{60, 0.05}, {72, 0.05}, {90, 3.5}, {120, 0.05}};
    for (const Case& c : cases) {
        const double bpm = c.bpm;
        devicesim::ValueGenerator g;
        ASSERT_TRUE(devicesim::ValueGenerator::Parse("pulse:" + std::to_string(int(bpm)), &g));
        constexpr uint32_t kPeriodUs = 20000;
        constexpr double x = 0.02;
        int beats = 0;
        uint32_t previous = 0, lowest = 1000;
        double sum = 0;
        std::vector<double> rates;
        for (uint64_t n = 0; n < 1500; ++n) {  // 30 s
            const uint32_t v = g.Value(n, kPeriodUs);
            if (previous < 110 && v > 110) ++beats;
            previous = v;
            lowest = std::min(lowest, v);
            sum += v;
            if ((n + 1) % 250 == 0) {
                rates.push_back(5 * 60 / (x * x * sum));
                sum = 0;
            }
        }
        EXPECT_EQ(beats, int(bpm / 2)) << bpm;
        EXPECT_GE(lowest, 3u) << bpm;
        double mean = 0;
        for (double rate : rates) {
            EXPECT_NEAR(rate, bpm, c.windowError) << bpm;
            mean += rate / double(rates.size());
        }
        EXPECT_NEAR(mean, bpm, 0.2) << bpm;
    }
}

TEST(DevicesimModels, ValueFormsGiveTheirSamples) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint32_t> first;  // samples 0, 1, ...
    };
    const Case cases[] = {
        {"const:7", true, {7, 7, 7}},
        {"ramp:2", true, {0, 2, 4}},
        {"list:109,111,110.5", true, {109, 111, 110, 109, 111}},  // repeated, fractions cut
        {"list:5", true, {5, 5}},
        {"list:-3,4", true, {0, 4, 0}},  // never below zero
        {"list:", false, {}},
        {"list:1,,2", false, {}},
        {"list:1,2,", false, {}},
        {"list:1,x", false, {}},
        {"tone:1", false, {}},
        {"pulse:", false, {}},
        {"pulse:10", false, {}},  // no heart beats that slowly
    };
    for (const Case& c : cases) {
        devicesim::ValueGenerator g;
        ASSERT_EQ(devicesim::ValueGenerator::Parse(c.text, &g), c.ok) << c.text;
        for (size_t n = 0; n < c.first.size(); ++n) EXPECT_EQ(g.Value(n), c.first[n]) << c.text << " #" << n;
    }
    // A signal of time: a ramp and a list step once a step, a sine moves between.
    devicesim::ValueGenerator ramp, sine;
    ASSERT_TRUE(devicesim::ValueGenerator::Parse("ramp:2", &ramp));
    ASSERT_TRUE(devicesim::ValueGenerator::Parse("sine:1000:4", &sine));
    EXPECT_EQ(ramp.ValueAt(2999, 1000), 4u);
    EXPECT_EQ(ramp.ValueAt(3000, 1000), 6u);
    EXPECT_EQ(sine.ValueAt(1000, 1000), 2000u);
    EXPECT_EQ(sine.ValueAt(500, 1000), 1707u);
    // The list is bounded: one value more than the limit is refused.
    std::string longest = "list:1";
    for (size_t i = 1; i < devicesim::ValueGenerator::kMaxListValues; ++i) longest += ",1";
    devicesim::ValueGenerator g;
    EXPECT_TRUE(devicesim::ValueGenerator::Parse(longest, &g));
    EXPECT_FALSE(devicesim::ValueGenerator::Parse(longest + ",1", &g));
}
