// Sound notes: the Note key held during a run anchors a note at the newest row of the column the
// application shows by default and records the microphone into the note's sound file until the key is let
// go; a recording shorter than 0.75 s is not kept.
#include "fw/measurement/data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/settings.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
constexpr int kSoundNotePort = 7;  // a sound sensor there owns the microphone
constexpr float kShortestSoundNote = 0.75f;

bool SoundSensorPresent() {
    SensorPort* port = GetSensorPort(kSoundNotePort);
    return port && port->IsSensorPresent();
}
}  // namespace

void GuiWindow::GetNoteAnchor(DataNote** anchored, bool* record, int32_t* word) {
    if (modal && owner) {
        owner->GetNoteAnchor(anchored, record, word);
        return;
    }
    LoggerApp& app = App();
    if (!app.IsSampling()) return;
    LoggerDataSource* source = app.FindDefaultDataSource(nullptr, nullptr, false);
    if (!source) return;
    RunData* run = source->GetRun(0, true);
    if (!run) return;
    const int32_t last = source->GetLastIndex(run->run());
    if (last < 0) return;
    const uint32_t key = uint32_t(last);
    if (DataNote* existing = run->FindNote(key)) {
        if (anchored) *anchored = existing;
        if (record) *record = false;
        return;
    }
    float row[2] = {};
    if (!source->GetLastPoint(run->run(), row)) return;
    auto* made = new DataNote(key, row[0], row[1]);
    run->AddNote(key, made);
    if (anchored) *anchored = made;
    if (record) *record = !SoundSensorPresent();
}

void GuiWindow::StartSoundNote() {
    note = nullptr;
    noteWord = 0;
    bool record = true;
    GetNoteAnchor(&note, &record, &noteWord);
    if (!note || !record || SoundSensorPresent()) return;
    SignalGenerator* generator = CurrentSignalGenerator();
    if (!generator) return;
    const DeviceSettings& s = Settings();
    note->SetSoundFile(MakeNoteSoundName(uint16_t(note->key()), false));
    generator->RecordWave(NoteSoundPath(note->soundFile()).c_str(), 2, s.inputGain, uint32_t(s.audioSampleRate),
                          uint32_t(s.audioBits), nullptr);
}

void GuiWindow::StopSoundNote() {
    if (!note) return;
    DataNote* recorded = note;
    note = nullptr;
    OnNoteRecorded(recorded, noteWord);
    SignalGenerator* generator = CurrentSignalGenerator();
    if (!generator || !generator->IsRecording()) return;
    generator->StopSound();
    const WString path = NoteSoundPath(recorded->soundFile());
    WaveInfo info;
    if (!SignalGenerator::GetWaveInfo(path.c_str(), info) || info.duration < kShortestSoundNote) {
        DeletePath(path.c_str());
        recorded->SetSoundFile(WString());
    }
}

}  // namespace fw
