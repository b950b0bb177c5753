// The Notes app: the page key and page menu, new and deleted pages, the keypad's shift key, Enter as a line
// break, the state record (and damaged ones), and printing the pages into a grid of cells.
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/keyboard_popup.h"
#include "fw/apps/notes_app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"
#include "readout_fixture.h"

namespace {

using fw::NotesApp;

class FwNotesApp : public fwtest::ReadoutTest {
protected:
    // The page list is global and shared by all NotesApp objects, so it is set to one empty page
    // before the app is made.
    void SetUp() override {
        ReadoutTest::SetUp();
        fw::NotePages() = {fw::WString()};
        app = std::make_unique<NotesApp>();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->Show();
        fw::App().PumpEvents();
    }
    void TearDown() override {
        // The app is left and destroyed before the shared state it used, the page list and the
        // keypad's shift mode, is cleared for the next test.
        app->OnDeactivate();
        app->Hide();
        app.reset();
        fw::CurrentWindow() = &base;
        fw::NotePages().clear();
        fw::App().SetShiftMode(0);
        ReadoutTest::TearDown();
    }
    std::string PageKey() const {
        return fw::WString(app->menu->FindItem(NotesApp::kCommandEdit)->text.c_str()).ToUtf8();
    }
    // The page menu's texts, "*" marking the checked item.
    std::vector<std::string> PageMenu() const {
        std::vector<std::string> out;
        for (const fw::GuiMenuItem& item : app->PageMenu()->items)
            out.push_back(fw::WString(item.text.c_str()).ToUtf8() + ((item.flags & fw::kItemChecked) ? "*" : ""));
        return out;
    }
    std::string EditorText() const { return fw::WString(app->editor->GetText()).ToUtf8(); }
    // Characters go straight to OnChar, past the keypad's multi-tap, so a test need not settle a
    // pending character after typing.
    void Type(const char16_t* text) {
        for (const char16_t* p = text; *p; ++p) app->OnChar(*p, false);
    }

    std::unique_ptr<NotesApp> app;
};

// Moving off a page stores its text: "third", typed on page 3, is read back from the list after
// page 1 was chosen and deleted. A new page becomes the current one. The first page commands are
// zero-based indexes, so command 0 opens page 1.
TEST_F(FwNotesApp, NewAndDeletedPages) {
    EXPECT_EQ(PageKey(), "Pg. 1 of 1");
    // With a single page the menu leaves out Delete Page and the list of pages; both appear once
    // there is a second page.
    EXPECT_EQ(PageMenu(), (std::vector<std::string>{"New Page", "Print", "Print All"}));
    Type(u"first");
    app->OnMenuCommand(NotesApp::kCommandNewPage, false);
    EXPECT_EQ(PageKey(), "Pg. 2 of 2");
    EXPECT_EQ(EditorText(), "");
    EXPECT_EQ(PageMenu(),
              (std::vector<std::string>{"New Page", "Print", "Print All", "Delete Page", "Page 1", "Page 2*"}));
    Type(u"second");
    app->OnMenuCommand(NotesApp::kCommandNewPage, false);
    Type(u"third");
    // Deleting the last of three shows page 2 of 2; the deleted text is not stored first.
    app->OnMenuCommand(NotesApp::kCommandDeletePage, false);
    EXPECT_EQ(PageKey(), "Pg. 2 of 2");
    EXPECT_EQ(EditorText(), "second");
    app->OnMenuCommand(NotesApp::kCommandNewPage, false);
    Type(u"third");
    // Deleting the first of three shows the former page 2 as page 1 of 2.
    app->OnMenuCommand(0, false);
    EXPECT_EQ(EditorText(), "first");
    app->OnMenuCommand(NotesApp::kCommandDeletePage, false);
    EXPECT_EQ(PageKey(), "Pg. 1 of 2");
    EXPECT_EQ(EditorText(), "second");
    EXPECT_EQ(fw::NotePages().size(), 2u);
    EXPECT_EQ(fw::NotePages()[1].ToUtf8(), "third");
    app->OnMenuCommand(NotesApp::kCommandDeletePage, false);
    app->OnMenuCommand(NotesApp::kCommandDeletePage, false);
    EXPECT_EQ(fw::NotePages().size(), 1u) << "never below one page";
    EXPECT_EQ(PageKey(), "Pg. 1 of 1");
}

TEST_F(FwNotesApp, ShiftLooksPressedUntilACharacterAndEnterBreaksTheLine) {
    const auto pressed = [&] {
        return (app->menu->FindItem(NotesApp::kCommandShift)->flags & fw::kItemHighlighted) != 0;
    };
    app->OnMenuCommand(NotesApp::kCommandShift, false);
    EXPECT_TRUE(pressed());
    app->OnMenuCommand(NotesApp::kCommandShift, false);
    EXPECT_FALSE(pressed()) << "pressed again: the shift is cancelled";
    app->OnMenuCommand(NotesApp::kCommandShift, false);
    EXPECT_TRUE(pressed());
    // A multi-tap key holds its character back because another press of it could still change the
    // letter, so the shift stays lit. Pressing a different key settles the first character, and
    // that uses up the shift.
    Press(fw::kKeyDigit0 + 2);  // multi-tap "A"
    fw::App().PumpEvents();
    EXPECT_TRUE(pressed()) << "the character is still pending";
    Press(fw::kKeyDigit0 + 3);  // the next key takes it
    fw::App().PumpEvents();
    EXPECT_FALSE(pressed());
    ASSERT_FALSE(EditorText().empty());
    EXPECT_TRUE(EditorText()[0] >= 'A' && EditorText()[0] <= 'Z') << "shifted: " << EditorText();
    Press(fw::kKeyEnter);
    fw::App().PumpEvents();
    EXPECT_NE(EditorText().find('\n'), std::string::npos) << EditorText();
    EXPECT_EQ(fw::CurrentWindow(), app.get());
    EXPECT_TRUE(app->modified);
    // Caps lock and num lock keep their looks and set the keypad.
    app->OnMenuCommand(NotesApp::kCommandNumLock, false);
    EXPECT_TRUE(fw::App().digitsFirst);
    EXPECT_TRUE(app->menu->FindItem(NotesApp::kCommandNumLock)->flags & fw::kItemHighlighted);
    app->OnMenuCommand(NotesApp::kCommandNumLock, false);
    EXPECT_FALSE(fw::App().digitsFirst);
    app->OnMenuCommand(NotesApp::kCommandCapsLock, false);
    // Bit 0 of shiftFlags follows caps lock: the first command sets it and the second clears it.
    EXPECT_EQ(fw::App().shiftFlags & 1u, 1u);
    app->OnMenuCommand(NotesApp::kCommandCapsLock, false);
    EXPECT_EQ(fw::App().shiftFlags & 1u, 0u);
}

TEST_F(FwNotesApp, RecordBytesAndTheEmptyNotes) {
    // One empty page: leaving the app clears the save-state flag, so no record is stored.
    app->SetModified(true);
    app->OnDeactivate();
    EXPECT_FALSE(app->saveState);
    app->OnActivate();
    Type(u"ab");
    app->OnMenuCommand(NotesApp::kCommandNewPage, false);
    app->OnDeactivate();
    EXPECT_TRUE(app->saveState);

    fw::RecordSink sink;
    EXPECT_EQ(app->SaveState(sink), 0);
    EXPECT_FALSE(app->modified);
    fw::RecordSink want;
    fw::ObjectHeader h;
    h.version = 6;
    h.name = u"Notes";
    h.label = u"Pages: 2";
    h.classId = 1062;
    want.WriteObjectHeader(h);
    // Field 0 is the zero-based current page, so 1 means page 2, and field 1 is the count. Field 2
    // is written once per page in page order, empty pages included.
    want.GetStore()->WriteLong(0, 1);
    want.GetStore()->WriteLong(1, 2);
    want.GetStore()->WriteString(2, fw::WString(u"ab"));
    want.GetStore()->WriteString(2, fw::WString(u""));
    EXPECT_EQ(Bytes(sink.GetStore()), Bytes(want.GetStore()));

    Reader reader(sink.GetStore());
    // Another list is put in place, so the two pages found below can only come from the record.
    // The second NotesApp loads it without a call to Create.
    fw::NotePages() = {fw::WString(u"x")};
    NotesApp loaded;
    EXPECT_EQ(loaded.LoadState(reader.sink), 0);
    EXPECT_EQ(loaded.currentPage, 1);
    ASSERT_EQ(fw::NotePages().size(), 2u);
    EXPECT_EQ(fw::NotePages()[0].ToUtf8(), "ab");
    EXPECT_TRUE(loaded.saveState);

    fw::SetHeadersOnlySave(true);
    fw::RecordSink headers;
    // A headers-only save keeps the object header and drops the page fields. The app reads the
    // shared list that was just loaded, again two pages, so the label is still "Pages: 2".
    app->SaveState(headers);
    fw::RecordSink wantHeaders;
    wantHeaders.WriteObjectHeader(h);
    EXPECT_EQ(Bytes(headers.GetStore()), Bytes(wantHeaders.GetStore()));
}

TEST_F(FwNotesApp, DamagedRecordsLoadAsSoundPages) {
    // The result is the smaller of the count and the texts found, but at least one page: 1000000
    // counted with 3 texts gives 3, 2 counted with 3 texts gives 2, and a count that is 0, -3 or
    // absent gives 1. The texts bound the list, so a damaged count cannot make a million pages.
    const struct {
        const char* name;
        bool count;
        int32_t stored;
        int texts;
        size_t want;
    } cases[] = {
        {"no pages", true, 0, 0, 1},
        {"no count", false, 0, 2, 1},
        {"negative count", true, -3, 2, 1},
        {"a count beyond the texts", true, 1000000, 3, 3},
        {"fewer counted than stored", true, 2, 3, 2},
    };
    for (const auto& c : cases) {
        fw::RecordSink sink;
        fw::FirmwareTaggedFile* s = sink.GetStore();
        s->WriteLong(0, 5);
        if (c.count) s->WriteLong(1, c.stored);
        for (int i = 0; i < c.texts; ++i) s->WriteString(2, fw::WString(u"t"));
        Reader reader(s);
        NotesApp loaded;
        EXPECT_EQ(loaded.LoadState(reader.sink), 0) << c.name;
        EXPECT_EQ(fw::NotePages().size(), c.want) << c.name;
    }
    // A current page past the pages is page 1 at the next activation.
    app->currentPage = 7;
    app->OnActivate();
    EXPECT_EQ(app->currentPage, 0);
}

TEST_F(FwNotesApp, AHundredAndFiftyPagesAreAllSelectable) {
    fw::NotePages().assign(150, fw::WString());
    fw::NotePages()[149] = u"last";
    fw::NotePages()[100] = u"hundred and one";
    app->BuildPageMenu();
    std::vector<uint16_t> ids;
    for (const fw::GuiMenuItem& item : app->PageMenu()->items) ids.push_back(item.id);
    // Four commands come before the pages, so the page with index i sits at ids[4 + i]; ids[4 +
    // 100] below is page 101.
    ASSERT_EQ(ids.size(), 4u + 150u);
    for (size_t i = 4; i < ids.size(); ++i) {
        // Pages and commands go through the same OnMenuCommand. If a page's id were always its
        // index, page 102 would have id 101 and be taken for a command, so ids skip from below 100
        // to 1100 and up.
        const uint16_t id = ids[i];
        EXPECT_TRUE(id < 100 || id >= 1100) << id;
        EXPECT_TRUE(id < 0xFFED) << id;
        for (uint16_t command = 101; command <= 109; ++command) EXPECT_NE(id, command);
    }
    EXPECT_TRUE(app->OnMenuCommand(ids.back(), false));
    EXPECT_EQ(EditorText(), "last");
    EXPECT_EQ(PageKey(), "Pg. 150 of 150");
    EXPECT_TRUE(app->OnMenuCommand(ids[4 + 100], false));
    EXPECT_EQ(EditorText(), "hundred and one");
}

TEST_F(FwNotesApp, PrintTheCurrentPageOrAll) {
    static std::vector<bool> jobs;
    jobs.clear();
    fw::Readouts().createPrintJob = [](bool currentOnly) { jobs.push_back(currentOnly); };
    app->OnMenuCommand(NotesApp::kCommandPrint, false);
    app->OnMenuCommand(NotesApp::kCommandPrintAll, false);
    EXPECT_EQ(jobs, (std::vector<bool>{true, false}));

    // Three pages in cells of 150 x 90 on a screen-sized area: two by two cells a sheet.
    std::u16string longText;
    for (int i = 0; i < 30; ++i) longText += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\n";
    fw::NotePages() = {fw::WString(longText.c_str()), fw::WString(u"two"), fw::WString(u"three")};
    // Choosing page 2 in the next step stores the text of the page being left, so the editor has
    // to hold the long text as well, or page 1 could lose it.
    app->editor->SetText(longText.c_str());  // the editor shows page 1
    app->OnMenuCommand(1, false);
    // The window's rectangle gives the cell size, so it is set again before each BeginPrint. In
    // whole numbers 320 / 150 and 240 / 90 are both 2, hence four cells a sheet.
    app->SetRect({0, 0, 150, 90});
    const fw::GuiRect area = {0, 0, 320, 240};
    EXPECT_EQ(app->BeginPrint(area, true), 1);
    EXPECT_EQ(app->cellsPerSheet, 4);
    EXPECT_EQ(app->lastPrintPage, 1);
    app->EndPrint();
    app->SetRect({0, 0, 150, 90});
    const int sheets = app->BeginPrint(area, false);
    // The buffer is cleared so that the golden image holds only what PrintPage draws.
    std::memset(fw::FrameBuffer(), 0, fw::kLcdBytes);
    const int screens = app->screenCount;
    ASSERT_GE(screens, 2) << "the long page needs more than one screen";
    // The long page takes one cell per screen and the two short pages one cell each; adding 3
    // before dividing by 4 rounds up. With 3 screens, 5 cells need (3 + 2 + 3) / 4 = 2 sheets.
    EXPECT_EQ(sheets, (screens + 2 + 3) / 4);
    app->PrintPage(1);
    EXPECT_TRUE(Matches("notes", "printed_sheet"));
    for (int s = 2; s <= sheets; ++s) app->PrintPage(s);
    EXPECT_TRUE(app->printDone);
    app->EndPrint();
    EXPECT_FALSE(app->printing);

    // An area smaller than a cell prints one clipped cell instead of dividing by zero.
    app->SetRect({0, 0, 150, 90});
    // In whole numbers 60 / 150 and 40 / 90 are both 0, so the count of cells has to be raised to
    // 1 before anything is divided by it.
    EXPECT_EQ(app->BeginPrint({0, 0, 60, 40}, true), 1);
    EXPECT_EQ(app->cellsPerSheet, 1);
    app->PrintPage(1);
    app->EndPrint();
}

TEST_F(FwNotesApp, TheNoteKeyTypesThroughTheOnScreenKeyboard) {
    fw::RegisterKeyboardPopup();
    Type(u"x");
    // The keys are queued first because OnKeyDown returns only after the keyboard has closed.
    // Enter types q, Right moves to w, Enter types it, and the first soft key is OK.
    for (uint16_t k :
         {uint16_t(fw::kKeyEnter), uint16_t(fw::kKeyRight), uint16_t(fw::kKeyEnter), uint16_t(fw::kKeyMenu1)})
        Press(k);
    EXPECT_TRUE(app->editor->OnKeyDown(fw::kKeyNote, 0));
    EXPECT_EQ(EditorText(), "xqw");
    EXPECT_EQ(fw::GetActiveTextEdit(), app->editor);
    // The popup hook is global, so it is taken out again for the tests that follow.
    fw::SetKeyboardPopup(nullptr);
}

TEST_F(FwNotesApp, TheFactoryMakesIt) {
    fw::RegisterNotesApp();
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppNotes);
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<fw::GuiWindow> w(cls->create());
    EXPECT_NE(dynamic_cast<NotesApp*>(w.get()), nullptr);
    fw::RegisterAppWindow(fw::kAppNotes, {});
}

}  // namespace
