// The firmware upgrade sequence against devicesim processes, one device state each: every flash and
// memory is compared with its image afterwards and the device comes back with the new version.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "../../link/tests/firmware_images.h"
#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/FirmwareUpgrade.h"
#include "acquisition/sources/PlindoInterface.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"
#include "plindo_manager_fixture.h"

namespace plindomanagertest {
namespace {

using firmwaretest::Bytes;

// The CPLD program of the tests: erase, four rows, verify (the TAP of devicesim/firmware_target.h).
std::string CpldProgram() {
    std::string text = R"(ACTION PROGRAM = ERASE_ALL, WRITE_ROWS;
ACTION VERIFY = CHECK_ROWS;
DATA ROWS;
BOOLEAN ROW_DATA[128] = $0123456789ABCDEFFEDCBA9876543210;
ENDDATA;
PROCEDURE ERASE_ALL;
IRSCAN 8, $05;
WAIT 10 CYCLES, 2000 USEC;
ENDPROC;
PROCEDURE WRITE_ROWS USES ROWS;
INTEGER I;
FOR I = 0 TO 3;
IRSCAN 8, $02;
DRSCAN 8, I;
IRSCAN 8, $03;
DRSCAN 32, ROW_DATA[I * 32 + 31 .. I * 32];
NEXT I;
ENDPROC;
PROCEDURE CHECK_ROWS USES ROWS;
INTEGER I;
BOOLEAN OK;
FOR I = 0 TO 3;
IRSCAN 8, $02;
DRSCAN 8, I;
IRSCAN 8, $04;
DRSCAN 32, $0, COMPARE ROW_DATA[I * 32 + 31 .. I * 32], $FFFFFFFF, OK;
IF !OK THEN EXIT 11;
NEXT I;
ENDPROC;
)";
    // The CRC covers the whole text above and goes on as the last line, so it is computed here and
    // stays right when the program text is edited.
    char crc[16];
    std::snprintf(crc, sizeof crc, "CRC %04X;\n",
                  CJAM::Crc(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return text + crc;
}

// Runs upgrades against a simulated device and judges them by the device's own state. A test plugs
// a device through Control, puts the image files in the datasheets folder with Put, queues the
// user's answers in ui_.answers and starts the upgrade. Saved and Version then read back what the
// device holds, so a manager that merely reports success does not pass.
class FirmwareUpgrade : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        services_.imageVersion = FirmwareImageVersion;
        StartSimulator();
    }
    // Binary mode keeps CR LF headers and raw image bytes unchanged. The temporary stream closes
    // at the end of the statement, so the file is complete before the next step, and a second Put
    // under the same name replaces the contents.
    void Put(const char* name, const std::string& text) {
        std::ofstream(dir_ / "datasheets" / name, std::ios::binary) << text;
    }
    // The simulator writes the memory range to a file that is read back here. The file name is the
    // same for all calls, so the command has to be finished when Control returns; otherwise the
    // bytes of an earlier call could be read.
    Bytes Saved(const std::string& memory, uint32_t address, size_t length) {
        const std::string file = (dir_ / "saved.bin").string();
        Control("firmware-save 0 " + memory + " " + std::to_string(address) + " " + std::to_string(length) + " " +
                file);
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The device's version block now: major, minor, mode letter.
    Bytes Version() {
        // A separate driver asks the device itself, so the result does not depend on what the
        // manager remembers from before the upgrade.
        PlindoDriver d(false);
        EXPECT_TRUE(d.Open(0));
        int8_t major = 0, minor = 0;
        char mode[2] = {};
        EXPECT_TRUE(d.GetVersionBlock(&major, &minor, mode, 1));
        return {uint8_t(major), uint8_t(minor), uint8_t(mode[0])};
    }
    int Questions() const {
        int n = 0;
        for (const auto& t : ui_.texts) n += t.kind == 2;
        return n;
    }
    bool Said(const std::u16string& text) const { return ui_.Count(text) > 0; }
};

// No answer is queued and no question may appear: this device runs its firmware from RAM, so the
// upgrade leaves nothing permanent to confirm. The version moves from 1.5 to the 1.8 tagged in the
// image.
TEST_F(FirmwareUpgrade, CordvaneFromRamGetsItsFirmwareUnasked) {
    Control("plug 0 product=2 version=1.5:F");
    Control("firmware 0");
    const Bytes image = firmwaretest::TaggedImage(3000, 2, 1, 8, 'F');
    Put("Cordvane.hex", firmwaretest::IntelHex(image, 0));
    EXPECT_EQ(MakeManager(false)->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    EXPECT_EQ(Questions(), 0);
    EXPECT_EQ(Saved("ram", 0, image.size()), image);
    EXPECT_EQ(Version(), (Bytes{1, 8, 'F'}));
}

TEST_F(FirmwareUpgrade, CordvaneHardwareUpgradeProgramsTheCpld) {
    Control("plug 0 product=2 version=1.5:F");
    Control("firmware 0 hardware=0");
    const Bytes firmware = firmwaretest::TaggedImage(3000, 2, 1, 9, 'F');
    Put("Cordvane.hex", firmwaretest::IntelHex(firmware, 0));
    Put("mfgprog.hex", firmwaretest::IntelHex(firmwaretest::TaggedImage(2000, 2, 1, 9, 'M', 0x10, 9), 0));
    Put("usb.jam", CpldProgram());
    ui_.answers = {1};
    EXPECT_EQ(MakeManager(false)->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    ASSERT_EQ(Questions(), 1);
    // Index 0 also checks the order: the question has to be the first text of any kind that the
    // user sees.
    EXPECT_EQ(ui_.texts[0].text, u"Should Veltrix upgrade the Cordvane hardware from version 0 to version 1?");
    const Bytes rows = Saved("cpld", 0, 64);
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(platform::LoadLe32(&rows[0]), 0x76543210u);
    EXPECT_EQ(platform::LoadLe32(&rows[12]), 0x01234567u);
    EXPECT_EQ(Saved("ram", 0, firmware.size()), firmware);  // the firmware again after the loader
    EXPECT_EQ(Version(), (Bytes{1, 9, 'F'}));
}

TEST_F(FirmwareUpgrade, CordvaneAndPortletLoadersProgramTheirFlash) {
    struct Case {
        const char* plug;
        const char* file;
        uint16_t product;
    };
    for (const Case& c : {Case{"plug 0 product=2 version=2.0:B", "Cordvane2.hex", 2},
                          Case{"plug 0 product=256 version=1.2:B", "Portlet2.hex", 256}}) {
        Control(c.plug);
        Control("firmware 0");
        // The odd length, 0x2345, leaves a partial last piece for any even block size, so the end
        // of the image is tested as well.
        Bytes image = firmwaretest::TaggedImage(0x2345, c.product, 2, 6, 'F', 0x80);
        Put(c.file, firmwaretest::IntelHex(image, 0x3000));
        ui_.answers = {1};
        EXPECT_EQ(MakeManager(false)->UpgradeFirmware(0, kInvalidLinkHandle), 1) << c.file;
        // The flash differs from the file in two header words: the length at 0x44 and the
        // complement of the byte sum at 0x40. The order matters: the checksum field has to be zero
        // and the length in place before summing. The length 0x2345 itself adds 0x45 + 0x23 = 0x68
        // to the sum.
        platform::StoreLe32(&image[0x40], 0);
        platform::StoreLe32(&image[0x44], uint32_t(image.size()));
        uint32_t sum = 0;
        for (uint8_t b : image) sum += b;
        platform::StoreLe32(&image[0x40], ~sum);
        EXPECT_EQ(Saved("flash", 0x3000, image.size()), image) << c.file;
        EXPECT_EQ(Version(), (Bytes{2, 6, 'F'})) << c.file;
        // Both cases use slot 0, so the first device has to go before the next one is plugged.
        Control("unplug 0");
    }
}

TEST_F(FirmwareUpgrade, VoltvaneProgramsItsUpperFlash) {
    Control("plug 0 product=5 version=1.1:V");
    Control("firmware 0");
    const Bytes upper = firmwaretest::TaggedImage(0x2000, 5, 1, 3, 'V', 0x40);
    // The image starts above 0xFFFF, beyond the 16-bit address of an S1 record; S2 records carry
    // 24 bits.
    Put("Voltvane.S19", firmwaretest::SRecords(upper, 0x18000, 2));
    ui_.answers = {1};
    MakeManager(false);
    EXPECT_EQ(manager_->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    EXPECT_EQ(Saved("flash", 0x18000, upper.size()), upper);
    EXPECT_EQ(Version(), (Bytes{1, 3, 'V'}));
    EXPECT_EQ(ui_.progressPositions.back(), 98);
}

TEST_F(FirmwareUpgrade, BareWayvinWithBankFilesGetsBootCpldAndBanks) {
    Control("plug 0 vendor=0x0547 product=0x2131");
    Control("firmware 0");
    Put("WayvinBoot.hex", firmwaretest::IntelHex(firmwaretest::TaggedImage(1500, 3, 0, 1, 'B'), 0));
    Put("harrowby.jam", CpldProgram());
    // Banks 3 and 5; the common part carries the firmware's identity and its version tag (1.20).
    Bytes bank3 = firmwaretest::TaggedImage(0x10000, 3, 1, 20, 'F', 0x100, 3), bank5 = bank3;
    // The tag is eight characters followed by two binary bytes, major 1 and minor 0x14 = 20.
    // ImageVersion packs them as major * 0x10000 + minor, which gives the 0x10014 expected below.
    std::memcpy(&bank3[0x4000], "Version-\x01\x14", 10);
    // Copied after the tag is in place, so both files agree in the common part below 0xC000 and
    // differ in the bank above it.
    bank5 = bank3;
    std::fill(bank5.begin() + 0xC000, bank5.end(), 0x55);
    Put("Wayvin.h03", firmwaretest::IntelHex(bank3, 0));
    Put("Wayvin.h05", firmwaretest::IntelHex(bank5, 0));
    ui_.answers = {1};
    MakeManager(false);
    EXPECT_EQ(manager_->ImageVersion(3), 0x10014);
    EXPECT_EQ(manager_->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    // Bank n belongs at n * 0x4000: bank 3 at 0xC000, right after the common part, and bank 5 at
    // 0x14000. Bank 4 has no file and stays erased at 0xFF, while the top 16 KB are expected to be
    // zero.
    const Bytes flash = Saved("flash", 0, 0x20000);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 0x10000), bank3);
    EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x14000), Bytes(0x4000, 0xFF));
    EXPECT_EQ(Bytes(flash.begin() + 0x14000, flash.begin() + 0x18000), Bytes(0x4000, 0x55));
    EXPECT_EQ(Bytes(flash.begin() + 0x1C000, flash.end()), Bytes(0x4000, 0));
    EXPECT_EQ(platform::LoadLe32(&Saved("cpld", 0, 64)[4]), 0xFEDCBA98u);
    EXPECT_EQ(Version(), (Bytes{1, 20, 'F'}));
}

TEST_F(FirmwareUpgrade, TheFactoryManagerUpgradesABareControllerWhenItsScanFindsIt) {
    Put("WayvinBoot.hex", firmwaretest::IntelHex(firmwaretest::TaggedImage(1500, 3, 0, 1, 'B'), 0));
    const Bytes image = firmwaretest::TaggedImage(0x4000, 3, 1, 10, 'F', 0x100);
    Put("Wayvin_v0110.hex", firmwaretest::IntelHex(image, 0));
    AcquisitionSourceFactory factory;
    // The fixture's own sources go first, because manager_ is about to point to the manager the
    // factory creates.
    DropSources();
    manager_ = static_cast<PlindoManager*>(factory.CreatePlugAndPlay());
    dm_.SetDataSources(nullptr, manager_, nullptr);
    dm_.SetSourceConnected(manager_, true);
    manager_->Connect(0);
    EXPECT_EQ(manager_->ImageVersion(3), 0x1000A);
    Control("plug 0 vendor=0x0547 product=0x2131");
    Control("firmware 0");
    ui_.answers = {1};
    // UpgradeFirmware is not called here. The upgrade has to start from the service rounds, which
    // is why the device is plugged and the answer queued before the first of them.
    for (int i = 0; i < 3; ++i) Service();
    EXPECT_EQ(Saved("flash", 0, image.size()), image);
    EXPECT_EQ(Version(), (Bytes{1, 10, 'F'}));
}

// The expected positions fit calls * 100 / 820 in whole numbers: 8 calls give 0 and 9 give 1. A
// position is reported when it changes, so 821 calls give 1 to 99 and then 0, which makes 100
// reports. The player has no driver here, and its calls are still counted.
TEST_F(FirmwareUpgrade, PlayerProgressCounts820VectorsAsAWholeBar) {
    MakeManager(false);
    CJam jam(manager_, nullptr, 0);
    const uint8_t bits[1] = {};
    for (int i = 0; i < 821; ++i) jam.JtagVector(1, bits, bits, nullptr);
    ASSERT_EQ(ui_.progressPositions.size(), 100u);
    EXPECT_EQ(ui_.progressPositions[0], 1);  // after 9 calls
    EXPECT_EQ(ui_.progressPositions[98], 99);
    EXPECT_EQ(ui_.progressPositions[99], 0);  // 820 calls: the bar starts over
    EXPECT_EQ(jam.calls, 821);
}

// Kept at namespace scope so that the key hook reads it without a capture and the test can change
// it between rounds.
bool g_chordDown = false;

TEST_F(FirmwareUpgrade, CurrentWayvinCpldIsSkippedUnlessTheChordIsHeld) {
    SetServiceKeys({[](int key) { return g_chordDown && (key == kKeyControl || key == kKeyShift); }, nullptr});
    Put("WayvinBoot.hex", firmwaretest::IntelHex(firmwaretest::TaggedImage(1500, 3, 0, 1, 'B'), 0));
    Put("harrowby.jam", CpldProgram());
    Bytes image = firmwaretest::TaggedImage(0x4000, 3, 1, 21, 'F', 0x100);
    std::memcpy(&image[0x3000], "Version-", 8);  // not at 0x4000: the name and header give the version
    Put("Wayvin.hex", "Version-0121\r\n" + firmwaretest::IntelHex(image, 0));
    for (bool chord : {false, true}) {
        g_chordDown = chord;
        Control("plug 0 product=3 version=1.0:F");
        Control("firmware 0 cpld=current");
        ui_.answers = {1};
        MakeManager(false);
        EXPECT_EQ(manager_->ImageVersion(3), 0x10015);
        EXPECT_EQ(manager_->UpgradeFirmware(0, kInvalidLinkHandle), 1);
        // Without the chord the CPLD keeps its erased words; with it, row 0 is programmed. The
        // flash is written in both rounds, so the chord affects the CPLD step alone.
        EXPECT_EQ(platform::LoadLe32(&Saved("cpld", 0, 64)[0]), chord ? 0x76543210u : 0xFFFFFFFFu) << chord;
        EXPECT_EQ(Saved("flash", 0, 0x4000), image);
        EXPECT_EQ(Version(), (Bytes{1, 21, 'F'}));
        Control("unplug 0");
    }
    g_chordDown = false;
    // The key hook outlives the test unless it is cleared, and later tests would then go through
    // it.
    SetServiceKeys({});
}

TEST_F(FirmwareUpgrade, OstroBootLoaderExtendedLoaderAndThreeStagedImages) {
    Control("plug 0 product=6 version=1.0:B");
    Control("firmware 0");
    Put("ostrobootx.srec", firmwaretest::SRecords(firmwaretest::TaggedImage(0x1200, 6, 1, 0, 'X'), 0x20000000));
    const Bytes pm = firmwaretest::TaggedImage(0x3000, 6, 2, 1, 'P', 0x10, 5);
    const Bytes fpga = firmwaretest::TaggedImage(0x4100, 6, 3, 2, 'G', 0x10, 6);
    const Bytes main = firmwaretest::TaggedImage(0x6000, 6, 4, 3, 'O', 0x10, 7);
    Put("ostromsp430.srec", "Version-0201\r\n" + firmwaretest::SRecords(pm, 0x8000, 1));
    // The FPGA image is raw binary behind a text line. The comparison from offset 0 below shows
    // that the line is removed before the bytes reach the device.
    Put("ostrofpga.rbf", "Version-0302\r\n" + std::string(fpga.begin(), fpga.end()));
    Put("ostro.srec", "Version-0403\r\n" + firmwaretest::SRecords(main, 0x10000000));
    ui_.answers = {1, 1};
    MakeManager(false);
    EXPECT_EQ(manager_->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    EXPECT_EQ(Saved("pm", 0x8000, pm.size()), pm);
    EXPECT_EQ(Saved("fpga", 0, fpga.size()), fpga);
    EXPECT_EQ(Saved("main", 0, main.size()), main);
    EXPECT_TRUE(Said(LoadResString(veltrix_texts::kTextOstroFirmwareWritten).ToU16()));
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(0));
    // The three components have different versions, 4.3, 3.2 and 2.1, so a mix-up of their order
    // or of the images shows up here.
    uint32_t firmware = 0, fpgaVersion = 0, power = 0;
    ASSERT_TRUE(d.GetComponentVersions(&firmware, &fpgaVersion, &power));
    EXPECT_EQ(firmware, 0x40003u);
    EXPECT_EQ(fpgaVersion, 0x30002u);
    EXPECT_EQ(power, 0x20001u);
    EXPECT_EQ(Version(), (Bytes{4, 3, 'O'}));
}

TEST_F(FirmwareUpgrade, DecliningOrACorruptImageWritesNothing) {
    Control("plug 0 product=256 version=1.2:B");
    Control("firmware 0");
    Bytes image = firmwaretest::TaggedImage(0x800, 256, 2, 6, 'F');
    std::string text = firmwaretest::IntelHex(image, 0x3000);
    Put("Portlet2.hex", text);
    ui_.answers = {2};
    // Declining counts as a handled upgrade and returns 1, whereas the unreadable image further
    // down returns 0.
    EXPECT_EQ(MakeManager(false)->UpgradeFirmware(0, kInvalidLinkHandle), 1);
    EXPECT_EQ(Saved("flash", 0x3000, 0x800), Bytes(0x800, 0xFF));
    EXPECT_EQ(Version(), (Bytes{1, 2, 'B'}));

    text[text.find('\n') - 1] ^= 1;  // the first record's checksum
    Put("Portlet2.hex", text);
    ui_.answers = {1};
    EXPECT_EQ(manager_->UpgradeFirmware(0, kInvalidLinkHandle), 0);
    EXPECT_TRUE(Said(u"Failed to find firmware."));
    EXPECT_EQ(Saved("flash", 0x3000, 0x800), Bytes(0x800, 0xFF));
    EXPECT_EQ(ui_.depth, 0);  // the progress display ended
}

// A device that answers the JTAG requests and records them (code, value, data).
class JtagRecorder : public platform::devices::UsbDeviceModel {
public:
    struct Request {
        uint8_t code;
        uint16_t value;
        Bytes data;
    };
    std::vector<Request> log;
    bool failClock = false;
    uint32_t Control(uint32_t code, const Bytes& in, Bytes& out, uint32_t* returned) override {
        *returned = 0;
        if (code == platform::devices::kIoctlGetDescriptor) {
            out.assign(out.size(), 0);
            *returned = uint32_t(std::min<size_t>(18, out.size()));
            return 0;
        }
        if (code != platform::devices::kIoctlVendorRequest || in.size() != 10) return 0;
        // Logged before the answer is filled in, so data holds what the caller sent, and before
        // the failure check, so a refused request is in the log too.
        log.push_back({in[4], platform::LoadLe16(&in[6]), out});
        if (in[4] == 244 && failClock) return platform::devices::kUsbErrorGenFailure;
        // Reads return all ones, which makes the masking of unused bits visible: a last byte with
        // four captured bits has to come out as 0x0F.
        if (in[0] == 1) std::fill(out.begin(), out.end(), 0xFF);
        *returned = uint32_t(out.size());
        return 0;
    }
};

TEST(CJamHooks, VectorsGoOutInPiecesOf128AndAFailureLatches) {
    ResetLinkStateForTests();
    platform::devices::UsbLinkModelBackend backend;
    platform::devices::SetUsbLinkBackend(&backend);
    auto device = std::make_shared<JtagRecorder>();
    backend.Plug(3, device);
    {
        PlindoDriver driver(false);
        ASSERT_TRUE(driver.Open(3));
        CJam jam(nullptr, &driver, 0);
        EXPECT_TRUE(jam.VectorMode());
        Bytes tms(38, 0), tdi(38, 0), tdo(38, 0);
        // Bit 299 is bit 3 of byte 37, since 37 * 8 + 3 = 299.
        tms[37] = 0x08;  // the last of 300 bits
        for (size_t i = 0; i < tdi.size(); ++i) tdi[i] = uint8_t(i);
        EXPECT_EQ(jam.JtagVector(300, tms.data(), tdi.data(), tdo.data()), 0);
        std::vector<std::pair<int, int>> requests;
        for (const auto& r : device->log) requests.emplace_back(r.code, r.value);
        EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{
                                {245, 128}, {246, 128}, {245, 128}, {246, 128}, {245, 44}, {246, 44}}));
        // The last piece: 6 bytes of TMS at 0, 6 of TDI at 16, the rest zero.
        Bytes last(32, 0);
        // The last piece starts at bit 256, which is byte 32, so byte 37 of the TMS buffer lands
        // at index 5 and the TDI bytes are 32 to 37.
        last[5] = 0x08;
        for (int i = 0; i < 6; ++i) last[size_t(16 + i)] = uint8_t(32 + i);
        EXPECT_EQ(device->log[4].data, last);
        EXPECT_EQ(device->log[5].data.size(), 6u);
        EXPECT_EQ(tdo[37], 0x0F);  // 44 bits captured in the last 6 bytes: 4 bits of the last
        EXPECT_EQ(jam.calls, 1);

        EXPECT_EQ(jam.JtagIo(1, 0, 0), 1);
        EXPECT_EQ(device->log.back().value, 1);
        device->failClock = true;
        EXPECT_EQ(jam.JtagIo(0, 1, 0), 0);
        EXPECT_EQ(jam.ok, 0);
        // Counted after the refused request. The model refuses code 244 alone and would still
        // answer the vector's 245 and 246, so an unchanged log shows that the player itself
        // stopped sending.
        const size_t sent = device->log.size();
        jam.JtagIo(1, 1, 0);
        jam.JtagVector(8, tms.data(), tdi.data(), nullptr);
        EXPECT_EQ(device->log.size(), sent);  // nothing more once a request failed
    }
    // The backend is a local object, so it is taken out before it goes out of scope, and after the
    // block above has destroyed the driver that used it.
    platform::devices::SetUsbLinkBackend(nullptr);
    ResetLinkStateForTests();
}

}  // namespace
}  // namespace plindomanagertest
