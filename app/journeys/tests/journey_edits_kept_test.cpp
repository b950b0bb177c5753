// What the person types and edits is kept, and nothing else is asked about: every kind of edit made after a save
// or after an open counts as a change (File > New and File > Exit ask to save; saved and opened again, the edit is
// there), a setting changed in the setup window and a table value or a formula typed without Enter included; a workbook
// just opened is the active window with its Layout Mode one command away, and a new item placed on it covers none
// already there; a click in a display takes the keyboard from the data tree; Esc on the save question keeps the changed
// experiment; a start that only connected the interface asks nothing, nor does the calculator opened and closed with
// nothing typed; a new note takes the keyboard at once; and a question that comes up as the menu bar is clicked
// takes the mouse.
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/DigitalTimer.h"
#include "acquisition/ui/TimerSetupDialog.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/ExperimentWindow.h"
#include "app/StartupDialog.h"
#include "app/WBTextEdit.h"
#include "app/WBTextItem.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SetupPages.h"
#include "toolwindows/SetupWindow.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;

constexpr uint32_t kNewTextItem = 32853, kNewDisplayItem = 32854, kNewPage = 32866, kDeletePage = 32863,
                   kLayoutMode = 32868, kShowItemToolbar = 32859, kEnterData = 32875, kFileSave = 32870;

class JourneyEditsKept : public SetupJourney {
protected:
    void TearDown() override {
        gui::SetTrackMenuHook(nullptr);
        Journey::TearDown();
    }
    // A workbook dragged from the displays tree onto the main window: its frame, null when none opened.
    CChildFrame* NewWorkbook() {
        driver.Drop(MakeDataDropRecord(DataDropKind::Workbook, u"Workbook", nullptr, nullptr),
                    driver.Frame()->MDIClient(), {200, 200});
        return dynamic_cast<CChildFrame*>(driver.Frame()->MDIGetActive());
    }
    // The workbook window of the experiment now open (the first), null when there is none.
    CChildFrame* Workbook() const {
        for (gui::MDIChildWnd* child : driver.Frame()->Children())
            if (auto* f = dynamic_cast<CChildFrame*>(child); f && f->GetPage() && !f->GetPage()->displayWindow)
                return f;
        return nullptr;
    }
    // A click on the workbook tool bar's button of that command, at the button's place.
    void ClickToolButton(CChildFrame* frame, uint32_t command) {
        gui::ToolBar& bar = frame->workbookToolbar;
        const int index = bar.CommandToIndex(command);
        ASSERT_GE(index, 0) << command;
        ASSERT_TRUE(bar.IsVisible()) << "the workbook tool bar shows in layout mode only";
        const platform::Rect r = bar.GetItemRect(index);
        JourneyDriver::Click(&bar, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        driver.Pump();
    }
    // Characters typed on the keyboard one key at a time, as the window system delivers each (a capital with
    // Shift held).
    void TypeKeys(std::u16string_view text) {
        for (char16_t ch : text) {
            const bool shift = ch >= u'A' && ch <= u'Z';
            if (shift) gui::testing::InjectKey(gui::VK_LSHIFT, true);
            gui::testing::InjectTypedChar(ch);
            if (shift) gui::testing::InjectKey(gui::VK_LSHIFT, false);
            driver.Pump();
        }
    }
    // The text items of the workbook's current page, in page order.
    static std::vector<WBTextItem*> Notes(DisplayContainer* page) {
        std::vector<WBTextItem*> out;
        WorkbookPageRecord* current = page ? page->currentPage : nullptr;
        for (int i = 0; current && i < current->count; ++i)
            if (auto* t = dynamic_cast<WBTextItem*>(current->items[i])) out.push_back(t);
        return out;
    }
    static WBTextItem* Note(DisplayContainer* page, size_t n) {
        std::vector<WBTextItem*> notes = Notes(page);
        return n < notes.size() ? notes[n] : nullptr;
    }
    // What a note's window shows.
    static std::string Shows(WBTextItem* note) {
        gui::Window* w = note && note->edit ? note->edit->Window() : nullptr;
        return w ? WString(std::u16string_view(w->GetText())).ToUtf8() : std::string();
    }
    static platform::Point Middle(const platform::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // A click in a note (on its window, as the person clicks it), then its text's end by Ctrl+End.
    void ClickIntoNote(WBTextItem* note, bool doubleClick) {
        gui::Window* w = note->edit->Window();
        const platform::Rect r = w->GetClientRect();
        if (doubleClick)
            JourneyDriver::DoubleClick(w, Middle(r));
        else
            JourneyDriver::Click(w, Middle(r));
        driver.Pump();
        driver.KeyWith(gui::VK_CONTROL, gui::VK_END);
        driver.Pump();
    }
    // A right click on the note, and the entry of that command chosen in the menu that comes up (at any depth,
    // refused when it is not there or greyed); whether it was chosen.
    bool ChooseInNoteMenu(WBTextItem* note, uint32_t command) {
        bool chosen = false;
        gui::SetTrackMenuHook([&](gui::MenuTracker& tracker) {
            std::function<bool(const gui::Menu&)> offers = [&](const gui::Menu& m) {
                for (int i = 0; i < m.GetMenuItemCount(); ++i) {
                    if (gui::Menu sub = m.GetSubMenu(i)) {
                        if (offers(sub)) return true;
                    } else if (m.GetMenuItemID(i) == command) {
                        return !(m.GetMenuState(uint32_t(i), gui::MF_BYPOSITION) & gui::MF_GRAYED);
                    }
                }
                return false;
            };
            if (offers(tracker.Current())) {
                chosen = true;
                tracker.Choose(command);
            } else {
                tracker.Cancel();
            }
        });
        gui::Window* w = note->edit->Window();
        const platform::Point at = Middle(w->GetClientRect());
        gui::testing::InjectMouse(w, gui::WM_RBUTTONDOWN, at);
        gui::testing::InjectMouse(w, gui::WM_RBUTTONUP, at);
        driver.Pump();
        gui::SetTrackMenuHook(nullptr);
        return chosen;
    }
    // Display > Layout Mode, unless the workbook is in it already.
    void EnterLayoutMode(CChildFrame* frame) {
        if (frame->GetPage()->layoutMode) return;
        ASSERT_TRUE(driver.Menu(kLayoutMode)) << "Display > Layout Mode is not there";
        ASSERT_TRUE(frame->GetPage()->layoutMode);
    }
    // File > Open of the file, answering a save question No when one comes.
    void Open(const fs::path& file) {
        if (driver.Dm()->IsModified()) driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
        driver.ChooseFile(file);
        ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
        driver.Pump();
        ASSERT_FALSE(driver.Dm()->IsModified()) << Shown();
    }
    // File > New and File > Exit each ask to save the changed experiment; cancelled, Veltrix keeps it.
    void ExpectAskedAtNewAndExit(const std::string& what) {
        EXPECT_TRUE(driver.Dm()->IsModified()) << what;
        for (const uint32_t command : {uint32_t(cmd::kFileNew), uint32_t(gui::ID_APP_EXIT)}) {
            SCOPED_TRACE(command == cmd::kFileNew ? "File > New" : "File > Exit");
            const size_t before = SaveQuestions();
            driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 3);  // Cancel
            ASSERT_TRUE(driver.Menu(command));
            driver.Pump();
            EXPECT_EQ(SaveQuestions(), before + 1) << what << ": " << Shown();
            ASSERT_NE(driver.Frame(), nullptr);
            ASSERT_TRUE(driver.Frame()->IsWindow());
            EXPECT_TRUE(driver.Dm()->IsModified());
        }
    }
    // The middle of the first column's first row of a table as it is drawn: above the first of the lines
    // between its rows, by half a row.
    bool FirstCell(gui::Window* view, platform::Point* at) {
        view->Invalidate(false);
        driver.Pump();
        const gui::Bitmap picture = view->GetBackingImage();
        const int x = picture.Width() / 4;
        std::vector<int> lines;
        for (int y = 1; y < picture.Height() && lines.size() < 2; ++y) {
            const gui::COLORREF c = picture.GetPixel(x, y), above = picture.GetPixel(x, y - 1);
            auto ruled = [](gui::COLORREF p) {
                return gui::GetRValue(p) < 200 && gui::GetGValue(p) > 200 && gui::GetBValue(p) > 200;
            };
            if (ruled(c) && !ruled(above)) lines.push_back(y);
        }
        if (lines.size() < 2) return false;
        *at = {x, lines[0] - (lines[1] - lines[0]) / 2};
        return true;
    }
    // The first value of the data entry table's data set; NaN when it has none.
    double FirstTableValue() {
        gui::MDIChildWnd* w = WindowTitled(driver.Frame(), "Table");
        DisplayItem* item = w ? FirstDisplayItem(w) : nullptr;
        DataHandle* input = item ? item->NextSubscription(nullptr) : nullptr;
        SampleRecord s{};
        if (!input || !input->dataSet || input->dataSet->GetSample(0, &s) != 0) return std::nan("");
        return s.values[0];
    }
    // The formula of the experiment's first calculation, empty without one.
    std::string FirstFormula() {
        Calculation* c = driver.Dm()->NextCalculation(nullptr, SourceKey::Calculation);
        return c ? c->GetFormula().ToUtf8() : std::string();
    }
    // The first line of the data tree whose text starts with `text` (null when there is none).
    gui::HTREEITEM DataTreeLine(const std::string& text) {
        ExpWindowTreeCtrl* tree = driver.Frame()->experimentWindow.frame->sections[0].tree;
        gui::HTREEITEM found = nullptr;
        std::function<void(gui::HTREEITEM)> walk = [&](gui::HTREEITEM item) {
            for (; item && !found; item = tree->GetNextSiblingItem(item)) {
                if (WString(std::u16string_view(tree->GetItemText(item))).ToUtf8().starts_with(text)) found = item;
                walk(tree->GetChildItem(item));
            }
        };
        if (tree) walk(tree->GetRootItem());
        return found;
    }
    // F2 on the first line of the data tree that starts with `old`, and `name` typed over it.
    void TypeNameInDataTree(const std::string& old, std::u16string_view name) {
        ExpWindowTreeCtrl* tree = driver.Frame()->experimentWindow.frame->sections[0].tree;
        ASSERT_NE(tree, nullptr);
        const gui::HTREEITEM found = DataTreeLine(old);
        ASSERT_NE(found, nullptr) << old;
        tree->EnsureVisible(found);
        platform::Rect line{};
        ASSERT_TRUE(tree->GetItemRect(found, &line, true));
        JourneyDriver::Click(tree, Middle(line));
        driver.Pump();
        driver.Key(gui::VK_F1 + 1);  // F2
        ASSERT_NE(tree->GetEditControl(), nullptr) << "F2 opened no name to type";
        TypeKeys(name);
    }
    size_t SaveQuestions() const {
        size_t n = 0;
        for (const ShownMessage& m : driver.Messages())
            if (MatchesFormat(LoadResString(veltrix_texts::kTextSaveQuestion).View(), m.text)) ++n;
        return n;
    }
};

// Each kind of edit, made once in an experiment just opened and once in one just saved: File > New and File > Exit
// ask to save it; saved and opened again, the edit is there. The experiment: a workbook of three pages whose first
// holds a note, an editable note and a Digits display, and a table of entered data.
TEST_F(JourneyEditsKept, EveryKindOfEditAfterAnOpenOrASaveIsAskedAboutAndKept) {
    ASSERT_TRUE(StartPlain());
    // The table of entered data, a value in its first row.
    ASSERT_TRUE(driver.Menu(kEnterData));
    gui::MDIChildWnd* table = WindowTitled(driver.Frame(), "Table");
    ASSERT_NE(table, nullptr);
    // The workbook.
    CChildFrame* frame = NewWorkbook();
    ASSERT_NE(frame, nullptr);
    ClickToolButton(frame, kNewTextItem);
    ClickIntoNote(Note(frame->GetPage(), 0), true);
    TypeKeys(u"Hello");
    ClickToolButton(frame, kNewTextItem);
    ASSERT_NE(Note(frame->GetPage(), 1), nullptr);
    ClickIntoNote(Note(frame->GetPage(), 1), true);
    TypeKeys(u"Answer:");
    ASSERT_TRUE(ChooseInNoteMenu(Note(frame->GetPage(), 1), kTextEditable));
    ASSERT_TRUE(Note(frame->GetPage(), 1)->editable);
    driver.OnDialog<DisplayPluginDlg>([](DisplayPluginDlg& d) {
        ASSERT_TRUE(JourneyDriver::SelectLine(&d, kDisplayList, u"Digits"));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ClickToolButton(frame, kNewDisplayItem);
    ClickToolButton(frame, kNewPage);
    ClickToolButton(frame, kNewPage);
    // Back to the first page (its arrows turn it where they are drawn; here by the page itself).
    frame->GetPage()->SelectPage(0);
    const fs::path base = driver.UserFolder() / "base.vx";
    driver.ChooseFile(base);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(fs::exists(base));

    auto page = [&] { return Workbook() ? Workbook()->GetPage() : nullptr; };
    auto tableInput = [&]() -> DataHandle* {
        gui::MDIChildWnd* w = WindowTitled(driver.Frame(), "Table");
        DisplayItem* item = w ? FirstDisplayItem(w) : nullptr;
        return item ? item->NextSubscription(nullptr) : nullptr;
    };
    auto firstValue = [&] {
        DataHandle* input = tableInput();
        SampleRecord s{};
        if (!input || !input->dataSet || input->dataSet->GetSample(0, &s) != 0) return -1.0;
        return s.values[0];
    };
    auto digits = [&]() -> WorkbookItem* {
        DisplayContainer* p = page();
        for (int i = 0; p && p->currentPage && i < p->currentPage->count; ++i)
            if (dynamic_cast<DisplayItem*>(p->currentPage->items[i])) return p->currentPage->items[i];
        return nullptr;
    };
    struct Row {
        const char* what;
        // The edit of round 0 (after an open) or 1 (after a save).
        std::function<void(int round)> edit;
        // Whether the experiment opened again holds the edit of that round.
        std::function<bool(int round)> kept;
    };
    const char16_t* typed[2] = {u" one", u" two"};
    const std::vector<Row> rows = {
        {"note text typed in layout mode",
         [&](int round) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             ClickIntoNote(Note(page(), 0), true);
             TypeKeys(typed[round]);
         },
         [&](int round) { return Shows(Note(page(), 0)).ends_with(WString(typed[round]).ToUtf8()); }},
        {"editable note typed outside layout mode",
         [&](int round) {
             ASSERT_FALSE(page()->layoutMode);
             ClickIntoNote(Note(page(), 1), false);
             TypeKeys(typed[round]);
         },
         [&](int round) { return Shows(Note(page(), 1)).ends_with(WString(typed[round]).ToUtf8()); }},
        {"note made bold (Style > Bold)",
         [&](int) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             ClickIntoNote(Note(page(), 0), true);
             driver.KeyWith(gui::VK_CONTROL, 'A');
             ASSERT_TRUE(ChooseInNoteMenu(Note(page(), 0), kTextBold));
         },
         [&](int round) {
             WBTextItem* note = Note(page(), 0);
             note->edit->SetSel(0, -1);
             return note->edit->IsBold() == (round == 0);
         }},
        {"note's Editable toggled",
         [&](int) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             ASSERT_TRUE(ChooseInNoteMenu(Note(page(), 0), kTextEditable));
         },
         [&](int round) { return Note(page(), 0)->editable == (round == 0); }},
        {"table cell typed, then erased",
         [&](int round) {
             gui::MDIChildWnd* w = WindowTitled(driver.Frame(), "Table");
             ASSERT_NE(w, nullptr);
             driver.Frame()->MDIActivate(w);
             platform::Point cell{};
             ASSERT_TRUE(FirstCell(w->GetActiveView(), &cell)) << "no rows drawn";
             JourneyDriver::Click(w->GetActiveView(), cell);
             driver.Pump();
             if (round == 0)
                 TypeKeys(u"5");
             else
                 gui::testing::InjectSystemKey(gui::VK_BACK);
             gui::testing::InjectSystemKey(gui::VK_RETURN);
             driver.Pump();
         },
         [&](int round) { return round == 0 ? firstValue() == 5.0 : std::isnan(firstValue()); }},
        {"page added",
         [&](int) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             ClickToolButton(Workbook(), kNewPage);
         },
         [&](int round) { return page()->pageCount == 4 + round; }},
        {"page deleted",
         [&](int) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             page()->SelectPage(page()->pageCount - 1);
             driver.AnswerMessage(veltrix_texts::kTextDeletePageQuestion, 1);
             ClickToolButton(Workbook(), kDeletePage);
         },
         [&](int round) { return page()->pageCount == 2 - round; }},
        {"workbook renamed in the displays tree",
         [&](int round) {
             ExpWindowTreeCtrl* tree = driver.Frame()->experimentWindow.frame->sections[1].tree;
             gui::HTREEITEM found = nullptr;
             std::function<void(gui::HTREEITEM)> walk = [&](gui::HTREEITEM item) {
                 for (; item && !found; item = tree->GetNextSiblingItem(item)) {
                     if (WString(std::u16string_view(tree->GetItemText(item))).ToUtf8().starts_with("Workbook 1") ||
                         WString(std::u16string_view(tree->GetItemText(item))).ToUtf8().starts_with("Lesson"))
                         if (!tree->GetChildItem(item)) found = item;
                     walk(tree->GetChildItem(item));
                 }
             };
             walk(tree->GetRootItem());
             ASSERT_NE(found, nullptr);
             tree->EnsureVisible(found);
             platform::Rect line{};
             ASSERT_TRUE(tree->GetItemRect(found, &line, true));
             JourneyDriver::Click(tree, Middle(line));
             driver.Pump();
             driver.Key(gui::VK_F1 + 1);  // F2
             TypeKeys(round == 0 ? u"Lesson A" : u"Lesson B");
             gui::testing::InjectSystemKey(gui::VK_RETURN);
             driver.Pump();
         },
         [&](int round) {
             const std::string title = WString(std::u16string_view(page()->GetDocument()->GetTitle())).ToUtf8();
             return title == (round == 0 ? "Lesson A" : "Lesson B");
         }},
        {"display's tool bar shown (Display > Show Tool Bar)",
         [&](int) {
             ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(Workbook()));
             WorkbookItem* d = digits();
             ASSERT_NE(d, nullptr);
             page()->SelectItem(d, true);
             ASSERT_TRUE(driver.Menu(kShowItemToolbar));
         },
         [&](int round) { return digits() && digits()->toolBarShown == (round == 0 ? 0 : 1); }},
    };
    for (size_t n = 0; n < rows.size(); ++n) {
        const Row& row = rows[n];
        SCOPED_TRACE(row.what);
        const fs::path file = driver.UserFolder() / ("edit-" + std::to_string(n) + ".vx");
        fs::copy_file(base, file, fs::copy_options::overwrite_existing);
        ASSERT_NO_FATAL_FAILURE(Open(file));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "after an open" : "after a save");
            if (round == 1) {
                ASSERT_TRUE(driver.Menu(kFileSave));
                ASSERT_FALSE(driver.Dm()->IsModified());
            }
            ASSERT_NE(Workbook(), nullptr);
            ASSERT_NO_FATAL_FAILURE(row.edit(round));
            driver.Pump();
            ASSERT_NO_FATAL_FAILURE(ExpectAskedAtNewAndExit(row.what));
            ASSERT_TRUE(driver.Menu(kFileSave));
            ASSERT_FALSE(driver.Dm()->IsModified());
            ASSERT_NO_FATAL_FAILURE(Open(file));
            ASSERT_NE(Workbook(), nullptr);
            EXPECT_TRUE(row.kept(round)) << "not in the file opened again";
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// Each edit in the setup window, made once in an experiment just opened and once in one just saved: the
// sensor's rate stepped up by the sampling page's arrow, its temperature unit chosen and its measurement
// ticked off and on. File > New and File > Exit ask to save it; saved and opened again, the setup window shows
// the edit. Only looking at the sensor's pages changes nothing.
TEST_F(JourneyEditsKept, EverySetupEditAfterAnOpenOrASaveIsAskedAboutAndKept) {
    static constexpr uint32_t kRateText = 1670, kRateSpin = 1042;  // the sampling page's rate and its arrows
    const uint32_t kFirstCheck = SetupMeasurementPage::kCheckIds[0], kFirstUnit = SetupMeasurementPage::kComboIds[0];
    ASSERT_NE(StartWithSensor(), nullptr);
    ASSERT_NE(DefaultGraph(), nullptr);
    const fs::path base = driver.UserFolder() / "setup.vx";
    driver.ChooseFile(base);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(fs::exists(base));

    // Experiment > Setup and a click on the sensor's icon: its pages show its settings.
    auto showSensor = [&] {
        ASSERT_TRUE(ShowSetup());
        Publisher* sensor = FirstSensor(driver.Dm());
        ASSERT_NE(sensor, nullptr);
        ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
        ASSERT_NE(view->samplingPage.setup, nullptr);
        ASSERT_NE(view->measurementPage.GetDlgItem(kFirstCheck), nullptr);
    };
    auto rateShown = [&] { return WString(view->samplingPage.GetDlgItemText(kRateText)).ToUtf8(); };
    auto unitShown = [&] {
        gui::Window* combo = view->measurementPage.GetDlgItem(kFirstUnit);
        const int at = combo ? int(combo->Send(gui::CB_GETCURSEL)) : -1;
        return at < 0 ? std::string() : WString(gui::GetListText(combo, at)).ToUtf8();
    };
    auto ticked = [&] { return view->measurementPage.IsDlgButtonChecked(kFirstCheck) == gui::BST_CHECKED; };
    struct Row {
        const char* what;
        std::function<void(int round)> edit;
        std::function<bool(int round)> kept;
    };
    const std::vector<Row> rows = {
        {"sampling rate stepped up by the arrow",
         [&](int round) {
             ASSERT_EQ(rateShown(), round == 0 ? "2" : "5");
             gui::Window* spin = view->samplingPage.GetDlgItem(kRateSpin);
             ASSERT_NE(spin, nullptr);
             const platform::Rect r = spin->GetClientRect();
             JourneyDriver::Click(spin, {r.Width() / 2, r.Height() / 4});  // its upper half: faster
             driver.Pump();
             ASSERT_EQ(rateShown(), round == 0 ? "5" : "10");
         },
         [&](int round) { return rateShown() == (round == 0 ? "5" : "10"); }},
        {"temperature unit chosen",
         [&](int round) {
             ASSERT_TRUE(
                 JourneyDriver::SelectLine(&view->measurementPage, kFirstUnit, round == 0 ? u"\u00b0F" : u"\u00b0C"));
             driver.Pump();
         },
         [&](int round) { return unitShown() == (round == 0 ? "\u00b0F" : "\u00b0C"); }},
        {"measurement ticked off, then on",
         [&](int round) {
             ASSERT_EQ(ticked(), round == 0);
             JourneyDriver::ClickControl(&view->measurementPage, kFirstCheck);
             driver.Pump();
             ASSERT_EQ(ticked(), round == 1);
         },
         [&](int round) { return ticked() == (round == 1); }},
    };
    for (size_t n = 0; n < rows.size(); ++n) {
        const Row& row = rows[n];
        SCOPED_TRACE(row.what);
        const fs::path file = driver.UserFolder() / ("setup-" + std::to_string(n) + ".vx");
        fs::copy_file(base, file, fs::copy_options::overwrite_existing);
        ASSERT_NO_FATAL_FAILURE(Open(file));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "after an open" : "after a save");
            if (round == 1) {
                ASSERT_TRUE(driver.Menu(kFileSave));
                ASSERT_FALSE(driver.Dm()->IsModified());
            }
            ASSERT_NO_FATAL_FAILURE(showSensor());
            EXPECT_FALSE(driver.Dm()->IsModified()) << "only looking at the sensor's pages";
            ASSERT_NO_FATAL_FAILURE(row.edit(round));
            ASSERT_NO_FATAL_FAILURE(ExpectAskedAtNewAndExit(row.what));
            ASSERT_TRUE(driver.Menu(kFileSave));
            ASSERT_FALSE(driver.Dm()->IsModified());
            ASSERT_NO_FATAL_FAILURE(Open(file));
            ASSERT_NO_FATAL_FAILURE(showSensor());
            EXPECT_TRUE(row.kept(round)) << "not in the file opened again";
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A photogate on a classic Dorvix and its timer's sequence built in Setup > Timers..., once in an experiment just
// opened and once in one just saved: each event added and confirmed with OK makes File > New and File > Exit ask to
// save; saved and opened again, the timer holds the sequence.
TEST_F(JourneyEditsKept, ATimerSequenceConfirmedInTheTimerSetupIsAskedAboutAndKept) {
    using acquisition_ui::TimerSetupDlg;
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}));
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
    ASSERT_FALSE(AddSensor(veltrix_texts::kTextSensorKindDigital, u"Photogate").empty()) << Shown();
    const fs::path file = driver.UserFolder() / "timer.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_NO_FATAL_FAILURE(Open(file));
    auto sequence = [&] {
        Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::UserTimers);
        auto* timer = dynamic_cast<DigitalTimer*>(p);
        return timer ? timer->GetDefinition().ToUtf8() : std::string("(no timer)");
    };
    // Setup > Timers...: the photogate's event of that menu entry added to the sequence, and OK.
    auto addEvent = [&](uint32_t event) {
        ASSERT_TRUE(ShowSetup());
        bool chosen = false;
        driver.OnDialog<TimerSetupDlg>([&](TimerSetupDlg& d) {
            // The plug's button clicked, the event chosen in its menu, then OK.
            gui::SetTrackMenuHook([&](gui::MenuTracker& t) {
                chosen = true;
                t.Choose(event);
            });
            d.SendDlgItemMessage(TimerSetupDlg::kPlugButtons[0], gui::BM_CLICK);
            gui::SetTrackMenuHook(nullptr);
            JourneyDriver::ClickControl(&d, gui::IDOK);
        });
        JourneyDriver::ClickControl(view, SetupWindowView::kTimerSetup);
        driver.Pump();
        ASSERT_TRUE(chosen) << "the photogate's plug offered no events; " << Shown();
    };
    const char* kept[2] = {"0/", "0/0\\"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after an open" : "after a save");
        if (round == 1) {
            ASSERT_TRUE(driver.Menu(kFileSave));
            ASSERT_FALSE(driver.Dm()->IsModified());
        }
        ASSERT_NO_FATAL_FAILURE(addEvent(round == 0 ? TimerSetupDlg::kAddRiseEvent : TimerSetupDlg::kAddFallEvent));
        ASSERT_EQ(sequence(), kept[round]);
        ASSERT_NO_FATAL_FAILURE(ExpectAskedAtNewAndExit("timer sequence"));
        ASSERT_TRUE(driver.Menu(kFileSave));
        ASSERT_FALSE(driver.Dm()->IsModified());
        ASSERT_NO_FATAL_FAILURE(Open(file));
        EXPECT_EQ(sequence(), kept[round]) << "not in the file opened again";
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A value typed into the data entry table's first cell and a formula typed into the calculator, neither entered
// (no Enter, Tab or click elsewhere): File > Save As writes both, and in the experiment opened again each typed
// anew without Enter makes File > New ask to save, and is there once saved.
TEST_F(JourneyEditsKept, WhatIsTypedWithoutEnterIsSavedAndAskedAbout) {
    ASSERT_TRUE(StartPlain());
    auto typeInCell = [&](std::u16string_view text) {
        gui::MDIChildWnd* w = WindowTitled(driver.Frame(), "Table");
        ASSERT_NE(w, nullptr);
        driver.Frame()->MDIActivate(w);
        platform::Point cell{};
        ASSERT_TRUE(FirstCell(w->GetActiveView(), &cell)) << "no rows drawn";
        JourneyDriver::Click(w->GetActiveView(), cell);
        driver.Pump();
        // The cell's text replaced by what is typed.
        driver.Key(gui::VK_END);
        for (int i = 0; i < 4; ++i) driver.Key(gui::VK_BACK);
        TypeKeys(text);
    };
    auto typeFormula = [&](std::u16string_view text) {
        ASSERT_TRUE(driver.Menu(cmd::kCalculator));
        gui::FrameWnd* calcFrame = driver.Frame()->ShowCalculator(false);
        ASSERT_NE(calcFrame, nullptr);
        auto* calc = dynamic_cast<CalculatorView*>(calcFrame->GetActiveView());
        ASSERT_NE(calc, nullptr);
        gui::Window* formula = calc->GetDlgItem(CalculatorView::kFormula);
        ASSERT_NE(formula, nullptr);
        JourneyDriver::Click(formula, Middle(formula->GetClientRect()));
        driver.Pump();
        driver.KeyWith(gui::VK_CONTROL, gui::VK_END);
        TypeKeys(text);
        ASSERT_TRUE(WString(std::u16string_view(formula->GetText())).ToUtf8().ends_with(WString(text).ToUtf8()));
    };
    ASSERT_TRUE(driver.Menu(kEnterData));
    ASSERT_NO_FATAL_FAILURE(typeInCell(u"5"));
    ASSERT_NO_FATAL_FAILURE(typeFormula(u"2*3"));
    const fs::path file = driver.UserFolder() / "typed.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified());
    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(FirstTableValue(), 5.0) << "the typed value is not in the file";
    EXPECT_TRUE(FirstFormula().ends_with("2*3")) << FirstFormula() << ": the typed formula is not in the file";

    struct Row {
        const char* what;
        std::function<void()> type;
        std::function<bool()> kept;
    };
    const Row rows[] = {
        {"a table cell", [&] { ASSERT_NO_FATAL_FAILURE(typeInCell(u"7")); }, [&] { return FirstTableValue() == 7.0; }},
        {"the calculator's formula", [&] { ASSERT_NO_FATAL_FAILURE(typeFormula(u"+1")); },
         [&] { return FirstFormula().ends_with("2*3+1"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.type());
        const size_t before = SaveQuestions();
        driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 3);  // Cancel
        ASSERT_TRUE(driver.Menu(cmd::kFileNew));
        driver.Pump();
        EXPECT_EQ(SaveQuestions(), before + 1) << "File > New did not ask: " << Shown();
        ASSERT_TRUE(driver.Menu(kFileSave));
        ASSERT_FALSE(driver.Dm()->IsModified());
        ASSERT_NO_FATAL_FAILURE(Open(file));
        EXPECT_TRUE(row.kept()) << "not in the file opened again";
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A measurement's new name typed in the data tree without Enter: Ctrl+S writes it; typed anew, File > New asks to
// save it, and saved it is there in the experiment opened again.
TEST_F(JourneyEditsKept, ANameTypedInTheDataTreeWithoutEnterIsSavedAndAskedAbout) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(driver.Menu(kEnterData));
    const fs::path file = driver.UserFolder() / "named.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified());
    auto entered = [&] { return driver.Dm()->NextPublisher(nullptr, SourceKey::EnteredData); };
    // The name typed over the entered measurement's old one in the data tree.
    auto typeName = [&](std::u16string_view name) {
        Publisher* measurement = entered();
        ASSERT_NE(measurement, nullptr);
        ASSERT_NO_FATAL_FAILURE(TypeNameInDataTree(WString(measurement->Description().name).ToUtf8(), name));
    };
    auto named = [&] {
        Publisher* measurement = entered();
        return measurement ? WString(measurement->Description().name).ToUtf8() : std::string();
    };
    ASSERT_NO_FATAL_FAILURE(typeName(u"Height"));
    driver.KeyWith(gui::VK_CONTROL, 'S');
    EXPECT_FALSE(driver.Dm()->IsModified()) << named();
    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(named(), "Height") << "Ctrl+S left the name typed out";

    ASSERT_NO_FATAL_FAILURE(typeName(u"Depth"));
    const size_t before = SaveQuestions();
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 3);  // Cancel
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    EXPECT_EQ(SaveQuestions(), before + 1) << "File > New did not ask: " << Shown();
    ASSERT_TRUE(driver.Menu(kFileSave));
    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(named(), "Depth");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// The temperature sensor's measurement renamed in the data tree while the setup window shows the sensor: its
// measurements page shows one row under the new name, and so it does for the experiment saved and opened again.
TEST_F(JourneyEditsKept, TheSetupWindowShowsARenamedMeasurementAsOneRow) {
    ASSERT_NE(StartWithSensor(), nullptr);
    ASSERT_NE(DefaultGraph(), nullptr);
    ASSERT_TRUE(ShowSetup());
    Publisher* sensor = FirstSensor(driver.Dm());
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
    // The check boxes of the rows shown, by their texts.
    auto rows = [&] {
        std::vector<std::string> shown;
        for (uint32_t id : SetupMeasurementPage::kCheckIds)
            if (gui::Window* box = view->measurementPage.GetDlgItem(id); box && box->IsVisible())
                shown.push_back(WString(std::u16string_view(box->GetText())).ToUtf8());
        return shown;
    };
    const std::vector<std::string> before = rows();
    ASSERT_FALSE(before.empty());
    const std::string old = WString(sensor->Description().name).ToUtf8();
    ASSERT_NO_FATAL_FAILURE(TypeNameInDataTree(old, u"Water"));
    gui::testing::InjectSystemKey(gui::VK_RETURN);
    driver.Pump();
    ASSERT_EQ(WString(sensor->Description().name).ToUtf8(), "Water");
    std::vector<std::string> after = before;
    after[0] = "Water";
    EXPECT_EQ(rows(), after) << "the rows before: " << testing::PrintToString(before);
    ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
    EXPECT_EQ(rows(), after) << "chosen again";
    const fs::path file = driver.UserFolder() / "renamed.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_NO_FATAL_FAILURE(Open(file));
    ASSERT_TRUE(ShowSetup());
    sensor = FirstSensor(driver.Dm());
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
    EXPECT_EQ(rows(), after) << "opened again";
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// Two recorded runs renamed in the data tree, the first as every data set of the run (Yes), the second as this one
// alone (No), then the temperature unit switched to °F in the setup window: each run keeps its new name in °F, in the
// data tree and in the file saved and opened again.
TEST_F(JourneyEditsKept, RenamedRunsKeepTheirNamesInTheOtherUnit) {
    Publisher* sensor = nullptr;
    ASSERT_NE(StartAndRecord(3000, 5, &sensor), nullptr) << Shown();
    const std::string first = sensor->GetCurrentDataSet()->GetName().ToUtf8();
    driver.AnswerMessage(veltrix_texts::kTextRenameRun, 1);  // Yes: every data set of the run
    ASSERT_NO_FATAL_FAILURE(TypeNameInDataTree(first, u"Warm"));
    gui::testing::InjectSystemKey(gui::VK_RETURN);
    driver.Pump();
    ASSERT_NE(RecordRun(sensor, 3000, 5), nullptr) << Shown();
    const std::string second = sensor->GetCurrentDataSet()->GetName().ToUtf8();
    ASSERT_NE(first, second);
    driver.AnswerMessage(veltrix_texts::kTextRenameRun, 2);  // No: this data set alone
    ASSERT_NO_FATAL_FAILURE(TypeNameInDataTree(second, u"Cool"));
    gui::testing::InjectSystemKey(gui::VK_RETURN);
    driver.Pump();
    ASSERT_EQ(sensor->GetCurrentDataSet()->GetName().ToUtf8(), "Cool");
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
    ASSERT_TRUE(JourneyDriver::SelectLine(&view->measurementPage, SetupMeasurementPage::kComboIds[0], u"\u00b0F"));
    driver.Pump();
    // The unit and the runs' names of the measurement now shown (the one in °F). The key is taken now: opening
    // a file deletes this experiment's publishers, `sensor` among them.
    const int key = sensor->GetSourceKey();
    auto shownRuns = [&] {
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, key); p; p = driver.Dm()->NextPublisher(p, key)) {
            if (!p->IsEnabled()) continue;
            std::string shown = WString(p->Dimension(1).units).ToUtf8();
            for (int i = 0; i < p->GetDataSetCount(); ++i) shown += " " + p->GetDataSet(i)->GetName().ToUtf8();
            return shown;
        }
        return std::string("(none)");
    };
    auto treeShows = [&](const std::string& text) { return DataTreeLine(text) != nullptr; };
    EXPECT_EQ(shownRuns(), "\u00b0F Warm Cool");
    for (const std::string& name : {"Warm", "Cool"}) EXPECT_TRUE(treeShows(name)) << name;
    for (const std::string& name : {first, second}) EXPECT_FALSE(treeShows(name)) << "the old name " << name;
    const fs::path file = driver.UserFolder() / "runs.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(shownRuns(), "\u00b0F Warm Cool") << "opened again";
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// "Enter data" opens a table that has the keyboard: typed at once, a value lands in its first cell.
TEST_F(JourneyEditsKept, TheDataEntryTableTakesTheKeyboard) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(driver.Menu(kEnterData));
    driver.Pump();
    TypeKeys(u"42");
    gui::testing::InjectSystemKey(gui::VK_RETURN);
    driver.Pump();
    EXPECT_EQ(FirstTableValue(), 42.0) << "the keys went elsewhere";
    gui::MDIChildWnd* w = WindowTitled(driver.Frame(), "Table");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gui::Window::GetFocus(), w->GetActiveView());
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// The start-up dialog's "Connect the interface": the sensor found and its graph opened by themselves, File > Open
// at once asks nothing.
TEST_F(JourneyEditsKept, AnInterfaceConnectedAtTheStartAsksNothingAtOpen) {
    StartDevices();
    driver.MarkStartedBefore();
    driver.SetStartupDialog(true, kStartNone);
    RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
    driver.OnDialog<StartupDialog>(
        [](StartupDialog& d) { JourneyDriver::ClickControl(&d, kStartupChoicePictures[1]); });
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(driver.WaitUntil([&] { return WindowTitled(driver.Frame(), "XY Graph") != nullptr; })) << Shown();
    driver.Advance(1000);
    EXPECT_FALSE(driver.Dm()->IsModified());
    const fs::path none = driver.UserFolder() / "none.vx";
    driver.ChooseFile(none);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();
}

// Veltrix as Plindowatch starts it for a sensor plugged in ("/newexp"): the sensor found and its graph open, File >
// Exit asks nothing and Veltrix ends.
TEST_F(JourneyEditsKept, AVeltrixStartedForANewExperimentEndsAtExitWithoutAQuestion) {
    ASSERT_NE(StartWithSensor(), nullptr);
    ASSERT_NE(DefaultGraph(), nullptr);
    driver.Advance(1000);
    EXPECT_FALSE(driver.Dm()->IsModified());
    ASSERT_TRUE(driver.Menu(gui::ID_APP_EXIT));
    driver.Pump();
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();
    EXPECT_TRUE(driver.Frame() == nullptr || !driver.Frame()->IsWindow()) << "Veltrix did not end";
}

// A workbook with a note, saved and opened again: it is the active window at once, Display > Layout Mode is
// there and puts it in layout mode; its note edited, saved and opened again reads as typed; and a note and a
// display placed on it then lie clear of the note already there.
TEST_F(JourneyEditsKept, AWorkbookJustOpenedIsActiveAndWhatIsPlacedOnItCoversNothing) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewWorkbook();
    ASSERT_NE(frame, nullptr);
    ClickToolButton(frame, kNewTextItem);
    ASSERT_NE(Note(frame->GetPage(), 0), nullptr);
    ClickIntoNote(Note(frame->GetPage(), 0), true);
    TypeKeys(u"Hello");
    const fs::path file = driver.UserFolder() / "opened.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    ASSERT_NO_FATAL_FAILURE(Open(file));

    frame = Workbook();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(driver.Frame()->MDIGetActive(), frame) << "the workbook just opened is not the active window";
    EXPECT_FALSE(frame->GetPage()->layoutMode);
    ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(frame));
    WBTextItem* note = Note(frame->GetPage(), 0);
    ASSERT_NE(note, nullptr);
    ClickIntoNote(note, true);
    TypeKeys(u" world");
    EXPECT_EQ(Shows(note), "Hello world");
    driver.SavePng(frame, "journey_edits_opened_note");
    ASSERT_TRUE(driver.Menu(kFileSave));
    ASSERT_FALSE(driver.Dm()->IsModified());
    ASSERT_NO_FATAL_FAILURE(Open(file));
    frame = Workbook();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Shows(Note(frame->GetPage(), 0)), "Hello world");

    // A new note, and a new display, where neither covers the note there (nor each other).
    ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(frame));
    ClickToolButton(frame, kNewTextItem);
    driver.OnDialog<DisplayPluginDlg>([](DisplayPluginDlg& d) {
        ASSERT_TRUE(JourneyDriver::SelectLine(&d, kDisplayList, u"Digits"));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ClickToolButton(frame, kNewDisplayItem);
    DisplayContainer* page = frame->GetPage();
    ASSERT_EQ(page->currentPage->count, 3);
    std::vector<platform::Rect> placed;
    for (int i = 0; i < page->currentPage->count; ++i) placed.push_back(page->currentPage->items[i]->rect);
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b) {
            const platform::Rect& r = placed[a];
            const platform::Rect& o = placed[b];
            EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
                << "item " << a << " and item " << b << " overlap";
        }
    driver.SavePng(frame, "journey_edits_placed_clear");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// Esc on the save question (Yes, No, Cancel) at File > New, File > Open and File > Exit cancels: the changed
// experiment is there as it was, still changed, and the next File > New asks again.
TEST_F(JourneyEditsKept, EscOnTheSaveQuestionKeepsTheChangedExperiment) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewWorkbook();
    ASSERT_NE(frame, nullptr);
    ClickToolButton(frame, kNewTextItem);
    ASSERT_NE(Note(frame->GetPage(), 0), nullptr);
    ClickIntoNote(Note(frame->GetPage(), 0), true);
    TypeKeys(u"Hello");
    ASSERT_TRUE(driver.Dm()->IsModified());
    const std::pair<uint32_t, const char*> commands[] = {{uint32_t(cmd::kFileNew), "File > New"},
                                                         {uint32_t(cmd::kFileOpen), "File > Open"},
                                                         {uint32_t(gui::ID_APP_EXIT), "File > Exit"},
                                                         {uint32_t(cmd::kFileNew), "File > New again"}};
    for (const auto& [command, what] : commands) {
        SCOPED_TRACE(what);
        const size_t asked = SaveQuestions(), choosers = driver.FileDialogs().size();
        driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, JourneyDriver::kPressEscape);
        ASSERT_TRUE(driver.Menu(command));
        driver.Pump();
        EXPECT_EQ(SaveQuestions(), asked + 1) << Shown();
        ASSERT_NE(driver.Frame(), nullptr);
        ASSERT_TRUE(driver.Frame()->IsWindow()) << "Veltrix ended";
        EXPECT_EQ(driver.FileDialogs().size(), choosers) << "a file chooser came up after Esc";
        EXPECT_TRUE(driver.Dm()->IsModified());
        ASSERT_NE(Workbook(), nullptr) << "the workbook is gone";
        EXPECT_EQ(Shows(Note(Workbook()->GetPage(), 0)), "Hello");
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A display with a recorded run, a click on the measurement in the data tree (the keyboard goes there), then a
// click in the display: Delete reaches the display, and the tree's "Delete this measurement and all its data?"
// is not asked.
TEST_F(JourneyEditsKept, AClickInADisplayTakesTheKeyboardFromTheDataTree) {
    Publisher* sensor = nullptr;
    ASSERT_NE(StartAndRecord(3000, 5, &sensor), nullptr);
    for (const char16_t* name : {u"FFT", u"Digits"}) {
        SCOPED_TRACE(WString(name).ToUtf8());
        gui::MDIChildWnd* window = OpenDisplayWith(sensor, name);
        ASSERT_NE(window, nullptr);
        gui::Window* face = window->GetActiveView();
        ExpWindowTreeCtrl* tree = driver.Frame()->experimentWindow.frame->sections[0].tree;
        ASSERT_NE(tree, nullptr);
        platform::Rect line{};
        ASSERT_TRUE(tree->GetItemRect(tree->GetRootItem(), &line, true));
        JourneyDriver::Click(tree, Middle(line));
        driver.Pump();
        ASSERT_EQ(gui::Window::GetFocus(), tree) << "the data tree did not take the keyboard";
        const platform::Rect area = face->GetClientRect();
        JourneyDriver::Click(face, {area.Width() / 2, area.Height() / 2});
        driver.Pump();
        EXPECT_EQ(gui::Window::GetFocus(), face) << "the click left the keyboard in the data tree";
        driver.AnswerMessage(veltrix_texts::kTextDeletePublisher, 2);
        driver.Key(gui::VK_DELETE);
        driver.Pump();
        EXPECT_FALSE(driver.Asked(veltrix_texts::kTextDeletePublisher)) << Shown();
        EXPECT_EQ(FirstSensor(driver.Dm()), sensor);
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A note placed on a workbook page in layout mode (the tool bar's new-note button, and Insert's menu entry) takes
// the keyboard at once: what is typed next goes into it, and counts as a change.
TEST_F(JourneyEditsKept, ANewNoteTakesTheKeyboardAtOnce) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewWorkbook();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(frame));
    const fs::path file = driver.UserFolder() / "notes.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified());
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the tool bar's button", [&] { ClickToolButton(frame, kNewTextItem); }},
        {"the menu entry", [&] { ASSERT_TRUE(driver.Menu(kNewTextItem)); }},
    };
    size_t n = 0;
    for (const auto& [way, place] : ways) {
        SCOPED_TRACE(way);
        ASSERT_NO_FATAL_FAILURE(place());
        driver.Pump();
        WBTextItem* note = Note(frame->GetPage(), n++);
        ASSERT_NE(note, nullptr);
        ASSERT_EQ(Notes(frame->GetPage()).size(), n);
        EXPECT_EQ(gui::Window::GetFocus(), note->edit->Window()) << "the new note has not the keyboard";
        driver.Dm()->ClearModified();
        TypeKeys(u"Hello");
        EXPECT_EQ(Shows(note), "Hello");
        EXPECT_TRUE(driver.Dm()->IsModified()) << "the text typed is no change";
    }
    driver.SavePng(frame, "journey_edits_new_note_typed");
    ASSERT_TRUE(driver.Menu(kFileSave));
    ASSERT_NO_FATAL_FAILURE(Open(file));
    ASSERT_NE(Workbook(), nullptr);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Shows(Note(Workbook()->GetPage(), i)), "Hello") << i;

    // The workbook opened again, Display > Layout Mode, and a note placed: typed at once, it is asked about.
    frame = Workbook();
    ASSERT_NO_FATAL_FAILURE(EnterLayoutMode(frame));
    ASSERT_TRUE(driver.Menu(kNewTextItem));
    driver.Pump();
    WBTextItem* note = Note(frame->GetPage(), n);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(gui::Window::GetFocus(), note->edit->Window()) << "the new note has not the keyboard";
    TypeKeys(u"Again");
    EXPECT_EQ(Shows(note), "Again");
    ASSERT_NO_FATAL_FAILURE(ExpectAskedAtNewAndExit("a new note typed into"));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// The calculator opened (its tool-bar button) and closed again by its close box with nothing typed: its first
// calculation is there to be written, but the experiment is unchanged, so File > New and File > Exit ask nothing.
// A formula entered there then is a change that is asked about.
TEST_F(JourneyEditsKept, TheCalculatorOpenedAndClosedWithNothingTypedAsksNothing) {
    ASSERT_TRUE(StartPlain());
    const fs::path file = driver.UserFolder() / "calc.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified());
    constexpr uint32_t kCalculatorButton = 32797;
    driver.Command(kCalculatorButton);
    driver.Pump();
    gui::FrameWnd* calcFrame = driver.Frame()->ShowCalculator(false);
    ASSERT_NE(calcFrame, nullptr);
    auto* calcChild = dynamic_cast<gui::MDIChildWnd*>(calcFrame);
    ASSERT_NE(calcChild, nullptr);
    calcFrame->Show(gui::SW_SHOW);
    driver.Pump();
    EXPECT_EQ(FirstFormula(), "x") << "the calculator's first calculation";
    const platform::Rect closeBox = calcChild->CaptionButtonRect(2);
    ASSERT_FALSE(closeBox.IsEmpty());
    JourneyDriver::Click(calcChild, Middle(closeBox));
    driver.Pump();
    EXPECT_FALSE(calcFrame->IsVisible()) << "the close box left the calculator up";
    EXPECT_FALSE(driver.Dm()->IsModified()) << "the calculator opened and closed changed the experiment";
    for (const uint32_t command : {uint32_t(cmd::kFileNew), uint32_t(gui::ID_APP_EXIT)}) {
        SCOPED_TRACE(command == cmd::kFileNew ? "File > New" : "File > Exit");
        driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 3);  // Cancel, should it come
        const size_t before = SaveQuestions();
        if (command == cmd::kFileNew) CloseStartupDialog();
        ASSERT_TRUE(driver.Menu(command));
        driver.Pump();
        EXPECT_EQ(SaveQuestions(), before) << Shown();
        if (command == cmd::kFileNew) {
            // Opened again in the new experiment and a formula entered: that is asked about.
            driver.Command(kCalculatorButton);
            driver.Pump();
            auto* calc = dynamic_cast<CalculatorView*>(calcFrame->GetActiveView());
            ASSERT_NE(calc, nullptr);
            EXPECT_FALSE(driver.Dm()->IsModified());
            gui::Window* formula = calc->GetDlgItem(CalculatorView::kFormula);
            ASSERT_NE(formula, nullptr);
            formula->SetText(u"g = 2*3");
            JourneyDriver::ClickControl(calc, CalculatorView::kAccept);
            driver.Pump();
            EXPECT_TRUE(driver.Dm()->IsModified()) << "the formula entered is no change";
            ASSERT_NO_FATAL_FAILURE(ExpectAskedAtNewAndExit("a formula entered"));
            break;
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// A run's new name typed in the data tree and ended by a click on the main window's menu bar: the question
// whether to rename the whole run comes up, and no menu lies over it or holds the mouse; the question's own
// buttons answer it where they are.
TEST_F(JourneyEditsKept, AQuestionThatComesUpAsTheMenuBarIsClickedTakesTheMouse) {
    Publisher* sensor = nullptr;
    DataStore* run = StartAndRecord(3000, 5, &sensor);
    ASSERT_NE(run, nullptr);
    ExpWindowTreeCtrl* tree = driver.Frame()->experimentWindow.frame->sections[0].tree;
    ASSERT_NE(tree, nullptr);
    const std::string runName = run->GetName().ToUtf8();
    const gui::HTREEITEM found = DataTreeLine(runName);
    ASSERT_NE(found, nullptr) << runName;
    ASSERT_EQ(WString(std::u16string_view(tree->GetItemText(found))).ToUtf8(), runName);
    tree->EnsureVisible(found);
    platform::Rect line{};
    ASSERT_TRUE(tree->GetItemRect(found, &line, true));
    JourneyDriver::Click(tree, Middle(line));
    driver.Pump();
    driver.Key(gui::VK_F1 + 1);  // F2
    ASSERT_NE(tree->GetEditControl(), nullptr) << "F2 opened no name to type";
    driver.KeyWith(gui::VK_CONTROL, 'A');
    TypeKeys(u"Warm");

    // Looked at while the question waits, before its Yes is clicked: the menus open on the screen, and whether a
    // window beneath the question holds the mouse. Should either be so, the test lets the mouse go and presses
    // Esc in the menu, so that the click ends the question and the menu ends after it, rather than the journey
    // waiting for ever.
    std::vector<std::string> menus;
    bool heldBeneath = false;
    driver.WhileAsking(
        veltrix_texts::kTextRenameRun, [] {},
        [&] {
            gui::Window* question = nullptr;
            for (gui::Window* w : gui::TopLevelWindows())
                if (auto* d = dynamic_cast<gui::Dialog*>(w); d && d->IsModal() && d->IsVisible()) question = d;
            if (!question) return false;
            for (gui::Window* w : gui::TopLevelWindows())
                if (w->IsVisible() && w->GetClass().name == u"#32768") {
                    menus.push_back(WString(std::u16string_view(w->GetText())).ToUtf8());
                    gui::PostMessage(w->Handle(), gui::WM_KEYDOWN, gui::VK_ESCAPE, 0);
                }
            gui::Window* held = gui::Window::GetCapture();
            heldBeneath = held && held->GetTopLevel() != question;
            if (heldBeneath) gui::Window::ReleaseCapture();
            return true;
        });
    driver.AnswerMessage(veltrix_texts::kTextRenameRun, 1);  // Yes: every data set of the run
    const platform::Rect file = driver.Frame()->MenuBarItemRect(0);
    ASSERT_FALSE(file.IsEmpty());
    JourneyDriver::Click(driver.Frame(), Middle(file));
    driver.Pump();
    ASSERT_TRUE(driver.Asked(veltrix_texts::kTextRenameRun)) << Shown();
    EXPECT_TRUE(menus.empty()) << menus.size() << " menu(s) open while the question waits";
    EXPECT_FALSE(heldBeneath) << "a window beneath the question held the mouse";
    EXPECT_EQ(run->GetName().ToUtf8(), "Warm") << "the question's Yes did not answer it";
    EXPECT_EQ(gui::Window::GetCapture(), nullptr);
    // The menu bar works as before once the question is answered.
    EXPECT_TRUE(driver.MenuEnabled(cmd::kFileNew));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
