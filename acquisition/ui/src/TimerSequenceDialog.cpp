// The timer sequence dialog.
#include "acquisition/ui/TimerSequenceDialog.h"

#include <string>

#include "VeltrixTexts.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/resources.h"

namespace acquisition_ui {

namespace gui = platform::gui;
namespace mods = platform::modules;
namespace vt = veltrix_texts;

namespace {

// Runs a modal dialog that records a sequence of gate changes into a timer. Run puts the timer,
// the interface manager and a copy of the present sequence into this one shared state, so only one
// dialog can use it at a time. Starting clears the timer's sequence and begins sampling; a window
// timer then polls the manager and refills the list whenever the timer's pattern has grown, until
// recording is stopped. Recording and deleting change the timer directly, so OK has nothing to
// store, while Cancel puts the saved copy back.
TimerSequenceDlg::State g_sequenceState;

gui::Icon LanguageIcon(unsigned id, int size) {
    const mods::Module* module = LanguageResources::Instance().GetLanguageModule();
    if (!module) return {};
    const auto bytes = mods::LoadIconBytes(module, id);
    if (bytes.empty()) return {};
    return gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), size);
}

void SetStatus(gui::Dialog* dialog, unsigned text) {
    dialog->SetDlgItemText(TimerSequenceDlg::kStatus, LoadResString(text).View());
}

}  // namespace

const TimerSequenceDlg::State& TimerSequenceDlg::CurrentState() { return g_sequenceState; }

TimerSequenceDlg::TimerSequenceDlg() : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate) {}

// The state is filled before the dialog is shown because OnInitDialog lists the saved steps from
// it. Any result other than IDCANCEL counts as accepted.
bool TimerSequenceDlg::Run(gui::Window* owner, InterfaceManager* manager, PlindoTimer* timer) {
    State& s = g_sequenceState;
    s.manager = manager;
    s.timer = timer;
    s.saved = timer ? timer->PatternA() : TimingPattern{};
    s.stepsShown = int(s.saved.size());
    s.recording = 0;
    s.animationFrame = kFirstFrame;
    TimerSequenceDlg dialog;
    return dialog.DoModal(owner) != gui::IDCANCEL;
}

// Rebuilds the whole list. Each item's data holds the id of its icon, which DrawStep reads back
// when it paints the row.
void TimerSequenceDlg::FillStepList(gui::Dialog* dialog, const TimingPattern& sequence) {
    gui::Window* list = dialog->Item(kSteps);
    if (!list) return;
    list->Send(gui::LB_RESETCONTENT);
    for (const TimingStep& step : sequence) {
        WString text;
        // Inputs count from 0 in the pattern and from 1 on screen, so inputIndex 0 is shown as 1.
        text.Format(
            LoadResString(step.state == 1 ? vt::kTextSequenceGateBlocked : vt::kTextSequenceGateUnblocked).c_str(),
            step.inputIndex + 1);
        const std::u16string item = text.ToU16();
        const gui::LRESULT i = list->Send(gui::LB_ADDSTRING, 0, gui::LPARAM(item.c_str()));
        // A negative result means the string was not added, so there is no item to attach the icon
        // to.
        if (i >= 0)
            list->Send(gui::LB_SETITEMDATA, gui::WPARAM(i),
                       gui::LPARAM(step.state == 1 ? kBlockedIcon : kUnblockedIcon));
    }
}

// The frame number is itself the icon's resource id, so the frames need consecutive ids from
// kFirstFrame to kLastFrame.
void TimerSequenceDlg::ShowAnimationFrame(gui::Dialog* dialog) {
    // The control keeps its own copy; the previous picture goes as the new one replaces it.
    gui::SetControlIcon(dialog->Item(kAnimation), LanguageIcon(unsigned(g_sequenceState.animationFrame), 32));
}

// Stop and Delete start disabled because nothing is being recorded and no step is selected yet.
bool TimerSequenceDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetStatus(this, vt::kTextSequenceReady);
    EnableDlgItem(kStop, false);
    EnableDlgItem(kDeleteButton, false);
    FillStepList(this, g_sequenceState.saved);
    return true;
}

// From here on the earlier sequence survives only in the saved copy. The shown count goes to 0
// together with the timer's pattern, so the first recorded step counts as growth (1 > 0) in
// OnPollTimer.
void TimerSequenceDlg::StartRecording() {
    State& s = g_sequenceState;
    s.stepsShown = 0;
    if (s.timer) s.timer->SetLearnedSequence({});
    FillStepList(this, {});
    if (s.manager) s.manager->StartSampling();
    EnableDlgItem(kStart, false);
    EnableDlgItem(kDeleteButton, false);
    EnableDlgItem(kStop, true);
    s.recording = 1;
    SetTimer(kPollTimer, kPollMs);
    SetTimer(kAnimationTimer, kAnimationMs);
    SetStatus(this, vt::kTextSequenceWaiting);
}

// Both window timers end before sampling does, and the recorded steps stay in the timer. OnOK and
// OnCancel also come through here if a recording is still running.
void TimerSequenceDlg::StopRecording() {
    State& s = g_sequenceState;
    KillTimer(kPollTimer);
    KillTimer(kAnimationTimer);
    if (s.manager) s.manager->StopSampling();
    EnableDlgItem(kStop, false);
    EnableDlgItem(kStart, true);
    s.recording = 0;
    SetStatus(this, vt::kTextSequenceStopped);
}

void TimerSequenceDlg::OnPollTimer() {
    State& s = g_sequenceState;
    // The limit is tested before polling, so the tick that reaches kMaxSteps still shows its steps
    // and the following tick stops the recording.
    if (s.stepsShown >= kMaxSteps) {
        StopRecording();
        return;
    }
    if (s.manager) s.manager->Poll();
    // Only growth triggers a refill, which spares the list a rebuild on ticks that bring no new
    // step.
    if (s.timer && int(s.timer->PatternA().size()) > s.stepsShown) {
        FillStepList(this, s.timer->PatternA());
        s.stepsShown = int(s.timer->PatternA().size());
        SetStatus(this, vt::kTextSequenceRecording);
    }
}

bool TimerSequenceDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    State& s = g_sequenceState;
    switch (id) {
        case kStart:
            if (code == gui::BN_CLICKED) StartRecording();
            return true;
        case kStop:
            if (code == gui::BN_CLICKED) StopRecording();
            return true;
        case kSteps: {
            const int selected = int(SendDlgItemMessage(kSteps, gui::LB_GETCURSEL));
            // Delete follows the selection only while idle. During a recording a selection is
            // cleared at once, -1 meaning no item, so no step can be picked for deletion while
            // steps are still arriving.
            if (!s.recording)
                EnableDlgItem(kDeleteButton, selected != -1);
            else if (selected != -1)
                SendDlgItemMessage(kSteps, gui::LB_SETCURSEL, gui::WPARAM(-1));
            return true;
        }
        case kDeleteButton:  // the button sends the delete command
            // The notification code matters only for the button; the delete command itself is
            // accepted with any code.
            if (code != gui::BN_CLICKED) return true;
            [[fallthrough]];
        case kDeleteCommand: {
            const int selected = int(SendDlgItemMessage(kSteps, gui::LB_GETCURSEL));
            if (selected < 0 || !s.timer) return true;
            TimingPattern steps = s.timer->PatternA();
            // The copy is edited and then set as a whole: with three steps and item 1 selected,
            // steps 0 and 2 remain and the shown count becomes 2.
            if (selected < int(steps.size())) steps.erase(steps.begin() + selected);
            s.timer->SetLearnedSequence(steps);
            FillStepList(this, s.timer->PatternA());
            s.stepsShown = int(steps.size());
            // Refilling the list dropped the selection, so there is nothing left to delete.
            EnableDlgItem(kDeleteButton, false);
            return true;
        }
        default: break;
    }
    return Dialog::OnCommand(id, code, ctl);
}

void TimerSequenceDlg::OnOK() {
    if (g_sequenceState.recording) StopRecording();
    EndDialog(gui::IDOK);
}

void TimerSequenceDlg::OnCancel() {
    State& s = g_sequenceState;
    // Recording has to end before the saved sequence is restored, or a later poll could add steps
    // to it.
    if (s.recording) StopRecording();
    if (s.timer) s.timer->SetLearnedSequence(s.saved);
    EndDialog(gui::IDCANCEL);
}

void TimerSequenceDlg::DrawStep(const gui::DrawItemStruct& item) {
    // An item id of all ones is how an owner-drawn list asks for its focus to be drawn when it has
    // no items.
    if (!item.dc || item.itemID == 0xFFFFFFFFu) return;
    // Pure focus changes are skipped. A selection change repaints the full row, and its white fill
    // also wipes the earlier selection frame.
    if (!(item.itemAction & (gui::ODA_DRAWENTIRE | gui::ODA_SELECT))) return;
    gui::DeviceContext& dc = *item.dc;
    const platform::Rect rc = item.rcItem;
    dc.FillRect(rc, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    const gui::Icon icon = LanguageIcon(unsigned(item.itemData), 16);
    if (!icon.IsNull()) dc.DrawIcon(rc.left + 2, rc.top + 2, icon);
    gui::TextMetrics tm;
    dc.GetTextMetrics(&tm);
    dc.SetBkMode(gui::TRANSPARENT);
    // The text is centred vertically: in a row 20 high, text 14 high starts 3 below the top.
    dc.TextOut(20, rc.top + (rc.Height() - tm.height) / 2, gui::GetListText(Item(kSteps), int(item.itemID)));
    // The selected row is marked by a frame one pixel inside its edges, not by other colours.
    if (item.itemState & gui::ODS_SELECTED) dc.DrawFocusRect({rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1});
}

gui::LRESULT TimerSequenceDlg::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    switch (msg) {
        case gui::WM_MEASUREITEM:
            if (wParam == kSteps) {
                reinterpret_cast<gui::MeasureItemStruct*>(lParam)->itemHeight = kItemHeight;
                return 1;
            }
            break;
        case gui::WM_DRAWITEM:
            if (wParam == kSteps) {
                DrawStep(*reinterpret_cast<const gui::DrawItemStruct*>(lParam));
                return 1;
            }
            break;
        case gui::WM_TIMER:
            if (wParam == kPollTimer) {
                // A tick that was already queued when the timer was killed can still arrive, so it
                // is dropped unless a recording is running.
                if (g_sequenceState.recording) OnPollTimer();
                return 0;
            }
            if (wParam == kAnimationTimer) {
                int& frame = g_sequenceState.animationFrame;
                // After the last frame the animation starts over at the first.
                frame = frame >= kLastFrame ? kFirstFrame : frame + 1;
                ShowAnimationFrame(this);
                return 0;
            }
            break;
        default: break;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

// The callback keeps the bare manager pointer, so the manager must outlive the services. With a
// null manager it is looked up anew from the data manager at each call. The callback gives false
// if the timer is not a PlindoTimer, no manager is found or the dialog is cancelled.
void InstallSequenceDialog(PlindoManagerServices& services, InterfaceManager* manager) {
    services.learnSequence = [manager](MeasurementManager* timer) {
        auto* t = dynamic_cast<PlindoTimer*>(timer);
        InterfaceManager* im = manager;
        if (!im)
            if (DataManager* dm = DataManager::Get()) im = dynamic_cast<InterfaceManager*>(dm->GetPlugAndPlay());
        return t && im && TimerSequenceDlg::Run(nullptr, im, t);
    };
}

}  // namespace acquisition_ui
