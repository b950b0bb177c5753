// The display item: creating its plug-in, the record, the item slots it forwards to the plug-in, the
// road of a sample from the publishers to the plug-in, export, copy and the data-set menu.
#include "app/DisplayItem.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/WorkbookClipboard.h"
#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DisplayInputData.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/files/TextExchange.h"
#include "platform/file.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/menu.h"
#include "platform/clock.h"
#include "platform/gui/messages.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace com = platform::com;

namespace {

// The one slot behind the setter and the getter below. It holds null until SetDisplayToolWindows
// is called, and the curve-fit code here tests for that, so a program without tool windows merely
// loses the fits.
DisplayToolWindows*& ToolWindowsSlot() {
    static DisplayToolWindows* windows = nullptr;
    return windows;
}

// The right and bottom edges lie outside: a rectangle from 0 to 100 holds x = 0 to 99, so a point
// on the border of two adjacent displays belongs to one of them.
bool InsideRect(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A GUID in braces takes 38 characters and a terminator, well within the 64. The buffer starts
// zeroed, so a failed conversion gives an empty text. The same text serves as the saved class id
// and as the key of the display type's default settings.
WString GuidText(const com::CLSID& id) {
    char16_t text[64] = {};
    com::StringFromGUID2(id, text, 64);
    return WString(text);
}

// The high bit of GetKeyState tells that the key is down; the low bit is the toggle state and has
// to be masked out.
bool KeyDown(uint32_t vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The curve-fit menu's texts (the fit models) and the commands they take.
constexpr unsigned kFirstFitModelText = 15932, kLastFitModelText = 15947, kFitMenuOffset = 14408;

}  // namespace

void SetDisplayToolWindows(DisplayToolWindows* windows) { ToolWindowsSlot() = windows; }
DisplayToolWindows* GetDisplayToolWindows() { return ToolWindowsSlot(); }

// Sets the flags alone. The item has no plug-in until one of the CreatePlugin methods succeeds, so
// the other methods test plugin before they use it.
DisplayItem::DisplayItem(DisplayContainer* page, const Rect& r) : WorkbookItem(page, r) {
    toolBarShown = 1;
    receivesUpdates = true;
    isShown = true;
    kind = kDisplayItemKind;
    updatesWhenHidden = false;
    displayRect = r;
}

// The order matters: the plug-in is asked for its sampling mode while it still exists, the curve
// fits go while the subscriptions that lead to them are still there, then the plug-in is let go,
// and the subscriptions end last.
DisplayItem::~DisplayItem() {
    DataManager* dm = Manager();
    if (plugin) {
        int32_t drives = 0, raw = 0;
        plugin->GetSamplingMode(&drives, &raw);
        if (drives && dm) dm->RemoveSamplingDisplay(this);
    }
    // Curve fits of every input that is not itself a curve fit.
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h))
        if (h->publisher && h->publisher->GetKind() != PublisherKind::CurveFit)
            RemoveCurveFitsOf(h->publisher, h->dataSet);
    // The member is cleared before Release, so that a call coming back into the item while the
    // plug-in shuts down finds no plug-in and returns early.
    IZarvoDisplay* p = plugin;
    plugin = nullptr;
    if (p) p->Release();
    if (toolBar.IsWindow()) toolBar.Destroy();
    // The Subscriber part ends the subscriptions (without a plug-in to tell).
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h)) {
        // The publisher is read out first, because the entry is blanked right after Unsubscribe
        // has been given it.
        Publisher* pub = h->publisher;
        pub->Unsubscribe(this, h);
        *h = DataHandle{};
    }
}

DataManager* DisplayItem::Manager() const { return DataManager::Get(); }

bool DisplayItem::LiveMonitoring() const {
    DataManager* dm = Manager();
    return dm && dm->InSamplingDisplayMode() && dm->GetRunState() == kRunRecording;
}

// True while a run records in keep mode without the sampling-display mode. It excludes
// LiveMonitoring, which needs that mode; MonitorOnlyChanged accepts either of the two.
bool DisplayItem::KeepingByHand() const {
    DataManager* dm = Manager();
    return dm && dm->GetKeepMode() && !dm->InSamplingDisplayMode() && dm->GetRunState() == kRunRecording;
}

// Zero stands for "no rate to tell": no manager, no run recording or waiting, no connected source,
// or kept samples asked for in sampling-display mode. CreatePlugin therefore tests for a rate
// above zero before it passes one on.
double DisplayItem::RunRate(bool kept) const {
    DataManager* dm = Manager();
    if (!dm || (kept && dm->InSamplingDisplayMode())) return 0.0;
    const int state = dm->GetRunState();
    if (state != kRunRecording && state != kRunWaiting) return 0.0;
    ::DataSource* source = dm->FirstConnectedSource();
    return source ? source->GetSampleRate() : 0.0;
}

bool DisplayItem::InDisplayWindow() const { return container && container->displayWindow; }

void DisplayItem::MarkChanged() { DisplayContainer::MarkChanged(); }

// Saves the item into a temporary tagged file and returns its bytes. Taken before and after a
// mouse or menu action, two such records show whether the action altered anything that would be
// saved. An empty vector means that no record could be made.
std::vector<uint8_t> DisplayItem::SavedRecord() {
    TaggedFile record;
    if (record.Create(static_cast<uint8_t>(kDisplayItemKind), false) != 0 || Save(record) != 0) return {};
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    if (!bytes) return {};
    return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

// The tests run from left to right, so the second record, which costs a full save of the plug-in's
// state, is made only when there is an earlier one to compare and a plug-in to save.
void DisplayItem::MarkChangedIfSavedDiffers(const std::vector<uint8_t>& before) {
    // Without a record to compare, the change is assumed.
    if (before.empty() || !plugin || SavedRecord() != before) MarkChanged();
}

// An input counts as recording when the data set it shows, or its publisher's current one if it
// names none, belongs to the manager's last run while that run records or waits. PassSample uses
// this to let live samples through a time-controlled display.
bool DisplayItem::IsRecordingInput(const DataHandle* entry) const {
    DataManager* dm = Manager();
    if (!dm || !entry) return false;
    const int state = dm->GetRunState();
    if (state != kRunRecording && state != kRunWaiting) return false;
    DataStore* store = entry->dataSet     ? entry->dataSet
                       : entry->publisher ? entry->publisher->GetCurrentDataSet()
                                          : nullptr;
    return store && store->GetRunNumber() == dm->GetLastRunNumber();
}

// ---- Creation ----

int DisplayItem::CreatePlugin(const WString& classIdText, int typeIndex) {
    com::CLSID id{};
    if (com::FAILED(com::CLSIDFromString(classIdText.c_str(), &id))) return -1;
    // This road is for a new display, so the plug-in's preferred size is taken; Load passes false
    // instead.
    return CreatePlugin(id, typeIndex, true);
}

// Creates the plug-in and fits item, bar and window around it. The bar's window is made before the
// plug-in's Initialize, so it already exists when the plug-in is started. A failure returns -1
// with plugin still unset. The displayRect worked out on the way is provisional: OnResized at the
// end derives it again from rect.
int DisplayItem::CreatePlugin(const com::CLSID& id, int typeIndex, bool sizeFromPlugin) {
    // 1.
    if (Subscriber::Initialize() != 0) return -1;
    // 2.
    if (container && container->IsWindow() && !toolBar.IsWindow()) toolBar.Create(container, rect.left, rect.top, this);
    // 3.
    displayRect = rect;
    displayTypeIndex = typeIndex;
    // 4.
    void* object = nullptr;
    if (com::FAILED(com::CoCreateInstance(id, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown, &object)) ||
        !object)
        return -1;
    // The reference that CoCreateInstance hands over is the item's own and is given back by
    // Release in the destructor.
    plugin = static_cast<IZarvoDisplay*>(static_cast<com::IUnknown*>(object));
    // 5.
    const WString text = GuidText(id);
    DataManager* dm = Manager();
    // The stored settings of this display type are looked up under its class id text; without a
    // manager or its options the plug-in is started with null here.
    TaggedFile* defaults = dm && dm->GetOptions() ? dm->GetOptions()->FindDisplaySettings(text) : nullptr;
    // 6.
    plugin->Initialize(this, &GetAppearanceManager(), &displayRect, container, defaults,
                       dm ? dm->GetRunState() : kRunIdle);
    // A display made while a run goes on shows the run's rate, not a rate of its own it cannot ask for then,
    // as a display of a run that records: told so first, its axes fit that rate rather than its own data.
    if (const double rate = RunRate(false); rate > 0) {
        plugin->SetRunState(dm->GetRunState());
        // Besides passing the rate on, this clears ratePending, which would otherwise make
        // ReceiveData drop the samples.
        SetPluginSampleRate(rate);
    }
    // 7.
    classId = id;
    // 8.
    Rect minimum{};
    plugin->GetDefaultSize(&displayRect, &minimum);
    // This is the baseline for GrowWindowWithDisplay, which widens the window by what the plug-in
    // later prefers beyond it. It is taken before the bar's height comes off displayRect.
    preferredSize_ = {displayRect.Width(), displayRect.Height()};
    // 9.
    if (toolBarShown && !InDisplayWindow()) {
        if (toolBar.IsWindow())
            toolBar.SetPos(nullptr, rect.left, rect.top, rect.Width(), kItemToolbarHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        displayRect.top += kItemToolbarHeight;
    }
    // 10.
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) {
            const Rect outer = frame->GetWindowRect();
            const Rect inner = container->GetClientRect();
            // What the frame adds around the page: a frame of 420 x 340 around a client area of
            // 400 x 300 gives 20 and 40. A smallest display of 200 x 150 then leads to a smallest
            // frame of 220 x 190.
            const int borderX = outer.Width() - inner.Width(), borderY = outer.Height() - inner.Height();
            // The frame's smallest size leaves the display its own smallest size inside the frame's
            // caption, borders and bars.
            frame->minTrackWidth = minimum.Width() + std::max(0, borderX);
            frame->minTrackHeight = minimum.Height() + std::max(0, borderY);
            if (!frame->IsZoomed() && sizeFromPlugin) {
                displayRect = {rect.left, rect.top, rect.left + displayRect.Width(), rect.top + displayRect.Height()};
                rect = displayRect;
                frame->SetPos(nullptr, 0, 0, rect.Width() + borderX, rect.Height() + borderY,
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            } else {
                // A maximized frame, or a display being loaded, gets its size through the normal
                // position, the rectangle a frame has when it is neither maximized nor minimized.
                // Left and top stay, so the window keeps its place.
                WindowPlacement wp;
                if (frame->GetPlacement(&wp)) {
                    wp.normalPosition.right = wp.normalPosition.left + displayRect.Width() + borderX;
                    wp.normalPosition.bottom = wp.normalPosition.top + displayRect.Height() + borderY;
                    frame->SetPlacement(wp);
                }
            }
        }
    } else if (sizeFromPlugin) {
        // A new display on a workbook page takes the size its plug-in prefers, at its place.
        const int barHeight = toolBarShown ? kItemToolbarHeight : 0;
        // The bar's height was taken off displayRect above and is added again here. For a
        // preferred size of 400 x 300 displayRect is down to 270 high, and 270 + 30 makes the item
        // 300 high, bar included. An empty preferred size leaves rect as it was.
        if (displayRect.Width() > 0 && displayRect.Height() > 0)
            rect = {rect.left, rect.top, rect.left + displayRect.Width(), rect.top + displayRect.Height() + barHeight};
    }
    // 11.
    OnResized();
    return 0;
}

WString DisplayItem::GetClassIdText() { return GuidText(classId); }

// Returns -1 when there is no input, or when the first one has no publisher.
int DisplayItem::FirstInputKey() {
    DataHandle* h = NextSubscription(nullptr);
    return h && h->publisher ? h->publisher->GetSourceKey() : -1;
}

void DisplayItem::TakeEditInProgress() {
    if (plugin) plugin->ReservedQuery(DisplayQuery::TakeEdit, 0);
}

// ---- The record ----

int DisplayItem::Save(TaggedFile& record) {
    // Load finds these values by tag, so a tag must keep its meaning once files have been written
    // with it. The input tags repeat, one set of three per input, and are matched by occurrence.
    record.WriteString(kDisplayTagClassId, GetClassIdText());
    record.WriteInt(kDisplayTagToolBarShown, toolBarShown);
    record.WriteInt(kDisplayTagUpdatesWhenHidden, updatesWhenHidden ? 1 : 0);
    record.WriteInt(kDisplayTagReceivesUpdates, receivesUpdates ? 1 : 0);
    // The inputs in inputID order, until an inputID has no entry.
    for (int inputId = 0;; ++inputId) {
        // The list of subscriptions need not be in id order, so it is searched once per id. The
        // ids have to run from 0 without a gap: with 0, 1 and 3 the search for 2 ends the loop and
        // input 3 is not written.
        DataHandle* h = nullptr;
        for (DataHandle* c = NextSubscription(nullptr); c && !h; c = NextSubscription(c))
            if (c->inputId == inputId) h = c;
        if (!h) break;
        const ChannelSensorInfo& info = h->publisher->Description();
        // The length is counted within 31 characters, so a name that fills its field without a
        // terminator is not read beyond it.
        size_t n = 0;
        while (n < 31 && info.variableName[n]) ++n;
        record.WriteString(kDisplayTagInputName, WString(std::u16string_view(info.variableName, n)));
        record.WriteLong(kDisplayTagInputKey, info.sourceKey);
        // Run 0 stands for an input that shows the whole publisher; Load reads it back as "no data
        // set".
        record.WriteHandle(kDisplayTagInputRun, h->dataSet ? h->dataSet->GetRunNumber() : 0);
    }
    if (plugin) {
        // The plug-in's state is the display's content: a state the disk refused fails the save
        // instead of leaving a display without it in the file.
        TaggedFile state;
        if (state.Create(0, false) != 0) return TaggedFile::kIoError;
        const com::HRESULT saved = plugin->SaveState(&state);
        if (state.GetFileError() != 0) return state.GetFileError();
        // The plug-in may return a file error from 1 to 99 as its result, which becomes the result
        // of the save. A COM failure code is negative and so falls outside this range; it does not
        // fail the save by itself.
        if (saved >= 1 && saved <= 99) return saved;  // a file error of the plug-in's own records
        // When the record already holds a file error of its own, the code goes on to the final
        // GetError instead of replacing that error with the general one.
        if (record.WriteRecord(kDisplayTagPluginState, state) != 0 && record.GetFileError() == 0)
            return TaggedFile::kIoError;
    }
    const int error = record.GetError();
    return error >= 1 && error <= 99 ? error : 0;
}

// Rebuilds the display in a fixed order: flags, plug-in, inputs, plug-in state. A flag that is
// missing from the record keeps its present value. A missing class id or an unknown display type
// fails the load before a plug-in is made.
int DisplayItem::Load(TaggedFile& record, int /*version*/) {
    int32_t value = 0;
    if (record.ReadInt(kDisplayTagToolBarShown, &value) == 0) toolBarShown = value;
    if (record.ReadInt(kDisplayTagUpdatesWhenHidden, &value) == 0) updatesWhenHidden = value != 0;
    if (record.ReadInt(kDisplayTagReceivesUpdates, &value) == 0) receivesUpdates = value != 0;
    // Reading a tag that is absent may leave an error on the record, and these three are optional;
    // the error is cleared so that it is not taken for one of the class id below.
    record.SetError(0);
    // A frozen display takes no samples.
    Subscriber::SetActive(receivesUpdates ? 1 : 0);
    WString text;
    if (record.ReadString(kDisplayTagClassId, text) != 0) {
        const int error = record.GetError();
        return error ? error : -1;
    }
    com::CLSID id{};
    if (com::FAILED(com::CLSIDFromString(text.c_str(), &id))) return -1;
    // Only a registered display type is made again.
    int typeIndex = -1;
    DataManager* dm = Manager();
    // The registry also supplies the type index. Without a manager or registry only the name
    // lookup decides whether the type is known, and the index stays -1.
    if (PluginRegistry* registry = dm ? dm->GetPluginRegistry() : nullptr) {
        WString found, name;
        if (registry->FindDisplayPlugin(text, &found, &typeIndex, &name) != 0) return -1;
    } else {
        WString name;
        if (!FindDisplayPluginName(text, name)) return -1;
    }
    if (CreatePlugin(id, typeIndex, false) != 0) return -1;
    // While this is set, AddInput is told that inputs are being restored, DataChangedRule reports
    // reason 7 and the window does not grow. It must be back at 0 before ordinary subscribing, or
    // new data would be treated as restored data.
    restoring = 1;
    // Occurrences count from 1, and the three tags of one input share the same number. The first
    // tag that is missing ends the list.
    for (int occurrence = 1;; ++occurrence) {
        WString variable;
        int32_t key = 0;
        uint32_t run = 0;
        if (record.ReadString(kDisplayTagInputName, variable, occurrence) != 0) break;
        if (record.ReadLong(kDisplayTagInputKey, &key, occurrence) != 0) break;
        if (record.ReadHandle(kDisplayTagInputRun, &run, occurrence) != 0) break;
        Publisher* publisher = dm ? dm->FindPublisher(key, variable) : nullptr;
        // An input whose publisher is gone is passed over and the others are still restored. The
        // same holds below for a run that its publisher no longer has; it is not replaced by the
        // whole publisher.
        if (!publisher) continue;
        DataStore* dataSet = run ? publisher->FindDataSet(run) : nullptr;
        if (run && !dataSet) continue;
        SubscribeInput(publisher, dataSet);
    }
    record.SetError(0);
    restoring = 0;
    // The state comes after the inputs, so that it has the last word over what AddInput set up in
    // the plug-in. The record that ReadRecord hands out belongs to this method and is deleted
    // here.
    TaggedFile* state = nullptr;
    if (record.ReadRecord(kDisplayTagPluginState, &state) == 0 && state) {
        plugin->RestoreState(state);
        delete state;
    }
    record.SetError(0);
    // How many buttons there are is known only once the plug-in has been made, so the bar is put
    // away here if it turned out empty.
    if (!toolBarShown || buttonCount == 0) ShowItemToolbar(false);
    return 0;
}

// ---- Item slots ----

void DisplayItem::SetTimeControlled(bool on) {
    // The flag changes before SetTime tells the plug-in that its data changed; samples asked for
    // in answer to that then pass PassSample without a time limit when control is switched off.
    timeControlled = on ? 1 : 0;
    if (!on) SetTime(0.0);
}

// Moves the time limit and has each input reported as changed, so that the display can be filled
// again; PassSample holds back samples later than controlTime. Reason 7 is used in review mode, 3
// otherwise.
void DisplayItem::SetTime(double time) {
    controlTime = time;
    if (!plugin) return;
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h))
        plugin->DataHasChanged(h->inputId, ReviewMode() ? 7 : 3);
}

// Draws into the device context given, at the area given; the item's own rectangles stay as they
// are.
int DisplayItem::RenderTo(DeviceContext* dc, Rect area) {
    if (!plugin) return -1;
    return plugin->Render(dc, area.left, area.top, area.right, area.bottom);
}

// Keeps displayRect in step with rect. An item from 100 to 400 with a bar gets its display from
// 130 to 400. Unlike OnResized, this neither shows nor hides the bar, it just moves it along.
void DisplayItem::OnMoved() {
    displayRect = rect;
    if (toolBarShown && !InDisplayWindow() && buttonCount > 0) {
        displayRect.top += kItemToolbarHeight;
        if (toolBar.IsWindow())
            toolBar.SetPos(nullptr, rect.left, rect.top, rect.Width(), kItemToolbarHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (plugin) plugin->SetRect(&displayRect);
}

void DisplayItem::OnResized() {
    displayRect = rect;
    // While the page prints, the bar takes no room and is left as it is: the plug-in gets the
    // item's whole rectangle. A later OnResized outside printing puts the bar's strip back.
    if (!(container && container->printing)) {
        // The test for room must be the one that shows the bar. If the two differed, the display
        // would lie under the bar or leave an empty strip 30 high.
        if (toolBarShown && !InDisplayWindow() && buttonCount > 0 && isShown) {
            if (toolBar.IsWindow()) {
                toolBar.SetPos(nullptr, rect.left, rect.top, rect.Width(), kItemToolbarHeight,
                               SWP_NOZORDER | SWP_NOACTIVATE);
                toolBar.Show(SW_SHOWNA);
            }
            displayRect.top += kItemToolbarHeight;
        } else if (toolBar.IsWindow()) {
            toolBar.Show(SW_HIDE);
        }
    }
    if (plugin) plugin->SetRect(&displayRect);
}

void DisplayItem::Paint(const Rect& invalid) {
    if (!plugin || busyPaint_) return;
    // A repaint asks for the samples again, which may paint: one paint at a time.
    busyPaint_ = true;
    Rect clamped{std::max(invalid.left, displayRect.left), std::max(invalid.top, displayRect.top),
                 std::min(invalid.right, displayRect.right), std::min(invalid.bottom, displayRect.bottom)};
    // An area that misses the display would come out reversed. With an invalid range of 0 to 50
    // and a display from 100 to 300, left becomes 100 and right 50; right is raised to 100, so the
    // plug-in gets an empty rectangle.
    if (clamped.right < clamped.left) clamped.right = clamped.left;
    if (clamped.bottom < clamped.top) clamped.bottom = clamped.top;
    plugin->Draw(&clamped);
    busyPaint_ = false;
    // The bar is a window of its own, so it is redrawn after the display and at once, without
    // waiting for the next paint message.
    if (toolBar.IsWindow() && toolBar.IsVisible()) {
        toolBar.Invalidate(true);
        toolBar.Update();
    }
}

void DisplayItem::OnDoubleClick(MouseEvent& e) {
    if (!plugin || !InsideRect(displayRect, e.x, e.y)) return;
    // The record is taken before the plug-in acts, since a double-click may change its settings.
    // The page is marked as changed only if the record afterwards differs or could not be made.
    const std::vector<uint8_t> before = SavedRecord();
    plugin->MouseDoubleClick(e.flags, e.x, e.y);
    MarkChangedIfSavedDiffers(before);
}

bool DisplayItem::OnButtonDown(MouseEvent& e) {
    if (!plugin || !InsideRect(displayRect, e.x, e.y)) return false;
    lastMouse = e;
    // The mouse message's MK_ bits are translated into the plug-in interface's own key flags; bits
    // other than Control and Shift are dropped.
    const int flags =
        ((e.flags & MK_CONTROL) ? DisplayKeyFlags::Control : 0) | ((e.flags & MK_SHIFT) ? DisplayKeyFlags::Shift : 0);
    plugin->MouseButton(1, 1, flags, e.x, e.y);
    return false;
}

// There is no test of the position here, unlike for the press and the move: a drag that began
// inside may end outside the display, and the plug-in must still learn that the button went up.
void DisplayItem::OnButtonUp(MouseEvent& e) {
    if (plugin) plugin->MouseButton(1, 0, e.flags, e.x, e.y);
}

void DisplayItem::OnMouseMove(MouseEvent& e) {
    if (plugin && InsideRect(displayRect, e.x, e.y)) plugin->MouseMove(e.flags, e.x, e.y);
}

void DisplayItem::OnKeyDown(KeyEvent& k) {
    k.flags = (GetKeyState(VK_MENU) != 0 ? DisplayKeyFlags::Alt : 0) +
              (KeyDown(VK_CONTROL) ? DisplayKeyFlags::Control : 0) + (KeyDown(VK_SHIFT) ? DisplayKeyFlags::Shift : 0);
    if (!plugin) return;
    // A printable ASCII character goes as a character with key code 0, anything else as a key code
    // with character 0. So "A" arrives as (0, 65) and F1 as (112, 0), and the plug-in never gets
    // both for one key.
    if (k.character >= 32 && k.character <= 126)
        plugin->KeyDown(0, k.character, k.flags);
    else
        plugin->KeyDown(k.virtualKey, 0, k.flags);
}

void DisplayItem::SetActive(bool active) {
    if (plugin) plugin->SetActive(active ? 1 : 0);
}

// A menuItem of -1 means that a button itself was pressed; the bar then turns the command number
// into the button's key. Otherwise commandId goes to the plug-in as it is, with the chosen menu
// entry. Entries under the data button's code are ignored.
void DisplayItem::OnCommand(int commandId, int menuItem) {
    if (!plugin) return;
    if (menuItem != -1 && commandId == kDataButtonCode) return;
    // A command that opens a settings dialog the person cancels changes nothing saved.
    const std::vector<uint8_t> before = SavedRecord();
    if (menuItem == -1)
        toolBar.HandleCommand(commandId);
    else
        plugin->ToolBarCommand(commandId, menuItem);
    MarkChangedIfSavedDiffers(before);
}

// Help is asked for by way of a Help key press, so the plug-in needs no separate entry for it.
void DisplayItem::ShowHelp() {
    KeyEvent k;
    k.virtualKey = VK_HELP;
    OnKeyDown(k);
}

void DisplayItem::RefreshSelections() {
    // Runs right after the page was loaded: the display is told its data are there again as a restore
    // (reason 7), so that it keeps the ranges it was saved with instead of scaling to the data.
    restoring = 1;
    for (DataHandle* h = NextPublisher(nullptr); h; h = NextPublisher(h)) {
        if (h->dataSet) {
            h->dataSet->ApplySelection(false);
            h->dataSet->ApplySelection(true);
        }
        h->publisher->NotifyDataSetChanged(h->dataSet, this);
    }
    restoring = 0;
}

// This only hides the bar. Bringing it back is left to ShowItemToolbar and OnResized, which also
// check that it has buttons and is wanted.
void DisplayItem::SetVisible(bool shown) {
    if (!shown && toolBar.IsWindow()) toolBar.Show(SW_HIDE);
}

// ---- Page hooks ----

void DisplayItem::ShowItemToolbar(bool shown) {
    if (!toolBar.IsWindow()) return;
    // A request to show is granted only if the bar is switched on, has a button and the item is
    // not in a display window, where the frame has the buttons. If one of these fails, the call
    // hides the bar.
    toolBar.Show(shown && toolBarShown && buttonCount > 0 && !InDisplayWindow() ? SW_SHOWNA : SW_HIDE);
}

// Makes up for changes that DataChangedRule and OnSubscribed noted while the item was hidden. The
// flag is cleared before the inputs are reported, because DataSetChanged may set it again if the
// item is still hidden. In review mode the flag stays for later.
void DisplayItem::RefreshIfNeeded() {
    if (ReviewMode() || !needsRefresh) return;
    needsRefresh = 0;
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h)) {
        DataStore* store = h->dataSet ? h->dataSet : h->publisher->GetCurrentDataSet();
        if (store && store->GetSampleCount() > 0) DataSetChanged(h);
    }
}

void DisplayItem::SetPluginRunState(int runState) {
    if (plugin && isShown) plugin->SetRunState(runState);
}

// Ends the wait for a rate: the pending marks are cleared before the plug-in is told, so that
// samples arriving because of the call are no longer dropped by ReceiveData.
void DisplayItem::SetPluginSampleRate(double hz) {
    ratePending = 0;
    rateRequested = false;
    if (plugin) plugin->SampleRateChanged(hz);
}

bool DisplayItem::DrivesSampling() {
    int32_t drives = 0, raw = 0;
    if (plugin) plugin->GetSamplingMode(&drives, &raw);
    return drives != 0;
}

void DisplayItem::PluginTick(unsigned tickBits) {
    if (plugin) plugin->OnTimer(static_cast<int32_t>(tickBits));
}

int DisplayItem::PluginDragDrop(int x, int y, int phase, const void* record) {
    if (!plugin || !receivesUpdates) return 0;
    // The plug-in is handed a copy, so what it writes into the record does not reach the caller. A
    // return of 0 is also the answer of a display without a plug-in or one that is frozen.
    DataDropRecord copy{};
    if (record) copy = *static_cast<const DataDropRecord*>(record);
    // A data record reaches the plug-in only when it names live objects of the experiment (the leave
    // phase carries nothing the plug-in reads).
    if (record && copy.kind == DataDropKind::Data && phase != DragPhase::Leave && !IsLiveDrop(copy)) return 0;
    return plugin->DragDrop(x, y, phase, record ? &copy : nullptr);
}

// ---- Subscriber ----

void DisplayItem::MapToRawSignal(Publisher** publisher, DataStore** dataSet) {
    // For a plug-in that wants raw data, replaces the publisher by the source behind it and the
    // data set by the source's set of the same run. The publisher becomes null if no source is
    // found, so callers must test it again afterwards.
    if (!plugin || !*publisher) return;
    int32_t drives = 0, raw = 0;
    plugin->GetSamplingMode(&drives, &raw);
    if (!raw) return;
    DataManager* dm = Manager();
    Publisher* source = dm ? dm->FindSourcePublisher(*publisher) : nullptr;
    const uint32_t run = *dataSet ? (*dataSet)->GetRunNumber() : 0;
    *publisher = source;
    *dataSet = source && run ? source->FindDataSet(run) : nullptr;
}

int DisplayItem::SubscribeInput(Publisher* publisher, DataStore* dataSet) {
    MapToRawSignal(&publisher, &dataSet);
    if (!publisher) return -1;
    // A subscription to the whole publisher is narrowed to the data set asked for instead of
    // standing beside it. Otherwise the display would show the same publisher twice.
    if (dataSet)
        for (DataHandle* h = FindSubscription(publisher, nullptr); h; h = FindSubscription(publisher, h))
            if (!h->dataSet) return ChangeSubscription(h, publisher, dataSet);
    return Subscriber::Subscribe(publisher, dataSet);
}

int DisplayItem::ChangeSubscription(DataHandle* handle, Publisher* publisher, DataStore* dataSet) {
    // A null publisher means that the subscription is to end; there is nothing to map then, and it
    // must not be mistaken for a failed mapping.
    if (publisher) {
        MapToRawSignal(&publisher, &dataSet);
        if (!publisher) return -1;
    }
    return Subscriber::ChangeSubscription(handle, publisher, dataSet);
}

// Introduces a new subscription to the plug-in. AddInput comes first because it fills in the
// inputId that the later calls use; a result other than 0 is returned and nothing further is sent.
// The selection follows for an input with a data set of its own, then the run state.
int DisplayItem::OnSubscribed(DataHandle* handle) {
    if (!plugin) return -1;
    const HRESULT r = plugin->AddInput(handle, &handle->inputId, restoring);
    if (r != 0) return r;
    if (DataStore* store = handle->dataSet) {
        SampleRecord low{}, high{};
        uint32_t first = 0, last = 0;
        const bool has = store->GetSelection(&low, &high, &first, &last);
        plugin->SelectionHasChanged(handle->inputId, &low, &high, static_cast<int32_t>(first),
                                    static_cast<int32_t>(last), has ? 1 : 0, 3);
    }
    DataManager* dm = Manager();
    plugin->SetRunState(dm ? dm->GetRunState() : kRunIdle);
    if (receivesUpdates && updatesWhenHidden && !isShown && !ReviewMode()) needsRefresh = 1;
    // A restored window keeps the size it was saved with.
    if (!restoring) GrowWindowWithDisplay();
    return 0;
}

void DisplayItem::GrowWindowWithDisplay() {
    if (!plugin || !InDisplayWindow()) return;
    Rect preferred{}, minimum{};
    if (plugin->GetDefaultSize(&preferred, &minimum) != 0) return;
    // Growth is measured against the largest size preferred so far. If the width goes from 400 to
    // 460, dx is 60; if it drops to 430 and returns to 460, dx is -30 and then 0, so the window is
    // not widened twice.
    const int dx = preferred.Width() - preferredSize_.cx, dy = preferred.Height() - preferredSize_.cy;
    // This happens before the tests for a maximized frame, so growth asked for while the frame is
    // maximized is not made up later.
    preferredSize_ = {std::max(preferredSize_.cx, preferred.Width()), std::max(preferredSize_.cy, preferred.Height())};
    if (dx <= 0 && dy <= 0) return;
    CChildFrame* frame = container->GetChildFrame();
    platform::gui::Window* client = frame ? frame->GetParent() : nullptr;
    if (!client || frame->IsZoomed()) return;
    const Rect outer = client->ScreenToClient(frame->GetWindowRect());
    const Rect room = client->GetClientRect();
    // The frame grows up to the right edge of the room and does not shrink. With left at 0, a
    // width of 500, dx = 60 and room to 540 it becomes 540; a frame that already reaches beyond
    // the room keeps its width. The height follows the same rule.
    const int width = std::max(outer.Width(), std::min(outer.Width() + std::max(dx, 0), room.right - outer.left));
    const int height = std::max(outer.Height(), std::min(outer.Height() + std::max(dy, 0), room.bottom - outer.top));
    if (width != outer.Width() || height != outer.Height())
        frame->SetPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives one live sample its index and passes it on. Samples are dropped while the item is hidden,
// while a sample rate is pending and in review mode; a display that was hidden gets its data
// through RefreshIfNeeded instead.
void DisplayItem::ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) {
    if (!plugin || !sample || !isShown || ratePending || ReviewMode()) return;
    DataStore* store = handle->dataSet ? handle->dataSet : handle->publisher->GetCurrentDataSet();
    // A monitored sample is kept in the monitored samples when its publisher keeps them.
    bool stored = !monitorOnly;
    if (!store && (store = display_inputs::ShownDataSet(handle))) stored = true;
    int index = 0;
    if (store) {
        // A stored sample is already part of the count, so with 10 samples it has index 9. One
        // that is only monitored is not, and gets index 10, the place after the last.
        index = static_cast<int>(store->GetSampleCount());
        if (stored && index > 0) --index;
    }
    SampleRecord copy = *sample;
    DataManager* dm = Manager();
    if (dm && dm->GetRunState() == kRunWaiting) {
        // While the run waits there is no run time yet: each sample goes to index 0 with time 0,
        // so the display shows the present value and builds up no curve.
        copy.values[0] = 0.0;
        index = 0;
    }
    PassSample(handle, copy, index);
}

// The last gate before the plug-in, shared by live samples and the stored sample after a keep.
// With time control on, a sample later than controlTime is held back, unless its input belongs to
// the run in progress.
void DisplayItem::PassSample(DataHandle* entry, const SampleRecord& sample, int index) {
    if (!plugin) return;
    SampleRecord copy = sample;
    if (timeControlled && !IsRecordingInput(entry)) {
        double time = copy.values[0];
        if (entry->publisher && entry->publisher->GetKind() == PublisherKind::Aligner) {
            // An aligned input's time is that of the same sample of the aligner's first input.
            auto* aligner = static_cast<AlignerTransform*>(entry->publisher);
            Publisher* first = aligner->GetInputPublisher(0);
            DataStore* store = entry->dataSet;
            if (first && store) {
                DataStore* timeSet = first->FindDataSet(store->GetRunNumber());
                SampleRecord t{};
                // If the first input has no set of this run or no sample at this index, the
                // sample's own first value remains the time.
                if (timeSet && timeSet->GetSample(static_cast<uint32_t>(index), &t) == 0) time = t.values[0];
            }
        }
        if (time > controlTime) return;
    }
    plugin->ReceiveData(entry->inputId, &copy, index);
}

// Reports changed data with reason 7 in review mode or during a restore, else 3. A hidden item
// that wants updates is also marked, so that RefreshIfNeeded reports its inputs again.
void DisplayItem::DataChangedRule(DataHandle* handle) {
    if (plugin) plugin->DataHasChanged(handle->inputId, ReviewMode() || restoring ? 7 : 3);
    if (receivesUpdates && updatesWhenHidden && !isShown && !ReviewMode()) needsRefresh = 1;
}

void DisplayItem::DataSetChanged(DataHandle* handle) { DataChangedRule(handle); }

// An input that shows a whole publisher has no data set of its own here, so no selection is passed
// on for it. Without a selection the bounds go out as zeros and the flag as 0.
void DisplayItem::Notify(DataHandle* handle, int code) {
    DataStore* store = handle->dataSet;
    if (!plugin || !store) return;
    SampleRecord low{}, high{};
    uint32_t first = 0, last = 0;
    const bool has = store->GetSelection(&low, &high, &first, &last);
    plugin->SelectionHasChanged(handle->inputId, &low, &high, static_cast<int32_t>(first), static_cast<int32_t>(last),
                                has ? 1 : 0, code);
}

void DisplayItem::DescriptionChanged(DataHandle* handle) {
    if (plugin) plugin->DataHasChanged(handle->inputId, 2);
}

void DisplayItem::OnSubscriptionChanged(DataHandle* handle) {
    if (!plugin) return;
    if (!handle->publisher) {
        plugin->RemoveInput(handle->inputId);
        // The active input is forgotten when it is the one removed or when no input is left, as
        // the menus and the export work from this pointer.
        if (activeInput == handle || !NextSubscription(nullptr)) activeInput = nullptr;
    } else if (handle->dataSet) {
        DataChangedRule(handle);
    } else if (!moving && CountSubscriptions(handle->publisher) > 1) {
        // The entry now shows the whole publisher, but the publisher has another subscription
        // here, so this one is ended rather than shown twice. While entries are being moved such a
        // double is let stand. The return leaves out the redraw for an entry that is gone.
        ChangeSubscription(handle, nullptr, nullptr);
        return;
    } else {
        DataChangedRule(handle);
    }
    if (isShown && plugin) plugin->Draw(&displayRect);
}

void DisplayItem::MonitorOnlyChanged(DataHandle* handle, int on) {
    DataManager* dm = Manager();
    if (!plugin || !dm || dm->GetRunState() != kRunRecording) return;
    if (on) {
        // While samples are only monitored, the plug-in is told that the run waits, although the
        // manager's state is still recording; switching back below undoes this.
        plugin->SetRunState(kRunWaiting);
        return;
    }
    plugin->SetRunState(kRunRecording);
    // A keep stored the sample at the keep's time: the display shows the stored one, as it will after the run.
    DataStore* store = handle->dataSet ? handle->dataSet : handle->publisher->GetCurrentDataSet();
    if (isShown && (LiveMonitoring() || KeepingByHand()) && store && store->GetSampleCount() > 0) {
        SampleRecord last{};
        // The last stored sample goes to its own place: with 12 samples it is passed with index
        // 11.
        const uint32_t n = store->GetSampleCount() - 1;
        if (store->GetSample(n, &last) == 0) PassSample(handle, last, static_cast<int>(n));
    }
}

// ---- Curve fits ----

void DisplayItem::RemoveCurveFitsOf(Publisher* publisher, DataStore* dataSet) {
    DisplayToolWindows* windows = GetDisplayToolWindows();
    if (!windows) return;
    // RemoveFit alters the list being walked, so the walk starts again from the beginning after
    // each removal and ends with a pass that finds nothing. The data set must match exactly: null
    // picks only the fits made on the whole publisher.
    for (bool again = true; again;) {
        again = false;
        for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h)) {
            if (h->publisher->GetKind() != PublisherKind::CurveFit) continue;
            auto* fit = dynamic_cast<CurveFit*>(h->publisher);
            if (!fit || fit->GetInputPublisher() != publisher || fit->GetInputDataSet() != dataSet) continue;
            windows->RemoveFit(h->publisher);
            again = true;
            break;
        }
    }
}

// Finds the data that a fit command is about. If the active input is itself a curve fit, its own
// input is taken, so that the menu ticks and removes the fits of the measured data instead of
// offering a fit of a fit.
bool DisplayItem::FittedInput(Publisher** publisher, DataStore** dataSet) {
    if (!activeInput || !activeInput->publisher) return false;
    *publisher = activeInput->publisher;
    *dataSet = activeInput->dataSet;
    if ((*publisher)->GetKind() == PublisherKind::CurveFit) {
        auto* fit = dynamic_cast<CurveFit*>(*publisher);
        if (!fit) return false;
        *publisher = fit->GetInputPublisher();
        *dataSet = fit->GetInputDataSet();
    }
    return *publisher != nullptr;
}

DataHandle* DisplayItem::FindFit(Publisher* publisher, DataStore* dataSet, int model) {
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h)) {
        if (h->publisher->GetKind() != PublisherKind::CurveFit) continue;
        auto* fit = dynamic_cast<CurveFit*>(h->publisher);
        if (fit && fit->GetInputPublisher() == publisher && fit->GetInputDataSet() == dataSet &&
            fit->GetModel() == model)
            return h;
    }
    return nullptr;
}

void DisplayItem::ShowCurveFitMenu(Point& screenPoint, Window* owner) {
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    if (!FittedInput(&publisher, &dataSet)) return;
    Menu menu = Menu::CreatePopupMenu();
    for (unsigned text = kFirstFitModelText; text <= kLastFitModelText; ++text) {
        WString name;
        CurveFitModelName(text, name);
        const bool shown = FindFit(publisher, dataSet, CurveFitModelFromCommand(text)) != nullptr;
        // Text numbers 15932 to 15947 become commands 1524 to 1539. ChooseCurveFit counts back
        // from kCurveFitMenuFirst, so that constant and the offset have to agree, or a wrong model
        // would be chosen.
        menu.AppendMenu(MF_STRING | (shown ? MF_CHECKED : 0), text - kFitMenuOffset, name.View());
    }
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kCurveFitMenuLast, LoadResString(veltrix_texts::kTextRemoveAllFits).View());
    // TPM_RETURNCMD makes the call return the chosen number instead of sending a command. A
    // cancelled menu returns 0, which the range test below drops.
    const uint32_t chosen = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, screenPoint.x, screenPoint.y, owner);
    if (chosen >= static_cast<uint32_t>(kCurveFitMenuFirst) && chosen <= static_cast<uint32_t>(kCurveFitMenuLast))
        ChooseCurveFit(static_cast<int>(chosen) - kCurveFitMenuFirst);
}

// Choosing a model switches it: a fit already shown is taken away, another is made and subscribed
// to. The highest index is the entry that removes all fits of the input.
void DisplayItem::ChooseCurveFit(int index) {
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    if (index < 0 || index > kCurveFitMenuLast - kCurveFitMenuFirst || !FittedInput(&publisher, &dataSet)) return;
    const int model = CurveFitModelFromCommand(kFirstFitModelText + static_cast<unsigned>(index));
    DisplayToolWindows* windows = GetDisplayToolWindows();
    if (index == kCurveFitMenuLast - kCurveFitMenuFirst) {
        RemoveCurveFitsOf(publisher, dataSet);
    } else if (DataHandle* shown = FindFit(publisher, dataSet, model)) {
        // The fit goes when this item is its only subscriber; else only the item's subscription ends.
        Publisher* fit = shown->publisher;
        if (fit->CountSubscriptions() <= 1 && windows)
            windows->RemoveFit(fit);
        else
            ChangeSubscription(shown, nullptr, nullptr);
    } else if (windows) {
        DataHandle* input = FindEntry(publisher, dataSet);
        if (!input) input = activeInput;
        // If no fit could be made the pointer is null and nothing is subscribed.
        if (Publisher* fit = windows->FitFromDisplay(input, model)) SubscribeInput(fit, fit->GetDataSet(0));
    }
    MarkChanged();
}

// ---- Export ----

int DisplayItem::ExportText(const WString& fileName) {
    if (!plugin) return -1;
    if (KeyDown(VK_MENU)) return ExportAllInputs(fileName);
    const HRESULT r = plugin->ExportData(fileName.c_str());
    if (r != kExportByHost) return r;
    DataHandle* input = activeInput;
    // The item's own export needs one particular data set. If the active input shows a whole
    // publisher, the plug-in's answer is returned unchanged and no file is opened.
    if (!input || !input->publisher || !input->dataSet) return kExportByHost;
    Publisher* publisher = input->publisher;
    DataStore* store = input->dataSet;
    DiskFile file;
    if (file.OpenForSave(fileName, kEncodingAnsi) != 0) return -1;
    WString line;
    line.Format(LoadResString(veltrix_texts::kTextExportTitle).c_str(), WString(publisher->Description().name).c_str(),
                store->GetName().c_str());
    file.WriteLine(line);
    WString header;
    for (int d = 0; d < 2; ++d) {
        const ChannelMeasurementInfo& m = publisher->Dimension(d);
        WString part;
        if (m.units[0])
            part.Format(LoadResString(veltrix_texts::kTextExportHeader).c_str(), WString(m.name).c_str(),
                        WString(m.units).c_str());
        else
            part = WString(m.name);
        if (d) header += u"\t";
        header += part;
    }
    file.WriteLine(header);
    // The rows a delete would take: the store's own test, which keeps a selected row with an empty cell.
    const bool selected = store->GetSelection(nullptr, nullptr, nullptr, nullptr);
    const uint32_t count = store->GetSampleCount();
    for (uint32_t i = 0; i < count; ++i) {
        SampleRecord s{};
        if (store->GetSample(i, &s) != 0) break;
        if (selected && !store->IsSelected(i)) continue;
        WString x, y;
        FormatDataTextValue(*publisher->GetFormat(0), s.values[0], x);
        FormatDataTextValue(*publisher->GetFormat(1), s.values[1], y);
        x += u"\t";
        x += y;
        file.WriteLine(x);
    }
    return file.Commit() == 0 ? 0 : -1;
}

int DisplayItem::ExportAllInputs(const WString& fileName) {
    std::vector<DataHandle*> inputs;
    for (DataHandle* h = NextSubscription(nullptr); h; h = NextSubscription(h)) inputs.push_back(h);
    if (inputs.empty()) return -1;
    auto storeOf = [](DataHandle* h) { return h->dataSet ? h->dataSet : h->publisher->GetCurrentDataSet(); };
    // An input sampled at the first input's times (its run, sample for sample) shares the first input's time
    // column; any other (another run, another rate) writes its own times beside its values, so that no value
    // stands beside a time it was not measured at.
    std::vector<bool> ownTimes(inputs.size(), false);
    DataStore* first = storeOf(inputs[0]);
    for (size_t k = 1; k < inputs.size(); ++k) {
        DataStore* store = storeOf(inputs[k]);
        if (!store || !first) continue;
        // With 100 samples in the first input, another of the same run with 80 shares the time
        // column if all 80 times are equal. A single difference, such as 0.52 against 0.50, gives
        // it a column of its own.
        bool same =
            store->GetRunNumber() == first->GetRunNumber() && store->GetSampleCount() <= first->GetSampleCount();
        SampleRecord a{}, b{};
        for (uint32_t i = 0; same && i < store->GetSampleCount(); ++i)
            same = store->GetSample(i, &b) == 0 && first->GetSample(i, &a) == 0 && a.values[0] == b.values[0];
        ownTimes[k] = !same;
    }
    DiskFile file;
    if (file.OpenForSave(fileName, kEncodingAnsi) != 0) return -1;
    WString header;
    for (size_t k = 0; k < inputs.size(); ++k) {
        DataHandle* h = inputs[k];
        // Each heading starts with a tab, so the first column, which holds the row numbers, has an
        // empty heading. The test for a time column must match the one in the rows below, or
        // headings and values would drift apart.
        if (k == 0 || ownTimes[k]) {
            header += u"\t";
            header += WString(h->publisher->Dimension(0).name);
        }
        header += u"\t";
        header += WString(h->publisher->Description().name);
        const ChannelMeasurementInfo& m = h->publisher->Dimension(1);
        if (m.units[0]) {
            header += u" (";
            header += WString(m.units);
            header += u")";
        }
    }
    file.WriteLine(header);
    DataManager* dm = Manager();
    // The date and time of the sample when the run is known, in the short date form; else the time itself.
    auto timeText = [dm](DataHandle* h, DataStore* store, double time) {
        WString t;
        RunRecord run{};
        NumberFormat dated;
        if (dm && dm->GetRun(static_cast<int>(store->GetRunNumber()), &run) == 0 && dated.SetStartTime(run.startTime)) {
            dated.SetLongDate(false);
            dated.SetValue(time);
            dated.FormatDateTime(t);
        } else {
            FormatDataTextValue(*h->publisher->GetFormat(0), time, t);
        }
        return t;
    };
    // Rows count from 1 and samples from 0, so row n takes sample n - 1. The loop ends at the
    // first row in which no input has a sample; the longest input thus sets the length and no row
    // of NAN alone is written.
    for (uint32_t n = 1;; ++n) {
        WString row;
        row.Format(u"%u", n);
        bool any = false;
        for (size_t k = 0; k < inputs.size(); ++k) {
            DataHandle* h = inputs[k];
            DataStore* store = storeOf(h);
            const bool timed = k == 0 || ownTimes[k];
            SampleRecord s{};
            if (!store || n > store->GetSampleCount() || store->GetSample(n - 1, &s) != 0) {
                // A missing sample is written as no number: an empty field would merge with the next
                // when the text is read back.
                row += timed ? u"\tNAN\tNAN" : u"\tNAN";
                continue;
            }
            any = true;
            if (timed) {
                row += u"\t";
                row += timeText(h, store, s.values[0]);
            }
            row += u"\t";
            WString v;
            FormatDataTextValue(*h->publisher->GetFormat(1), s.values[1], v);
            row += v;
        }
        if (!any) break;
        file.WriteLine(row);
    }
    return file.Commit() == 0 ? 0 : -1;
}

// ---- Copy ----

int DisplayItem::EditCommand(int code) {
    if (code != kEditCopy || !container) return 0;
    ClipboardWriter writer(container);
    if (!writer.IsOpen()) return -1;
    const bool alt = KeyDown(VK_MENU);
    const uint8_t oldControlled = timeControlled;
    const double oldTime = controlTime;
    if (alt) {
        // Only the empty frame of the display: no sample is earlier than this.
        timeControlled = 1;
        controlTime = -9999.0;
        Paint(Rect{displayRect.left - 1, displayRect.top - 1, displayRect.right + 1, displayRect.bottom + 1});
    }
    writer.CopyWindowArea(&rect);
    if (alt) {
        // The display is filled again up to the old time, or up to 0 if that was negative. If it
        // was not time-controlled before, switching control off then brings all samples back. The
        // flag is restored before the final paint, so the screen shows what it did before.
        timeControlled = 1;
        controlTime = oldTime >= 0.0 ? oldTime : 0.0;
        SetTime(controlTime);
        if (oldControlled != 1) SetTimeControlled(oldControlled != 0);
        timeControlled = oldControlled;
        Paint(rect);
    }
    // The data as text, through a temporary file of our own that goes again at once.
    static uint32_t counter = 0;
    WString name;
    // The tick count and a counter cut to 16 bits make the name: tick 123456 and count 1 give
    // CP0001e2400001.tmp. The counter keeps two copies within the same tick apart.
    name.Format(u"CP%08x%04x.tmp", static_cast<unsigned>(platform::TickCount()), ++counter & 0xFFFF);
    const std::filesystem::path path = platform::TempFolder() / std::filesystem::path(name.View());
    const WString pathText(path.u16string());
    // ExportText looks at the Alt key too, so a copy with Alt held puts the text of all inputs
    // beside the empty frame.
    if (ExportText(pathText) == 0) writer.PutTextFile(pathText);
    // The overload with an error code does not throw, so a file that was never written does not
    // upset the copy.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    writer.PutDisplayItem(container, this);
    CloseClipboard();
    return 0;
}

// ---- Menus ----

int DisplayItem::ShowButtonMenu(Point& screenPoint) {
    // In a display window the buttons are in the frame's strip, not in the item's bar, so the menu
    // is built from there. Without a frame the item's bar is used.
    if (InDisplayWindow())
        if (CChildFrame* frame = container->GetChildFrame()) {
            Menu menu = Menu::CreatePopupMenu();
            frame->displayToolbar.buttons.AppendButtonsToMenu(menu);
            return static_cast<int>(
                TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, container));
        }
    return toolBar.ShowButtonMenu(screenPoint);
}

void DisplayItem::AppendButtonsToMenu(Menu& menu) {
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) frame->displayToolbar.buttons.AppendButtonsToMenu(menu);
        return;
    }
    toolBar.AppendButtonsToMenu(menu);
}

// Lists the data sets of the active input's publisher, with a tick at those the item shows. The
// entry for all data sets comes last and takes the number after them: with 3 sets, offsets 0 to 2
// are the sets and 3 means all.
void DisplayItem::ShowDataMenu(Point& screenPoint, Window* owner) {
    if (!activeInput || !activeInput->publisher) return;
    Publisher* publisher = activeInput->publisher;
    const int count = publisher->GetDataSetCount();
    Menu menu = Menu::CreatePopupMenu();
    for (int i = 0; i < count; ++i) {
        DataStore* set = publisher->GetDataSet(i);
        menu.AppendMenu(MF_STRING | (FindEntry(publisher, set) ? MF_CHECKED : 0),
                        static_cast<uint32_t>(kDataSetMenuFirst + i), set->GetName().View());
    }
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, static_cast<uint32_t>(kDataSetMenuFirst + count),
                    LoadResString(veltrix_texts::kTextAllDataSets).View());
    const uint32_t chosen = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, screenPoint.x, screenPoint.y, owner);
    if (chosen >= static_cast<uint32_t>(kDataSetMenuFirst) && chosen <= static_cast<uint32_t>(kDataSetMenuLast))
        ChooseDataSet(static_cast<int>(chosen) - kDataSetMenuFirst);
}

// Choosing a set switches it on or off. An index at or above the number of sets means the whole
// publisher, which is how the menu's last entry arrives here.
void DisplayItem::ChooseDataSet(int index) {
    if (!activeInput || !activeInput->publisher || index < 0) return;
    Publisher* publisher = activeInput->publisher;
    const int count = publisher->GetDataSetCount();
    if (index >= count) {
        // Every subscription of the publisher but one ends; that one shows the whole publisher.
        DataHandle* keep = FindSubscription(publisher, nullptr);
        // Fits made on a data set are removed before its subscription ends, while the publisher
        // and the set that identify them are still at hand.
        for (DataHandle* h = FindSubscription(publisher, keep); h; h = FindSubscription(publisher, h)) {
            RemoveCurveFitsOf(publisher, h->dataSet);
            ChangeSubscription(h, nullptr, nullptr);
        }
        if (keep && keep->dataSet) {
            RemoveCurveFitsOf(publisher, keep->dataSet);
            ChangeSubscription(keep, publisher, nullptr);
        }
        activeInput = keep;
        MarkChanged();
        return;
    }
    DataStore* set = publisher->GetDataSet(index);
    if (DataHandle* shown = FindEntry(publisher, set)) {
        RemoveCurveFitsOf(publisher, set);
        // The publisher's last subscription is not ended when its set is switched off but widened
        // to the whole publisher, so this menu cannot make the publisher disappear from the
        // display.
        if (CountSubscriptions(publisher) == 1) {
            ChangeSubscription(shown, publisher, nullptr);
        } else {
            // The active input is let go before its subscription ends and then moves to another
            // subscription of the same publisher, so that the next menu still has a publisher to
            // list.
            if (activeInput == shown) activeInput = nullptr;
            ChangeSubscription(shown, nullptr, nullptr);
            if (!activeInput) activeInput = FindSubscription(publisher, nullptr);
        }
    } else if (DataHandle* whole = FindEntry(publisher, nullptr)) {
        // When the whole publisher is shown, the first set chosen takes over that subscription; a
        // further one is added beside it by the branch below.
        ChangeSubscription(whole, publisher, set);
    } else {
        SubscribeInput(publisher, set);
    }
    MarkChanged();
}

// ---- The factory ----

WorkbookItem* DisplayItemFactory::MakeItem(int kind, DisplayContainer* page, const Rect& rect) {
    // The new item has no plug-in yet: CreatePlugin or Load must follow. Kinds other than the
    // display's go on to the next factory in the chain.
    if (kind == kDisplayItemKind) return new DisplayItem(page, rect);
    return ChainedItemFactory::MakeItem(kind, page, rect);
}
