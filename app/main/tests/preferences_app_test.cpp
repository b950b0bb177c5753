// The preferences in the running program: the option-set choice through the user folder's real listing,
// the XY graph's defaults from the preference sheet reaching the option file and a new graph, and the
// signal generator: its frame placed at its first update in both reading directions, and a calculation's
// output value reaching it during a run. With the XY graph registered: a damaged experiment opened and
// saved again through the program's document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "app/StartupDialog.h"
#include "app/TarvoldApp.h"
#include "app/WBMovieItem.h"
#include "app/WorkbookItemKinds.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "display/IZarvoDisplay.h"
#include "dmui_test_support.h"
#include "platform/com.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/gui/movie.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/Sandbox.h"
#include "testsupport/ScriptedUi.h"
#include "toolwindows/Preferences.h"
#include "toolwindows/SignalGenerator.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;

std::vector<char> PrefsAppFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void PrefsAppClick(gui::Window* w, uint32_t id) {
    w->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(gui::BN_CLICKED)),
            reinterpret_cast<gui::LPARAM>(w->GetDlgItem(id)));
}

class PrefsApp : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path lang = fs::path(VELTRIX_ENU).parent_path().parent_path();
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, (lang.u16string() + u"/").c_str(), u"Path",
                                      HKEY_LOCAL_MACHINE),
                  0);
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, u"enu", u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
        LanguageResources::Instance().SetSource(&source);
        user = scratch.path() / "user";
        fs::create_directories(user);
        ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options",
                                      (user.u16string() + u"/").c_str(), u"UserPath", HKEY_LOCAL_MACHINE),
                  0);
        SetUiServices(&ui);
        RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER);
        WriteAskValues(false, 0);
        Answer(nullptr);
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        GetAppearanceManager().SetRightToLeft(false);
        Stop();
        SetUiServices(nullptr);
        LanguageResources::Instance().FreeLibraries();
    }
    bool Start() {
        app = std::make_unique<CTarvoldApp>();
        if (!app->InitInstance()) return false;
        for (int i = 0; i < 10 && app->startupState != kStartupDone; ++i) app->OnIdle(0);
        return true;
    }
    void Stop() {
        gui::SetIdleHandler(nullptr);
        if (app) app->ExitInstance();
        app.reset();
        gui::testing::RunUntilIdle();
    }
    // Answers every modal dialog but the start-up dialog (closed at once) with `then`.
    void Answer(std::function<void(gui::Dialog&)> then) {
        gui::SetModalDialogHook([then](gui::Dialog& d) {
            if (dynamic_cast<StartupDialog*>(&d))
                d.EndDialog(gui::IDCANCEL);
            else if (then)
                then(d);
            else
                d.EndDialog(gui::IDCANCEL);
        });
    }
    CMainFrame* Frame() const { return app->GetMainFrame(); }
    static DataManager* Dm() { return DataManager::Get(); }

    testsupport::SettingsSandbox settings;
    testsupport::ScratchEnvironment scratch{"vxprefs"};
    testsupport::InstalledClock clock{1000};
    testsupport::VeltrixModuleSource source;
    testsupport::ScriptedUi ui;
    std::unique_ptr<CTarvoldApp> app;
    fs::path user;
};

// The option-set command lists the sets of the user folder by name, "Master.opt" and other files left
// out, and the chosen set becomes "Master.opt" byte for byte and is loaded.
TEST_F(PrefsApp, TheChosenOptionSetBecomesTheMasterFile) {
    ASSERT_TRUE(Start());
    DataManagerOptions* options = Dm()->GetOptions();
    ASSERT_NE(options, nullptr);
    options->saveFolder = WString(u"/lab/experiments");
    ASSERT_EQ(options->SaveOptions(WString((user / "Lab.opt").u16string())), 0);
    options->saveFolder = WString(u"/elsewhere");
    ASSERT_EQ(options->SaveOptions(WString((user / "Master.opt").u16string())), 0);
    std::ofstream(user / "notes.txt") << "not an option set";
    // The options are read only while some display is registered; a chosen set offers every display.
    const std::u16string table = std::u16string(kDisplayPluginsKey) + u"\\Table";
    RegistryWriteString(table.c_str(), u"0", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
    ASSERT_NE(PrefsAppFileBytes(user / "Master.opt"), PrefsAppFileBytes(user / "Lab.opt"));

    std::vector<std::u16string> listed;
    int selected = -1;
    Answer([&](gui::Dialog& d) {
        ASSERT_NE(dynamic_cast<LoadDefaultPreference*>(&d), nullptr);
        gui::Window* list = d.GetDlgItem(1376);
        for (int i = 0; i < int(list->Send(gui::LB_GETCOUNT)); ++i) listed.push_back(gui::GetListText(list, i));
        selected = int(list->Send(gui::LB_GETCURSEL));
        PrefsAppClick(&d, gui::IDOK);
    });
    Frame()->Send(gui::WM_COMMAND, 32960, 0);
    EXPECT_EQ(listed, std::vector<std::u16string>{u"Lab"});
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(PrefsAppFileBytes(user / "Master.opt"), PrefsAppFileBytes(user / "Lab.opt"));
    EXPECT_EQ(options->saveFolder.ToU16(), u"/lab/experiments");
    WString offered;
    ASSERT_EQ(RegistryReadString(table.c_str(), offered, 16, u"SHOW_DISPLAY", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(offered.ToU16(), u"1");
}

// The tool-bar groups command: the dialog opens on the tool bar's groups and OK hands its checks back;
// Cancel leaves them.
TEST_F(PrefsApp, ToolBarGroupsCommandEditsTheToolBarsGroups) {
    ASSERT_TRUE(Start());
    bool before[8] = {};
    ASSERT_TRUE(Frame()->GetToolbarGroups(before));
    int shownExperiment = -1;
    Answer([&](gui::Dialog& d) {
        ASSERT_NE(dynamic_cast<ActivityOptionsDlg*>(&d), nullptr);
        shownExperiment = gui::IsDlgButtonChecked(&d, 1355);
        gui::CheckDlgButton(&d, 1355, before[0] ? 0 : 1);  // group 0
        gui::CheckDlgButton(&d, 1358, before[7] ? 0 : 1);  // group 7
        PrefsAppClick(&d, gui::IDOK);
    });
    Frame()->Send(gui::WM_COMMAND, 32967, 0);
    EXPECT_EQ(shownExperiment, before[0] ? 1 : 0);
    bool after[8] = {};
    ASSERT_TRUE(Frame()->GetToolbarGroups(after));
    for (int g = 0; g < 8; ++g) EXPECT_EQ(after[g], g == 0 || g == 7 ? !before[g] : before[g]) << g;

    Answer([&](gui::Dialog& d) {
        gui::CheckDlgButton(&d, 1356, after[1] ? 0 : 1);  // group 1
        d.EndDialog(gui::IDCANCEL);
    });
    Frame()->Send(gui::WM_COMMAND, 32967, 0);
    bool cancelled[8] = {};
    ASSERT_TRUE(Frame()->GetToolbarGroups(cancelled));
    EXPECT_TRUE(std::equal(after, after + 8, cancelled));
}

// Each check box of the tool-bar groups dialog names the tool-bar button of the group it switches, so that
// the box a person ticks for the run buttons brings the Start button back.
TEST_F(PrefsApp, EachToolBarGroupBoxNamesTheButtonItSwitches) {
    ASSERT_TRUE(Start());
    const std::u16string buttons[8] = {LoadResString(veltrix_texts::kTextExperimentButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextSetupButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextStartButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextDataEntryButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextImportButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextCalculatorButton).ToU16(),
                                       LoadResString(veltrix_texts::kTextCurveFitButton).ToU16(),
                                       u"Clock"};
    std::vector<std::string> misnamed;
    Answer([&](gui::Dialog& d) {
        for (const ToolbarGroupCheck& c : kToolbarGroupChecks) {
            std::u16string label;
            for (char16_t ch : d.GetDlgItem(c.id)->GetText())
                if (ch != u'&') label += ch;
            if (label.find(buttons[c.group]) == std::u16string::npos)
                misnamed.push_back(std::to_string(c.id) + " \"" + WString(std::u16string_view(label)).ToUtf8() +
                                   "\" switches " + WString(std::u16string_view(buttons[c.group])).ToUtf8());
        }
        d.EndDialog(gui::IDCANCEL);
    });
    Frame()->Send(gui::WM_COMMAND, 32967, 0);
    EXPECT_TRUE(misnamed.empty()) << ::testing::PrintToString(misnamed);
}

class PrefsAppGraph : public PrefsApp {
protected:
    void SetUp() override {
        PrefsApp::SetUp();
        SetWorkbookItemFactory(&items);  // as the program installs them
    }
    void TearDown() override {
        PrefsApp::TearDown();
        SetWorkbookItemFactory(nullptr);
    }
    // Starts the program, then registers the XY graph as the installer does.
    void StartWithGraph() {
        ASSERT_TRUE(Start());
        // The graph leaves objects in the process context: its module stays loaded for the whole run.
        static platform::modules::Module* const kept = platform::modules::LoadModule(VX_PLOTCAST_MODULE);
        ASSERT_NE(kept, nullptr);
        std::string error;
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_PLOTCAST_MODULE, false, &error), platform::com::S_OK)
            << error;
        const std::u16string key = std::u16string(kDisplayPluginsKey) + u"\\XY Graph";
        RegistryWriteString(key.c_str(), u"1", u"ID", HKEY_CURRENT_USER);
        RegistryWriteString(key.c_str(), u"1", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
        ASSERT_TRUE(ReadDisplayPluginClsid(WString(u"XY Graph"), graphClass));
    }
    // Whether a new XY graph page draws the grid of its first input (-1: no graph).
    int NewGraphGrid() {
        auto* page =
            dynamic_cast<DisplayContainer*>(Dm()->NewWorkbookPage(graphClass, WString(u"XY Graph"), 1, nullptr, false));
        DisplayItem* item = nullptr;
        for (int p = 0; page && p < kMaxWorkbookPages && page->pages[p] && !item; ++p)
            for (int i = 0; i < page->pages[p]->count && !item; ++i)
                item = dynamic_cast<DisplayItem*>(page->pages[p]->items[i]);
        if (!item || !item->Plugin()) {
            ADD_FAILURE() << "no graph on the new page";
            return -1;
        }
        TaggedFile state;
        if (state.Create(0, false) != 0 || item->Plugin()->SaveState(&state) != 0) return -1;
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = state.ReadAll(&size);
        TaggedFile read;
        TaggedFile* input = nullptr;
        if (read.OpenMemory(bytes.get(), size) != 0 || read.ReadRecord(1000, &input) != 0) return -1;
        std::unique_ptr<TaggedFile> owned(input);
        bool grid = false;
        return input->ReadBool(1017, &grid) == 0 ? int(grid) : -1;
    }
    WString graphClass;
    WorkbookItemKinds pageItems;
    DisplayItemFactory items{&pageItems};
};

// The XY graph's settings dialog run from the display page: accepted with the grid off, OK stores the
// record in "Master.opt", and a new XY graph made after the options are read back from it has no grid.
TEST_F(PrefsAppGraph, AcceptedGraphDefaultsTravelThroughTheOptionFileToANewGraph) {
    StartWithGraph();
    ASSERT_EQ(NewGraphGrid(), 1);
    bool editEnabled = false;
    Answer([&](gui::Dialog& d) {
        if (auto* sheet = dynamic_cast<PreferenceSheet*>(&d)) {
            DisplayPreferences* page = nullptr;
            for (int i = 0; i < sheet->GetPageCount() && !page; ++i)
                if ((page = dynamic_cast<DisplayPreferences*>(sheet->GetPage(i)))) sheet->SetActivePage(i);
            ASSERT_NE(page, nullptr);
            const auto line = gui::SendDlgItemMessage(page, 1061, gui::LB_FINDSTRINGEXACT, gui::WPARAM(-1),
                                                      reinterpret_cast<gui::LPARAM>(u"XY Graph"));
            ASSERT_GE(line, 0);
            gui::SendDlgItemMessage(page, 1061, gui::LB_SETCURSEL, gui::WPARAM(line));
            page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(1061, int(gui::LBN_SELCHANGE)),
                       reinterpret_cast<gui::LPARAM>(page->GetDlgItem(1061)));
            PrefsAppClick(page, 1363);
            editEnabled = page->GetDlgItem(1364)->IsEnabled();
            sheet->PressButton(gui::PSBTN_OK);
            return;
        }
        // The graph's own settings dialog: its grid check on the page that holds it.
        gui::Window* gridPage = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (dynamic_cast<gui::Dialog*>(w) && w->GetDlgItem(265)) gridPage = w;
        ASSERT_NE(gridPage, nullptr);
        gui::CheckDlgButton(gridPage, 265, 1);  // no grid
        PrefsAppClick(gridPage, 265);
        PrefsAppClick(&d, gui::IDOK);
    });
    Frame()->Send(gui::WM_COMMAND, 32834, 0);
    Answer(nullptr);
    EXPECT_TRUE(editEnabled);
    WString has;
    ASSERT_EQ(RegistryReadString((std::u16string(kDisplayPluginsKey) + u"\\XY Graph").c_str(), has, 16,
                                 u"HAS_PREFERENCE", HKEY_CURRENT_USER),
              0);
    EXPECT_EQ(has.ToU16(), u"1");
    ASSERT_TRUE(fs::exists(user / "Master.opt"));

    // Dropped from memory, the record comes back from the file.
    DataManagerOptions* options = Dm()->GetOptions();
    options->RemoveDisplaySettings(graphClass);
    ASSERT_EQ(options->FindDisplaySettings(graphClass), nullptr);
    options->LoadOptions();
    ASSERT_NE(options->FindDisplaySettings(graphClass), nullptr);
    EXPECT_EQ(NewGraphGrid(), 0);
}

// The signal generator's frame at its first update: its height ends 10 pixels below the expand button;
// left to right it keeps its left edge and reaches the On button's right edge plus the expand button's
// width; right to left it keeps its right edge and its left edge goes to the expand button's right edge
// less the frame's right edge plus the On button's left edge (all as they were before the move).
TEST_F(PrefsApp, SignalGeneratorFrameFitsItsFormInBothReadingDirections) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        ASSERT_TRUE(Start());
        GetAppearanceManager().SetRightToLeft(rtl);
        auto* view = AsSignalGeneratorView(Frame()->ShowSignalGenerator(false));
        ASSERT_NE(view, nullptr);
        auto* frame = dynamic_cast<SignalGeneratorFrame*>(Frame()->FindSignalGeneratorFrame(false));
        ASSERT_NE(frame, nullptr);
        const platform::Rect f = frame->GetWindowRect();
        const platform::Rect on = view->GetDlgItem(SignalGeneratorView::kOn)->GetWindowRect();
        const platform::Rect expand = view->GetDlgItem(SignalGeneratorView::kExpand)->GetWindowRect();
        EXPECT_EQ(frame->width, f.Width());
        EXPECT_EQ(frame->height, f.Height());
        EXPECT_EQ(f.bottom, expand.bottom + 10);
        if (!rtl) {
            EXPECT_EQ(f.right, on.right + expand.Width());
        } else {
            // The frame was made 347 wide; its controls moved with its left edge.
            const int before = f.right - 347, moved = f.left - before;
            EXPECT_EQ(f.left, (expand.right - moved) - f.right + (on.left - moved));
            EXPECT_NE(f.Width(), 347);
        }
        // Expanding reaches 10 pixels below the output list, collapsing back below the button; the width stays.
        view->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(SignalGeneratorView::kExpand), int(gui::BN_CLICKED)),
                   reinterpret_cast<gui::LPARAM>(view->GetDlgItem(SignalGeneratorView::kExpand)));
        EXPECT_TRUE(view->expanded);
        EXPECT_EQ(frame->GetWindowRect().bottom,
                  view->GetDlgItem(SignalGeneratorView::kOutputs)->GetWindowRect().bottom + 10);
        EXPECT_EQ(frame->GetWindowRect().Width(), f.Width());
        view->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(SignalGeneratorView::kExpand), int(gui::BN_CLICKED)),
                   reinterpret_cast<gui::LPARAM>(view->GetDlgItem(SignalGeneratorView::kExpand)));
        EXPECT_EQ(frame->GetWindowRect(), f);
        Stop();
    }
}

// A calculation's "outputvoltage" reaches the signal generator's amplitude only while a run records.
TEST_F(PrefsApp, OutputVoltageOfACalculationDrivesTheGeneratorDuringARun) {
    ASSERT_TRUE(Start());
    auto* view = AsSignalGeneratorView(Frame()->ShowSignalGenerator(false));
    ASSERT_NE(view, nullptr);
    Calculation* calculation = nullptr;
    ASSERT_EQ(Dm()->NewCalculation(&calculation, 1), 0);
    ASSERT_NE(calculation, nullptr);
    auto evaluate = [&](const char16_t* formula) {
        ASSERT_EQ(calculation->SetFormula(WString(formula)), Calculation::kFormulaOk)
            << calculation->GetMessage().ToUtf8();
        char ok = 0;
        calculation->Evaluate(0.0, &ok);
    };
    evaluate(u"v = outputvoltage(2.75)");
    EXPECT_EQ(view->amplitude, 5.0);
    Dm()->ChangeRunState(kRunRecording, nullptr);
    evaluate(u"v = outputvoltage(2.75)");
    EXPECT_EQ(view->amplitude, 2.75);
    evaluate(u"v = outputvoltage(7)");  // clamped to the interface's limit
    EXPECT_EQ(view->amplitude, 5.0);
    Dm()->ChangeRunState(kRunStopped, nullptr);
}

// The page records of an experiment file's workbook pages, in file order, whole as stored; a page
// record that cannot be opened gives "<damaged>". With `damage` the n-th page record of the first
// workbook item is made unreadable first (its length reaches far beyond its field).
std::vector<std::string> PageRecordsOf(const fs::path& file, int damage = 0) {
    std::vector<std::string> pages;
    uint64_t damageAt = 0;
    {
        ExperimentFile reader;
        int kind = 0;
        if (reader.Open(WString(file.u16string()), false, &kind) != 0) return pages;
        for (;;) {
            std::unique_ptr<TaggedFile> item;
            const int r = reader.ReadRecord(item);
            if (r == ExperimentFile::kEndOfItems || r == ExperimentFile::kRecordDamaged) break;
            if (r != ExperimentFile::kRecordRead || item->GetKind() != kItemPage) continue;
            TaggedFieldEntry entry;
            if (damage > 0 && damageAt == 0 && item->FindField(9, damage, &entry) == 0) damageAt = entry.position;
            for (int n = 1;; ++n) {
                TaggedFile* page = nullptr;
                const int read = item->ReadRecord(9, &page, n);
                std::unique_ptr<TaggedFile> owned(page);
                if (read != 0 && !TaggedFile::IsSticky(read)) break;
                if (read != 0 || !page) {
                    pages.push_back("<damaged>");
                    item->SetError(0);
                    continue;
                }
                uint32_t size = 0;
                std::unique_ptr<uint8_t[]> bytes = page->ReadAll(&size);
                pages.push_back(bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : "<none>");
            }
        }
    }
    if (damageAt > 0) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const uint8_t length[4] = {0xF0, 0xFF, 0xFF, 0x7F};
        f.seekp(static_cast<std::streamoff>(damageAt + 2));  // behind the record's mark
        f.write(reinterpret_cast<const char*>(length), 4);
    }
    return pages;
}

// Records the texts of the messages as well.
class TextUi : public testsupport::ScriptedUi {
public:
    std::vector<std::u16string> texts;
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* owner) override {
        texts.push_back(text.ToU16());
        return ScriptedUi::ShowMessage(text, kind, options, owner);
    }
};

// An experiment whose display plug-in entries hold a damaged one, whose workbook has a damaged second
// page and whose movies have no player: it opens with the graph and both movies, names the workbook
// page among the parts left out, and saves back every page it could read byte for byte. Every failed
// save of it keeps the previous file.
TEST_F(PrefsAppGraph, ADamagedExperimentOpensNamesWhatItLeftOutAndSavesTheRestBackUnchanged) {
    WBMovieItem::SetPlayerFactory([] { return std::unique_ptr<gui::MovieBackend>(); });
    StartWithGraph();
    WorkbookPage* made = nullptr;
    ASSERT_EQ(Dm()->CreateDisplay(WString(), nullptr, nullptr, nullptr, &made), 0);
    auto* book = dynamic_cast<DisplayContainer*>(made);
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->AddDisplayItem(graphClass, 1, 10, 10, false, false, nullptr, nullptr), 0);
    ASSERT_EQ(book->pages[0]->count, 1);
    WorkbookItem* graph = book->pages[0]->items[0];
    const platform::Rect at{300, 20, 301, 21};
    auto* movie = new WBMovieItem(book, &at, WString(u"/elsewhere/first.mov"));
    ASSERT_TRUE(book->PlaceNewItem(movie));
    movie->OnResized();  // as a page does with every item it reads
    movie->Link(graph);
    movie->timeOffset = 1.25;
    movie->autoPlay = true;
    book->AddPage();
    book->AddPage();
    auto* second = new WBMovieItem(book, &at, WString(u"/elsewhere/second.mov"));
    ASSERT_TRUE(book->PlaceNewItem(second));
    second->OnResized();
    second->controllerVisible = false;
    ASSERT_EQ(book->pageCount, 3);

    const fs::path folder = scratch.path() / "experiments";
    fs::create_directories(folder);
    const fs::path original = folder / "damaged.vx";
    Dm()->SetExperimentPath(WString(original.u16string()));
    ASSERT_EQ(Dm()->GetDocument()->SaveExperiment(false), 0);
    const std::vector<std::string> stored = PageRecordsOf(original, 2);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(PageRecordsOf(original)[1], "<damaged>");
    // A display plug-in entry without `ID`, listed before the graph.
    RegistryWriteString((std::u16string(kDisplayPluginsKey) + u"\\A Broken\\CLSID").c_str(), graphClass.c_str(),
                        nullptr, HKEY_CURRENT_USER);

    TextUi texts;
    SetUiServices(&texts);
    ASSERT_EQ(Dm()->CloseExperiment(false, false, false), 0);
    gui::testing::RunUntilIdle();
    ASSERT_EQ(Dm()->LoadExperiment(WString(original.u16string())), 0);
    gui::testing::RunUntilIdle();
    const std::u16string pageKind = LoadResString(veltrix_texts::kTextItemKindFirst + kItemPage).ToU16();
    bool named = false;
    for (const std::u16string& t : texts.texts) named = named || t.find(pageKind) != std::u16string::npos;
    EXPECT_TRUE(named) << "no message names the workbook page";
    DisplayContainer* back = NextPageWindow(nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->pageCount, 2);
    ASSERT_EQ(back->pages[0]->count, 2);
    EXPECT_NE(dynamic_cast<DisplayItem*>(back->pages[0]->items[0]), nullptr);
    auto* movieBack = dynamic_cast<WBMovieItem*>(back->pages[0]->items[1]);
    ASSERT_NE(movieBack, nullptr);
    EXPECT_EQ(movieBack->linkedItems, std::vector<WorkbookItem*>{back->pages[0]->items[0]});
    ASSERT_EQ(back->pages[1]->count, 1);

    const fs::path again = folder / "again.vx";
    Dm()->SetExperimentPath(WString(again.u16string()));
    ASSERT_EQ(Dm()->GetDocument()->SaveExperiment(false), 0);
    const std::vector<std::string> saved = PageRecordsOf(again);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0] == stored[0]) << "the first page changed";
    platform_test::ScopedTempFolder temp(scratch.path() / "tmp");
    auto loop = platform_test::RunFaultLoop(again, {folder, scratch.path() / "tmp"}, [&] {
        Dm()->SetModified();
        return Dm()->GetDocument()->SaveExperiment(false) == 0;
    });
    EXPECT_TRUE(loop.finalSaveOk);
    SetUiServices(&ui);
    WBMovieItem::SetPlayerFactory(nullptr);
}
}  // namespace
