// The simulator's window with an ostro-unit process on the computer's link: the tick's link poll finds
// the unit, shows its versions in the status line, loads the datasheets when asked, passes the firmware's
// device commands to it and forgets it when it goes; the face mirrors the unit's screen and held key.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../../acquisition/link/tests/firmware_images.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/host.h"
#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "fw/platform/volume.h"
#include "fw/platform/port_links.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/unit_program.h"
#include "ostro/unit_tools.h"
#include "acquisition/link/PlindoDriver.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "platform/gui/treeview.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "scripted_dialogs.h"
#include "window_pixels.h"

namespace {

namespace gt = platform::gui::testing;
namespace dev = platform::devices;
using ostro::CSimulatorDlg;
using platform::Rect;

constexpr int kIndex = 7;

using simtest::ScriptedFileDialogs;

// An ostro-unit process serving link index 7 and the simulator's window over a quiet firmware; the
// window's installation folder is `install`.
class SimRealUnitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        unit = platform::Process::Start(
            VX_OSTRO_UNIT, {"--folder", links.str(), "--index", std::to_string(kIndex), "--data", data.str()});
        ASSERT_TRUE(unit.has_value());
        std::string why;
        ASSERT_TRUE(
            testsupport::WaitForServerOf(*unit, "ostro-unit", links.path(), ostro::UnitControlName(kIndex), &why))
            << why;
        ASSERT_TRUE(Control("status").has_value());
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        stop = true;
        dlg.reset();
        gt::RunUntilIdle();
        if (module) platform::modules::FreeModule(module);
        if (unit && !unitGone) {
            Control("quit");
            unit->Wait(20000, nullptr);
        }
    }
    std::optional<std::string> Control(const std::string& command) {
        std::string answer;
        if (!dev::UsbLinkServer::SendControl(links.str(), command, &answer, testsupport::kControlBoundMs,
                                             ostro::UnitControlName(kIndex)))
            return std::nullopt;
        return answer;
    }
    // Opens the window and runs its timer until the poll has found the unit and the unit's own datasheet
    // load (beside the window) is over.
    void OpenWindow() {
        dlg = std::make_unique<CSimulatorDlg>(module, [this] {
            while (!stop) fw::SleepMs(5);
        });
        dlg->SetInstallationFolder(install.path());
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->Show(platform::gui::SW_SHOW);
        ASSERT_TRUE(FireUntil([&] { return dlg->HasRealUnit() && !dlg->unitJobRunning(); }));
        ASSERT_TRUE(dlg->HasRealUnit());
        ASSERT_FALSE(dlg->unitJobRunning());
    }
    void QuitUnit() {
        ASSERT_TRUE(Control("quit").has_value());
        int code = -1;
        EXPECT_TRUE(testsupport::Ended(*unit, "ostro-unit", &code));
        unitGone = true;
    }
    // Timer firings until cond holds (at most `firings`: what the window does in so many firings); whether
    // it held.
    template <typename F>
    bool Fire(int firings, F cond) {
        for (int i = 0; i < firings && !cond(); ++i) gt::RunFor(CSimulatorDlg::kTickPeriodMs);
        gt::RunUntilIdle();
        return cond();
    }
    // Timer firings until cond holds, for what the unit's process or the job beside the window does in its
    // own time: bounded only against a hang.
    template <typename F>
    ::testing::AssertionResult FireUntil(F cond) {
        const ::testing::AssertionResult held = testsupport::WaitForStepping(
            "the state the check waits for", cond, [] { gt::RunFor(CSimulatorDlg::kTickPeriodMs); });
        gt::RunUntilIdle();
        return held;
    }
    bool Visible(uint32_t id) { return dlg->Item(id)->IsVisible(); }
    // A click at the middle of a control, delivered to whatever lies there on the screen.
    void Click(uint32_t id) {
        const Rect r = dlg->ScreenToClient(dlg->Item(id)->GetWindowRect());
        const platform::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        gt::InjectMouse(dlg.get(), platform::gui::WM_LBUTTONDOWN, at);
        gt::InjectMouse(dlg.get(), platform::gui::WM_LBUTTONUP, at);
        gt::RunUntilIdle();
    }

    testsupport::ScratchEnvironment scratch;
    testsupport::TempFolder links{"real-unit-window"}, data{"real-unit-window-data"}, install{"real-unit-window-inst"};
    testsupport::ScopedEnv env{dev::kUsbLinkDirVariable, links.str().c_str()};
    std::optional<platform::Process> unit;
    bool unitGone = false;
    platform::modules::Module* module = nullptr;
    std::atomic<bool> stop{false};
    std::unique_ptr<CSimulatorDlg> dlg;
};

TEST_F(SimRealUnitWindow, ArrivalShowsVersionsAndRemovalForgetsTheUnit) {
    install.Put("datasheets/Motion.sds", "m");
    install.Put("lang/enu/datasheet.lang", "lang");
    OpenWindow();
    EXPECT_EQ(dlg->realUnitLinks().slot(), kIndex);
    EXPECT_EQ(dlg->GetDlgItemText(CSimulatorDlg::kIdStatusLine).rfind(u"Ostro Versions:  Firmware ", 0), 0u);
    EXPECT_EQ(fw::Kernel().host, dlg.get());
    EXPECT_EQ(fw::PortLinks().At(0).link, kIndex) << "a running unit is a sensor link too";
    EXPECT_TRUE(Visible(CSimulatorDlg::kIdMirror));
    EXPECT_TRUE(Visible(CSimulatorDlg::kIdUtilities));

    // "Load Datasheets" sends them again although the unit has them, and restarts it.
    std::vector<std::u16string> shown;
    auto show = dlg->realUnitLinks().status;
    dlg->realUnitLinks().status = [&](const std::u16string& text, int progress) {
        shown.push_back(text);
        show(text, progress);
    };
    Click(CSimulatorDlg::kIdLoadDatasheets);
    // The upload runs beside the window; what it tells is read once it is over.
    ASSERT_TRUE(FireUntil([&] { return !dlg->unitJobRunning(); }));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], u"Uploading datasheet: Motion.sds");
    EXPECT_EQ(shown[2], u"Datasheet upload complete. Restarting Ostro...");
    EXPECT_TRUE(dlg->HasRealUnit());

    // A device command of the firmware reaches the unit's board: its power manager answers.
    uint8_t reply[8] = {};
    uint16_t got = 0;
    EXPECT_TRUE(dlg->ForwardDeviceCommand(1, 257, nullptr, 0, reply, sizeof reply, &got));

    QuitUnit();
    EXPECT_TRUE(FireUntil([&] { return !dlg->HasRealUnit(); }));
    EXPECT_EQ(fw::PortLinks().At(0).link, fw::kNoLink);
    EXPECT_EQ(dlg->RealUnitPrinterWrite(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), false);
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdMirror));
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdUtilities));
    EXPECT_FALSE(dlg->Item(CSimulatorDlg::kIdUpgradeFirmware)->IsEnabled()) << "no unit, nothing to upgrade";
}

// The utilities and the large screen take turns (either box turns the other off), the utilities' column
// (Refresh File View, the tree, the progress bar, the status line) shows with the utilities only and lies
// inside the window, and the versions line is whole in the status line.
TEST_F(SimRealUnitWindow, TheUtilitiesAndTheLargeScreenTakeTurnsAndTheStatusLineIsWhole) {
    namespace gui = platform::gui;
    OpenWindow();
    const std::vector<uint32_t> column = {CSimulatorDlg::kIdRefreshTree, CSimulatorDlg::kIdTree};
    const std::vector<uint32_t> line = {CSimulatorDlg::kIdProgress, CSimulatorDlg::kIdStatusLine};
    const auto inside = [&](gui::Window* w) {
        const Rect r = dlg->ScreenToClient(w->GetWindowRect()), client = dlg->GetClientRect();
        return r.right <= client.right && r.bottom <= client.bottom;
    };
    // Without the utilities the status line and its bar stay in view (in the hint's place, inside the
    // window) unless the large screen covers that place.
    const auto columnShown = [&](bool shown) {
        for (const uint32_t id : column) EXPECT_EQ(Visible(id), shown) << id;
        const bool lineShown = shown || !dlg->LargeScreenView()->IsVisible();
        for (const uint32_t id : line) {
            EXPECT_EQ(Visible(id), lineShown) << id;
            if (lineShown) {
                EXPECT_TRUE(inside(dlg->Item(id))) << id;
            }
        }
    };
    columnShown(false);
    Click(CSimulatorDlg::kIdUtilities);
    ASSERT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities), gui::BST_CHECKED);
    columnShown(true);
    for (const uint32_t id : column) EXPECT_TRUE(inside(dlg->Item(id))) << id;

    // The versions line: the lines its words need in the line's width fit the line's height.
    gui::Window* status = dlg->Item(CSimulatorDlg::kIdStatusLine);
    const std::u16string versions = status->GetText();
    ASSERT_EQ(versions.rfind(u"Ostro Versions:", 0), 0u);
    gui::DeviceContext dc = gui::DeviceContext::CreateMemory();
    dc.SelectFont(dlg->DialogFont());
    Rect needed{0, 0, status->GetClientRect().Width(), 0};
    dc.DrawText(versions, &needed, gui::DT_CALCRECT | gui::DT_WORDBREAK | gui::DT_NOPREFIX);
    EXPECT_LE(needed.Height(), status->GetClientRect().Height()) << platform::Utf16ToUtf8(versions);

    Click(CSimulatorDlg::kIdLargeScreen);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities), gui::BST_UNCHECKED);
    columnShown(false);
    EXPECT_TRUE(dlg->LargeScreenView()->IsVisible());
    EXPECT_TRUE(inside(dlg->LargeScreenView()));
    Click(CSimulatorDlg::kIdUtilities);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdLargeScreen), gui::BST_UNCHECKED);
    EXPECT_FALSE(dlg->LargeScreenView()->IsVisible());
    columnShown(true);
    Click(CSimulatorDlg::kIdUtilities);
    columnShown(false);
}

// Mirroring: within five firings the LCD shows the unit's frame (not the quiet firmware's blank one),
// a key held on the unit is circled on the face and the circle goes when it is let go; the face takes
// no input meanwhile; unplugging the unit ends it all.
TEST_F(SimRealUnitWindow, MirrorShowsTheUnitsScreenAndHeldKeyUntilItGoes) {
    OpenWindow();
    const Rect lcd{51, 2, 371, 242};
    const auto lcdPrint = [&] { return gt::PicturePrint(dlg->Capture(), lcd); };
    const uint64_t blank = lcdPrint();
    ASSERT_EQ(fw::PortLinks().At(0).link, kIndex);

    dlg->CheckDlgButton(CSimulatorDlg::kIdMirror, platform::gui::BST_CHECKED);
    dlg->Send(platform::gui::WM_COMMAND, CSimulatorDlg::kIdMirror);
    ASSERT_TRUE(dlg->mirroring());
    EXPECT_EQ(fw::PortLinks().At(0).link, fw::kNoLink) << "mirroring frees the unit's ports";
    EXPECT_TRUE(Fire(5, [&] { return lcdPrint() != blank; })) << "the unit's screen within five firings";

    // The key area: from 10 pixels above "Menu 1" to the face's bottom.
    platform::gui::Window* face = dlg->Item(CSimulatorDlg::kIdFace);
    const Rect faceRect = dlg->ScreenToClient(face->GetWindowRect());
    const Rect keys{faceRect.left, dlg->ScreenToClient(dlg->Item(1007)->GetWindowRect()).top - 10, faceRect.right,
                    faceRect.bottom};
    const auto keysPrint = [&] { return gt::PicturePrint(dlg->Capture(), keys); };
    const uint64_t bare = keysPrint();
    ASSERT_EQ(Control("key 5"), "held 5");  // Enter
    ASSERT_TRUE(Fire(10, [&] { return keysPrint() != bare; }));
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(simtest::RgbPixels(dlg->Capture(), keys), keys.Width(), keys.Height(),
                                              "simulator/window/tests/goldens/mirror-held-key.png"));
    ASSERT_EQ(Control("key 0"), "held 0");
    EXPECT_TRUE(Fire(10, [&] { return keysPrint() == bare; })) << "letting go erases the circle";

    // The face's mouse and the PC's keys drive nothing while mirroring.
    const Rect menu2 = dlg->ScreenToClient(dlg->Item(1008)->GetWindowRect());
    gt::InjectMouse(dlg.get(), platform::gui::WM_LBUTTONDOWN, {menu2.left + 2, menu2.top + 2});
    gt::InjectChar(u'7');
    gt::RunUntilIdle();
    EXPECT_EQ(fw::Kernel().inputs.keyWord.load(), 0u);
    fw::GuiEvent e;
    bool posted = false;
    while (fw::Kernel().events.Get(e)) posted = posted || e.type == fw::kEventCharacter;
    EXPECT_FALSE(posted);
    gt::InjectMouse(dlg.get(), platform::gui::WM_LBUTTONUP, {menu2.left + 2, menu2.top + 2});

    // Unplugged: the failed read ends mirroring, the next poll forgets the unit and hides its boxes.
    dlg->CheckDlgButton(CSimulatorDlg::kIdUtilities, platform::gui::BST_CHECKED);
    dlg->Send(platform::gui::WM_COMMAND, CSimulatorDlg::kIdUtilities);
    QuitUnit();
    EXPECT_TRUE(FireUntil([&] { return !dlg->HasRealUnit(); }));
    EXPECT_FALSE(dlg->mirroring());
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdMirror), platform::gui::BST_UNCHECKED);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdUtilities), platform::gui::BST_UNCHECKED);
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdMirror));
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdUtilities));
}

// The file tree: "Ostro Root" lists the unit's volumes and a folder its files as they open; the pop-up
// menu of a right click uploads ("a.ostro" arrives as "a", "A.OSTRO" as it is), downloads (asking
// before a file is replaced) and deletes.
TEST_F(SimRealUnitWindow, TheFileTreeListsUploadsDownloadsAndDeletes) {
    namespace gui = platform::gui;
    std::string big(2600, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 1);
    const auto upA = install.Put("a.ostro", big), upB = install.Put("A.OSTRO", "upper");
    install.Put("datasheets/Motion.sds", "m");
    ScriptedFileDialogs dialogs;
    gui::SetCommonDialogProvider(&dialogs);
    OpenWindow();
    dlg->CheckDlgButton(CSimulatorDlg::kIdUtilities, gui::BST_CHECKED);
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdUtilities);
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdRefreshTree);
    gui::TreeView* tree = dlg->Tree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->IsVisible());
    ASSERT_EQ(tree->GetCount(), 1);
    const gui::HTREEITEM root = tree->GetRootItem();
    EXPECT_EQ(tree->GetItemText(root), u"Ostro Root");
    EXPECT_TRUE(tree->ItemHasChildren(root));

    const auto children = [&](gui::HTREEITEM item) {
        std::vector<std::u16string> names;
        for (gui::HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            names.push_back(tree->GetItemText(c));
        return names;
    };
    const auto child = [&](gui::HTREEITEM item, std::u16string_view name) {
        for (gui::HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            if (tree->GetItemText(c) == name) return c;
        return gui::HTREEITEM(nullptr);
    };
    tree->Expand(root, gui::TVE_EXPAND);
    EXPECT_EQ(children(root), (std::vector<std::u16string>{u"__ram", u"__flash"}));
    const gui::HTREEITEM ram = child(root, u"__ram");
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(dlg->TreeItemPath(ram), u"\\\\__ram");

    // The pop-up menu of a right click on an item, answered with one of its commands.
    const auto choose = [&](gui::HTREEITEM item, uint32_t command) {
        Rect r;
        ASSERT_TRUE(tree->GetItemRect(item, &r, true));
        uint32_t offered = 0;
        gui::HTREEITEM selected = nullptr;
        gui::SetTrackMenuHook([&](gui::MenuTracker& menu) {
            offered = menu.Current().GetMenuItemCount();
            selected = tree->GetSelectedItem();
            menu.Choose(command);
        });
        gt::InjectMouse(tree, gui::WM_RBUTTONDOWN, {r.left + 2, r.top + 2});
        gt::InjectMouse(tree, gui::WM_RBUTTONUP, {r.left + 2, r.top + 2});
        gt::RunUntilIdle();
        gui::SetTrackMenuHook(nullptr);
        EXPECT_EQ(offered, 3u);
        EXPECT_EQ(selected, item) << "a right click selects the item";
    };
    dialogs.files = {platform::Utf8ToUtf16(upA.string()), platform::Utf8ToUtf16(upB.string())};
    choose(ram, CSimulatorDlg::kCommandUpload);
    EXPECT_EQ(dlg->GetDlgItemText(CSimulatorDlg::kIdStatusLine), u"Upload complete");
    EXPECT_EQ(dlg->SendDlgItemMessage(CSimulatorDlg::kIdProgress, gui::PBM_GETPOS, 0, 0), 0) << "the bar empties";
    EXPECT_TRUE(dialogs.boxes.empty());

    // Opened by the user, a folder lists its files; closed, it forgets them; opened again, lists them anew.
    const auto doubleClick = [&](gui::HTREEITEM item) {
        Rect r;
        ASSERT_TRUE(tree->GetItemRect(item, &r, true));
        gt::InjectMouse(tree, gui::WM_LBUTTONDBLCLK, {r.left + 2, r.top + 2});
        gt::InjectMouse(tree, gui::WM_LBUTTONUP, {r.left + 2, r.top + 2});
        gt::RunUntilIdle();
    };
    doubleClick(ram);
    const size_t listed = children(ram).size();
    EXPECT_GE(listed, 2u);
    doubleClick(ram);
    EXPECT_TRUE(children(ram).empty());
    EXPECT_TRUE(tree->ItemHasChildren(ram));
    doubleClick(ram);
    EXPECT_EQ(children(ram).size(), listed);

    // Listed afresh: the experiment lost its ending, the capitals' one kept it.
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdRefreshTree);
    tree->Expand(tree->GetRootItem(), gui::TVE_EXPAND);
    const gui::HTREEITEM ram2 = child(tree->GetRootItem(), u"__ram");
    tree->Expand(ram2, gui::TVE_EXPAND);
    const std::vector<std::u16string> files = children(ram2);
    EXPECT_NE(std::find(files.begin(), files.end(), u"a"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), u"A.OSTRO"), files.end());
    const gui::HTREEITEM a = child(ram2, u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(tree->ItemHasChildren(a));

    const auto down = install.path() / "down.bin";
    dialogs.files = {platform::Utf8ToUtf16(down.string())};
    choose(a, CSimulatorDlg::kCommandDownload);
    EXPECT_EQ(dlg->GetDlgItemText(CSimulatorDlg::kIdStatusLine), u"Download complete");
    EXPECT_EQ(testsupport::ReadFile(down), big);
    // Asked before the file is replaced: "No" keeps it and tells nothing more.
    dialogs.answer = gui::IDNO;
    choose(child(ram2, u"A.OSTRO"), CSimulatorDlg::kCommandDownload);
    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"File Exists!  Overwrite?"});
    EXPECT_EQ(testsupport::ReadFile(down), big);

    // Uploading onto a file is refused with the unit's reason.
    dialogs.boxes.clear();
    dialogs.files = {platform::Utf8ToUtf16(upB.string())};
    choose(a, CSimulatorDlg::kCommandUpload);
    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Can only save to a Ostro directory"});

    choose(a, CSimulatorDlg::kCommandDelete);
    std::vector<std::u16string> left;
    dlg->realUnitLinks().WithLink([&](PlindoDriver& link) {
        for (const ostro::UnitEntry& e : ostro::ListUnitEntries(link, u"\\\\__ram")) left.push_back(e.name);
    });
    EXPECT_EQ(std::find(left.begin(), left.end(), u"a"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), u"A.OSTRO"), left.end());
    // The tree shows it at once, its open folders open again.
    const gui::HTREEITEM ram3 = child(tree->GetRootItem(), u"__ram");
    ASSERT_NE(ram3, nullptr);
    EXPECT_EQ(children(ram3), left);

    // A folder shows a button only over something: an empty one has none, before and after it is opened.
    dlg->realUnitLinks().WithLink(
        [&](PlindoDriver& link) { link.FileClose(link.FileOpen(u"\\\\__ram\\empty", fw::kEntryTypeFolder, 0, true)); });
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdRefreshTree);
    tree->Expand(tree->GetRootItem(), gui::TVE_EXPAND);
    const gui::HTREEITEM ram4 = child(tree->GetRootItem(), u"__ram");
    EXPECT_TRUE(tree->ItemHasChildren(ram4));
    tree->Expand(ram4, gui::TVE_EXPAND);
    const gui::HTREEITEM empty = child(ram4, u"empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(tree->ItemHasChildren(empty));

    // Load Datasheets restarts the unit with its sheets written anew: the open datasheet folder shows them.
    tree->Expand(tree->GetRootItem(), gui::TVE_EXPAND);
    const gui::HTREEITEM flash = child(tree->GetRootItem(), u"__flash");
    ASSERT_NE(flash, nullptr);
    tree->Expand(flash, gui::TVE_EXPAND);
    const gui::HTREEITEM sheets = child(flash, u"datasheets");
    ASSERT_NE(sheets, nullptr);
    tree->Expand(sheets, gui::TVE_EXPAND);
    ASSERT_EQ(children(sheets), std::vector<std::u16string>{u"Motion.sds"});
    dlg->realUnitLinks().WithLink([&](PlindoDriver& link) { link.FileDelete(u"\\\\__flash\\datasheets\\Motion.sds"); });
    Click(CSimulatorDlg::kIdLoadDatasheets);
    ASSERT_TRUE(Fire(300, [&] { return !dlg->unitJobRunning(); }));
    const gui::HTREEITEM flash2 = child(tree->GetRootItem(), u"__flash");
    ASSERT_NE(flash2, nullptr);
    const gui::HTREEITEM sheets2 = child(flash2, u"datasheets");
    ASSERT_NE(sheets2, nullptr);
    EXPECT_EQ(children(sheets2), std::vector<std::u16string>{u"Motion.sds"});
    gui::SetCommonDialogProvider(nullptr);
}

// The simulated firmware's information memory lives in the unit's power manager: loaded through the
// window's pass-through (device commands 279-281 as the unit's requests 251 of kinds 26 and 28), a blank
// block is signed, and a default contrast set there is still there after the unit restarts and after
// the unit program itself is started anew on its data folder.
TEST_F(SimRealUnitWindow, TheInformationMemoryLivesInTheUnitAcrossRestarts) {
    OpenWindow();
    {
        fw::InfoMemory memory;
        ASSERT_TRUE(memory.Load());
        EXPECT_EQ(memory.GetDefaultContrast(), fw::kNoDefaultContrast) << "a blank block, signed";
        ASSERT_TRUE(memory.SetDefaultContrast(-7));
    }
    const std::string stored = testsupport::ReadFile(data.path() / "infomemory.bin");
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored.substr(0, 4), std::string("\x30\xCE\xA7\x24"));
    EXPECT_EQ(uint8_t(stored[36]), 25);

    const auto loadedContrast = [] {
        fw::InfoMemory memory;
        return memory.Load() ? memory.GetDefaultContrast() : -1000;
    };
    dlg->realUnitLinks().sleep = [](uint32_t) {};
    ASSERT_TRUE(dlg->realUnitLinks().Restart(false));
    EXPECT_EQ(loadedContrast(), -7);

    QuitUnit();
    ASSERT_TRUE(FireUntil([&] { return !dlg->HasRealUnit(); }));
    unit = platform::Process::Start(VX_OSTRO_UNIT,
                                    {"--folder", links.str(), "--index", std::to_string(kIndex), "--data", data.str()});
    ASSERT_TRUE(unit.has_value());
    unitGone = false;
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", links.path(), ostro::UnitControlName(kIndex), &why))
        << why;
    ASSERT_TRUE(FireUntil([&] { return dlg->HasRealUnit(); }));
    EXPECT_EQ(loadedContrast(), -7);
}

// A unit that does not come back after a restart is given up after 20 polls 500 ms apart: the window
// tells so and hides the unit's check boxes.
TEST_F(SimRealUnitWindow, AUnitThatStaysAwayAfterARestartIsGivenUp) {
    ScriptedFileDialogs dialogs;
    platform::gui::SetCommonDialogProvider(&dialogs);
    OpenWindow();
    int sleeps = 0;
    dlg->realUnitLinks().sleep = [&](uint32_t ms) {
        EXPECT_EQ(ms, 500u);
        ++sleeps;
    };
    QuitUnit();
    EXPECT_FALSE(dlg->realUnitLinks().Restart(false));
    EXPECT_EQ(sleeps, 20);
    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Failed to restart Ostro"});
    EXPECT_FALSE(dlg->HasRealUnit());
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdMirror));
    EXPECT_FALSE(Visible(CSimulatorDlg::kIdUtilities));
    platform::gui::SetCommonDialogProvider(nullptr);
}

// The upgrade of the firmware from the window reaches the unit's own loaders: the restart into the boot
// loader leaves the unit in boot mode ('B'), the extended loader ('X') writes the image into the unit's
// flash, kept in its data folder, and the normal restart brings the unit's firmware back.
TEST_F(SimRealUnitWindow, AFirmwareUpgradeGoesThroughTheUnitsLoadersIntoItsFlash) {
    const firmwaretest::Bytes main = firmwaretest::TaggedImage(0x6000, 6, 4, 3, 'G', 0x10, 7);
    install.Put("datasheets/OstroBootX.srec",
                firmwaretest::SRecords(firmwaretest::TaggedImage(0x1200, 6, 1, 0, 'X'), 0x20000000));
    install.Put("datasheets/ostro.srec", "Version-0403\r\n" + firmwaretest::SRecords(main, 0x10000000));
    ScriptedFileDialogs dialogs;
    dialogs.answer = platform::gui::IDYES;
    platform::gui::SetCommonDialogProvider(&dialogs);
    OpenWindow();
    ostro::RealUnitLinks& links = dlg->realUnitLinks();
    links.sleep = [](uint32_t) {};
    std::vector<std::u16string> shown;
    links.status = [&shown, show = links.status](const std::u16string& text, int progress) {
        shown.push_back(text);
        show(text, progress);
    };
    // The upgrade group is there to be pressed while the unit is.
    ASSERT_TRUE(dlg->Item(CSimulatorDlg::kIdUpgradeFirmware)->IsEnabled());
    Click(CSimulatorDlg::kIdUpgradeFirmware);
    // The upgrade runs beside the window, its question answered on the window's thread.
    ASSERT_TRUE(FireUntil([&] { return !dlg->unitJobRunning(); }));
    platform::gui::SetCommonDialogProvider(nullptr);

    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Are you sure you want to upgrade the Ostro firmware?"});
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], u"Restarting Ostro in boot mode...");
    EXPECT_EQ(shown[1], u"Ostro Hardware Detected (Boot Mode)");
    EXPECT_EQ(shown[shown.size() - 2], u"Firmware upgrade complete. Restarting Ostro...");
    EXPECT_EQ(shown.back().rfind(u"Ostro Versions:  Firmware ", 0), 0u) << platform::Utf16ToUtf8(shown.back());
    const std::string flash = testsupport::ReadFile(data.path() / "flash-main.bin");
    ASSERT_GE(flash.size(), main.size());
    EXPECT_TRUE(flash.substr(0, main.size()) == std::string(main.begin(), main.end()));
    EXPECT_EQ(flash.find_first_not_of('\xFF', main.size()), std::string::npos);
    EXPECT_TRUE(dlg->HasRealUnit());
    EXPECT_FALSE(links.inBootMode());
    // The unit's firmware answers again: its information memory loads through it.
    fw::InfoMemory memory;
    EXPECT_TRUE(memory.Load());
}

}  // namespace
