// A user's journeys with wayvin-ostro running its whole firmware and an ostro-unit process on the
// computer's link, driven by clicks at the window's controls as they lie on the screen: plugging the
// unit in loads the installation's datasheets into it (once), its file tree shows them, the upgrade
// buttons work while it is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/platform/archive.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/face.h"
#include "ostro/screen.h"
#include "ostro/unit_program.h"
#include "ostro/unit_tools.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/file.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "platform/gui/treeview.h"
#include "platform/process.h"
#include "platform/text.h"
#include "scripted_dialogs.h"
#include "sim_apps_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "window_pixels.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
namespace dev = platform::devices;
using ostro::CSimulatorDlg;
using platform::Point;
using platform::Rect;

constexpr int kJourneyUnitIndex = 4;

// The disks' archive of a unit whose datasheet folder holds "Sensor3", a file its sensor wrote.
bool MakeUnitDisksWithSensorFile(const std::filesystem::path& folder, bool withExperiment = false) {
    fw::InitFlashDriver();
    if (!fw::CreateRamDisk()) return false;
    fw::RamDisk()->Format();
    if (!fw::CreateFlashDisk()) return false;
    bool made = true;
    {
        fw::FileStream file;
        made = made && file.Create(u"\\\\__flash\\datasheets\\Sensor3", 0, 0, true) &&
               file.Write("written by the sensor", 21);
    }
    if (withExperiment) {
        // "Lab", an experiment with one run, on the RAM disk.
        fw::FileStream file;
        fw::FirmwareTaggedFile record;
        made = made && file.Create(u"\\\\__ram\\experiments\\Lab", fw::kExperimentEntryType, 0, true) &&
               record.Attach(&file, fw::FirmwareTaggedFile::kModeWrite, 0) == 0;
        if (made) {
            record.WriteHandle(0, 1);
            fw::RecordSink sink(&record);
            sink.SetOwner(false);
            fw::ObjectHeader run;
            run.version = fw::kItemRun;
            run.name = u"Run 1";
            run.classId = 1060;
            sink.WriteObjectHeader(run);
            made = record.FinishHeader() == 0;
        }
    }
    fw::Host().SetFileFolder(folder);
    made = made && fw::SaveFileSysArchive();
    fw::Host().SetFileFolder({});
    fw::FreeDisks();
    return made;
}

class SimUnitJourney : public simtest::SimAppsTest {
protected:
    void SetUp() override {
        SimAppsTest::SetUp();
        // The installation as it ships: every sheet of the stage tree, the English language file and the
        // classic sensor databases below the language folder. A sheet a sensor wrote into the stage tree
        // ("Sensor<id>.sds", by a program another test ran there) is not one that ships.
        for (const auto& e : std::filesystem::directory_iterator(VX_DATASHEET_DIR))
            if (e.path().extension() == ".sds" &&
                !ostro::IsSensorWrittenName(platform::Utf8ToUtf16(e.path().filename().string()))) {
                std::filesystem::create_directories(install.path() / "datasheets");
                std::filesystem::copy_file(e.path(), install.path() / "datasheets" / e.path().filename());
                sheets.push_back(e.path().filename().string());
            }
        ASSERT_GE(sheets.size(), 10u);
        install.Put("lang/enu/datasheet.lang", std::string(300, 'L'));
        install.Put("lang/enu/QXSensors_enu.qkr", std::string(5000, 'Q'));
        install.Put("lang/deu/QXSensors_deu.qkr", std::string(700, 'q'));
    }
    void TearDown() override {
        told.Release();  // a check that stopped early leaves no job held
        SimAppsTest::TearDown();
        if (unit) {
            std::string answer;
            dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, testsupport::kControlBoundMs,
                                            ostro::UnitControlName(kJourneyUnitIndex));
            unit->Wait(20000, nullptr);
        }
    }
    void StartUnit(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--folder", links.str(), "--index", std::to_string(kJourneyUnitIndex),
                                         "--data",   data.str()};
        args.insert(args.end(), extra.begin(), extra.end());
        unit = platform::Process::Start(VX_OSTRO_UNIT, args);
        ASSERT_TRUE(unit.has_value());
        std::string why;
        ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", links.path(),
                                                 ostro::UnitControlName(kJourneyUnitIndex), &why))
            << why;
    }
    void QuitUnit() {
        std::string answer;
        ASSERT_TRUE(dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, testsupport::kControlBoundMs,
                                                    ostro::UnitControlName(kJourneyUnitIndex)));
        ASSERT_TRUE(testsupport::Ended(*unit, "ostro-unit"));
        unit.reset();
    }
    // A click at the middle of a control of the window, delivered to whatever lies there on the screen.
    void Click(uint32_t id) {
        Window* item = dlg->Item(id);
        ASSERT_NE(item, nullptr);
        const Rect r = dlg->ScreenToClient(item->GetWindowRect());
        const Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, at);
        gt::InjectMouse(dlg.get(), WM_LBUTTONUP, at);
        gt::RunUntilIdle();
    }
    // Once the firmware's pointer stands at the LCD's (x, y); where it stands when it never does.
    ::testing::AssertionResult PointerAt(int x, int y) {
        ::testing::AssertionResult at =
            RunUntilFirmware([x, y] { return fw::App().lastPointer[0] == x && fw::App().lastPointer[1] == y; });
        if (!at) {
            const auto [px, py] = ReadFirmware([] {
                return std::pair<int, int>{fw::App().lastPointer[0], fw::App().lastPointer[1]};
            });
            at << " the pointer at (" << px << ", " << py << "), not (" << x << ", " << y << ")";
        }
        return at;
    }
    // The device on the unit's USB host plugged into the program (the service chord Esc, 8, 7).
    static void PlugUnitsDevice() {
        fw::Kernel().events.Post(fw::kEventKeyChord, uint16_t(fw::ChordCode(fw::kKeyDigit0 + 8, fw::kKeyDigit0 + 7)),
                                 0);
    }
    std::u16string Status() const { return dlg->GetDlgItemText(CSimulatorDlg::kIdStatusLine); }
    // Every line the status line is told, in order, with the highest progress told, from whichever thread
    // tells it (the window's, or the unit job's while an upload or upgrade runs beside the window), as it is
    // told: a job may start and end between two looks at the window. The unit job's first line that starts
    // with `holdAt` is shown and then held there (the job waits, as behind a slow link) until Release, so
    // the window is looked at while the job surely runs.
    struct Told {
        std::mutex lock;
        std::condition_variable released;
        std::vector<std::u16string> lines;
        int highest = 0;
        std::u16string holdAt;
        bool holding = false, free = false;
        std::vector<std::u16string> Lines() {
            std::lock_guard<std::mutex> hold(lock);
            return lines;
        }
        long Count(const std::u16string& text) {
            std::lock_guard<std::mutex> hold(lock);
            return long(std::count(lines.begin(), lines.end(), text));
        }
        int Highest() {
            std::lock_guard<std::mutex> hold(lock);
            return highest;
        }
        void Clear() {
            std::lock_guard<std::mutex> hold(lock);
            lines.clear();
            highest = 0;
        }
        void HoldAt(std::u16string prefix) {
            std::lock_guard<std::mutex> hold(lock);
            holdAt = std::move(prefix);
        }
        bool Holding() {
            std::lock_guard<std::mutex> hold(lock);
            return holding;
        }
        void Release() {
            std::lock_guard<std::mutex> hold(lock);
            free = true;
            released.notify_all();
        }
    };
    void Record() {
        dlg->realUnitLinks().status = [this, show = dlg->realUnitLinks().status](const std::u16string& text, int p) {
            {
                std::lock_guard<std::mutex> hold(told.lock);
                told.lines.push_back(text);
                told.highest = std::max(told.highest, p);
            }
            show(text, p);
            std::unique_lock<std::mutex> hold(told.lock);
            if (!told.holdAt.empty() && !told.free && text.rfind(told.holdAt, 0) == 0) {
                told.holding = true;
                told.released.wait(hold, [this] { return told.free; });
                told.holding = false;
            }
        };
    }
    // Whether a control lies whole within the window's client area and shows.
    bool OnScreen(uint32_t id) const {
        Window* item = dlg->Item(id);
        const Rect r = dlg->ScreenToClient(item->GetWindowRect());
        const Rect client = dlg->GetClientRect();
        return item->IsVisible() && r.left >= client.left && r.right <= client.right && r.top >= client.top &&
               r.bottom <= client.bottom;
    }
    // Presses "Show Ostro Utilities" at its box, delivered to whatever lies there on the screen.
    void ClickUtilities() {
        Window* utilities = dlg->Item(CSimulatorDlg::kIdUtilities);
        const Rect u = dlg->ScreenToClient(utilities->GetWindowRect());
        gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {u.left + 6, (u.top + u.bottom) / 2});
        gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {u.left + 6, (u.top + u.bottom) / 2});
    }
    // The names under a tree item, opened by a double click on it.
    std::vector<std::string> Open(HTREEITEM item) {
        TreeView* tree = dlg->Tree();
        Rect r;
        EXPECT_TRUE(tree->GetItemRect(item, &r, true));
        gt::InjectMouse(tree, WM_LBUTTONDBLCLK, {r.left + 2, r.top + 2});
        gt::InjectMouse(tree, WM_LBUTTONUP, {r.left + 2, r.top + 2});
        gt::RunUntilIdle();
        std::vector<std::string> names;
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            names.push_back(platform::Utf16ToUtf8(tree->GetItemText(c)));
        return names;
    }
    HTREEITEM Child(HTREEITEM item, const std::string& name) {
        TreeView* tree = dlg->Tree();
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            if (platform::Utf16ToUtf8(tree->GetItemText(c)) == name) return c;
        return nullptr;
    }
    // The window's picture of `area` against a golden once it shows it: the window paints the firmware's
    // screen on its ticks, whenever the firmware got to drawing it.
    ::testing::AssertionResult WindowMatches(const Rect& area, const std::string& golden) {
        const auto pixels = [&] { return simtest::RgbPixels(dlg->Capture(), area); };
        const testsupport::GoldenPicture picture(golden);
        RunUntil([&] { return picture.Shows(pixels(), area.Width(), area.Height()); });
        return testsupport::MatchesGoldenRgb(pixels(), area.Width(), area.Height(), golden);
    }
    // The unit's datasheet folder as its file tree shows it.
    std::vector<std::string> UnitSheets() {
        if (dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities) != BST_CHECKED) Click(CSimulatorDlg::kIdUtilities);
        Click(CSimulatorDlg::kIdRefreshTree);
        TreeView* tree = dlg->Tree();
        if (!tree || !tree->GetRootItem()) return {};
        Open(tree->GetRootItem());
        const HTREEITEM flash = Child(tree->GetRootItem(), "__flash");
        if (!flash) return {};
        Open(flash);
        const HTREEITEM sheetsItem = Child(flash, "datasheets");
        if (!sheetsItem) return {};
        std::vector<std::string> names = Open(sheetsItem);
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempFolder links{"unit-journey"}, data{"unit-journey-unit"}, install{"unit-journey-inst"};
    testsupport::ScopedEnv env{dev::kUsbLinkDirVariable, links.str().c_str()};
    std::optional<platform::Process> unit;
    std::vector<std::string> sheets;
    Told told;
};

// Plugging the unit in loads every sheet into it, the file its sensor wrote kept; "Load Datasheets" loads
// them again, as often as it is pressed, though the unit's flash never takes more than 600 entries in
// a folder, deleted ones included (the folder is remade, the sensor's file kept); plugged in again the
// unit gets nothing.
TEST_F(SimUnitJourney, PluggingAUnitInLoadsEveryDatasheetOnce) {
    ASSERT_TRUE(MakeUnitDisksWithSensorFile(data.path()));
    StartUnit();
    simtest::ScriptedFileDialogs dialogs;
    SetCommonDialogProvider(&dialogs);
    ASSERT_TRUE(Start(install.path()));
    Record();
    const std::u16string done = u"Datasheet upload complete. Restarting Ostro...";
    ASSERT_TRUE(RunUntil([&] { return told.Count(done) > 0; })) << platform::Utf16ToUtf8(Status());
    ASSERT_TRUE(RunUntil(
        [&] { return dlg->HasRealUnit() && !dlg->unitJobRunning() && Status().rfind(u"Ostro Versions:", 0) == 0; }));
    EXPECT_TRUE(dialogs.boxes.empty());
    gt::RunFor(1000);
    EXPECT_EQ(told.Count(done), 1) << "the unit back after its restart is left alone";

    // Enabled with the unit there; pressed 24 times, more loads than a folder has entries for.
    for (const uint32_t id : {CSimulatorDlg::kIdUpgradeFirmware, CSimulatorDlg::kIdUpgradeCore,
                              CSimulatorDlg::kIdUpgradePowerManager, CSimulatorDlg::kIdLoadDatasheets})
        EXPECT_TRUE(dlg->Item(id)->IsEnabled()) << id;
    for (int i = 0; i < 24; ++i) {
        Click(CSimulatorDlg::kIdLoadDatasheets);
        ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning(); }));
        ASSERT_EQ(told.Count(done), i + 2) << platform::Utf16ToUtf8(told.Lines().back());
        ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit(); }));
    }
    EXPECT_TRUE(dialogs.boxes.empty());

    std::vector<std::string> expected = sheets;
    expected.insert(expected.end(), {"datasheet.lang", "QXSensors_enu.qkr", "QXSensors_deu.qkr", "Sensor3"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(UnitSheets(), expected);

    // Plugged in again: nothing sent.
    told.Clear();
    QuitUnit();
    ASSERT_TRUE(RunUntil([&] { return !dlg->HasRealUnit(); }));
    StartUnit();
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit(); }));
    gt::RunFor(500);
    ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning(); }));
    const std::vector<std::u16string> shown = told.Lines();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind(u"Ostro Versions:", 0), 0u);
    EXPECT_EQ(
        std::count_if(shown.begin(), shown.end(), [](const std::u16string& t) { return t.rfind(u"Upload", 0) == 0; }),
        0);
    EXPECT_EQ(UnitSheets(), expected);
    SetCommonDialogProvider(nullptr);
}

// Each upgrade button with the installation's own images (as the build stages them): asked first, the
// unit goes through its boot loader and extended loader, the image is written with its version shown and
// the unit comes back running its firmware; what the loaders wrote is the image.
TEST_F(SimUnitJourney, EachUpgradeButtonRunsWithTheShippedImages) {
    for (const char* image : {"ostro.srec", "ostrofpga.rbf", "ostromsp430.srec", "ostrobootx.srec"})
        std::filesystem::copy_file(std::filesystem::path(VX_DATASHEET_DIR) / image,
                                   install.path() / "datasheets" / image);
    StartUnit();
    simtest::ScriptedFileDialogs dialogs;
    dialogs.answer = IDYES;
    SetCommonDialogProvider(&dialogs);
    ASSERT_TRUE(Start(install.path()));
    Record();
    const auto running = [&] {
        return dlg->HasRealUnit() && !dlg->realUnitLinks().inBootMode() && !dlg->unitJobRunning();
    };
    ASSERT_TRUE(RunUntil([&] { return told.Count(u"Datasheet upload complete. Restarting Ostro...") > 0; }));
    ASSERT_TRUE(RunUntil([&] { return running() && Status().rfind(u"Ostro Versions:", 0) == 0; }));
    const struct {
        uint32_t button;
        const char16_t* progress;
        const char* flash;
    } cases[] = {{CSimulatorDlg::kIdUpgradeFirmware, u"Upgrading Firmware to version 1.44 ... ", "main"},
                 {CSimulatorDlg::kIdUpgradeCore, u"Upgrading Core to version 1.00 ... ", "fpga"},
                 {CSimulatorDlg::kIdUpgradePowerManager, u"Upgrading Power Manager to version 1.03 ... ", "pm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.progress));
        told.Clear();
        dialogs.boxes.clear();
        Click(c.button);
        // The lines the upgrade tells (from its own thread) are read once it is over.
        ASSERT_TRUE(RunUntil(running)) << platform::Utf16ToUtf8(Status());
        const std::vector<std::u16string> shown = told.Lines();
        EXPECT_NE(std::find(shown.begin(), shown.end(), u"Firmware upgrade complete. Restarting Ostro..."), shown.end())
            << (shown.empty() ? "" : platform::Utf16ToUtf8(shown.back()));
        EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Are you sure you want to upgrade the Ostro firmware?"});
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const std::u16string& l) { return l.rfind(c.progress, 0) == 0; }));
        // The outcome stays on screen once the unit is back.
        EXPECT_EQ(Status(), u"Firmware upgrade complete.");
        // The loaders' flash, kept in the unit's data folder, holds the program the image carries.
        std::string flash;
        ASSERT_TRUE(
            platform::ReadWholeFile(data.path() / ("flash-" + std::string(c.flash) + ".bin"), 1 << 24, &flash).ok());
        EXPECT_NE(flash.find("SIMFW"), std::string::npos);
        EXPECT_NE(flash.find("Wayvin Ostro"), std::string::npos);
    }
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "no failure told";
    SetCommonDialogProvider(nullptr);
}

// Load Datasheets runs while the window goes on: with the utilities hidden its lines and progress show
// below the upgrade buttons, a click on another control is answered during the upload, and once the unit
// is back from its restart the status line says the upload is complete.
TEST_F(SimUnitJourney, LoadDatasheetsShowsItsProgressWhileTheWindowAnswers) {
    StartUnit();
    ASSERT_TRUE(Start(install.path()));
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit() && Status().rfind(u"Ostro Versions:", 0) == 0; }));
    // The plug-in's own upload and restart are over.
    ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning() && Status().rfind(u"Ostro Versions:", 0) == 0; }));
    Record();
    const auto onScreen = [&](uint32_t id) { return OnScreen(id); };

    // The upload is held at its first sheet: the window is looked at while it surely runs.
    told.HoldAt(u"Uploading datasheet: ");
    Window* button = dlg->Item(CSimulatorDlg::kIdLoadDatasheets);
    const Rect b = dlg->ScreenToClient(button->GetWindowRect());
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    ASSERT_TRUE(RunUntil([&] { return told.Holding(); }));
    ASSERT_TRUE(dlg->unitJobRunning());
    EXPECT_FALSE(button->IsEnabled()) << "pressed again while it runs";
    EXPECT_TRUE(onScreen(CSimulatorDlg::kIdStatusLine));
    EXPECT_TRUE(onScreen(CSimulatorDlg::kIdProgress));
    EXPECT_EQ(Status().rfind(u"Uploading datasheet: ", 0), 0u) << "the file's line in the status line";
    // A click on "Show Ostro Utilities" during the upload: answered while it runs, the status line now in
    // the utilities' column.
    ClickUtilities();
    ASSERT_TRUE(RunUntil([&] { return dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities) == BST_CHECKED; }));
    EXPECT_TRUE(dlg->unitJobRunning());
    EXPECT_TRUE(onScreen(CSimulatorDlg::kIdStatusLine));
    told.Release();
    ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning(); }));
    EXPECT_GT(told.Highest(), 50);
    EXPECT_EQ(told.Count(u"Datasheet upload complete. Restarting Ostro..."), 1);
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit(); }));
    gt::RunFor(500);
    EXPECT_EQ(Status(), u"Datasheet upload complete.");
    EXPECT_TRUE(button->IsEnabled());
    Click(CSimulatorDlg::kIdUtilities);
    EXPECT_TRUE(onScreen(CSimulatorDlg::kIdStatusLine));
    EXPECT_EQ(Status(), u"Datasheet upload complete.");
}

// A unit plugged in gets its datasheets beside the window: the upload's lines and progress show while a
// click on another control is answered during it, each sheet goes once, and the versions line of the
// unit's return ends it.
TEST_F(SimUnitJourney, PluggingAUnitInLoadsItsDatasheetsWhileTheWindowAnswers) {
    StartUnit();
    ASSERT_TRUE(Start(install.path()));
    Record();
    // The upload is held at its first sheet: the window is looked at while it surely runs.
    told.HoldAt(u"Uploading datasheet: ");
    ASSERT_TRUE(RunUntil([&] { return told.Holding(); }));
    ASSERT_TRUE(dlg->unitJobRunning());
    EXPECT_FALSE(dlg->Item(CSimulatorDlg::kIdLoadDatasheets)->IsEnabled()) << "no second load beside it";
    EXPECT_TRUE(OnScreen(CSimulatorDlg::kIdStatusLine));
    EXPECT_EQ(Status().rfind(u"Uploading datasheet: ", 0), 0u) << "the file's line in the status line";
    ClickUtilities();
    ASSERT_TRUE(RunUntil([&] { return dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities) == BST_CHECKED; }));
    EXPECT_TRUE(dlg->unitJobRunning());
    told.Release();
    ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning(); }));
    EXPECT_GT(told.Highest(), 50);
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit() && Status().rfind(u"Ostro Versions:", 0) == 0; }));
    gt::RunFor(1000);
    EXPECT_EQ(told.Count(u"Datasheet upload complete. Restarting Ostro..."), 1);
    const std::vector<std::u16string> shown = told.Lines();
    for (const std::string& sheet : sheets)
        EXPECT_EQ(std::count(shown.begin(), shown.end(), u"Uploading datasheet: " + platform::Utf8ToUtf16(sheet)), 1)
            << sheet;
    EXPECT_EQ(Status().rfind(u"Ostro Versions:", 0), 0u);
}

// An installation without a language file: the unit back after the restart that follows the load is not
// loaded again (and again), and neither is it when plugged in anew.
TEST_F(SimUnitJourney, WithoutALanguageFileTheSheetsGoOnce) {
    std::filesystem::remove(install.path() / "lang" / "enu" / "datasheet.lang");
    StartUnit();
    ASSERT_TRUE(Start(install.path()));
    Record();
    const auto loads = [&] { return told.Count(u"Datasheet upload complete. Restarting Ostro..."); };
    ASSERT_TRUE(RunUntilFirmware([&] { return loads() == 1; }));
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit(); }));
    gt::RunFor(1000);
    QuitUnit();
    ASSERT_TRUE(RunUntil([&] { return !dlg->HasRealUnit(); }));
    StartUnit();
    ASSERT_TRUE(RunUntil([&] { return dlg->HasRealUnit(); }));
    gt::RunFor(1000);
    ASSERT_TRUE(RunUntil([&] { return !dlg->unitJobRunning(); }));
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(UnitSheets().size(), sheets.size() + 2);
}

// The datasheets the program puts into its flash at start-up carry the computer's time, not the few
// seconds the firmware had run.
TEST_F(SimUnitJourney, TheFlashDatasheetsCarryTheComputersTime) {
    ASSERT_TRUE(Start(install.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    // The flash is the firmware's: the sheet is read on its thread.
    const std::u16string path = u"\\\\__flash\\datasheets\\" + platform::Utf8ToUtf16(sheets.front());
    struct Stamp {
        bool opened;
        uint32_t stamped, now;
    };
    const Stamp read = ReadFirmware([&] {
        fw::FileStream sheet;
        const bool opened = sheet.Open(path.c_str());
        return Stamp{opened, opened ? sheet.GetTime() : 0, fw::Kernel().systemSeconds.load()};
    });
    ASSERT_TRUE(read.opened);
    const uint32_t stamped = read.stamped, now = read.now;
    EXPECT_GT(stamped, 100000u);
    // The stamp comes from the computer's clock and the firmware's seconds tick on their own, so the
    // stamp may lead them by the second that has not ticked yet.
    const int64_t behind = int64_t(now) - int64_t(stamped);
    EXPECT_GE(behind, -2);
    EXPECT_LE(behind, 120);
}

// A unit with another unit on its USB host: the program's Data Files lists that remote unit's RAM disk and
// copies its experiment "Lab" onto the program's own RAM disk.
TEST_F(SimUnitJourney, DataFilesCopiesAnExperimentFromTheRemoteUnitsRamDisk) {
    ASSERT_TRUE(MakeUnitDisksWithSensorFile(data.path(), true));
    const auto scenario = links.Put("unit.txt", "usb unit\n");
    StartUnit({"--scenario", scenario.string()});
    ASSERT_TRUE(Start(install.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
    PlugUnitsDevice();
    // Data Files, its entries' names and the volumes are the firmware's, which its thread rebuilds: each is
    // looked at there (RunUntilFirmware, ReadFirmware).
    const auto files = [] { return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow()); };
    const auto names = [&] {
        std::vector<std::string> out;
        if (fw::DataFilesApp* app = files())
            for (fw::FileBrowser& e : app->entries) out.push_back(platform::Utf16ToUtf8(e.GetName().ToU16()));
        return out;
    };
    // Home's Data Files icon, then right to the remote unit's RAM disk.
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([&] { return files() != nullptr; }));
    ASSERT_TRUE(RunUntilFirmware([&] { return files() && files()->volumes.size() >= 3; }))
        << ReadFirmware([&] { return files() ? files()->volumes.size() : 0; });
    int remoteIndex = -1;
    ASSERT_TRUE(RunUntilFirmware([&] {
        fw::Volume* remoteRam = nullptr;
        for (fw::Volume* v : fw::Volumes())
            if (v->GetName().ToU16().rfind(u"__rram", 0) == 0) remoteRam = v;
        if (!remoteRam || !files()) return false;
        const auto& volumes = files()->volumes;
        remoteIndex = int(std::find(volumes.begin(), volumes.end(), remoteRam) - volumes.begin());
        return true;
    }));
    const auto volume = [&] { return files()->selectedVolume; };
    const auto row = [&] { return files()->selectedRow; };
    // The selected entry's name ("" for none).
    const auto selected = [&] {
        const std::vector<std::string> n = names();
        const int r = files() ? files()->selectedRow : -1;
        return r >= 0 && size_t(r) < n.size() ? n[size_t(r)] : std::string();
    };
    Press(VK_UP);
    Press(VK_UP);
    for (int i = 0; i < 10 && ReadFirmware(volume) != remoteIndex; ++i) Press(VK_RIGHT);
    ASSERT_EQ(ReadFirmware(volume), remoteIndex);
    ASSERT_TRUE(RunUntilFirmware([&] {
        const auto n = names();
        return std::find(n.begin(), n.end(), "Lab") != n.end();
    }));
    for (int i = 0; i < 10 && (ReadFirmware(selected) != "Lab" || i == 0); ++i) Press(VK_DOWN);
    ASSERT_EQ(ReadFirmware(selected), "Lab") << "row " << ReadFirmware(row);
    // Copy File, the program's own RAM disk as destination, Enter.
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kFilesCopy, 0);
    ASSERT_TRUE(RunUntilFirmware([&] { return files() && files()->mode == fw::kCopyModeCopyOne; }));
    const auto destination = [&] { return files()->destination; };
    for (int i = 0; i < 10 && ReadFirmware(destination) != 0; ++i) Press(VK_LEFT);
    ASSERT_EQ(ReadFirmware(destination), 0);
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([&] { return files() && files()->mode == fw::kCopyModeNone; }));
    EXPECT_TRUE(ReadFirmware([] {
        fw::FileStream copied;
        return copied.Open(u"\\\\__ram\\experiments\\Lab");
    }));
}

}  // namespace

namespace {

// A mouse plugged straight into the unit: once the unit's device is plugged (the service chord) the
// firmware enumerates it through the unit's pipes, shows its pointer, and each report (16 right, 32 down)
// moves it; the window paints the pointer where the reports took it while the computer's mouse rests
// over the LCD.
TEST_F(SimUnitJourney, AMouseOnTheUnitMovesTheWindowsPointer) {
    const auto scenario = links.Put("unit.txt", "usb mouse 001020 001020 001020 001020\n");
    StartUnit({"--scenario", scenario.string()});
    ASSERT_TRUE(Start(install.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
    // The computer's mouse comes to rest over the LCD's point (10, 10), where the firmware's pointer follows it.
    gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, {ostro::kLcdLeft + 10, ostro::kLcdTop + 10});
    ASSERT_TRUE(PointerAt(10, 10));
    PlugUnitsDevice();
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().pointerShown; })) << "the mouse was not taken";
    EXPECT_TRUE(PointerAt(10 + 64, 10 + 128));
    // The pointer's arrow on the Home screen, below the first row of icons.
    const Rect around{ostro::kLcdLeft + 64, ostro::kLcdTop + 128, ostro::kLcdLeft + 104, ostro::kLcdTop + 160};
    EXPECT_TRUE(WindowMatches(around, "simulator/window/tests/goldens/unit-mouse-pointer.png"));
}

// The remote unit behind the unit goes with the unit: once the unit is unplugged, Data Files no longer
// lists the remote unit's RAM and Flash.
TEST_F(SimUnitJourney, DataFilesForgetsTheRemoteUnitsVolumesWhenTheUnitGoes) {
    const auto scenario = links.Put("unit.txt", "usb unit\n");
    StartUnit({"--scenario", scenario.string()});
    ASSERT_TRUE(Start(install.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
    PlugUnitsDevice();
    const auto remote = [] {
        int n = 0;
        for (fw::Volume* v : fw::Volumes()) {
            const std::u16string name = v->GetName().ToU16();
            n += name.rfind(u"__rram", 0) == 0 || name.rfind(u"__rflash", 0) == 0;
        }
        return n;
    };
    ASSERT_TRUE(RunUntilFirmware([&] { return remote() == 2; })) << ReadFirmware(remote);
    Key(VK_RETURN);  // Home's Data Files
    const auto files = [] { return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow()); };
    ASSERT_TRUE(RunUntilFirmware([&] { return files() && files()->volumes.size() >= 4; }));
    QuitUnit();
    ASSERT_TRUE(RunUntil([&] { return !dlg->HasRealUnit(); }));
    EXPECT_TRUE(RunUntilFirmware([&] { return remote() == 0; })) << ReadFirmware(remote);
    EXPECT_TRUE(RunUntilFirmware([&] { return files() && files()->volumes.size() == 2; }))
        << ReadFirmware([&] { return files() ? files()->volumes.size() : 0; });
}

// A mouse on the unit as the run command gives it: forty moves of (+8, +8). Straight on the unit's USB
// host it is plugged into the program by the chord Esc, 8, 7, typed on the computer's keyboard with its
// mouse resting over the LCD, or with Esc held on the keyboard and the face's 8 and 7 clicked (the mouse
// then rests on the face), and takes the window's pointer to the screen's bottom right corner, where the
// window shows it wherever the computer's mouse is; the computer's mouse over the LCD then takes the
// pointer back. Behind the unit's hub the mouse is the unit's own, and the mirrored screen shows the unit's
// pointer there. The corner is read back from the window's picture.
class SimUnitMouse : public SimUnitJourney {
protected:
    enum class Chord { kPcKeys, kFaceKeys, kUnitsHub };
    static constexpr Point kRest{ostro::kLcdLeft + 100, ostro::kLcdTop + 100};

    // The window's LCD around the firmware's pointer against the firmware's frame with and without the
    // pointer's layer: the pointer is seen when the window shows the frame with it, and it is not the frame
    // alone.
    ::testing::AssertionResult PointerSeenAt(int x, int y) {
        std::vector<uint8_t> with(size_t(ostro::kLcdWidth) * ostro::kLcdHeight), without(with.size());
        const fw::ShellInputs& in = fw::Kernel().inputs;
        ostro::UnpackFrame(fw::FrameBuffer(), fw::PointerLayer(), in.pointerLayerRow.load(), with.data());
        ostro::UnpackFrame(fw::FrameBuffer(), nullptr, 0, without.data());
        const auto palette = ostro::LcdPalette(in.contrast.load());
        const Rect around{std::max(0, x - 12), std::max(0, y - 12), std::min(ostro::kLcdWidth, x + 12),
                          std::min(ostro::kLcdHeight, y + 12)};
        const std::vector<uint32_t> shown =
            simtest::RgbPixels(dlg->Capture(), {around.left + ostro::kLcdLeft, around.top + ostro::kLcdTop,
                                                around.right + ostro::kLcdLeft, around.bottom + ostro::kLcdTop});
        bool same = true, differs = false;
        size_t i = 0;
        for (int row = around.top; row < around.bottom; ++row)
            for (int col = around.left; col < around.right; ++col, ++i) {
                const auto rgb = [&](uint8_t v) {
                    return uint32_t(palette[v].r) << 16 | uint32_t(palette[v].g) << 8 | palette[v].b;
                };
                const size_t at = size_t(row) * ostro::kLcdWidth + size_t(col);
                same = same && shown[i] == rgb(with[at]);
                differs = differs || with[at] != without[at];
            }
        if (same && differs) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at (" << x << ", " << y << "): " << (same ? "no pointer in the frame's layer" : "not what is shown");
    }

    void PointerGoesToTheCorner(Chord chord, const std::string& golden) {
        // Moves of 8 right and 8 down. Straight on the unit just enough to take the pointer from (100, 100) to the
        // corner (314, 231): the 27th is the first to reach x = 314, so once the pointer is there the mouse has
        // sent every report, and none follows the computer's mouse later on. Behind the hub, from wherever the
        // unit's own pointer starts.
        const bool hub = chord == Chord::kUnitsHub;
        std::string reports;
        for (int i = 0; i < (hub ? 40 : 27); ++i) reports += " 000808";
        const auto scenario =
            links.Put("unit.txt", hub ? "usb hub 4\nusb mouse" + reports + " port=1\n" : "usb mouse" + reports + "\n");
        StartUnit({"--scenario", scenario.string()});
        ASSERT_TRUE(Start(install.path()));
        ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
        ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
        gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, kRest);
        ASSERT_TRUE(PointerAt(kRest.x - ostro::kLcdLeft, kRest.y - ostro::kLcdTop));
        if (chord == Chord::kPcKeys) {
            gt::InjectKey(VK_ESCAPE, true);
            ASSERT_TRUE(RunUntilFirmware([] { return fw::App().chordMode; }));
            gt::InjectChar(u'8');
            gt::InjectChar(u'7');
            gt::InjectKey(VK_ESCAPE, false);
        } else if (chord == Chord::kFaceKeys) {
            gt::InjectKey(VK_ESCAPE, true);
            ASSERT_TRUE(RunUntilFirmware([] { return fw::App().chordMode; }));
            // Each face key clicked once the firmware saw the one before.
            uint32_t typed = 0;
            for (const uint32_t face : {1019u, 1018u}) {  // the face's 8 and 7
                const uint16_t key = uint16_t(fw::kKeyDigit0 + (face == 1019u ? 8 : 7));
                typed = typed << 8 | key;
                const Rect r = dlg->ScreenToClient(dlg->Item(face)->GetWindowRect());
                const Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, at);
                gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, at);
                ASSERT_TRUE(RunUntilFirmware([typed] { return fw::App().chordKeys == typed; })) << face;
                gt::InjectMouse(dlg.get(), WM_LBUTTONUP, at);
                ASSERT_TRUE(RunUntilFirmware([key] { return !fw::App().WasKeyPressed(key); })) << face;
                gt::InjectKey(VK_ESCAPE, true);  // the held key repeats
            }
            gt::InjectKey(VK_ESCAPE, false);
        }
        if (!hub) {
            ASSERT_TRUE(RunUntilFirmware([] { return fw::App().pointerShown; })) << "the mouse was not taken";
            ASSERT_TRUE(PointerAt(314, 231));
        } else {
            Click(CSimulatorDlg::kIdMirror);
            ASSERT_TRUE(dlg->mirroring());
        }
        // The window shows the pointer there once the firmware (or the unit, mirrored) has drawn it; straight on
        // the unit the corner is compared once the window shows the firmware's pointer, so that a picture
        // taken before it was drawn never passes.
        if (!hub) {
            EXPECT_TRUE(RunUntil([&] { return bool(PointerSeenAt(314, 231)); }));
        }
        const Rect corner{ostro::kLcdLeft + 290, ostro::kLcdTop + 214, ostro::kLcdLeft + 320, ostro::kLcdTop + 240};
        EXPECT_TRUE(WindowMatches(corner, "simulator/window/tests/goldens/" + golden));
        if (hub) {
            Click(CSimulatorDlg::kIdMirror);
            return;
        }
        // The computer's mouse over the LCD again: the pointer is where it is.
        gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, {kRest.x + 20, kRest.y + 10});
        ASSERT_TRUE(PointerAt(120, 110));
        EXPECT_TRUE(RunUntil([&] { return bool(PointerSeenAt(120, 110)); })) << PointerSeenAt(120, 110).message();
    }
};

TEST_F(SimUnitMouse, StraightOnTheUnitTheKeyboardsChordTakesThePointerToTheCorner) {
    PointerGoesToTheCorner(Chord::kPcKeys, "unit-mouse-corner.png");
}

TEST_F(SimUnitMouse, StraightOnTheUnitTheFacesChordTakesThePointerToTheCorner) {
    PointerGoesToTheCorner(Chord::kFaceKeys, "unit-mouse-corner.png");
}

TEST_F(SimUnitMouse, BehindTheUnitsHubItMovesTheMirroredPointer) {
    PointerGoesToTheCorner(Chord::kUnitsHub, "unit-hub-mouse-corner.png");
}

}  // namespace
