// The Scope's sweeps: the time base and the sampling rate, the two sweep buffers of each input, the
// software trigger with its arming rule, the end of a sweep and the request for the next one, the
// interface trigger, the sweeps-per-second count, the steppers and the mapping between values and pixels.
#include <algorithm>
#include <cmath>
#include <new>

#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "platform/clock.h"

namespace st = scope_texts;
using platform::Rect;

namespace {
// A pixel coordinate from a value, held within `low` .. `high` (non-finite values go to the nearer end).
int HeldPixel(double v, int low, int high) {
    // std::clamp would hand NaN straight back, and converting NaN to int is undefined, so it is
    // caught first.
    if (std::isnan(v)) return low;
    // Held while still a double: converting a value beyond int's range would be undefined.
    return int(std::clamp(v, double(low), double(high)));
}
}  // namespace

// ---------------------------------------------------------------- windows and mapping

int ScopeDisplay::SamplesPerSweep() const { return int(kTimeBaseTable[timeBaseIndex] * 10 * sampleRate); }

// Makes the window ten divisions high with 0 in the middle. At 1 per division the range is 10,
// from -5 to 5, and a trace area 200 pixels high gives 20 pixels per unit. The input's offset is
// not part of the window; callers add it to the value.
void ScopeDisplay::SetVerticalWindow(ScopeInput& in) {
    in.range = 10 * kScaleTable[std::clamp(in.scaleIndex, 0, kScopeScaleCount - 1)];
    in.top = in.range / 2, in.bottom = -in.range / 2;
    in.yScale = (traceArea.bottom - traceArea.top) / in.range;
}

// Starts the window at 0 and makes it ten divisions long: 5 ms per division gives 0 to 0.05 s.
// xScale depends on the trace area's width, so it holds only for the present layout.
void ScopeDisplay::SetTimeWindow() {
    xStart = 0;
    xEnd = xRange = 10 * SecondsPerDivision();
    xScale = (traceArea.right - traceArea.left) / xRange;
}

// Unlike the time window this one is centred on 0: at 1 per division it runs from -5 to 5.
void ScopeDisplay::SetXYWindow() {
    xRange = 10 * kScaleTable[horizontalScaleIndex];
    xEnd = xRange / 2, xStart = -xRange / 2;
    xScale = (traceArea.right - traceArea.left) / xRange;
}

// Points far outside are held 100 pixels beyond the trace area, so they stay outside it and the
// result fits an int.
int ScopeDisplay::XToPixel(double x) const {
    return HeldPixel(traceArea.left + (x - xStart) * xScale, traceArea.left - 100, traceArea.right + 100);
}

// Values grow upwards and pixels downwards, so the distance is taken off the bottom edge. With a
// window bottom of -5 and 20 pixels per unit, the value 1 lies 120 pixels above that edge. Pass y
// with the input's offset already added.
int ScopeDisplay::YToPixel(double y, const ScopeInput& in) const {
    return HeldPixel(traceArea.bottom - (y - in.bottom) * in.yScale, traceArea.top - 100, traceArea.bottom + 100);
}

// Undoes XToPixel for points that it did not hold at its limits.
double ScopeDisplay::PixelToX(int px) const { return (px - traceArea.left) / xScale + xStart; }

double ScopeDisplay::PixelToY(int py, const ScopeInput& in) const {
    return (traceArea.bottom - py) / in.yScale + in.bottom;
}

// Traces are drawn at value plus offset, so the offset comes off again: a pixel at 3 with an
// offset of 1 stands for the value 2.
double ScopeDisplay::DataValueAt(int py, const ScopeInput& in) const { return PixelToY(py, in) - in.offset; }

platform::Point ScopeDisplay::ValueToPoint(double x, double y, const ScopeInput& in) const {
    return {XToPixel(x), YToPixel(y, in)};
}

// xEnd maps to the column traceArea.right itself, and the window's bottom value to the row
// traceArea.bottom; the extra pixel takes both in.
Rect ScopeDisplay::TraceAreaGrown() const {
    return {traceArea.left, traceArea.top, traceArea.right + 1, traceArea.bottom + 1};
}

// When the strip is not placed, the band begins right under the trace area.
Rect ScopeDisplay::StripBand() const {
    const int top = stripArea.top != kNotPlaced ? stripArea.top : traceArea.bottom;
    return {displayArea.left, top, displayArea.right, displayArea.bottom};
}

// ---------------------------------------------------------------- buffers

void ScopeDisplay::SizeSweepBuffers(ScopeInput& in) {
    // The filling count matters when a saved sweep is longer than the present settings need;
    // ReadInputSettings sets it for that purpose before calling.
    const int n = std::max(SamplesPerSweep(), in.FillCount());
    if (in.capacity < n || !in.HasBuffers()) {
        const int capacity = n + 100;
        // The limit applies to both buffers together, and it is checked before anything is
        // allocated.
        bool ok = size_t(capacity) * sizeof(SweepSample) * 2 <= heapLimit;
        if (ok) {
            try {
                in.bufferA.assign(size_t(capacity), SweepSample{});
                in.bufferB.assign(size_t(capacity), SweepSample{});
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (ok) {
            in.capacity = capacity;
        } else {
            // Also reached when only the second buffer failed, so that an input never goes on with
            // one new buffer and one old one.
            FreeBuffers(in);
            ShowMessageById(st::kTextNoMemory, 3, nullptr, 0);
        }
    }
    // The counts are cleared even when the present buffers are large enough, so a caller that
    // needs its count must set it again.
    in.countA = in.countB = 0;
    in.fillIsB = false;
    // Chooses between painting whole sweeps and drawing each sample as it comes. Buffers of 225
    // places last 0.09 s at 2500 samples a second, so sweeps are painted whole; at 50 a second
    // they last 4.5 s and the trace grows sample by sample.
    wholeSweep = in.capacity / sampleRate < 2;
}

// Empties every used input's buffers and sees that they hold a sweep at the present time base and
// rate. Slot 0 is treated as used even when there are no inputs.
void ScopeDisplay::ResizeAllBuffers() {
    const int n = SamplesPerSweep();
    const int used = std::max(inputCount, 1);
    int m = inputs[0].capacity;
    for (int i = 1; i < used; ++i) m = std::min(m, inputs[i].capacity);
    // One input that is too small makes all of them start over. All are freed before the first is
    // sized, so old and new buffers need not exist side by side.
    if (m < n) {
        for (int i = 0; i < used; ++i) FreeBuffers(inputs[i]);
        for (int i = 0; i < used; ++i) SizeSweepBuffers(inputs[i]);
        return;
    }
    for (int i = 0; i < used; ++i) {
        ScopeInput& in = inputs[i];
        if (in.HasBuffers())
            in.countA = in.countB = 0;
        else
            SizeSweepBuffers(in);
    }
}

// The buffer just filled becomes the shown one. The flag must flip before the count is cleared, or
// the sweep that just ended would be emptied instead of the old one. A second swap with nothing
// stored in between loses that sweep too.
void ScopeDisplay::SwapSweepBuffers(ScopeInput& in) {
    in.fillIsB = !in.fillIsB;
    in.FillCount() = 0;
    in.offScaleMarked = false;
}

// ---------------------------------------------------------------- samples and sweeps

ScopeDisplay::HRESULT ScopeDisplay::ReceiveData(int32_t index, SampleRecord* sample, int32_t) {
    // Takes one sample through the trigger, the shift to sweep time, drawing and storing, then
    // checks whether it ended the sweep. An index out of range, an input without a handle or a
    // null sample is refused before anything changes.
    if (index < 0 || index >= kScopeInputs || !inputs[index].handle || !sample) return -1;
    ScopeInput& in = inputs[index];
    // Marks the input as taking part in this run; SweepLead and IsSweepComplete go by this mark,
    // which SetRunState clears when recording starts.
    in.fed = true;
    in.sweepOf = in.handle->dataSet;
    double x = sample->values[0];
    const double y = sample->values[1];
    const bool canStore = in.HasBuffers() && in.FillCount() < in.capacity;

    if (!triggerOn) {
        triggered = false;
    } else if (!softwareTrigger) {
        triggered = true;
    } else if (!triggered) {
        if (index != triggerInput) {
            // Before the trigger each other input keeps only its newest sample, pending at its cursor.
            if (canStore) in.Fill()[size_t(in.FillCount())] = {x, y};
            return 0;
        }
        // A value equal to the level is on neither side: it restarts the arming count, and once
        // armed it fires the trigger.
        const bool armingSide = triggerSlope == 1 ? y < triggerLevel : y > triggerLevel;
        // Three samples in a row on the arming side are needed, so a single noisy value cannot arm
        // it. With a rising slope and level 1, the values 0.2, 0.5, 0.8 arm, 0.9 still waits and
        // 1.2 triggers; 0.2, 1.3, 0.5 leaves the count at 1.
        if (armCount < 3) {
            armCount = armingSide ? armCount + 1 : 0;
            return 0;
        }
        if (armingSide) return 0;
        triggered = true;
        triggerTime = x;
        for (int i = 0; i < std::max(inputCount, 1); ++i) {
            ScopeInput& other = inputs[i];
            if (i == triggerInput || !other.HasBuffers() || other.FillCount() >= other.capacity) continue;
            SweepSample& pending = other.Fill()[size_t(other.FillCount())];
            // A pending sample joins the new sweep only if it was taken at the very time of the
            // trigger; an older one belongs before it and is overwritten by the next.
            if (pending.x != x) continue;
            if (timeMode) pending.x -= triggerTime;
            ++other.FillCount();
        }
    }

    ScopeInput& active = SweepLead();
    if (!drivesSampling && timeMode && triggerOn) {
        if (active.FillCountOf() == 0) xEnd = x, xStart = x - xRange;
    } else if (!wholeSweep && active.FillCountOf() == 0) {
        // Buffers the host's answer has just swapped keep the sweep that ended in sight until the new one
        // has a line of its own to draw: swapping again would empty both.
        if (!sweepJustSwapped)
            for (int i = 0; i < std::max(inputCount, 1); ++i) SwapSweepBuffers(inputs[i]);
        InvalidateRect(TraceAreaGrown());
    }
    sweepJustSwapped = false;
    if (drivesSampling && timeMode && softwareTrigger && triggerOn) {
        // Times count from the trigger, to match a window that starts at 0: with the trigger at
        // 0.012 s, a sample at 0.020 s is stored at 0.008 s.
        x -= triggerTime;
    } else if (drivesSampling && timeMode) {
        // A sweep's time that did not begin again at 0 (the run's own time) is counted from its first sample.
        if (sweepOriginPending) sweepOrigin = x >= xEnd ? x : 0;
        sweepOriginPending = false;
        // With a window of 0.05 s and a first sample at 0.08 s, the origin becomes 0.08 and the
        // sample at 0.10 s is stored at 0.02 s. A first sample inside the window leaves the origin
        // at 0.
        x -= sweepOrigin;
    }

    // Whole sweeps are painted once at their end instead. While drawing is suspended the sample is
    // still stored below.
    if (!wholeSweep && hostWindow && !suspendDrawing) {
        LockDC();
        SetClipRect(TraceAreaGrown());
        DrawNewSegment(x, y, in);
        UnlockDC();
        // Drawn beyond an edge: the trace area is painted again once this sweep, with the edge's mark.
        const int py = YToPixel(y + in.offset, in);
        if (!in.offScaleMarked && (py < traceArea.top || py > traceArea.bottom)) {
            in.offScaleMarked = true;
            InvalidateRect(TraceAreaGrown());
        }
    }
    // Asked anew instead of using canStore, because a swap further up may have emptied the filling
    // buffer in the meantime.
    if (in.HasBuffers() && in.FillCount() < in.capacity) {
        in.Fill()[size_t(in.FillCount())] = {x, y};
        ++in.FillCount();
    }

    if (IsSweepComplete()) {
        // In these two cases no rate answer will start the next sweep, so the buffers are swapped
        // here. In a continuous run paced by the Scope, SampleRateChanged does it.
        if (singleSweep || !drivesSampling) {
            if (wholeSweep)
                for (int i = 0; i < std::max(inputCount, 1); ++i) SwapSweepBuffers(inputs[i]);
            if (!singleSweep && timeMode) xStart = x, xEnd = x + xRange;
            InvalidateRect(TraceAreaGrown());
        }
        if (singleSweep) {
            if (services) services->SetSampleRate(0);
        } else if (drivesSampling && services) {
            // The host may answer by calling SampleRateChanged before SetSampleRate returns; a
            // changed count after the call shows that it did.
            const int answers = rateAnswers;
            services->SetSampleRate(kRateTable[rateIndex]);
            // Another display pacing the run has not asked yet, so the run was not started again: its time
            // goes on, and the next sweep begins here as an answer would begin it at 0. Else the sweeps
            // would run off the grid and the Scope would go on showing its first one.
            if (rateAnswers == answers && runState == DisplayRunState::Recording) {
                SampleRateChanged(sampleRate);
                // SampleRateChanged has just asked for an origin from the next sample. That is
                // withdrawn, since the window is placed on the run's own time below.
                sweepOriginPending = false;
                sweepOrigin = 0;
                if (timeMode && !(softwareTrigger && triggerOn)) {
                    // The next sweep starts at this sample, so its trace starts at the grid's left edge.
                    shownShift = x - xStart;
                    xStart = x, xEnd = x + xRange;
                    if (in.HasBuffers() && in.capacity > 0) {
                        // The sample that closed the old sweep also opens the new one.
                        in.Fill()[0] = {x, y};
                        in.FillCount() = 1;
                        in.lastPoint = ValueToPoint(x, y + in.offset, in);
                    }
                    InvalidateRect(TraceAreaGrown());
                }
            }
        }
    }
    return 0;
}

// Picks the input whose filling count stands for the whole sweep. An active input that got nothing
// in this run would look empty for ever, so the first fed input takes its place; before any sample
// arrives the active one is returned.
ScopeInput& ScopeDisplay::SweepLead() {
    ScopeInput& active = activeInput ? *activeInput : inputs[0];
    if (active.fed) return active;
    for (int i = 0; i < std::max(inputCount, 1); ++i)
        if (inputs[i].handle && inputs[i].fed) return inputs[i];
    return active;
}

bool ScopeDisplay::IsSweepComplete() {
    ScopeInput& active = SweepLead();
    // In XY mode a full buffer of the lead input ends the sweep, whatever the other inputs hold.
    if (!timeMode && active.HasBuffers() && active.FillCountOf() >= active.capacity) return true;
    bool any = false;
    for (int i = 0; i < std::max(inputCount, 1); ++i) {
        ScopeInput& in = inputs[i];
        // Inputs without buffers store nothing, and those of a stored run take nothing in this run: neither
        // ends a sweep nor holds one back.
        if (!in.handle || !in.HasBuffers() || !in.fed) continue;
        const int n = in.FillCountOf();
        // Every input that takes part must have reached the window's end, so the slowest decides.
        // With xEnd at 0.05 and samples every 0.02 s, the sweep ends at 0.06, the fourth sample.
        if (n < 2 || in.FillOf()[size_t(n - 1)].x < xEnd) return false;
        any = true;
    }
    // Stays false when no input took part, so an idle display never ends a sweep.
    return any;
}

// The answer to a rate request, and also called by ReceiveData when no answer came. It starts the
// next sweep even if the rate is the same as before.
ScopeDisplay::HRESULT ScopeDisplay::SampleRateChanged(double rate) {
    // A rate of 0, as asked for after a single sweep, leaves the last real rate in place; other
    // code divides by it. Such an answer is not counted either.
    if (rate == 0 || !std::isfinite(rate)) return 0;
    ++rateAnswers;
    shownShift = 0;
    // A paced run starts again at time 0 with the rate: so does the sweep's window.
    if (drivesSampling && timeMode && runState == DisplayRunState::Recording) {
        SetTimeWindow();
        sweepOriginPending = true;
    }
    if (rate != sampleRate) {
        sampleRate = rate;
        // Takes the first entry at or above the rate, which needs a table in rising order. Between
        // entries of 1000 and 2000, a rate of 1500 would get the index of 2000; a rate above them
        // all gets the last.
        rateIndex = kScopeRateCount - 1;
        for (int i = 0; i < kScopeRateCount; ++i)
            if (kRateTable[i] >= rate) {
                rateIndex = i;
                break;
            }
        if (runState == DisplayRunState::Recording) ResizeAllBuffers();
        InvalidateRect(StripBand());
        // Set here as well because ResizeAllBuffers leaves this choice alone when the buffers are
        // already large enough.
        wholeSweep = inputs[0].capacity / sampleRate < 2;
    }
    if (runState == DisplayRunState::Recording) {
        for (int i = 0; i < std::max(inputCount, 1); ++i) SwapSweepBuffers(inputs[i]);
        // Tells ReceiveData that the next sweep's first sample must not swap again.
        sweepJustSwapped = true;
    }
    triggered = false;
    // Each sweep has to arm and trigger afresh.
    armCount = 0;
    if (wholeSweep) InvalidateRect(TraceAreaGrown());
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::SetRunState(int32_t state) {
    runState = state;
    if (state == DisplayRunState::Stopped) {
        LockDC();
        // The sweep the run ended in is shown now, whole or not (ShowsFillingSweep), unless its samples went
        // with the run (told before the stop).
        if (wholeSweep) InvalidateRect(TraceAreaGrown());
        for (int i = 0; i < inputCount; ++i) DropGoneSweep(inputs[i]);
        CountSweep();
        UnlockDC();
    } else if (state == DisplayRunState::Recording) {
        LockDC();
        ApplyAppearance(15);
        if (hostWindow) DrawGrid();
        ResizeAllBuffers();
        // Done for all slots, so an input left from a stored run neither leads nor holds back the
        // new run's sweeps.
        for (ScopeInput& in : inputs) in.fed = false;
        triggered = softwareTrigger = false;
        sweepOrigin = 0;
        sweepOriginPending = false;
        lastCountTick = lastRateTick = platform::TickCount();
        sweepsCounted = 0;
        // Must be 0 before ApplyTrigger runs: a fast rate left from the last run would pass over
        // the host's trigger at once.
        sweepsPerSecond = 0;
        armCount = 0;
        ApplyTrigger(triggerOn, triggerLevel, triggerSlope);
        // A step of 0 keeps the time base but puts the window back to its start, since sweeps in
        // such a run move it along with the time.
        if (!drivesSampling && timeMode) StepTimeBase(0);
        UnlockDC();
    }
    return 0;
}

// ---------------------------------------------------------------- trigger and sweep rate

void ScopeDisplay::ApplyTrigger(bool on, double level, int slope) {
    const bool changed = on != triggerOn;
    const double oldLevel = triggerLevel;
    const int oldInput = triggerInput;
    triggerLevel = level, triggerOn = on, triggerSlope = slope;
    ScopeInput& active = activeInput ? *activeInput : inputs[0];
    triggerInput = active.slot;
    int32_t accepted = 0;
    if (on) {
        if (!drivesSampling) {
            // When the Scope does not pace the run, the host is not asked at all.
            softwareTrigger = true;
        } else if (sweepsPerSecond >= 5) {
            // From 5 sweeps a second the host's trigger is taken off and the software trigger does
            // the work.
            if (services) services->SetTrigger(kNoTriggerSource, level, slope, &accepted);
            softwareTrigger = true;
        } else {
            accepted = 0;
            if (services && active.handle) services->SetTrigger(active.handle, level, slope, &accepted);
            // accepted stays 0 when there is no host, no handle or a refusal, and each of these
            // falls back to the software trigger.
            softwareTrigger = accepted == 0;
        }
    } else if (changed) {
        if (services) services->SetTrigger(kNoTriggerSource, level, slope, &accepted);
        softwareTrigger = false;
    }
    if (changed) {
        UpdateToolBar(active);
        InvalidateRect(triggerStrip);
    } else if (level != oldLevel || triggerInput != oldInput) {
        // Calls that change nothing, such as those from CountSweep, repaint nothing.
        InvalidateRect(triggerStrip);
    }
}

void ScopeDisplay::CountSweep() {
    ApplyAppearance(15);
    if (runState == DisplayRunState::Recording) {
        const uint32_t now = platform::TickCount();
        // The rate is measured over 31 sweeps: 31 in 1550 ms give 20 a second. Until then the last
        // text stays in use.
        if (++sweepsCounted > 30) {
            const uint32_t elapsed = platform::TicksSince(lastCountTick, now);
            // No time between two tick readings gives 0 instead of a division by zero.
            sweepsPerSecond = elapsed ? sweepsCounted / double(elapsed) * 1000 : 0;
            numberText.SetDouble(sweepsPerSecond, 1, true);
            statusText = FormatText(st::kTextSweepRateFormat, numberText.c_str());
            sweepsCounted = 0;
            lastCountTick = now;
            ApplyTrigger(triggerOn, triggerLevel, triggerSlope);
        }
    } else if (runState == DisplayRunState::Stopped) {
        sweepsCounted = 0;
    }
    if (showSweepRate && dc && !statusText.IsEmpty()) {
        ClipTo(traceArea);
        dc->SetTextColor(0xC8C8C8);
        dc->SetBkMode(platform::gui::TRANSPARENT);
        TextEndingAt(traceArea.right, traceArea.top + 18, statusText);
    }
}

// ---------------------------------------------------------------- steppers

void ScopeDisplay::StepTimeBase(int n) {
    int index = timeBaseIndex + n;
    if (index >= kScopeTimeBaseCount) {
        Beep();
        return;
    }
    // Below the first entry the index is held at 0 without a beep, and the window is still set
    // anew; only a step past the last entry is refused.
    timeBaseIndex = std::max(index, 0);
    SetTimeWindow();
    const double rate = kTimeBaseRateTable[timeBaseIndex];
    // The rate follows the time base only if the Scope paces the run or the run is stopped, so
    // another display's pacing is not disturbed.
    if (timeBaseSetsRate && rate != sampleRate && (drivesSampling || runState == DisplayRunState::Stopped) && services)
        services->SetSampleRate(rate);
    if (runState == DisplayRunState::Recording) ResizeAllBuffers();
    for (int k = 0; k < panelCount && k < kScopeInputs; ++k) {
        ScopeInput& in = inputs[k];
        // A stopped run is read again from its stored data, since another length of it now fits
        // the window. SetTimeWindow must have run first, because loading uses xRange.
        if (runState == DisplayRunState::Stopped && !drivesSampling && in.handle) LoadStoredSweep(in);
        if (in.cursorsOn) UpdateCursorPoints(in);
    }
    InvalidateRect(TraceAreaGrown());
    InvalidateRect(StripBand());
}

void ScopeDisplay::StepSampleRate(int n) {
    const int index = rateIndex + n;
    if (index < 0 || index >= kScopeRateCount) {
        Beep();
        return;
    }
    rateIndex = index;
    // Only the index changes here; sampleRate waits for the host's answer in SampleRateChanged.
    if (services) services->SetSampleRate(kRateTable[rateIndex]);
    if (runState == DisplayRunState::Recording) ResizeAllBuffers();
    InvalidateRect({stripArea.right, stripArea.top, displayArea.right, displayArea.bottom});
}

void ScopeDisplay::StepVerticalScale(ScopeInput& in, int n) {
    const int index = in.scaleIndex + n;
    if (index < 0 || index >= kScopeScaleCount) {
        Beep();
        return;
    }
    in.scaleIndex = index;
    // The cursor points are pixels, so the new window must be in place before they are worked out.
    SetVerticalWindow(in);
    UpdateCursorPoints(in);
    InvalidateRect(TraceAreaGrown());
    InvalidateRect(in.panel);
    InvalidateRect(triggerStrip);
}

void ScopeDisplay::StepOffset(ScopeInput& in, int n) {
    const double half = 0.5 * kScaleTable[std::clamp(in.scaleIndex, 0, kScopeScaleCount - 1)];
    // Only the sign of n counts: half a division up or down, and 0 puts the offset back to 0.
    const double offset = n > 0 ? in.offset + half : n < 0 ? in.offset - half : 0;
    // The limit is in the input's units, not in divisions. At 1 per division, a step from 9.5
    // would reach 10 and is refused, leaving the offset at 9.5.
    if (offset <= -10 || offset >= 10) {
        Beep();
        return;
    }
    in.offset = offset;
    InvalidateRect(TraceAreaGrown());
    InvalidateRect(in.panel);
    if (triggerOn) InvalidateRect(triggerStrip);
}

void ScopeDisplay::StepHorizontalScale(int n) {
    // Larger steps count as one entry; 0 keeps the entry and derives the window from it again.
    const int index = horizontalScaleIndex + std::clamp(n, -1, 1);
    if (index < 0 || index >= kScopeScaleCount) {
        Beep();
        return;
    }
    horizontalScaleIndex = index;
    SetXYWindow();
    for (int k = 0; k < panelCount && k < kScopeInputs; ++k) UpdateCursorPoints(inputs[k]);
    InvalidateRect(TraceAreaGrown());
    InvalidateRect(stripArea);
}

void ScopeDisplay::StepHorizontalOffset(int n) {
    // A step is a tenth of a division, finer than the half division of the vertical offset.
    const double step = 0.1 * kScaleTable[horizontalScaleIndex];
    const double offset = n > 0 ? horizontalOffset + step : n < 0 ? horizontalOffset - step : 0;
    if (offset <= -10 || offset >= 10) {
        Beep();
        return;
    }
    horizontalOffset = offset;
    InvalidateRect(TraceAreaGrown());
    InvalidateRect(stripArea);
}

// ---------------------------------------------------------------- stored data

void ScopeDisplay::LoadStoredSweep(ScopeInput& in) {
    if (!services || !in.handle) return;
    int32_t count = 0;
    if (services->GetSampleCount(in.handle, &count) != 0 || count <= 0) return;
    // Also empties the buffers, so the samples below are stored from the first place on.
    SizeSweepBuffers(in);
    const int kind = in.measurements[0].kind;
    if (kind != 1 && kind != 2) return;
    SampleRecord s{};
    if (services->GetSample(in.handle, count - 1, &s, nullptr) != 0) return;
    // The newest sample sets the right edge: a run ending at 12 s with a range of 0.05 s shows
    // 11.95 to 12 s.
    xEnd = s.values[0], xStart = xEnd - xRange;
    Layout();
    // Only the newest samples that fit are taken: of 1000 with room for 225, reading starts at
    // 775. One that cannot be read is skipped without leaving a hole in the buffer.
    for (int i = std::max(0, count - in.capacity); i < count && in.FillCount() < in.capacity; ++i) {
        if (services->GetSample(in.handle, i, &s, nullptr) != 0) continue;
        in.Fill()[size_t(in.FillCount())] = {s.values[0], s.values[1]};
        ++in.FillCount();
    }
}
