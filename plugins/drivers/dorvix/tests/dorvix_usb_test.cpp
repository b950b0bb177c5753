// The Dorvix USB link and the loaders on in-process devices: a recording model for the reader thread
// and the queue, devicesim's Dorvix model for what the loaders leave in the box's memories.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "devicesim/dorvix_box.h"
#include "dorvix_test_support.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;

// Records vendor requests; a stream read answers 2048 bytes of a counter while `blocks` lasts (-1:
// without end).
class StreamDevice : public dev::UsbDeviceModel {
public:
    // One vendor request as it reached the device. The value and index words carry bytes 1 to 4 of
    // the command block.
    struct Request {
        bool in;
        uint8_t request;
        uint16_t value, index;
        uint32_t length;
    };
    // The driver's reader thread calls this as well as the test's own thread, so all of it runs
    // under mutex_. The caller sizes out, returned says how many bytes were filled, and the result
    // is an error code with 0 for success.
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        std::lock_guard lock(mutex_);
        *returned = 0;
        switch (code) {
            case dev::kIoctlPipeQuery:
                platform::StoreLe32(out.data(), 3);
                *returned = 4;
                return 0;
            case dev::kIoctlResetPipe: ++resets; return 0;
            case dev::kIoctlReadStream: {
                // With no blocks left the read succeeds with zero bytes, so the stream stays open
                // and a test can hand out another block later.
                if (blocks == 0) return 0;
                if (blocks > 0) --blocks;
                // next_ runs on from one read to the next, so byte i of the whole stream is i
                // modulo 256 wherever the reads divide it.
                for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(next_++);
                *returned = uint32_t(out.size());
                return 0;
            }
            case dev::kIoctlVendorRequest: {
                // The input has the direction in byte 0, the request in byte 4 and two
                // little-endian words at bytes 6 and 8.
                Request r{in[0] == 1, in[4], platform::LoadLe16(&in[6]), platform::LoadLe16(&in[8]),
                          uint32_t(out.size())};
                requests.push_back(r);
                // Request 7 is the memory read: every byte asked for comes back as memoryByte,
                // whatever the address.
                if (r.in && r.request == 7) std::fill(out.begin(), out.end(), memoryByte);
                *returned = uint32_t(out.size());
                // Request 0xEE is recorded like the others and then fails, which gives the tests a
                // command the box refuses.
                return r.request == 0xEE ? uint32_t(dev::kUsbErrorGenFailure) : 0u;
            }
            default: return dev::kUsbErrorInvalidFunction;
        }
    }
    // Hands out a copy taken under the lock, because the reader thread may be inside Control while
    // the test looks at the list.
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests;
    }
    // Public, since a test has to take it to change blocks while the reader is running.
    std::mutex mutex_;
    std::vector<Request> requests;
    int blocks = 0;
    int resets = 0;
    uint8_t memoryByte = 0;

private:
    uint32_t next_ = 0;
};

class DorvixUsb : public ::testing::Test {
protected:
    void SetUp() override {
        dev::SetUsbLinkBackend(&backend);
        backend.Plug(0, device);
    }
    // The backend is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    void TearDown() override { dev::SetUsbLinkBackend(nullptr); }
    dev::UsbLinkModelBackend backend;
    std::shared_ptr<StreamDevice> device = std::make_shared<StreamDevice>();
};

// The address is laid out most significant byte first and then read as two little-endian words, so
// each word looks swapped: 0x12345678 goes as bytes 12 34 56 78 and arrives as value 0x3412 and
// index 0x7856. The command block's bytes 1 to 4 take the same path.
TEST_F(DorvixUsb, BlocksBecomeVendorRequestsAndMemoryAddressesGoMostSignificantFirst) {
    DorvixUsbDevice usb(true);
    ASSERT_TRUE(usb.Open(0));
    uint8_t byte = 0;
    ASSERT_EQ(usb.ReadMemory(0x300000, &byte, 1), 1);
    ASSERT_EQ(usb.ReadMemory(0x12345678, &byte, 1), 1);
    const uint8_t block[6] = {0x15, 0x01, 0x02, 0x03, 0x04, 0x00};
    // The second argument is the direction: 1 sends to the box, and 0, used for the stream reads
    // further down, reads from it.
    ASSERT_EQ(usb.Execute(block, 1, nullptr, 0), 1);
    auto r = device->Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].in);
    EXPECT_EQ(r[0].request, 7);
    EXPECT_EQ(r[0].value, 0x3000);
    EXPECT_EQ(r[0].index, 0);
    EXPECT_EQ(r[1].value, 0x3412);
    EXPECT_EQ(r[1].index, 0x7856);
    EXPECT_FALSE(r[2].in);
    EXPECT_EQ(r[2].request, 0x15);
    EXPECT_EQ(r[2].value, 0x0201);
    EXPECT_EQ(r[2].index, 0x0403);

    // 0xBF has every bit set except 0x40, and the second value has only that one, so the pair
    // shows that this single bit decides the variant.
    device->memoryByte = 0xBF;
    EXPECT_EQ(usb.IsSecondHardwareVariant(), 0);
    device->memoryByte = 0x40;
    EXPECT_EQ(usb.IsSecondHardwareVariant(), 1);
    const uint8_t refused[6] = {0xEE, 0, 0, 0, 0, 0};
    EXPECT_EQ(usb.Execute(refused, 1, nullptr, 0), 0);
}

TEST_F(DorvixUsb, StreamReadsComeFromTheQueueAndAFullQueueEndsInTheOverflowFrame) {
    DorvixUsbDevice usb(true);
    ASSERT_TRUE(usb.Open(0));
    // 127 blocks (260096 bytes) fit under the margin; the 128th would not: the frame in its place.
    device->blocks = 200;
    const uint8_t start[6] = {0x02, 0, 0, 0, 0, 0};
    ASSERT_EQ(usb.Execute(start, 1, nullptr, 0), 1);
    // The pipe is reset once for the start, not once for each block read.
    EXPECT_EQ(device->resets, 1);
    // The reader thread fills the queue by itself, so the count is final only when it has stopped
    // streaming.
    ASSERT_TRUE(testsupport::WaitFor("the stream ended", [&] { return !usb.Streaming(); }));
    EXPECT_EQ(usb.QueuedBytes(), 127 * 2048 + 15);

    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(2048);
    const dorvix::Block read = dorvix::LengthBlock(dorvix::kOpRead, dorvix::kReadStream, 2048);
    const size_t before = device->Requests().size();
    for (;;) {
        int count = 0;
        // Execute goes on succeeding while the queue holds bytes, even though the run is over, and
        // returns 0 once it is drained; that ends the loop. Only count bytes of the buffer are
        // valid, as the last read is short.
        const int ok = usb.Execute(read.bytes, 0, buffer.data(), 2048, &count);
        if (!ok) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(device->Requests().size(), before);  // stream reads never ask the box
    ASSERT_EQ(all.size(), 127u * 2048 + 15);
    // The 1001st byte of the counter is 1000 modulo 256 = 232, so the queue kept the bytes in
    // order.
    EXPECT_EQ(all[1000], uint8_t(1000));
    // 0x62 is the overflow status on which the stream parser ends a run, so the loss reaches the
    // host in the stream itself, behind all the data that was kept.
    EXPECT_EQ(std::vector<uint8_t>(all.end() - 15, all.end()), std::vector<uint8_t>(15, 0x62));
}

TEST_F(DorvixUsb, ABlockDroppedForWantOfTheMutexEndsTheRunWithTheOverflowFrame) {
    DorvixUsbDevice usb(true);
    ASSERT_TRUE(usb.Open(0));
    device->blocks = 1;
    const uint8_t start[6] = {0x02, 0, 0, 0, 0, 0};
    ASSERT_EQ(usb.Execute(start, 1, nullptr, 0), 1);
    ASSERT_TRUE(testsupport::WaitFor("2048 bytes queued", [&] { return usb.QueuedBytes() == 2048; }));
    // The next block comes while the queue is held past the reader's 1000 ms.
    ASSERT_EQ(usb.QueueMutex()->Lock(), platform::WaitResult::Signaled);
    {
        std::lock_guard lock(device->mutex_);
        device->blocks = 1;
    }
    ASSERT_TRUE(testsupport::WaitFor("the stream ended", [&] { return !usb.Streaming(); }));
    // The reader needs this mutex to queue the overflow frame, so it must be given back before the
    // wait for those 15 bytes; holding on to it would keep the count at 2048.
    usb.QueueMutex()->Unlock();
    ASSERT_TRUE(testsupport::WaitFor("the overflow frame queued after 2048 bytes",
                                     [&] { return usb.QueuedBytes() == 2048 + 15; }));
    // Room for more than the 2063 bytes queued, so a single read takes the data and the overflow
    // frame together.
    std::vector<uint8_t> all(4096);
    int count = 0;
    ASSERT_EQ(usb.ReadStreamQueue(all.data(), 4096, &count), 1);
    ASSERT_EQ(count, 2048 + 15);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 2048, all.begin() + count), std::vector<uint8_t>(15, 0x62));
    EXPECT_EQ(usb.ReadStreamQueue(all.data(), 4096, &count), 0);  // drained, and the run has ended
}

TEST_F(DorvixUsb, StopAndDestructionWhileStreaming) {
    // Blocks without end: the stream can stop only through the stop command or the destructor, the
    // two ways tested here.
    device->blocks = -1;
    {
        DorvixUsbDevice usb(true);
        ASSERT_TRUE(usb.Open(0));
        const uint8_t start[6] = {0x02, 0, 0, 0, 0, 0};
        ASSERT_EQ(usb.Execute(start, 1, nullptr, 0), 1);
        ASSERT_TRUE(testsupport::WaitFor("more than 4096 bytes queued", [&] { return usb.QueuedBytes() > 4096; }));
        const uint8_t stop[6] = {0x05, 0, 0, 0, 0, 0};
        ASSERT_EQ(usb.Execute(stop, 1, nullptr, 0), 1);
        ASSERT_TRUE(testsupport::WaitFor("the stream ended", [&] { return !usb.Streaming(); }));
        // Stream reads are not recorded as vendor requests, so the stop is still the last entry
        // although the reader was busy around it.
        EXPECT_EQ(device->Requests().back().request, 0x05);
        // The same object must be able to start a second run after a stop, with a reader that
        // delivers again.
        ASSERT_EQ(usb.Execute(start, 1, nullptr, 0), 1);
        ASSERT_TRUE(testsupport::WaitFor("bytes queued", [&] { return usb.QueuedBytes() > 0; }));
    }  // destroyed mid-stream: the reader ends before the queue goes
    SUCCEED();
}

// The loaders against devicesim's Dorvix model on an in-process USB link.
class DorvixFirmwareImages : public dorvix_test::DorvixUsbModelFixture {
protected:
    void SetUp() override { ConnectToModel(2); }
    // Write requests (request 10) so far.
    int WriteRequests() {
        // The model counts requests under "request/value/index". The index is the record length
        // times 256, so the sum goes over four modes and 256 lengths, 1024 keys in all.
        int n = 0;
        for (int mode : {0x00, 0x20, 0x40, 0x60})
            for (int length = 0; length < 256; ++length)
                n += model->RequestCount("10/" + std::to_string(mode) + "/" + std::to_string(length * 256));
        return n;
    }
    void PutFile(const char* name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the driver is pointed at the folder.
        std::ofstream(images.path() / name, std::ios::binary) << bytes;
        driver->SetImageFolder(images.path().u16string());
    }
    testsupport::TempFolder images{"zdorvix"};
    testsupport::InstalledClock clock;
};

// The counts fit 250 data bytes in a full record, with a length L five higher: 65 x 250 = 16250
// leaves 134 of the 16384 bytes, and 134 + 5 = 139. The index is L x 256, so 255 shows as 65280
// and 139 as 35584.
TEST_F(DorvixFirmwareImages, A16KBlockGoesAs65FullRecordsAndOneOf139) {
    std::vector<uint8_t> table(dorvix::kTableBytes);
    dorvix::FillWaveformTable(1, table.data());
    ASSERT_EQ(driver->WriteMemoryBlock(table.data(), dorvix::kTableBytes, 0, dorvix::kModeWaveform), 0);
    // request 10, value = mode 0x60, index = L * 256
    EXPECT_EQ(model->RequestCount("10/96/65280"), 65);
    EXPECT_EQ(model->RequestCount("10/96/35584"), 1);
    EXPECT_EQ(WriteRequests(), 66);
    EXPECT_EQ(driver->SendCommand(dorvix::kOpStoreTable, 0, 0), 0);
    // Comparing the whole table also proves the record addresses: a gap or an overlap between two
    // records would show here.
    EXPECT_EQ(machine->Table(1), table);
    // A length of zero is accepted and reported as success.
    EXPECT_EQ(driver->WriteMemoryBlock(table.data(), 0, 0, dorvix::kModeWaveform), 0);
}

TEST_F(DorvixFirmwareImages, AnNcoFileBesideTheModuleReplacesTheBuiltInImage) {
    // 41 bits: 6 bytes, the last holding one data bit and seven 1-bits; its length word at 0x1FFE.
    PutFile("NCO.txt", "1\n2\n3\n4\n5\n6\n7 0101\n" + std::string(40, '0') + "0\n");
    // The seven lines at the top are a header, and the digits 0101 on the seventh are not data.
    // The 41 zeros make five bytes of 0x00 and then 0x7F; the 0xFF after them lies past the image.
    ASSERT_EQ(driver->LoadFpgaImage(205), 0);
    const std::vector<uint8_t>& fpga = machine->Fpga();
    EXPECT_EQ(std::vector<uint8_t>(fpga.begin(), fpga.begin() + 7), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x7F, 0xFF}));
    EXPECT_EQ(fpga[0x1FFE], 0x00);
    EXPECT_EQ(fpga[0x1FFF], 0x06);
    // Without a file the built-in image goes to its own slot.
    ASSERT_EQ(driver->LoadFpgaImage(202), 0);
    std::vector<uint8_t> packed;
    dorvix::ImageError error;
    // The expected bytes come from the same packer run on the source text, so this checks the slot
    // and the transfer, not the packing. The slot starts at 0x6000 and its length word, high byte
    // first, fills the last two bytes at 0x7FFE.
    ASSERT_TRUE(
        dorvix::PackFpgaBits(dorvix_test::ReadFile(std::string(VX_DORVIX_FIRMWARE) + "/auxclks.txt"), &packed, &error));
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), fpga.begin() + 0x6000));
    EXPECT_EQ(fpga[0x7FFE] << 8 | fpga[0x7FFF], int(packed.size()));
}

TEST_F(DorvixFirmwareImages, BadImagesSendNothingAndNameFileAndLine) {
    // Connecting may already have written to the box, so the check at the end is against this
    // count and not against zero.
    const int before = WriteRequests();
    std::string program = dorvix_test::ReadFile(std::string(VX_DORVIX_FIRMWARE) + "/dorvixurom.s28");
    const size_t third = program.find("S3", program.find("S3", program.find("S3") + 1) + 1);
    program[third + 10] = program[third + 10] == '0' ? '1' : '0';  // a data digit: the checksum no longer fits
    PutFile("dorvixurom.s28", program);
    EXPECT_EQ(driver->DownloadFirmware(209), -1);
    EXPECT_EQ(services.messages.back(), u"The firmware image \"dorvixurom.s28\" cannot be used: line 4: bad checksum.");

    // This input breaks two limits at once: 72000 bits would pack to 9000 bytes, more than the
    // 8190 below a length word at 0x1FFE, and the text is longer than 64000 bytes. Looking only
    // for the file name holds whichever is reported.
    PutFile("clkgen.txt", "1\n2\n3\n4\n5\n6\n7\n" + std::string(9000 * 8, '1'));
    EXPECT_EQ(driver->LoadFpgaImage(203), -1);
    EXPECT_NE(services.messages.back().find(u"clkgen.txt"), std::u16string::npos);

    // One character past the limit, the smallest file that must be refused for its size.
    PutFile("diocntrl.txt", std::string(64001, '0'));
    EXPECT_EQ(driver->LoadFpgaImage(204), -1);
    EXPECT_NE(services.messages.back().find(u"longer than 64000 bytes"), std::u16string::npos);
    PutFile("dorvixuram.s28", "");
    EXPECT_EQ(driver->BootLoaderDownload(208), -1);  // an empty file is an error, not a reason to fall back
    // An unchanged count means an image is checked to its end before its first record goes out:
    // the good lines ahead of the bad one were not sent either, so the box never holds half a
    // program.
    EXPECT_EQ(WriteRequests(), before);
    EXPECT_TRUE(machine->Program().empty());

    // A folder where the file should be is not a file: the built-in image is used.
    std::filesystem::create_directory(images.path() / "auxclks.txt");
    EXPECT_EQ(driver->LoadFpgaImage(202), 0);
}

}  // namespace

namespace {

// The staged module carries the stand-in images as NUL-terminated RCDATA 202..209.
TEST(DorvixModule, CarriesTheStandInImages) {
    namespace mods = platform::modules;
    std::string error;
    mods::Module* module = mods::LoadModule(std::filesystem::path(VX_DRIVER_PLUGINS) / "DorvixInterface.so", &error);
    ASSERT_NE(module, nullptr) << error;
    const std::pair<unsigned, const char*> images[] = {
        {202, "auxclks.txt"},   {203, "clkgen.txt"},    {204, "diocntrl.txt"},   {205, "NCO.txt"},
        {206, "dorvixram.s28"}, {207, "dorvixrom.s28"}, {208, "dorvixuram.s28"}, {209, "dorvixurom.s28"}};
    for (const auto& [id, file] : images) {
        const std::span<const uint8_t> data = mods::FindResourceData(module, mods::ResourceType::RCData, id);
        const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        // c_str() ends the comparison at the first NUL, so the terminator stored with the resource
        // does not count as a difference, while a NUL inside the text would cut it short and fail.
        EXPECT_EQ(text.c_str(), dorvix_test::ReadFile(std::string(VX_DORVIX_FIRMWARE) + "/" + file)) << id;
    }
    EXPECT_NE(mods::FindSymbol(module, "DllGetClassObject"), nullptr);
    // The resource spans point into the module's own data, so it is released only after the last
    // of them has been read.
    mods::FreeModule(module);
}

}  // namespace
