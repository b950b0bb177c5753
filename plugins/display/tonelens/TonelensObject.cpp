// Tonelens's object: its axes and colours, start-up with its start/stop button and sample buffers, the one
// input it takes by a drop, the slots it leaves alone, printing, help and its end.
#include <new>

#include "TonelensDisplay.h"
#include "DisplayTexts.h"
#include "TonelensTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayBase.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/window.h"

namespace tx = tonelens_texts;
using platform::Rect;

namespace {
void MakeColorEntry(ColorEntry& entry, COLORREF c) {
    entry.color = c;
    DisplayBase::CreatePenSet(entry);
}
void SetAxisTexts(AxisScale& axis, unsigned name, unsigned units) {
    axis.name = DisplayBase::LoadText(name);
    axis.unitText = DisplayBase::LoadText(units);
}
}  // namespace

TonelensDisplay::TonelensDisplay() {
    SetAxisTexts(timeAxis, tx::kTextTimeName, display_texts::kTextSecondsName);
    SetAxisTexts(amplitudeAxis, tx::kTextAmplitudeName, tx::kTextVolts);
    SetAxisTexts(magnitudeAxis, tx::kTextAmplitudeName, tx::kTextVolts);
    SetAxisTexts(frequencyAxis, tx::kTextFrequencyName, tx::kTextHertz);
    // A COLORREF keeps red in its low byte and blue in its third, so 0x05C0EE is red 238, green
    // 192, blue 5, an amber.
    MakeColorEntry(axisColor, 0x05C0EE);
    MakeColorEntry(plotColor, 0xFAFAFA);
    for (AxisScale* a : {&timeAxis, &frequencyAxis}) {
        a->horizontal = a->drawTicks = a->drawTickLabels = a->showName = a->showUnits = true;
        a->measureLabels = true;
    }
    frequencyAxis.wholeNumbers = true;
    timeAxis.exponentFlag = true;
    // The vertical pair differ from the horizontal ones: drawTickLabels and showUnits are not set
    // here and keep what AxisScale gives them.
    for (AxisScale* a : {&amplitudeAxis, &magnitudeAxis}) {
        a->horizontal = false;
        a->drawTicks = a->showName = true;
        a->measureLabels = true;
    }
    SetDefaults();
}

TonelensDisplay::~TonelensDisplay() {
    surface.LockDC();
    surface.PaintOffscreen(false, nullptr);
    ShowModel(false);
    delete runButton;
    runButton = nullptr;
    DeleteGroup(timeRangeButtons);
    DeleteGroup(frequencyRangeButtons);
    delete modelButton;
    delete exportButton;
    modelButton = exportButton = nullptr;
    FreeBuffers();
    surface.DeletePenSet(axisColor);
    surface.DeletePenSet(plotColor);
    surface.UnlockDC();
}

// Puts the settings back to their initial values and copies the four ranges into the axes, which
// hold the live ranges from then on; WriteState copies them back. The button and marker pointers
// are set to null without deleting anything, so call this only while the display owns none of
// them, or they leak.
void TonelensDisplay::SetDefaults() {
    settings = TonelensSettings{};
    timeAxis.minimum = settings.timeMinimum, timeAxis.maximum = settings.timeMaximum;
    amplitudeAxis.minimum = settings.amplitudeMinimum, amplitudeAxis.maximum = settings.amplitudeMaximum;
    frequencyAxis.minimum = settings.frequencyMinimum, frequencyAxis.maximum = settings.frequencyMaximum;
    magnitudeAxis.minimum = settings.magnitudeMinimum, magnitudeAxis.maximum = settings.magnitudeMaximum;
    timeRangeButtons[0] = timeRangeButtons[1] = timeRangeButtons[2] = nullptr;
    frequencyRangeButtons[0] = frequencyRangeButtons[1] = frequencyRangeButtons[2] = nullptr;
    modelButton = exportButton = runButton = nullptr;
    periodMarker = amplitudeMarker = phaseMarker = nullptr;
}

// Leaves the object as if it had no buffers: pointers null, fills 0, buffersReady false. It can
// run twice in a row, which Initialize relies on, calling it before allocating and again when an
// allocation fails.
void TonelensDisplay::FreeBuffers() {
    for (int i = 0; i < 2; ++i) {
        delete[] spectrumBuffers[i];
        delete[] waveformBuffers[i];
        spectrumBuffers[i] = nullptr;
        waveformBuffers[i] = nullptr;
        spectrumFill[i] = waveformFill[i] = 0;
    }
    spectrumWrite = nullptr;
    waveformWrite = nullptr;
    buffersReady = false;
}

// Sets up the window, the start/stop button, the options and the buffers, in that order. Answers
// 0, or 2 when a buffer could not be allocated.
TonelensDisplay::HRESULT TonelensDisplay::Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices* appearance,
                                                     Rect* area, platform::gui::Window* container, TaggedFile* defaults,
                                                     int32_t) {
    surface.window = container;
    services = s;
    DrawSurface::TakeAppearance(appearance);
    SetHelpTopic(2039);
    if (services) services->ClearToolBar();
    surface.LockDC();
    // A failed allocation gives null, not an exception, and is not an error here: set-up goes on
    // without the button, hence the tests of runButton in AddInput and RemoveInput.
    runButton = new (std::nothrow) ImageButton();
    if (runButton) {
        runButton->Create(235, 233, 234, 236, true, ImageButton::kToggleOnRelease, container);
        runButton->Enable();
        runButton->SetDown(false);
        if (hasInput)
            runButton->Show();
        else
            runButton->Hide();
    }
    // The record comes before the options are looked at, so the button groups below follow the
    // restored options.
    if (defaults) RestoreState(defaults);
    const TonelensOptions& o = settings.options;
    if (o.showFrequencyRangeButtons) ShowFrequencyRangeButtons(true);
    if (o.showTimeRangeButtons) ShowTimeRangeButtons(true);
    if (o.showButtons) ShowPanelButtons(true);
    Rect r = area ? *area : displayRect;
    SetRect(&r);
    SetTimeWindow(0.005);
    SetFrequencyMax(10000);
    SetMagnitudeMax(o.normalizeSpectrum ? 1 : 0.1);
    SetAmplitudeRange(0.1);
    surface.UnlockDC();

    FreeBuffers();
    bool failed = false;
    for (int i = 0; i < 2; ++i) {
        spectrumBuffers[i] = new (std::nothrow) double[kTonelensBufferLength]();
        waveformBuffers[i] = new (std::nothrow) WaveformPoint[kWaveformPoints]();
        // Failure is gathered over all four allocations; FreeBuffers then releases whichever
        // succeeded.
        failed = failed || !spectrumBuffers[i] || !waveformBuffers[i];
    }
    spectrumCurrent = waveformCurrent = 0;
    // Filling starts at element 1 because element 0 of a spectrum buffer holds the peak position,
    // as the saved-state reader checks. The test keeps the addition off a null pointer.
    spectrumWrite = spectrumBuffers[0] ? spectrumBuffers[0] + 1 : nullptr;
    waveformWrite = waveformBuffers[0];
    if (failed) {
        FreeBuffers();
        return 2;
    }
    buffersReady = true;
    triggerLevel = 0;
    triggerSlope = 0;
    triggerEnabled = true;
    triggerMode = 1;
    return 0;
}

// A second input is refused; the input's id is not written.
TonelensDisplay::HRESULT TonelensDisplay::AddInput(DataHandle*, int32_t*, int32_t) {
    if (hasInput) return -1;
    hasInput = true;
    if (runButton) runButton->Show();
    return 0;
}

// The input goes: the display takes a new one by the next drop.
TonelensDisplay::HRESULT TonelensDisplay::RemoveInput(int32_t) {
    surface.LockDC();
    hasInput = false;
    // Hidden, not deleted, so AddInput can show the same button again.
    if (runButton) runButton->Hide();
    surface.UnlockDC();
    return 0;
}

// New data is handled as toolbar command 0: nothing is changed and the answer is 3.
TonelensDisplay::HRESULT TonelensDisplay::DataHasChanged(int32_t, int32_t) { return ToolBarCommand(0, 0); }

TonelensDisplay::HRESULT TonelensDisplay::ToolBarCommand(int32_t, int32_t) {
    surface.LockDC();
    surface.UnlockDC();
    return 3;
}

TonelensDisplay::HRESULT TonelensDisplay::SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t,
                                                              int32_t, int32_t) {
    surface.LockDC();
    surface.UnlockDC();
    return 3;
}

TonelensDisplay::HRESULT TonelensDisplay::SetActive(int32_t) {
    surface.LockDC();
    surface.UnlockDC();
    return 0;
}

TonelensDisplay::HRESULT TonelensDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    surface.LockDC();
    surface.UnlockDC();
    return 3;
}

TonelensDisplay::HRESULT TonelensDisplay::OnTimer(int32_t) { return 0; }

TonelensDisplay::HRESULT TonelensDisplay::ExportData(const char16_t*) {
    surface.LockDC();
    surface.UnlockDC();
    return 3;
}

TonelensDisplay::HRESULT TonelensDisplay::ReservedQuery(int32_t, int32_t) { return 3; }

// A drop while no input is attached asks the host to attach the dropped data.
TonelensDisplay::HRESULT TonelensDisplay::DragDrop(int32_t, int32_t, int32_t phase, DataDropRecord* record) {
    // Only phase 4 acts; in the others the call just answers 0. hasInput is not set here but in
    // AddInput, so the display stays free for another drop until the host has really attached
    // something.
    if (phase == 4 && !hasInput && record && services) services->AddInputData(*record);
    return 0;
}

TonelensDisplay::HRESULT TonelensDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    return DefaultSize(preferred, minimum);
}

// The analyzer paces the run itself.
TonelensDisplay::HRESULT TonelensDisplay::GetSamplingMode(int32_t* drives, int32_t* raw) {
    return SamplingMode(true, drives, raw);
}

int TonelensDisplay::ShowHelp() {
    // The topic is 2039 after Initialize and 2029 while the settings dialog is open, so the same
    // call serves both.
    if (services) services->ShowHelp(u"Sonhelp.HLP", HelpTopic());
    return 0;
}

TonelensDisplay::HRESULT TonelensDisplay::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top,
                                                 int32_t right, int32_t bottom) {
    return RenderInto(*this, surface, target, {left, top, right, bottom}, displayRect);
}

void TonelensDisplay::Invalidate(const Rect& r) {
    if (!surface.window) return;
    // The rectangles here include their right and bottom edges, while the window call takes them
    // as excluded. {0, 0, 99, 49} becomes {0, 0, 100, 50}; without the added 1 the last column and
    // row would keep their old pixels.
    const Rect inclusive{r.left, r.top, r.right + 1, r.bottom + 1};
    surface.window->InvalidateRect(&inclusive, false);
}
