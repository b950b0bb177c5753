// What the devices sent, as a test reads it back: the record's text byte for byte, and through the launcher
// a devicesim process whose sensor stream, balance prints and spectrophotometer answers the host received
// are the record's values at the devices' times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devicesim/device_record.h"
#include "platform/devices/usb_link.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;
using devicesim::DeviceRecord;
using What = DeviceRecord::What;

TEST(DeviceRecord, TextIsByteExact) {
    DeviceRecord record;
    record.Event("usb0/1", What::Start, 1000);
    record.Value("usb0/1", What::Sample, 1500, 65535, "raw");
    record.Value("usb0/1", What::Reading, 1700, 2884, "raw");
    record.Value("dorvix:usb1/A", What::Sample, 12345678901, -0.30518509475997802, "V");
    record.Value("dorvix:usb1/output", What::Output, 2000000, 2.5, "V");
    record.Value("balance:COM5", What::Sample, 3000000, 12.5, "g");
    record.Event("usb0/1", What::Stop, 4000000);
    EXPECT_EQ(record.Text(),
              "# devicesim record: <time us> <source> <what> [<value> <unit>]\n"
              "1000 usb0/1 start\n"
              "1500 usb0/1 sample 65535 raw\n"
              "1700 usb0/1 reading 2884 raw\n"
              "12345678901 dorvix:usb1/A sample -0.3051850948 V\n"
              "2000000 dorvix:usb1/output output 2.5 V\n"
              "3000000 balance:COM5 sample 12.5 g\n"
              "4000000 usb0/1 stop\n");
    testsupport::DevicesimRecord parsed;
    std::string error;
    ASSERT_TRUE(testsupport::DevicesimRecord::Parse(record.Text(), &parsed, &error)) << error;
    ASSERT_EQ(parsed.lines.size(), 7u);
    EXPECT_EQ(parsed.lines[3].timeUs, 12345678901u);
    EXPECT_EQ(parsed.lines[3].source, "dorvix:usb1/A");
    EXPECT_DOUBLE_EQ(parsed.lines[3].value, -0.3051850948);
    EXPECT_EQ(parsed.lines[6].what, "stop");
    record.Clear();
    EXPECT_EQ(record.Size(), 0u);
    EXPECT_FALSE(testsupport::DevicesimRecord::Parse("1 usb0/0 sample 5\n", &parsed, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

// A stream's samples since its latest start; a device's start starts its channels too.
TEST(DeviceRecord, TheLatestStreamBeginsAtTheLastStart) {
    testsupport::DevicesimRecord r;
    ASSERT_TRUE(
        testsupport::DevicesimRecord::Parse("10 dorvix:usb1 start\n"
                                            "10 dorvix:usb1/A sample 1 V\n"
                                            "20 dorvix:usb1 stop\n"
                                            "30 dorvix:usb1 start\n"
                                            "30 dorvix:usb1/A sample 2 V\n"
                                            "30 dorvix:usb10/A sample 9 V\n"
                                            "40 dorvix:usb1/A sample 3 V\n",
                                            &r));
    const auto latest = r.LatestStream("dorvix:usb1/A");
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].timeUs, 30u);
    EXPECT_EQ(latest[1].value, 3);
    EXPECT_EQ(r.Of("dorvix:usb1/A").size(), 3u);
}

// The host's side of devicesim's devices: the link of device 0 and the instruments' pseudo-terminals.
class RecordedDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder.path() / "link", settings), &error))
            << error;
    }
    void TearDown() override {
        if (link != dev::kInvalidUsbLink) dev::UsbLinkClose(link);
        for (int fd : ptys)
            if (fd >= 0) ::close(fd);
    }
    uint32_t Vendor(bool in, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& data) {
        const uint8_t block[10] = {
            uint8_t(in ? 1 : 0), 2, 2, 0, request, 0, uint8_t(value), uint8_t(value >> 8), uint8_t(index),
            uint8_t(index >> 8)};
        uint32_t moved = 0;
        return dev::UsbLinkIoControl(link, dev::kIoctlVendorRequest, block, sizeof block, data.data(),
                                     uint32_t(data.size()), &moved);
    }
    std::vector<uint8_t> ReadStream() {
        std::vector<uint8_t> out(65536);
        const uint32_t pipe = 1;
        uint32_t got = 0;
        if (dev::UsbLinkIoControl(link, dev::kIoctlReadStream, &pipe, 4, out.data(), uint32_t(out.size()), &got) != 0)
            got = 0;
        out.resize(got);
        return out;
    }
    // An instrument added now: its pseudo-terminal's other end, opened as the program opens its port.
    int Instrument(const std::string& command) {
        std::string answer;
        EXPECT_TRUE(sim.Command(command, &answer)) << answer;
        const int fd = ::open(answer.substr(answer.find(' ') + 1).c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << answer;
        ptys.push_back(fd);
        return fd;
    }
    // What arrives on the terminal until `count` line ends came (bounded only against a device that never
    // answers, in the program's own time).
    static std::string ReadLines(int fd, size_t count) {
        std::string text;
        testsupport::HangBound hang;
        while (size_t(std::count(text.begin(), text.end(), '\n')) < count && !hang.Passed()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) text.append(buf, size_t(n));
        }
        return text;
    }

    testsupport::TempFolder folder{"vxrecord"};
    std::filesystem::path settings = folder.path() / "settings";  // where devicesim lists its ports
    testsupport::DevicesimLauncher sim;
    dev::UsbLinkHandle link = dev::kInvalidUsbLink;
    std::vector<int> ptys;
    std::string error;
};

TEST_F(RecordedDevices, WhatTheHostReceivedIsWhatTheRecordHolds) {
    ASSERT_TRUE(sim.Command("plug 0 product=5"));
    ASSERT_TRUE(sim.Command("sensor 0 0 size=2 values=list:7,300,65535,12"));
    ASSERT_EQ(dev::UsbLinkOpen(u"\\\\.\\zvusb-0", &link), 0u);
    std::vector<uint8_t> config = {10, 0, 2, 0, 0, 0, 1, 0};  // 10 ms, two bytes, the period in milliseconds
    ASSERT_EQ(Vendor(false, 129, 0, 0, config), 0u);
    std::vector<uint8_t> starts = {0, 0, 0xFF, 0xFF};  // port 0 at frame 0, port 1 idle
    ASSERT_EQ(Vendor(false, 130, 0, 0, starts), 0u);
    ASSERT_TRUE(sim.Step(2500));
    const std::vector<uint8_t> stream = ReadStream();  // every sample due, at once
    std::vector<uint8_t> none;
    ASSERT_EQ(Vendor(false, 131, 0, 0, none), 0u);

    // Two ports: each sample comes framed (C3, port, size).
    std::vector<double> received;
    for (size_t at = 0; at + 6 <= stream.size(); at += 6) {
        ASSERT_EQ(stream[at], 0xC3);
        received.push_back(stream[at + 4] | stream[at + 5] << 8);
    }
    testsupport::DevicesimRecord record;
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    const auto sent = record.LatestStream("usb0/0");
    ASSERT_GE(received.size(), 100u);
    ASSERT_EQ(sent.size(), received.size());
    for (size_t n = 0; n < sent.size(); ++n) {
        EXPECT_EQ(sent[n].value, received[n]) << n;
        EXPECT_EQ(sent[n].unit, "raw");
        if (n) {
            EXPECT_EQ(sent[n].timeUs - sent[n - 1].timeUs, 10000u) << n;
        }
    }
    ASSERT_EQ(record.Of("usb0/0", "start").size(), 1u);
    EXPECT_LE(record.Of("usb0/0", "start")[0].timeUs, sent[0].timeUs);
    EXPECT_EQ(record.Of("usb0/0", "stop").size(), 1u);

    // The balance printing every second, the spectrophotometer asked for a reading.
    const int balance = Instrument("balance COM5 mass=12.5");
    const int spec = Instrument("spec20d COM4 nm=600 value=0.5");
    ASSERT_EQ(::write(balance, "1A\r", 3), 3);
    ASSERT_EQ(::write(spec, "AP", 2), 2);
    const std::string absorbance = ReadLines(spec, 1);
    EXPECT_EQ(absorbance, "600NM     0.5A\r\n");
    // The command is taken once devicesim's loop read it (kept in the record); the steps then make the prints
    // fall due.
    ASSERT_TRUE(testsupport::WaitForStepping(
        "the balance's record of taking 1A", [&] { return !record.Of("balance:COM5", "start").empty(); },
        [&] { ASSERT_TRUE(sim.Record(&record, &error)) << error; }));
    ASSERT_TRUE(sim.Step(3000));
    EXPECT_EQ(ReadLines(balance, 3), "    12.50 g\r\n    12.50 g\r\n    12.50 g\r\n");
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    const auto prints = record.Of("balance:COM5");
    ASSERT_EQ(prints.size(), 3u);
    const uint64_t switchedOn = record.Of("balance:COM5", "start")[0].timeUs;
    for (size_t n = 0; n < prints.size(); ++n) {
        EXPECT_EQ(prints[n].value, 12.5);
        EXPECT_EQ(prints[n].unit, "g");
        EXPECT_EQ(prints[n].timeUs, switchedOn + 1000000 * (n + 1));
    }
    const auto readings = record.Of("spec20d:COM4/value", "reading");
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].value, 0.5);
    EXPECT_EQ(readings[0].unit, "A");
    EXPECT_EQ(record.Of("spec20d:COM4/nm", "reading").at(0).value, 600);

    ASSERT_TRUE(sim.ClearRecord());
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    EXPECT_TRUE(record.lines.empty());
}

}  // namespace
