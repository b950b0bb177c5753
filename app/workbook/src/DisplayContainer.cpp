// The workbook page: creation and window key, the data manager's notices, adding items, pages and
// selection, the queries, and the page's record in the experiment file.
#include "app/DisplayContainer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/ShellUtilities.h"
#include "base/DiskFile.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/gui/winapp.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

constexpr int kDefaultDisplaySide = 180;
constexpr int kNewTextBoxWidth = 150, kNewTextBoxHeight = 50;
constexpr int kCascadeStart = 10, kCascadeStepX = 5, kCascadeStepY = 10, kCascadeMargin = 20;
constexpr int kItemBarHeight = 30;
constexpr int kNavigatorRoom = 33;
constexpr uint32_t kDeleteCommand = 32857, kDeletePageCommand = 32863;

DataManager* PageManager() { return DataManager::Get(); }

void ShowPageMessage(unsigned id) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kMessageError, nullptr, nullptr);
}

// The caller's progress display, when it gave a total (none: the caller keeps its own).
void StepPageProgress(int total, int* progress, int amount) {
    if (!progress || total <= 0) return;
    *progress += amount;
    if (UiServices* ui = GetUiServices()) ui->StepProgress(*progress, 0);
}

// Null both for a null item and for an item that is not a display, so callers can test the result
// alone.
PageDisplay* AsDisplay(WorkbookItem* item) { return item ? dynamic_cast<PageDisplay*>(item) : nullptr; }

// Edges that merely touch do not count: an item ending at 100 and one starting at 100 do not meet.
bool ItemsMeet(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Where a new item of `size` covers none of `others`: its place when free, else the first free place
// beside (right of) or below one of them, the highest first and then the leftmost, within `width` when
// one fits; below them all when none does.
Point FreePlace(Point place, platform::Size size, const std::vector<Rect>& others, int width) {
    auto freeAt = [&](Point p) {
        const Rect r{p.x, p.y, p.x + size.cx, p.y + size.cy};
        return std::none_of(others.begin(), others.end(), [&](const Rect& o) { return ItemsMeet(r, o); });
    };
    // Example: a 180 by 180 item wanted at (10, 10), where one already fills 10 to 190 both ways.
    // The candidates are (195, 10) and (10, 200). With a width of 800 the first fits, as 195 + 180
    // = 375; with a width of 300 it does not, and the item goes to (10, 200).
    if (freeAt(place)) return place;
    std::vector<Point> candidates;
    // Ends up below the bottom edge of every other item, so the fallback place cannot cover one,
    // whatever its x is.
    int lowest = place.y;
    for (const Rect& o : others) {
        candidates.push_back({o.right + kCascadeStepX, o.top});
        candidates.push_back({o.left, o.bottom + kCascadeStepY});
        lowest = std::max(lowest, o.bottom + kCascadeStepY);
    }
    // Candidates are tried top to bottom and then left to right, so the first one that fits is the
    // answer.
    std::sort(candidates.begin(), candidates.end(),
              [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (Point p : candidates)
        if (p.x >= 0 && p.y >= 0 && p.x + size.cx <= width && freeAt(p)) return p;
    return {place.x, lowest};
}

}  // namespace

// Walks the data manager's page windows and skips those of other classes. Null starts the walk,
// and a null result ends it, also when there is no data manager.
DisplayContainer* NextPageWindow(DisplayContainer* after) {
    DataManager* dm = PageManager();
    if (!dm) return nullptr;
    WorkbookPage* page = dm->NextDisplayContainer(0, after);
    while (page && !dynamic_cast<DisplayContainer*>(page)) page = dm->NextDisplayContainer(0, page);
    return dynamic_cast<DisplayContainer*>(page);
}

// ---- Creation ----

DisplayContainer::DisplayContainer() {
    // Page 0 exists from the start and is the current page, so items can be placed before any
    // AddPage. Load and ImportNotes fill this page first instead of adding one.
    container = this;
    pages[0] = new WorkbookPageRecord;
    currentPage = pages[0];
}

// The items go while the window is still registered with the data manager; the registration is
// taken back last.
DisplayContainer::~DisplayContainer() {
    DeleteAllPages();
    if (DataManager* dm = PageManager()) dm->RemoveDisplayContainer(this);
}

// Clears each single pointer that may still name the item, among them the drop target, which is
// reached by reference. The selection array is not touched here: RemoveItem and DeleteAllPages
// look after it themselves.
void DisplayContainer::ForgetItem(WorkbookItem* item) {
    for (WorkbookItem** held : {&trackItem, &pressedItem, &activeItem, &linkSource, &linkMovie, &DropTargetItem()})
        if (*held == item) *held = nullptr;
}

// Deletes the ordinary pages and the background page with their items. Afterwards there is no
// current page, a state that the methods working on currentPage test for before they use it.
void DisplayContainer::DeleteAllPages() {
    auto drop = [this](WorkbookPageRecord*& page) {
        if (!page) return;
        for (int i = 0; i < page->count; ++i) {
            // Forgotten before it is deleted, so that none of the held pointers names a dead item
            // while the others are being destroyed.
            ForgetItem(page->items[i]);
            delete page->items[i];
        }
        delete page;
        page = nullptr;
    };
    for (WorkbookPageRecord*& p : pages) drop(p);
    drop(backgroundPage);
    currentPage = nullptr;
    activeItem = pressedItem = trackItem = linkSource = linkMovie = nullptr;
    selectionCount = 0;
    std::fill(std::begin(selection), std::end(selection), nullptr);
}

void DisplayContainer::MarkChanged() {
    if (DataManager* dm = PageManager()) dm->SetModified();
}

void DisplayContainer::Repaint() {
    if (IsWindow()) Invalidate(true);
}

CChildFrame* DisplayContainer::GetChildFrame() const {
    if (auto* frame = dynamic_cast<CChildFrame*>(GetParentFrame())) return frame;
    return nullptr;
}

void DisplayContainer::EnableToolbarCommand(uint32_t command, bool enable) {
    if (CChildFrame* frame = GetChildFrame()) enable ? frame->EnableCommand(command) : frame->DisableCommand(command);
}

// A display window is known by the type index of the first item on its first page. A layout
// window, or a display window still without a display, answers -1, so all of these are counted
// together when InitializeWindow numbers the titles.
int DisplayContainer::WindowKey() {
    if (!displayWindow) return -1;
    PageDisplay* display = AsDisplay(pages[0] && pages[0]->count ? pages[0]->items[0] : nullptr);
    return display ? display->displayTypeIndex : -1;
}

// With a class id the window becomes a display window holding one display that fills it; without
// one it starts in layout mode. The result is -1 when the display could not be made, and then the
// title is left as it was.
int DisplayContainer::InitializeWindow(const WString* classId, int displayTypeIndex) {
    if (IsWindow()) clientRect = GetClientRect();
    if (classId && !classId->IsEmpty()) {
        displayWindow = true;
        if (AddDisplayItem(*classId, displayTypeIndex, 0, 0, false, true, nullptr, nullptr) != 0) return -1;
    } else {
        EnterLayoutMode();
    }
    // "%s %d": the windows of the same key counted, not searched for gaps.
    const int key = WindowKey();
    // This window is left out of the count and added as the + 1: with two others of the same key,
    // the title ends in 3.
    int same = 0;
    for (DisplayContainer* p = NextPageWindow(nullptr); p; p = NextPageWindow(p))
        if (p != this && p->WindowKey() == key) ++same;
    if (Document* doc = GetDocument()) {
        WString title;
        title.Format(u"%s %d", WString(std::u16string_view(doc->GetTitle())).c_str(), same + 1);
        doc->SetTitle(title.View());
    }
    int16_t rightToLeft = 0;
    GetAppearanceManager().GetRightToLeft(&rightToLeft);
    if (rightToLeft == 1 && IsWindow()) ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
    return 0;
}

// ---- Notices ----

void DisplayContainer::SampleRateChanged(double hz) {
    // A change is dropped while a run is being recorded or waited for, so the displays keep the
    // rate they were given before.
    DataManager* dm = PageManager();
    const int state = dm ? dm->GetRunState() : kRunIdle;
    if (state == kRunRecording || state == kRunWaiting) return;
    // A display that paces the runs shows the rate the next run goes at, the one it asked for, not the rate
    // the box keeps between runs (the person's, given back when a paced run ended).
    const double paced = dm ? dm->PacedRate() : 0.0;
    const CChildFrame* frame = GetChildFrame();
    // Without a pacing display, or in a hidden window, each display gets the plain rate. Otherwise
    // only the displays that drive the sampling get the paced one, and their neighbours on the
    // page still get hz.
    if (!currentPage || paced <= 0 || (frame && !frame->IsVisible())) {
        SetSampleRate(hz);
        return;
    }
    for (int i = 0; i < currentPage->count; ++i)
        if (PageDisplay* d = AsDisplay(currentPage->items[i])) d->SetPluginSampleRate(d->DrivesSampling() ? paced : hz);
}

// Goes through the background page and all ordinary pages, not just the current one, because a
// display on a page that is not shown may hold an unfinished edit too.
void DisplayContainer::TakeEditsInProgress() {
    auto take = [](WorkbookPageRecord* page) {
        for (int i = 0; page && i < page->count; ++i)
            if (PageDisplay* d = AsDisplay(page->items[i])) d->TakeEditInProgress();
    };
    take(backgroundPage);
    for (int p = 0; p < kMaxWorkbookPages && pages[p]; ++p) take(pages[p]);
}

// Reaches the displays of the current page only; items of other kinds are passed over.
void DisplayContainer::SetRunState(int runState) {
    if (!currentPage) return;
    for (int i = 0; i < currentPage->count; ++i)
        if (PageDisplay* d = AsDisplay(currentPage->items[i])) d->SetPluginRunState(runState);
}

void DisplayContainer::SetSampleRate(double hz) {
    if (!currentPage) return;
    for (int i = 0; i < currentPage->count; ++i)
        if (PageDisplay* d = AsDisplay(currentPage->items[i])) d->SetPluginSampleRate(hz);
}

// Answers whether the current page has a display that drives the sampling, and hands those
// displays to the data manager together with the window title. The answer does not depend on the
// manager: without one, nothing is registered but the result can still be true.
bool DisplayContainer::RegisterSamplingDisplays() {
    if (!currentPage) return false;
    // A closed workbook window is only hidden: its displays show nothing and do not make runs monitors.
    if (const CChildFrame* frame = GetChildFrame(); frame && !frame->IsVisible()) return false;
    DataManager* dm = PageManager();
    const Document* doc = GetDocument();
    const WString title(doc ? std::u16string_view(doc->GetTitle()) : std::u16string_view());
    bool any = false;
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        PageDisplay* d = AsDisplay(item);
        if (!d || !d->DrivesSampling()) continue;
        if (dm)
            if (auto* sampling = dynamic_cast<SamplingDisplayItem*>(item)) dm->AddSamplingDisplay(sampling, title);
        any = true;
    }
    return any;
}

void DisplayContainer::Tick(unsigned tickBits) {
    // Every page up to the first empty slot, shown or not; never the background page.
    for (int p = 0; p < kMaxWorkbookPages && pages[p]; ++p)
        for (int i = 0; i < kMaxPageItems && pages[p]->items[i]; ++i) {
            WorkbookItem* item = pages[p]->items[i];
            if (PageDisplay* d = AsDisplay(item))
                d->PluginTick(tickBits);
            else
                item->Tick();
        }
}

// ---- Adding content ----

WorkbookItem* DisplayContainer::MakeItemOfKind(int kind, const Rect& rect) {
    // Null when there is no factory or it makes nothing. The new item belongs to the caller until
    // PlaceNewItem takes it.
    WorkbookItemFactory* factory = GetWorkbookItemFactory();
    return factory ? factory->MakeItem(kind, this, rect) : nullptr;
}

// Moves the item to the nearest place that FreePlace finds on the current page. The item itself is
// left out of the comparison, so the call works both before and after it is placed. OnResized runs
// only when it really moved.
void DisplayContainer::MoveClearOfItems(WorkbookItem* item) {
    if (!item || !currentPage) return;
    std::vector<Rect> others;
    for (int i = 0; i < currentPage->count; ++i)
        if (currentPage->items[i] && currentPage->items[i] != item) others.push_back(currentPage->items[i]->rect);
    const Rect r = item->rect;
    const Point at = FreePlace({r.left, r.top}, {r.Width(), r.Height()}, others, clientRect.right);
    if (at.x == r.left && at.y == r.top) return;
    item->rect = {at.x, at.y, at.x + r.Width(), at.y + r.Height()};
    item->OnResized();
}

// Takes over the item in either case: on success the page owns it, on failure it is deleted here.
// After a false result the caller must not touch the pointer again.
bool DisplayContainer::PlaceNewItem(WorkbookItem* item) {
    if (!item) return false;
    if (!currentPage || currentPage->count >= kMaxPageItems) {
        delete item;
        ShowPageMessage(veltrix_texts::kTextPageFull);
        return false;
    }
    currentPage->items[currentPage->count++] = item;
    return true;
}

// The size comes from the window, from the source window, from the source item or from the
// default, in that order. The item is placed on the page before its content is made, and taken off
// again if that fails. With a source the class id and type index are not used, since the content
// is loaded from the copy.
int DisplayContainer::AddDisplayItem(const WString& classId, int displayTypeIndex, int x, int y, bool centred,
                                     bool fillWindow, DisplayContainer* sourceWindow, WorkbookItem* sourceItem) {
    Rect r{};
    if (fillWindow) {
        r = clientRect;
        r.bottom -= CChildFrame::GetDisplayBarHeight();
    } else {
        if (sourceWindow) {
            const Rect c = sourceWindow->IsWindow() ? sourceWindow->GetClientRect() : sourceWindow->clientRect;
            CChildFrame* f = sourceWindow->GetChildFrame();
            const bool barShown = f && f->displayToolbar.IsWindow() && f->displayToolbar.IsVisible();
            // The source's tool bar takes room out of its client area, so its height is added back
            // while it is shown: a client height of 300 gives an item 330 high.
            r = {0, 0, c.Width(), c.Height() + (barShown ? kItemBarHeight : 0)};
        } else if (sourceItem) {
            r = {0, 0, sourceItem->rect.Width(), sourceItem->rect.Height()};
        } else {
            r = {0, 0, kDefaultDisplaySide, kDefaultDisplaySide};
        }
        // Centred on a drop point, yet never past the page's left or top edge: an item dropped near the edge
        // (a display window is as large as its window) keeps its axis and tool buttons on the page.
        const int dx = centred ? std::max(x - r.Width() / 2, 0) : x;
        const int dy = centred ? std::max(y - r.Height() / 2, 0) : y;
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    WorkbookItem* item = MakeItemOfKind(kDisplayItemKind, r);
    PageDisplay* display = AsDisplay(item);
    if (!display) {
        // Covers both outcomes: no item at all, where the delete does nothing, and an item that is
        // not a display.
        delete item;
        return -1;
    }
    // A centred item stays where it was dropped even if it covers others, and one that fills the
    // window has nowhere to move.
    if (!centred && !fillWindow) MoveClearOfItems(item);
    if (!PlaceNewItem(item)) return -1;
    // A source window wins over a source item: the first item of its first page is what gets
    // copied.
    WorkbookItem* source = sourceItem;
    if (sourceWindow && sourceWindow->pages[0] && sourceWindow->pages[0]->count)
        source = sourceWindow->pages[0]->items[0];
    int result = 0;
    if (source) {
        // A copy: the source saves itself into a temporary record and the new item loads it.
        TaggedFile copy;
        // Taken as failed until saving, reading back and loading have all succeeded.
        result = -1;
        if (copy.Create(static_cast<uint8_t>(kDisplayItemKind), false) == 0 && source->Save(copy) == 0) {
            uint32_t size = 0;
            // `bytes` is declared before `back` and so outlives the record that is opened on it.
            std::unique_ptr<uint8_t[]> bytes = copy.ReadAll(&size);
            TaggedFile back;
            if (bytes && back.OpenMemory(bytes.get(), size) == 0 && item->Load(back, 0) == 0) result = 0;
        }
    } else {
        result = display->CreatePlugin(classId, displayTypeIndex);
    }
    if (result != 0) {
        // RemoveItem takes the item off the page and deletes it, so nothing may use `item` or
        // `display` after this.
        RemoveItem(item, currentPage);
        return -1;
    }
    item->OnResized();
    item->SetVisible(true);
    SelectItem(item, true);
    MarkChanged();
    return 0;
}

// Makes a box of 150 by 50; centred on (100, 100) it starts at (25, 75). A null text leaves the
// box as the factory made it. A centred box stays where it was put, any other is moved clear of
// the items already there.
int DisplayContainer::AddTextItem(const WString* text, int x, int y, bool centred) {
    const int left = centred ? x - kNewTextBoxWidth / 2 : x;
    const int top = centred ? y - kNewTextBoxHeight / 2 : y;
    WorkbookItem* item =
        MakeItemOfKind(kTextItemKind, Rect{left, top, left + kNewTextBoxWidth, top + kNewTextBoxHeight});
    if (!item) return -1;
    if (text)
        if (auto* t = dynamic_cast<PageText*>(item)) t->SetText(*text);
    if (!centred) MoveClearOfItems(item);
    if (!PlaceNewItem(item)) return -1;
    item->SetVisible(true);
    SelectItem(item, true);
    item->OnResized();
    MarkChanged();
    return 0;
}

int DisplayContainer::AddPictureFile(const WString& path) {
    WorkbookItemFactory* factory = GetWorkbookItemFactory();
    if (!factory) return -1;
    // A general message is set beforehand, which the factory can replace with a more exact one
    // through the pointer.
    unsigned message = veltrix_texts::kTextPictureNotMade;
    WorkbookItem* item = factory->MakePictureFromFile(this, path, cascadeX, cascadeY, &message);
    if (!item) {
        ShowPageMessage(message);
        return -1;
    }
    MoveClearOfItems(item);
    if (!PlaceNewItem(item)) return -1;
    item->SetVisible(true);
    SelectItem(item, true);
    MarkChanged();
    // Reached only on success: a picture that could not be made or placed leaves the cascade where
    // it was.
    NextCascadePosition();
    return 0;
}

int DisplayContainer::AddTextFile(const WString& path) {
    WString text;
    DiskFile file;
    const bool opened = file.Open(path, false, false, kEncodingAnsi) == DiskFile::kOk;
    if (opened) file.ReadAllText(text);
    // With a file that did not open, `text` is still empty and an empty box is added. The result
    // tells only whether the box was made, not whether the file was read.
    const int r = AddTextItem(&text, cascadeX, cascadeY, false);
    // The text item stays even when the file could not be opened.
    if (!opened) ShowPageMessage(veltrix_texts::kTextTextFileNotOpened);
    NextCascadePosition();
    return r;
}

// Gives no message of its own when the movie cannot be made; only a full page is reported, by
// PlaceNewItem. The cascade is left to AddMovie, which moves it on whatever the result.
int DisplayContainer::AddMovieItem(const WString& path) {
    WorkbookItemFactory* factory = GetWorkbookItemFactory();
    WorkbookItem* item = factory ? factory->MakeMovie(this, path, cascadeX, cascadeY) : nullptr;
    if (item) MoveClearOfItems(item);
    if (!item || !PlaceNewItem(item)) return -1;
    item->SetVisible(true);
    Repaint();
    SelectItem(item, true);
    MarkChanged();
    return 0;
}

int DisplayContainer::AddMovie(const WString& path) {
    const int r = AddMovieItem(path);
    NextCascadePosition();
    return r;
}

// Steps 5 right and 10 down. From (10, 10) in a window 300 high, y passes 280 after 28 steps; y
// then goes back to 10, and the column moves from 10 to 20, where x starts again. Once x comes
// within 20 of the right edge, everything returns to 10.
void DisplayContainer::NextCascadePosition() {
    cascadeX += kCascadeStepX;
    cascadeY += kCascadeStepY;
    if (cascadeY > clientRect.bottom - kCascadeMargin) {
        cascadeY = kCascadeStart;
        cascadeColumn += kCascadeStart;
        cascadeX = cascadeColumn;
    }
    if (cascadeX > clientRect.right - kCascadeMargin) cascadeX = cascadeY = cascadeColumn = kCascadeStart;
}

// Works for display windows only, on the first item of the first page. A given data set, or a
// publisher that has none yet, needs a single subscription; otherwise the data sets of all runs
// are offered one after another. The result is 0 even if the display refuses them, and -1 only
// when there is no display or no publisher.
int DisplayContainer::AddPublisherData(Publisher* publisher, DataStore* dataSet) {
    if (!displayWindow || !pages[0] || !pages[0]->count || !publisher) return -1;
    PageDisplay* display = AsDisplay(pages[0]->items[0]);
    if (!display) return -1;
    if (dataSet || publisher->GetDataSetCount() == 0) {
        display->Subscribe(publisher, dataSet);
        return 0;
    }
    DataManager* dm = PageManager();
    const int runs = dm ? static_cast<int>(dm->GetLastRunNumber()) : 0;
    // A classic sensor's data sets are found by run number, the others' by position.
    const int key = publisher->GetSourceKey();
    const bool classic =
        key >= SourceKey::FirstClassicSensor && key <= SourceKey::LastClassicSensor && dm && dm->GetSignalInterface();
    // The last run number is included. A number or position without a data set is passed over, not
    // taken as the end.
    for (int run = 0; run <= runs; ++run) {
        DataStore* set = classic ? publisher->FindDataSet(static_cast<uint32_t>(run)) : publisher->GetDataSet(run);
        if (!set) continue;
        if (display->Subscribe(publisher, set)) continue;
        // A display that shows one run of a source takes the next one by moving its input to it, which it
        // answers as a refusal: it goes on, so that it ends on the newest run, the one being recorded.
        auto* subscriber = dynamic_cast<Subscriber*>(display);
        // A refusal counts as a move when the display now holds an entry for this very data set.
        // Without such an entry it is a real refusal, and the later runs are not offered.
        if (!subscriber || !subscriber->FindEntry(publisher, set)) break;
    }
    return 0;
}

// Subscribes without naming a data set, and only if the class id texts are equal. False means no
// display window, another class or a refused subscription.
bool DisplayContainer::AddDataIfSameClass(const WString& classIdText, Publisher* publisher) {
    if (!displayWindow || !pages[0] || !pages[0]->count) return false;
    PageDisplay* display = AsDisplay(pages[0]->items[0]);
    if (!display || display->GetClassIdText() != classIdText) return false;
    return display->Subscribe(publisher, nullptr);
}

// Turns each note of the record into an editable text box that fills a page of its own. Layout
// mode is left first, so that the closing SelectPage can make the text of the shown page active.
void DisplayContainer::ImportNotes(TaggedFile& record) {
    LeaveLayoutMode();
    int32_t shown = 0, notes = 0;
    record.ReadLong(0, &shown);
    record.ReadLong(1, &notes);
    for (int n = 1; n <= notes; ++n) {
        WString text;
        // A note that cannot be read still gets its page, with an empty text, so the page numbers
        // keep matching the notes.
        if (record.ReadString(2, text, n) != 0) text.Empty();
        // The first note uses the page the window already has. AddPage selects the page it adds,
        // which is how PlaceNewItem below finds the right one.
        if (n > 1) AddPage();
        Rect r{clientRect.left + 1, clientRect.top + 1, clientRect.right - 1, clientRect.bottom - 1};
        // The bottom is already 1 inside the client area, so 32 more makes 33, the room kept when
        // there are several pages.
        if (notes > 1) r.bottom -= kNavigatorRoom - 1;
        WorkbookItem* item = MakeItemOfKind(kTextItemKind, r);
        if (!item || !PlaceNewItem(item)) continue;
        if (auto* t = dynamic_cast<PageText*>(item)) {
            t->SetEditable(true);
            t->SetText(text);
        }
        item->OnResized();
    }
    SelectPage(shown);
    if (IsWindow()) clientRect = GetClientRect();
}

// ---- Pages ----

void DisplayContainer::AddPage() {
    if (pageCount >= kMaxWorkbookPages) return;
    const int at = currentPageIndex + 1;  // after the background page (-1) the new page is page 0
    // Shifts from the end so that no page is overwritten. With three pages and page 0 current,
    // pages 2 and 1 move to 3 and 2, and the new page becomes page 1.
    for (int i = pageCount; i > at; --i) pages[i] = pages[i - 1];
    pages[at] = new WorkbookPageRecord;
    ++pageCount;
    SelectPage(at);
    MarkChanged();
}

// Leaves the old page, switches, then brings up the new one; -1 stands for the background page,
// and any other index without a page is ignored. Displays that update while hidden stay subscribed
// on the pages after the shown one, while those on the page being left are switched off when
// moving forward.
void DisplayContainer::SelectPage(int index) {
    if (index != -1 && (index < 0 || index >= pageCount || !pages[index])) return;
    WorkbookPageRecord* next = index == -1 ? backgroundPage : pages[index];
    const int old = currentPageIndex;
    // 2. The page being left.
    if (currentPage) {
        for (int i = 0; i < currentPage->count; ++i) {
            WorkbookItem* item = currentPage->items[i];
            if (PageDisplay* d = AsDisplay(item)) {
                // Moving back from page 3 to page 1 keeps such a display on page 3 subscribed;
                // moving on from page 1 to page 3 ends the subscription of the one on page 1.
                if (!(d->updatesWhenHidden && index <= old)) d->SetSubscriberActive(false);
                d->isShown = false;
                d->ShowItemToolbar(false);
            }
            item->SetVisible(false);
        }
    }
    // 3.
    SelectItem(nullptr, true);
    // The switch comes after the selection is cleared: SelectItem returns at once on an empty
    // page, so clearing after a switch to one would keep pointers to items of the page just left.
    currentPageIndex = index;
    currentPage = next;
    Repaint();
    // Selecting the background page when there is none ends here, with no current page.
    if (!currentPage) return;
    // 4.
    if (layoutMode) EnableToolbarCommand(kDeletePageCommand, pageCount > 1);
    // 5. The new page.
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        if (PageDisplay* d = AsDisplay(item)) {
            if (d->receivesUpdates) d->SetSubscriberActive(true);
            d->isShown = true;
            d->ShowItemToolbar(item->toolBarShown != 0);
            // Going forward leads to a page whose display may have taken in data while hidden, so
            // it gets the chance to redraw.
            if (index > old && d->updatesWhenHidden) d->RefreshIfNeeded();
        }
        item->SetVisible(true);
    }
    // 6. Later pages keep their displays that update while hidden.
    for (int p = index + 1; p >= 0 && p < pageCount; ++p)
        for (int i = 0; pages[p] && i < pages[p]->count; ++i)
            if (PageDisplay* d = AsDisplay(pages[p]->items[i]); d && d->receivesUpdates && d->updatesWhenHidden)
                d->SetSubscriberActive(true);
    // 7.
    if (backgroundPage && currentPage != backgroundPage)
        for (int i = 0; i < backgroundPage->count; ++i)
            backgroundPage->items[i]->SetVisible(currentPage->showBackground);
    // 8.
    if (!layoutMode && currentPage->count) {
        // Outside layout mode something on the page should be active: the first editable text if
        // there is one, else the first display.
        bool selected = false;
        for (int i = 0; i < currentPage->count && !selected; ++i)
            if (auto* t = dynamic_cast<PageText*>(currentPage->items[i]); t && t->IsEditable()) {
                SelectItem(currentPage->items[i], true);
                selected = true;
            }
        if (!selected && !activeItem)
            for (int i = 0; i < currentPage->count; ++i)
                if (AsDisplay(currentPage->items[i])) {
                    SelectItem(currentPage->items[i], true);
                    break;
                }
    }
}

// Adds an item to the selection, or replaces the selection when `clear` is set; a null item with
// `clear` just empties it. Nothing happens on an empty page.
void DisplayContainer::SelectItem(WorkbookItem* item, bool clear) {
    if (!currentPage || currentPage->count == 0) return;
    if (activeItem) activeItem->SetActive(false);
    if (clear) {
        selectionCount = 0;
        std::fill(std::begin(selection), std::end(selection), nullptr);
        EnableToolbarCommand(kDeleteCommand, false);
    }
    if (item && !IsSelected(item) && selectionCount < kMaxPageItems) {
        selection[selectionCount++] = item;
        if (layoutMode) EnableToolbarCommand(kDeleteCommand, true);
    }
    // Only a single selected item is active. With A selected, adding B makes two selected items
    // and leaves activeItem null.
    if (item && selectionCount == 1 && selection[0] == item) {
        activeItem = item;
        activeItem->SetActive(true);
    } else {
        activeItem = nullptr;
    }
    if (layoutMode) {
        EnableToolbarCommand(kDeleteCommand, item != nullptr);
        Repaint();
    }
}

bool DisplayContainer::IsSelected(WorkbookItem* item) const {
    for (int i = 0; i < selectionCount; ++i)
        if (selection[i] == item) return true;
    return false;
}

// Counts up to the first empty place on each page, which is right because RemoveItem closes the
// gaps. The background page is included.
int DisplayContainer::CountItems() {
    auto count = [](const WorkbookPageRecord* p) {
        int n = 0;
        while (n < kMaxPageItems && p->items[n]) ++n;
        return n;
    };
    int total = backgroundPage ? count(backgroundPage) : 0;
    for (int p = 0; p < kMaxWorkbookPages && pages[p]; ++p) total += count(pages[p]);
    return total;
}

// Searches the ordinary pages only; an item on the background page is not found and gives null.
WorkbookItem* DisplayContainer::FindItemById(int itemId) {
    for (int p = 0; p < pageCount; ++p)
        for (int i = 0; pages[p] && i < pages[p]->count; ++i)
            if (pages[p]->items[i]->id == itemId) return pages[p]->items[i];
    return nullptr;
}

WorkbookPageRecord* DisplayContainer::FindPageOfItem(WorkbookItem* item) {
    for (int p = 0; p < pageCount; ++p)
        for (int i = 0; pages[p] && i < pages[p]->count; ++i)
            if (pages[p]->items[i] == item) return pages[p];
    return nullptr;
}

bool DisplayContainer::IsItemLinked(WorkbookItem* item) {
    for (int p = 0; p < pageCount; ++p)
        for (int i = 0; pages[p] && i < pages[p]->count; ++i)
            if (pages[p]->items[i]->IsLinkedTo(item)) return true;
    return false;
}

// Takes the item out of the page, the held pointers and the selection before deleting it. An item
// that is not on `page` is left alone and not deleted.
void DisplayContainer::RemoveItem(WorkbookItem* item, WorkbookPageRecord* page) {
    if (!item || !page) return;
    int at = -1;
    for (int i = 0; i < page->count; ++i)
        if (page->items[i] == item) at = i;
    if (at < 0) return;
    // Moves the later items down by one: with four items, removing the second puts the third and
    // fourth in places 1 and 2 and empties place 3. Tick, CountItems and saving stop at the first
    // empty place, so a gap would hide the items behind it.
    std::copy(page->items + at + 1, page->items + page->count, page->items + at);
    page->items[--page->count] = nullptr;
    ForgetItem(item);
    for (int i = 0; i < selectionCount; ++i)
        if (selection[i] == item) {
            // Keeps the order of the remaining selection and leaves no pointer to the item that is
            // about to be deleted.
            std::copy(selection + i + 1, selection + selectionCount, selection + i);
            selection[--selectionCount] = nullptr;
            break;
        }
    if (selectionCount == 0 && layoutMode) EnableToolbarCommand(kDeleteCommand, false);
    item->SetVisible(false);
    delete item;
    Repaint();
}

void DisplayContainer::RemoveLinksTo(WorkbookItem* item) {
    for (int p = 0; p < pageCount; ++p) {
        WorkbookPageRecord* page = pages[p];
        for (int i = 0; page && i < page->count; ++i) {
            WorkbookItem* candidate = page->items[i];
            if (!candidate->IsLinkedTo(item)) continue;
            // An item whose Unlink answers false does not outlive the link and is removed from its
            // page.
            if (!candidate->Unlink(item)) RemoveItem(candidate, page);
            break;
        }
    }
}

// ---- Saving ----

int DisplayContainer::SavePageRecord(TaggedFile& record, uint16_t tag, WorkbookPageRecord* page, int total,
                                     int* progress) {
    TaggedFile pageRecord;
    if (pageRecord.Create(0, true) != 0) return record.GetError() ? record.GetError() : TaggedFile::kIoError;
    pageRecord.WriteBool(kPageTagShowBackground, page->showBackground);
    for (int i = 0; i < kMaxPageItems && page->items[i]; ++i) {
        WorkbookItem* item = page->items[i];
        // The item is written aside first: one that fails leaves neither its record nor its rectangle.
        DiskFile* shared = TaggedFile::GetSharedOutputFile();
        TaggedFile::SetSharedOutputFile(nullptr);
        TaggedFile itemRecord;
        const bool started = itemRecord.Create(static_cast<uint8_t>(item->GetKind()), false) == 0;
        // The id goes in first, and Save runs only if that worked.
        const int wrote = started && itemRecord.WriteInt(kPageTagItemId, item->id) == 0 ? item->Save(itemRecord) : -1;
        const bool saved = started && wrote == 0 && !TaggedFile::IsSticky(itemRecord.GetError());
        // Only an item that refuses to save is left out; a record the disk refused (the item's answer
        // or its record's error is a file error) fails the page, so that the save is reported as failed
        // instead of losing the item unnoticed.
        const int fileError = saved                            ? 0
                              : !started                       ? TaggedFile::kIoError
                              : itemRecord.GetFileError() != 0 ? itemRecord.GetFileError()
                              : wrote >= 1 && wrote <= 99      ? wrote
                                                               : 0;
        TaggedFile::SetSharedOutputFile(shared);
        pageRecord.ResumeSharedWriting();
        if (fileError != 0) {
            // The outer record must be resumed on this way out as well, just as at the normal end.
            record.ResumeSharedWriting();
            return fileError;
        }
        if (saved) {
            // A savedRect whose left and right are both 0 counts as not set, and the present
            // rectangle is written instead. Rectangle and item are written as a pair, because
            // LoadPageRecord matches the nth of one with the nth of the other.
            const Rect& r = (item->savedRect.left != 0 || item->savedRect.right != 0) ? item->savedRect : item->rect;
            const int32_t values[4] = {r.left, r.top, r.right, r.bottom};
            pageRecord.WriteArray32(kPageTagItemRect, 4, values);
            pageRecord.WriteRecord(kPageTagItem, itemRecord);
        }
        // Counts one step for each item, also for one that was left out, so the display still
        // reaches its total.
        StepPageProgress(total, progress, 1);
    }
    record.ResumeSharedWriting();
    return record.WriteRecord(tag, pageRecord);
}

// Writes the title, the frame's place, the flags, the background page and then the ordinary pages
// in order. The first page that fails ends the writing. Without a frame window the place fields
// are left out, and Load then reads them as 0.
int DisplayContainer::Save(TaggedFile& record, int total, int* progress) {
    Document* doc = GetDocument();
    record.WriteString(kPageTagTitle, WString(doc ? std::u16string_view(doc->GetTitle()) : std::u16string_view()));
    CChildFrame* frame = GetChildFrame();
    if (frame && frame->IsWindow()) {
        WindowPlacement placement;
        frame->GetPlacement(&placement);
        record.WriteULong(kPageTagShowState, placement.showCmd);
        record.WriteHandle(kPageTagFrameIdentity, frame->Handle());
        Rect place{};
        int width = 0, height = 0;
        const Rect inside = frame->GetInsideRect();
        const Rect outer = frame->GetWindowRect();
        // A minimised or maximised frame does not stand at its normal place, so that place is
        // taken from the placement. Its size is reduced by the border: a normal width of 616 with
        // an outer width of 816 and an inside width of 800 is saved as 600.
        if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_SHOWMAXIMIZED) {
            place = placement.normalPosition;
            width = place.Width() - (outer.Width() - inside.Width());
            height = place.Height() - (outer.Height() - inside.Height());
        } else {
            Window* client = frame->GetParent();
            // The place is kept relative to the parent's client area, so it does not depend on
            // where the main window stands.
            place = client ? client->ScreenToClient(outer) : outer;
            width = inside.Width();
            height = inside.Height();
        }
        record.WriteLong(kPageTagLeft, place.left);
        record.WriteLong(kPageTagTop, place.top);
        record.WriteLong(kPageTagWidth, width);
        record.WriteLong(kPageTagHeight, height);
    }
    record.WriteBool(kPageTagDisplayWindow, displayWindow);
    record.WriteBool(kPageTagLocked, locked);
    int failed = 0;
    if (backgroundPage) failed = SavePageRecord(record, kPageTagBackground, backgroundPage, total, progress);
    for (int p = 0; p < kMaxWorkbookPages && pages[p] && failed == 0; ++p)
        failed = SavePageRecord(record, kPageTagPage, pages[p], total, progress);
    // Keeps a positive file error as it is and turns any other failure into kIoError, so a failed
    // page cannot look like success.
    if (failed != 0) return TaggedFile::IsSticky(failed) && failed > 0 ? failed : TaggedFile::kIoError;
    record.WriteInt(kPageTagCurrentPage, currentPageIndex);
    return record.GetError();
}

// ---- Loading ----

int DisplayContainer::LoadPageRecord(TaggedFile& pageRecord, WorkbookPageRecord* page, int total, int* progress) {
    // Holds the first damage met, which is the result; later damage does not replace it.
    int damage = 0;
    // A damaged field is remembered and passed over; a missing one is no error.
    auto settle = [&damage](TaggedFile& r) {
        if (TaggedFile::IsSticky(r.GetError()) && damage == 0) damage = r.GetError();
        r.SetError(0);
    };
    bool show = true;
    if (pageRecord.ReadBool(kPageTagShowBackground, &show) == 0) page->showBackground = show;
    settle(pageRecord);
    // Entries are numbered from 1, and there is no stored count: the loop ends at the first number
    // that is missing.
    for (int n = 1;; ++n) {
        int32_t values[4] = {};
        TaggedFile* itemRecord = nullptr;
        const int rectRead = pageRecord.ReadArray32(kPageTagItemRect, values, 4, n);
        const int sticky = TaggedFile::IsSticky(rectRead) ? rectRead : 0;
        settle(pageRecord);
        const int itemRead = pageRecord.ReadRecord(kPageTagItem, &itemRecord, n);
        // An error that is not sticky means the entry is absent and ends the list; a sticky one
        // means it is there but damaged, which is dealt with below.
        if ((rectRead != 0 && !sticky) || (itemRead != 0 && !TaggedFile::IsSticky(itemRead))) {
            // The list of items ends at the first rectangle or record that is not there.
            delete itemRecord;
            settle(pageRecord);
            break;
        }
        if (sticky || itemRead != 0 || !itemRecord) {
            // This item is damaged: it is left out and the items after it are still read.
            if (damage == 0) damage = sticky ? sticky : itemRead;
            delete itemRecord;
            settle(pageRecord);
            // n still moves on, so the next rectangle is read together with the item that belongs
            // to it.
            continue;
        }
        // From here the record frees itself on each path; above, it had to be deleted by hand.
        std::unique_ptr<TaggedFile> owned(itemRecord);
        const int kind = itemRecord->GetKind();
        if (page->count >= kMaxPageItems) {
            // A page holds 40 items: the rest would vanish at the next save unnoticed, so the user is told.
            if (!overfullReported_) {
                overfullReported_ = true;
                WString text;
                Document* doc = GetDocument();
                text.FormatId(veltrix_texts::kTextPageOverfull,
                              WString(doc ? std::u16string_view(doc->GetTitle()) : std::u16string_view()).c_str());
                if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kMessageWarning, nullptr, nullptr);
            }
        } else if (kind >= kDisplayItemKind && kind <= kTextLinkItemKind) {
            // A kind outside the known range, or one the factory makes nothing for, is skipped
            // without counting as damage.
            WorkbookItem* item = MakeItemOfKind(kind, Rect{values[0], values[1], values[2], values[3]});
            if (item) {
                int32_t itemId = 0;
                if (itemRecord->ReadInt(kPageTagItemId, &itemId) == 0) {
                    item->id = itemId;
                    WorkbookItem::RaiseIdCounter(itemId);
                }
                // A missing id leaves an error behind, which would otherwise be taken for damage
                // in the item's own data if Load refuses.
                itemRecord->SetError(0);
                if (item->Load(*itemRecord, 0) != 0) {
                    if (damage == 0 && TaggedFile::IsSticky(itemRecord->GetError())) damage = itemRecord->GetError();
                    delete item;
                } else {
                    // The item joins the page only after it has loaded, so the page holds no
                    // half-read item.
                    page->items[page->count++] = item;
                    item->OnResized();
                }
            }
        }
        // Loading advances by the length of each record, unlike saving, which counts items;
        // `total` must be in the same unit. Skipped kinds and surplus items count too.
        StepPageProgress(total, progress, static_cast<int>(itemRecord->GetTotalLength()));
    }
    return damage;
}

// Reads the flags, the pages, the links, the frame's place and last the current page. The frame is
// hidden throughout the reading and again at the end; its saved state is put in loadedShowState.
// The result is 0 or the first damage.
int DisplayContainer::Load(TaggedFile& record, int total, int* progress) {
    CChildFrame* frame = GetChildFrame();
    if (frame && frame->IsWindow()) frame->Show(SW_HIDE);
    LeaveLayoutMode();
    // The first damage met is the result; reading goes on past it, so a damaged page or item costs
    // only itself and the experiment names it among the parts left out.
    int damage = 0;
    // `settle` collects and clears the error kept in the record itself, so that one bad field does
    // not affect the next read; `note` takes the result handed back by LoadPageRecord.
    auto settle = [&] {
        if (TaggedFile::IsSticky(record.GetError()) && damage == 0) damage = record.GetError();
        record.SetError(0);
    };
    auto note = [&](int error) {
        if (TaggedFile::IsSticky(error) && damage == 0) damage = error;
    };
    bool flag = false;
    // A missing flag leaves the member as it was.
    if (record.ReadBool(kPageTagDisplayWindow, &flag) == 0) displayWindow = flag;
    flag = false;
    if (record.ReadBool(kPageTagLocked, &flag) == 0) locked = flag;
    settle();
    // 3. The background page.
    TaggedFile* child = nullptr;
    if (record.ReadRecord(kPageTagBackground, &child) == 0 && child) {
        std::unique_ptr<TaggedFile> owned(child);
        delete backgroundPage;
        backgroundPage = new WorkbookPageRecord;
        note(LoadPageRecord(*child, backgroundPage, total, progress));
    }
    settle();
    // 4.-5. The ordinary pages; the list ends at the first one missing, a damaged one is passed over.
    bool filledFirst = false;
    for (int n = 1;; ++n) {
        child = nullptr;
        const int read = record.ReadRecord(kPageTagPage, &child, n);
        if (read != 0 || !child) {
            delete child;
            const bool damaged = TaggedFile::IsSticky(read);
            settle();
            // A damaged page uses up its number only; the next page read takes its place without
            // leaving an empty page.
            if (damaged) continue;
            break;
        }
        std::unique_ptr<TaggedFile> owned(child);
        if (filledFirst) {
            if (pageCount >= kMaxWorkbookPages) break;
            // The added page becomes the current one and stands right behind the last one loaded,
            // so the pages keep their saved order.
            AddPage();
        }
        note(LoadPageRecord(*child, filledFirst ? currentPage : pages[0], total, progress));
        filledFirst = true;
    }
    // 6.
    for (int p = 0; p < pageCount; ++p)
        for (int i = 0; pages[p] && i < pages[p]->count; ++i) pages[p]->items[i]->ResolveLinks();
    // A second pass of its own: the links on all pages have been resolved before the first
    // selection is refreshed.
    for (int p = 0; p < kMaxWorkbookPages && pages[p]; ++p)
        for (int i = 0; i < kMaxPageItems && pages[p]->items[i]; ++i) pages[p]->items[i]->RefreshSelections();
    // 7.
    if (displayWindow) LeaveLayoutMode();
    // 8. The frame's place, title and show state.
    int32_t left = 0, top = 0, width = 0, height = 0;
    record.ReadLong(kPageTagLeft, &left);
    record.ReadLong(kPageTagTop, &top);
    record.ReadLong(kPageTagWidth, &width);
    record.ReadLong(kPageTagHeight, &height);
    WString title;
    const bool titled = record.ReadString(kPageTagTitle, title) == 0;
    uint32_t showState = SW_SHOWNORMAL;
    record.ReadULong(kPageTagShowState, &showState);
    uint32_t identity = 0;
    const bool identified = record.ReadHandle(kPageTagFrameIdentity, &identity) == 0;
    // No read above settles in between, so this one check speaks for the place, the title, the
    // state and the identity together. If any is damaged, the frame keeps its present place and
    // title.
    const bool placeDamaged = TaggedFile::IsSticky(record.GetError());
    settle();
    if (!placeDamaged) {
        if (frame && frame->IsWindow()) {
            int x = left, y = top, w = width, h = height;
            FitWindowToMainClient(&x, &y, &w, &h, frame);
            const Rect inside = frame->GetInsideRect();
            const Rect outer = frame->GetWindowRect();
            // Adds back the border that Save took off: a saved width of 600 with a border of 16
            // gives a frame 616 wide.
            frame->SetPos(nullptr, x, y, w + outer.Width() - inside.Width(), h + outer.Height() - inside.Height(),
                          SWP_NOZORDER | SWP_NOACTIVATE);
            // A maximised frame is restored as a normal one here; the others take their state.
            if (showState != SW_SHOWMAXIMIZED) frame->Show(static_cast<int>(showState));
            if (identified) frame->savedIdentity = identity;
        }
        if (titled)
            if (Document* doc = GetDocument()) doc->SetTitle(title.View());
        // Read again after the frame has its size, because a display window's item is fitted to
        // this rectangle at the end.
        if (IsWindow()) clientRect = GetClientRect();
        if (frame && frame->IsWindow()) frame->Show(SW_HIDE);
    }
    loadedShowState = static_cast<int>(showState);
    // 9.
    int32_t index = 0;
    if (record.ReadInt(kPageTagCurrentPage, &index) != 0) index = 0;
    settle();
    // With two pages and a saved index of 5, page 1 is shown. An index of -1 passes through and
    // selects the background page.
    if (index >= pageCount) index = pageCount - 1;
    SelectPage(index);
    if (displayWindow && pages[0] && pages[0]->count) {
        // In a display window the saved rectangle of the first item is replaced by the present
        // client area, which may differ from the one it was saved with.
        pages[0]->items[0]->rect = clientRect;
        pages[0]->items[0]->OnResized();
    }
    return damage;
}
