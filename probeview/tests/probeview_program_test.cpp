// The program as a person runs it, offscreen: classic boxes from devicesim on COM1 to COM3, COM4 held by
// another program, a SCSI target; the tree's selections, Save and Save As, the Save Sensor setting, the
// temporary files, and a picture of the window.
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <sstream>

#include "platform/userfolders.h"
#include "platform/devices/serial_port.h"
#include "platform/file.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/listview.h"
#include "platform/gui/testing.h"
#include "platform/text.h"
#include "probeview/ProbeviewApp.h"
#include "probeview_fixtures.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/Golden.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/Sandbox.h"
#include "testsupport/SetupStep.h"
#include "testsupport/TempFolder.h"

namespace {

namespace gui = platform::gui;
namespace gt = platform::gui::testing;
using namespace probeview_test;

// Answers the program's questions and file dialogs from a script.
class ScriptedAnswers : public gui::CommonDialogProvider {
public:
    std::deque<int> answers;  // empty: IDOK
    std::vector<std::u16string> asked;
    std::deque<std::u16string> files;  // empty: the dialog is cancelled
    std::vector<gui::FileDialogRequest> fileDialogs;
    ScriptedAnswers() { gui::SetCommonDialogProvider(this); }
    ~ScriptedAnswers() override { gui::SetCommonDialogProvider(nullptr); }
    int MessageBox(const gui::MessageBoxRequest& r) override {
        asked.push_back(r.text);
        if (answers.empty()) return gui::IDOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool FileDialog(const gui::FileDialogRequest& r, gui::FileDialogResult* out) override {
        fileDialogs.push_back(r);
        if (files.empty()) return false;
        out->paths = {files.front()};
        files.pop_front();
        return true;
    }
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }
};

// This machine as the program sees it, with the installation in a folder of the test's own.
class InstalledMachine : public WindowedMachine {
public:
    explicit InstalledMachine(std::filesystem::path home) : home_(std::move(home)) {}
    std::filesystem::path OwnProgram() override { return home_ / "probeview"; }

private:
    std::filesystem::path home_;
};

// The same with the facts that change from one moment to the next held still, so that two saves write
// the same bytes.
class SteadyMachine : public InstalledMachine {
public:
    using InstalledMachine::InstalledMachine;
    bool Memory(platform::MemoryStatus* m) override {
        *m = {12, 1 << 30, 1 << 29, 1 << 30, 1 << 29, 1 << 30, 1 << 29};
        return true;
    }
    bool VolumeSpace(const std::string&, uint64_t*, uint64_t*) override { return false; }
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class ProbeviewProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", (scratch.path() / "tmp").c_str(), 1);
        std::filesystem::create_directories(scratch.path() / "tmp");
        std::string error;
        ASSERT_TRUE(testsupport::CopyOfVeltrixSetup(VX_STAGE_DIR, settings.dir(), scratch.path() / "run", &error))
            << error;
        MakeInstallation(home.path());
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        gt::RunUntilIdle();
        ::unsetenv("TMPDIR");
    }
    CMainFrame* Start(std::unique_ptr<probeview::Machine> machine = nullptr) {
        app.SetMachine(machine ? std::move(machine) : std::make_unique<InstalledMachine>(home.path()));
        if (!app.InitInstance()) return nullptr;
        frame = dynamic_cast<CMainFrame*>(app.MainWnd());
        if (frame) frame->Move({0, 0, 760, 420});
        gt::RunUntilIdle();
        return frame;
    }
    void Command(uint32_t id) {
        frame->Send(gui::WM_COMMAND, id, 0);
        gt::RunUntilIdle();
    }
    int Select(const std::u16string& text, int nth = 0) {
        CLeftView* left = frame->LeftView();
        for (size_t i = 0; i < left->Nodes().size(); ++i)
            if (left->Nodes()[i].text == text && nth-- == 0) {
                left->GetTreeCtrl().SelectItem(left->Item(i));
                gt::RunUntilIdle();
                return int(i);
            }
        ADD_FAILURE() << "no node " << platform::Utf16ToUtf8(text);
        return -1;
    }

    testsupport::SettingsSandbox settings;
    testsupport::TempFolder scratch{"pvprog"};
    testsupport::TempFolder home{"pvhome"};
    CProbeviewApp app;
    CMainFrame* frame = nullptr;
};

TEST_F(ProbeviewProgram, ReportOfAnInstallationWithClassicInterfaces) {
    testsupport::DevicesimLauncher sim;
    testsupport::DevicesimOptions options;
    options.folder = scratch.path() / "devices";
    options.settings = settings.dir();
    options.scsiFolder = scratch.path() / "scsi";
    options.lines = {"ardix COM1", "dorvix COM2", "brovix COM3 identity=Brovix-1.0-A", "ardix COM4",
                     "dorvix scsi0:0:3"};
    std::string error;
    ASSERT_TRUE(sim.Start(VX_DEVICESIM, options, &error)) << error;
    // A command's answer comes after the start-up lines have run: the ports are listed by then.
    bool answered = false;
    sim.Send("status", &answered);
    ASSERT_TRUE(answered);
    platform::devices::CommPort held;  // another program has COM4
    ASSERT_EQ(held.Open(u"COM4"), platform::devices::CommError::None);
    ScriptedAnswers answers;
    ASSERT_NE(Start(), nullptr);
    gui::Document* doc = app.DocTemplates()[0]->Documents()[0];
    EXPECT_EQ(doc->GetTitle(), u"ProbescopeReport.txt");

    // At start the root is selected and the list shows the system information.
    CProbeviewView* right = frame->RightView();
    EXPECT_EQ(right->Facts().category, 0);
    ASSERT_FALSE(right->Shown().rows.empty());
    EXPECT_EQ(right->Shown().rows[0][0], u"Operating System:");

    // The serial ports in the list, then a picture of the window.
    Select(u"Comm Port");
    const auto& rows = right->Shown().rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (std::vector<std::u16string>{u"COM4", u"Access is denied.  "}));
    EXPECT_EQ(right->GetListCtrl().GetItemText(0, 1), u"QX-1190 1.00");
    // The Dorvix names its maker once (its serial answer repeats the name in front of the record); the
    // Brovix of the older read-only program on COM3 is known by its identity.
    EXPECT_EQ(rows[1], (std::vector<std::u16string>{u"COM2", u"VEDOVozaDorvix          D26 "}));
    EXPECT_EQ(rows[2], (std::vector<std::u16string>{u"COM3", u"Brovix-1.0-A"}));
    std::filesystem::create_directories(VX_TEST_PICTURES);
    EXPECT_TRUE(gt::SaveWindowPng(frame, std::string(VX_TEST_PICTURES) + "/probeview_comm_ports.png"));

    // Save asks for the name once; the second Save writes the same file without asking.
    const std::filesystem::path target = scratch.path() / "out" / "ProbescopeReport.txt";
    std::filesystem::create_directories(target.parent_path());
    answers.files = {target.u16string()};
    Command(gui::ID_FILE_SAVE);
    ASSERT_EQ(answers.fileDialogs.size(), 1u);
    EXPECT_EQ(answers.fileDialogs[0].fileName, u"ProbescopeReport.txt");
    // In the person's documents folder, never the folder the program was started from.
    EXPECT_FALSE(platform::DocumentsFolder().empty());
    EXPECT_EQ(answers.fileDialogs[0].initialDir, platform::DocumentsFolder());
    const std::string report = testsupport::ReadFile(target);
    const size_t scsi = report.find("\t\tSCSI Information\r\n");
    ASSERT_NE(scsi, std::string::npos);
    const size_t plugins = report.find("Data Source:\r\n", scsi);
    ASSERT_NE(plugins, std::string::npos);
    const std::string golden = testsupport::ReadFile(testsupport::SourcePath("probeview/tests/data/program.golden"));
    if (const char* update = std::getenv("OSTRO_UPDATE_GOLDENS"); update && std::string(update) == "1")
        testsupport::WriteFile(testsupport::SourcePath("probeview/tests/data/program.golden"),
                               ReplaceAll(report.substr(scsi, plugins - scsi), home.path().string(), "@HOME@"));
    EXPECT_EQ(report.substr(scsi, plugins - scsi), ReplaceAll(golden, "@HOME@", home.path().string()));
    // The plug-in sections hold what the setup step registered (other staged plug-ins beside them): the XY
    // graph with its image index and the module its link leads to, and the Ardix driver.
    const std::string xyGraph = "XY Graph\r\n\t\t\tVersion 1.0\r\n\tID\t\t#\r\n\tLocation\t" +
                                (std::filesystem::path(VX_STAGE_DIR) / "lib" / "Plotcast.so").string() +
                                "\r\n\tSHOW_DISPLAY\t1\r\n\t\t\t{31B7B559-FD30-11D0-835B-006097DF6F3A}\r\n\r\n";
    const std::string ardix = "Ardix\r\n\t\t\tVersion 1.0\r\n\t\t\t{8FE77CDD-70B7-11D1-815D-00609730B9EA}\r\n\r\n";
    const auto section = [](const std::string& text, const std::string& heading, const std::string& next) {
        const size_t from = text.find(heading + "\r\n\r\n");
        if (from == std::string::npos) return std::string();
        const size_t to = next.empty() ? text.size() : text.find(next + "\r\n\r\n", from);
        return to == std::string::npos ? std::string() : text.substr(from, to - from);
    };
    const std::string displays = std::regex_replace(section(report, "Display Location:", "Signal Interface:"),
                                                    std::regex("\tID\t\t\\d+\r\n"), "\tID\t\t#\r\n");
    EXPECT_NE(displays.find("\n" + xyGraph), std::string::npos) << displays;
    EXPECT_NE(section(report, "Signal Interface:", "Sensors:").find("\n" + ardix), std::string::npos) << report;
    // The machine's own sections: every label and format, whatever this machine is.
    const std::vector<std::string> machine = {
        R"(\t\tSystem Information)",
        "",
        R"(Operating System:\t\S+ Version = \d+\.\d\d+ Build # = \d+ .*)",
        R"(Processor:\t\t[^U].*\(\w+\))",  // the system's name and its architecture
        R"(Memory Load:\t\t\d+%)",
        R"(Total Physical:\t\t\d+)",
        R"(Available Physical:\t\d+)",
        R"(Total Page File:\t\d+)",
        R"(Available Page File:\t\d+)",
        R"(Total Virtual:\t\t\d+)",
        R"(Available Virtual:\t\d+)",
        R"(System Directory:\t/.*)",
        R"(Temp Path:\t\t/.*/)",
        R"(libc\.so\.\d+:\t\tVersion = \d+\.\d\d Build # = \d+)",
        "",
        "",
        R"(\t\tScreen Information)",
        "",
        R"(Driver Version:\t\t[0-9A-F]{4}H)",
        R"(Width in pixels:\t\d+)",
        R"(Height in pixels:\t\d+)",
        "",
        "",
        R"(\t\tPrinter Information)",
        "",
        "PDF",
        R"(Driver Version:\t\t[0-9A-F]{4}H)",
        R"(Width in pixels:\t\d+)",
        R"(Height in pixels:\t\d+)",
        R"(Requires banding:\t(Yes|No))",
        R"(BitBlt:\t\t\t(Yes|No))",
        R"(Bitmaps >64K:\t\t(Yes|No))",
        R"(StretchBlt:\t\t(Yes|No))",
        R"(StretchDIBits:\t\t(Yes|No))",
        "",
        "",
        R"(\t\tDisk Information)",
        "",
        R"(Drive\tFree\t\tTotal\t\tType)"};
    std::vector<std::string> lines;
    std::istringstream text(report.substr(0, scsi));
    for (std::string line; std::getline(text, line, '\n');) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        lines.push_back(line.substr(0, line.size() - 1));
    }
    ASSERT_GE(lines.size(), machine.size() + 3);
    for (size_t i = 0; i < machine.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(machine[i]))) << i << ": " << lines[i];
    for (size_t i = machine.size(); i + 2 < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(/(\S*/)?\t(\d+\t\d+\t|N/A\t\tN/A\t\t)The .+\.)")))
            << lines[i];
    EXPECT_EQ(lines[lines.size() - 2] + lines.back(), "");

    std::filesystem::remove(target);
    Command(gui::ID_FILE_SAVE);
    EXPECT_EQ(answers.fileDialogs.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(target));

    // Save Sensor off: the report ends after the signal interfaces.
    EXPECT_TRUE(gt::CommandEnabled(frame, ID_SAVE_SENSOR));
    Command(ID_SAVE_SENSOR);
    EXPECT_EQ(frame->m_saveSensor, 0);
    Command(gui::ID_FILE_SAVE);
    const std::string without = testsupport::ReadFile(target);
    EXPECT_EQ(without.find("Sensors:"), std::string::npos);
    const std::string interfaces = section(without, "Signal Interface:", "");
    EXPECT_NE(interfaces.find("\n" + ardix), std::string::npos);
    EXPECT_TRUE(interfaces.ends_with("\r\n\r\n"));
    EXPECT_EQ(answers.fileDialogs.size(), 1u);
    sim.Stop();
}

TEST_F(ProbeviewProgram, ASelectionShowsItsCategory) {
    ASSERT_NE(Start(), nullptr);
    CProbeviewView* right = frame->RightView();
    struct Case {
        std::u16string node;
        int nth;
        int32_t category, detail;
        std::u16string firstColumn;
    };
    const Case cases[] = {
        {u"Printer", 0, 2, -1, u"Item"},  {u"Data Sources", 0, 4, 8, u"Plugin"},
        {u"XY Graph", 0, 9, -2, u"Key"},  {u"Help", 0, 12, 13, home.path().u16string() + u"/Help/"},
        {u"Registry", 0, 3, -1, u"Item"}, {u"File List", 0, 12, -1, home.path().u16string() + u"/"},
        {u"Screen", 0, 1, -1, u"Item"},   {u"Disk", 0, 5, -1, u"Drive"},
    };
    // A registered plug-in's detail (-2 above) is its place among the keys of its kind.
    const auto place = [&](int node) {
        const auto& nodes = frame->LeftView()->Nodes();
        int before = 0;
        for (int i = 0; i < node; ++i) before += nodes[size_t(i)].parent == nodes[size_t(node)].parent;
        return before;
    };
    for (const Case& c : cases) {
        const int node = Select(c.node, c.nth);
        ASSERT_GE(node, 0);
        EXPECT_EQ(right->Facts().category, c.category) << platform::Utf16ToUtf8(c.node);
        EXPECT_EQ(right->Facts().detail, c.detail == -2 ? place(node) : c.detail) << platform::Utf16ToUtf8(c.node);
        ASSERT_FALSE(right->Shown().columns.empty());
        EXPECT_EQ(right->Shown().columns[0].title, c.firstColumn);
        // No column cuts its heading or its text.
        gui::ListView& list = right->GetListCtrl();
        for (int col = 0; col < int(right->Shown().columns.size()); ++col) {
            const int shown = list.GetColumnWidth(col);
            list.SetColumnWidth(col, gui::LVSCW_AUTOSIZE_USEHEADER);
            EXPECT_GE(shown, list.GetColumnWidth(col)) << platform::Utf16ToUtf8(c.node) << " column " << col;
            list.SetColumnWidth(col, shown);
        }
    }
    Select(u"Printer");
    EXPECT_TRUE(right->Shown().rows.empty());  // only the columns
    Select(u"Data Sources");
    EXPECT_EQ(right->GetListCtrl().GetItemText(0, 0), u"Plugin list of Data Sources");
    Select(u"XY Graph");
    // The CLSID's value first in the list.
    EXPECT_EQ(right->GetListCtrl().GetItemText(0, 1), u"{31B7B559-FD30-11D0-835B-006097DF6F3A}");
    // F5 refreshes what is shown.
    Command(ID_REFRESH);
    EXPECT_EQ(right->GetListCtrl().GetItemCount(), 5);  // CLSID, default value, ID, Location, SHOW_DISPLAY
    // F6 and Shift+F6 move between the two panes.
    frame->SetActiveView(frame->LeftView());
    Command(gui::ID_NEXT_PANE);
    EXPECT_EQ(frame->GetActiveView(), right);
    Command(ID_PREV_PANE);
    EXPECT_EQ(frame->GetActiveView(), frame->LeftView());
}

TEST_F(ProbeviewProgram, ASaveThatFailsKeepsTheOldReportAndSaysSo) {
    ScriptedAnswers answers;
    ASSERT_NE(Start(std::make_unique<SteadyMachine>(home.path())), nullptr);
    const std::filesystem::path target = scratch.path() / "out" / "ProbescopeReport.txt";
    std::filesystem::create_directories(target.parent_path());
    testsupport::WriteFile(target, "the report of yesterday");
    gui::Document* doc = app.DocTemplates()[0]->Documents()[0];
    platform_test::ScopedTempFolder tmp(scratch.path() / "tmp");
    const auto result = platform_test::RunFaultLoop(target, {target.parent_path()}, [&] {
        const size_t asked = answers.asked.size();
        const bool saved = doc->DoSave(target.u16string());
        // Every failure is told, naming the file; a success says nothing.
        EXPECT_EQ(answers.asked.size(), asked + (saved ? 0 : 1));
        if (!saved) {
            EXPECT_NE(answers.asked.back().find(target.filename().u16string()), std::u16string::npos);
        }
        return saved;
    });
    EXPECT_GT(result.failurePoints, 0);
    EXPECT_TRUE(result.finalSaveOk);
    EXPECT_TRUE(testsupport::ReadFile(target).starts_with("\t\tSystem Information\r\n"));
    // The document has its path now, and Save As still asks.
    const std::filesystem::path other = target.parent_path() / "Second.txt";
    answers.files = {other.u16string()};
    Command(gui::ID_FILE_SAVE_AS);
    EXPECT_EQ(answers.fileDialogs.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(other));
}

// Save As into a shared folder (sticky, everyone may write) where another user left a link or a file of their
// own under the report's name: the save is refused, the message names the file and says why, and neither the
// file the link points to nor the other user's file changes.
TEST_F(ProbeviewProgram, ASaveOverWhatAnotherUserLeftInASharedFolderIsRefusedWithWhy) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    ScriptedAnswers answers;
    ASSERT_NE(Start(std::make_unique<SteadyMachine>(home.path())), nullptr);
    const std::filesystem::path shared = scratch.path() / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    const std::filesystem::path mine = scratch.path() / "mine.txt";
    testsupport::WriteFile(mine, "my own file");
    testsupport::WriteFile(scratch.path() / "theirs.txt", "their report");
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine, shared / "Linked.txt"));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(scratch.path() / "theirs.txt", shared / "Theirs.txt"));
    const struct {
        const char* name;
        const char16_t* why;
    } cases[] = {
        {"Linked.txt", u"a link of another user in a folder others can write is not followed"},
        {"Theirs.txt", u"another user's file in a folder others can write is not replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.files = {(shared / c.name).u16string()};
        answers.answers = {gui::IDYES};  // replace the file that is there
        const size_t asked = answers.asked.size();
        Command(gui::ID_FILE_SAVE_AS);
        ASSERT_EQ(answers.asked.size(), asked + 2);
        EXPECT_NE(answers.asked.back().find((shared / c.name).u16string() + u": " + c.why), std::u16string::npos)
            << platform::Utf16ToUtf8(answers.asked.back());
    }
    EXPECT_EQ(testsupport::ReadFile(mine), "my own file");
    EXPECT_EQ(testsupport::ReadFile(shared / "Theirs.txt"), "their report");
    EXPECT_TRUE(std::filesystem::is_symlink(shared / "Linked.txt"));
}

TEST_F(ProbeviewProgram, DeletingTheTemporaryFiles) {
    ScriptedAnswers answers;
    ASSERT_NE(Start(), nullptr);
    const std::filesystem::path tmp = platform::TempFolder();
    platform::File held = PlaceTempFiles(tmp, scratch.path() / "target");
    ASSERT_TRUE(held.IsOpen());
    for (int answer : {gui::IDNO, gui::IDCANCEL}) {
        answers.answers = {answer};
        Command(ID_DELETE_TEMP_FILES);
        EXPECT_TRUE(std::filesystem::exists(tmp / "TF1A2B3C.tmp"));
    }
    EXPECT_EQ(answers.asked, (std::vector<std::u16string>(2, u"Do you want to Delete Veltrix temp files?")));
    answers.answers = {gui::IDYES, gui::IDYES, gui::IDOK};
    Command(ID_DELETE_TEMP_FILES);
    EXPECT_FALSE(std::filesystem::exists(tmp / "TF1A2B3C.tmp"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "TF-held.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "TFlink.tmp"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "target"));
    ASSERT_EQ(answers.asked.size(), 5u);
    EXPECT_EQ(answers.asked[3], u"Are you sure you want to delete these 1 items?");
    EXPECT_NE(answers.asked[4].find(u"TF-held.tmp"), std::u16string::npos);
}

}  // namespace
