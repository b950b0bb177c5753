// The signal generator window: a form on the classic source's signal output. Values are clamped to the
// interface's limits (the amplitude and level limits grow with the output amplifier's scale) and go to
// the driver only while the output is live: started by hand, or armed in automatic mode during a run.
#include <algorithm>
#include <cmath>

#include "VeltrixTexts.h"
#include "acquisition/sources/SignalInterface.h"
#include "widgets/LanguagePictures.h"
#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "platform/gui/winapp.h"
#include "toolwindows/SetupWindow.h"
#include "toolwindows/ToolForms.h"
#include "toolwindows/SignalGenerator.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kGeneratorTemplate = 149;
constexpr uint32_t kGeneratorUpBitmap = 277, kGeneratorDownBitmap = 278, kGeneratorLargerBitmap = 308,
                   kGeneratorSmallerBitmap = 307, kGeneratorExpandBitmap = 238;
constexpr int kGeneratorHelpTopic = 154;
// Separate bits for SetChangeFlags, one for the sample rate and one for the output.
constexpr int kGeneratorChangeRate = 4, kGeneratorChangeOutput = 8;

// The code is what the source and driver are given. It is stored as the combo box's item data, so
// the order of the list can differ from the numbering.
struct GeneratorWaveformEntry {
    int code;
    unsigned text;
    unsigned icon;
};
// The combo box's order: the DC level first, then the interface's waveforms.
constexpr GeneratorWaveformEntry kGeneratorWaveforms[] = {
    {8, veltrix_texts::kTextSignalDcLevel, 289}, {0, veltrix_texts::kTextSignalWave0, 295},
    {1, veltrix_texts::kTextSignalWave1, 296},   {2, veltrix_texts::kTextSignalWave2, 288},
    {3, veltrix_texts::kTextSignalWave3, 294},   {4, veltrix_texts::kTextSignalWave4, 293},
    {5, veltrix_texts::kTextSignalWave5, 292},   {6, veltrix_texts::kTextSignalWave6, 291},
    {7, veltrix_texts::kTextSignalWave7, 290},
};
// SetWaveform hides these controls for the DC level, which has no frequency.
constexpr uint32_t kGeneratorFrequencyGroup[] = {1308, 1309, 1313, 1314, 1315, 1320, 1321, 1322};

std::u16string GeneratorDecimals(double value, int decimals) {
    WString text;
    text.Format(decimals == 0 ? u"%.0f" : u"%.3f", value);
    return text.ToU16();
}

void GeneratorEnable(gui::Window* view, uint32_t id, bool on) {
    if (gui::Window* w = view->GetDlgItem(id)) w->Enable(on);
}

// The frequency step: three decimals below 10, none from 10 up.
std::u16string GeneratorFrequencyStepText(double step) { return GeneratorDecimals(step, step < 10.0 ? 3 : 0); }

}  // namespace

// ---- Document and frame ----------------------------------------------------------------------------

bool SignalGeneratorDoc::CanCloseFrame(gui::FrameWnd* frame) {
    // The window is hidden and the close refused, so the view and its settings live on and the
    // output can still follow the runs.
    if (frame) frame->Show(gui::SW_HIDE);
    return false;
}

bool SignalGeneratorFrame::LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                                     gui::Window* parent, gui::CreateContext* ctx) {
    if (!MDIChildWnd::LoadFrame(module, resourceId, style & ~(gui::WS_THICKFRAME | gui::WS_MAXIMIZEBOX), parent, ctx))
        return false;
    // The size comes from the frame's own fields, which SizeFrame replaces once the controls can
    // be measured.
    SetPos(nullptr, 0, 0, width, height, gui::SWP_NOMOVE | gui::SWP_NOZORDER);
    return true;
}

gui::LRESULT SignalGeneratorFrame::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_GETMINMAXINFO) {
        // The base fills in its defaults first, then all the sizes are pinned to the fields. Code
        // that resizes the frame must set width and height before SetPos, or these limits would
        // hold the window at its old size.
        const gui::LRESULT r = MDIChildWnd::WindowProc(msg, wParam, lParam);
        if (auto* info = reinterpret_cast<gui::MinMaxInfo*>(lParam)) {
            info->maxSize = {width, height};
            info->minTrackSize = {width, height};
            info->maxTrackSize = {width, height};
        }
        return r;
    }
    if (msg == gui::WM_SETCURSOR) {
        gui::SetCursor(gui::Cursor::System(gui::IDC_ARROW));
        return 1;
    }
    return MDIChildWnd::WindowProc(msg, wParam, lParam);
}

// ---- View ------------------------------------------------------------------------------------------

SignalGeneratorView::SignalGeneratorView() : FormView(LanguageResources::Instance().GetLanguageModule(), kForm) {}

// outputs_ is hooked onto the list box's window; it lets go here, before the members are
// destroyed.
SignalGeneratorView::~SignalGeneratorView() { outputs_.Detach(); }

// Looked up at each use and not kept, so a replaced interface is noticed. Null without a data
// manager or when the interface is of another kind.
SignalInterface* SignalGeneratorView::Source() const {
    DataManager* dm = DataManager::Get();
    return dm ? dynamic_cast<SignalInterface*>(dm->GetSignalInterface()) : nullptr;
}

// outputOn has two meanings. By hand it says that the output runs; in automatic mode it says that
// the output is armed, and a recording or waiting run is needed as well. Without a data manager
// the state counts as idle.
bool SignalGeneratorView::IsLive() const {
    if (!Source() || !outputOn) return false;
    if (!automatic) return true;
    DataManager* dm = DataManager::Get();
    const int state = dm ? dm->GetRunState() : kRunIdle;
    return state == kRunRecording || state == kRunWaiting;
}

// Sends whether or not the output is live; that is for the callers to decide. 0 means taken, and a
// missing driver counts as a refusal with -1.
int SignalGeneratorView::SendOutput() {
    SignalInterface* source = Source();
    IZarvoInterfaceDriver* driver = source ? source->GetDriver() : nullptr;
    if (!driver) return -1;
    return waveform == kDcLevelWaveform ? driver->SetOutputLevel(level)
                                        : driver->SetOutputWaveform(waveform, frequency, amplitude);
}

// During a run a refused output ends the run: the box has gone. With no run going the box may have been
// pulled out and plugged in again: connected anew, it is given the output once more. A box that does not
// take it is shown as not connected, and the window says Off.
void SignalGeneratorView::OutputRefused() {
    DataManager* dm = DataManager::Get();
    // While reconnecting_ is set, this method and OnBoxConnected both return at once, so the
    // reconnection below can neither start another nor send the output twice.
    if (!dm || reconnecting_) return;
    // As a run starts, the start itself connects the box anew and begins again (the run is not aborted
    // under the start's feet).
    if (dm->IsRunStarting()) {
        dm->OutputRefusedAtStart();
        return;
    }
    const int state = dm->GetRunState();
    if (state == kRunRecording || state == kRunWaiting) {
        dm->AbortRun(Source());
        return;
    }
    reconnecting_ = true;
    const bool back = dm->ConnectClassicAnew();
    // The output is tried only after a successful connection.
    const bool taken = back && SendOutput() == 0;
    reconnecting_ = false;
    if (taken) return;
    // Needed when the box connected but refused the output. If the connection itself failed, there
    // is no new one to report as gone.
    if (back) dm->ClassicBoxGone();
    // With outputOn false IsLive is false too, so later changes of the fields stay in the window
    // and do not run into the same refusal.
    outputOn = false;
    CheckDlgButton(this, kOn, 0);
    CheckDlgButton(this, kOff, 1);
}

void SignalGeneratorView::OnBoxConnected() {
    // A box just connected does not have the window's output yet, so a live output is sent again.
    // A refusal here switches to Off without another attempt to connect.
    if (reconnecting_ || !IsLive()) return;
    if (SendOutput() == 0) return;
    outputOn = false;
    CheckDlgButton(this, kOn, 0);
    CheckDlgButton(this, kOff, 1);
}

// The fields' ranges follow the waveform; a refusal names each field by its caption.
void SignalGeneratorView::LimitNumbers() {
    // One field serves level and amplitude. The scale widens both ends of the level's range but
    // only the top of the amplitude's: with a scale of 2, a level range of -5 to 5 becomes -10 to
    // 10, and an amplitude range of 0 to 5 becomes 0 to 10.
    const bool dc = waveform == kDcLevelWaveform;
    numbers_.Limit(kValue, dc ? &level : &amplitude, dc ? minLevel * outputScale : minAmplitude,
                   dc ? maxLevel * outputScale : maxAmplitude * outputScale, CaptionName(*this, kValueLabel));
    numbers_.Limit(kFrequency, &frequency, minFrequency, maxFrequency, CaptionName(*this, kFrequencyLabel));
}

bool SignalGeneratorView::JudgeNumbers() {
    // The limits are set anew each time, because the waveform or scale may have changed since the
    // last judgement.
    LimitNumbers();
    return numbers_.JudgeAll();
}

// Setting the text raises the same notices as typing. The filling flag lets numbers_ tell them
// apart, and the field then counts as untouched. The member keeps its full value: 0.12345 is shown
// as 0.123 but not rounded.
void SignalGeneratorView::ShowNumber(uint32_t id, double value) {
    numbers_.SetFilling(true);
    SetDlgItemText(this, id, GeneratorDecimals(value, 3));
    numbers_.SetFilling(false);
    numbers_.Untouched(id);
}

// Clamps the value that the waveform uses, shows it, and sends it if the output is live. With
// maxLevel 5 and a scale of 2, a level of 12 becomes 10.
void SignalGeneratorView::ApplyAmplitude() {
    SignalInterface* source = Source();
    IZarvoInterfaceDriver* driver = source ? source->GetDriver() : nullptr;
    if (waveform == kDcLevelWaveform) {
        if (level < minLevel * outputScale)
            level = minLevel * outputScale;
        else if (level > maxLevel * outputScale)
            level = maxLevel * outputScale;
        ShowNumber(kValue, level);
        // For a live level a missing driver counts as a refusal, too.
        if (IsLive() && (!driver || driver->SetOutputLevel(level) != 0)) OutputRefused();
        return;
    }
    if (amplitude < minAmplitude)
        amplitude = minAmplitude;
    else if (amplitude > maxAmplitude * outputScale)
        amplitude = maxAmplitude * outputScale;
    ShowNumber(kValue, amplitude);
    // The amplitude's result is dropped: a refusal of a waveform is noticed when SendOutput sends
    // it whole.
    if (IsLive() && driver) (void)driver->SetOutputAmplitude(amplitude);
}

void SignalGeneratorView::ApplyFrequency() {
    if (frequency < minFrequency)
        frequency = minFrequency;
    else if (frequency > maxFrequency)
        frequency = maxFrequency;
    ShowNumber(kFrequency, frequency);
    SignalInterface* source = Source();
    IZarvoInterfaceDriver* driver = source ? source->GetDriver() : nullptr;
    // The frequency has no call of its own, so waveform and amplitude go along. This also happens
    // with the DC level set, which is why callers let ApplyAmplitude follow.
    if (IsLive() && driver) (void)driver->SetOutputWaveform(waveform, frequency, amplitude);
}

int SignalGeneratorView::StartOutput() {
    SignalInterface* source = Source();
    if (!source) return 0;
    // The values are clamped before they are sent, as SendOutput takes the members as they are.
    if (waveform != kDcLevelWaveform) ApplyFrequency();
    ApplyAmplitude();
    const int result = SendOutput();
    // Set before the refusal is handled: OutputRefused may switch it off again, and setting it
    // afterwards would undo that.
    outputOn = true;
    if (result != 0) OutputRefused();
    // This is the first attempt's result, even when OutputRefused has connected the box anew and
    // the output was then taken.
    return result;
}

// Leaves the buttons to the caller. Hardware that has not answered is not spoken to, but outputOn
// is cleared all the same; in automatic mode the next OnRunStarted sets it again.
void SignalGeneratorView::StopOutput() {
    SignalInterface* source = Source();
    if (!source) return;
    if (source->HardwareAnswered()) {
        if (IZarvoInterfaceDriver* driver = source->GetDriver()) {
            // Where the interface runs its generator apart from the level, the level alone would leave
            // the waveform running: the generator is stopped first.
            (void)driver->StopOutput();
            (void)driver->SetOutputLevel(0.0);
        }
    }
    outputOn = false;
}

void SignalGeneratorView::ShowSteps() {
    SetDlgItemText(this, kAmplitudeStep, GeneratorDecimals(SignalStepValue(kAmplitudeSteps, amplitudeStepIndex), 3));
    SetDlgItemText(this, kFrequencyStep,
                   GeneratorFrequencyStepText(SignalStepValue(kFrequencySteps, frequencyStepIndex)));
}

void SignalGeneratorView::SetWaveform(int code) {
    // Set first, because the calls below choose between level and amplitude by this member.
    waveform = code;
    SignalInterface* source = Source();
    if (source) source->SetOutputWaveform(code);
    if (IsLive()) StartOutput();
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kGeneratorChangeOutput);
    ApplyAmplitude();
    ShowSteps();
    ApplyFrequency();
    // The entry is found by its item data, since code and position differ: in the table's order
    // code 8 is first and code 0 second. CB_SETCURSEL sends no CBN_SELCHANGE, so this does not
    // call itself again.
    const int count = static_cast<int>(gui::SendDlgItemMessage(this, kWaveform, gui::CB_GETCOUNT));
    for (int i = 0; i < count; ++i)
        if (static_cast<int>(gui::SendDlgItemMessage(this, kWaveform, gui::CB_GETITEMDATA, gui::WPARAM(i))) == code) {
            gui::SendDlgItemMessage(this, kWaveform, gui::CB_SETCURSEL, gui::WPARAM(i));
            break;
        }
    for (const GeneratorWaveformEntry& e : kGeneratorWaveforms)
        if (e.code == code) gui::SetControlIcon(GetDlgItem(kWaveIcon), LoadLanguageIcon(e.icon, 32));
    const bool dc = code == kDcLevelWaveform;
    // LimitNumbers reads this label for the field's name, so a refusal speaks of the level or the
    // amplitude as shown.
    SetDlgItemText(this, kValueLabel,
                   LoadResString(dc ? veltrix_texts::kTextSignalDcLevel : veltrix_texts::kTextSignalAmplitude).ToU16());
    for (uint32_t id : kGeneratorFrequencyGroup)
        if (gui::Window* w = GetDlgItem(id)) w->Show(dc ? gui::SW_HIDE : gui::SW_SHOW);
    // ApplyFrequency above has sent a waveform if the output is live, even for the DC level. This
    // call puts the level back as the last thing the driver gets.
    ApplyAmplitude();
    if (!dc) ApplyFrequency();
}

// Flips the mode and nothing else decides the new one, so a caller who wants a certain mode first
// sets automatic to its opposite, as Load does.
void SignalGeneratorView::ToggleAutomatic() {
    if (automatic) {
        CheckDlgButton(this, kOn, 0);
        GeneratorEnable(this, kOn, true);
        CheckDlgButton(this, kOff, 1);
        GeneratorEnable(this, kOff, true);
        CheckDlgButton(this, kAutomatic, 0);
        outputOn = false;
    } else {
        // Runs while automatic is still false, so it enables On and Off and clears outputOn. The
        // lines below must therefore come after it: they lock the two buttons and arm the output.
        OnRunStopped();
        CheckDlgButton(this, kOn, 0);
        GeneratorEnable(this, kOn, false);
        CheckDlgButton(this, kOff, 1);
        GeneratorEnable(this, kOff, false);
        CheckDlgButton(this, kAutomatic, 1);
        outputOn = true;
        SignalInterface* source = Source();
        // Until a run starts the armed output rests at 0.
        if (IZarvoInterfaceDriver* driver = source ? source->GetDriver() : nullptr) (void)driver->SetOutputLevel(0.0);
    }
    automatic = !automatic;
    if (DataManager* dm = DataManager::Get()) dm->SetSignalOutputWithRun(automatic);
}

// In automatic mode the run switches the output on, and a refusal is returned to the caller. Set
// by hand, the output stays as it is. The buttons are locked in both modes.
int SignalGeneratorView::OnRunStarted() {
    int refused = 0;
    if (automatic) {
        CheckDlgButton(this, kOn, 1);
        CheckDlgButton(this, kOff, 0);
        refused = StartOutput();
    }
    for (uint32_t id : {kOn, kOff, kAutomatic, kRateUp, kRateDown}) GeneratorEnable(this, id, false);
    return refused;
}

int SignalGeneratorView::OnRunStopped() {
    StopOutput();
    // The output is off now, also when it was switched on by hand (a save, an opened experiment): the
    // buttons say so.
    CheckDlgButton(this, kOn, 0);
    CheckDlgButton(this, kOff, 1);
    // In automatic mode On and Off stay locked between runs, since the run works them.
    if (automatic) {
        GeneratorEnable(this, kOn, false);
        GeneratorEnable(this, kOff, false);
    } else {
        GeneratorEnable(this, kOn, true);
        GeneratorEnable(this, kOff, true);
    }
    for (uint32_t id : {kAutomatic, kRateUp, kRateDown}) GeneratorEnable(this, id, true);
    return 0;
}

int SignalGeneratorView::SetOutputValue(double value) {
    // NaN would slip through the clamping, as every comparison with it is false, and would reach
    // the driver.
    if (!std::isfinite(value)) return 0;
    (waveform == kDcLevelWaveform ? level : amplitude) = value;
    ApplyAmplitude();
    return 0;
}

void SignalGeneratorView::UpdateFromInterface(double scale) {
    // A smaller scale can leave the present value outside its range. With maxAmplitude 5, an
    // amplitude of 8 set at scale 2 becomes 5 at scale 1. The value not in use is clamped when
    // SetWaveform turns to it.
    outputScale = scale;
    ApplyAmplitude();
}

void SignalGeneratorView::RefreshOutputList() {
    gui::SendDlgItemMessage(this, kOutputs, gui::LB_RESETCONTENT);
    SignalInterface* source = Source();
    if (!source) return;
    // Zero to begin with, so without a driver there is no line for the current.
    int32_t voltage = 0, current = 0;
    if (IZarvoInterfaceDriver* driver = source->GetDriver()) driver->GetOutputCapabilities(&voltage, &current);
    const WString line0 = LoadResString(veltrix_texts::kTextSignalVoltageOutput);
    gui::SendDlgItemMessage(this, kOutputs, gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(line0.c_str()));
    outputs_.SetCheck(0, source->GetOutputVoltage() ? 1 : 0);
    if (current) {
        const WString line1 = LoadResString(veltrix_texts::kTextSignalCurrentOutput);
        gui::SendDlgItemMessage(this, kOutputs, gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(line1.c_str()));
        outputs_.SetCheck(1, source->GetOutputCurrent() ? 1 : 0);
    }
}

void SignalGeneratorView::OnOutputListChanged() {
    SignalInterface* source = Source();
    if (!source) return;
    IZarvoInterfaceDriver* driver = source->GetDriver();
    int32_t voltage = 0, current = 0;
    if (driver) driver->GetOutputCapabilities(&voltage, &current);
    DataManager* dm = DataManager::Get();
    auto follow = [&](int line, bool currentLine) {
        const int check = outputs_.GetCheck(line);
        const int now = currentLine ? source->GetOutputCurrent() : source->GetOutputVoltage();
        // -1 means there is no such line. A line that already agrees with the source is passed
        // over, so a mere selection sets no change flag.
        if (check == -1 || (check != 0) == (now != 0)) return;
        if (currentLine)
            source->SetOutputChannels(source->GetOutputVoltage(), check != 0);
        else
            source->SetOutputChannels(check != 0, source->GetOutputCurrent());
        // The driver gets what the source now holds, not the check mark, so the two do not drift
        // apart.
        if (driver) driver->EnableSignalOutput(source->GetOutputVoltage(), source->GetOutputCurrent());
        if (dm) dm->SetChangeFlags(kGeneratorChangeOutput);
    };
    follow(0, false);
    if (current) follow(1, true);
}

void SignalGeneratorView::SampleRateChanged(double hz) {
    // A negative rate stands for an unknown one.
    SetDlgItemText(this, kRate,
                   hz < 0 ? LoadResString(veltrix_texts::kTextSignalRateUnknown).ToU16() : GeneratorDecimals(hz, 0));
}

void SignalGeneratorView::SizeFrame(bool initial) {
    auto* frame = dynamic_cast<SignalGeneratorFrame*>(GetParentFrame());
    // The lowest control to be seen sets the height: the output list when expanded, otherwise the
    // expand button.
    gui::Window* bottom = GetDlgItem(expanded ? kOutputs : kExpand);
    if (!frame || !bottom) return;
    const platform::Rect f = frame->GetWindowRect();
    const platform::Rect b = bottom->GetWindowRect();
    // From the frame's top to 10 below that control: with the top at 100 and the control ending at
    // 420, the height is 330. The field is set before SetPos because the frame's size limits are
    // taken from it.
    frame->height = b.bottom + 10 - f.top;
    if (initial) {
        gui::Window* on = GetDlgItem(kOn);
        gui::Window* expand = GetDlgItem(kExpand);
        if (on && expand) {
            const platform::Rect o = on->GetWindowRect(), e = expand->GetWindowRect();
            if (GetAppearanceManager().IsRightToLeft()) {
                // Right to left the frame keeps its right edge and its left edge moves.
                const int left = e.right - f.right + o.left;
                // left is the On button's left edge, moved out by the gap between the expand
                // button and the frame's right edge. With the frame ending at 600, the button at
                // 580 and On starting at 300, left is 280 and the width 320.
                frame->width = std::max(1, f.right - left);
                platform::Rect placed{left, f.top, f.right, f.bottom};
                // The rectangles are in screen coordinates, but a child window is placed in its
                // parent's.
                if (gui::Window* parent = frame->GetParent()) placed = parent->ScreenToClient(placed);
                frame->SetPos(nullptr, placed.left, placed.top, frame->width, frame->height, gui::SWP_NOZORDER);
                return;
            }
            // One button width is left beyond On: with the frame at 50, On ending at 300 and an
            // expand button 20 wide, the width is 270.
            frame->width = o.right + e.Width() - f.left;
        }
    }
    frame->SetPos(nullptr, 0, 0, frame->width, frame->height, gui::SWP_NOMOVE | gui::SWP_NOZORDER);
}

void SignalGeneratorView::ToggleExpanded() {
    expanded = !expanded;
    // False keeps the width and the position; the height alone follows.
    SizeFrame(false);
}

void SignalGeneratorView::OnInitialUpdate() {
    FormView::OnInitialUpdate();
    // A second pass would add the waveforms again and flip the automatic mode back.
    if (initialised_) return;
    initialised_ = true;
    numbers_.SetTexts(ToolNumberTexts(CancelButton::none));
    outputs_.SubclassDlgItem(kOutputs, this);
    for (const GeneratorWaveformEntry& e : kGeneratorWaveforms) {
        const WString name = LoadResString(e.text);
        const auto at =
            gui::SendDlgItemMessage(this, kWaveform, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(name.c_str()));
        // The data goes to the index that the box returned, so it belongs to the right text even
        // if the box sorts its entries.
        gui::SendDlgItemMessage(this, kWaveform, gui::CB_SETITEMDATA, gui::WPARAM(at), gui::LPARAM(e.code));
    }
    // Comes after the combo box is filled, as it searches the box for the code, and before
    // LimitNumbers, which reads the label set here.
    SetWaveform(0);
    ToggleAutomatic();
    LimitNumbers();
    const unsigned ids[4] = {kGeneratorUpBitmap, kGeneratorDownBitmap, kGeneratorLargerBitmap, kGeneratorSmallerBitmap};
    // Kept in members because a control shows a bitmap without owning it; they have to last as
    // long as the window.
    for (int i = 0; i < 4; ++i) bitmaps_[i] = LoadLanguageBitmap(ids[i]);
    for (uint32_t id : {kValueUp, kFrequencyUp, kRateUp}) gui::SetControlBitmap(GetDlgItem(id), bitmaps_[0]);
    for (uint32_t id : {kValueDown, kFrequencyDown, kRateDown}) gui::SetControlBitmap(GetDlgItem(id), bitmaps_[1]);
    for (uint32_t id : {kAmplitudeStepUp, kFrequencyStepUp}) gui::SetControlBitmap(GetDlgItem(id), bitmaps_[2]);
    for (uint32_t id : {kAmplitudeStepDown, kFrequencyStepDown}) gui::SetControlBitmap(GetDlgItem(id), bitmaps_[3]);
    // A scroll size this small keeps scroll bars away when the collapsed frame hides part of the
    // form.
    SetScrollSizes(gui::MM_TEXT, {10, 10});
    expandBitmap_ = LoadLanguageBitmap(kGeneratorExpandBitmap);
    gui::SetControlBitmap(GetDlgItem(kExpand), expandBitmap_);
    RefreshOutputList();
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kGeneratorChangeRate);
    // Last of all, when the controls it measures are in place.
    SizeFrame(true);
}

void SignalGeneratorView::OnActivateView(bool activate, gui::View* activated, gui::View* deactivated) {
    FormView::OnActivateView(activate, activated, deactivated);
    if (!activate) return;
    if (gui::Window* combo = GetDlgItem(kWaveform)) combo->SetFocus();
    // The source's channels may have changed while another window was active, so the check marks
    // are read from it again.
    if (SignalInterface* source = Source()) {
        outputs_.SetCheck(0, source->GetOutputVoltage() ? 1 : 0);
        if (gui::SendDlgItemMessage(this, kOutputs, gui::LB_GETCOUNT) > 1)
            outputs_.SetCheck(1, source->GetOutputCurrent() ? 1 : 0);
    }
}

// The first switch takes the controls that judge the notification code themselves; what remains
// are plain buttons, for which only a click counts.
void SignalGeneratorView::OnCommandId(uint32_t id, uint32_t code) {
    const bool dc = waveform == kDcLevelWaveform;
    switch (id) {
        case kOn:
            if (code != gui::BN_CLICKED || !Source()) return;
            if (!JudgeNumbers()) {
                // The click may already have marked On. A refused number puts the mark back to
                // what the output really does.
                CheckDlgButton(this, kOn, outputOn ? 1 : 0);
                return;
            }
            CheckDlgButton(this, kOn, 1);
            CheckDlgButton(this, kOff, 0);
            StartOutput();
            return;
        case kOff:
            if (code != gui::BN_CLICKED) return;
            StopOutput();
            CheckDlgButton(this, kOn, 0);
            CheckDlgButton(this, kOff, 1);
            return;
        case kAutomatic:
            if (code == gui::BN_CLICKED) ToggleAutomatic();
            return;
        case kWaveform:
            if (code == gui::CBN_SELCHANGE) {
                const auto sel = gui::SendDlgItemMessage(this, kWaveform, gui::CB_GETCURSEL);
                if (sel >= 0)
                    SetWaveform(static_cast<int>(
                        gui::SendDlgItemMessage(this, kWaveform, gui::CB_GETITEMDATA, gui::WPARAM(sel))));
            }
            return;
        case kValue:
        case kFrequency: numbers_.Notice(id, code); return;
        case gui::IDOK:
            // The Enter key arrives as IDOK: the typed numbers are taken and sent without leaving
            // the field. The frequency goes first, so that with the DC level the level is sent
            // last.
            if (!JudgeNumbers()) return;
            ApplyFrequency();
            ApplyAmplitude();
            return;
        default: break;
    }
    if (code != gui::BN_CLICKED) return;
    const double aStep = SignalStepValue(kAmplitudeSteps, amplitudeStepIndex);
    const double fStep = SignalStepValue(kFrequencySteps, frequencyStepIndex);
    switch (id) {
        case kValueUp:
        case kValueDown:
            // A number typed but not yet taken is judged first, so the step goes on from what the
            // field shows. ApplyAmplitude then clamps the sum; a refused number stops the step.
            if (!JudgeNumbers()) break;
            (dc ? level : amplitude) += id == kValueUp ? aStep : -aStep;
            ApplyAmplitude();
            break;
        case kFrequencyUp:
        case kFrequencyDown:
            if (!JudgeNumbers()) break;
            frequency += id == kFrequencyUp ? fStep : -fStep;
            ApplyFrequency();
            break;
        case kAmplitudeStepDown:
            if (amplitudeStepIndex > 0) --amplitudeStepIndex;
            ShowSteps();
            break;
        case kAmplitudeStepUp:
            // The step table ends with 0.0. Looking one entry ahead keeps the index on the last
            // real step.
            if (kAmplitudeSteps[amplitudeStepIndex + 1] != 0.0) ++amplitudeStepIndex;
            ShowSteps();
            break;
        case kFrequencyStepDown:
            if (frequencyStepIndex > 0) --frequencyStepIndex;
            ShowSteps();
            break;
        case kFrequencyStepUp:
            if (kFrequencySteps[frequencyStepIndex + 1] != 0.0) ++frequencyStepIndex;
            ShowSteps();
            break;
        case kRateUp:
        case kRateDown:
            if (SignalInterface* source = Source()) {
                // The source knows which rates it can take, so it names the next one. The shown
                // rate is not written here but in SampleRateChanged.
                const double now = source->GetSampleRate();
                source->SetSampleRate(id == kRateUp ? source->NextSampleRateUp(now) : source->NextSampleRateDown(now));
            }
            break;
        case kExpand: ToggleExpanded(); break;
        default: break;
    }
}

gui::LRESULT SignalGeneratorView::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_JUDGE_NUMBER_FIELD) {
        // A field left: its number taken whole and sent on, or refused with the field's range.
        const bool dc = waveform == kDcLevelWaveform;
        // Copies from before the judgement; comparing them exactly is enough, since a number not
        // taken anew is still the same double. An unchanged field sends nothing to the driver.
        const double before[2] = {dc ? level : amplitude, frequency};
        LimitNumbers();
        numbers_.JudgeLeft(static_cast<uint32_t>(wParam));
        if (before[0] != (dc ? level : amplitude) || before[1] != frequency) {
            ApplyFrequency();
            ApplyAmplitude();
        }
        return 0;
    }
    if (msg == gui::WM_COMMAND) {
        const uint32_t id = gui::LOWORD(wParam), code = gui::HIWORD(wParam);
        if (id == kOutputs) {
            if (code == gui::LBN_SELCHANGE || code == gui::CLBN_CHKCHANGE) OnOutputListChanged();
            return 0;
        }
        OnCommandId(id, code);
        return 0;
    }
    if (msg == gui::WM_HELP) {
        if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), kGeneratorHelpTopic);
        return 1;
    }
    return FormView::WindowProc(msg, wParam, lParam);
}

// ---- Item 12 ---------------------------------------------------------------------------------------

int SignalGeneratorView::Save(TaggedFile& item) {
    SignalGeneratorSettings s;
    s.waveform = waveform;
    s.frequency = frequency;
    s.amplitude = amplitude;
    s.level = level;
    s.amplitudeStepIndex = amplitudeStepIndex;
    s.frequencyStepIndex = frequencyStepIndex;
    s.expanded = expanded;
    DataManager* dm = DataManager::Get();
    // The data manager's setting goes before the view's own, which counts only when there is no
    // data manager.
    s.automatic = dm ? dm->GetSignalOutputWithRun() : automatic;
    return WriteSignalGeneratorItem(item, s);
}

int SignalGeneratorView::Load(TaggedFile& item) {
    SignalGeneratorSettings s;
    // Filled with the present values first, so a value that the item does not hold stays as it is.
    s.waveform = waveform;
    s.frequency = frequency;
    s.amplitude = amplitude;
    s.level = level;
    s.expanded = expanded;
    s.automatic = automatic;
    const int error = ReadSignalGeneratorItem(item, s);
    // Returns before any member is changed, so a failed read leaves the window as it was.
    if (error) return error;
    frequency = s.frequency;
    amplitude = s.amplitude;
    level = s.level;
    // The old waveform still holds here, so the level or amplitude it uses is clamped; SetWaveform
    // below does the same for the loaded one.
    ApplyAmplitude();
    ApplyFrequency();
    amplitudeStepIndex = s.amplitudeStepIndex;
    frequencyStepIndex = s.frequencyStepIndex;
    expanded = s.expanded;
    // ToggleAutomatic flips the mode and brings buttons and driver along. For a saved true the
    // member is set to false here and comes out true.
    automatic = !s.automatic;
    ToggleAutomatic();
    SetWaveform(s.waveform);
    return 0;
}

void SignalGeneratorView::LoadLegacy(int code, double amp, double freq, double dcLevel, bool autoMode) {
    // A value that is not finite leaves the present one in place. The range is seen to in
    // SetWaveform at the end, which also keeps the present waveform when the code is out of range.
    if (std::isfinite(amp)) amplitude = amp;
    if (std::isfinite(freq)) frequency = freq;
    if (std::isfinite(dcLevel)) level = dcLevel;
    automatic = !autoMode;
    ToggleAutomatic();
    SetWaveform(code >= 0 && code <= kDcLevelWaveform ? code : waveform);
}

// ---- Template --------------------------------------------------------------------------------------

gui::DocTemplate* MakeSignalGeneratorTemplate(const platform::modules::Module* module) {
    return new gui::DocTemplate(
        module, kGeneratorTemplate, [] { return new SignalGeneratorDoc; }, [] { return new SignalGeneratorFrame; },
        [] {
            auto* view = new SignalGeneratorView;
            view->SetAutoDelete(true);
            return view;
        },
        true);
}

SignalGeneratorView* AsSignalGeneratorView(gui::View* view) { return dynamic_cast<SignalGeneratorView*>(view); }

// ---- The classic source's side ---------------------------------------------------------------------

namespace {

// Finds the view if the window has been made and does not make one; null otherwise.
SignalGeneratorView* ExistingSignalGeneratorView() {
    gui::WinApp* app = gui::WinApp::Get();
    gui::DocTemplate* t = app ? app->FindTemplate(u"Signal") : nullptr;
    if (!t) return nullptr;
    for (gui::Document* doc : t->Documents())
        for (gui::View* view : doc->Views())
            if (auto* generator = AsSignalGeneratorView(view)) return generator;
    return nullptr;
}

// Carries the classic source's requests to the windows. It keeps no pointer to the generator's
// view but looks it up at each call, so a view that is gone cannot be reached.
class GeneratorSourceWindows : public ClassicSourceWindows {
public:
    ClassicSourceWindows* others = nullptr;
    void ShowSignalGenerator(bool show) override {
        // False is passed over; hiding has its own method below.
        if (!show) return;
        if (SetupWindowHost* host = GetSetupWindowHost()) host->ShowSignalGenerator();
    }
    void HideSignalGenerator() override {
        SignalGeneratorView* view = ExistingSignalGeneratorView();
        if (gui::FrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->Show(gui::SW_HIDE);
    }
    void SetSignalOutputScale(double scale) override {
        // Without a view the scale goes nowhere from here.
        if (SignalGeneratorView* view = ExistingSignalGeneratorView()) view->UpdateFromInterface(scale);
    }
    void EditTimers(SignalInterface& source, Publisher* timer) override {
        if (others) others->EditTimers(source, timer);
    }
};

}  // namespace

ClassicSourceWindows* SignalGeneratorSourceWindows(ClassicSourceWindows* others) {
    static GeneratorSourceWindows windows;  // lives as long as the program's sources
    // All callers share one object, so a later call replaces the windows that EditTimers is passed
    // on to. others is not owned and may be null.
    windows.others = others;
    return &windows;
}
