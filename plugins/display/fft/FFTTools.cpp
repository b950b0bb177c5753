// What the user does with the FFT display outside the plot's mouse handling, and what it keeps: the tool
// bar and its commands, the spectrum as a new data set, deleting an input's data, keys, drops, the saved
// state and the per-type defaults, the text export.
#include <algorithm>
#include <cmath>
#include <memory>

#include "FFTDisplay.h"
#include "FFTSavedState.h"
#include "FFTTexts.h"
#include "base/DiskFile.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"

namespace ft = fft_texts;
using platform::Rect;
using platform::gui::Bitmap;

namespace {
// Turns tool bar commands, keys and drops into changes of the display or requests to the host, and
// moves settings and spectra to and from tagged records and text. Commands and keys act on
// activeInput, which a deletion may clear, so it is tested again before further use. Saving copies
// the display and its inputs into plain structures and writes those. Reading first fills the same
// structures with the current state, so a field the record lacks keeps its value. Nested records
// are handed out as raw pointers and owned here by a unique_ptr.
std::unique_ptr<TaggedFile> NestedRecord(TaggedFile& record, uint16_t tag, int occurrence) {
    TaggedFile* child = nullptr;
    if (record.ReadRecord(tag, &child, occurrence) != 0) return nullptr;
    return std::unique_ptr<TaggedFile>(child);
}

// These are Windows virtual-key codes, compared with the key argument of KeyDown; printable
// characters arrive in its other argument.
constexpr int kKeyBack = 0x08, kKeyDelete = 0x2E, kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyHome = 0x24,
              kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28, kKeyHelp = 0x2F;
}  // namespace

// ---------------------------------------------------------------- tool bar

int FFTDisplay::AddToolBarButtons() {
    if (!services) return 0;
    // In the order of the bar; the host's own button has no key.
    const ToolBarButton bar[] = {
        {toolBar[0], 10, 0, ft::kTextAutoScaleName, ft::kTextAutoScaleTip, 227},
        {toolBar[2], 11, 2, ft::kTextSmartToolName, ft::kTextSmartToolTip, 30000},
        {toolBar[3], 12, 0, ft::kTextNewDataName, ft::kTextNewDataTip, 30017},
        {toolBar[4], 0, 3, 0, 0, 0},
        {toolBar[5], 13, 0, ft::kTextDeleteName, ft::kTextDeleteTip, 30006},
        {toolBar[6], 19, 1, ft::kTextOptionsName, ft::kTextOptionsTip, 202, 1},
    };
    AddButtons(bar);
    // The menu hangs on button 19, so it is built only when that button is shown.
    if (toolBar[6]) {
        // The ids are the commands ToolBarCommand handles, and -1 marks a separator.
        struct Entry {
            int id;
            unsigned text;
        } entries[] = {{1903, ft::kTextDoubleLength},
                       {1902, ft::kTextHalveLength},
                       {-1, 0},
                       {1901, ft::kTextRelativeEntry},
                       {-1, 0},
                       {1904, ft::kTextWidth1},
                       {1905, ft::kTextWidth2},
                       {1906, ft::kTextWidth3},
                       {-1, 0},
                       {1907, ft::kTextApplyToAll}};
        ToolBarMenuItemRecord r{};  // a separator carries the text the entry before it left
        for (const Entry& e : entries) {
            r.itemId = e.id;
            // Entries start unchecked; UpdateToolBarStates sets the marks from the active input.
            r.checked = 0;
            if (e.text) LoadText(e.text).CopyTo(r.text, 64);
            services->AddToolBarMenuItem(19, r);
        }
    }
    return 0;
}

void FFTDisplay::UpdateToolBarStates(FFTInput* in) {
    if (!services || !in) return;
    if (toolBar[0]) services->SetToolBarButtonState(10, 0);
    // The smart tool's button alone stays pressed, while the tool is on; the others start an
    // action and are released.
    if (toolBar[2]) services->SetToolBarButtonState(11, in->firstMarker ? 1 : 0);
    if (toolBar[3]) services->SetToolBarButtonState(12, 0);
    if (toolBar[5]) services->SetToolBarButtonState(13, 0);
    if (!toolBar[6]) return;
    services->SetToolBarButtonState(19, 0);
    services->CheckToolBarMenuItem(19, 1901, RelativeMode() ? 1 : 0);
    // The three widths behave as one choice: all marks are cleared, then one is set. Width 2 marks
    // 1905, 3 or more marks 1906, anything smaller 1904.
    for (int id : {1904, 1905, 1906}) services->CheckToolBarMenuItem(19, id, 0);
    services->CheckToolBarMenuItem(19, in->lineWidth == 2 ? 1905 : in->lineWidth >= 3 ? 1906 : 1904, 1);
    services->CheckToolBarMenuItem(19, 1907, applyToAll ? 1 : 0);
}

FFTDisplay::HRESULT FFTDisplay::ToolBarCommand(int32_t command, int32_t) {
    if (!activeInput) return 0;
    LockDC();
    FFTInput& in = *activeInput;
    switch (command) {
        case 10: RescaleToSpectra(); break;
        case 11:
            if (in.firstMarker)
                SmartToolOff(in);
            else
                SmartToolOn(in);
            break;
        case 12: SpectrumAsData(in); break;
        case 13: ConfirmDeleteInputData(); break;
        case 19: EditSettings(0); break;
        case 1901:
            SetAmplitudeMode(!RelativeMode());
            // Relative and absolute amplitudes need different axis ranges, so the axes are fitted
            // again after the switch.
            RescaleToSpectra();
            break;
        case 1902: SetTransformLength(-1); break;
        case 1903: SetTransformLength(1); break;
        // The command number gives the width: 1904 is 1, 1905 is 2 and 1906 is 3.
        case 1904:
        case 1905:
        case 1906: in.lineWidth = command - 1903; break;
        case 1907: ToggleFlag(applyToAll); break;
        default: break;
    }
    // A command may have removed the active input (deleting its data).
    if (activeInput) {
        // The width is copied after every command, so turning the option on brings the other
        // inputs into line at once. It uses activeInput, because the reference taken above may no
        // longer hold after a deletion.
        if (applyToAll)
            for (int i = 0; i < inputCount; ++i) inputs[i].lineWidth = activeInput->lineWidth;
        UpdateToolBarStates(activeInput);
    }
    Invalidate(displayArea);
    Layout();
    UnlockDC();
    return 0;
}

// The shown spectrum as a new data set of the host (frequency, amplitude); an input without a spectrum
// gives an empty data set of its own shape.
void FFTDisplay::SpectrumAsData(FFTInput& in) {
    if (!services) return;
    const SpectrumBuffer* b = in.Shown();
    // Written as a negation so that a rate that is not a number also counts as no spectrum.
    if (!(in.spectrumRate > 0) || !b || in.ShownCount() == 0) {
        ChannelSensorInfo source = in.source;
        ChannelMeasurementInfo shape[10];
        std::copy(std::begin(in.measurements), std::end(in.measurements), shape);
        if (services->CreateDataSource(&source, shape) != 0) ShowMessageById(ft::kTextEmptyCopyFailed, 1, nullptr, 0);
        return;
    }
    ChannelSensorInfo source{};
    FormatText(ft::kTextSpectrumName, in.source.name).CopyTo(source.name, 128);
    FormatText(ft::kTextSpectrumDescription, fftSize, in.source.name, sampleRate).CopyTo(source.description, 512);
    source.dimensionCount = 2;
    source.enabled = 1;
    ChannelMeasurementInfo m[2]{};
    WString(frequencyInfo.name).CopyTo(m[0].name, 128);
    WString(frequencyInfo.units).CopyTo(m[0].units, 128);
    // The limits of the new data set are those the axes show now, not the extremes of the
    // spectrum.
    m[0].upperLimit = frequency.maximum, m[0].lowerLimit = frequency.minimum;
    m[0].resolution = in.measurements[0].resolution;
    // Kind 3 marks the values as frequencies: ComputeStoredSpectrum then takes such a data set as
    // a finished spectrum and does not transform it again.
    m[0].kind = 3;
    WString(amplitudeInfo.name).CopyTo(m[1].name, 128);
    WString(amplitudeInfo.units).CopyTo(m[1].units, 128);
    m[1].upperLimit = amplitude.maximum, m[1].lowerLimit = amplitude.minimum;
    m[1].resolution = in.measurements[1].resolution;
    m[1].kind = in.measurements[1].kind;
    if (services->CreateDataSource(&source, m) != 0) {
        ShowMessageById(ft::kTextSpectrumDataFailed, 1, nullptr, 0);
        return;
    }
    const double peak = PeakValue(in);
    // Values begin at element 1, so the highest index read is points; the bound keeps it inside
    // the array.
    const int points = std::min(int(in.binCount), kSpectrumElements - 1);
    for (int i = 0; i < points; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        // The bins divide zero to half the sampling rate evenly: with 512 bins at a rate of 1000,
        // bin 128 lies at 128 / 512 * 1000 / 2 = 125. The division must be a floating-point one,
        // or every bin would give 0.
        s.values[0] = i / in.binCount * in.spectrumRate / 2;
        const double v = b->element[i + 1];
        // In relative mode the values are fractions of the peak; a peak of zero gives zeros
        // instead of a division by zero.
        s.values[1] = RelativeMode() ? (peak != 0 ? v / peak : 0.0) : v;
        services->AddGeneratedSample(&s);
    }
}

int FFTDisplay::ConfirmDeleteInputData() {
    if (!activeInput || !services) return 0;
    const int answer = AskById(ft::kTextDeleteQuestion, ft::kTextDeleteDetail, ft::kTextDeleteYes, ft::kTextDeleteNo);
    // Answer 1 deletes and returns the host's result; any other answer is returned less one, so 2
    // gives 1. The removal may clear activeInput, so callers must not use their input afterwards.
    if (answer == 1) return services->RemoveInputData(activeInput->handle);
    return answer - 1;
}

void FFTDisplay::ShowHelp() {
    if (services) services->ShowHelp(LoadText(ft::kTextHelpFile).c_str(), CurrentDialog());
}

// ---------------------------------------------------------------- keys and drops

FFTDisplay::HRESULT FFTDisplay::KeyDown(int32_t key, int32_t character, int32_t flags) {
    if (!activeInput) return 0;
    LockDC();
    FFTInput& in = *activeInput;
    // This bit of the flags is handed to the scroll methods, which get a step of a fifth of the
    // visible range.
    const bool widen = (flags & 4) != 0;
    const double x = 0.2 * frequency.range, y = 0.2 * amplitude.range;
    beepArmed = true;
    // The characters are looked at only when no key code came with the call.
    if (key != 0) {
        switch (key) {
            case kKeyBack:
            case kKeyDelete:
                if (toolBar[5]) ConfirmDeleteInputData();
                break;
            case kKeyPageUp:
            case kKeyPageDown: {
                const int step = key == kKeyPageUp ? 1 : -1;
                // The index is checked before it reaches the rate table. It is not changed here:
                // SampleRateChanged sets it from the rate the host reports.
                if (sampleRateIndex + step < 0 || sampleRateIndex + step >= kRateCount)
                    Beep();
                else if (services)
                    services->SetSampleRate(kSampleRateTable[sampleRateIndex + step]);
                break;
            }
            case kKeyHome: in.offset = 0; break;
            case kKeyLeft:
            case kKeyRight:
            case kKeyUp:
            case kKeyDown: {
                // With the smart tool on, its front point moves one pixel; else the axis moves.
                const int front = in.firstMarker ? in.markerOrder[0] : 3;
                if (front >= 0 && front <= 2) {
                    const platform::Point at = in.markerPixels[front == 0 ? 0 : 1];
                    const int dx = key == kKeyLeft ? -1 : key == kKeyRight ? 1 : 0;
                    // Pixel rows count downwards, so the up key subtracts.
                    const int dy = key == kKeyUp ? -1 : key == kKeyDown ? 1 : 0;
                    const int previous = dragMode;
                    // DragMarker chooses the point and its free directions by dragMode, so the
                    // mode is lent for one call and put back: 6 moves the first point, 9 the
                    // second.
                    dragMode = front == 0 ? 6 : 9;
                    DragMarker(in, at.x + dx, at.y + dy);
                    dragMode = previous;
                    // This path leaves early because DragMarker has already redrawn the tool and
                    // the display needs no repaint; it must release the lock itself.
                    UnlockDC();
                    return 0;
                }
                if (key == kKeyLeft) ScrollFrequency(-x, widen);
                if (key == kKeyRight) ScrollFrequency(x, widen);
                if (key == kKeyUp) ScrollAmplitude(y, widen);
                if (key == kKeyDown) ScrollAmplitude(-y, widen);
                break;
            }
            case kKeyHelp: ShowHelp(); break;
            default: break;
        }
    } else if (character == u'+' || character == u'=') {
        // The offset changes by a tenth of the amplitude range, so the step looks the same at any
        // zoom; the Home key sets it back to zero.
        in.offset += 0.1 * amplitude.range;
    } else if (character == u'-' || character == u'_') {
        in.offset -= 0.1 * amplitude.range;
    } else if (character == u'S' || character == u's') {
        ToggleFlag(showUpdateRate);
    }
    Invalidate(displayArea);
    UnlockDC();
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    FFTInput* target = nullptr;
    // The frame shows what a drop would do: the whole display while it has no inputs, a legend
    // entry whose data would be replaced, or the plot for data to be added.
    Rect area{displayArea.left + 2, displayArea.top + 2, displayArea.right - 2, displayArea.bottom - 2};
    if (inputCount > 0 && x >= displayArea.left && x <= displayArea.right && y >= displayArea.top &&
        y <= displayArea.bottom) {
        area = plotArea;
        for (int i = 0; i < inputCount; ++i) {
            const Rect& e = inputs[i].legend;
            // A hidden legend may still have rectangles and an unused input has no data to
            // replace, so both are passed over.
            if (legendVisible && inputs[i].handle && x >= e.left && x <= e.right && y >= e.top && y <= e.bottom) {
                target = &inputs[i];
                area = e;
                break;
            }
        }
    }
    if (phase == DragPhase::Enter) {
        // A new drag starts with no frame placed, whatever the last one left behind.
        markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        MoveMarker(area);
    } else if (phase == DragPhase::Over) {
        MoveMarker(area);
    } else if (phase == DragPhase::Leave) {
        EraseMarker();
    } else if (phase == DragPhase::Drop) {
        // The frame is taken away before the host changes the data and with it possibly the
        // display.
        EraseMarker();
        if (services && record) {
            if (target)
                services->ReplaceInputData(target->handle, *record);
            else
                services->AddInputData(*record);
        }
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- saved state

void FFTDisplay::ToSaved(FFTSavedDisplay& d) const {
    std::copy(std::begin(toolBar), std::end(toolBar), d.toolBar);
    d.showGrid = showGrid, d.showFFTSize = showFFTSize, d.showSampleRate = showSampleRate;
    d.xAxisVisible = xAxisVisible, d.yAxisVisible = yAxisVisible, d.legendVisible = legendVisible;
    d.showUpdateRate = showUpdateRate, d.applyToAll = applyToAll, d.drivesSampling = drivesSampling;
    d.latestRunOnly = latestRunOnly;
    std::copy(std::begin(frequency.flags), std::end(frequency.flags), d.frequencyFlags);
    std::copy(std::begin(amplitude.flags), std::end(amplitude.flags), d.amplitudeFlags);
    d.frequencyMinimum = frequency.minimum, d.frequencyMaximum = frequency.maximum;
    d.amplitudeMinimum = amplitude.minimum, d.amplitudeMaximum = amplitude.maximum;
    // Without an active input 0 is stored, the same input RestoreState falls back to.
    d.activeId = activeInput ? activeInput->index : 0;
    // The rate is kept as its index in the table and half the transform length is not kept, as
    // FromSaved derives it.
    d.fftSize = fftSize, d.sampleRateIndex = sampleRateIndex;
}

void FFTDisplay::FromSaved(const FFTSavedDisplay& d) {
    std::copy(std::begin(d.toolBar), std::end(d.toolBar), toolBar);
    showGrid = d.showGrid, showFFTSize = d.showFFTSize, showSampleRate = d.showSampleRate;
    xAxisVisible = d.xAxisVisible, yAxisVisible = d.yAxisVisible, legendVisible = d.legendVisible;
    showUpdateRate = d.showUpdateRate, applyToAll = d.applyToAll, drivesSampling = d.drivesSampling;
    latestRunOnly = d.latestRunOnly;
    std::copy(std::begin(d.frequencyFlags), std::end(d.frequencyFlags), frequency.flags);
    // The sixth flag is left out because it is the relative mode, which has to go through
    // SetAmplitudeMode.
    for (int i = 0; i < 5; ++i) amplitude.flags[i] = d.amplitudeFlags[i];
    frequency.minimum = d.frequencyMinimum, frequency.maximum = d.frequencyMaximum;
    // The mode first: the stored range wins over the one the relative mode sets.
    SetAmplitudeMode(d.amplitudeFlags[5] != 0);
    // A limit the record did not hold is not taken from the structure, so the one SetAmplitudeMode
    // left stays.
    if (d.amplitudeMinimumRead) amplitude.minimum = d.amplitudeMinimum;
    if (d.amplitudeMaximumRead) amplitude.maximum = d.amplitudeMaximum;
    // halfSize becomes the bin count of a live block in FinishBlock, so it must change together
    // with fftSize.
    fftSize = d.fftSize, halfSize = fftSize / 2;
    sampleRateIndex = d.sampleRateIndex;
}

void FFTDisplay::ToSaved(const FFTInput& in, FFTSavedInput& s) const {
    std::copy(std::begin(in.options), std::end(in.options), s.options);
    s.lineWidth = in.lineWidth;
    s.smartToolOn = in.firstMarker, s.deltaOn = in.secondMarker;
    s.toolFrequency = in.markerValues[0], s.toolAmplitude = in.markerValues[1];
    s.deltaFrequency = in.markerValues[2], s.deltaAmplitude = in.markerValues[3];
    s.verticalOffset = in.offset;
    s.spectrumRate = in.spectrumRate;
    s.pointCount = in.binCount;
    const SpectrumBuffer* b = in.Shown();
    // Elements 0 to binCount are copied, one more than there are bins, so 512 bins need 513 places
    // and binCount must stay below the capacity.
    s.hasSpectrum = b && in.ShownCount() > 0 && in.binCount > 0 && in.binCount < kFFTSavedValues;
    if (s.hasSpectrum) std::copy(b->element, b->element + int(in.binCount) + 1, s.values);
}

void FFTDisplay::FromSaved(const FFTSavedInput& s, FFTInput& in) {
    std::copy(std::begin(s.options), std::end(s.options), in.options);
    in.lineWidth = s.lineWidth;
    in.firstMarker = s.smartToolOn, in.secondMarker = s.deltaOn;
    in.markerValues[0] = s.toolFrequency, in.markerValues[1] = s.toolAmplitude;
    in.markerValues[2] = s.deltaFrequency, in.markerValues[3] = s.deltaAmplitude;
    in.offset = s.verticalOffset;
    // Empties both buffers, so an input restored without a spectrum shows none.
    ResetBuffers(in);
    SpectrumBuffer* b = in.Filling();
    if (!s.hasSpectrum || !b) return;
    in.spectrumRate = s.spectrumRate;
    in.binCount = s.pointCount;
    const int p = int(s.pointCount);
    // The spectrum goes into the buffer being filled, and SwapBuffers then makes it the shown one,
    // the same path a computed spectrum takes.
    std::copy(s.values, s.values + p + 1, b->element);
    // The count has to be set before the swap: a shown buffer with a count of zero is treated as
    // having no spectrum.
    in.counts[in.filling] = p;
    SwapBuffers(in);
}

FFTDisplay::HRESULT FFTDisplay::SaveState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    FFTSavedDisplay d;
    ToSaved(d);
    WriteFFTDisplay(*record, d);
    int failed = 0;
    for (int i = 0; i < inputCount && failed == 0; ++i) {
        TaggedFile child;
        if (child.Create(0, true) != 0) break;  // the inputs written so far stay
        auto s = std::make_unique<FFTSavedInput>();
        ToSaved(inputs[i], *s);
        WriteFFTInput(child, *s);
        // A failed write ends the loop through its condition; the file's own error is returned if
        // it has one, else the general one.
        if (record->WriteRecord(kFFTTagInputRecord, child) != 0)
            failed = record->GetFileError() ? record->GetFileError() : TaggedFile::kIoError;
    }
    UnlockDC();
    return failed ? failed : record->GetError();
}

FFTDisplay::HRESULT FFTDisplay::RestoreState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    FFTSavedDisplay d;
    ToSaved(d);
    // No input has the id -1, so a record without an active id can be told from one that names an
    // input.
    d.activeId = -1;
    ReadFFTDisplay(*record, d);
    FromSaved(d);
    for (int i = 0; i < inputCount; ++i) {
        // Occurrences count from 1, inputs from 0. When the records run out, the remaining inputs
        // keep their present state.
        std::unique_ptr<TaggedFile> child = NestedRecord(*record, kFFTTagInputRecord, i + 1);
        if (!child) break;
        auto s = std::make_unique<FFTSavedInput>();
        ToSaved(inputs[i], *s);
        // ToSaved has just copied the present spectrum; without this line a record that has none
        // would bring it back as if it were stored.
        s->hasSpectrum = false;
        ReadFFTInput(*child, *s);
        FromSaved(*s, inputs[i]);
        // Saved inputs carry the flags but not the drawing order, so it is derived again once the
        // flags are in place.
        ResetSmartToolOrder(inputs[i]);
    }
    Layout();
    if (services) {
        // The host is asked for the rate of the restored index; sampleRate itself follows when
        // SampleRateChanged reports it.
        services->SetSampleRate(kSampleRateTable[sampleRateIndex]);
        // The old buttons go before AddToolBarButtons adds those the restored flags select.
        services->ClearToolBar();
    }
    AddToolBarButtons();
    // An id the display does not have is taken as input 0.
    const int id = d.activeId >= 0 && d.activeId < std::max(inputCount, 1) ? d.activeId : 0;
    SetActiveInput(inputs[id]);
    UpdateToolBarStates(activeInput);
    Invalidate(displayArea);
    UnlockDC();
    return record->GetError();
}

// The per-type defaults that Initialize reads: the display's fields and the first input's settings, which
// new inputs start from.
void FFTDisplay::ReadDefaults(TaggedFile& defaults) {
    FFTSavedDisplay d;
    ToSaved(d);
    ReadFFTDisplay(defaults, d);
    FromSaved(d);
    if (std::unique_ptr<TaggedFile> child = NestedRecord(defaults, kFFTTagInputRecord, 1)) {
        auto s = std::make_unique<FFTSavedInput>();
        ToSaved(templateInput, *s);
        s->hasSpectrum = false;
        ReadFFTInput(*child, *s);
        // Only the options and the line width become defaults; marker positions and the offset in
        // the record are not taken over.
        std::copy(std::begin(s->options), std::end(s->options), templateInput.options);
        templateInput.lineWidth = s->lineWidth;
    }
}

// The per-type defaults edited in the dialog's defaults variant and written back as the display's
// fields and one input record.
FFTDisplay::HRESULT FFTDisplay::EditPreferences(TaggedFile* defaults, IZarvoDisplayServices* substitute) {
    if (!defaults) return 4;
    // The substitute takes the place of the display's services and stays there after the call.
    if (substitute) services = substitute;
    activeInput = nullptr;
    InitInput(inputs[0], 0);
    activeInput = &inputs[0];
    ReadDefaults(*defaults);
    // ReadDefaults fills the template only, while the dialog works on the active input, so the
    // settings are copied across.
    std::copy(std::begin(templateInput.options), std::end(templateInput.options), inputs[0].options);
    inputs[0].lineWidth = templateInput.lineWidth;
    // A dialog that does not end with 0 returns 4 before anything in the record is touched.
    if (EditSettings(9) != 0) return 4;
    // Emptied first, so the record ends up with one input record and not the old one beside the
    // new. From here on a failure returns 2 with the old defaults already gone.
    defaults->Clear();
    FFTSavedDisplay d;
    ToSaved(d);
    WriteFFTDisplay(*defaults, d);
    TaggedFile child;
    if (child.Create(0, true) != 0) return 2;
    auto s = std::make_unique<FFTSavedInput>();
    ToSaved(inputs[0], *s);
    // Defaults describe settings, so no spectrum is written with them.
    s->hasSpectrum = false;
    WriteFFTInput(child, *s);
    return defaults->WriteRecord(kFFTTagInputRecord, child) == 0 ? 0 : 2;
}

// ---------------------------------------------------------------- export

FFTDisplay::HRESULT FFTDisplay::ExportData(const char16_t* fileName) {
    if (!activeInput || !activeInput->handle || !fileName) return -1;
    const FFTInput& in = *activeInput;
    // Written beside the target and put in its place when complete: a failed export keeps the old file.
    DiskFile file;
    if (file.OpenForSave(WString(fileName), kEncodingAnsi) != 0) return -1;
    file.WriteLine(WString(in.source.name));
    WString heading =
        LoadText(ft::kTextFrequencyName) + WString(u" (") + LoadText(ft::kTextFrequencyUnits) + WString(u")\t");
    if (RelativeMode()) {
        // The relative heading has no unit, as the values are plain ratios to the peak.
        heading += LoadText(ft::kTextRelativeAmplitude);
    } else {
        heading += WString(in.measurements[1].name);
        if (in.measurements[1].units[0]) heading += WString(u" (") + WString(in.measurements[1].units) + WString(u")");
    }
    file.WriteLine(heading);
    const SpectrumBuffer* b = in.Shown();
    const double peak = PeakValue(in);
    // An input without a spectrum still gives a file, with its name and the column heading but no
    // rows.
    const int points = b && in.ShownCount() > 0 ? std::min(int(in.binCount), kSpectrumElements - 1) : 0;
    for (int i = 0; i < points; ++i) {
        // The same scale as in SpectrumAsData: with 1024 bins at a rate of 8000, row 256 is at
        // 0.25 * 8000 * 0.5 = 1000.
        const double f = i / in.binCount * in.spectrumRate * 0.5;
        const double v = RelativeMode() ? (peak != 0 ? b->element[i + 1] / peak : 0.0) : b->element[i + 1];
        // The numbers have as many decimals as the axis labels, so zooming an axis can change the
        // precision of the exported text.
        file.WriteLine(FormatNumber(f, frequency.ticks.decimals) + WString(u"\t") +
                       FormatNumber(v, amplitude.ticks.decimals));
    }
    return file.Commit() == 0 ? 0 : -1;
}
