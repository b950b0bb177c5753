// Data Files in the running program: wayvin-ostro boots with an experiment on its RAM disk (from the disks'
// archive), an ostro-unit process carries a stick on its USB host, and Data Files copies the experiment
// to the stick, whose list then shows it. A lesson saved, the program closed and started again, a new run
// recorded and saved: the first lesson is still there, as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/archive.h"
#include "fw/platform/date_time.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/unit_program.h"
#include "sim_apps_fixture.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/process.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
namespace dev = platform::devices;
using ostro::CSimulatorDlg;

constexpr int kUnitIndex = 5;

// The disks' archive with one saved experiment, "Lab", as the program finds it at start-up.
bool MakeArchive(const std::filesystem::path& folder) {
    fw::InitFlashDriver();
    if (!fw::CreateRamDisk()) return false;
    fw::RamDisk()->Format();
    if (!fw::CreateFlashDisk()) return false;
    bool made = false;
    {
        fw::FileStream file;
        fw::FirmwareTaggedFile record;
        if (file.Create(u"\\\\__ram\\experiments\\Lab", fw::kExperimentEntryType, 0, true) &&
            record.Attach(&file, fw::FirmwareTaggedFile::kModeWrite, 0) == 0) {
            record.WriteHandle(0, 1);
            fw::RecordSink sink(&record);
            sink.SetOwner(false);
            fw::ObjectHeader run;
            run.version = fw::kItemRun;
            run.name = u"Run 1";
            run.classId = 1060;
            sink.WriteObjectHeader(run);
            made = record.FinishHeader() == 0;
            fw::DateTime when;
            when.year = 2026, when.month = 5, when.day = 4, when.hour = 12;
            file.SetTime(when.ToSeconds());
        }
    }
    fw::Host().SetFileFolder(folder);
    made = made && fw::SaveFileSysArchive();
    fw::Host().SetFileFolder({});
    fw::FreeDisks();
    return made;
}

class SimDataFiles : public simtest::SimAppsTest {
protected:
    void TearDown() override {
        SimAppsTest::TearDown();
        if (unit) {
            std::string answer;
            dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, testsupport::kControlBoundMs,
                                            ostro::UnitControlName(kUnitIndex));
            int code = -1;
            unit->Wait(20000, &code);
        }
    }
    // Files, Names and Entry look at the firmware's windows and Data Files list, which its thread rebuilds:
    // they are called on that thread only (RunUntilFirmware, ReadFirmware).
    static fw::DataFilesApp* Files() { return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow()); }
    static std::vector<std::u16string> Names() {
        std::vector<std::u16string> out;
        if (fw::DataFilesApp* app = Files())
            for (fw::FileBrowser& e : app->entries) out.push_back(e.GetName().ToU16());
        return out;
    }

    // A run of the virtual motion sensor (its box checked), recorded with Start/Stop until it holds `samples`.
    void RecordARun(int samples) {
        Window* box = dlg->Item(CSimulatorDlg::kIdVirtualMotion);
        ASSERT_NE(box, nullptr);
        if (dlg->IsDlgButtonChecked(CSimulatorDlg::kIdVirtualMotion) != BST_CHECKED) {
            const platform::Point centre{box->GetClientRect().Width() / 2, box->GetClientRect().Height() / 2};
            gt::InjectMouse(box, WM_LBUTTONDOWN, centre);
            gt::InjectMouse(box, WM_LBUTTONUP, centre);
        }
        const auto motion = [] {
            fw::SensorManager* m = fw::TheSensorManager();
            fw::Sensor* s = m ? m->FindSensorByPort(0) : nullptr;
            return s && s->sensorId == fw::kSimulatedMotionSensorId ? s : nullptr;
        };
        ASSERT_TRUE(RunUntilFirmware([&] { return motion() != nullptr; }));
        Press(kVkStartStop);
        ASSERT_TRUE(RunUntilFirmware([] { return fw::App().IsSampling(); }));
        const auto stored = [&] {
            fw::LoggerDataSource* s = motion() ? motion()->GetMeasurementSource(0) : nullptr;
            return s ? s->GetCount(s->GetCurrentRun()) : 0;
        };
        ASSERT_TRUE(RunUntilFirmware([&] { return stored() >= samples; }));
        Press(kVkStartStop);
        ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); }));
    }
    static void OpenFiles() {
        fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppDataFiles), 0);
    }
    static fw::FileBrowser* Entry(const std::u16string& name) {
        if (fw::DataFilesApp* app = Files())
            for (fw::FileBrowser& e : app->entries)
                if (e.GetName().ToU16() == name) return &e;
        return nullptr;
    }
    static constexpr int kVkStartStop = VK_F1 + 4, kVkSave = VK_F1 + 1;

    testsupport::TempFolder links{"sim-data-files"}, data{"sim-data-files-unit"}, files{"sim-data-files-disks"};
    std::optional<platform::Process> unit;
};

TEST_F(SimDataFiles, CopiesTheExperimentToAStickThatThenListsIt) {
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
    ASSERT_TRUE(MakeArchive(files.path()));

    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));

    // Home's Data Files icon: the first cell, selected at the start.
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() != nullptr; }))
        << "shown: " << ReadFirmware([] { return int(fw::App().currentAppType); });
    ASSERT_TRUE(RunUntilFirmware([] { return Names() == std::vector<std::u16string>{u"Untitled", u"Lab"}; }));

    // The unit's stick plugged in (the service chord esc,8,7): Data Files turns to it.
    fw::Kernel().events.Post(fw::kEventKeyChord, uint16_t(fw::ChordCode(fw::kKeyDigit0 + 8, fw::kKeyDigit0 + 7)), 0);
    ASSERT_TRUE(
        RunUntilFirmware([] { return Files() && Files()->volumes.size() == 3 && Files()->selectedVolume == 2; }));
    EXPECT_TRUE(ReadFirmware([] { return Names(); }).empty());

    // Back to RAM, down to Lab, Copy File, the stick as destination, Enter.
    Press(VK_LEFT);
    Press(VK_LEFT);
    Press(VK_DOWN);
    Press(VK_DOWN);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->selectedRow == 1; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kFilesCopy, 0);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->mode == fw::kCopyModeCopyOne; }));
    Press(VK_RIGHT);
    Press(VK_RIGHT);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->destination == 2; }));
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->mode == fw::kCopyModeNone; }));

    // The stick's list shows it.
    Press(VK_UP);
    Press(VK_UP);
    Press(VK_RIGHT);
    Press(VK_RIGHT);
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->selectedVolume == 2; }));
    EXPECT_TRUE(RunUntilFirmware([] { return Names() == std::vector<std::u16string>{u"Lab"}; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-data-files.png"));
}

TEST_F(SimDataFiles, ALessonSavedBeforeARestartIsStillThereAfterTheNextSave) {
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    RecordARun(20);
    OpenFiles();
    ASSERT_TRUE(RunUntilFirmware([] { return Files() != nullptr; }));
    Press(kVkSave);
    uint32_t lessonBytes = 0;
    std::u16string lessonDate;
    ASSERT_TRUE(RunUntilFirmware([&] {
        fw::FileBrowser* lesson = Entry(u"Untitled");
        if (!lesson || !lesson->IsSaved()) return false;
        lessonBytes = lesson->GetSize();
        lessonDate = lesson->GetDateText().ToU16();
        return true;
    }));

    // Closed (the disks' archive kept) and started again.
    dlg->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(RunUntilTheProgramQuits());
    dlg.reset();
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    OpenFiles();
    ASSERT_TRUE(RunUntilFirmware([] {
        return Names() == std::vector<std::u16string>{u"Untitled (1)", u"Untitled"};
    })) << "the new experiment has a name of its own";

    // A new run, saved: both lessons are there, the first as it was; the rows show their own sizes and dates.
    RecordARun(5);
    OpenFiles();
    ASSERT_TRUE(RunUntilFirmware([] { return Files() != nullptr; }));
    Press(kVkSave);
    ASSERT_TRUE(RunUntilFirmware([] { return Entry(u"Untitled (1)") && Entry(u"Untitled (1)")->IsSaved(); }));
    struct Rows {
        std::vector<std::u16string> names;
        uint32_t firstBytes = 0, secondBytes = 0;
        std::u16string secondDate;
    };
    const Rows rows = ReadFirmware([] {
        Rows r;
        r.names = Names();
        if (fw::FileBrowser* first = Entry(u"Untitled")) r.firstBytes = first->GetSize();
        if (fw::FileBrowser* second = Entry(u"Untitled (1)")) {
            r.secondBytes = second->GetSize();
            r.secondDate = second->GetDateText().ToU16();
        }
        return r;
    });
    EXPECT_EQ(rows.names, (std::vector<std::u16string>{u"Untitled (1)", u"Untitled"}));
    EXPECT_EQ(rows.firstBytes, lessonBytes);
    EXPECT_LT(rows.secondBytes, lessonBytes) << "the shorter run";
    EXPECT_GT(rows.secondBytes, 1024u);
    EXPECT_EQ(rows.secondDate, lessonDate) << "saved today too";
}

// Stopped by the run command (SIGTERM), the program powers the datalogger down as its close button does:
// the lesson saved is there at the next start.
TEST_F(SimDataFiles, ALessonSavedIsStillThereAfterTheRunCommandStoppedTheProgram) {
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return fw::App().currentAppType == fw::kAppHome; }));
    RecordARun(5);
    OpenFiles();
    ASSERT_TRUE(RunUntilFirmware([] { return Files() != nullptr; }));
    Press(kVkSave);
    uint32_t lessonBytes = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        fw::FileBrowser* lesson = Entry(u"Untitled");
        if (!lesson || !lesson->IsSaved()) return false;
        lessonBytes = lesson->GetSize();
        return true;
    }));

    CSimulatorDlg::CloseOnEndSignals();
    struct Default {
        ~Default() { CSimulatorDlg::CloseOnEndSignals(false); }
    } backToDefault;
    std::raise(SIGTERM);
    ASSERT_TRUE(RunUntilTheProgramQuits());
    dlg.reset();

    // The disks' archive the next start reads holds the lesson, whole (read with the firmware ended).
    fw::InitFlashDriver();
    ASSERT_TRUE(fw::CreateRamDisk());
    fw::RamDisk()->Format();
    fw::Host().SetFileFolder(files.path());
    fw::ArchiveRestoreReport report;
    EXPECT_TRUE(fw::RestoreFileSysArchive(&report));
    fw::Host().SetFileFolder({});
    EXPECT_FALSE(report.damaged);
    fw::FileStream kept;
    EXPECT_TRUE(kept.Open(u"\\\\__ram\\experiments\\Untitled"));
    EXPECT_EQ(kept.GetSize(), lessonBytes);
    kept.Close();
    fw::FreeDisks();
}

}  // namespace
