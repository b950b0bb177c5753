// The Ardix box and the USB-serial adapter as pure models: commands, stream words, pacing and rates.
#include <gtest/gtest.h>

#include <string>

#include "devicesim/serial_boxes.h"

namespace dev = platform::devices;
using namespace devicesim;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

uint32_t Request(UsbSerialAdapter& a, bool in, uint8_t request, uint16_t value, std::vector<uint8_t>* data) {
    const std::vector<uint8_t> block = {uint8_t(in ? 1 : 0), 2, 2, 0, request, 0, uint8_t(value),
                                        uint8_t(value >> 8), 0, 0};
    uint32_t got = 0;
    std::vector<uint8_t> none;
    return a.Control(dev::kIoctlVendorRequest, block, data ? *data : none, &got);
}

void Write(UsbSerialAdapter& a, std::vector<uint8_t> bytes) {
    const std::vector<uint8_t> pipe = {2, 0, 0, 0};
    uint32_t got = 0;
    ASSERT_EQ(a.Control(dev::kIoctlBulkWrite, pipe, bytes, &got), 0u);
    ASSERT_EQ(got, bytes.size());
}

// What a bulk read answers: the bytes, or nothing with the error.
std::vector<uint8_t> Read(UsbSerialAdapter& a, uint32_t* error = nullptr) {
    const std::vector<uint8_t> pipe = {1, 0, 0, 0};
    std::vector<uint8_t> out(2048);
    uint32_t got = 0;
    uint32_t e = a.Control(dev::kIoctlReadStream, pipe, out, &got);
    if (error) *error = e;
    out.resize(e == 0 ? got : 0);
    return out;
}

}  // namespace

TEST(ArdixBox, IdentityPeriodChannelsAndStream) {
    ArdixBox box("2.10");
    std::vector<uint8_t> id = box.Receive(Bytes({0x01}), 0);
    EXPECT_EQ(std::string(id.begin(), id.end()), "QX-1190 2.10");
    // Period 50 ms, channels A (gain 10) and C, start.
    EXPECT_TRUE(box.Receive(Bytes({0x23, 0x92, 0x04}), 1000).empty());
    EXPECT_EQ(box.PeriodUs(), 50000u);
    EXPECT_EQ(box.ChannelMask(), 5);
    EXPECT_TRUE(box.Advance(50999).empty());
    std::vector<uint8_t> rec = box.Advance(101000);  // two records
    ASSERT_EQ(rec.size(), 8u);
    // Ramp of 16: A and C send 0, then 16; the low nibbles count 0, 1, 2, 3.
    EXPECT_EQ(rec, Bytes({0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0x00, 0x13}));
    box.Receive(Bytes({0x00}), 101000);
    EXPECT_TRUE(box.Advance(500000).empty());
}

TEST(ArdixBox, SingleReadingAndFaults) {
    ArdixBox box;
    ValueGenerator g;
    ASSERT_TRUE(ValueGenerator::Parse("const:4660", &g));  // 0x1234
    box.SetGenerator(1, g);
    EXPECT_EQ(box.Receive(Bytes({0x22, 0x05}), 0), Bytes({0x12, 0x30}));  // B alone; sequence bits 0
    box.LoseNextByte();
    EXPECT_EQ(box.Receive(Bytes({0x05}), 0), Bytes({0x30}));
    box.SetSilent(true);
    EXPECT_TRUE(box.Receive(Bytes({0x01}), 0).empty());
}

// The record lists what the box put on the line: nothing while it is silent, as a host reads nothing then.
// The record holds a record's words once its bytes have reached the host: not what a silent box kept back, not
// what is still on its way, and not what was lost on the way (a flushed queue).
TEST(ArdixBox, ASilentBoxRecordsNothingItDidNotSend) {
    ArdixBox box;
    DeviceRecord record;
    box.SetRecord({&record, "ardix:COM1"});
    const auto samples = [&] {
        const std::string text = record.Text();
        size_t n = 0;
        for (size_t at = text.find(" sample "); at != std::string::npos; at = text.find(" sample ", at + 1)) ++n;
        return n;
    };
    EXPECT_TRUE(box.Receive(Bytes({0x23, 0x90, 0x04}), 0).empty());  // 50 ms, A, start
    EXPECT_EQ(box.Advance(100000).size(), 4u);                       // two records sent
    EXPECT_EQ(samples(), 0u);
    box.StreamHandedOver(3);  // the first record and half of the second reached the host
    EXPECT_EQ(samples(), 1u);
    box.SetSilent(true);
    EXPECT_TRUE(box.Advance(300000).empty());
    box.SetSilent(false);
    EXPECT_EQ(box.Advance(350000).size(), 2u);
    box.StreamHandedOver(1);
    EXPECT_EQ(samples(), 2u);
    box.StreamLost(2);
    EXPECT_EQ(samples(), 2u) << record.Text();
}

TEST(UsbSerialAdapter, RequestsStatusAndPacedReplies) {
    UsbSerialAdapter a(std::make_shared<ArdixBox>());
    EXPECT_EQ(Request(a, false, 22, 0, nullptr), 0u);
    EXPECT_EQ(Request(a, false, 19, 1, nullptr), 0u);
    EXPECT_EQ(Request(a, false, 18, 78, nullptr), 0u);
    EXPECT_EQ(a.Rate(), 9600u);
    EXPECT_EQ(Request(a, false, 16, 0, nullptr), 0u);
    std::vector<uint8_t> rtsCts(1);
    EXPECT_EQ(Request(a, true, 19, 0, &rtsCts), 0u);
    EXPECT_EQ(rtsCts[0], 3);  // RTS raised, CTS high with a box
    EXPECT_EQ(a.RequestLog(), "22/0 19/1 18/78 16/0 19/in");
    EXPECT_EQ(Request(a, false, 99, 0, nullptr), uint32_t(dev::kUsbErrorGenFailure));

    a.Advance(1000);
    Write(a, {0x01});
    std::vector<uint8_t> status(4);
    EXPECT_EQ(Request(a, true, 23, 0, &status), 0u);
    EXPECT_EQ(status[2] | status[3] << 8, 1);  // one byte not yet sent
    // At 9600 baud a byte takes 1145 µs: the box hears the command at 2145 µs and its 12 bytes follow.
    uint32_t error = 0;
    EXPECT_TRUE(Read(a, &error).empty());
    EXPECT_EQ(error, uint32_t(dev::kUsbErrorSemTimeout));  // held briefly
    a.Advance(2145 + 12 * 1145 - 1);
    EXPECT_EQ(Read(a).size(), 11u);
    a.Advance(2145 + 12 * 1145);
    EXPECT_EQ(Read(a).size(), 1u);
    // After the brief wait an empty read is answered.
    a.Advance(100000);
    EXPECT_TRUE(Read(a, &error).empty());
    EXPECT_EQ(error, uint32_t(dev::kUsbErrorSemTimeout));
    a.Advance(100000 + UsbSerialAdapter::kReadWaitUs);
    EXPECT_TRUE(Read(a, &error).empty());
    EXPECT_EQ(error, 0u);
}

TEST(UsbSerialAdapter, ABoxHearsOnlyItsOwnRate) {
    UsbSerialAdapter a(std::make_shared<ArdixBox>());
    Request(a, false, 18, 6, nullptr);  // 124,800 baud
    Write(a, {0x01});
    a.Advance(1000000);
    EXPECT_TRUE(Read(a).empty());
    Request(a, false, 17, 9600, nullptr);
    Write(a, {0x01});
    a.Advance(2000000);
    EXPECT_EQ(Read(a).size(), 12u);
}
