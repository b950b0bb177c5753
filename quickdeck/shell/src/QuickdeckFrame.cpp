/*
 * Runs a measuring screen that fills the display: a fixed-size area in the middle, black around
 * it, composed in a back buffer and copied out by OnPaint. Mouse clicks and accelerator commands
 * meet in DoAction, while a timer drives the rest: it polls a run, checks the sensors between runs
 * and follows data handed to the other program. Whatever would drop the data goes through
 * ConfirmLeave first. The flag mayMinimise_ is shared by the dialogs and OnActivate, so that the
 * program's own questions do not minimise it. Empty methods such as DrawContents and OnRunStarted
 * mark the points where a particular screen's work belongs.
 */
#include "quickdeck/shell/QuickdeckFrame.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "QuickdeckTexts.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/ui/SensorIcons.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"
#include "platform/ipc/bus.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/userfolders.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace qt = quickdeck_texts;

namespace {

constexpr uint32_t kTimerId = 1;
constexpr uint32_t kTimerMs = 100;
// Shorter than the timer period, so it holds back just those ticks that follow the last check, or
// the end of a run, too closely.
constexpr uint32_t kSensorCheckGapMs = 30;
constexpr int kAreaWidthForPrint = QuickdeckFrame::kAreaWidth, kAreaHeightForPrint = QuickdeckFrame::kAreaHeight;

struct ButtonPlace {
    int action;
    platform::Rect rect;  // relative to the area
    unsigned label;
};
// Start/stop has to stay first: the constructor adds the buttons in this order, and StartStop and
// StopRun change the picture of Button(0).
const ButtonPlace kButtons[] = {
    {QuickdeckFrame::kStartStop, {5, 5, 125, 65}, qt::kTextButtonStartStop},
    {QuickdeckFrame::kNextRun, {150, 5, 247, 47}, qt::kTextButtonNextRun},
    {QuickdeckFrame::kSave, {256, 5, 348, 47}, qt::kTextButtonSave},
    {QuickdeckFrame::kOpen, {357, 5, 449, 47}, qt::kTextButtonOpen},
    {QuickdeckFrame::kPrint, {458, 5, 549, 47}, qt::kTextButtonPrint},
    {QuickdeckFrame::kSendToVeltrix, {558, 5, 651, 47}, qt::kTextButtonSendToVeltrix},
    {QuickdeckFrame::kQuit, {675, 5, 795, 65}, qt::kTextButtonQuit},
};

}  // namespace

// Centres the area. On a screen smaller than the area, left and top turn negative and the overhang
// is shared between both sides.
platform::Rect QuickdeckArea(int screenWidth, int screenHeight) {
    const int left = (screenWidth - QuickdeckFrame::kAreaWidth) / 2;
    const int top = (screenHeight - QuickdeckFrame::kAreaHeight) / 2;
    return {left, top, left + QuickdeckFrame::kAreaWidth, top + QuickdeckFrame::kAreaHeight};
}

// Widens the range by 2% of each limit and picks a step of 1, 2 or 5 times a power of ten that
// comes near the wanted number of divisions. For 0 to 100 in 10 divisions, max becomes 102 and min
// -3.06, h is 10.506, scaled to 1.0506 with n = 1, and the step is 10.
ValueRange RoundedValueRange(double lo, double hi, double divisions) {
    double min = lo - std::fabs(lo) * 0.02;
    double max = hi + std::fabs(hi) * 0.02;
    // 2% of zero is nothing, so a range that starts at 0 gets its room below from the upper limit
    // instead.
    if (min == 0) min = -0.03 * std::fabs(max);
    // A range that lies almost wholly below zero still shows some of the positive side: -100 to 0
    // becomes -102 to 20.4.
    if (max >= 0 && min < 0 && max / std::fabs(min) < 0.2) max = 0.2 * std::fabs(min);
    double h = (max - min) / divisions;
    int n = 0;
    // Brings h between 1 and 10 and counts the decades in n. The limit of ten rounds ends the
    // loops for a range of no width too, where h stays 0 and the step comes out as a tiny positive
    // number.
    for (int i = 0; i < 10 && h >= 10; ++i, ++n) h /= 10;
    for (int i = 0; i < 10 && h < 1; ++i, --n) h *= 10;
    double m;
    // The nearest of 1, 2, 5 and 10 wins, so the choice changes at 1.5, 3.5 and 7.5, and a tie
    // goes to the larger one.
    if (std::fabs(h - 1) < std::fabs(h - 2))
        m = 1;
    else if (std::fabs(h - 2) < std::fabs(h - 5))
        m = 2;
    else if (std::fabs(h - 5) < std::fabs(h - 10))
        m = 5;
    else {
        // Nearest to 10, which is written as 1 in the next decade: h = 8 with n = 0 gives a step
        // of 10.
        m = 1;
        ++n;
    }
    return {min, max, m * std::pow(10.0, n)};
}

QuickdeckFrame::QuickdeckFrame(int programKind, unsigned backgroundPicture, uint32_t appNumber, unsigned titleId,
                               int sensorFilter)
    : programKind_(programKind),
      appNumber_(appNumber),
      titleId_(titleId),
      title_(ScreenText(titleId)),
      sensorFilter_(sensorFilter),
      area_(QuickdeckArea(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))),
      backgroundBitmap_(LoadScreenPicture(backgroundPicture)),
      lastTick_(LoopTick()) {
    // The canvas gets the addresses of two device contexts that have no bitmap yet; WM_CREATE
    // assigns them in place. It has to exist before the buttons, which are given a pointer to it.
    canvas_ = std::make_unique<ScreenCanvas>(this, &backBufferDc_, &backgroundDc_, area_.left, area_.top);
    // Sensors draw their icons as in Veltrix: the datasheets' pictures, marked while not ready.
    acquisition_ui::InstallSensorIconPainter();
    session_ = std::make_unique<QuickdeckSession>(this, sensorFilter);
    for (const ButtonPlace& b : kButtons) AddButton(b.action, b.rect, b.label);
}

// Ends a run without asking; the question about unsaved data belongs to ConfirmLeave, which comes
// earlier on the quit path.
QuickdeckFrame::~QuickdeckFrame() {
    if (IsWindow()) KillTimer(kTimerId);
    if (session_) {
        if (session_->IsRunning()) session_->Stop();
        session_->Reset(true);
    }
}

// Takes the first free slot and returns its index, or -1 when all are taken. Filling without gaps
// matters, because painting and hit testing stop at the first empty slot. A label of 0 makes a
// button without text.
int QuickdeckFrame::AddButton(int action, const platform::Rect& areaRect, unsigned labelId) {
    for (int i = 0; i < kMaxButtons; ++i)
        if (!buttons_[size_t(i)]) {
            buttons_[size_t(i)] = std::make_unique<ScreenButton>(
                canvas_.get(), InArea(areaRect), labelId != 0 ? ScreenText(labelId) : WString(), action);
            return i;
        }
    return -1;
}

platform::Rect QuickdeckFrame::InArea(const platform::Rect& r) const {
    return {r.left + area_.left, r.top + area_.top, r.right + area_.left, r.bottom + area_.top};
}

std::unique_ptr<MessageLabel> QuickdeckFrame::MakeMessageLine() {
    auto line = std::make_unique<MessageLabel>(&Canvas(), InArea({150, 60, 651, 80}), MessageLabel::kLeft);
    // From below the top buttons (their bottom is 47) to above the graphs and gauges (their top is 97).
    line->SetWrapArea(InArea({150, 50, 651, 96}));
    return line;
}

bool QuickdeckFrame::CreateFullScreen(const std::u16string& title, const Icon& icon) {
    // Static because the creation parameters hold its address, so it outlives this call.
    static WindowClass windowClass;
    windowClass.name = u"QuickdeckFrame";
    windowClass.style = CS_DBLCLKS;
    windowClass.icon = icon;
    CreateParams p;
    p.windowClass = &windowClass;
    p.style = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
    p.title = title;
    // Starts one pixel outside the screen and reaches past the far edges, so no edge of the window
    // is seen.
    p.rect = {-1, -1, GetSystemMetrics(SM_CXSCREEN) + 2, GetSystemMetrics(SM_CYSCREEN) + 2};
    return Create(p);
}

LRESULT QuickdeckFrame::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (msg) {
        case WM_CREATE: {
            // The base class goes first, and its -1 is passed on, which makes the creation of the
            // window fail.
            if (FrameWnd::WindowProc(msg, wParam, lParam) == -1) return -1;
            DeviceContext windowDc = GetDC();
            backBufferBitmap_ = CreateCompatibleBitmap(windowDc, kAreaWidth, kAreaHeight);
            // Without a background picture an empty bitmap of the area's size stands in, so that
            // OnPaint has something to copy from.
            if (!backgroundBitmap_) backgroundBitmap_ = Bitmap::Create(kAreaWidth, kAreaHeight, 32);
            backBufferDc_ = DeviceContext::ForBitmap(backBufferBitmap_);
            backgroundDc_ = DeviceContext::ForBitmap(backgroundBitmap_);
            // A tick can lead to drawing, so the timer starts after the buffers are set up.
            SetTimer(kTimerId, kTimerMs);
            accelerators_ = AcceleratorTable::Load(platform::modules::ProgramModule(), kButtonAccelerators);
            return 0;
        }
        case WM_PAINT: OnPaint(); return 0;
        // Tells the system that the background is done. OnPaint covers the whole window itself,
        // and erasing before it would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_TIMER: OnTimer(); return 0;
        case WM_LBUTTONDOWN:
            // A click or key press counts as having read the reason why a run stopped, so it is
            // let go before the click is handled.
            LetStopReasonGo();
            OnMouseDown(x, y, uint32_t(wParam));
            break;
        case WM_RBUTTONDOWN:
        case WM_KEYDOWN: LetStopReasonGo(); break;
        case WM_MOUSEMOVE: OnMouseMove(x, y); break;
        case WM_LBUTTONUP:
            if (!OnMouseUp(x, y, uint32_t(wParam))) return 0;
            break;
        case WM_LBUTTONDBLCLK: OnDoubleClick(x, y, uint32_t(wParam)); break;
        case WM_ACTIVATE: {
            // The base class sees the change of activation before OnActivate may minimise the
            // window.
            const LRESULT r = FrameWnd::WindowProc(msg, wParam, lParam);
            OnActivate(int(LOWORD(wParam)));
            return r;
        }
        case WM_CLOSE:
            // Every close asks as the quit button does, so that no run is lost unasked.
            DoAction(kQuit);
            return 0;
        case WM_COMMAND: {
            const uint32_t id = LOWORD(wParam);
            if (id >= kFirstButtonCommand && id <= kLastButtonCommand) {
                LetStopReasonGo();
                OnButtonCommand(id);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameWnd::WindowProc(msg, wParam, lParam);
}

bool QuickdeckFrame::PreTranslateMessage(Msg& msg) {
    return !accelerators_.IsEmpty() && TranslateAccelerator(this, accelerators_, msg);
}

// Builds the picture in the back buffer from the bottom up, background, contents, buttons, and
// copies it to the window in one go, so no half-drawn state is seen.
void QuickdeckFrame::OnPaint() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    if (backBufferDc_) {
        backBufferDc_.SetViewportOrg({0, 0});
        backBufferDc_.BitBlt(0, 0, kAreaWidth, kAreaHeight, &backgroundDc_, 0, 0, SRCCOPY);
        const bool held = canvas_ && canvas_->DrawingHeld();
        // A hold set by someone else would leave the widgets out of this picture; it is lifted for
        // the drawing and put back afterwards.
        if (held) canvas_->HoldDrawing(false);
        DrawContents();
        for (const auto& b : buttons_) {
            if (!b) break;
            b->Draw();
        }
        if (held) canvas_->HoldDrawing(true);
    }
    // The black fill leaves the area out, which would otherwise flash black before the copy. The
    // clip has to be lifted again, or the copy itself would be cut away.
    dc.ExcludeClipRect(area_);
    dc.FillRect(GetClientRect(), Brush::Stock(BLACK_BRUSH));
    dc.SelectClipRgn(nullptr);
    if (backBufferDc_) {
        backBufferDc_.SetViewportOrg({0, 0});
        dc.BitBlt(area_.left, area_.top, kAreaWidth, kAreaHeight, &backBufferDc_, 0, 0, SRCCOPY);
    }
    EndPaint(ps);
}

// One tick does one of three things: follow a hand-off, serve the running measurement, or check
// the sensors and show a live value. The first returns true when the program is about to end, and
// then nothing else may happen.
void QuickdeckFrame::OnTimer() {
    if (FollowHandOff()) return;
    if (session_->IsRunning()) {
        if (session_->SeriesMode() == 0) {
            // A false Poll ends the run. The warning is fetched after the stop and kept in
            // heldStopReason_, so that the sensor checks that follow do not wipe it from the line.
            if (!session_->Poll()) {
                StopRun();
                if (const WString reason = session_->TakeWarning(); !reason.IsEmpty()) {
                    heldStopReason_ = reason;
                    ShowStopReason(reason);
                }
            }
        } else {
            OnManualTick();
        }
        return;
    }
    const uint32_t now = LoopTick();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32, which is past the gap.
    if (now - lastTick_ < kSensorCheckGapMs) return;
    lastTick_ = now;
    const int status = session_->CheckSensors();
    // A status other than 0 is reported at each check, a return to 0 once. After that a steady 0
    // falls through to the live value below.
    if (status != lastStatus_ || status != 0) {
        OnSensorStatus(status);
        // The status may just have taken the message line, so the held reason is written over it
        // again.
        if (!heldStopReason_.IsEmpty()) ShowStopReason(heldStopReason_);
        lastStatus_ = status;
        // readingShown_ is cleared first, so the loss is told once and not at each failed check.
        if (status < 0 && readingShown_) {
            readingShown_ = false;
            OnReadingLost();
        }
        return;
    }
    double value = 0;
    if (livePreview_ && session_->ReadLiveValue(&value)) {
        readingShown_ = true;
        OnLiveValue(value);
    }
}

// True while the pointer is still on the lit button, which then needs no redraw. Otherwise the
// button goes back to normal and the caller looks for another.
bool QuickdeckFrame::KeepHoverButton(const platform::Point& p) {
    if (!hover_) return false;
    if (hover_->GetRect().Contains(p)) return true;
    hover_->state = ScreenButton::kNormal;
    hover_->Draw();
    hover_ = nullptr;
    return false;
}

// While a button is held down the others do not light up: the call returns true wherever the
// pointer is, and the held button looks pressed again once the pointer comes back to it.
bool QuickdeckFrame::TrackButtons(const platform::Point& p) {
    if (pressed_) {
        if (pressed_->GetRect().Contains(p)) {
            pressed_->state = ScreenButton::kPressed;
            pressed_->Draw();
            hover_ = pressed_;
        }
        return true;
    }
    for (const auto& b : buttons_) {
        if (!b) break;
        if (b->GetRect().Contains(p)) {
            hover_ = b.get();
            hover_->state = ScreenButton::kHover;
            hover_->Draw();
            return true;
        }
    }
    return false;
}

void QuickdeckFrame::OnMouseMove(int x, int y) {
    const platform::Point p{x, y};
    if (!KeepHoverButton(p)) TrackButtons(p);
}

void QuickdeckFrame::OnMouseDown(int x, int y, uint32_t) {
    // Brings hover_ up to date first, since a press can arrive without a mouse move before it.
    OnMouseMove(x, y);
    if (hover_ && hover_->GetRect().Contains({x, y})) {
        pressed_ = hover_;
        pressed_->state = ScreenButton::kPressed;
        pressed_->Draw();
    }
}

// The action runs if the button is released over the one that was pressed; sliding off before
// letting go cancels it.
bool QuickdeckFrame::OnMouseUp(int x, int y, uint32_t) {
    ScreenButton* pressed = pressed_;
    // Cleared before the action, which can open a dialog with its own message loop; mouse moves
    // handled there must not find a button still held down.
    pressed_ = nullptr;
    if (pressed && pressed->GetRect().Contains({x, y})) {
        DoAction(pressed->Action());
        pressed->state = ScreenButton::kHover;
        pressed->Draw();
    }
    return true;
}

void QuickdeckFrame::OnDoubleClick(int, int, uint32_t) {}

// Accelerator commands take the same way as the mouse, through DoAction. 33000 starts or stops,
// while 33001 can stop a run but does not start one.
void QuickdeckFrame::OnButtonCommand(uint32_t id) {
    switch (id) {
        case 33000: DoAction(kStartStop); break;
        case 33001:
            if (session_->IsRunning()) DoAction(kStartStop);
            break;
        case 33002: DoAction(kSave); break;
        case 33003: DoAction(kOpen); break;
        case 33004: DoAction(kPrint); break;
        case 33005: DoAction(kQuit); break;
        default: break;
    }
}

// A message box takes the activation from the frame, which OnActivate would answer by minimising.
// The old flag is put back, not set to 1, because callers such as PrintScreen may have cleared it
// themselves.
int QuickdeckFrame::Ask(const WString& text, uint32_t type) {
    const int32_t was = mayMinimise_;
    mayMinimise_ = 0;
    const int answer = MessageBox(this, text.View(), title_.View(), type);
    mayMinimise_ = was;
    return answer;
}

// Returns false and leaves path alone when the dialog is cancelled. A chosen file's folder becomes
// the starting folder of the next dialog, for opening and saving alike.
bool QuickdeckFrame::ChooseFile(bool save, WString* path) {
    FileDialogRequest request;
    request.owner = this;
    request.save = save;
    request.filter = std::u16string(ScreenText(qt::kTextQuickdeckFilter).View());
    request.defaultExt = u"qd";
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // Never the folder the program was started from: a bare name would land there.
    request.initialDir = chooserFolder_.empty() ? platform::DocumentsFolder() : chooserFolder_;
    FileDialogResult result;
    mayMinimise_ = 0;
    const bool chosen = save ? GetSaveFileName(request, &result) : GetOpenFileName(request, &result);
    mayMinimise_ = 1;
    if (!chosen || result.paths.empty()) return false;
    chooserFolder_ = std::u16string(platform::PathFolder(result.paths.front()));
    *path = WString(std::u16string_view(result.paths.front()));
    return true;
}

// Returns true when the caller may drop the data. With a run going or data unsaved the person is
// asked; anything but Yes or No changes nothing, and a run goes on.
bool QuickdeckFrame::ConfirmLeave() {
    if (!session_->IsRunning() && !session_->IsUnsaved()) return true;
    const int answer = Ask(ScreenText(qt::kTextSaveCollectedData), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES && answer != IDNO) return false;
    // Stopped before the save, so that the file holds the finished run.
    StopRun();
    // A save that did not happen (cancelled or failed) keeps the program and its data.
    return answer == IDNO || SaveDocument(WString());
}

void QuickdeckFrame::LetStopReasonGo() {
    // Called on each click and action, so without a held reason it must leave the line, which may
    // show a sensor status, as it is.
    if (heldStopReason_.IsEmpty()) return;
    heldStopReason_ = WString();
    // What the sensor check last said takes the line; a sensor that is there and read leaves it empty.
    if (lastStatus_ < 0)
        OnSensorStatus(lastStatus_);
    else
        ShowStopReason(WString());
}

// The single place where actions start, whether they come from the mouse, an accelerator or the
// closing of the window.
void QuickdeckFrame::DoAction(int code) {
    LetStopReasonGo();
    switch (code) {
        case kStartStop:
            StartStop();
            Invalidate(false);
            break;
        case kNextRun:
            if (session_->NextRun()) {
                readingShown_ = false;  // a recorded run's value, chosen by the person
                OnRunSelected();
            }
            Invalidate(false);
            break;
        case kSave: SaveDocument(WString()); break;
        case kOpen: OpenDocument(WString()); break;
        case kPrint: PrintScreen(); break;
        // Handing over ends the program just as quitting does, so both ask first. Answering No to
        // saving still leaves the data in the session to be handed over.
        case kSendToVeltrix:
        case kQuit: {
            mayMinimise_ = 0;
            const bool leave = ConfirmLeave();
            mayMinimise_ = 1;
            if (!leave) return;
            if (code == kSendToVeltrix && !SendToVeltrix()) return;
            Show(SW_HIDE);
            PostQuitMessage(0);
            break;
        }
        default: break;
    }
}

// True means that the program may end, which is also so when there was no run to lose. hadData is
// read before the hand-off.
bool QuickdeckFrame::SendToVeltrix() {
    // The answered question leaves the screen before the hand-off waits for Veltrix's answer.
    ShowPictureNow();
    const bool hadData = session_->CurrentRun() != nullptr;
    HandOffToVeltrix();
    return !hadData || handedOff_;  // a failure was shown; the data stay here
}

// kDelivered means that the answer is still awaited, and the pending outcome is kept. Any other
// answer ends the waiting; unless it is kOpened, a flag is left for FollowHandOff to tell the
// person.
HandOffResult QuickdeckFrame::HearHandOff() {
    const HandOffResult heard = pendingHandOff_.Follow();
    if (heard == HandOffResult::kDelivered) return heard;
    pendingHandOff_ = HandOffOutcome();
    if (heard != HandOffResult::kOpened) handOffNotTaken_ = true;
    return heard;
}

// Called at each tick. Returns true once the program is ending, so that OnTimer does no more work.
// During a run no answer is fetched.
bool QuickdeckFrame::FollowHandOff() {
    if (pendingHandOff_.result == HandOffResult::kDelivered && !session_->IsRunning()) {
        const HandOffResult heard = HearHandOff();
        if (heard == HandOffResult::kOpened) {
            // The busy Veltrix has answered and taken the data: the hand-off ends the program as it does at
            // once when Veltrix answers in time.
            Show(SW_HIDE);
            PostQuitMessage(0);
            return true;
        }
        // Veltrix did not take the data: the hand-off is over, and so is the message that Veltrix is busy (up
        // beneath Veltrix's windows); the program comes forward to say what became of the data.
        if (heard != HandOffResult::kDelivered) {
            EndMessageBox(this, ScreenText(qt::kTextHandOffWaiting).View(), IDOK);
            if (ModalDepth() > 0) BringToForeground();
        }
    }
    // Told once no question or dialog of the program's own is up, never inside one's loop.
    if (handOffNotTaken_ && ModalDepth() == 0) {
        // Cleared before the question, so that one refusal is told once.
        handOffNotTaken_ = false;
        // The person was answering Veltrix: this program comes back to the front with the data.
        BringToForeground();
        // Yes tries the whole hand-off again; No leaves the data on screen and the program
        // running.
        if (Ask(ScreenText(qt::kTextHandOffNotTaken), MB_YESNO | MB_ICONQUESTION) == IDYES && SendToVeltrix()) {
            Show(SW_HIDE);
            PostQuitMessage(0);
            return true;
        }
    }
    return false;
}

void QuickdeckFrame::StartStop() {
    if (session_->IsRunning()) {
        StopRun();
        return;
    }
    // When the start fails, the earlier data and the hand-off being followed stay as they were.
    if (!session_->Start(uint32_t(startDelay_))) return;
    // New data: the program no longer follows the earlier ones (Veltrix still holds their request).
    pendingHandOff_ = HandOffOutcome();
    handOffNotTaken_ = false;
    readingShown_ = true;
    if (ScreenButton* start = Button(0)) start->SetPicture(int(kStopPicture), area_.left, area_.top);
    OnRunStarted();
}

// May be called with no run going, as OpenDocument and ConfirmLeave do: the session is then left
// alone, but OnRunStopped is still called and the button gets its start picture. Setting lastTick_
// gives the sensors a short pause before the next check.
void QuickdeckFrame::StopRun() {
    if (session_->IsRunning()) session_->Stop();
    OnRunStopped();
    lastTick_ = LoopTick();
    if (ScreenButton* start = Button(0)) start->SetPicture(0, 0, 0);
}

// Leaves its result in handedOff_, which SendToVeltrix reads. There are three ends: taken at once,
// delivered but not yet answered, or failed with a message. In the last two the session keeps its
// data.
void QuickdeckFrame::HandOffToVeltrix() {
    handedOff_ = false;
    // Veltrix already holds these data: handing them over again would give it them twice.
    if (pendingHandOff_.result == HandOffResult::kDelivered) {
        Ask(ScreenText(qt::kTextHandOffWaiting), MB_OK | MB_ICONINFORMATION);
        handedOff_ = HearHandOff() == HandOffResult::kOpened;
        return;
    }
    handOffNotTaken_ = false;
    // Noted before the hand-off file is written, so that the mark can be put back below.
    const bool unsaved = session_->IsUnsaved();
    HandOffOutcome outcome = ::HandOffToVeltrix(
        [this](const WString& path) {
            return QuickdeckFile::SaveWith(
                path, [this](TaggedFile& root) { return session_->Save(root, programKind_); },
                [this](TaggedFile& record) { return SaveScreenSettings(record); });
        },
        handOffAnswerMs);
    handedOff_ = outcome.result == HandOffResult::kOpened || outcome.result == HandOffResult::kStarted;
    if (handedOff_) return;
    // Writing the hand-off file is no save of the person's: the data stay marked as unsaved until Veltrix
    // has them.
    session_->SetUnsaved(unsaved);
    if (outcome.result == HandOffResult::kDelivered) {
        pendingHandOff_ = std::move(outcome);
        Ask(ScreenText(qt::kTextHandOffWaiting), MB_OK | MB_ICONINFORMATION);
        // Veltrix may have answered while the message was open; a refusal is told by the timer.
        handedOff_ = HearHandOff() == HandOffResult::kOpened;
        return;
    }
    Ask(ScreenText(outcome.result == HandOffResult::kNoVeltrix ? qt::kTextNoVeltrix : qt::kTextHandOffFailed),
        MB_OK | MB_ICONEXCLAMATION);
}

// Fits the area into the page without changing its proportions, centred in the direction that has
// room to spare. At 4 : 3 a page of 1000 by 600 gives 800 by 600 with left = 100, and one of 600
// by 1000 gives 600 by 450 with top = 275. Multiplying before dividing keeps the whole-number
// arithmetic exact enough.
platform::Rect QuickdeckPrintRect(const platform::Rect& page) {
    const int h = page.bottom - page.top, w = page.right - page.left;
    if (h * kAreaWidthForPrint / kAreaHeightForPrint < w) {
        const int left = (page.left + page.right) / 2 - h * kAreaWidthForPrint / (2 * kAreaHeightForPrint);
        return {left, page.top, left + h * kAreaWidthForPrint / kAreaHeightForPrint, page.bottom};
    }
    const int height = w * kAreaHeightForPrint / kAreaWidthForPrint;
    const int top = (page.top + page.bottom) / 2 - height / 2;
    return {page.left, top, page.right, top + height};
}

// Prints by drawing the widgets into the back buffer and stretching its pixels onto the page.
// Minimising is off for the whole job, so each way out has to switch it on again.
void QuickdeckFrame::PrintScreen() {
    mayMinimise_ = 0;
    PrintDlg pd;
    pd.hwndOwner = this;
    pd.Flags = PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE | PD_HIDEPRINTTOFILE | PD_RETURNDC;
    DeviceContext printer;
    pd.hDC = &printer;
    const bool chosen = PrintDlgW(&pd);
    // Points to a local variable, so it is taken out again as soon as the dialog is done.
    pd.hDC = nullptr;
    if (!chosen || !printer) {
        mayMinimise_ = 1;
        return;
    }
    DocInfo doc;
    doc.docName = std::u16string(ScreenText(qt::kTextPrintDocument).View());
    doc.output = pd.outputFile;
    if (StartDoc(printer, doc) <= 0 || StartPage(printer) <= 0) {
        AbortDoc(printer);
        Ask(ScreenText(qt::kTextPrintFailed), MB_OK | MB_ICONEXCLAMATION);
        mayMinimise_ = 1;
        return;
    }

    // The widgets once more on white, without the buttons and the background picture.
    canvas_->SetPrinting(true);
    DibInfo info;
    std::vector<uint8_t> bits;
    bool haveBits = false;
    if (backBufferDc_) {
        // Moves the origin by the area's corner. Filling area_, which is given in window
        // coordinates, then covers the buffer from 0,0.
        backBufferDc_.SetViewportOrg({-area_.left, -area_.top});
        backBufferDc_.FillRect(area_, Brush::Stock(WHITE_BRUSH));
        DrawContents();
        info.width = kAreaWidth;
        info.height = kAreaHeight;
        info.bitCount = 32;
        haveBits = backBufferBitmap_.GetDib(info, bits);
    }

    // Three quarters of an inch of margin, the header, then the area at 4 : 3 in what is left.
    platform::Rect page{0, 0, printer.GetDeviceCaps(HORZRES), printer.GetDeviceCaps(VERTRES)};
    // The margin is worked out in dots: at 600 dots per inch it is 450. The two directions are
    // taken apart, as a printer's resolution may differ between them.
    const int mx = printer.GetDeviceCaps(LOGPIXELSX) * 3 / 4, my = printer.GetDeviceCaps(LOGPIXELSY) * 3 / 4;
    page = {page.left + mx, page.top + my, page.right - mx, page.bottom - my};
    page.top += DrawPrintHeader(&printer, page.left, page.top, page.right, page.bottom);
    const platform::Rect picture = QuickdeckPrintRect(page);
    if (haveBits)
        printer.StretchDIBits(picture.left, picture.top, picture.Width(), picture.Height(), 0, 0, kAreaWidth,
                              kAreaHeight, info, bits, SRCCOPY);

    // The buffer still holds the white printed picture; with printing off again, Invalidate makes
    // OnPaint build the normal one.
    canvas_->SetPrinting(false);
    const bool written = EndPage(printer) > 0 && EndDoc(printer) > 0;
    Invalidate(false);
    if (!written) Ask(ScreenText(qt::kTextPrintFailed), MB_OK | MB_ICONEXCLAMATION);
    mayMinimise_ = 1;
}

// Draws the time in the first row, the title centred in the second and a line beneath, and returns
// the height used. With a title 20 high, the title starts 20 down, the line lies at 40, and 44 is
// returned so that the picture clears the thick line. Without a device context it returns 0.
int QuickdeckFrame::DrawPrintHeader(DeviceContext* dc, int left, int top, int right, int) {
    if (!dc) return 0;
    dc->SetTextAlign(TA_LEFT);
    const Font old = dc->SelectFont(CreateScreenFont(dc, 120, qt::kTextFaceDigits));
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    const platform::Size title = dc->GetTextExtent(title_.View());
    const int h = title.cy;
    ScreenCanvas::DrawTextAt(dc, (left + right - title.cx) / 2, top + h, title_.View());

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %I:%M %p", &local);
    const std::u16string when = platform::Utf8ToUtf16(stamp);
    ScreenCanvas::DrawTextAt(dc, right - 5 - dc->GetTextExtent(when).cx, top, when);

    const Pen line = Pen::Create(PS_SOLID, 3, RGB(0, 0, 0));
    const Pen oldPen = dc->SelectPen(line);
    dc->MoveTo(left, top + 2 * h);
    dc->LineTo(right, top + 2 * h);
    // The old pen and font go back in before the local ones are destroyed, since a drawing object
    // must not be deleted while it is selected.
    dc->SelectPen(oldPen);
    dc->SelectFont(old);
    return 2 * h + 4;
}

// An empty path brings up the chooser. False means that the file was not opened: the choice was
// cancelled, the file could not be used, or the person did not want to give up the present data.
bool QuickdeckFrame::OpenDocument(const WString& chosen) {
    WString path = chosen;
    if (path.IsEmpty() && !ChooseFile(false, &path)) return false;
    // The file is read whole before anything is dropped: one that does not open, is another program's or no
    // full-screen file, or is damaged leaves the runs on screen (and a run going) as they are, and the person
    // is told what is wrong with it.
    TaggedFile file;
    QuickdeckContent content;
    QuickdeckProblem why;
    const int read = QuickdeckFile::Open(file, path, programKind_, sensorFilter_, &content, &why);
    if (read != QuickdeckFile::kOk) {
        Ask(OpenProblemText(path, read, why), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Asked after the file has proved readable, so nobody has to decide about their data for a
    // file that cannot be opened.
    if (!ConfirmLeave()) return false;
    // The screen is painted whole at the end: the widgets and the graphs (the opened run) draw once, then.
    if (canvas_) canvas_->HoldDrawing(true);
    StopRun();
    pendingHandOff_ = HandOffOutcome();
    handOffNotTaken_ = false;
    readingShown_ = false;  // the readouts show the opened run's values
    // The old runs have to go before Adopt brings in the opened ones.
    session_->Reset(false);
    session_->SetSensorFilter(sensorFilter_);
    session_->Adopt(std::move(content));
    TaggedFile* raw = nullptr;
    // The record read is owned here and freed at the end. When it is absent the pointer is null,
    // so LoadScreenSettings has to accept null.
    const std::unique_ptr<TaggedFile> screen(file.ReadRecord(QuickdeckFile::kScreenSettingsTag, &raw) == 0 ? raw
                                                                                                           : nullptr);
    LoadScreenSettings(screen.get());
    if (canvas_) canvas_->HoldDrawing(false);
    Invalidate(false);
    // The file opened, but some bytes could not be used: the message gives their count and the
    // position where they begin.
    if (why.leftOut > 0) {
        // What was opened is on screen behind the message.
        WString text;
        const WString count(platform::Utf8ToUtf16(std::to_string(why.leftOut)));
        const WString from(platform::Utf8ToUtf16(std::to_string(why.at)));
        text.FormatId(qt::kTextBytesLeftOut, path.c_str(), count.c_str(), from.c_str());
        Ask(text, MB_OK | MB_ICONEXCLAMATION);
    }
    return true;
}

// Turns the result of a failed open into one message. Results other than not opened and refused
// count as damage, told with the kind and the position when the kind has a text, and as merely
// unreadable when it has none.
WString QuickdeckFrame::OpenProblemText(const WString& path, int result, const QuickdeckProblem& why) {
    WString text;
    switch (result) {
        case QuickdeckFile::kNotOpened:
            text.FormatId(qt::kTextOpenFailed, path.c_str(), OpenFailureReason(why.open).c_str());
            break;
        case QuickdeckFile::kRefused:
            text.FormatId(why.notFullScreen ? qt::kTextNotFullScreenFile : qt::kTextNotThisProgramsFile, path.c_str());
            break;
        default: {
            unsigned what = 0;
            switch (why.damage) {
                case QuickdeckProblem::Damage::kFieldCut: what = qt::kTextDamageFieldCut; break;
                case QuickdeckProblem::Damage::kFieldSize: what = qt::kTextDamageFieldSize; break;
                case QuickdeckProblem::Damage::kRecordCut: what = qt::kTextDamageRecordCut; break;
                case QuickdeckProblem::Damage::kSignature: what = qt::kTextDamageSignature; break;
                default: break;
            }
            // A file cut short has its own text with two positions, so it is taken before the test
            // for a kind without a text.
            if (why.damage == QuickdeckProblem::Damage::kFileCut) {
                const WString end(platform::Utf8ToUtf16(std::to_string(why.end)));
                const WString at(platform::Utf8ToUtf16(std::to_string(why.at)));
                text.FormatId(qt::kTextFileCutShort, path.c_str(), end.c_str(), at.c_str());
            } else if (what == 0) {
                text.FormatId(qt::kTextDamagedFileUnreadable, path.c_str());
            } else {
                const WString at(platform::Utf8ToUtf16(std::to_string(why.at)));
                text.FormatId(qt::kTextDamagedFileAt, path.c_str(), at.c_str(), ScreenText(what).c_str());
            }
            break;
        }
    }
    return text;
}

// False covers a cancelled choice as well as a failed write; ConfirmLeave relies on this to keep
// the data in both cases.
bool QuickdeckFrame::SaveDocument(const WString& chosen) {
    WString path = chosen;
    if (path.IsEmpty() && !ChooseFile(true, &path)) return false;
    DiskFile::SaveFailure why = DiskFile::kSaveOk;
    const int result = QuickdeckFile::SaveWith(
        path, [this](TaggedFile& root) { return session_->Save(root, programKind_); },
        [this](TaggedFile& record) { return SaveScreenSettings(record); }, &why);
    if (result != QuickdeckFile::kOk) {
        WString text;
        text.FormatId(qt::kTextSaveFailed, path.c_str(), SaveFailureReason(why).c_str());
        Ask(text, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void QuickdeckFrame::OnSensorStatus(int) {}

WString QuickdeckFrame::SensorStatusMessage(int status, unsigned noSensorText, unsigned otherSensorText) const {
    WString text;
    int port = 0;
    const PlindoInterface* unrecognised = nullptr;
    switch (status) {
        case -5: text = ScreenText(otherSensorText); break;
        case -4: text = ScreenText(noSensorText); break;
        case -3:
            unrecognised = session_->FirstUnrecognisedSensor(&port);
            // Ports are counted from 0 inside and from 1 for the person, so port 0 is shown as 1.
            if (unrecognised)
                text.FormatId(qt::kTextSensorNotRecognisedOnPort, port + 1, unrecognised->Name().c_str());
            else
                text = ScreenText(qt::kTextSensorUnreadable);
            break;
        case -2: text = ScreenText(qt::kTextInterfaceSilent); break;
        case -1: text = ScreenText(qt::kTextNoInterface); break;
        default: text.FormatId(qt::kTextSensorStatus, status); break;
    }
    return text;
}
void QuickdeckFrame::DrawContents() {}
void QuickdeckFrame::SetValueRange(double, double, double) {}
void QuickdeckFrame::OnRunStarted() {}
void QuickdeckFrame::OnRunStopped() {}
void QuickdeckFrame::OnRunSelected() {}
// The result goes back through SaveWith as that of the record's writer; here nothing is written
// and 0 is returned.
int QuickdeckFrame::SaveScreenSettings(TaggedFile&) { return 0; }
int QuickdeckFrame::LoadScreenSettings(TaggedFile*) { return 0; }
void QuickdeckFrame::OnLiveValue(double) {}
void QuickdeckFrame::OnReadingLost() {}
void QuickdeckFrame::ShowStopReason(const WString&) {}
void QuickdeckFrame::OnManualTick() {}

// Widens the value range when a sample of the current measurement falls outside it. The extra
// tenth keeps a slowly rising value from changing the scale at each sample: with a maximum of 10,
// a value of 12 asks for 13.2. The value is read from index 1, so samples with fewer than two
// values are passed over.
void QuickdeckFrame::OnSample(int measurementId, SampleRecord* sample) {
    if (!sample || sample->valueCount < 2 || measurementId != session_->CurrentMeasurementId()) return;
    const double v = sample->values[1];
    const double d = std::fabs(v) * 0.1;
    if (v > valueMax_) {
        valueMax_ = v + d;
        SetRoundedValueRange(valueMin_, v + d);
    } else if (v < valueMin_) {
        valueMin_ = v - d;
        SetRoundedValueRange(v - d, valueMax_);
    }
}

// Keeps the limits widened by 2% for OnSample to compare with, while the screen gets the rounded
// range, which can reach further: for 0 to 100 it stores 0 and 102, but the screen starts at
// -3.06.
void QuickdeckFrame::SetRoundedValueRange(double lo, double hi) {
    const ValueRange r = RoundedValueRange(lo, hi, divisions_);
    valueMin_ = lo - std::fabs(lo) * 0.02;
    valueMax_ = hi + std::fabs(hi) * 0.02;
    SetValueRange(r.min, r.max, r.step);
}

// Fits the range to the whole current run; with two points or fewer the range stays as it is.
void QuickdeckFrame::FitValueRange() {
    RunSeries* run = session_->CurrentRun();
    if (!run || run->Count() <= 2) return;
    double smallest = 99999999, largest = -99999999, lowest = 0, highest = 0;
    if (run->ValueRange(&lowest, &highest)) {
        smallest = std::min(smallest, lowest);
        largest = std::max(largest, highest);
    }
    double lo = smallest, hi = largest;
    const double r = session_->Resolution();
    // Keeps a nearly flat run from being magnified into steps finer than the sensor resolves. With
    // a resolution of 0.5, 10 divisions and values from 20.0 to 20.2, the range becomes 17.6 to
    // 22.6, centred on the data.
    if (r > (largest - smallest) / divisions_) {
        lo = (largest + smallest) / 2 - r * divisions_ / 2;
        hi = lo + r * divisions_;
    }
    SetRoundedValueRange(lo, hi);
}

// The window covers the whole screen, so it gets out of the way when another program is activated,
// unless one of its own dialogs took the activation.
void QuickdeckFrame::OnActivate(int state) {
    if (state == WA_INACTIVE && mayMinimise_ && IsWindow()) Show(SW_MINIMIZE);
}

void QuickdeckFrame::BringToForeground() {
    // Restored when minimised, with a question of the program's over it holding the keyboard.
    SetForegroundWindow(this);
}

// The ids are looked up by name at run time, so they are compared in turn and not in a switch. The
// application number is the one answer that carries a value; the rest return 0.
int64_t QuickdeckFrame::OnBusMessage(uint32_t id, const std::u16string& payloadPath) {
    if (id == ipc::RegisterMessage(ipc::kQueryAppIdMessage)) return int64_t(appNumber_);
    if (id == ipc::RegisterMessage(ipc::kSetForegroundMessage)) {
        BringToForeground();
        return 0;
    }
    if (id == ipc::RegisterMessage(ipc::kOpenDocMessage)) {
        // An empty path is passed over, since OpenDocument would take it as a request to show the
        // file chooser.
        if (!payloadPath.empty()) OpenDocument(WString(std::u16string_view(payloadPath)));
        return 0;
    }
    return 0;
}
