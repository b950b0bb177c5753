// The Table in wayvin-ostro's window. Manual sampling of a device simulator's ramping probe: each kept
// sample adds a row, the live row shows the probe's value with the keep marker, and moved up onto a stored
// row the cursor's row becomes the keep target, whose value the next kept sample replaces. Export All
// Data of a typed-in column asks for a stick until one is plugged in, then writes it there and the file
// reaches the PC through the save dialog; unplugged and with the unit ended, the stick's image holds the
// same file for another program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>

#include "fw/apps/data_export.h"
#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/chords.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/unit_program.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/file.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "scripted_dialogs.h"
#include "sim_apps_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

namespace simtabletest {

namespace gt = platform::gui::testing;
namespace gui = platform::gui;
namespace dev = platform::devices;

constexpr uint16_t kProbeSensorId = 136;
// The PC's keys for the device's Start/Stop and keep keys.
constexpr int kVkStartStop = gui::VK_F1 + 4, kVkKeep = gui::VK_F1 + 5;

fw::TableApp* Table() { return dynamic_cast<fw::TableApp*>(fw::CurrentWindow()); }

void OpenTable() { fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppTable), 0); }

class SimTableKeep : public simtest::SimLinkTest {
protected:
    SimTableKeep() { steppedClock = true; }
    static fw::Sensor* Probe() {
        fw::SensorManager* manager = fw::TheSensorManager();
        return manager ? manager->FindSensorByPort(0) : nullptr;
    }
    // The time of the probe's newest decoded sample; NaN before the first.
    static float Latest() {
        fw::Sensor* s = Probe();
        return s && s->firstRaw && s->firstRaw->latest.kind == fw::kSampleValid ? s->firstRaw->latest.time : NAN;
    }
    // The rows stored in the run of the table's first column, and its value at a row (NaN past them).
    static int32_t StoredRows() {
        fw::TableApp* t = Table();
        if (!t) return -1;
        const fw::TableColumn& c = t->view->columns[0];
        fw::LoggerDataSource* s = c.IsMeasurement() ? t->view->group->GetMember(c.memberIndex) : nullptr;
        return s ? s->GetCount(t->view->group->GetMemberRun(c.memberIndex)) : -1;
    }
    static float StoredAt(uint32_t row) {
        fw::TableApp* t = Table();
        if (!t) return NAN;
        const fw::TableColumn& c = t->view->columns[0];
        fw::LoggerDataSource* s = c.IsMeasurement() ? t->view->group->GetMember(c.memberIndex) : nullptr;
        float point[2] = {};
        uint16_t got = 0;
        return s && s->ReadPoints(row, t->view->group->GetMemberRun(c.memberIndex), point, 1, got) && got ? point[1]
                                                                                                          : NAN;
    }
    // The device's time on by a second, until the firmware has decoded a later sample.
    bool NextSample() {
        const float before = ReadFirmware(Latest);
        return sim.Step(1000) && RunUntilFirmware([before] { return !std::isnan(Latest()) && Latest() != before; });
    }
    // The keep key (the PC's F6), until the kept sample has been stored.
    bool KeepSample(int32_t rowsAfter) {
        Key(kVkKeep);
        return RunUntilFirmware([rowsAfter] { return StoredRows() == rowsAfter; });
    }
};

TEST_F(SimTableKeep, KeptSamplesFillTheRowsAndTheCursorsRowIsReplaced) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    // A ramp stepping once a second of the device's time: each NextSample meets the next step.
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=ramp:400 period=1000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    ASSERT_TRUE(RunUntilFirmware([] {
        if (SensorIdAt(0) != kProbeSensorId) return false;
        fw::TheSensorManager()->samplingMode = 2;  // Manual, as the Sensors app sets it
        return true;
    }));

    OpenTable();
    ASSERT_TRUE(RunUntilFirmware([] { return Table() && Table()->view->columns[0].IsMeasurement(); }));
    Key(kVkStartStop);
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().IsSampling() && Table()->view->mode == fw::kTableLive; }));
    ASSERT_TRUE(NextSample());
    EXPECT_EQ(ReadFirmware(StoredRows), 0) << "samples are stored only when kept";
    ASSERT_TRUE(KeepSample(1));
    ASSERT_TRUE(NextSample());
    ASSERT_TRUE(KeepSample(2));
    ASSERT_TRUE(NextSample());
    EXPECT_EQ(ReadFirmware(StoredRows), 2);
    EXPECT_EQ(ReadFirmware(fw::KeepTargetRow), -1) << "the cursor past the data appends";

    // Up onto the second row: it becomes the target, shown as the live row with the keep marker.
    Key(gui::VK_UP);
    ASSERT_TRUE(RunUntilFirmware([] { return Table()->view->cursorRow == 1 && fw::KeepTargetRow() == 1; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-table-keep.png"));

    const float first = ReadFirmware([] { return StoredAt(0); }), second = ReadFirmware([] { return StoredAt(1); });
    ASSERT_TRUE(NextSample());
    Key(kVkKeep);
    ASSERT_TRUE(RunUntilFirmware([second] { return StoredAt(1) != second; }));
    EXPECT_EQ(ReadFirmware(StoredRows), 2) << "the kept sample replaced the row";
    EXPECT_GT(ReadFirmware([] { return StoredAt(1); }), second) << "the ramp's later value";
    EXPECT_EQ(ReadFirmware([] { return StoredAt(0); }), first);

    Key(kVkStartStop);
    ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); }));
    EXPECT_EQ(ReadFirmware(fw::KeepTargetRow), -1);
}

// Export goes to the USB stick: the unit's stick served by ostro-unit on the link, plugged in by the
// service chord Esc,8,7.
class SimExport : public simtest::SimAppsTest {
protected:
    static constexpr int kUnitIndex = 5;
    void TearDown() override {
        gui::SetCommonDialogProvider(nullptr);
        SimAppsTest::TearDown();
        if (unit) {
            std::string answer;
            dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, testsupport::kControlBoundMs,
                                            ostro::UnitControlName(kUnitIndex));
            int code = -1;
            unit->Wait(20000, &code);
        }
    }
    static std::u16string Message() {
        auto* m = dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow());
        return m ? m->message.ToU16() : std::u16string();
    }
    testsupport::TempFolder pc{"sim-export"}, links{"sim-export-links"}, data{"sim-export-unit"};
    std::optional<platform::Process> unit;
};

TEST_F(SimExport, ExportAllDataNeedsAStickAndThenReachesThePcFile) {
    const std::filesystem::path image = links.path() / "stick.img";
    ASSERT_EQ(std::system(("mkfs.fat -C '" + image.string() + "' -S 512 -F 16 -n STICK 16384 >/dev/null 2>&1").c_str()),
              0);
    const auto scenario = links.Put("unit.txt", "usb storage stick.img\n");
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, links.str().c_str());
    unit = platform::Process::Start(VX_OSTRO_UNIT, {"--folder", links.str(), "--index", std::to_string(kUnitIndex),
                                                    "--data", data.str(), "--scenario", scenario.string()});
    ASSERT_TRUE(unit.has_value());
    std::string why;
    ASSERT_TRUE(
        testsupport::WaitForServerOf(*unit, "ostro-unit", links.path(), ostro::UnitControlName(kUnitIndex), &why))
        << why;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
    OpenTable();
    ASSERT_TRUE(RunUntilFirmware([] { return Table() != nullptr; }));

    // A typed-in column of three numbers; the editor stays open.
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kTableNewColumn, 0);
    ASSERT_TRUE(RunUntilFirmware([] { return Table() && Table()->view->mode == fw::kTableCell; }));
    for (const char16_t* value : {u"1.5", u"20", u"3.25"}) {
        for (const char16_t* c = value; *c; ++c) gt::InjectChar(*c);
        Press(gui::VK_RETURN);
    }
    ASSERT_TRUE(RunUntilFirmware([] {
        const auto& users = fw::UserDataSources();
        return !users.empty() && users.back()->GetCount(0) == 3;
    }));
    EXPECT_EQ(ReadFirmware([] { return fw::UserDataSources().back()->GetEntryValue(2); }), 3.25f);

    simtest::ScriptedFileDialogs dialogs;
    const std::filesystem::path file = pc.path() / "table.txt";
    dialogs.files = {file.u16string()};
    gui::SetCommonDialogProvider(&dialogs);
    const auto exportDialog = [] { return dynamic_cast<fw::TableExportDialog*>(fw::CurrentWindow()); };
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kTableExport, 0);
    ASSERT_TRUE(RunUntilFirmware([&] { return exportDialog() != nullptr; }));

    // No stick yet: said so, the dialog stays, nothing is written.
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kButtonOk, 0);
    ASSERT_TRUE(RunUntilFirmware([] { return !Message().empty(); }));
    EXPECT_EQ(ReadFirmware(Message), u"You must connect a USB storage device to export data.");
    Key(gui::VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([&] { return exportDialog() != nullptr; }));
    EXPECT_TRUE(std::filesystem::is_empty(pc.path()));

    // The stick plugged in, OK again: "Data export is complete.", then the save dialog.
    fw::Kernel().events.Post(fw::kEventKeyChord, uint16_t(fw::ChordCode(fw::kKeyDigit0 + 8, fw::kKeyDigit0 + 7)), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return fw::GetUsbDriveVolume(0) != nullptr; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kButtonOk, 0);
    ASSERT_TRUE(RunUntilFirmware([] { return !Message().empty(); }));
    EXPECT_EQ(ReadFirmware(Message), u"Data export is complete.");
    Key(gui::VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([&] { return Table() != nullptr && std::filesystem::exists(file); }));
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(file, 1 << 20, &bytes).ok());
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(bytes, "simulator/window/tests/goldens/sim-export.txt"));
    fw::FileStream onStick;
    EXPECT_TRUE(ReadFirmware([&] {
        const bool opened =
            onStick.Open((u"\\\\" + fw::GetUsbDriveVolume(0)->GetName() + u"\\OstroportRun0.txt").c_str());
        onStick.Close();
        return opened;
    })) << "the export stays on the stick";

    // Unplugged (the chord again) and the unit ended: another program finds the file in the stick's image, the
    // same bytes the PC received, and nothing to mend in the image.
    fw::Kernel().events.Post(fw::kEventKeyChord, uint16_t(fw::ChordCode(fw::kKeyDigit0 + 8, fw::kKeyDigit0 + 7)), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return fw::GetUsbDriveVolume(0) == nullptr; }));
    std::string answer;
    ASSERT_TRUE(
        dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, 5000, ostro::UnitControlName(kUnitIndex)));
    int code = -1;
    ASSERT_TRUE(unit->Wait(20000, &code));
    EXPECT_EQ(code, 0);
    unit.reset();
    const std::string quoted = "'" + image.string() + "'", listing = (pc.path() / "mdir.txt").string();
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mdir -i " + quoted + " :: >'" + listing + "' 2>&1").c_str()), 0);
    std::string dir;
    ASSERT_TRUE(platform::ReadWholeFile(listing, 1 << 16, &dir).ok());
    EXPECT_NE(dir.find("OstroportRun0.txt"), std::string::npos) << dir;
    const std::filesystem::path copied = pc.path() / "from-stick.txt";
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + quoted + " ::OstroportRun0.txt '" + copied.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::string fromStick;
    ASSERT_TRUE(platform::ReadWholeFile(copied, 1 << 20, &fromStick).ok());
    EXPECT_EQ(fromStick, bytes);
    EXPECT_EQ(std::system(("fsck.fat -n " + quoted + " >/dev/null 2>&1").c_str()), 0) << "the image needs mending";
}

}  // namespace simtabletest
