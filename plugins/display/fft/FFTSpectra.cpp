// The FFT display's spectra: the two buffers of each input, the spectrum of the stored samples, the live
// block cycle that paces the run, the host's rate reports, the rate and length steps, the update-rate
// readout.
#include <algorithm>
#include <cmath>
#include <new>

#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "platform/clock.h"
#include "platform/gui/window.h"

namespace ft = fft_texts;
using platform::Rect;

void FFTDisplay::ResetBuffers(FFTInput& in) {
    for (auto& b : in.buffers) {
        if (!b) {
            b.reset(new (std::nothrow) SpectrumBuffer{});
            if (!b && !bufferWarningShown) {
                bufferWarningShown = true;
                ShowMessageById(ft::kTextNoMemory, 3, nullptr, 0);
            }
        } else {
            *b = SpectrumBuffer{};
        }
    }
    in.filling = 0;
    in.counts[0] = in.counts[1] = 0;
    in.blockDone = false;
}

// The buffer just filled is shown; the other one collects the next block from element 1.
void FFTDisplay::SwapBuffers(FFTInput& in) {
    in.filling = 1 - in.filling;
    in.counts[in.filling] = 0;
    if (SpectrumBuffer* b = in.Filling()) b->element[0] = 0.0;
    in.blockDone = false;
}

void FFTDisplay::ComputeStoredSpectrum(FFTInput& in) {
    // The last block a run showed live stays while the input has no data set of its own: a monitored run
    // keeps no samples to compute it from again, and the data set such an input reads after the run is
    // another run's (or none), so the spectrum would be lost or replaced by one that was not drawn.
    if (in.liveSpectrum && in.handle && !in.handle->dataSet) return;
    in.liveSpectrum = false;
    ResetBuffers(in);
    SpectrumBuffer* buffer = in.Filling();
    if (!services || !in.handle || !buffer) return;
    int count = 0, last = 0, first = 0;
    if (in.hasSelection) {
        count = in.selectionLast - in.selectionFirst + 1;
        last = in.selectionLast, first = in.selectionFirst;
    } else {
        int32_t n = 0;
        services->GetSampleCount(in.handle, &n);
        count = n, last = n - 1;
    }
    if (count < kSmallestTransform) {
        // Stored data too short for the smallest transform draws nothing: the user is told why, once (not for
        // a run that is still filling its first block).
        if (count > 0 && !recording && !in.tooFewTold) ShowMessageById(ft::kTextTooFewSamples, 1, nullptr, 0);
        in.tooFewTold = count > 0 && !recording;
        return;
    }
    in.tooFewTold = false;
    SampleRecord s{};
    if (in.measurements[0].kind == 3) {
        // Already a spectrum: its magnitudes as they are, as many as the buffer holds.
        const int values = std::min(count, kLargestTransform);
        const int from = in.hasSelection ? first : 0;
        int peak = 1;
        double lastFrequency = 0;
        for (int k = 1; k <= values; ++k) {
            s = SampleRecord{};
            services->GetSample(in.handle, from + k - 1, &s, nullptr);
            buffer->element[k] = s.values[1];
            lastFrequency = s.values[0];
            if (s.values[1] > buffer->element[peak]) peak = k;
        }
        buffer->element[0] = peak;
        in.ready = true;
        in.binCount = values;
        in.spectrumRate = 2 * lastFrequency;
        in.counts[in.filling] = values;
        SwapBuffers(in);
        Invalidate(plotArea);
        return;
    }
    int n = 0, start = 0;
    if (in.hasSelection) {
        n = kSmallestTransform;
        while (n < count && n < kLargestTransform) n *= 2;
        start = first;
    } else {
        n = fftSize;
        while (n > count) n /= 2;
        start = count - n;
    }
    const int taken = std::min(n, count);
    double firstTime = 0, lastTime = 0;
    for (int k = 0; k < taken; ++k) {
        s = SampleRecord{};
        services->GetSample(in.handle, start + k, &s, nullptr);
        buffer->element[k + 1] = s.values[1];
        if (k == 0) firstTime = s.values[0];
        lastTime = s.values[0];
    }
    // The rate comes from the last two times. Times that do not advance there or across the transformed
    // samples (equal, running backwards), or advance by less than a nanosecond a sample, give no
    // frequency scale: no spectrum, and the user is told once.
    SampleRecord before{}, at{};
    services->GetSample(in.handle, last - 1, &before, nullptr);
    services->GetSample(in.handle, last, &at, nullptr);
    const double spacing = at.values[0] - before.values[0];
    const double mean = taken > 1 ? (lastTime - firstTime) / (taken - 1) : 0;
    if (!(spacing >= kSmallestSpacing && mean >= kSmallestSpacing) || !std::isfinite(1.0 / spacing)) {
        ResetBuffers(in);
        in.ready = false;
        in.spectrumRate = in.binCount = 0;
        if (!in.timesRefused) ShowMessageById(ft::kTextTimesDoNotAdvance, 1, nullptr, 0);
        in.timesRefused = true;
        Invalidate(plotArea);
        return;
    }
    in.timesRefused = false;
    // The display takes the stored data's rate, except while a run records: it then shows the run's rate,
    // which its axis and its next blocks go by.
    in.spectrumRate = 1.0 / spacing;
    if (!recording) sampleRate = in.spectrumRate;
    in.binCount = n / 2;
    if (RealFFT(buffer->element, n)) {
        in.ready = true;
        in.counts[in.filling] = n;
        SwapBuffers(in);
    } else {
        in.spectrumRate = in.binCount = 0;
        in.ready = false;
    }
    Invalidate(plotArea);
}

int FFTDisplay::FindRateIndex() const {
    for (int i = 0; i < kRateCount; ++i)
        if (kSampleRateTable[i] >= sampleRate) return i;
    return kRateCount - 1;
}

void FFTDisplay::Beep() {
    ++beeps;
    platform::gui::MessageBeep(uint32_t(-1));
}

// Where the rate and the transform length are shown: right of the frequency axis, below its top.
Rect FFTDisplay::StatusArea() const {
    const Rect& x = frequency.area;
    if (x.left == kNotPlaced) return displayArea;
    return {x.right, x.top, displayArea.right, displayArea.bottom};
}

void FFTDisplay::StepRate(int step) {
    const int index = sampleRateIndex + step;
    if (index < 0 || index >= kRateCount) {
        Beep();
        return;
    }
    // The host answers through SampleRateChanged; the index follows the rate it reports.
    if (services) services->SetSampleRate(kSampleRateTable[index]);
    Invalidate(StatusArea());
}

void FFTDisplay::SetTransformLength(int step) {
    fftSize = step > 0 ? fftSize * 2 : fftSize / 2;
    fftSize = std::clamp(fftSize, kSmallestTransform, kLargestTransform);
    halfSize = fftSize / 2;
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].handle) ComputeStoredSpectrum(inputs[i]);
    Invalidate(displayArea);
}

FFTDisplay::HRESULT FFTDisplay::SelectionHasChanged(int32_t id, SampleRecord*, SampleRecord*, int32_t first,
                                                    int32_t last, int32_t kind, int32_t) {
    if (!IsInputId(id)) return -1;
    LockDC();
    FFTInput& in = inputs[id];
    in.selectionFirst = first, in.selectionLast = last;
    in.hasSelection = kind != 0;
    ComputeStoredSpectrum(in);
    UnlockDC();
    return 0;
}

// The spectra keep no active input of the host's and take no reserved mouse event.
FFTDisplay::HRESULT FFTDisplay::SetActive(int32_t) { return 0; }
FFTDisplay::HRESULT FFTDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

FFTDisplay::HRESULT FFTDisplay::SetRunState(int32_t state) {
    LockDC();
    runState = state;
    if (state == 0) {
        recording = false;
        if (showUpdateRate) DrawUpdateRate();
    } else if (state == 1) {
        recording = true;
        // The run's rate came before the run: the frequency axis fits it, not the spectra shown before.
        if (frequency.maximum != MaxFrequency()) RescaleToSpectra();
        ApplyAppearance(15);
        if (dc) DrawPlotBackground();
        if (showUpdateRate) {
            repaintCount = windowCount = lastRate = 0;
            runStart = windowStart = lastRepaint = platform::TickCount();
        }
        for (int i = 0; i < inputCount; ++i) {
            FFTInput& in = inputs[i];
            if (!in.handle) continue;
            int32_t complete = 0;
            if (services) services->IsInputComplete(in.handle, &complete);
            in.live = complete != 0;
            if (in.live) {
                in.ready = false;
                // A block of an earlier run is not continued.
                in.counts[in.filling] = 0;
                in.blockDone = false;
            }
        }
    }
    UnlockDC();
    return 0;
}

// The block being filled is transformed at the current rate.
void FFTDisplay::FinishBlock(FFTInput& in) {
    SpectrumBuffer* b = in.Filling();
    if (b && RealFFT(b->element, fftSize)) {
        in.spectrumRate = sampleRate;
        in.binCount = halfSize;
        in.ready = true;
        in.blockDone = true;
    } else {
        in.spectrumRate = in.binCount = 0;
        in.ready = false;
    }
}

FFTDisplay::HRESULT FFTDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t) {
    if (id < 0 || id >= kMaxFFTInputs || !inputs[id].live || !sample) return -1;
    FFTInput& in = inputs[id];
    SpectrumBuffer* b = in.Filling();
    int& count = in.counts[in.filling];
    // Samples after a complete block wait for no one: the block is transformed once.
    if (!b || in.blockDone || count >= fftSize) return 0;
    b->element[++count] = sample->values[1];
    if (count < fftSize) return 0;
    FinishBlock(in);
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].live && !inputs[i].ready) return 0;
    rateRequested = true;
    if (drivesSampling) {
        if (services) services->SetSampleRate(kSampleRateTable[sampleRateIndex]);
    } else {
        SampleRateChanged(sampleRate);
    }
    rateRequested = false;
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].live) inputs[i].ready = false;
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::SampleRateChanged(double rate) {
    if (rate == 0 || !std::isfinite(rate)) return 0;
    LockDC();
    if (rate != sampleRate) {
        sampleRate = rate;
        sampleRateIndex = FindRateIndex();
        if (kSampleRateTable[sampleRateIndex] != rate) ShowMessageById(ft::kTextRateNotInTable, 3, nullptr, 0);
        // While a run records, the frequency axis fits the rate it goes at (up to half of it), wider or
        // narrower than what it showed before.
        if (runState == 1) {
            RescaleToSpectra();
        } else if (MaxFrequency() == sampleRate / 2) {
            // Stopped with no spectrum of its own to fit: the axis shows what the next run can reach.
            frequency.minimum = 0, frequency.maximum = sampleRate / 2;
            Layout();
            Invalidate(frequency.area);
            Invalidate(plotArea);
        }
        Invalidate(StatusArea());
    }
    if (runState == 1) {
        for (int i = 0; i < inputCount; ++i) {
            FFTInput& in = inputs[i];
            if (!in.live) continue;
            SpectrumBuffer* b = in.Filling();
            int& count = in.counts[in.filling];
            if (!in.blockDone && !rateRequested && b && count > fftSize / 3) {
                // A block the host cut short: the rest is zeros.
                for (int k = count + 1; k <= fftSize; ++k) b->element[k] = 0.0;
                count = fftSize;
                FinishBlock(in);
            }
            if (in.blockDone) {
                SwapBuffers(in);
                in.liveSpectrum = true;
            } else {
                // Too short to show: the spectrum shown stays and the block starts again.
                count = 0;
            }
        }
        rateRequested = false;
    }
    Invalidate({plotArea.left - 1, plotArea.top, plotArea.right, plotArea.bottom + 1});
    UnlockDC();
    return 0;
}

// Repaints per second while a run records, over windows of 20 repaints; when stopped, the run's average.
void FFTDisplay::DrawUpdateRate() {
    if (!dc || (runState != 0 && runState != 1)) return;
    const double now = platform::TickCount();
    bool fresh = false;
    if (runState == 1) {
        ++repaintCount, ++windowCount;
        lastRepaint = now;
        if (windowCount > 20) {
            const double span = now - windowStart;
            lastRate = span > 0 ? windowCount / span * 1000 : 0;
            windowCount = 0, windowStart = now;
            fresh = true;
        }
    } else if (lastRepaint > runStart) {
        lastRate = repaintCount / (lastRepaint - runStart) * 1000;
        fresh = true;
    }
    if (fresh) rateText = FormatText(ft::kTextUpdateRateFormat, FormatNumber(lastRate, 1).c_str());
    ApplyAppearance(15);
    SelectTextColor(shadeGray);
    dc->SetBkMode(platform::gui::TRANSPARENT);
    const uint32_t align = dc->SetTextAlign(platform::gui::TA_RIGHT | platform::gui::TA_BASELINE);
    dc->TextOut(plotArea.right, plotArea.top + 18, rateText.View());
    dc->SetTextAlign(align);
}
