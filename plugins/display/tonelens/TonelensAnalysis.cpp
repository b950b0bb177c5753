// What Tonelens does with each sample: the trigger that starts a waveform frame, the spectrum frames of N
// samples in an unbroken row with the interval measured from each frame's first two samples, the trigger
// level taken from each spectrum, and the request for the measured rate after each full waveform frame.
#include <cmath>

#include "SpectrumTransform.h"
#include "TonelensDisplay.h"
#include "display/IZarvoDisplayServices.h"

TonelensDisplay::HRESULT TonelensDisplay::ReceiveData(int32_t, SampleRecord* sample, int32_t) {
    // Without buffers (a failed start-up) nothing is collected.
    if (!buffersReady || !sample) return 0;
    // The window's device context is taken only when a finished frame touches the window: getting it for
    // every sample of a 44.1 kHz input cost most of the run's time on the window thread.
    bool locked = false;
    auto lock = [&] {
        if (!locked) surface.LockDC();
        locked = true;
    };
    const double t = sample->values[0], v = sample->values[1];
    const TonelensOptions& o = settings.options;
    bool record = false;
    if (o.showWaveform && triggerEnabled && triggerMode) {
        if (triggered) {
            record = true;
        } else if (armCount < 3) {
            const bool arming = triggerSlope == 0 ? v < triggerLevel : v > triggerLevel;
            armCount = arming ? armCount + 1 : 0;
        } else if ((triggerSlope == 0 && v >= triggerLevel) || (triggerSlope == 1 && v <= triggerLevel)) {
            triggered = true;
            record = true;
        }
    } else {
        record = true;
        triggered = triggerEnabled;
    }

    // A sample that does not follow the frame's last one by the measured interval (blocks the sound input
    // never delivered, a clock that started again) begins the frame anew: a transform of pieces spliced
    // together spreads a tone over the whole band. Samples that all carry one time are taken as they come.
    if (spectrumFill[spectrumCurrent] >= 2 && t != lastSampleTime && settings.sampleInterval > 0 &&
        !(std::abs(t - lastSampleTime - settings.sampleInterval) <= 0.5 * settings.sampleInterval)) {
        spectrumWrite = spectrumBuffers[spectrumCurrent] + 1;
        spectrumFill[spectrumCurrent] = 0;
    }
    lastSampleTime = t;
    *spectrumWrite++ = v;
    const int filled = ++spectrumFill[spectrumCurrent];
    if (filled == 1) {
        firstSampleTime = t;
    } else if (filled == 2) {
        // Two samples at one time give no rate: the last one measured stays.
        const double interval = t - firstSampleTime;
        if (interval > 0 && std::isfinite(interval)) {
            settings.sampleInterval = interval;
            settings.sampleRate = 1 / interval;
        }
    }
    if (unsigned(filled) >= unsigned(settings.fftSize)) {
        lock();
        double* buffer = spectrumBuffers[spectrumCurrent];
        if (RealFFT(buffer, settings.fftSize) == 1) {
            settings.spectrumRate = settings.sampleRate;
            settings.spectrumCount = settings.fftSize / 2;
            settings.spectrumValid = 1;
            if (buffer[1] > -1 && buffer[1] < 1) triggerLevel = buffer[1];
        } else {
            settings.spectrumRate = 0;
            settings.spectrumCount = 0;
            settings.spectrumValid = 0;
        }
        SwapBuffers(0);
        Invalidate(spectrumRect);
    }

    if (o.showWaveform && record) {
        *waveformWrite++ = {t, v};
        if (++waveformFill[waveformCurrent] >= kWaveformPoints) {
            lock();
            SwapBuffers(1);
            Invalidate(waveformRect);
            triggered = false;
            armCount = 0;
            if (services) services->SetSampleRate(settings.sampleRate);
        }
    }
    if (locked) surface.UnlockDC();
    return 0;
}

void TonelensDisplay::SwapBuffers(int kind) {
    if (kind == 0) {
        spectrumCurrent = spectrumCurrent != 1 ? 1 : 0;
        spectrumWrite = spectrumBuffers[spectrumCurrent] ? spectrumBuffers[spectrumCurrent] + 1 : nullptr;
        spectrumFill[spectrumCurrent] = 0;
    } else if (kind == 1) {
        waveformCurrent = waveformCurrent != 1 ? 1 : 0;
        waveformWrite = waveformBuffers[waveformCurrent];
        waveformFill[waveformCurrent] = 0;
    }
}

// A new rate: the spectrum frame being collected started at the old one.
TonelensDisplay::HRESULT TonelensDisplay::SampleRateChanged(double) {
    if (spectrumBuffers[spectrumCurrent]) spectrumWrite = spectrumBuffers[spectrumCurrent] + 1;
    spectrumFill[spectrumCurrent] = 0;
    firstSampleTime = 0;
    return 0;
}

TonelensDisplay::HRESULT TonelensDisplay::SetRunState(int32_t state) {
    surface.LockDC();
    if (state == 1) {
        triggered = false;
        triggerLevel = 0;
        firstSampleTime = 0;
    }
    if (runButton && (state == 0 || state == 1)) runButton->SetDown(state == 1);
    surface.UnlockDC();
    return 0;
}
