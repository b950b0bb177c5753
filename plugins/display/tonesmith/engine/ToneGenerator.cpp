// The sine voices, the note and telephone-signal tables, the buffer fill and the start and stop of
// playback with its two circulating buffers.
#include "ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/clock.h"

namespace dev = platform::devices;

// PlayNote and GetNote multiply these by a power of two: A in octave 4 is 27.5 * 16 = 440 Hz.
const ToneGenerator::NoteEntry ToneGenerator::kNoteTable[kNotes] = {
    {16.352, u"C"},  {17.324, u"C#"}, {18.354, u"D"},  {19.445, u"D#"}, {20.602, u"E"},  {21.827, u"F"},
    {23.125, u"F#"}, {24.5, u"G"},    {25.957, u"G#"}, {27.5, u"A"},    {29.135, u"A#"}, {30.868, u"B"},
};

// Each row is the pair of frequencies PlayPreset gives to voices 0 and 1. The position is the
// preset number, so digits 0 to 9 sit at their own index and Dial Tone is 16.
const ToneGenerator::PresetEntry ToneGenerator::kPresetTable[kPresets] = {
    {941, 1336, u"0"},        {697, 1209, u"1"},        {697, 1336, u"2"},          {697, 1477, u"3"},
    {770, 1209, u"4"},        {770, 1336, u"5"},        {770, 1477, u"6"},          {852, 1209, u"7"},
    {852, 1336, u"8"},        {852, 1477, u"9"},        {941, 1209, u"*"},          {941, 1477, u"#"},
    {697, 1633, u"A"},        {770, 1633, u"B"},        {852, 1633, u"C"},          {941, 1633, u"D"},
    {350, 440, u"Dial Tone"}, {440, 480, u"Ring Back"}, {480, 620, u"Busy Signal"},
};

ToneGenerator::ToneGenerator() {
    ResetVoices();
    // A failed allocation leaves a null pointer instead of throwing; Play tests for that before it
    // starts.
    bufferA.reset(new (std::nothrow) char[kBufferSize]);
    bufferB.reset(new (std::nothrow) char[kBufferSize]);
}

ToneGenerator::~ToneGenerator() {
    // Playback must end before the object goes: the loop calls into it for every buffer.
    continuous = false;
    WaitForStop();
    if (playing) TakeBuffersBack();
    Close();
}

// ---- Voices ---------------------------------------------------------------------------------------------

void ToneGenerator::ResetVoices() {
    std::lock_guard<std::mutex> guard(voiceLock);
    // All four voices are set, whatever the voice count, so one brought in later by SetVoiceCount
    // already holds usable values.
    for (Voice& v : voices) {
        v.frequency = defaultFrequency;
        v.phaseStep = kTwoPi * defaultFrequency * samplePeriod;
        v.phase = 0;
        v.amplitude = defaultAmplitude;
        v.phaseOffset = 0;
        v.on = true;
    }
}

// The caller holds voiceLock and has checked the index. The public setters come through here
// because the mutex is not recursive and they already own it.
void ToneGenerator::SetFrequencyLocked(int voice, double hz) {
    Voice& v = voices[voice];
    // Requests are limited to 32..22000 Hz, so OctaveDown from 50 Hz lands on 32, not 25, and a
    // following OctaveUp gives 64.
    v.frequency = std::clamp(hz, lowestFrequency, highestFrequency);
    v.phaseStep = kTwoPi * v.frequency * samplePeriod;
    v.phase = voices[0].phase + v.phaseOffset;
}

bool ToneGenerator::SetFrequency(int voice, double hz) {
    std::lock_guard<std::mutex> guard(voiceLock);
    // The index is tested under the lock because SetVoiceCount can change the upper bound from
    // another thread.
    if (IsBadVoice(voice)) return false;
    SetFrequencyLocked(voice, hz);
    return true;
}

bool ToneGenerator::ShiftFrequency(int voice, double deltaHz) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    SetFrequencyLocked(voice, voices[voice].frequency + deltaHz);
    return true;
}

bool ToneGenerator::OctaveDown(int voice) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    SetFrequencyLocked(voice, voices[voice].frequency / 2);
    return true;
}

bool ToneGenerator::OctaveUp(int voice) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    SetFrequencyLocked(voice, voices[voice].frequency * 2);
    return true;
}

bool ToneGenerator::SetAmplitude(int voice, double value) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    voices[voice].amplitude = std::clamp(value, lowestAmplitude, highestAmplitude);
    return true;
}

bool ToneGenerator::SetPhase(int voice, double radians) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    // The old offset of voice 0 is taken out before the new one goes in, so this must precede the
    // store below. For voice 0 at phase 1.0 with offset 0.2, setting 0.5 gives 1.3.
    voices[voice].phase = voices[0].phase - voices[0].phaseOffset + radians;
    voices[voice].phaseOffset = radians;
    return true;
}

bool ToneGenerator::SetVoiceOn(int voice, bool on) {
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) return false;
    voices[voice].on = on;
    return true;
}

double ToneGenerator::GetFrequency(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    return IsBadVoice(voice) ? lowestFrequency : voices[voice].frequency;
}

double ToneGenerator::GetAmplitude(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    return IsBadVoice(voice) ? 0.0 : voices[voice].amplitude;
}

double ToneGenerator::GetPhase(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    // This is the offset set by SetPhase; GetCurrentPhase returns the running phase that the fill
    // moves on.
    return IsBadVoice(voice) ? 0.0 : voices[voice].phaseOffset;
}

double ToneGenerator::GetPhaseStep(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    return IsBadVoice(voice) ? 0.0 : voices[voice].phaseStep;
}

double ToneGenerator::GetCurrentPhase(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    return IsBadVoice(voice) ? 0.0 : voices[voice].phase;
}

bool ToneGenerator::IsVoiceOn(int voice) const {
    std::lock_guard<std::mutex> guard(voiceLock);
    return !IsBadVoice(voice) && voices[voice].on;
}

bool ToneGenerator::SetVoiceCount(int n) {
    std::lock_guard<std::mutex> guard(voiceLock);
    // An out-of-range count is still applied after clamping, and the result reports it: 9 sets
    // four voices and returns false. The count never drops below 1, so voice 0 is always valid.
    voiceCount = std::clamp(n, 1, kVoices);
    return n >= 1 && n <= kVoices;
}

double ToneGenerator::GetElapsedTime() const {
    std::lock_guard<std::mutex> guard(voiceLock);
    // Time is counted in samples generated, not heard, so it runs ahead of the sound by whatever
    // is still queued.
    return elapsedTime;
}

// Copies voice 0's frequency to the voices in use and lines up their phases. The on flags stay as
// they are, and the caller holds voiceLock.
void ToneGenerator::MakePureTone(Voice* v) const {
    for (int i = 0; i < voiceCount; ++i) {
        v[i].frequency = v[0].frequency;
        v[i].phase = 0;
        v[i].phaseStep = kTwoPi * v[i].frequency * samplePeriod;
        v[i].amplitude = defaultAmplitude;
        v[i].phaseOffset = 0;
    }
}

// Voice n (counting from 1) at n, or 2n - 1, times the fundamental, with that fraction of the amplitude.
void ToneGenerator::MakeHarmonics(Voice* v, bool oddOnly) const {
    MakePureTone(v);
    for (int n = 2; n <= voiceCount; ++n) {
        // With a 440 Hz fundamental, voice 2 gets 880 Hz at half amplitude, or 1320 Hz at a third
        // when only odd harmonics are wanted.
        const double k = oddOnly ? 2.0 * n - 1 : n;
        Voice& h = v[n - 1];
        h.frequency = k * v[0].frequency;
        h.phaseStep = kTwoPi * h.frequency * samplePeriod;
        h.amplitude = defaultAmplitude / k;
        h.phase = 0;
        h.phaseOffset = 0;
    }
}

void ToneGenerator::PureTone() {
    std::lock_guard<std::mutex> guard(voiceLock);
    MakePureTone(voices);
}

void ToneGenerator::Harmonics() {
    std::lock_guard<std::mutex> guard(voiceLock);
    MakeHarmonics(voices, false);
}

void ToneGenerator::OddHarmonics() {
    std::lock_guard<std::mutex> guard(voiceLock);
    MakeHarmonics(voices, true);
}

// ---- Notes and telephone signals --------------------------------------------------------------------

bool ToneGenerator::SetOctave(double octave) {
    // Written as a negated comparison so that NaN is rejected along with negative octaves.
    if (!(octave >= 0)) return false;
    std::lock_guard<std::mutex> guard(voiceLock);
    // The multiplier is stored, not the octave: octave 4 is kept as 16.
    octaveFactor = std::pow(2.0, octave);
    return true;
}

bool ToneGenerator::GetNote(int note, double octave, WString& name, double& hz) const {
    if (note < 0 || note >= kNotes) return false;
    name = kNoteTable[note].name;
    // The octave comes from the argument, not from SetOctave, and only the constant table is read,
    // so no lock is taken.
    hz = std::pow(2.0, octave) * kNoteTable[note].frequency;
    return true;
}

bool ToneGenerator::PlayNote(int note, int voice) {
    // Unlike GetNote, which refuses a bad note, this plays the nearest one in the table; a bad
    // voice falls back to voice 0.
    note = std::clamp(note, 0, kNotes - 1);
    std::lock_guard<std::mutex> guard(voiceLock);
    if (IsBadVoice(voice)) voice = 0;
    // The frequency limits still apply: C with a factor of 1 is 16.352 Hz and is raised to 32.
    SetFrequencyLocked(voice, kNoteTable[note].frequency * octaveFactor);
    voices[voice].amplitude = 1.0;
    voices[voice].on = true;
    return true;
}

bool ToneGenerator::PlayPreset(int preset) {
    preset = std::clamp(preset, 0, kPresets - 1);
    // The setters lock for themselves, so voiceLock must not be held here. Preset 5 sets 770 and
    // 1336 Hz. The on flags are not touched, and with a voice count of 1 only the first frequency
    // is set.
    SetFrequency(0, kPresetTable[preset].first);
    SetFrequency(1, kPresetTable[preset].second);
    SetAmplitude(0, 1.0);
    SetAmplitude(1, 1.0);
    return true;
}

// ---- Samples ----------------------------------------------------------------------------------------------

void ToneGenerator::FillBuffer(char* buffer) {
    // The playback paths arrive here holding bufferLock, so the order is bufferLock, then
    // voiceLock; taking them the other way round elsewhere could deadlock.
    std::lock_guard<std::mutex> guard(voiceLock);
    FillBufferLocked(buffer);
}

// Each voice's share is truncated toward zero and the shares summed in 16 bits (four full voices stay
// within +-32764); the phases wrap once past 2 pi.
void ToneGenerator::FillBufferLocked(char* buffer) {
    // At full volume the scale is 8191.75, so a full voice adds at most 8191 after truncation.
    const double scale = voiceScale * masterVolume;
    const int samples = kBufferSize / 2;
    for (int s = 0; s < samples; ++s) {
        int16_t sample = 0;
        for (int i = 0; i < voiceCount; ++i) {
            Voice& v = voices[i];
            if (v.on) sample = static_cast<int16_t>(sample + static_cast<int>(std::sin(v.phase) * v.amplitude * scale));
            // The phase moves on even while the voice is off, so it comes back in step with the
            // others.
            v.phase += v.phaseStep;
            if (v.phase > kTwoPi) v.phase -= kTwoPi;
        }
        std::memcpy(buffer + 2 * s, &sample, 2);  // little-endian, as the device takes it
        elapsedTime += samplePeriod;
    }
}

// ---- Playback ---------------------------------------------------------------------------------------------

void ToneGenerator::Play(bool on) {
    if (on == playing.load()) return;
    if (on && IsOpen()) return;
    {
        std::lock_guard<std::mutex> guard(voiceLock);
        elapsedTime = 0;
        // Every voice restarts from its offset, which restores the phase relations the user set.
        for (Voice& v : voices) v.phase = v.phaseOffset;
    }
    if (!on) {
        // With this cleared, OnBufferDone retires returning buffers instead of queuing them again.
        continuous = false;
        WaitForStop();
        if (playing) TakeBuffersBack();
        return;
    }
    if (!bufferA || !bufferB) {
        ReportError(dev::MMSYSERR_NOMEM);  // the buffers could not be had at construction
        return;
    }
    stopped.Reset();
    // Both flags must be set before the device starts, since StartBuffers gives up when not
    // playing and OnBufferDone refills only while both hold.
    playing = true;
    continuous = true;
    if (Start(this)) {
        StartBuffers();
    } else {
        playing = false;
        stopped.Set();
    }
}

void ToneGenerator::WaitForStop() {
    // Counts requested sleep, at most 25 steps of 200 ms. It can return with playing still true,
    // which callers test before taking the buffers back.
    for (uint32_t waited = 0; playing && waited < kStopLimitMs; waited += kStopStepMs) platform::Sleep(kStopStepMs);
}

// A device that keeps its buffers is made to hand them back; the loop then retires them as at any stop.
// Should even that not come (a device that never answers), the device is closed without them.
void ToneGenerator::TakeBuffersBack() {
    {
        // Under the buffer lock, so a refill under way is queued before the reset, never after it.
        std::lock_guard<std::mutex> guard(bufferLock);
        continuous = false;
        ResetDevice();
    }
    // The wait comes after bufferLock is released: RetireBuffer needs that lock before it can
    // signal the event.
    if (stopped.Wait(kStopLimitMs) != platform::WaitResult::Signaled) {
        Close();
        playing = false;
        stopped.Set();
    }
}

void ToneGenerator::StartBuffers() {
    if (!playing) return;
    std::unique_lock<std::mutex> lock(bufferLock);
    // PrepareBuffer and Write return true on failure. The headers are deleted in this class, while
    // the sample memory stays with bufferA and bufferB.
    bool failed = PrepareBuffer(&headerA, bufferA.get(), this, kBufferSize);
    if (!failed && PrepareBuffer(&headerB, bufferB.get(), this, kBufferSize)) failed = true;
    if (failed) {
        // Nothing is queued: free what was prepared and go back to idle.
        for (dev::WaveHeader** h : {&headerA, &headerB}) {
            // Either header may be null here, depending on which preparation failed.
            if (*h) Unprepare(*h);
            delete *h;
            *h = nullptr;
        }
        lock.unlock();
        continuous = false;
        Close();
        playing = false;
        stopped.Set();
        return;
    }
    continuous = true;
    // A is filled and queued before B, because each fill carries on from the phases the last one
    // left.
    FillBuffer(headerA->data);
    if (Write(headerA)) {
        // Neither buffer is with the device, so both can be freed here without waiting for a
        // callback.
        for (dev::WaveHeader** h : {&headerA, &headerB}) {
            Unprepare(*h);
            delete *h;
            *h = nullptr;
        }
        lock.unlock();
        continuous = false;
        Close();
        playing = false;
        stopped.Set();
        return;
    }
    FillBuffer(headerB->data);
    if (Write(headerB)) {
        // A is with the device: retire B here, and A as it comes back.
        Unprepare(headerB);
        delete headerB;
        // With B null, the return of A counts as the last one in RetireBuffer and ends playback.
        headerB = nullptr;
        // TakeBuffersBack locks the same non-recursive mutex.
        lock.unlock();
        TakeBuffersBack();
    }
}

void ToneGenerator::OnBufferDone(dev::WaveHeader* header) {
    {
        std::lock_guard<std::mutex> guard(bufferLock);
        if (header != headerA && header != headerB) return;  // retired already
        if (playing && continuous) {
            FillBuffer(header->data);
            // Accepted by the device, the buffer goes round again and its header must stay alive.
            if (!Write(header)) return;
            continuous = false;  // the device refused it: wind down
        }
    }
    RetireBuffer(header);
}

void ToneGenerator::RetireBuffer(dev::WaveHeader* header) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(bufferLock);
        // Checked again because OnBufferDone let go of the lock before calling.
        if (header != headerA && header != headerB) return;
        Unprepare(header);
        delete header;
        (header == headerA ? headerA : headerB) = nullptr;
        last = !headerA && !headerB;
    }
    if (!last) return;
    // The device is closed before playing drops and the event is set, so whoever waits on either
    // finds the close already done. It runs outside bufferLock, with both headers already null.
    Close();
    playing = false;
    stopped.Set();
}

void ToneGenerator::OnThreadGone() {
    if (draining) ForgetThread();
}
