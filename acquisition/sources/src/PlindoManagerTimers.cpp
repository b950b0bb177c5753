// The plug-and-play source's timers, balances and spectrophotometers: making a timer (with the
// chooser, through the classic source for the adapter's motion and rotary sensors, or of a kind),
// linking and releasing inputs, learning a sequence, and their experiment-file records.
#include "VeltrixTexts.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/sources/SignalInterface.h"
#include "acquisition/sources/Spectronic20D.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// Kind 9 is the one whose learned sequence is saved and restored; kinds 12 and 13 are handed to
// the classic source in AddTimer and yield no timer object.
constexpr int kUserTimer = 9;
constexpr int kMotionTimer = 12;
constexpr int kRotaryTimer = 13;
constexpr int kAdapterChannel = 100;

// Tags of the records.
constexpr uint16_t kTagTimerKind = 2000, kTagTimerKey = 2001, kTagTimerParameter = 2002, kTagStepState = 2003,
                   kTagStepInput = 2004, kTagInputsRequired = 2005;
// These numbers are written into experiment files, so changing one makes records saved earlier
// unreadable under that tag.
constexpr uint16_t kTagBalanceKey = 3000;
constexpr uint16_t kTagSpectroKey = 4000, kTagSpectroMode = 4001, kTagSpectroModel = 4002;

// Whether two learned sequences take the same gate changes in the same order.
bool SameSteps(const TimingPattern& a, const TimingPattern& b) {
    // Equal sizes are checked first so that indexing b with a's positions stays in range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].state != b[i].state || a[i].relation != b[i].relation || a[i].inputIndex != b[i].inputIndex)
            return false;
    return true;
}

// Compares addresses without dereferencing m, so a null or foreign pointer does no harm here.
bool Holds(std::vector<std::unique_ptr<MeasurementManager>>& list, const MeasurementManager* m) {
    for (auto& p : list)
        if (p.get() == m) return true;
    return false;
}

}  // namespace

bool PlindoManager::IsTimer(MeasurementManager* m) { return Holds(Timers(), m); }
bool PlindoManager::IsBalance(MeasurementManager* m) { return Holds(Balances(), m); }

// Returns 0 for a null pointer or a manager that is no gate event target. AddTimer reads kind 0 as
// a request for the chooser, so 0 is not a usable timer kind.
int PlindoManager::TimerKindOf(MeasurementManager* timer) {
    auto* target = dynamic_cast<GateEventTarget*>(timer);
    return target ? target->TimerKind() : 0;
}

// Appends one constant per timer parameter, in parameter order, to whatever the record already
// holds. ApplyTimerConstants matches the two by position, so that order must be kept.
void PlindoManager::FillTimerConstants(MeasurementManager* m, SensorSetupRecord* record) {
    auto* timer = dynamic_cast<PlindoTimer*>(m);
    if (!timer) return;
    for (int i = 0; i < timer->ParameterCount(); ++i) {
        const TimerParameter* p = timer->ParameterAt(i);
        SensorConstantDef c;
        c.index = i;
        c.name = WString(p->info.name);
        c.units = WString(p->info.units);
        c.value = p->value;
        record->constants.push_back(c);
    }
}

void PlindoManager::ApplyTimerConstants(MeasurementManager* m, const SensorSetupRecord& record) {
    auto* timer = dynamic_cast<PlindoTimer*>(m);
    if (!timer) return;
    // Matching is by position, not by the constant's index field, and stops at the shorter list:
    // with three parameters and two constants, the third parameter keeps its value.
    for (int i = 0; i < timer->ParameterCount() && i < int(record.constants.size()); ++i)
        timer->ParameterAt(i)->value = record.constants[size_t(i)].value;
}

int PlindoManager::SpectrophotometerModel(MeasurementManager* m) {
    auto* s = dynamic_cast<Spectronic20D*>(m);
    return s ? s->Model() : 0;
}

int PlindoManager::SpectrophotometerMode(MeasurementManager* m) {
    auto* s = dynamic_cast<Spectronic20D*>(m);
    return s ? s->SamplingMode() : 0;
}

void PlindoManager::SetSpectrophotometerMode(MeasurementManager* m, int mode) {
    if (auto* s = dynamic_cast<Spectronic20D*>(m)) s->SetSamplingMode(mode);
}

// The result comes from whichever instrument class the manager turns out to be; any other manager,
// or null, gives false.
bool PlindoManager::ServiceInstrument(MeasurementManager* m) {
    if (auto* balance = dynamic_cast<OhausBalance*>(m)) return balance->PollConnection();
    if (auto* spectro = dynamic_cast<Spectronic20D*>(m)) return spectro->Service() != 0;
    return false;
}

// The classic sensor `classicKey` (motion or rotary) stands for the adapter: its publisher becomes the
// adapter's first measurement, and the adapter takes the classic sampling period and its mode.
void PlindoManager::TakeClassicMeasurement(PlindoSensor* sensor, int classicKey, int type) {
    SignalInterface* classic = Classic();
    DataManager* dm = DataManager::Get();
    if (!classic || !dm || !sensor) return;
    // The break ends the loop after one pass, so just the first publisher found for the classic
    // key is taken.
    for (Publisher* p = dm->NextPublisher(nullptr, classicKey); p; p = dm->NextPublisher(p, classicKey)) {
        measurements.push_back(p);
        // The definition points at its measurement by position, so the index is read after the
        // push: with two measurements already listed, the new one gets index 2.
        if (MeasurementDefinition* d = sensor->FirstDefinition()) d->index = int(measurements.size()) - 1;
        break;
    }
    PlindoInterface* device = FindInterfaceOf(sensor);
    PlindoDriver* driver = device ? &device->Driver() : nullptr;
    // The setup record is created for this call and must be deleted here once its values are
    // copied.
    if (SensorSetupRecord* r = classic->CreateSensorSetup(classicKey)) {
        sensor->SetSamplePeriod(r->period);
        // The adapter's mode follows the rotary resolution: 360 divisions or fewer give mode 3,
        // more give mode 4. Without a setup record a rotary sensor's mode is left alone, while a
        // motion sensor still gets mode 2 below.
        if (type == kQXTypeRotaryMotion) sensor->SetMode(r->divisions > 360 ? 4 : 3, driver);
        delete r;
    }
    if (type == kQXTypeMotion) sensor->SetMode(2, driver);
}

// Makes a timer of the given kind, or asks for one when kind is 0, then links the gates already
// plugged in. A null result is not always a failure: it also comes back when the user cancels or
// when the classic source takes over the adapter, so callers must test it.
MeasurementManager* PlindoManager::AddTimer(int kind, PlindoSensor* sensor, int input, int key, int extra) {
    // Remembered now because kind is overwritten by the chooser's answer, and the setup window
    // further down opens just for a user-defined timer picked that way.
    const bool chosen = kind == 0;
    const bool adapter = sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter;
    if (kind == 0) {
        // The adapter first offers itself to the classic source, which may already hold a classic motion or
        // rotary sensor waiting for it; that sensor's measurement is taken and no timer is made.
        if (SignalInterface* classic = adapter ? Classic() : nullptr)
            if (QXSensor* c = classic->AttachSensor(kQXDigital, sensor->GetId(), false)) {
                TakeClassicMeasurement(sensor, c->key, c->sensorType);
                ChangeFlag(kChangeRunState);
                return nullptr;
            }
        // With no chooser installed, the answer counts as 0, which is the same as cancelling.
        kind = services_.chooseTimer ? services_.chooseTimer(adapter ? 7 : 6) : 0;
        if (kind == 0) return nullptr;
    }
    if (kind == kMotionTimer || kind == kRotaryTimer) {
        // The classic source places its motion or rotary sensor on the adapter's channel.
        SignalInterface* classic = Classic();
        // The data manager is checked before the classic sensor is added, because
        // TakeClassicMeasurement gives up without one and the new sensor would stay unlinked.
        if (!classic || !DataManager::Get()) return nullptr;
        const int type = kind == kMotionTimer ? kQXTypeMotion : kQXTypeRotaryMotion;
        SetupPictureItem item;
        item.kind = 2;
        // Channel -1 places the classic sensor without a channel when no adapter is plugged in.
        item.channel = sensor ? kAdapterChannel : -1;
        item.sourceKey = key;
        const int classicKey = classic->AddSensor(type, &item);
        if (classicKey && classic->FindSensorById(classicKey)) TakeClassicMeasurement(sensor, classicKey, type);
        ChangeFlag(kChangeRunState);
        return nullptr;
    }
    // The base class is named explicitly; a plain AddTimer call would enter this method again.
    auto* timer = dynamic_cast<PlindoTimer*>(InterfaceManager::AddTimer(kind, sensor, input, key, extra));
    if (!timer) return nullptr;
    ChangeFlag(kChangeRunState);
    if (chosen && kind == kUserTimer) ShowSetupWindow();
    // The gates of the timer-capable sensors go to the new timer; a timer of another kind than the
    // user-defined one takes a gate only while it has room and no other such timer uses it.
    std::vector<PlindoSensor*> sensors;
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
        if (s->IsTimerCapable()) sensors.push_back(s);
    for (PlindoSensor* s : sensors)
        for (int gate = 0; gate < 4; ++gate) {
            // Each mask bit stands for one gate, so a mask of 5 offers gates 0 and 2. A gate the
            // timer already has, such as the one passed to this call, is skipped to avoid linking
            // it twice.
            if (!(s->GetGateMask() & (1 << gate)) || timer->FindInput(s, gate)) continue;
            if (kind != kUserTimer) {
                if (!timer->CanTakeInput()) continue;
                bool used = false;
                for (auto& t : Timers()) {
                    auto* other = dynamic_cast<PlindoTimer*>(t.get());
                    // User-defined timers are left out of this test, so a gate that feeds one of
                    // them is still free for the new timer.
                    if (other && other != timer && other->GetKind() != kUserTimer && other->FindInput(s, gate))
                        used = true;
                }
                if (used) continue;
            }
            timer->AddInput(s, gate);
        }
    return timer;
}

// Links the input to a timer found for the wanted kind, or lets AddTimer make one. Kind 14 puts
// the sensor in photogate mode and stops there; otherwise the input is also offered to the
// user-defined timers, even when no timer was made.
void PlindoManager::GiveInputToTimers(PlindoSensor* sensor, int input, int wantedKind) {
    PlindoInterface* device = FindInterfaceOf(sensor);
    auto* timer = dynamic_cast<PlindoTimer*>(FindTimerForInput(wantedKind));
    if (timer)
        timer->AddInput(sensor, input);
    else
        timer = dynamic_cast<PlindoTimer*>(AddTimer(wantedKind, sensor, input, 0, 0));
    if (timer && timer->GetKind() == 14) {
        sensor->SetMode(PlindoSensor::kPhotogateMode, device ? &device->Driver() : nullptr);
        return;
    }
    for (auto& t : Timers())
        if (auto* user = dynamic_cast<PlindoTimer*>(t.get());
            user && user->GetKind() == kUserTimer && !user->FindInput(sensor, input))
            user->AddInput(sensor, input);
}

void PlindoManager::ReleaseTimerInputs(PlindoSensor* sensor, int input) {
    if (!sensor) return;
    // An adapter in modes 2 to 127 is working for a classic sensor and has no timer inputs to
    // release. In mode 3 it goes to the classic branch below; in mode 1 it is handled like other
    // sensors here.
    if (!(sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && sensor->GetMode() >= 2 &&
          sensor->GetMode() <= 127)) {
        // Timers to drop are gathered first, since removing one while looping over Timers() could
        // invalidate the loop.
        std::vector<MeasurementManager*> doomed;
        for (auto& t : Timers()) {
            auto* timer = dynamic_cast<PlindoTimer*>(t.get());
            if (!timer) continue;
            while (TimerInput* in = timer->FindInput(sensor, input)) timer->RemoveInput(in);
            // A timer survives if it still has inputs, if unplugged items are kept, if it has
            // data, or if it is user-defined with a learned sequence.
            if (timer->InputCount() > 0 || keepUnplugged) continue;
            int32_t hasData = 0;
            HasData(timer->GetId(), &hasData);
            if (hasData) continue;
            if (timer->GetKind() == kUserTimer && !timer->PatternA().empty()) continue;
            doomed.push_back(timer);
        }
        for (MeasurementManager* t : doomed) RemoveTimer(t);
        return;
    }
    if (sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && sensor->GetMode() >= 2 && sensor->GetMode() <= 127) {
        if (SignalInterface* classic = Classic())
            if (QXSensor* c = classic->FindSensorById(sensor->GetId())) {
                int32_t hasData = 0;
                HasData(sensor->GetId(), &hasData);
                if (hasData || keepUnplugged) {
                    // The classic sensor stays, along with its data, but no longer occupies a
                    // channel.
                    c->channel = -1;
                } else {
                    classic->RemoveSensor(sensor->GetId());
                    pendingDetach = sensor->GetId();
                }
            }
        // Mode 1 lies outside the range tested above, so a later release of this adapter takes the
        // timer path.
        if (sensor->IsReady()) sensor->SetMode(1, nullptr);
    }
}

// Runs the learning dialog service for a timer with at least one input. Learning state, setup mode
// and notice 7 are set before it and undone in reverse order after it, also when the service is
// absent or the user cancels.
void PlindoManager::LearnTimerSequence(MeasurementManager* m) {
    auto* timer = dynamic_cast<PlindoTimer*>(m);
    if (!timer || !timer->NextInput(nullptr)) return;
    timer->SetLearning(true);
    SetTimerSetupMode(true);
    Notify(7, timer, 0);
    // This must be a copy, because learning can change the timer's pattern and a reference would
    // then compare the new sequence with itself.
    const TimingPattern before = timer->PatternA();
    const bool kept = services_.learnSequence && services_.learnSequence(timer);
    if (kept && timer->IsReady()) timer->SetActive(true);
    // A sequence kept with OK is part of the experiment: a save is asked for.
    if (kept && !SameSteps(before, timer->PatternA()))
        if (DataManager* dm = DataManager::Get()) dm->SetModified();
    Notify(8, timer, 0);
    SetTimerSetupMode(false);
    timer->SetLearning(false);
}

int PlindoManager::SaveTimer(MeasurementManager* timer, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteInt(kTagTimerKind, TimerKindOf(timer));
    record.WriteLong(kTagTimerKey, timer->GetId());
    if (auto* t = dynamic_cast<PlindoTimer*>(timer)) {
        // The same tag is written once per parameter, so the order of writing is what tells
        // LoadTimer which value belongs where.
        for (int i = 0; i < t->ParameterCount(); ++i) record.WriteDouble(kTagTimerParameter, t->ParameterAt(i)->value);
        if (t->GetKind() == kUserTimer) {
            // State and input index are written in pairs, so the nth state belongs with the nth
            // input. The relation is not stored; LoadTimer sets it to kGivenInput.
            for (const TimingStep& step : t->PatternA()) {
                record.WriteInt(kTagStepState, step.state);
                record.WriteInt(kTagStepInput, step.inputIndex);
            }
            record.WriteInt(kTagInputsRequired, t->InputsRequired());
        }
    }
    return parent.WriteRecord(3, record) == 0 ? 0 : -1;
}

// Rebuilds a timer from its record under the saved key. It is created without a sensor or input;
// AddTimer then links suitable gates that are present.
int PlindoManager::LoadTimer(TaggedFile& record) {
    int32_t kind = 0, key = 0;
    record.ReadInt(kTagTimerKind, &kind);
    record.ReadLong(kTagTimerKey, &key);
    if (record.GetError() != 0) return -1;
    auto* timer = dynamic_cast<PlindoTimer*>(AddTimer(kind, nullptr, -1, key, 0));
    if (!timer) return -1;
    for (int i = 0; i < timer->ParameterCount(); ++i) {
        double value = 0.0;
        // Occurrences count from 1, so parameter 0 reads the first one. A value that cannot be
        // read leaves the parameter as the new timer set it.
        if (record.ReadDouble(kTagTimerParameter, &value, i + 1) == 0) timer->ParameterAt(i)->value = value;
    }
    // A user-defined timer gets back the sequence it learned and the inputs it needs.
    if (timer->GetKind() == kUserTimer) {
        TimingPattern steps;
        // The number of steps is not stored; reading goes on until a state is absent. With three
        // saved steps, the fourth read fails and ends the loop.
        for (int b = 1;; ++b) {
            int32_t state = 0, input = 0;
            if (record.ReadInt(kTagStepState, &state, b) != 0) break;
            record.ReadInt(kTagStepInput, &input, b);
            TimingStep step;
            step.state = state;
            step.relation = TimingStep::kGivenInput;
            step.inputIndex = input;
            steps.push_back(step);
        }
        if (!steps.empty()) timer->SetLearnedSequence(steps);
        int32_t required = 0;
        if (record.ReadInt(kTagInputsRequired, &required) == 0) timer->SetInputsRequired(required);
    }
    // The step loop ends on a failed read and optional entries may be absent, so the leftover
    // error is cleared before success is reported.
    record.SetError(0);
    return 0;
}

int PlindoManager::SaveBalance(MeasurementManager* balance, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteLong(kTagBalanceKey, balance->GetId());
    return parent.WriteRecord(4, record) == 0 ? 0 : -1;
}

// The key is all a balance record holds, so without it loading fails before anything is added.
int PlindoManager::LoadBalance(TaggedFile& record) {
    int32_t key = 0;
    if (record.ReadLong(kTagBalanceKey, &key) != 0 || record.GetError() != 0) return -1;
    return InterfaceManager::AddBalance(key) ? 0 : -1;
}

int PlindoManager::SaveSpectrophotometer(MeasurementManager* spectrophotometer, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteLong(kTagSpectroKey, spectrophotometer->GetId());
    record.WriteLong(kTagSpectroMode, SpectrophotometerMode(spectrophotometer));
    record.WriteLong(kTagSpectroModel, SpectrophotometerModel(spectrophotometer));
    return parent.WriteRecord(5, record) == 0 ? 0 : -1;
}

int PlindoManager::LoadSpectrophotometer(TaggedFile& record) {
    int32_t key = 0;
    if (record.ReadLong(kTagSpectroKey, &key) != 0 || record.GetError() != 0) return -1;
    int32_t model = 1;
    // The model is optional: a record without it loads as model 1, and the error is cleared so the
    // later mode read starts fresh.
    if (record.ReadLong(kTagSpectroModel, &model) != 0) {
        model = 1;
        record.SetError(0);
    }
    MeasurementManager* s = InterfaceManager::AddSpectrophotometer(model, key);
    if (!s) return -1;
    int32_t mode = 0;
    // The mode can be set once the instrument exists; if none was saved, the instrument keeps the
    // mode it was created with.
    if (record.ReadLong(kTagSpectroMode, &mode) == 0)
        SetSpectrophotometerMode(s, mode);
    else
        record.SetError(0);
    return 0;
}
