// The programming routines against devicesim's firmware side in-process: the requests they send, byte
// for byte where the device depends on it, the memories afterwards, progress, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/PlindoProgrammer.h"
#include "devicesim/plindo_device.h"
#include "firmware_images.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"

namespace {

namespace dev = platform::devices;
using firmwaretest::Bytes;

// Forwards to the device and logs every vendor request (direction, code, value, index, data).
class Recorder : public dev::UsbDeviceModel {
public:
    // `data` is the buffer as it stood before the device ran: the bytes sent for a write, and the
    // not yet filled reply buffer for a read.
    struct Request {
        bool in;
        uint8_t code;
        uint16_t value, index;
        Bytes data;
    };
    explicit Recorder(std::shared_ptr<devicesim::PlindoDevice> d) : device(std::move(d)) {}
    uint32_t Control(uint32_t code, const Bytes& in, Bytes& out, uint32_t* returned) override {
        // A vendor request arrives as a 10-byte block: direction in byte 0, code in byte 4, value
        // in bytes 6-7 and index in bytes 8-9, low byte first. Other control codes are forwarded
        // without a log entry.
        const bool vendor = code == dev::kIoctlVendorRequest && in.size() == 10;
        // Logged before the call below, because that call gets `out` by reference and may change
        // it.
        if (vendor) log.push_back({in[0] == 1, in[4], platform::LoadLe16(&in[6]), platform::LoadLe16(&in[8]), out});
        uint32_t r = device->Control(code, in, out, returned);
        return r;
    }
    // Picks requests by the high byte of their index, so Loader(0x06) finds an index of 0x0600.
    // The result is a copy in sending order.
    std::vector<Request> Loader(uint8_t sub) const {
        std::vector<Request> out;
        for (const Request& r : log)
            if (r.code == 251 && r.index >> 8 == sub) out.push_back(r);
        return out;
    }
    std::shared_ptr<devicesim::PlindoDevice> device;
    std::vector<Request> log;
};

// Replaces the programmer's hooks so that no test really sleeps: Wait only adds up the
// milliseconds. Both records keep growing over the routines a test runs, so an exact check needs a
// known starting point.
class TestProgrammer : public PlindoProgrammer {
public:
    void Progress(int percent) override { progress.push_back(percent); }
    void Wait(uint32_t ms) override { waited += ms; }
    std::vector<int> progress;
    uint32_t waited = 0;
};

class FirmwareRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        dev::SetUsbLinkBackend(&backend_);
    }
    void TearDown() override {
        // The driver closes while the backend is still installed. The backend is then withdrawn
        // because backend_ dies with the fixture.
        driver_.Close();
        dev::SetUsbLinkBackend(nullptr);
        ResetLinkStateForTests();
    }
    // A device of that product and version block with its firmware side.
    devicesim::FirmwareTarget* Plug(uint16_t vendor, uint16_t product, Bytes version,
                                    devicesim::FirmwareTarget::Options options = {}) {
        devicesim::DeviceConfig c = devicesim::DeviceConfig::ForProduct(product);
        c.vendor = vendor;
        c.versionBlock = std::move(version);
        auto device = std::make_shared<devicesim::PlindoDevice>(c);
        devicesim::FirmwareTarget* target = device->AttachFirmware(options);
        // A second Plug in the same test replaces the recorder, so its log starts empty, and uses
        // the same number 1. Target pointers from the earlier call should not be used after it.
        recorder_ = std::make_shared<Recorder>(device);
        backend_.Plug(1, recorder_);
        // EXPECT and not ASSERT, since a fatal gtest assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(driver_.Open(1));
        p_.device = &driver_;
        return target;
    }
    // Sets the programmer's fields by hand in place of ReadImage, with the same 256 spare bytes
    // past the capacity. `bytes` must fit that buffer, as memcpy does not check. What follows the
    // image is zero, and `banks` keeps its value.
    void Image(const Bytes& bytes, uint32_t base, uint32_t capacity) {
        p_.base = base;
        p_.capacity = capacity;
        p_.image.assign(size_t(capacity) + 256, 0);
        std::memcpy(p_.image.data(), bytes.data(), bytes.size());
        p_.length = uint32_t(bytes.size());
    }
    // Looks into the simulated memory directly and not through the driver, so checking it adds
    // nothing to the log.
    static Bytes Read(devicesim::FirmwareTarget* t, const char* memory, uint32_t address, size_t n) {
        Bytes b(n);
        t->Memory(memory)->Read(address, b.data(), n);
        return b;
    }
    Bytes Version() {
        int8_t major = 0, minor = 0;
        char mode[2] = {};
        EXPECT_TRUE(driver_.GetVersionBlock(&major, &minor, mode, 1));
        return {uint8_t(major), uint8_t(minor), uint8_t(mode[0])};
    }

    dev::UsbLinkModelBackend backend_;
    std::shared_ptr<Recorder> recorder_;
    PlindoDriver driver_{false};
    TestProgrammer p_;
};

TEST_F(FirmwareRoutines, LoadRamHoldsWritesInPiecesAndStarts) {
    auto* t = Plug(0x0547, 0x2131, {0, 0, 0});
    const Bytes image = firmwaretest::TaggedImage(2500, 3, 0, 1, 'B');
    Image(image, 0, 0x30000);
    ASSERT_TRUE(p_.LoadRam()) << p_.error;
    // Value and index are the low and high halves of the address. The whole log is compared, so an
    // extra request would fail too: 2500 bytes go as 1008 + 1008 + 484, between two one-byte
    // writes to 0x7F92.
    std::vector<std::pair<uint32_t, size_t>> writes;
    for (const auto& r : recorder_->log)
        writes.emplace_back(uint32_t(r.value) | uint32_t(r.index) << 16, r.data.size());
    EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, size_t>>{
                          {0x7F92, 1}, {0, 1008}, {1008, 1008}, {2016, 484}, {0x7F92, 1}}));
    // The 1 must come before the first piece and the 0 after the last, so the processor is held
    // while its memory changes.
    EXPECT_EQ(recorder_->log.front().data, Bytes{1});
    EXPECT_EQ(recorder_->log.back().data, Bytes{0});
    EXPECT_EQ(Read(t, "ram", 0, image.size()), image);
    // The same handle now answers as the loaded program.
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(driver_.GetVendorProduct(&vendor, &product));
    EXPECT_EQ(vendor, 0x0945);
    EXPECT_EQ(product, 3);
    EXPECT_EQ(Version(), (Bytes{0, 1, 'B'}));

    // One byte over 8192.
    Image(Bytes(8193, 1), 0, 0x30000);
    EXPECT_FALSE(p_.LoadRam());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorLength);
    // The oversized image is still set, so getting kErrorNoDevice here shows that the device is
    // checked before the length.
    p_.device = nullptr;
    EXPECT_FALSE(p_.LoadRam());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorNoDevice);
}

TEST_F(FirmwareRoutines, PagedFlashCarriesLengthAndChecksumWords) {
    auto* t = Plug(0x0945, 2, {2, 0, 'B'});
    Bytes image = firmwaretest::TaggedImage(0x1234, 2, 2, 5, 'F', 0x100);
    Image(image, 0x3000, 0x5000);
    ASSERT_TRUE(p_.ProgramPagedFlash()) << p_.error;
    // The expected words, worked out independently.
    platform::StoreLe32(&image[0x40], 0);
    // Order matters: the length goes in first and counts in the sum, while the checksum's own word
    // is still zero. Its complement is stored last. The tag at 0x100 stays clear of both words.
    platform::StoreLe32(&image[0x44], 0x1234);
    uint32_t sum = 0;
    for (uint8_t b : image) sum += b;
    platform::StoreLe32(&image[0x40], ~sum);
    EXPECT_EQ(Read(t, "flash", 0x3000, image.size()), image);
    EXPECT_EQ(Read(t, "flash", 0x3000 + 0x1234, 0x1300 - 0x1234), Bytes(0x1300 - 0x1234, 0));  // whole pages
    // Five requests at 0x1000 steps from 0x3000 end at 0x7000, so they span the capacity of 0x5000
    // and not just the image. ASSERT guards the index 4 used next.
    ASSERT_EQ(recorder_->Loader(0x06).size(), 5u);
    EXPECT_EQ(recorder_->Loader(0x06)[4].value, 0x7000);
    // 0x1234 bytes round up to 0x1300, which is 0x13 pages of 0x100.
    EXPECT_EQ(recorder_->Loader(0x05).size(), 0x13u);
    EXPECT_EQ(recorder_->Loader(0x18)[0].data, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(p_.progress.begin(), p_.progress.begin() + 7),
              (std::vector<int>{0, 5, 10, 15, 20, 25, 25}));
    EXPECT_EQ(p_.progress.back(), 100);
    EXPECT_EQ(Version(), (Bytes{2, 5, 'F'}));
}

TEST_F(FirmwareRoutines, BankedFlashErasesPollsAndProgramsTheMarkedBanks) {
    devicesim::FirmwareTarget::Options o;
    o.erasePolls = 3;
    auto* t = Plug(0x0945, 3, {0, 1, 'B'}, o);
    Bytes image(0x18000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
    Image(image, 0, 0x30000);
    // A bank is 0x4000 bytes, so bit 5 stands for 0x14000-0x17FFF, the last bank of this image.
    p_.banks = 0x2F;  // banks 0-3 and 5
    ASSERT_TRUE(p_.ProgramBankedFlash()) << p_.error;
    EXPECT_EQ(p_.waited, 2u * 500);  // two reads a try: the third try sees the erase done
    EXPECT_EQ(Read(t, "flash", 0, 0x10000), Bytes(image.begin(), image.begin() + 0x10000));
    EXPECT_EQ(Read(t, "flash", 0x10000, 0x4000), Bytes(0x4000, 0xFF));  // bank 4 passed over
    EXPECT_EQ(Read(t, "flash", 0x14000, 0x4000), Bytes(image.begin() + 0x14000, image.end()));
    // Bank 7 is not marked either, yet it is expected to hold 0 and not the 0xFF of bank 4.
    EXPECT_EQ(Read(t, "flash", 0x1C000, 0x4000), Bytes(0x4000, 0));
    std::vector<std::string> shown;
    for (const auto& d : t->Display()) shown.push_back(std::to_string(d.first) + ":" + d.second);
    // The three percentages match the three tries of the erase. The padding spaces let a shorter
    // text cover a longer one.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{"0:Erasing", "16:0%  ", "16:7%  ", "16:14%  ", "0:Program"}));
    EXPECT_EQ(std::vector<std::string>(shown.end() - 2, shown.end()),
              (std::vector<std::string>{"0:Success!", "16:     "}));
    EXPECT_EQ(p_.progress.back(), 100);

    // An erase that never ends: 40 polls, then error 10.
    o.erasePolls = 1000;
    // The image and the bank mask are still those set above; only the device is new, and `t`
    // belongs to the old one.
    Plug(0x0945, 3, {0, 1, 'B'}, o);
    EXPECT_FALSE(p_.ProgramBankedFlash());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorTimeout);
}

TEST_F(FirmwareRoutines, UpperFlashWritesFromTheUpperHalfAndCopies) {
    auto* t = Plug(0x0945, 5, {1, 1, 'V'});
    // The tag lies past 0x18000, in the part that gets written, so the version read at the end can
    // only change if that part arrives.
    Bytes image = firmwaretest::TaggedImage(0x1A000, 5, 1, 4, 'V', 0x18010);
    Image(image, 0, 0x30000);
    ASSERT_TRUE(p_.ProgramUpperFlash()) << p_.error;
    EXPECT_EQ(Read(t, "flash", 0x18000, 0x2000), Bytes(image.begin() + 0x18000, image.end()));
    EXPECT_EQ(Read(t, "flash", 0, 0x18000), Bytes(0x18000, 0xFF));
    // Three words, low byte first: 0x100000, 0x18000 and 0x18000.
    EXPECT_EQ(recorder_->Loader(0x11)[0].data,
              (Bytes{0x00, 0x00, 0x10, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x80, 0x01, 0x00}));
    EXPECT_EQ(p_.progress, (std::vector<int>{0, 0, 47, 100}));
    EXPECT_EQ(Version(), (Bytes{1, 4, 'V'}));
    // Exactly 0x18000 bytes leave nothing for the upper half, so the image is refused.
    Image(Bytes(0x18000, 1), 0, 0x30000);
    EXPECT_FALSE(p_.ProgramUpperFlash());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorLength);
}

TEST_F(FirmwareRoutines, OstroLoadsItsExtendedLoaderAndStagesImages) {
    auto* t = Plug(0x0945, 6, {1, 0, 'B'});
    Image(firmwaretest::TaggedImage(0x1800, 6, 1, 0, 'X'), PlindoProgrammer::kRamStart, 0x20000);
    ASSERT_TRUE(p_.LoadAndRun()) << p_.error;
    // The address 0x20000000, low byte first.
    EXPECT_EQ(recorder_->Loader(0x18)[0].data, (Bytes{0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(Version(), (Bytes{1, 0, 'X'}));

    const Bytes pm = firmwaretest::TaggedImage(0x5000, 6, 2, 3, 'P');
    Image(pm, 0x8000, 0x6000);
    // Cleared so that the final 100 comes from this routine and not from an earlier one.
    p_.progress.clear();
    ASSERT_TRUE(p_.ProgramPowerManager()) << p_.error;
    EXPECT_EQ(Read(t, "pm", 0x8000, pm.size()), pm);
    // Low byte first, the words are 0x8000 (the base), 0x20040000 and 0x5004, four more than the
    // image's 0x5000 bytes.
    EXPECT_EQ(recorder_->Loader(0x1B)[0].data,
              (Bytes{0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x04, 0x20, 0x04, 0x50, 0x00, 0x00}));
    EXPECT_EQ(p_.progress.back(), 100);

    const Bytes main = firmwaretest::TaggedImage(0x9000, 6, 3, 1, 'O', 0x20);
    Image(main, 0x10000000, 0x800000);
    ASSERT_TRUE(p_.ProgramMainFirmware(true)) << p_.error;
    // The simulated memory counts from 0, while the image was given the base 0x10000000.
    EXPECT_EQ(Read(t, "main", 0, main.size()), main);

    // A countdown that never reaches 0 fails after 40 polls; busy beyond the limit fails as well.
    devicesim::FirmwareTarget::Options stuck;
    stuck.stuck = true;
    // Starts in mode X, the mode the device answered with after LoadAndRun above.
    Plug(0x0945, 6, {1, 0, 'X'}, stuck);
    Image(Bytes(0x100, 7), 0, 0x80000);
    p_.waited = 0;
    EXPECT_FALSE(p_.ProgramFpga());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorTimeout);
    EXPECT_EQ(p_.waited, (3u + 40u) * 1000);  // two busy polls, the first count, 40 more
    devicesim::FirmwareTarget::Options busy;
    busy.busyPolls = 15;
    Plug(0x0945, 6, {1, 0, 'X'}, busy);
    EXPECT_FALSE(p_.ProgramFpga());
    EXPECT_EQ(p_.error, PlindoProgrammer::kErrorTimeout);
}

}  // namespace
