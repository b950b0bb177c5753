// The computer's side against an ostro-unit process: the link driver finds the unit by the descriptor
// its firmware wrote, reads its identification, and moves a file through the remote file requests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "app/import/ExperimentImport.h"
#include "fw/apps/data_files.h"
#include "fw/platform/archive.h"
#include "fw/platform/disks.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/platform/usb_gps.h"
#include "fw/platform/usb_hid.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_printer.h"
#include "fw/platform/usb_remote_unit.h"
#include "fw/platform/usb_spectrometer.h"
#include "ostro/headless_host.h"
#include "ostro/real_unit.h"
#include "ostro/unit_mirror.h"
#include "ostro/unit_program.h"
#include "ostro/unit_scenario.h"
#include "ostro/unit_tools.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/imaging/png.h"
#include "platform/process.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "import_fixture.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

constexpr int kIndex = 3;

class SimUnit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempFolder("ostro-unit-link");
        data_ = new testsupport::TempFolder("ostro-unit-data");
        unit_ = new std::optional<platform::Process>(platform::Process::Start(
            VX_OSTRO_UNIT, {"--folder", folder_->str(), "--index", std::to_string(kIndex), "--data", data_->str()}));
        ASSERT_TRUE(unit_->has_value());
        std::string why;
        ASSERT_TRUE(
            testsupport::WaitForServerOf(**unit_, "ostro-unit", folder_->path(), ostro::UnitControlName(kIndex), &why))
            << why;
        std::string answer;
        ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder_->str(), "status", &answer, testsupport::kControlBoundMs,
                                                    ostro::UnitControlName(kIndex)));
        EXPECT_EQ(answer, "serving " + std::to_string(kIndex));
    }
    static void TearDownTestSuite() {
        std::string answer;
        EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder_->str(), "quit", &answer, testsupport::kControlBoundMs,
                                                    ostro::UnitControlName(kIndex)))
            << answer;
        int code = -1;
        EXPECT_TRUE(testsupport::Ended(**unit_, "ostro-unit", &code));
        EXPECT_EQ(code, 0);
        delete unit_;
        delete data_;
        delete folder_;
    }

    SimUnit() : env_(dev::kUsbLinkDirVariable, folder_->str().c_str()) {}

    // The driver on the unit's slot.
    static std::unique_ptr<PlindoDriver> OpenUnit() {
        auto driver = std::make_unique<PlindoDriver>(false);
        EXPECT_TRUE(driver->Open(kIndex));
        return driver;
    }

    static inline testsupport::TempFolder* folder_ = nullptr;
    static inline testsupport::TempFolder* data_ = nullptr;
    static inline std::optional<platform::Process>* unit_ = nullptr;
    testsupport::ScopedEnv env_;
};

TEST_F(SimUnit, IdentifiesItselfFromTheFirmware) {
    auto unit = OpenUnit();
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(unit->GetVendorProduct(&vendor, &product));
    EXPECT_EQ(vendor, 0x0945);
    EXPECT_EQ(product, 0x0006);

    char text[64] = {};
    int8_t major = 0, minor = 0;
    ASSERT_TRUE(unit->GetVersionBlock(&major, &minor, text, 64));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(uint8_t(minor), 0x2C);
    EXPECT_EQ(text[0], 'G');  // the unit's firmware runs
    EXPECT_EQ(std::string(text + 1, 12), "Wayvin Ostro");

    uint8_t info[64] = {};
    uint32_t got = 0;
    ASSERT_TRUE(unit->VendorRequestIn(132, 0, 0, info, sizeof info, &got));
    EXPECT_EQ(Bytes(info, info + got), Bytes({0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01}));
    // An address outside the frame buffer and the pointer block is refused.
    uint8_t memory[16];
    EXPECT_TRUE(unit->ReadMemory(16, 0x10000, memory));
    EXPECT_FALSE(unit->ReadMemory(16, 0x100000, memory));
}

// What the computer decides upgrades on: the version words (firmware 1.44, the installed core, the version
// its upgrade image carries, and the board's power manager 1.03) and the running firmware's model letter.
TEST_F(SimUnit, AnswersTheInstalledVersionWords) {
    auto unit = OpenUnit();
    ASSERT_EQ(fw::kInstalledFpgaVersion, 0x0100);
    uint8_t words[6] = {};
    uint32_t got = 0;
    ASSERT_TRUE(unit->VendorRequestIn(251, 0, 0x1E00, words, sizeof words, &got));
    EXPECT_EQ(Bytes(words, words + got), Bytes({0x2C, 0x01, 0x00, 0x01, 0x03, 0x01}));
    uint32_t firmware = 0, core = 0, power = 0;
    ASSERT_TRUE(unit->GetComponentVersions(&firmware, &core, &power));
    EXPECT_EQ(core, 0x10000u);  // 1.00 as the computer compares it
    // The running unit names itself by its model letter, so the computer takes it for no loader.
    bool blank = true;
    EXPECT_FALSE(unit->IsProgramMemoryBlank(&blank));
}

// The shell's mirror reads the unit's frame in five pieces, then its whole 1284-byte pointer block.
TEST_F(SimUnit, MirrorReadsTheFrameAndTheWholePointerBlock) {
    auto unit = OpenUnit();
    ostro::UnitMirror mirror;
    bool complete = false;
    for (int firing = 0; firing < 5; ++firing) {
        ASSERT_TRUE(mirror.Step(*unit, &complete)) << firing;
        EXPECT_EQ(complete, firing == 4) << firing;
    }
    EXPECT_EQ(mirror.key(), 0) << "no key held on the unit";
}

TEST_F(SimUnit, FileWrittenListsAndReadsBackByteForByte) {
    auto unit = OpenUnit();
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
    const uint16_t out = unit->FileOpen(u"\\\\__ram\\experiments\\a.ostro", 0, 0, true);
    ASSERT_NE(out, 0);
    for (size_t at = 0; at < data.size(); at += 8192)
        ASSERT_TRUE(unit->FileWrite(out, data.data() + at, uint32_t(std::min<size_t>(8192, data.size() - at))));
    ASSERT_TRUE(unit->FileClose(out));

    const uint16_t folder = unit->FileOpen(u"\\\\__ram\\experiments", 0, 0, false);
    ASSERT_NE(folder, 0);
    const uint16_t entry = unit->NextDirectoryEntry(folder);
    ASSERT_NE(entry, 0);
    uint8_t record[kPlindoFileRecordSize] = {};
    ASSERT_TRUE(unit->FindFile(entry, record));
    EXPECT_EQ(platform::LoadLe32(record + 12), data.size());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record + 28), 7), u"a.ostro");
    EXPECT_EQ(unit->NextDirectoryEntry(folder), 0);  // the only file
    Bytes back;
    uint8_t piece[16384];
    for (uint32_t got = 1; got;) {
        ASSERT_TRUE(unit->FileRead(entry, piece, sizeof piece, &got));
        back.insert(back.end(), piece, piece + got);
    }
    EXPECT_EQ(back, data);
    EXPECT_TRUE(unit->FileClose(folder));
}

// A device simulator serves the same folder beside the unit: each answers at its own index.
TEST_F(SimUnit, ServesOneFolderBesideTheDeviceSimulator) {
    testsupport::DevicesimLauncher devicesim;
    testsupport::DevicesimOptions options;
    options.folder = folder_->path();
    options.lines = {"plug 0 product=2 version=1.0:F"};
    options.exportFolder = false;
    std::string error;
    ASSERT_TRUE(devicesim.Start(VX_DEVICESIM, options, &error)) << error;
    devicesim.Send("status");  // answered once its scenario lines have run
    ZarvoUSBDriver sensorLink;
    ASSERT_TRUE(sensorLink.Open(0));
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(sensorLink.GetVendorProduct(&vendor, &product));
    EXPECT_EQ(product, 2);
    auto unit = OpenUnit();
    ASSERT_TRUE(unit->GetVendorProduct(&vendor, &product));
    EXPECT_EQ(product, 6);
    sensorLink.Close();
}

// A simulator with the unit as its real unit: its remote volumes are the unit's disks, every request
// going over the link to the unit's firmware.
TEST_F(SimUnit, SimulatorsRemoteVolumesReachTheUnit) {
    ZarvoUSBDriver link;
    ASSERT_TRUE(link.Open(kIndex));
    ostro::RealUnit real(link);
    ostro::HeadlessHost host(ostro::HeadlessHost::Time::Real);
    host.SetRealUnit(&real);
    {
        fw::UsbRemoteUnit remote;
        remote.controller = &fw::UsbController::Sie(0);
        remote.CreateVolumes();
        const std::string text = "written by the simulator on the unit";
        {
            fw::FileStream out;
            ASSERT_TRUE(out.Create(u"\\\\__rram0\\from-sim.txt", 0, 0, true));
            ASSERT_TRUE(out.Write(text.data(), uint16_t(text.size())));
        }
        EXPECT_GT(remote.GetVolume(0)->TotalKB(), 0u);
        EXPECT_GT(remote.GetVolume(0)->FreeKB(), 0u);

        auto unit = OpenUnit();
        const uint16_t h = unit->FileOpen(u"\\\\__ram\\from-sim.txt", 0, 0, false);
        ASSERT_NE(h, 0);
        char back[64] = {};
        uint32_t got = 0;
        ASSERT_TRUE(unit->FileRead(h, back, sizeof back, &got));
        EXPECT_EQ(std::string(back, got), text);
        unit->FileClose(h);
    }
    host.SetRealUnit(nullptr);
}

}  // namespace

namespace {

// Bad scenario lines name their file and line.
TEST(SimUnitScenario, BadLinesNameFileAndLine) {
    testsupport::TempFolder dir("unit-scenario");
    const auto image = dir.Put("stick.img", std::string(512 * 8, '\0'));
    struct Case {
        std::string text, error;
    } cases[] = {
        {"# nothing\nplug 0 product=6\n", ":2: unknown command plug"},
        {"usb\n", ":1: usb takes: storage <image> [sector size]"},
        {"usb storage stick.img 700\n", ":1: sector size 700 is not 512, 1024, 2048 or 4096"},
        {"usb storage stick.img\nusb storage stick.img\n", ":2: SIE 2 already has a device"},
        {"\nusb storage missing.img\n", ":2: "},
        {"usb storage stick.img port=1\n", ":1: no hub with a port 1"},
        {"usb hub 2\nusb storage stick.img port=3\n", ":2: no hub with a port 3"},
        {"usb hub 2\nusb storage stick.img port=1\nusb keyboard port=1\n", ":3: hub port 1 already has a device"},
        {"usb hub 8\n", ":1: hub takes its number of ports, 1..7"},
        {"usb hub 2\nusb keyboard 0000040000 port=2\n", ":2: report 0000040000 is not 8 bytes in hex"},
        {"usb hub 2\nusb mouse 0010 port=2\n", ":2: report 0010 is not 3 bytes in hex"},
        {"usb unit 5\n", ":1: unit takes nothing more"},
    };
    for (const Case& c : cases) {
        const auto file = dir.Put("s.txt", c.text);
        ostro::UnitScenario scenario;
        std::string error;
        EXPECT_FALSE(scenario.Run(file, &error)) << c.text;
        EXPECT_EQ(error.rfind(file.string() + c.error, 0), 0u) << error;
    }
    ostro::UnitScenario good;
    std::string error;
    ASSERT_TRUE(good.Run(dir.Put("ok.txt", "# a stick\nusb storage " + image.string() + "\n"), &error)) << error;
    EXPECT_TRUE(good.HasDevice());
}

// "stick.img" in the folder: an 8 MB FAT16 disk labelled STICK holding HELLO.TXT with the text.
bool StickImage(const testsupport::TempFolder& folder, const std::string& text) {
    const auto image = folder.path() / "stick.img";
    const auto hello = folder.Put("hello.txt", text);
    return std::system(("mkfs.fat -C '" + image.string() +
                        "' -S 512 -F 16 -n STICK 16384 >/dev/null 2>&1 && mcopy -i '" + image.string() + "' '" +
                        hello.string() + "' ::HELLO.TXT")
                           .c_str()) == 0;
}

// A simulator whose real unit has a stick on its SIE 2: the simulator enumerates and mounts it, every
// transfer going through the unit's pipe pass-through.
TEST(SimUnitDevices, SimulatorMountsTheStickOnTheUnit) {
    testsupport::TempFolder folder("ostro-unit-stick"), data("ostro-unit-stick-data");
    ASSERT_TRUE(StickImage(folder, "hello from the stick"));
    const auto scenario = folder.Put("unit.txt", "usb storage stick.img\n");
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, folder.str().c_str());
    auto unit = platform::Process::Start(VX_OSTRO_UNIT, {"--folder", folder.str(), "--index", "4", "--data", data.str(),
                                                         "--scenario", scenario.string()});
    ASSERT_TRUE(unit.has_value());
    std::string answer;
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", folder.path(), ostro::UnitControlName(4), &why))
        << why;
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "status", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(4)));
    {
        ZarvoUSBDriver link;
        ASSERT_TRUE(link.Open(4));
        ostro::RealUnit real(link);
        ostro::HeadlessHost host(ostro::HeadlessHost::Time::Real);
        host.SetRealUnit(&real);
        fw::UsbController::ToggleAttachedDevice();
        ASSERT_NE(fw::UsbController::Sie(1).attached(), nullptr);
        fw::Volume* stick = fw::GetUsbDriveVolume(0);
        ASSERT_NE(stick, nullptr);
        fw::FileStream file;
        ASSERT_TRUE(file.Open((u"\\\\" + stick->GetName() + u"\\HELLO.TXT").c_str()));
        char text[64] = {};
        uint16_t got = 0;
        ASSERT_TRUE(file.Read(text, sizeof text, &got));
        EXPECT_EQ(std::string(text, got), "hello from the stick");
        file.Close();
        fw::UsbController::ToggleAttachedDevice();
        host.SetRealUnit(nullptr);
    }
    EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "quit", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(4)));
    int code = -1;
    EXPECT_TRUE(testsupport::Ended(*unit, "ostro-unit", &code));
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// The printer's output file in the user's own folder takes each transfer at its end; in a folder others can
// write, a link another user planted at its name is not printed through (the linked file stays as it was).
TEST(SimUnitDevices, ThePrintersOutputIsNotWrittenThroughALinkAnotherUserPlanted) {
    testsupport::TempFolder folder("ostro-unit-printer-link");
    const bool root = ::geteuid() == 0;
    std::filesystem::create_directories(folder / "own");
    std::filesystem::create_directories(folder / "shared");
    testsupport::WriteFile(folder / "private", "the user's own");
    std::filesystem::create_symlink(folder / "private", folder / "shared" / "printed.bin");
    if (root) {
        ASSERT_EQ(::chmod((folder / "shared").c_str(), 01777), 0);
        ASSERT_EQ(::lchown((folder / "shared" / "printed.bin").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* what;
        std::filesystem::path output;
        bool printed;
    } cases[] = {{"the user's folder", folder / "own" / "printed.bin", true},
                 {"a link planted in a shared folder", folder / "shared" / "printed.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.printed && !root) continue;  // only root can give the link another owner
        ostro::UsbPrinterModel printer(c.output, "MFG:Zarvo;MDL:Test;");
        uint8_t page[] = {'a', 'b'};
        uint32_t count = 0;
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(printer.Transfer(0x02, false, page, 2, &count),
                      c.printed ? devicesim::UsbDeviceModel::kDone : devicesim::UsbDeviceModel::kStalled);
        if (c.printed) {
            EXPECT_EQ(testsupport::ReadFile(c.output), "abab");
        }
    }
    EXPECT_EQ(testsupport::ReadFile(folder / "private"), "the user's own");
}

// The unit's printer as the simulator's current printer: print data lands in the printer's file, the
// class requests answer through the control pass-through.
TEST(SimUnitDevices, SimulatorPrintsOnTheUnitsPrinter) {
    testsupport::TempFolder folder("ostro-unit-printer"), data("ostro-unit-printer-data");
    const auto scenario = folder.Put("unit.txt", "usb printer printed.bin MFG:Zarvo;MDL:Test;\n");
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, folder.str().c_str());
    auto unit = platform::Process::Start(VX_OSTRO_UNIT, {"--folder", folder.str(), "--index", "2", "--data", data.str(),
                                                         "--scenario", scenario.string()});
    ASSERT_TRUE(unit.has_value());
    std::string answer;
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", folder.path(), ostro::UnitControlName(2), &why))
        << why;
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "status", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(2)));
    {
        ZarvoUSBDriver link;
        ASSERT_TRUE(link.Open(2));
        ostro::RealUnit real(link);
        ostro::HeadlessHost host(ostro::HeadlessHost::Time::Real);
        host.SetRealUnit(&real);
        fw::UsbController::ToggleAttachedDevice();
        fw::UsbPrinter* printer = fw::CurrentPrinter();
        ASSERT_NE(printer, nullptr);
        const std::string page =
            "\x1B"
            "E page one\f";
        ASSERT_TRUE(printer->Write(reinterpret_cast<const uint8_t*>(page.data()), uint16_t(page.size()), nullptr));
        ASSERT_TRUE(printer->Write(reinterpret_cast<const uint8_t*>("!"), 1, nullptr));
        const uint8_t deviceId[8] = {0xA1, 0, 0, 0, 0, 0, 64, 0};
        uint8_t id[64] = {};
        uint16_t got = 0;
        ASSERT_TRUE(printer->Read(id, sizeof id, &got, deviceId));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, got - 2), "MFG:Zarvo;MDL:Test;");
        EXPECT_EQ((id[0] << 8) | id[1], got);
        const uint8_t portStatus[8] = {0xA1, 1, 0, 0, 0, 0, 1, 0};
        ASSERT_TRUE(printer->Read(id, 1, &got, portStatus));
        EXPECT_EQ(id[0], 0x18);
        EXPECT_EQ(testsupport::ReadFile(folder / "printed.bin"), page + "!");
        fw::UsbController::ToggleAttachedDevice();
        EXPECT_EQ(fw::CurrentPrinter(), nullptr);
        host.SetRealUnit(nullptr);
    }
    EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "quit", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(2)));
    int code = -1;
    EXPECT_TRUE(testsupport::Ended(*unit, "ostro-unit", &code));
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// The unit in a folder of its own, with a scenario, for one test.
class ScenarioUnit {
public:
    // The unit keeps its files in `dataFolder`, or in a folder of its own when none is given.
    ScenarioUnit(const std::string& scenarioText, const std::string& extraName = {}, const std::string& extra = {},
                 const std::filesystem::path& dataFolder = {})
        : env_(dev::kUsbLinkDirVariable, folder_.str().c_str()) {
        if (!extraName.empty()) folder_.Put(extraName, extra);
        const auto scenario = folder_.Put("unit.txt", scenarioText);
        const std::string data = dataFolder.empty() ? data_.str() : dataFolder.string();
        unit_ = platform::Process::Start(VX_OSTRO_UNIT, {"--folder", folder_.str(), "--index", "1", "--data", data,
                                                         "--scenario", scenario.string()});
        std::string answer;
        ready_ = unit_ &&
                 testsupport::WaitForServerOf(*unit_, "ostro-unit", folder_.path(), ostro::UnitControlName(1)) &&
                 dev::UsbLinkServer::SendControl(folder_.str(), "status", &answer, testsupport::kControlBoundMs,
                                                 ostro::UnitControlName(1));
        if (ready_) ready_ = link_.Open(1);
        host_.SetRealUnit(&real_);
    }
    ~ScenarioUnit() {
        host_.SetRealUnit(nullptr);
        link_.Close();
        std::string answer;
        dev::UsbLinkServer::SendControl(folder_.str(), "quit", &answer, testsupport::kControlBoundMs,
                                        ostro::UnitControlName(1));
        int code = -1;
        EXPECT_TRUE(unit_ && testsupport::Ended(*unit_, "ostro-unit", &code));
        EXPECT_EQ(code, 0);
    }
    bool ready() const { return ready_; }

private:
    testsupport::TempFolder folder_{"ostro-unit-sie2"}, data_{"ostro-unit-sie2-data"};
    testsupport::ScopedEnv env_;
    std::optional<platform::Process> unit_;
    bool ready_ = false;
    ZarvoUSBDriver link_;
    ostro::RealUnit real_{link_};
    ostro::HeadlessHost host_{ostro::HeadlessHost::Time::Real};
};

TEST(SimUnitDevices, SimulatorReadsTheUnitsGpsReceiver) {
    ScenarioUnit unit("usb gps nmea.txt\n", "nmea.txt", "$GPGGA,123519,4807.038,N\r\n$GPRMC,225446,A\r\n");
    ASSERT_TRUE(unit.ready());
    fw::UsbController::ToggleAttachedDevice();
    auto* gps = dynamic_cast<fw::UsbGpsReceiver*>(fw::UsbController::Sie(1).attached());
    ASSERT_NE(gps, nullptr);
    for (int i = 0; i < 3; ++i) gps->Poll();
    EXPECT_EQ(fw::GpsState().Slot(2), fw::WString(u"$GPGGA,123519,4807.038,N"));
    EXPECT_EQ(fw::GpsState().Slot(4), fw::WString(u"$GPRMC,225446,A"));
    fw::UsbController::ToggleAttachedDevice();
}

TEST(SimUnitDevices, SimulatorReadsTheUnitsSpectrometer) {
    ScenarioUnit unit("usb spectrometer 0x1012 400.5 0.25 0 0\n");
    ASSERT_TRUE(unit.ready());
    fw::UsbController::ToggleAttachedDevice();
    auto* s = dynamic_cast<fw::UsbSpectrometer*>(fw::UsbController::Sie(1).attached());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fw::CurrentSpectrometer(), s);
    std::vector<float> values(size_t(s->pixels()));
    ASSERT_TRUE(s->ReadWavelengths(values.data()));
    EXPECT_FLOAT_EQ(values[0], 400.5f);
    EXPECT_FLOAT_EQ(values[100], 425.5f);
    ASSERT_TRUE(s->RequestSpectrum());
    ASSERT_TRUE(s->ReadSpectrum(values.data(), false));
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[3839], float(ostro::UsbSpectrometerModel::RampValue(3839)));
    fw::UsbController::ToggleAttachedDevice();
}

// A hub on the unit's SIE 2 with a stick and a keyboard behind it: the unit's firmware serves the hub, the
// stick mounts as the unit's volume "__STICK", whose file the computer reads through the link, beside the
// keyboard on another port.
TEST(SimUnitDevices, AStickBehindAHubOnTheUnitMountsAndReadsThroughTheLink) {
    testsupport::TempFolder disks("ostro-unit-hub");
    ASSERT_TRUE(StickImage(disks, "hello from behind the hub"));
    // 'a', then all keys up.
    ScenarioUnit unit("usb hub 4\nusb storage " + (disks.path() / "stick.img").string() +
                      " port=2\nusb keyboard 0000040000000000 0000000000000000 port=3\n");
    ASSERT_TRUE(unit.ready());
    PlindoDriver link(false);
    ASSERT_TRUE(link.Open(1));
    // The hub's ports come up in the unit's own time: the file is asked for until it opens.
    uint16_t h = 0;
    testsupport::HangBound hang;
    while (!h && !hang.Passed()) {
        h = link.FileOpen(u"\\\\__STICK\\HELLO.TXT", 0, 0, false);
        if (!h) platform::Sleep(50);
    }
    ASSERT_NE(h, 0) << "the stick behind the hub never mounted";
    char text[64] = {};
    uint32_t got = 0;
    ASSERT_TRUE(link.FileRead(h, text, sizeof text, &got));
    EXPECT_EQ(std::string(text, got), "hello from behind the hub");
    link.FileClose(h);
}

// A keyboard on the unit's SIE 2, driven by the simulator through the unit's pipes: its key reaches the
// simulator's firmware as a character.
TEST(SimUnitDevices, SimulatorTakesKeysFromTheUnitsKeyboard) {
    ScenarioUnit unit("usb keyboard 0000040000000000 0000000000000000\n");  // 'a', then all keys up
    ASSERT_TRUE(unit.ready());
    fw::GuiEvent e;
    while (fw::Kernel().events.Get(e)) {
    }
    fw::UsbController::ToggleAttachedDevice();
    auto* keyboard = dynamic_cast<fw::UsbHidDevice*>(fw::UsbController::Sie(1).attached());
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->IsKeyboard());
    for (int i = 0; i < 3; ++i) keyboard->Poll();
    std::vector<std::pair<uint16_t, uint16_t>> events;
    while (fw::Kernel().events.Get(e)) events.emplace_back(e.type, e.code);
    EXPECT_EQ(events, (std::vector<std::pair<uint16_t, uint16_t>>{{fw::kEventCharacter, u'a'}}));
    fw::UsbController::ToggleAttachedDevice();
}

// The unit's screen below its status bar, read through the link as the simulator's mirror reads it, asked
// for until it shows the golden (the unit moves in its own time; bounded only against a hang).
::testing::AssertionResult UnitScreenBecomes(PlindoDriver& link, const std::string& golden) {
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    testsupport::HangBound hang;
    const std::string stored = testsupport::ReadFile(testsupport::SourcePath(golden));
    ostro::UnitMirror mirror;
    for (;;) {
        bool complete = false;
        while (!complete)
            if (!mirror.Step(link, &complete)) return ::testing::AssertionFailure() << "the frame read failed";
        const uint8_t* below = mirror.frame.data() + top * fw::kLcdStride;
        const std::string png = platform::imaging::EncodePng(
            testsupport::TwoBitToRgb(below, fw::kLcdWidth, fw::kLcdHeight - top), fw::kLcdWidth, fw::kLcdHeight - top);
        if (png == stored || hang.Passed())
            return testsupport::MatchesGolden(below, fw::kLcdWidth, fw::kLcdHeight - top, golden);
        platform::Sleep(200);
    }
}

// A keyboard behind a hub on the unit's SIE 2 is the unit's own: its Right arrow reaches the unit's shown
// application, Home, whose selection moves to the second icon on the unit's screen.
TEST(SimUnitDevices, AKeyboardBehindTheHubTypesIntoTheUnitsApplication) {
    ScenarioUnit unit("usb hub 4\nusb keyboard 00004F0000000000 0000000000000000 port=1\n");  // Right, all up
    ASSERT_TRUE(unit.ready());
    PlindoDriver link(false);
    ASSERT_TRUE(link.Open(1));
    EXPECT_TRUE(UnitScreenBecomes(link, "simulator/unit/tests/goldens/unit-home-second-icon.png"));
}

// A mouse behind the unit's hub moves the unit's own pointer: its reports (each 32 down, 16 right) bring
// the pointer's overlay down the unit's screen, as the mirror reads it.
TEST(SimUnitDevices, AMouseBehindTheHubMovesTheUnitsPointer) {
    ScenarioUnit unit("usb hub 4\nusb mouse 001020 001020 001020 001020 port=2\n");
    ASSERT_TRUE(unit.ready());
    PlindoDriver link(false);
    ASSERT_TRUE(link.Open(1));
    std::vector<uint8_t> overlay(ostro::UnitMirror::kOverlayBytes);
    const auto pointerAt = [&] {
        return link.ReadMemory(uint32_t(overlay.size()), ostro::UnitMirror::kOverlayAddress, overlay.data()) &&
               overlay[ostro::UnitMirror::kOverlayRowByte] >= 100 &&
               std::any_of(overlay.begin(), overlay.begin() + 1280, [](uint8_t b) { return b != 0; });
    };
    EXPECT_TRUE(testsupport::WaitForStepping("the unit's pointer moved down", pointerAt, [] { platform::Sleep(50); }))
        << "row " << int(overlay[ostro::UnitMirror::kOverlayRowByte]);
}

// ostro-unit --help prints its usage, the scenario's lines among it, and runs nothing.
TEST(SimUnitProgram, HelpPrintsTheUsage) {
    std::string out;
    if (FILE* p = popen((std::string("'") + VX_OSTRO_UNIT + "' --help").c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        EXPECT_EQ(pclose(p), 0);
    }
    EXPECT_EQ(out.rfind("usage: ostro-unit", 0), 0u) << out;
    for (const char* line : {"usb storage", "usb hub", "usb keyboard", "usb mouse", "--scenario"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // The data folder's default is the one the program uses, not the working folder.
    EXPECT_EQ(out.find("default: here"), std::string::npos) << out;
    EXPECT_NE(out.find("$XDG_DATA_HOME/zarvo/ostro-unit-N"), std::string::npos) << out;
}

// The import's page host, keeping the texts of the notes it is given.
class NotePages : public importtest::RecordingPages {
public:
    void ImportNotes(WorkbookPage* page, TaggedFile& record) override {
        RecordingPages::ImportNotes(page, record);
        int32_t count = 0;
        record.ReadLong(1, &count);
        for (int n = 1; n <= count; ++n) {
            WString text;
            if (record.ReadString(2, text, n) == 0) texts.push_back(text.ToU16());
        }
    }
    std::vector<std::u16string> texts;
};

class SimUnitExperiment : public importtest::ImportFixture {};

// Notes typed on the keyboard behind the unit's hub change the unit's experiment; its power-down saves it.
// Once the unit is back, the computer copies the saved file through the link and opens it.
TEST_F(SimUnitExperiment, AnExperimentTheUnitSavedOpensOnTheComputer) {
    testsupport::TempFolder data("ostro-unit-experiment-data");
    const std::string up = " 0000000000000000";
    // Down and Left to Notes, Enter opens it, then "hi".
    const std::string keyboard = "usb keyboard 0000510000000000" + up + " 0000500000000000" + up + " 0000280000000000" +
                                 up + " 00000B0000000000" + up + " 00000C0000000000" + up + " port=1\n";
    {
        ScenarioUnit unit("usb hub 4\n" + keyboard, {}, {}, data.path());
        ASSERT_TRUE(unit.ready());
        PlindoDriver link(false);
        ASSERT_TRUE(link.Open(1));
        ASSERT_TRUE(UnitScreenBecomes(link, "simulator/unit/tests/goldens/unit-notes-typed.png"));
    }
    ScenarioUnit unit("# nothing plugged\n", {}, {}, data.path());
    ASSERT_TRUE(unit.ready());
    PlindoDriver link(false);
    ASSERT_TRUE(link.Open(1));
    const std::u16string folder = u"\\\\__ram\\experiments";
    const std::vector<ostro::UnitEntry> saved = ostro::ListUnitEntries(link, folder);
    ASSERT_EQ(saved.size(), 1u);
    const std::filesystem::path copy = dir_ / "from-the-unit.ostro";
    std::u16string message;
    ASSERT_TRUE(ostro::DownloadUnitFile(link, folder + u"\\" + saved[0].name, copy, &message))
        << std::string(message.begin(), message.end());
    NotePages notes;
    ASSERT_EQ(ImportOstroFile(dm_, WString(copy.u16string().c_str()), &notes), 0);
    EXPECT_EQ(notes.texts, std::vector<std::u16string>{u"hi"});
}

}  // namespace

namespace {

// The unit as a process whose stderr goes to a file, for what it tells the user when it ends.
struct UnitWithStderr {
    pid_t pid = -1;
    std::filesystem::path stderrFile;
    UnitWithStderr(const std::vector<std::string>& args, std::filesystem::path errors) : stderrFile(std::move(errors)) {
        std::vector<std::string> all = {VX_OSTRO_UNIT};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid, VX_OSTRO_UNIT, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit code once the process has ended; -1 when it is stuck first (no processor time used for a
    // while, however loaded the machine).
    int Wait() {
        testsupport::ChildProgress progress(pid);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            if (!progress.Working()) return -1;
            platform::Sleep(10);
        }
    }
    // Waits until it serves its control socket `control`, for as long as it works.
    bool Serves(const std::string& folder, const std::string& control) {
        testsupport::ChildProgress progress(pid);
        while (!dev::UsbLinkServer::WaitForServer(folder, testsupport::kServerPollMs, control))
            if (!progress.Working()) return false;
        return true;
    }
};

// A unit whose archive cannot be saved (a folder or a dangling link at its name, or a link another user
// planted in a shared data folder) says so on stderr, naming the file, and ends with a failure; the file
// a planted link points to keeps its bytes, is neither read nor copied at the start, and the disks go
// beside the link under a name of their own, the user's alone (0600).
TEST(SimUnitArchive, AnArchiveThatCannotBeSavedIsReportedAndFailsTheExit) {
    testsupport::TempFolder folder("ostro-unit-unsaved"), data("ostro-unit-unsaved-data");
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::filesystem::path dataFolder;
    } cases[] = {
        {"a folder", data / "folder"}, {"a dangling link", data / "dangling"}, {"a planted link", data / "shared"}};
    for (const Case& c : cases) std::filesystem::create_directories(c.dataFolder);
    const auto archive = [](const std::filesystem::path& f) { return f / "OstroFileSysArchive.dat"; };
    std::filesystem::create_directory(archive(cases[0].dataFolder));
    std::filesystem::create_symlink(data / "nowhere" / "x", archive(cases[1].dataFolder));
    testsupport::WriteFile(data / "secret", "the user's own");
    std::filesystem::create_symlink(data / "secret", archive(cases[2].dataFolder));
    if (root) {
        ASSERT_EQ(::chmod(cases[2].dataFolder.c_str(), 01777), 0);
        ASSERT_EQ(::lchown(archive(cases[2].dataFolder).c_str(), 65534, 65534), 0);
    }
    const size_t count = root ? 3 : 2;
    std::vector<std::unique_ptr<UnitWithStderr>> units;
    for (size_t i = 0; i < count; ++i)
        units.push_back(std::make_unique<UnitWithStderr>(
            std::vector<std::string>{"--folder", folder.str(), "--index", std::to_string(i), "--data",
                                     cases[i].dataFolder.string()},
            data / ("stderr-" + std::to_string(i))));
    for (size_t i = 0; i < count; ++i) {
        const std::string control = ostro::UnitControlName(int(i));
        ASSERT_TRUE(units[i]->Serves(folder.str(), control)) << cases[i].what;
        std::string answer;
        EXPECT_TRUE(
            dev::UsbLinkServer::SendControl(folder.str(), "quit", &answer, testsupport::kControlBoundMs, control))
            << cases[i].what;
    }
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(units[i]->Wait(), 1) << cases[i].what;
        const std::string said = testsupport::ReadFile(units[i]->stderrFile);
        EXPECT_NE(said.find("ostro-unit: "), std::string::npos) << cases[i].what << ": " << said;
        EXPECT_NE(said.find(archive(cases[i].dataFolder).string()), std::string::npos) << cases[i].what << ": " << said;
        // What the end reports are whole sentences one after the other, never ".; " between them.
        EXPECT_EQ(said.find(".; "), std::string::npos) << cases[i].what << ": " << said;
    }
    EXPECT_EQ(testsupport::ReadFile(data / "secret"), "the user's own");
    EXPECT_TRUE(std::filesystem::is_symlink(archive(cases[2].dataFolder)));
    if (root) {
        const std::string said = testsupport::ReadFile(units[2]->stderrFile);
        const auto saved = cases[2].dataFolder / "OstroFileSysArchive-saved-1.dat";
        EXPECT_NE(said.find(saved.string()), std::string::npos) << said;
        for (const auto& e : std::filesystem::directory_iterator(cases[2].dataFolder)) {
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) << e.path();
            EXPECT_EQ(e.path().string().find("damaged"), std::string::npos) << e.path();
        }
        EXPECT_TRUE(std::filesystem::exists(saved));
    }
}

// The host of a firmware that does not end in time, keeping what it is told.
class ForcedEndHost : public ostro::HeadlessHost {
public:
    ForcedEndHost() : HeadlessHost(Time::Virtual) {}
    void ReportFailure(const std::string& message) override { failures.push_back(message); }
    std::vector<std::string> failures;
};

// The forced end of a firmware whose loop never ends once told to: the disks are saved as they stood, or
// (a data folder below a file) the user is told they were not, naming the archive; either way the
// firmware's thread ends failing, and what the host was told makes the unit's exit fail.
TEST(SimUnitEnd, AFirmwareThatDoesNotEndInTimeHasItsDisksSavedOrSaysTheyWereNot) {
    for (const bool saveable : {true, false}) {
        SCOPED_TRACE(saveable ? "saved" : "not saved");
        testsupport::TempFolder data("ostro-unit-forced-end");
        const auto folder = saveable ? data.path() : data.Put("file") / "data";
        const auto archive = folder / fw::kArchiveFileName;
        ForcedEndHost host;
        host.SetFileFolder(folder);
        fw::Kernel().hooks.runEventLoop = [] {
            fw::FileStream s;
            ASSERT_TRUE(s.Create(u"\\__ram\running.txt", 5, 0, false));
            ASSERT_TRUE(s.Write("as it stood", 11));
            s.Close();
            ostro::ForceFirmwareEnd(5000);
        };
        ASSERT_TRUE(host.Start(fw::FirmwareMain));
        EXPECT_EQ(host.WaitForEnd(), 1u);
        fw::Kernel().hooks.runEventLoop = nullptr;
        fw::FreeDisks();
        ASSERT_EQ(host.failures.size(), 1u) << ::testing::PrintToString(host.failures);
        const std::string& said = host.failures[0];
        EXPECT_EQ(said.rfind("the firmware did not end within 5 s", 0), 0u) << said;
        if (saveable) {
            EXPECT_NE(said.find("the unit's disks were saved as they stood"), std::string::npos) << said;
            EXPECT_NE(testsupport::ReadFile(archive).find("as it stood"), std::string::npos);
        } else {
            EXPECT_NE(said.find("the unit's disks were not saved"), std::string::npos) << said;
            EXPECT_NE(said.find(archive.string()), std::string::npos) << said;
        }
    }
}

}  // namespace
