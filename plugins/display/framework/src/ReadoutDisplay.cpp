// The readout displays' shared slots and steps: inputs added, merged, moved and removed, live samples
// gated per input, run state and selections, the title row, the saved state and drawing elsewhere.
#include "display/ReadoutDisplay.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/clock.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;
using platform::Rect;

// The tick count is 32-bit and wraps, so times taken here may only be compared by unsigned
// subtraction, as ReceiveData does.
uint32_t ReadoutDisplay::Now() const { return platform::TickCount(); }

void ReadoutDisplay::Beep() {
    ++beeps;
    gui::MessageBeep(uint32_t(-1));
}

// An area whose left is kNotPlaced has no position yet, so there is nothing to repaint.
void ReadoutDisplay::InvalidateRect(const Rect& r) {
    if (r.left == kNotPlaced) return;
    InvalidateInHost(r, false);
}

// ---------------------------------------------------------------- inputs

void ReadoutDisplay::RefreshReadoutInput(ReadoutInput& in, bool described[kReadoutMeasurements]) {
    std::fill(described, described + kReadoutMeasurements, false);
    int32_t count = 0;
    // A failed or negative answer leaves the previous count in place.
    if (services->GetSampleCount(in.handle, &count) == 0 && count >= 0) in.sampleCount = uint32_t(count);
    services->GetRunInfo(in.handle, &in.run);
    TakeRunSymbol(in.run, in.runSymbol, in.symbolHalfWidth, in.symbolHeight, in.symbolDescent, in.runPens);

    services->GetSourceInfo(in.handle, &in.source);
    in.measurementCount = 0;
    int32_t measurements = 0;
    services->GetMeasurementCount(in.handle, &measurements);
    measurements = std::clamp(measurements, 0, kReadoutMeasurements);
    char16_t start[32] = {}, stop[32] = {};
    const bool haveTimes = services->GetRunTimes(in.handle, start, stop) == 0;
    for (int i = 0; i < measurements; ++i) {
        ChannelMeasurementInfo m{};
        if (services->GetMeasurementInfo(in.handle, i, &m) != 0) continue;
        in.measurements[i] = m;
        ++in.measurementCount;
        described[i] = true;
        NumberFormat& f = in.formats[i];
        // A customized format survives the refresh. Others are replaced by the measurement's own
        // format, and the flag is cleared after the copy so that the next refresh may replace them
        // again.
        if (f.IsCustomized()) continue;
        if (m.numberFormat) f = *m.numberFormat;
        f.ClearCustomized();
        if (haveTimes) f.SetStartTime(start);
        f.SetLongDate(false);
    }
    in.independentIsTime = in.measurements[0].kind == 1 || in.measurements[0].kind == 2;
    // The refreshed input shows its newest sample: 500 samples give index 499. With no samples the
    // old index stays.
    if (in.sampleCount > 0) in.shownIndex = in.sampleCount - 1;
    InvalidateRect(in.area);
}

// Removes one input by swapping it back to the end. With four inputs, dropping 1 swaps 1-2 and
// 2-3, and slot 3 is emptied. The id must be below inputCount, and the host's ids are not updated
// here.
void ReadoutDisplay::DropSlot(int id) {
    ReadoutInput& gone = Slot(id);
    DeletePenSet(gone.runPens);
    gone.handle = nullptr;
    // The slots behind it one place down; it ends in the last slot, which is emptied.
    for (int k = id; k < inputCount - 1; ++k) {
        SwapSlots(k, k + 1);
        Slot(k).index = k;
    }
    --inputCount;
    // The pen set was deleted above, so its old values must not stay in the emptied slot.
    Slot(inputCount).runPens = ColorEntry{};
    ClearSlot(inputCount);
}

// Gives the input the next free slot, then may merge it into an older input with the same
// measurements. Returns -1 when all slots are taken and also after a merge, since the new handle
// then has no slot of its own.
ReadoutDisplay::HRESULT ReadoutDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t noMerge) {
    if (inputCount >= kReadoutInputs) {
        ShowNoticeById(tooManyText_, okText_);
        return -1;
    }
    const int at = inputCount;
    if (Slot(at).handle) return 0;
    LockDC();
    if (inputId) *inputId = at;
    ++inputCount;
    Slot(at).handle = handle;
    PrepareSlot(at);
    RefreshSlot(at, true);

    int result = 0;
    int becomesActive = at;
    // Handles are collected rather than slot numbers, because the removals below can shift the
    // slots.
    std::vector<DataHandle*> matches;
    if (mergeDuplicates && noMerge == 0 && services)
        for (int i = 0; i < inputCount; ++i)
            if (i != at && Slot(i).handle && SameMeasurementSet(Slot(i), Slot(at))) matches.push_back(Slot(i).handle);
    if (!matches.empty()) {
        suppressDraw = 1;
        // The first match survives and is pointed at the new handle's publisher and data set;
        // further matches are removed. Drawing is suppressed until the inputs are consistent
        // again.
        for (size_t k = 1; k < matches.size(); ++k) services->RemoveInputData(matches[k]);
        InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
        InputRequestMove move{matches[0], &target};
        services->InputRequest(2, &move);
        suppressDraw = 0;
        // The new input goes again (the host may have moved it down while removing the others).
        for (int i = inputCount - 1; i >= 0; --i)
            if (Slot(i).handle == handle) {
                DropSlot(i);
                break;
            }
        becomesActive = 0;
        // The input now shows the new data set: it takes that data's ranges, as the new input did.
        for (int i = 0; i < inputCount; ++i)
            if (Slot(i).handle == matches[0]) {
                RefreshSlot(i, true);
                NewInputKept(i);
            }
        for (int i = 0; i < inputCount; ++i)
            if (Slot(i).handle == handle) becomesActive = i;
        result = -1;
    } else {
        NewInputKept(at);
    }
    ActivateSlot(becomesActive, false);
    LayoutAll();
    InvalidateRect(area);
    UnlockDC();
    return result;
}

// Input ids are slot positions, so after the drop every remaining input is reported to the host
// under its new number. The first input then becomes the active one.
ReadoutDisplay::HRESULT ReadoutDisplay::RemoveInput(int32_t id) {
    if (id < 0 || id >= inputCount) return -1;
    LockDC();
    DropSlot(id);
    if (services)
        for (int k = 0; k < inputCount && Slot(k).handle; ++k) services->SetInputID(Slot(k).handle, k);
    // With the last input gone, slot 0 is prepared again because ActivateSlot still selects it.
    if (inputCount == 0) PrepareSlot(0);
    ActivateSlot(0, true);
    if (inputCount > 0) RefreshSlot(0, false);
    LayoutAll();
    InvalidateRect(area);
    UnlockDC();
    return 0;
}

// Moves an input while keeping the order of the others: moving 3 to 1 in A B C D gives A D B C.
// Positions out of range change nothing. Layout and repainting are left to the caller.
void ReadoutDisplay::MoveActiveSlot(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= inputCount || to >= inputCount) return;
    // Passed from slot to slot: the inputs between move one place the other way.
    if (from > to)
        for (int k = from; k > to; --k) SwapSlots(k, k - 1);
    else
        for (int k = from; k < to; ++k) SwapSlots(k, k + 1);
    // The swaps carry each slot's old index along, so index and host id are both renewed from the
    // final positions.
    for (int k = 0; k < kReadoutInputs && Slot(k).handle; ++k) {
        Slot(k).index = k;
        if (services) services->SetInputID(Slot(k).handle, k);
    }
}

ReadoutDisplay::HRESULT ReadoutDisplay::DataHasChanged(int32_t id, int32_t) {
    if (id < 0 || id >= inputCount || !Slot(id).handle) return -1;
    LockDC();
    RefreshSlot(id, false);
    LayoutAll();
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- samples, run state, selections

ReadoutDisplay::HRESULT ReadoutDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (id < 0 || id >= kReadoutInputs || !sample) return -1;
    ReadoutInput& in = Slot(id);
    const uint32_t at = index < 0 ? 0 : uint32_t(index);
    if (live) {
        if (runState == 1) {
            // Every sample counts, even when it is not drawn: index 250 raises the count to 251.
            // An input that does not follow the latest sample keeps its shown index.
            if (at >= in.sampleCount) in.sampleCount = at + 1;
            if (!in.followLatest) return 0;
            in.shownIndex = at;
        }
        if (runState == 1 || runState == 2) {
            const uint32_t now = Now();
            // Samples arriving within kReadoutRedrawMs of this input's last live drawing are
            // dropped. The unsigned difference stays right across the wrap: from 0xFFFFFFF0 to
            // 0x10 is 32 ms.
            if (uint32_t(now - in.lastDrawTick) < uint32_t(kReadoutRedrawMs)) return 0;
            in.lastDrawTick = now;
        }
    }
    LockDC();
    if (live) PaintOffscreenIfNeeded(true, &LiveRect(id));
    DrawSlotSample(id, *sample, at);
    ++samplesDrawn_;
    UnlockDC();
    return 0;
}

ReadoutDisplay::HRESULT ReadoutDisplay::SetRunState(int32_t state) {
    runState = state;
    // Forgets the last drawing times, so the redraw interval of the previous state does not hold
    // back the first sample of the new one.
    for (int k = 0; k < kReadoutInputs; ++k) Slot(k).lastDrawTick = 0;
    if (state == 0) {
        live = 0;
        for (int i = 0; i < inputCount; ++i) {
            ReadoutInput& in = Slot(i);
            // Once the run state is 0, each input follows the latest sample again and takes its
            // count from the host, keeping its own count if the request fails.
            in.followLatest = 1;
            int32_t count = 0;
            if (services && services->GetSampleCount(in.handle, &count) == 0 && count >= 0)
                in.sampleCount = uint32_t(count);
        }
        InvalidateRect(area);
    } else if (state == 1 || state == 2) {
        live = 1;
    }
    return 0;
}

ReadoutDisplay::HRESULT ReadoutDisplay::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high,
                                                            int32_t first, int32_t last, int32_t exists, int32_t) {
    if (id < 0 || id >= inputCount || !Slot(id).handle) return -1;
    ReadoutInput& in = Slot(id);
    // A null bound leaves the earlier stored one unchanged.
    if (low) in.selectionLow = *low;
    if (high) in.selectionHigh = *high;
    in.selectionFirst = uint32_t(first);
    in.selectionLast = uint32_t(last);
    in.selectionActive = exists ? 1 : 0;
    // The end of the selection becomes the shown sample, except during a drag, when the shown
    // index is left alone.
    if (exists && !Dragging()) in.shownIndex = uint32_t(last);
    InvalidateRect(in.area);
    return 0;
}

ReadoutDisplay::HRESULT ReadoutDisplay::SetRect(Rect* r) {
    if (!r) return 0;
    area = *r;
    // Two or more inputs need a one-pixel margin for the frame DrawInputFrame puts outside an
    // input's area: 0,0,200,100 becomes 1,1,199,99. Render reverses this inset.
    if (inputCount >= 2) area = {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    LockDC();
    LayoutAll();
    UnlockDC();
    return 0;
}

ReadoutDisplay::HRESULT ReadoutDisplay::SetActive(int32_t active) {
    displayActive = active ? 1 : 0;
    if (ReadoutInput* in = ActiveSlot()) {
        LockDC();
        // The frame is redrawn as that of the active input; displayActive then decides between
        // black and the inactive colour.
        DrawInputFrame(in->area, true);
        UnlockDC();
    }
    return 0;
}

// ---------------------------------------------------------------- saved state

ReadoutDisplay::HRESULT ReadoutDisplay::SaveState(TaggedFile* record) {
    if (!record) return 0;
    SaveDisplaySettings(*record);
    WriteNestedRecords(*record, inputRecordTag_, inputCount,
                       [&](TaggedFile& child, int i) { SaveInputRecord(child, Slot(i)); });
    return record->GetError();
}

// Fills inputs that already exist; none are added here. The layout is redone after all records are
// loaded, and before the active input is chosen.
ReadoutDisplay::HRESULT ReadoutDisplay::RestoreState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    int active = -1;
    LoadDisplaySettings(*record, active);
    ReadNestedRecords(*record, inputRecordTag_, inputCount,
                      [&](TaggedFile& child, int i) { LoadInputRecord(child, Slot(i)); });
    LayoutAll();
    if (services) services->ClearToolBar();
    // A position beyond the inputs names no input: the first one is active instead.
    if (active < 0 || active >= std::max(inputCount, 1)) active = 0;
    ActivateRestored(active);
    InvalidateRect(area);
    UnlockDC();
    return record->GetError();
}

// Reads the layout WriteDefaults produces: display settings plus a single input record. The
// display's own settings change too, while the stored active position is read and discarded.
void ReadoutDisplay::ReadDefaults(TaggedFile& record, ReadoutInput& in) {
    int active = 0;
    LoadDisplaySettings(record, active);
    ReadNestedRecords(record, inputRecordTag_, 1, [&](TaggedFile& first, int) { LoadInputRecord(first, in); });
}

int ReadoutDisplay::WriteDefaults(TaggedFile& record, ReadoutInput& in) {
    record.Clear();
    SaveDisplaySettings(record);
    return WriteNestedRecord(record, inputRecordTag_, [&](TaggedFile& child) { SaveInputRecord(child, in); });
}

// ---------------------------------------------------------------- titles and text

void ReadoutDisplay::MakeFont(FontRecord& f, const gui::LogFont& lf) {
    f.font = gui::Font::Create(lf);
    SelectFontRecord(f);
}

void ReadoutDisplay::WriteText(int x, int y, const WString& text, bool number) {
    if (!dc) return;
    // Text is drawn with TA_UPDATECP, which takes the position from the current point and ignores
    // the coordinates passed, so the move is required.
    dc->MoveTo(x, y);
    if (rightToLeft == 1)
        dc->ExtTextOut(x, y, number ? 0 : gui::ETO_RTLREADING, nullptr, text.View());
    else
        dc->TextOut(x, y, text.View());
}

void ReadoutDisplay::TitleFont(const ReadoutInput& in) { ApplyAppearance(in.source.editable ? 19 : 15); }

// Centres symbol, source and run as one group and returns the baseline of the last row used: T +
// 16, or T + 32 with a second row. Widths are measured in the font then selected, so the title
// font must be applied first.
int ReadoutDisplay::PlaceTitle(ReadoutInput& in, const ReadoutTitle& show, bool secondRow, bool anyRun, int runAscent,
                               int runDescent) {
    const int L = in.area.left, T = in.area.top, R = in.area.right;
    const int mid = L + (R - L) / 2;
    const bool rtl = rightToLeft == 1;
    int y = T + 16;
    const WString source(in.source.name), run(in.run.name);
    const int s = GetTextWidth(source), r = GetTextWidth(run), w = 2 * in.symbolHalfWidth;
    // Width of the first row, with a gap of 10 between source and run. For area 0 to 200, source
    // 60, run 30 and symbol 8 it is 108: the source starts at 46 and the run at 124.
    const int g =
        (show.source ? s : 0) + (show.run && !secondRow ? r + (show.source ? 10 : 0) : 0) + (show.symbol ? w : 0);
    if (show.source) {
        const int left = rtl ? mid + g / 2 - s : mid - g / 2;
        in.sourceRect = {left, T, left + s, y};
    }
    bool runOnFirstRow = false;
    // The row is reserved whenever anyRun is set, even if this input shows no run name; only the
    // rectangle depends on show.run.
    if (secondRow && anyRun) {
        y += 16;
        if (show.run) in.runRect = {mid - r / 2, y - runAscent, mid - r / 2 + r, y + runDescent};
    } else if (show.run) {
        const int left = rtl ? mid - g / 2 : mid + g / 2 - r;
        in.runRect = {left, T, left + r, T + 16};
        runOnFirstRow = true;
    }
    if (show.symbol) {
        int16_t ascent21 = 0;
        if (appearance) appearance->GetFontAscent(21, &ascent21);
        in.symbolY = T + 16 - ascent21 / 2;
        // The symbol goes in front of the first text on the first row, which moves over by its
        // width. In the example above the source shifts to 54-114, leaving the 10 before the run.
        // Right to left is mirrored, and without text the symbol sits in the middle.
        Rect* before = show.source ? &in.sourceRect : runOnFirstRow ? &in.runRect : nullptr;
        if (!before) {
            in.symbolX = mid;
        } else if (!rtl) {
            in.symbolX = before->left;
            before->left += w, before->right += w;
        } else {
            in.symbolX = before->right;
            before->left -= w, before->right -= w;
        }
    }
    return y;
}

// Takes the baseline PlaceTitle returned and places the caption one row lower, returning that new
// baseline.
int ReadoutDisplay::PlaceStatisticCaption(ReadoutInput& in, const WString& caption, int y) {
    in.statLabel = caption;
    y += 16;
    in.statLabelX = CenteredTextPos(in.area.left, in.area.right, in.statLabel, false);
    in.statLabelY = y;
    return y;
}

// Only the first character of the symbol text is drawn, centred on x. Appearance 21 stays selected
// afterwards.
void ReadoutDisplay::DrawRunSymbol(int x, int y, ReadoutInput& in) {
    if (!dc || in.runSymbol.IsEmpty()) return;
    ApplyAppearance(21);
    SelectTextColor(in.runPens);
    dc->SetBkColor(white.color);
    const char16_t first[2] = {in.runSymbol[0], 0};
    WriteText(x - in.symbolHalfWidth, y, WString(first), false);
}

// Draws what PlaceTitle placed and reports whether a symbol, source or run appeared; the
// statistics caption does not count. The device context must be present.
bool ReadoutDisplay::DrawTitleTexts(ReadoutInput& in, const ReadoutTitle& show) {
    const Rect& a = in.area;
    SetClipRect(a);
    SelectLineColor(black);
    FrameRectangle({a.left, a.top, a.right, a.bottom - 1});
    bool drawn = false;
    if (show.symbol && in.symbolX != kNotPlaced) {
        DrawRunSymbol(in.symbolX, in.symbolY, in);
        drawn = true;
    }
    // Applied after the symbol, since DrawRunSymbol has switched to another font.
    TitleFont(in);
    dc->SetBkMode(gui::OPAQUE);
    if (show.source && Placed(in.sourceRect)) {
        SelectTextColor(in.runPens);
        WriteText(in.sourceRect.left, in.sourceRect.bottom, WString(in.source.name), false);
        drawn = true;
    }
    if (show.run && Placed(in.runRect)) {
        SelectTextColor(black);
        WriteText(in.runRect.left, in.runRect.bottom, WString(in.run.name), false);
        drawn = true;
    }
    if (statisticsMode && !in.statLabel.IsEmpty()) {
        SelectTextColor(in.runPens);
        WriteText(in.statLabelX, in.statLabelY, in.statLabel, false);
    }
    return drawn;
}

void ReadoutDisplay::DrawInputFrame(const Rect& r, bool active) {
    if (!dc || inputCount < 2 || !Placed(r)) return;
    const Rect e{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    SetClipRect(e);
    SelectLineColor(active && displayActive ? black : inactiveFrame);
    FrameRectangle(e);
}

// Shortens a number by dropping decimals only, so its magnitude is never misread: 12.3456 may
// become 12.34 or 12. If that is still too wide, or there are no decimals, every character becomes
// '<'.
void ReadoutDisplay::FitNumberToWidth(WString& text, int width, bool keepExponent) {
    const char16_t separator = GetDecimalSeparator();
    std::u16string s = text.ToU16();
    auto wide = [&](const std::u16string& t) { return GetTextWidth(WString(t.c_str())) > width; };
    if (s.find(separator) != std::u16string::npos && wide(s)) {
        // (The digit font writes the exponent's mark as its small figure e.)
        const size_t e = keepExponent ? s.find_first_of(u"Ee") : std::u16string::npos;
        // With an exponent to keep, cutting starts just before it: 1.2345E+10 becomes 1.234E+10,
        // then 1.23E+10. Otherwise it starts at the last character.
        size_t pos = e != std::u16string::npos ? (e == 0 ? 0 : e - 1) : s.size() - 1;
        while (pos > 0 && wide(s)) {
            const char16_t removed = s[pos];
            s.erase(pos, 1);
            // Once the separator is gone, the next character would be an integer digit, so cutting
            // ends here.
            if (removed == separator) break;
            --pos;
        }
    }
    if (wide(s)) s.assign(s.size(), u'<');
    text = WString(s.c_str());
}

// ---------------------------------------------------------------- drawing

bool ReadoutDisplay::ResendShown(ReadoutInput& in) {
    if (!in.handle || in.sampleCount == 0 || !services) return false;
    const uint8_t wasLive = live;
    const uint32_t before = samplesDrawn_;
    live = 0;
    services->ResendSample(in.handle, int32_t(in.shownIndex));
    live = wasLive;
    return samplesDrawn_ != before;
}

// Locks the device context until EndDraw unlocks it, so the two must be paired. When rendering
// elsewhere, the offscreen buffer is bypassed and drawing goes straight to the target.
void ReadoutDisplay::BeginDraw(const Rect& r) {
    LockDC();
    if (!rendering) PaintOffscreen(true, &r);
    SetClipRect(r);
    SelectFillColor(white);
    FillRectangle(r);
    updateRect = {std::max(r.left, area.left), std::max(r.top, area.top), std::min(r.right, area.right) + 1,
                  std::min(r.bottom, area.bottom) + 1};
}

void ReadoutDisplay::EndDraw(const Rect& r) {
    // The buffer is copied before the frame is drawn; the other way round, the copy could cover
    // the frame.
    if (IsOffscreenActive()) {
        PaintOffscreen(false, &r);
        CopyBufferToWindow();
    }
    // The active input's frame again when it touches the rectangle drawn.
    ReadoutInput* active = ActiveSlot();
    if (inputCount >= 2 && active) {
        const Rect& a = active->area;
        if (a.left - 1 <= updateRect.right && a.right + 1 >= updateRect.left && a.top - 1 <= updateRect.bottom &&
            a.bottom + 1 >= updateRect.top)
            DrawInputFrame(a, true);
    }
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
}

// Draws the display into another device context by temporarily replacing dc and the area, then
// laying everything out again for the window. SetRect and BeginDraw lock again inside this lock,
// so locking has to nest.
ReadoutDisplay::HRESULT ReadoutDisplay::Render(gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                                               int32_t bottom) {
    if (!target) return 0;
    rendering = true;
    LockDC();
    gui::DeviceContext* own = dc;
    const bool wasMapped = mappedOutput;
    mappedOutput = true;
    dc = target;
    // WriteText counts on this alignment, and a foreign device context need not have it.
    dc->SetTextAlign(gui::TA_BASELINE | gui::TA_UPDATECP);
    const Rect saved = area;
    const bool shrunk = inputCount >= 2;
    Rect r{left, top, right, bottom};
    SetRect(&r);
    Draw(&r);
    // The own device context and mapping return before the final SetRect, so that its layout is
    // made for the window and not for the target.
    dc = own;
    mappedOutput = wasMapped;
    rendering = false;
    // The display's own rectangle again, as SetRect had it before it was shrunk.
    Rect back = shrunk ? Rect{saved.left - 1, saved.top - 1, saved.right + 1, saved.bottom + 1} : saved;
    SetRect(&back);
    UnlockDC();
    return 0;
}
