// The Scope's saved state: its settings and each input's last sweep in the page's tagged record, the
// same layout as the per-type defaults, and the text export of the active input's last sweep.
#include <algorithm>
#include <memory>

#include "DisplayTexts.h"
#include "ScopeDisplay.h"
#include "base/DiskFile.h"
#include "base/TaggedFile.h"

using platform::Rect;

namespace {
// Copies the settings only, not the sweep. Besides feeding the writer, the copy is the starting
// value in ReadInputSettings, which is how a field missing from the record keeps the input's
// present setting.
ScopeSavedInput SavedOf(const ScopeInput& in) {
    ScopeSavedInput s;
    s.showName = in.showName, s.showRun = in.showRun, s.option4 = in.option4;
    s.showScaleControl = in.showScaleControl, s.lineWidth = in.lineWidth, s.scaleIndex = in.scaleIndex;
    s.offset = in.offset, s.cursorsOn = in.cursorsOn, s.crossX = in.crossX, s.crossY = in.crossY;
    s.deltaOn = in.deltaOn, s.deltaX = in.deltaX, s.deltaY = in.deltaY;
    return s;
}
}  // namespace

// The sampling rate itself is not in the record, only its table index; ReadSettings looks the rate
// up again. With no active input, slot 0 is written as the active one.
void ScopeDisplay::WriteSettings(TaggedFile& r) {
    ScopeSavedDisplay d;
    for (int i = 0; i < 6; ++i) d.showButton[i] = showButton[i];
    d.showGrid = showGrid, d.showStrip = showStrip, d.showPanels = showPanels;
    d.showSweepRate = showSweepRate, d.applyToAll = applyToAll;
    d.activeIndex = activeInput ? activeInput->slot : 0;
    d.timeBaseIndex = timeBaseIndex, d.rateIndex = rateIndex, d.timeMode = timeMode;
    d.xStart = xStart, d.xEnd = xEnd, d.triggerLevel = triggerLevel, d.triggerSlope = triggerSlope;
    d.triggerOn = triggerOn, d.singleSweep = singleSweep;
    d.horizontalScaleIndex = horizontalScaleIndex, d.horizontalOffset = horizontalOffset;
    WriteScopeDisplay(r, d);
}

// The record is filled from the members before reading, because ReadScopeDisplay leaves a field
// alone when its tag is missing or its value is refused. Copying everything back then changes only
// what was really read. The caller may pass null when the active index is of no interest.
void ScopeDisplay::ReadSettings(TaggedFile& r, int* activeIndex) {
    ScopeSavedDisplay d;
    for (int i = 0; i < 6; ++i) d.showButton[i] = showButton[i];
    d.showGrid = showGrid, d.showStrip = showStrip, d.showPanels = showPanels;
    d.showSweepRate = showSweepRate, d.applyToAll = applyToAll;
    d.activeIndex = activeIndex ? *activeIndex : -1;
    d.timeBaseIndex = timeBaseIndex, d.rateIndex = rateIndex, d.timeMode = timeMode;
    d.xStart = xStart, d.xEnd = xEnd, d.triggerLevel = triggerLevel, d.triggerSlope = triggerSlope;
    d.triggerOn = triggerOn, d.singleSweep = singleSweep;
    d.horizontalScaleIndex = horizontalScaleIndex, d.horizontalOffset = horizontalOffset;
    bool rateRead = false;
    ReadScopeDisplay(r, d, &rateRead);
    for (int i = 0; i < 6; ++i) showButton[i] = d.showButton[i];
    showGrid = d.showGrid, showStrip = d.showStrip, showPanels = d.showPanels;
    showSweepRate = d.showSweepRate, applyToAll = d.applyToAll;
    if (activeIndex) *activeIndex = d.activeIndex;
    timeBaseIndex = d.timeBaseIndex, rateIndex = d.rateIndex;
    // rateIndex may stand for a rate that is not in the table, since SampleRateChanged picks the
    // next entry at or above it. The rate is therefore replaced only when the record gave an
    // index, or reading an empty record would round it.
    if (rateRead) sampleRate = kRateTable[rateIndex];
    timeMode = d.timeMode;
    xStart = d.xStart, xEnd = d.xEnd, triggerLevel = d.triggerLevel, triggerSlope = d.triggerSlope;
    triggerOn = d.triggerOn, singleSweep = d.singleSweep;
    horizontalScaleIndex = d.horizontalScaleIndex, horizontalOffset = d.horizontalOffset;
}

// Saves the sweep from the buffer that holds the visible trace: the shown one when sweeps are
// painted whole, else the one being filled sample by sample. ReadInputSettings makes the same
// choice when it puts the sweep back.
void ScopeDisplay::WriteInputSettings(TaggedFile& r, ScopeInput& in) {
    const std::vector<SweepSample>& buffer = wholeSweep ? in.Shown() : in.FillOf();
    // Without buffers the count is 0, so the loop never indexes the empty vector and
    // WriteScopeInput writes the settings without a sweep.
    const int count = in.HasBuffers() ? (wholeSweep ? in.ShownCount() : in.FillCountOf()) : 0;
    std::vector<double> values;
    values.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) values.push_back(buffer[size_t(i)].x), values.push_back(buffer[size_t(i)].y);
    WriteScopeInput(r, SavedOf(in), values.data(), uint32_t(count));
}

void ScopeDisplay::ReadInputSettings(TaggedFile& r, ScopeInput& in) {
    ScopeSavedInput s = SavedOf(in);
    ReadScopeInput(r, s);
    in.showName = s.showName, in.showRun = s.showRun, in.option4 = s.option4;
    in.showScaleControl = s.showScaleControl, in.lineWidth = s.lineWidth, in.scaleIndex = s.scaleIndex;
    in.offset = s.offset, in.cursorsOn = s.cursorsOn, in.crossX = s.crossX, in.crossY = s.crossY;
    in.deltaOn = s.deltaOn, in.deltaX = s.deltaX, in.deltaY = s.deltaY;
    // A sweep is read only when its count fits the buffers obtained and its values are all there.
    const uint32_t n = ReadScopeSweepCount(r);
    // Clearing both counts and choosing buffer A makes countA the filling count, which the next
    // steps rely on.
    in.countA = in.countB = 0;
    in.fillIsB = false;
    // Passes the saved count to SizeSweepBuffers, which makes room for the larger of a sweep and
    // the filling count. With 125 samples per sweep and 500 saved, new buffers get 500 + 100 = 600
    // places. That call also clears the counts, so countA is set again once the samples are in.
    in.countA = int(n);
    SizeSweepBuffers(in);
    // Buffers can be refused for lack of memory. The input then keeps the settings just read and
    // has no sweep.
    if (n == 0 || !in.HasBuffers() || int(n) > in.capacity) return;
    std::vector<double> values(size_t(n) * 2);
    if (!ReadScopeSweep(r, n, values.data())) return;
    for (uint32_t i = 0; i < n; ++i) in.bufferA[i] = {values[2 * i], values[2 * i + 1]};
    in.countA = int(n);
    // Turns buffer A into the shown one and leaves B empty for filling. Otherwise A stays the
    // filling buffer, which is the one drawn sample by sample.
    if (wholeSweep) SwapSweepBuffers(in);
}

// All inputs are written under the same tag in slot order, so a record's position is what ties it
// to its input when it is read back.
ScopeDisplay::HRESULT ScopeDisplay::SaveState(TaggedFile* record) {
    if (!record) return -1;
    WriteSettings(*record);
    for (int i = 0; i < inputCount; ++i) {
        TaggedFile child;
        if (child.Create(0, true) != 0) break;
        WriteInputSettings(child, inputs[i]);
        record->WriteRecord(kScopeTagInput, child);
    }
    return record->GetError();
}

// Restores the display's fields before the inputs, since the time base and the rate decide how
// large each input's buffers must be.
ScopeDisplay::HRESULT ScopeDisplay::RestoreState(TaggedFile* record) {
    if (!record) return -1;
    LockDC();
    int active = -1;
    ReadSettings(*record, &active);
    for (int k = 0; k < inputCount; ++k) {
        TaggedFile* child = nullptr;
        // Records are counted from 1, hence k + 1 for slot k. When there are fewer records than
        // inputs, the loop ends and the remaining inputs keep their settings.
        if (record->ReadRecord(kScopeTagInput, &child, k + 1) != 0 || !child) break;
        // The child record is owned here and is deleted at the end of each pass.
        std::unique_ptr<TaggedFile> owned(child);
        ReadInputSettings(*owned, inputs[k]);
        // A step of 0 keeps the scale index just read but derives the vertical window and the
        // cursor points from it again.
        StepVerticalScale(inputs[k], 0);
        ResetCursorOrder(inputs[k]);
    }
    // In time mode the window follows from the time base, so it replaces the start and end that
    // were read.
    if (timeMode) SetTimeWindow();
    Layout();
    if (services) {
        services->SetSampleRate(sampleRate);
        services->ClearToolBar();
    }
    AddToolBarButtons();
    // An active index beyond the inputs falls back to slot 0.
    ScopeInput& chosen = active >= 0 && active < std::max(inputCount, 1) ? inputs[active] : inputs[0];
    activeInput = &chosen;
    UpdateToolBar(chosen);
    InvalidateRect(displayArea);
    UnlockDC();
    const int error = record->GetError();
    return TaggedFile::IsSticky(error) ? error : 0;
}

// Writes the source's name, a line with both headings and one line per sample, with tabs between
// the columns. With no shown sweep the file still gets its name and headings.
ScopeDisplay::HRESULT ScopeDisplay::ExportData(const char16_t* fileName) {
    if (!activeInput || !fileName) return -1;
    ScopeInput& in = *activeInput;
    DiskFile file;
    if (file.OpenForSave(WString(fileName), kEncodingAnsi) != 0) return -1;
    file.WriteLine(WString(in.source.name));
    auto heading = [&](int m) {
        WString text(in.measurements[m].name);
        const WString units(in.measurements[m].units);
        if (!units.IsEmpty()) {
            WString decorated;
            DecorateLabel(units, decorated);
            text += u" ";
            text += decorated;
        }
        return text;
    };
    WString names = heading(0);
    names += u"\t";
    names += heading(1);
    file.WriteLine(names);
    for (int i = 0; i < in.ShownCount() && in.HasBuffers(); ++i) {
        const SweepSample& s = in.Shown()[size_t(i)];
        WString x, y;
        in.formats[0].FormatValue(x, s.x);
        in.formats[1].FormatValue(y, s.y);
        x += u"\t";
        x += y;
        file.WriteLine(x);
    }
    // A failure to commit the file is reported as a failed export, even though every line was
    // handed over.
    return file.Commit() == 0 ? 0 : -1;
}
