// A lesson's workbook page as a teacher makes it: a text note typed key by key as the keyboard delivers the
// keys (characters outside ASCII among them), saved, reopened and printed whole; the page navigator's
// arrows turning the page where they are drawn; and shortcuts that open a file chooser leaving no key held.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/WBTextItem.h"
#include "journey_fixture.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;

constexpr uint32_t kNewTextItem = 32853, kNewPage = 32866;

class JourneyLessonPage : public Journey {
protected:
    // A page dragged from the displays tree onto the main window: its frame, null when none opened.
    CChildFrame* NewPage() {
        driver.Drop(MakeDataDropRecord(DataDropKind::Workbook, u"Workbook", nullptr, nullptr),
                    driver.Frame()->MDIClient(), {200, 200});
        return dynamic_cast<CChildFrame*>(driver.Frame()->MDIGetActive());
    }
    // A click on the page's tool-bar button of that command, at the button's place.
    void ClickToolButton(CChildFrame* frame, uint32_t command) {
        gui::ToolBar& bar = frame->workbookToolbar;
        const int index = bar.CommandToIndex(command);
        ASSERT_GE(index, 0) << command;
        const platform::Rect r = bar.GetItemRect(index);
        JourneyDriver::Click(&bar, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        driver.Pump();
    }
    // The characters typed on the keyboard one key at a time, each as the window system delivers its key
    // (a capital with Shift held).
    void TypeKeys(std::u16string_view text) {
        for (char16_t ch : text) {
            const bool shift = ch >= u'A' && ch <= u'Z';
            if (shift) gui::testing::InjectKey(gui::VK_LSHIFT, true);
            gui::testing::InjectTypedChar(ch);
            if (shift) gui::testing::InjectKey(gui::VK_LSHIFT, false);
            driver.Pump();
        }
    }
    // The text items of the page's current page.
    static std::vector<WBTextItem*> TextItems(DisplayContainer* page) {
        std::vector<WBTextItem*> out;
        WorkbookPageRecord* current = page ? page->currentPage : nullptr;
        for (int i = 0; current && i < current->count; ++i)
            if (auto* t = dynamic_cast<WBTextItem*>(current->items[i])) out.push_back(t);
        return out;
    }
    // The page's one note, opened for editing by a double click on it; null when the page has none.
    WBTextItem* EditNote(DisplayContainer* page) {
        std::vector<WBTextItem*> notes = TextItems(page);
        if (notes.size() != 1) return nullptr;
        const platform::Rect at = notes[0]->rect;
        JourneyDriver::DoubleClick(page, {(at.left + at.right) / 2, (at.top + at.bottom) / 2});
        driver.Pump();
        return notes[0];
    }
    // The workbook page of the experiment now open.
    DisplayContainer* OpenPage() const {
        for (gui::MDIChildWnd* child : driver.Frame()->Children())
            if (auto* f = dynamic_cast<CChildFrame*>(child); f && f->GetPage()) return f->GetPage();
        return nullptr;
    }
    // What a text item's window shows.
    static std::string Shows(WBTextItem* item) {
        gui::Window* w = item && item->edit ? item->edit->Window() : nullptr;
        return w ? WString(std::u16string_view(w->GetText())).ToUtf8() : std::string();
    }
};

TEST_F(JourneyLessonPage, ANoteTypedOnTheKeyboardKeepsEveryCharacterSavedReopenedAndPrinted) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewPage();
    ASSERT_NE(frame, nullptr);
    DisplayContainer* page = frame->GetPage();
    ASSERT_NE(page, nullptr);
    ClickToolButton(frame, kNewTextItem);
    if (HasFatalFailure()) return;
    std::vector<WBTextItem*> notes = TextItems(page);
    ASSERT_EQ(notes.size(), 1u);
    // A double click on the new note edits it; the keys then type into it.
    const platform::Rect at = notes[0]->rect;
    JourneyDriver::DoubleClick(page, {(at.left + at.right) / 2, (at.top + at.bottom) / 2});
    driver.Pump();
    const std::u16string typed = u"T in °C. Zoë & Ana";
    TypeKeys(typed);
    const std::string expected = WString(std::u16string_view(typed)).ToUtf8();
    EXPECT_EQ(Shows(notes[0]), expected);

    // Saved, a new experiment, opened again: the note reads as typed.
    const fs::path file = driver.UserFolder() / "lesson.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(fs::exists(file));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    CChildFrame* reopened = nullptr;
    for (gui::MDIChildWnd* child : driver.Frame()->Children())
        if (auto* f = dynamic_cast<CChildFrame*>(child); f && f->GetPage()) reopened = f;
    ASSERT_NE(reopened, nullptr);
    notes = TextItems(reopened->GetPage());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Shows(notes[0]), expected);

    // A second page, then printed (the page's window clicked to the front first): the PDF's text holds the
    // note whole; each sheet's header names the window, not a page, and its footer the page printed.
    ClickToolButton(reopened, kNewPage);
    if (HasFatalFailure()) return;
    ASSERT_EQ(reopened->GetPage()->pageCount, 2);
    JourneyDriver::Click(reopened->GetPage(), {2, 2});
    const fs::path pdf = driver.UserFolder() / "lesson.pdf";
    driver.PrintToFile(pdf);
    ASSERT_TRUE(driver.Menu(cmd::kPrint));
    ASSERT_TRUE(fs::exists(pdf));
    JourneyDriver::KeepCopy(pdf);
    // The text of one sheet of the PDF.
    auto sheet = [&](int number) {
        const fs::path text = driver.Scratch() / ("lesson-" + std::to_string(number) + ".txt");
        const std::string n = std::to_string(number);
        auto p = platform::Process::Start("/usr/bin/pdftotext",
                                          {"-enc", "UTF-8", "-f", n, "-l", n, pdf.string(), text.string()});
        int status = -1;
        EXPECT_TRUE(p && testsupport::Ended(*p, "the PDF reader", &status) && status == 0);
        std::ifstream in(text);
        std::stringstream printed;
        printed << in.rdbuf();
        return printed.str();
    };
    const std::string first = sheet(1), second = sheet(2);
    EXPECT_NE(first.find(expected), std::string::npos) << first;
    const std::string title = WString(std::u16string_view(reopened->GetPage()->GetDocument()->GetTitle())).ToUtf8();
    for (const auto& [number, printed] : {std::pair{1, first}, std::pair{2, second}}) {
        SCOPED_TRACE(printed);
        EXPECT_NE(printed.find(title), std::string::npos);
        EXPECT_EQ(printed.find("Page"), std::string::npos);
        // The footer "- n -" (pdftotext may join its spaced characters).
        std::string joined = printed;
        std::erase(joined, ' ');
        EXPECT_NE(joined.find("-" + std::to_string(number) + "-"), std::string::npos);
    }
}

// With two pages, the previous-page arrow is drawn left of the page number; a click on its drawn picture
// turns back to the first page, and the next-page arrow drawn right of it turns forward again.
TEST_F(JourneyLessonPage, ThePageArrowsTurnThePageWhereTheyAreDrawn) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewPage();
    ASSERT_NE(frame, nullptr);
    DisplayContainer* page = frame->GetPage();
    ASSERT_NE(page, nullptr);
    ClickToolButton(frame, kNewPage);
    if (HasFatalFailure()) return;
    ASSERT_EQ(page->pageCount, 2);
    ASSERT_EQ(page->currentPageIndex, 1);

    // The arrow's picture: its coloured pixels (the page number is black on white) along the bottom of the
    // page, left (or right) of the middle.
    auto arrowCentre = [&](bool left, platform::Point* centre) {
        page->RedrawWindow(nullptr, gui::RDW_INVALIDATE | gui::RDW_UPDATENOW);
        driver.Pump();
        const platform::Rect client = page->GetClientRect();
        gui::DeviceContext dc = page->GetDC();
        const int middle = (client.left + client.right) / 2;
        long sx = 0, sy = 0, n = 0;
        for (int y = client.bottom - 40; y < client.bottom; ++y)
            for (int x = left ? middle - 60 : middle; x < (left ? middle : middle + 60); ++x)
                if (const COLORREF c = dc.GetPixel(x, y);
                    c != gui::CLR_INVALID &&
                    (gui::GetRValue(c) != gui::GetGValue(c) || gui::GetGValue(c) != gui::GetBValue(c))) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (n == 0) return false;
        *centre = {int(sx / n), int(sy / n)};
        return true;
    };
    platform::Point previous{};
    driver.SavePng(page, "journey_lesson_page_navigator");
    ASSERT_TRUE(arrowCentre(true, &previous)) << "no previous-page arrow drawn";
    JourneyDriver::Click(page, previous);
    driver.Pump();
    EXPECT_EQ(page->currentPageIndex, 0) << "clicked at " << previous.x << ", " << previous.y;

    platform::Point next{};
    ASSERT_TRUE(arrowCentre(false, &next)) << "no next-page arrow drawn";
    JourneyDriver::Click(page, next);
    driver.Pump();
    EXPECT_EQ(page->currentPageIndex, 1) << "clicked at " << next.x << ", " << next.y;
}

// Ctrl+S on the untitled experiment and Ctrl+O, each key let go while the chooser the shortcut opened has the
// keyboard (as a person lets go after the chooser came up), the chooser closed with Escape or with its
// button. Afterwards "so" typed into the note is the note's text: no key is held, so the letters neither save
// nor open anything (the file on disk stays as it was, and no dialog comes up).
TEST_F(JourneyLessonPage, ShortcutsThatOpenAFileChooserLeaveNoKeyHeld) {
    ASSERT_TRUE(StartPlain());
    CChildFrame* frame = NewPage();
    ASSERT_NE(frame, nullptr);
    ClickToolButton(frame, kNewTextItem);
    if (HasFatalFailure()) return;
    ASSERT_NE(EditNote(frame->GetPage()), nullptr);
    auto press = [](uint32_t vk) {
        gui::testing::KeyboardKey(vk, true);
        gui::testing::KeyboardKey(vk, false);
    };
    struct Row {
        const char* what;
        uint32_t key;
        bool chosen;
    };
    const Row rows[] = {{"Ctrl+S, Escape", 'S', false},
                        {"Ctrl+S, a name and Enter", 'S', true},
                        {"Ctrl+O, Escape", 'O', false},
                        {"Ctrl+O, the saved file and Enter", 'O', true}};
    fs::path saved;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Ctrl+O on the changed experiment asks about it first: not saved.
        if (row.key == 'O') driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
        driver.UseLayerFileDialog([&] {
            gui::testing::KeyboardKey(row.key, false);
            gui::testing::KeyboardKey(gui::VK_LCONTROL, false);
            if (!row.chosen) {
                press(gui::VK_ESCAPE);
                return;
            }
            gui::testing::KeyboardType(u"shortcuts.vx");
            press(gui::VK_RETURN);
        });
        const size_t choosers = driver.FileDialogs().size();
        gui::testing::KeyboardKey(gui::VK_LCONTROL, true);
        gui::testing::KeyboardKey(row.key, true);
        driver.Pump();
        ASSERT_EQ(driver.FileDialogs().size(), choosers + 1) << Shown();
        if (row.key == 'S' && row.chosen) {
            saved = fs::path(driver.Dm()->GetExperimentPath().ToUtf8());
            ASSERT_TRUE(fs::exists(saved)) << saved;
        }
        const std::string onDisk = saved.empty() ? std::string() : testsupport::ReadFile(saved);
        DisplayContainer* page = OpenPage();
        ASSERT_NE(page, nullptr);
        // The double click takes the note's word, which the typing replaces.
        WBTextItem* note = EditNote(page);
        ASSERT_NE(note, nullptr);
        const size_t messages = driver.Messages().size(), dialogs = driver.DialogsShown().size();
        gui::testing::KeyboardType(u"so");
        driver.Pump();
        EXPECT_EQ(Shows(note), "so");
        EXPECT_EQ(driver.FileDialogs().size(), choosers + 1);
        EXPECT_EQ(driver.Messages().size(), messages);
        EXPECT_EQ(driver.DialogsShown().size(), dialogs);
        if (!saved.empty()) {
            EXPECT_EQ(testsupport::ReadFile(saved), onDisk);
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
