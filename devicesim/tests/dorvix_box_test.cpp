// devicesim's Dorvix box with byte strings: the serial parser (blocks, records and status bytes, the
// boot loader), the USB requests and the FPGA length-word check.
#include <gtest/gtest.h>

#include "devicesim/dorvix_box.h"
#include "platform/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using devicesim::DorvixMachine;

// Builds a big-endian address, the data and a checksum that brings the length (checksum included)
// and all bytes to 0xFF. For 0x1000 with AA BB the sum is 7 + 0x10 + 0xAA + 0xBB = 0x7C after the
// carry is dropped, so the last byte is 0x83. A delta other than 0 spoils it.
Bytes Record(uint32_t address, const Bytes& data, int delta = 0) {
    Bytes r = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    r.insert(r.end(), data.begin(), data.end());
    uint8_t sum = uint8_t(r.size() + 1);
    for (uint8_t b : r) sum = uint8_t(sum + b);
    r.push_back(uint8_t(~sum + delta));
    return r;
}

// Puts the six-byte block header before a record. The length has one byte here, so a record must
// stay under 256 bytes.
Bytes Write(uint8_t mode, const Bytes& record) {
    Bytes b = {0x0A, mode, 0, 0, uint8_t(record.size()), 0};
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

TEST(DorvixBox, SerialBlocksRecordsAndStatusBytes) {
    auto machine = std::make_shared<DorvixMachine>(DorvixMachine::Config{});
    devicesim::DorvixSerialBox box(machine, true, false);
    const Bytes id = box.Receive(Bytes{0x01}, 0);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(std::string(id.begin() + 8, id.end()), "VEDOVozaDorvix          D26 ");
    // On the line the maker's name stands in place of the inquiry header as well.
    EXPECT_EQ(std::string(id.begin(), id.begin() + 8), "VEDOVoza");

    // A record split over two deliveries: one status byte at its end.
    const Bytes good = Write(0x20, Record(0x1000, {0xAA, 0xBB}));
    // Five bytes end inside the six-byte header, so the box has to keep a partial block between
    // calls and stay silent until the record is whole.
    EXPECT_EQ(box.Receive(std::span(good).first(5), 0), Bytes{});
    EXPECT_EQ(box.Receive(std::span(good).subspan(5), 0), Bytes{0});
    // The delta of 1 breaks the checksum: the status is 1 and 0xCC must not show up in the program
    // map checked next.
    EXPECT_EQ(box.Receive(Write(0x20, Record(0x2000, {0xCC}, 1)), 0), Bytes{1});
    EXPECT_EQ(machine->Program(), (std::map<uint32_t, uint8_t>{{0x1000, 0xAA}, {0x1001, 0xBB}}));

    // Op 17 moves the line to the adapter's fast rate; op 19 answers the diagnostic text.
    EXPECT_EQ(box.Baud(), 19200u);
    EXPECT_EQ(box.Receive(Bytes{0x17, 0, 8, 0, 0, 0}, 0), Bytes{});
    EXPECT_EQ(box.Baud(), 124800u);
    const Bytes text = box.Receive(Bytes{0x19, 0, 0, 0, 0, 0}, 0);
    // Both counts come from the steps above: AA and BB stored, one record refused.
    EXPECT_NE(std::string(text.begin(), text.end()).find("program bytes 2\r\nbad records 1"), std::string::npos);
}

TEST(DorvixBox, TheBootLoaderEchoesChecksumsAndStartsTheProgram) {
    DorvixMachine::Config config;
    config.bootLoaderOnly = true;
    config.revision = "    ";
    auto machine = std::make_shared<DorvixMachine>(config);
    devicesim::DorvixSerialBox box(machine, false, false);
    EXPECT_EQ(box.Receive(Bytes{0x01}, 0), (Bytes{'D', 'o', 'r', 'v', 'i', 'x', ' ', ' '}));
    Bytes record = Record(0x20000, {1, 2, 3});
    // The loader's block is shorter than the one Write builds: the code, the record's length, then
    // the record.
    Bytes sent = {0x02, uint8_t(record.size())};
    sent.insert(sent.end(), record.begin(), record.end());
    EXPECT_EQ(box.Receive(sent, 0), Bytes{record.back()});
    sent[4] ^= 1;  // an address byte: the box's own checksum comes back, nothing is stored
    // The flipped bit raises the sum by one, so its complement drops by one: 0xEF for the good
    // record, 0xEE for this one.
    EXPECT_EQ(box.Receive(sent, 0), Bytes{uint8_t(record.back() - 1)});
    EXPECT_EQ(machine->Program().size(), 3u);
    // Code 3 gets no answer. Its effect shows in the machine, which leaves loader mode and changes
    // its blank revision to D26.
    EXPECT_EQ(box.Receive(Bytes{0x03}, 0), Bytes{});
    EXPECT_FALSE(machine->BootLoaderOnly());
    EXPECT_EQ(machine->Revision(), "D26 ");
}

TEST(DorvixBox, FpgaLengthWordsAreCheckedAtConfigure) {
    DorvixMachine machine(DorvixMachine::Config{});
    // Each 8192-byte slot keeps its length, high byte first, in its last two bytes; here all four
    // say 6.
    for (uint32_t slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(machine.WriteRecord(0x40, Record(slot * 8192 + 8190, {0x00, 0x06})));
    machine.EndWrite(0x40);
    EXPECT_NE(machine.State().find("FPGAs configured"), std::string::npos);
    // 0x5FFE is 2 * 8192 + 8190, the length word of slot 2. The write itself succeeds, as lengths
    // are judged only at EndWrite.
    ASSERT_TRUE(machine.WriteRecord(0x40, Record(0x5FFE, {0x20, 0x00})));  // 8192: over the slot's room
    machine.EndWrite(0x40);
    EXPECT_NE(machine.State().find("not configured (slot 2 length 8192)"), std::string::npos);
    // The first byte would fit at 0x7FFF, the last address of the four slots, but the second would
    // not, so the whole record is refused.
    EXPECT_FALSE(machine.WriteRecord(0x40, Record(0x7FFF, {1, 2})));  // beyond the memory
}

TEST(DorvixBox, UsbRequestsReadMemoryAndTheBoxLeavesTheBusAfterAProgramStart) {
    DorvixMachine::Config config;
    config.secondVariant = true;
    config.revision = config.loads = "U05 ";
    auto machine = std::make_shared<DorvixMachine>(config);
    devicesim::DorvixUsbModel usb(machine);
    // Data is passed by value and handed back with the result, so a read returns the bytes the box
    // filled in.
    auto request = [&](bool in, uint8_t code, uint16_t value, uint16_t index, Bytes data) {
        Bytes block = {uint8_t(in ? 1 : 0), 2, 2, 0, code, 0, 0, 0, 0, 0};
        platform::StoreLe16(&block[6], value);
        platform::StoreLe16(&block[8], index);
        uint32_t returned = 0;
        const uint32_t r = usb.Control(platform::devices::kIoctlVendorRequest, block, data, &returned);
        return std::make_pair(r, data);
    };
    EXPECT_EQ(request(true, 7, 0x3000, 0, Bytes(1)).second, Bytes{0x40});
    const Bytes record = Record(0x01020304, {9});
    // Value and index go out low byte first, so the length in the index's high byte lands where
    // Write puts it: 20 00 00 06.
    EXPECT_EQ(request(false, 0x0A, 0x20, uint16_t(record.size() << 8), record).first, 0u);
    // The address is spread over both words: 0x0201 and 0x0403 go out as 01 02 03 04. The byte
    // after the stored 9 was never written and reads 0xFF.
    EXPECT_EQ(request(true, 7, 0x0201, 0x0403, Bytes(2)).second, (Bytes{9, 0xFF}));
    // A write of length 0 ends the download and starts the program; from then on requests fail as
    // not connected.
    EXPECT_EQ(request(false, 0x0A, 0x20, 0, {}).first, 0u);
    EXPECT_TRUE(usb.Away());
    EXPECT_EQ(request(true, 0x12, 0, 36 << 8, Bytes(36)).first, platform::devices::kUsbErrorDeviceNotConnected);
}

}  // namespace
