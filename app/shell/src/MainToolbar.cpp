/*
 * Builds a control bar of command buttons and a run clock, lays it out from left to right and
 * stores which groups are shown. Create makes the clock first, because its height sets the bar's,
 * then the buttons, the tip and the first layout. The group flags are the shared state: defaults,
 * SetGroupFlags and Load change them, and RecalcLayout turns them into positions and visibility.
 * ShowRunState separately swaps the buttons that share the run position. Mouse messages are
 * relayed to one tip for the whole bar, whose text TipText picks from the button under the cursor
 * and the run state.
 */
#include "app/MainToolbar.h"

#include <algorithm>

#include "widgets/BarToolTip.h"
#include "app/ShellFrame.h"
#include "base/DrawUtilities.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "base/Utilities.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace vt = veltrix_texts;

// Create uses the same index for a row here and for its entry in buttons, so the row order must
// match the button index constants. The fields are command, caption, bitmap, disabled bitmap, tip
// and type. The row without caption and tip is a second, narrow button that sends the same stop
// command.
const MainToolbarButtonInfo kMainToolbarButtons[kMainToolbarButtonCount] = {
    {MainToolbar::kExperimentCommand, vt::kTextExperimentButton, 169, 0, vt::kTextExperimentButtonTip, 2},
    {MainToolbar::kSetupCommand, vt::kTextSetupButton, 170, 0, vt::kTextSetupButtonTip, 0},
    {MainToolbar::kStartCommand, vt::kTextStartButton, 171, 315, vt::kTextStartButtonTip, 0},
    {MainToolbar::kCalculatorCommand, vt::kTextCalculatorButton, 173, 0, vt::kTextCalculatorButtonTip, 0},
    {MainToolbar::kCurveFitCommand, vt::kTextCurveFitButton, 174, 0, vt::kTextCurveFitButtonTip, 0},
    {MainToolbar::kStopCommand, vt::kTextStop, 172, 0, vt::kTextStopButtonTip, 0},
    {MainToolbar::kKeepCommand, vt::kTextKeepButton, 236, 0, vt::kTextKeepButtonTip, 0},
    {MainToolbar::kStopCommand, 0, 172, 0, 0, 0},
    {MainToolbar::kDataEntryCommand, vt::kTextDataEntryButton, 326, 0, vt::kTextDataEntryButtonTip, 0},
    {MainToolbar::kImportCommand, vt::kTextImportButton, 325, 0, vt::kTextImportButtonTip, 0},
};

namespace {

// Row indexes in the order of creation, each exactly once. Sibling windows start out in this
// order, so the other run buttons (5, 6, 7) follow Start (2) although they come later in the
// table.
constexpr int kCreationOrder[kMainToolbarButtonCount] = {0, 1, 2, 5, 6, 7, 3, 4, 8, 9};
constexpr int kKeepStopWidth = 21;
constexpr int kUnmeasuredWidth = 96;
constexpr int kAppearanceButtonFont = 3;
constexpr uint32_t kToolId = 1;

// Updates of the bar's controls: the bar answers the start command itself, the rest goes to the frame.
class StartUpdateTarget final : public CommandTarget {
public:
    explicit StartUpdateTarget(CommandTarget* next) : next_(next) {}
    // Only the update query for the start command is answered here. A press of Start arrives with
    // another code and goes on to next_ like the other commands.
    bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) override {
        if (code == CN_UPDATE_COMMAND_UI && ui && id == MainToolbar::kStartCommand) {
            DataManager* dm = DataManager::Get();
            // Without a data manager or live sensors, Start is disabled.
            ui->Enable(dm && dm->HasLiveSensorPublishers());
            return true;
        }
        return next_ && next_->OnCmdMsg(id, code, ui, sender);
    }

private:
    CommandTarget* next_;
};

int CurrentRunState() {
    DataManager* dm = DataManager::Get();
    // A missing data manager reads as state 0, which the double-click handler treats like idle.
    return dm ? dm->GetRunState() : 0;
}

// The record's error code as the callers want it: sticky codes (1 to 99 and negative) only.
int StickyError(const TaggedFile& file) {
    const int e = file.GetError();
    // So 99 and -5 are returned unchanged, while 100 and above give 0, the value for success.
    return e != 0 && e < 100 ? e : 0;
}

}  // namespace

MainToolbar::MainToolbar() = default;

MainToolbar::~MainToolbar() {
    if (tooltip && tooltip->IsWindow()) tooltip->Destroy();
}

// Returns 0 on success, 2 if the bar itself cannot be created and -1 if the clock or a button
// fails. A missing tip does not count as failure.
int MainToolbar::Create(ShellFrame* parent) {
    shellFrame_ = parent;
    FrameWnd* frame = parent ? parent->GetShellFrameWindow() : nullptr;
    if (!DialogBar::Create(frame, LanguageResources::Instance().GetLanguageModule(), kMainToolbarTemplate,
                           WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC, kMainToolbarTemplate))
        return 2;

    if (!clock.CreateControl(this, kRunClockId, u"", WS_CHILD | WS_VISIBLE, 0, {0, 0, 5, 5})) return -1;
    // A clock 30 pixels high gives a bar of 36, which leaves 3 above and below it.
    barHeight = clock.SizeToFit().cy + 6;
    // The clock is a picture on the bar: its double clicks belong to the bar.
    clock.SetMessageFilter([this](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT*) {
        if (msg != WM_LBUTTONDBLCLK) return false;
        // The point arrives relative to the clock. It must be mapped to the bar, because
        // WindowProc compares it with the clock's rectangle in bar coordinates.
        Point p[1] = {{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}};
        Window::MapPoints(&clock, this, p);
        Send(msg, wp, MAKELPARAM(p[0].x, p[0].y));
        return true;
    });

    // Button sizes from the captions in the buttons' font.
    Font font;
    GetAppearanceManager().GetFont(kAppearanceButtonFont, &font);
    DeviceContext dc = GetDC();
    if (!dc.IsNull() && !font.IsNull()) dc.SelectFont(font);
    // Text up to 20 pixels high gives 24, and text 26 high gives 30. Every button gets this
    // height, measured on one caption.
    const int buttonHeight =
        std::max(dc.IsNull() ? 0 : TextHeight(LoadResString(vt::kTextExperimentButton), dc), 20) + 4;
    for (int index : kCreationOrder) {
        const MainToolbarButtonInfo& info = kMainToolbarButtons[index];
        WString caption;
        if (info.caption) caption = LoadResString(info.caption);
        // A button without caption is 21 wide. A caption of 50 pixels gives 50 + 32 = 82, and
        // without a device context to measure with the width is 96.
        int width = kKeepStopWidth;
        if (info.caption) width = dc.IsNull() ? kUnmeasuredWidth : TextWidth(caption, dc) + 32;
        ToolBarButton& b = buttons[index];
        // The buttons are created hidden. RecalcLayout shows those whose group is on, while Stop,
        // Keep and the narrow Stop wait for ShowRunState.
        if (!b.Create(caption, WS_CHILD, {0, 0, width, buttonHeight}, this, info.command, info.type, 0)) return -1;
        b.SetBitmaps(info.bitmap, 0, 0, info.disabledBitmap);
        if (info.toolTip) b.SetToolTip(int(info.toolTip));
    }
    buttons[kExperimentButton].SetState(1, WString(), false);

    // The flags must be set before the RecalcLayout call below reads them.
    SetDefaultGroups();

    // One tip for the whole bar, its text asked for by the bar; the bar works without it.
    tooltip = CreateBarToolTip(this, kToolId, {0, 0, kSpanFrame, kSpanFrame});

    RecalcLayout();
    return 0;
}

// Sets the flags only; the bar does not change until RecalcLayout runs.
void MainToolbar::SetDefaultGroups() {
    showExperimentButton = true;
    showSetupButton = true;
    showRunButtons = true;
    showCalculatorButton = true;
    showCurveFitButton = false;
    showDataEntryButton = false;
    showImportButton = false;
    showClock = true;
}

void MainToolbar::SetButtonState(int index, bool state, bool repaint) {
    if (index < 0 || index >= kMainToolbarButtonCount) return;
    buttons[index].SetState(state ? 1 : 0, WString(), repaint);
}

void MainToolbar::ShowButton(int index, bool show) {
    // Bad indexes and buttons not yet created are ignored, so ShowRunState may be called before
    // Create.
    if (index < 0 || index >= kMainToolbarButtonCount || !buttons[index].IsWindow()) return;
    buttons[index].Show(show ? SW_SHOW : SW_HIDE);
    buttons[index].Invalidate(true);
}

// While a run is on, Stop is shown, or Keep with its narrow Stop if keep mode is on outside
// sampling display mode. Without a run, Start takes their place. They share one position, so
// showing one calls for hiding the others.
void MainToolbar::ShowRunState(int running) {
    DataManager* dm = DataManager::Get();
    if (running) {
        const bool keeping = dm && dm->GetKeepMode() && !dm->InSamplingDisplayMode();
        ShowButton(kKeepButton, keeping);
        ShowButton(kKeepStopButton, keeping);
        ShowButton(kStopButton, !keeping);
        ShowButton(kStartButton, false);
    } else {
        ShowButton(kStopButton, false);
        ShowButton(kStartButton, true);
        ShowButton(kKeepButton, false);
        ShowButton(kKeepStopButton, false);
    }
    if (shellFrame_) shellFrame_->SetSetupViewRunState(running);
}

void MainToolbar::SetClockMode(int mode) { clock.SetMode(mode); }
void MainToolbar::SetClockMonitor(const WString& displayName) { monitorName = displayName; }

void MainToolbar::SetClockTime(double seconds) { clock.SetTime(seconds); }

void MainToolbar::GetGroupFlags(uint8_t out[kMainToolbarGroupCount]) const {
    // This order is not that of the tags in Save: data entry and import are 3 and 4 here but tags
    // 5 and 6 there. The two arrays cannot be exchanged.
    out[0] = showExperimentButton;
    out[1] = showSetupButton;
    out[2] = showRunButtons;
    out[3] = showDataEntryButton;
    out[4] = showImportButton;
    out[5] = showCalculatorButton;
    out[6] = showCurveFitButton;
    out[7] = showClock;
}

// The order must mirror GetGroupFlags. Any nonzero byte switches a group on, and the layout
// follows at once.
void MainToolbar::SetGroupFlags(const uint8_t in[kMainToolbarGroupCount]) {
    showExperimentButton = in[0] != 0;
    showSetupButton = in[1] != 0;
    showRunButtons = in[2] != 0;
    showDataEntryButton = in[3] != 0;
    showImportButton = in[4] != 0;
    showCalculatorButton = in[5] != 0;
    showCurveFitButton = in[6] != 0;
    showClock = in[7] != 0;
    RecalcLayout();
}

int MainToolbar::Save(TaggedFile* file) {
    // A flag's position is its tag in the file, so calculator has tag 3 and clock tag 7. Load
    // repeats this order; changing it would make stored files switch the wrong groups.
    const bool flags[kMainToolbarGroupCount] = {showExperimentButton, showSetupButton,    showRunButtons,
                                                showCalculatorButton, showCurveFitButton, showDataEntryButton,
                                                showImportButton,     showClock};
    for (int tag = 0; tag < kMainToolbarGroupCount; ++tag) file->WriteBool(uint16_t(tag), flags[tag]);
    return StickyError(*file);
}

int MainToolbar::Load(TaggedFile* file) {
    bool* flags[kMainToolbarGroupCount] = {&showExperimentButton, &showSetupButton,    &showRunButtons,
                                           &showCalculatorButton, &showCurveFitButton, &showDataEntryButton,
                                           &showImportButton,     &showClock};
    for (int tag = 0; tag < kMainToolbarGroupCount; ++tag) file->ReadBool(uint16_t(tag), flags[tag]);
    // The error is taken before the layout, which runs even after a failed read so that the bar
    // agrees with the flags as they now stand.
    const int result = StickyError(*file);
    RecalcLayout();
    return result;
}

// x is the left edge of the next group, starting at 3 and growing by each shown group's width plus
// 9; a hidden group takes no room. An Experiment button of 100 puts Setup at 112, and a Setup
// button of 80 puts the next group at 201.
void MainToolbar::RecalcLayout() {
    // Before Create has made the controls there is nothing to place. SetGroupFlags and Load may
    // still be called then, and their flags take effect at the first layout.
    if (!IsWindow() || !buttons[kSetupButton].IsWindow()) return;
    auto width = [](const Window& w) { return w.GetWindowRect().Width(); };
    auto place = [](Window& w, int x, int y) {
        w.SetPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Centres the buttons vertically: a bar of 36 and buttons of 24 give y = 6.
    const int y = (barHeight - buttons[kSetupButton].GetClientRect().Height()) / 2;
    int x = 3;

    if (showExperimentButton) {
        place(buttons[kExperimentButton], x, y);
        buttons[kExperimentButton].Show(SW_SHOWNA);
        // The 12 is the starting 3 plus the gap of 9, since this group comes first.
        x = width(buttons[kExperimentButton]) + 12;
    } else {
        buttons[kExperimentButton].Show(SW_HIDE);
    }

    if (showSetupButton) {
        place(buttons[kSetupButton], x, y);
        buttons[kSetupButton].Show(SW_SHOWNA);
        x += width(buttons[kSetupButton]) + 9;
    } else {
        buttons[kSetupButton].Show(SW_HIDE);
    }

    if (showRunButtons) {
        // Start, Stop and Keep lie on the same spot, with the narrow Stop directly after Keep.
        place(buttons[kStartButton], x, y);
        place(buttons[kStopButton], x, y);
        place(buttons[kKeepButton], x, y);
        place(buttons[kKeepStopButton], x + width(buttons[kKeepButton]), y);
        buttons[kStartButton].Show(SW_SHOWNA);
        // The widest alternative is reserved so that the clock does not move when a run starts.
        // Start 70, Stop 66 and Keep 60 + 21 = 81 advance x by 90.
        x += 9 + std::max({width(buttons[kStartButton]), width(buttons[kStopButton]),
                           width(buttons[kKeepButton]) + width(buttons[kKeepStopButton])});
    } else {
        buttons[kStartButton].Show(SW_HIDE);
    }

    if (showClock) {
        place(clock, x, (barHeight - clock.GetWindowRect().Height()) / 2);
        clock.Show(SW_SHOWNA);
        x += width(clock) + 9;
    } else {
        clock.Show(SW_HIDE);
    }

    // The order of these rows is the order on the bar.
    const std::pair<bool, int> tail[] = {{showDataEntryButton, kDataEntryButton},
                                         {showImportButton, kImportButton},
                                         {showCalculatorButton, kCalculatorButton},
                                         {showCurveFitButton, kCurveFitButton}};
    for (auto [shown, index] : tail) {
        if (shown) {
            place(buttons[index], x, y);
            buttons[index].Show(SW_SHOWNA);
            x += width(buttons[index]) + 9;
        } else {
            buttons[index].Show(SW_HIDE);
        }
    }

    // If x is still 3, no group was shown and the bar hides itself. The frame is then laid out
    // again, since its free area may have changed.
    Show(x == 3 ? SW_HIDE : SW_SHOWNA);
    if (FrameWnd* frame = GetDockingFrame()) frame->RecalcLayout();
    Invalidate(true);
}

// Both layout answers ignore their arguments and the buttons' total width, so the bar keeps one
// size wherever it is docked.
Size MainToolbar::CalcFixedLayout(bool, bool) { return {barWidth, barHeight}; }

Size MainToolbar::CalcDynamicLayout(int, uint32_t) { return {barWidth, barHeight}; }

void MainToolbar::OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) {
    // The wrapper lives on the stack for this one update pass and puts the bar's own answer for
    // Start before the frame's.
    StartUpdateTarget bar(target);
    DialogBar::OnUpdateCmdUI(&bar, disableIfNoHandler);
}

int MainToolbar::ButtonAt(Point client) const {
    for (int i = 0; i < kMainToolbarButtonCount; ++i) {
        const ToolBarButton& b = buttons[i];
        // Hidden buttons must be skipped, because the run buttons overlap and a hidden one could
        // otherwise be found first.
        if (!b.IsWindow() || !(b.GetStyle() & WS_VISIBLE)) continue;
        if (ScreenToClient(b.GetWindowRect()).Contains(client)) return i;
    }
    return -1;
}

std::u16string MainToolbar::TipText() const {
    // The tip asks for its text without a point, so the cursor's current position decides. Off the
    // buttons the text is empty.
    const int index = ButtonAt(ScreenToClient(GetCursorPos()));
    if (index < 0) return {};
    WString text;
    // The run tip only while a run records or waits for its start: the data manager starts out idle (3).
    const int state = CurrentRunState();
    const DataManager* dm = DataManager::Get();
    // While a display makes the run a monitor, the run's button (Stop while it runs) says so.
    if ((index == kStartButton || index == kStopButton) && state == kRunRecording && dm && dm->InSamplingDisplayMode())
        text.Format(LoadResString(vt::kTextStartButtonMonitorTip).c_str(), monitorName.c_str());
    else if (index == kStartButton && (state == kRunRecording || state == kRunWaiting))
        text = LoadResString(vt::kTextStartButtonRunTip);
    else
        buttons[index].GetToolTip(text);
    return text.ToU16();
}

LRESULT MainToolbar::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    // The relay comes before the switch so that the tip also gets the messages that return early
    // below.
    RelayBarMouse(tooltip.get(), *this, msg, wp, lp, [this](Point p) { return ButtonAt(p); });
    switch (msg) {
        case WM_LBUTTONDBLCLK: {
            const Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            const int state = CurrentRunState();
            // The clock opens the sampling options only in states 0 and 3, so a double click
            // during a run changes nothing.
            if (clock.IsWindow() && ScreenToClient(clock.GetWindowRect()).Contains(p) && (state == 0 || state == 3))
                if (DataManager* dm = DataManager::Get()) dm->EditSamplingOptions();
            break;
        }
        // Asks common controls for wide notifications, matching the UTF-16 text that TipText
        // returns.
        case WM_NOTIFYFORMAT: return NFR_UNICODE;
        case WM_NOTIFY:
            if (AnswerBarTip(lp, [this] { return TipText(); })) return 0;
            break;
        default: break;
    }
    return DialogBar::WindowProc(msg, wp, lp);
}
