// The Notes app: the page editor and its keypad keys, the page menu, the state record, and printing the
// pages screen by screen into a grid of cells.
#include "fw/apps/notes_app.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "fw/apps/readout_services.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {
// Keeps a list of text pages in the application object and edits one of them at a time in a single
// text editor. The list lags behind the editor until SaveCurrentPage copies the text back, which
// happens when the page is switched, the window is left or printing begins. Menu commands switch,
// add or delete pages and set the key modes, then bring the menu and its page key into line.
// Printing needs BeginPrint first, which lays out a grid of screen-sized cells; a PrintPage call
// then fills one sheet and goes on where the last one stopped.
enum : int16_t { kNotesTagCurrent = 0, kNotesTagCount = 1, kNotesTagPage = 2 };
constexpr uint32_t kNoteItemKind = 6;
constexpr uint32_t kNotesIcon = 1062;
constexpr uint16_t kCapsLockIcon = 1051, kNumLockIcon = 1022;
constexpr uint16_t kPressedLook = kItemHighlighted;
// Page items stay below the application commands.
constexpr size_t kMaxPageItems = 0xFFED - NotesApp::kExtraPageItems;

WString NumberText(int n) {
    WString s;
    s.Format(u"%d", n);
    return s;
}

// Changes only the item's flags; callers follow it with SetSoftKeyMenu to pass the changed menu
// on.
void SetLook(GuiMenu* m, uint16_t id, bool pressed) {
    if (!m) return;
    if (pressed)
        m->SetItemFlags(id, kPressedLook);
    else
        m->ClearItemFlags(id, kPressedLook);
}
}  // namespace

std::vector<WString>& NotePages() { return App().notes; }

// The destructor body runs before the base class is torn down, so the last typed text can still be
// copied out of the editor.
NotesApp::~NotesApp() { SaveCurrentPage(); }

bool NotesApp::OnCreate() {
    menu = new GuiMenu;
    menu->AddItem(kCommandShift, GetUiText(texts::kTextShift));
    menu->AddItem(kCommandCapsLock, GetUiText(texts::kTextCapsLock), kCapsLockIcon);
    menu->AddItem(kCommandNumLock, GetUiText(texts::kTextNumLock), kNumLockIcon);
    auto* pages = new GuiMenu;
    // This must stay the first item of the submenu: BuildPageMenu strips everything behind it and
    // adds the rest anew.
    pages->AddItem(kCommandNewPage, GetUiText(texts::kTextNewPage));
    menu->AddSubmenu(kCommandEdit, GetUiText(texts::kTextEdit296), pages);
    BuildPageMenu();
    return true;
}

GuiMenu* NotesApp::PageMenu() const { return menu ? menu->FindSubmenu(kCommandEdit) : nullptr; }

WString NotesApp::PageTitle(int index) {
    WString s;
    s.Format(GetUiText(texts::kTextPage), NumberText(index + 1).c_str());
    return s;
}

// Low indexes are their own command id; from kDirectPageItems on, kExtraPageItems is added to keep
// clear of the ids in between. OnMenuCommand reverses this mapping, so both have to change
// together.
uint16_t NotesApp::PageItemId(size_t index) {
    return uint16_t(index < kDirectPageItems ? index : kExtraPageItems + index);
}

// Rebuilds the items behind the first one from the current page list. Call it after a change to
// the number of pages or to currentPage, as the check mark is set only here.
void NotesApp::BuildPageMenu() {
    GuiMenu* m = PageMenu();
    if (!m) return;
    while (m->GetCount() > 1) m->RemoveItemAt(m->GetCount() - 1);
    m->AddItem(kCommandPrint, GetUiText(texts::kTextPrint));
    m->AddItem(kCommandPrintAll, GetUiText(texts::kTextPrintAll));
    const std::vector<WString>& pages = NotePages();
    // A lone page can be neither deleted nor switched away from, so those items are left out.
    if (pages.size() < 2) return;
    m->AddItem(kCommandDeletePage, GetUiText(texts::kTextDeletePage));
    for (size_t i = 0; i < std::min(pages.size(), kMaxPageItems); ++i) {
        m->AddItem(PageItemId(i), PageTitle(int(i)).c_str());
        if (i == currentPage) m->SetItemFlags(PageItemId(i), kItemChecked);
    }
}

// Puts the position into the submenu's own key text: currentPage 1 in a list of three gives the
// numbers 2 and 3.
void NotesApp::UpdatePageKey() {
    if (!menu) return;
    WString s;
    s.Format(GetUiText(texts::kTextPgOf), NumberText(currentPage + 1).c_str(),
             NumberText(int(NotePages().size())).c_str());
    menu->SetItemText(kCommandEdit, s.c_str());
    App().SetSoftKeyMenu(menu);
}

// Does nothing before the editor exists or when currentPage lies past the end of the list.
void NotesApp::SaveCurrentPage() {
    std::vector<WString>& pages = NotePages();
    if (editor && currentPage < pages.size()) pages[currentPage] = editor->text;
}

// The index must be valid, since the list is read without a check. Saving comes before currentPage
// changes; the other way round, the old page's text would overwrite the new page.
void NotesApp::ShowPage(size_t index) {
    SaveCurrentPage();
    currentPage = uint16_t(index);
    if (editor) editor->SetText(NotePages()[index].c_str());
    BuildPageMenu();
    UpdatePageKey();
}

bool NotesApp::OnActivate() {
    std::vector<WString>& pages = NotePages();
    if (pages.empty()) pages.emplace_back();
    // Only the first activation creates the editor, resets the key modes and loads the page text.
    // Later ones find the editor with its text still in it.
    const bool first = !editor;
    if (first) {
        SetActiveTextEdit(nullptr);
        App().digitsFirst = false;
        App().multiTapEnabled = true;
        App().SetShiftMode(0);
        const GuiRect c = GetClientRect();
        // The editor is inset by 2 on each side: a client area 100 wide leaves it 96.
        editor = new TextEditControl({int16_t(c.x + 2), int16_t(c.y + 2), int16_t(c.width - 4), int16_t(c.height - 4)},
                                     kEditorId, u"", kEditStyleText, kEditorFont, false, &canvas);
        AddControl(editor);
    }
    if (currentPage >= pages.size()) currentPage = 0;
    BuildPageMenu();
    UpdatePageKey();
    SetFocus(kEditorId);
    editor->SetState(kStatePressed);
    SetActiveTextEdit(editor);
    if (first) editor->SetText(pages[currentPage].c_str());
    editor->Draw();
    return true;
}

bool NotesApp::OnDeactivate() {
    SaveCurrentPage();
    const std::vector<WString>& pages = NotePages();
    // A single empty page is not worth a record, while two empty pages are, because their number
    // would be lost.
    SetSaveState(pages.size() > 1 || (pages.size() == 1 && !pages[0].IsEmpty()));
    // The editor keeps its caret (handing the caret on saves it into the editor).
    if (editor && GetActiveTextEdit() == editor) SetActiveTextEdit(nullptr);
    return true;
}

bool NotesApp::OnKeyUp(uint16_t key) {
    SetModified(true);
    // Enter becomes a line break in the text and does not reach the base window's key handling.
    if (key == kKeyEnter) {
        if (editor) editor->InsertText(u"\n", true);
        return true;
    }
    return GuiWindow::OnKeyUp(key);
}

bool NotesApp::OnChar(char16_t ch, bool replace) {
    SetModified(true);
    return GuiWindow::OnChar(ch, replace);
}

bool NotesApp::OnMenuCommand(uint16_t id, bool) {
    SetModified(true);
    std::vector<WString>& pages = NotePages();
    LoggerApp& app = App();
    // The list size stands for "no page chosen". With three pages, page starts at 3 and only an id
    // that maps to 0, 1 or 2 brings it below the size; other ids go on to the command switch.
    size_t page = pages.size();
    if (id < kDirectPageItems)
        page = id;
    else if (id >= kExtraPageItems + kDirectPageItems && id < kExtraPageItems + pages.size())
        page = id - kExtraPageItems;
    if (page < pages.size()) {
        ShowPage(page);
        return true;
    }
    if (id < kDirectPageItems) return true;  // a page item past the last page
    switch (id) {
        case kCommandShift:
            app.SetShiftMode(2, this);
            // The key is shown pressed only if the shift flag is really set after the call;
            // OnShiftEnded releases it again.
            if (app.shiftFlags & 0x2) SetLook(menu, kCommandShift, true);
            app.SetSoftKeyMenu(menu);
            break;
        case kCommandCapsLock:
            capsLock = !capsLock;
            app.SetShiftMode(capsLock ? 1 : 0);
            SetLook(menu, kCommandCapsLock, capsLock);
            app.SetSoftKeyMenu(menu);
            break;
        case kCommandNumLock:
            numLock = !numLock;
            // The two settings are kept opposite: with the number lock on, digits come first and
            // multi-tap is off.
            app.digitsFirst = numLock;
            app.multiTapEnabled = !numLock;
            SetLook(menu, kCommandNumLock, numLock);
            app.SetSoftKeyMenu(menu);
            break;
        case kCommandNewPage:
            pages.emplace_back();
            BuildPageMenu();
            // currentPage still names the old page here, so ShowPage can store the old text before
            // it moves to the new, empty one.
            ShowPage(pages.size() - 1);
            break;
        case kCommandDeletePage:
            if (pages.size() < 2) break;
            // The editor still holds the deleted page's text, so SaveCurrentPage must not run
            // before SetText below, or that text would replace a neighbour's. Deleting index 2 of
            // three pages leaves currentPage at 1; deleting index 0 keeps 0, where the next page
            // has moved up.
            pages.erase(pages.begin() + std::min<size_t>(currentPage, pages.size() - 1));
            if (currentPage >= pages.size()) currentPage = uint16_t(pages.size() - 1);
            BuildPageMenu();
            UpdatePageKey();
            if (editor) editor->SetText(pages[currentPage].c_str());
            break;
        case kCommandPrint:
        case kCommandPrintAll:
            // The argument is true for the current page alone and false for all pages. Without a
            // connected print function the command has no effect.
            if (const auto& print = Readouts().createPrintJob) print(id == kCommandPrint);
            break;
        default: ShowUnderConstruction(); break;
    }
    return true;
}

void NotesApp::OnShiftEnded() {
    SetLook(menu, kCommandShift, false);
    App().SetSoftKeyMenu(menu);
}

void NotesApp::SetRect(const GuiRect& r) {
    // Exactly as given: printing hands the window the whole print area.
    rect = r;
    client = r;
    canvas.SetClipRect(rect);
    canvas.ResetClip();
}

// ---- the state record

int NotesApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    // Only the current window's editor can be ahead of the list; OnDeactivate stores the text when
    // the window is left.
    if (CurrentWindow() == this) SaveCurrentPage();
    const std::vector<WString>& pages = NotePages();
    ObjectHeader header;
    header.version = kNoteItemKind;
    header.name = GetUiText(texts::kTextNotes299);
    header.label.Format(GetUiText(texts::kTextPages), int(pages.size()));
    header.classId = kNotesIcon;
    sink.WriteObjectHeader(header);
    if (!HeadersOnlySave()) {
        s->WriteLong(kNotesTagCurrent, currentPage);
        s->WriteLong(kNotesTagCount, int32_t(pages.size()));
        // All pages share one tag, so their order in the record is the page order. LoadState asks
        // for them by position, counting from 1.
        for (const WString& p : pages) s->WriteString(kNotesTagPage, p);
    }
    SetModified(false);
    return sink.GetError();
}

int NotesApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    auto clear = [s] { s->ClearNotFound(); };
    int32_t current = currentPage, count = 0;
    // Clamping comes before the narrowing to 16 bits: a stored 70000 becomes 65535, where a bare
    // cast would give 4464. Without the tag, currentPage keeps its value.
    if (s->ReadLong(kNotesTagCurrent, &current) == 0) currentPage = uint16_t(std::clamp<int32_t>(current, 0, 0xFFFF));
    clear();
    std::vector<WString>& pages = NotePages();
    pages.clear();
    // A missing count is taken as zero pages, which ends in the single empty page added below.
    if (s->ReadLong(kNotesTagCount, &count) != 0) count = 0;
    clear();
    // A damaged count stops at the texts the record holds.
    for (int32_t i = 0; i < count; ++i) {
        WString text;
        if (s->ReadString(kNotesTagPage, &text, uint32_t(i + 1)) != 0) break;
        pages.push_back(text);
    }
    clear();
    // The app relies on one page at least.
    if (pages.empty()) pages.emplace_back();
    if (editor) editor->SetText(pages[std::min<size_t>(currentPage, pages.size() - 1)].c_str());
    BuildPageMenu();
    SetSaveState(true);
    SetModified(false);
    return s->GetError();
}

// ---- printing

int NotesApp::CountScreens(int page) {
    // Lays the text out in a temporary editor and asks for its page count. Size, style and font
    // must match the editor in PrintPage, or the screen numbers would not fit. An empty page still
    // counts as one screen.
    TextEditControl probe({0, 0, cellWidth, cellHeight}, kPrintEditorId, NotePages()[size_t(page)].c_str(),
                          kEditStyleText, kEditorFont, false, &canvas);
    return std::max(1, probe.GetPageCount());
}

// Works out the grid and the page range, resets the print position and returns the number of
// sheets.
int NotesApp::BeginPrint(const GuiRect& r, bool currentOnly) {
    printing = 1;
    SaveCurrentPage();
    std::vector<WString>& pages = NotePages();
    if (pages.empty()) pages.emplace_back();
    // The window's present size becomes the cell size, so it has to be read before SetRect puts
    // the print area in its place.
    cellWidth = rect.width;
    cellHeight = rect.height;
    gapDown = r.height / 20;
    gapAcross = r.width / 20;
    const int fh = canvas.GetFontHeight();
    pitchAcross = cellWidth + gapAcross;
    pitchDown = cellHeight + fh + gapDown;
    // The plain quotient ignores the gaps, so the loop lowers it until cells and gaps fit. For an
    // area 960 wide and cells of 160, the gap is 48 and the pitch 208: 6 columns need 1200 and 5
    // need 992, so 4 remain, needing 784.
    columns = cellWidth > 0 ? r.width / cellWidth : 0;
    while (columns > 0 && columns * pitchAcross - gapAcross > r.width) --columns;
    rows = cellHeight > 0 ? r.height / cellHeight : 0;
    while (rows > 0 && rows * pitchDown - gapDown > r.height) --rows;
    // An area smaller than one screen still prints: one cell, clipped to the area.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    SetRect(r);
    rect.x = rect.y = 0;
    client = rect;
    // Centres the grid in the area; the 784 wide grid in 960 starts at 480 - 392 = 88.
    gridX = int16_t(r.width / 2 - (pitchAcross * columns - gapAcross) / 2);
    gridY = int16_t(r.height / 2 - (pitchDown * rows - gapDown) / 2);
    cellsPerSheet = rows * columns;
    firstPrintPage = currentOnly ? std::min<int>(currentPage, int(pages.size()) - 1) : 0;
    lastPrintPage = currentOnly ? firstPrintPage : int(pages.size()) - 1;
    int total = 0;
    for (int p = firstPrintPage; p <= lastPrintPage; ++p) total += CountScreens(p);
    printPage = firstPrintPage;
    screen = 0;
    screenCount = CountScreens(printPage);
    printDone = false;
    // Rounds up, so 9 screens at 8 per sheet give 2 sheets. Columns and rows are at least 1, which
    // keeps the divisor above zero.
    return (total + cellsPerSheet - 1) / cellsPerSheet;
}

// Ignores its argument and continues from printPage and screen, so sheets come out in order after
// BeginPrint.
bool NotesApp::PrintPage(int) {
    cell = {gridX, gridY, cellWidth, cellHeight};
    const int fh = canvas.GetFontHeight();
    for (int n = 0; n < cellsPerSheet && !printDone; ++n) {
        WString caption(u"\"");
        caption += PageTitle(printPage);
        caption += u"\"";
        canvas.SetTextColor(3);
        canvas.DrawText(caption.c_str(), {cell.x, int16_t(cell.y + cellHeight), cellWidth, int16_t(fh)}, kTextCenter, 0,
                        3);
        {
            TextEditControl page(cell, kPrintEditorId, NotePages()[size_t(printPage)].c_str(), kEditStyleText,
                                 kEditorFont, false, &canvas);
            page.ScrollToPage(screen);
            page.Draw();
        }
        bool sheetFull = false;
        cell.x = int16_t(cell.x + pitchAcross);
        // Past the right edge the cell returns to the first column, one row down. With the 960
        // wide area, x runs 88, 296, 504, 712; the next, 920, would end at 1080 and wraps.
        if (cell.x + cellWidth > rect.x + rect.width) {
            cell.x = gridX;
            cell.y = int16_t(cell.y + pitchDown);
            sheetFull = cell.y + cellHeight > rect.y + rect.height;
        }
        // The position moves on before a full sheet ends the loop, so the next call starts with a
        // screen not yet printed.
        if (++screen >= screenCount) {
            if (++printPage > lastPrintPage) {
                printDone = true;
            } else {
                screen = 0;
                screenCount = CountScreens(printPage);
            }
        }
        if (sheetFull) break;
    }
    return false;
}

void NotesApp::EndPrint() { printing = 0; }

void RegisterNotesApp() {
    AppWindowClass cls;
    cls.create = []() -> GuiWindow* { return new NotesApp; };
    RegisterAppWindow(kAppNotes, cls);
}

}  // namespace fw
