// The plug-and-play source's timers, balances and spectrophotometers: making a timer (with the
// chooser, through the classic source for the adapter's motion and rotary sensors, or of a kind),
// linking and releasing inputs, learning a sequence, and their experiment-file records.
#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"

namespace {

constexpr int kUserTimer = 9;
constexpr int kMotionTimer = 12;
constexpr int kRotaryTimer = 13;
constexpr int kAdapterChannel = 100;

// Tags of the records.
constexpr uint16_t kTagTimerKind = 2000, kTagTimerKey = 2001, kTagTimerParameter = 2002, kTagStepState = 2003,
                   kTagStepInput = 2004, kTagInputsRequired = 2005;
constexpr uint16_t kTagBalanceKey = 3000;
constexpr uint16_t kTagSpectroKey = 4000, kTagSpectroMode = 4001, kTagSpectroModel = 4002;

SignalInterface* Classic() {
    DataManager* dm = DataManager::Get();
    return dm ? dynamic_cast<SignalInterface*>(dm->GetSignalInterface()) : nullptr;
}

bool Holds(std::vector<std::unique_ptr<MeasurementManager>>& list, const MeasurementManager* m) {
    for (auto& p : list)
        if (p.get() == m) return true;
    return false;
}

}  // namespace

bool PlindoManager::IsTimer(MeasurementManager* m) { return Holds(Timers(), m); }
bool PlindoManager::IsBalance(MeasurementManager* m) { return Holds(Balances(), m); }

int PlindoManager::TimerKindOf(MeasurementManager* timer) {
    auto* target = dynamic_cast<GateEventTarget*>(timer);
    return target ? target->TimerKind() : 0;
}

void PlindoManager::FillTimerConstants(MeasurementManager*, SensorSetupRecord*) {}
void PlindoManager::ApplyTimerConstants(MeasurementManager*, const SensorSetupRecord&) {}
int PlindoManager::SpectrophotometerModel(MeasurementManager*) { return 0; }
int PlindoManager::SpectrophotometerMode(MeasurementManager*) { return 0; }
void PlindoManager::SetSpectrophotometerMode(MeasurementManager*, int) {}
bool PlindoManager::ServiceInstrument(MeasurementManager*) { return false; }

MeasurementManager* PlindoManager::AddTimer(int kind, PlindoSensor* sensor, int input, int key, int extra) {
    const bool chosen = kind == 0;
    if (kind == 0) {
        const int list = sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter ? 7 : 6;
        kind = services_.chooseTimer ? services_.chooseTimer(list) : 0;
        if (kind == 0) return nullptr;
    }
    if (kind == kMotionTimer || kind == kRotaryTimer) {
        // The classic source places its motion or rotary sensor on the adapter's channel; its
        // publisher becomes the adapter's first measurement.
        SignalInterface* classic = Classic();
        DataManager* dm = DataManager::Get();
        if (!classic || !dm) return nullptr;
        const int type = kind == kMotionTimer ? kQXTypeMotion : kQXTypeRotaryMotion;
        SetupPictureItem item;
        item.kind = 2;
        item.channel = sensor ? kAdapterChannel : -1;
        item.sourceKey = key;
        const int classicKey = classic->AddSensor(type, &item);
        QXSensor* c = classicKey ? classic->FindSensorById(classicKey) : nullptr;
        if (c && sensor) {
            for (Publisher* p = dm->NextPublisher(nullptr, classicKey); p; p = dm->NextPublisher(p, classicKey)) {
                measurements.push_back(p);
                if (MeasurementDefinition* d = sensor->FirstDefinition()) d->index = int(measurements.size()) - 1;
                break;
            }
            PlindoInterface* device = FindInterfaceOf(sensor);
            PlindoDriver* driver = device ? &device->Driver() : nullptr;
            if (SensorSetupRecord* r = classic->CreateSensorSetup(classicKey)) {
                sensor->SetSamplePeriod(r->period);
                if (type == kQXTypeRotaryMotion) sensor->SetMode(r->divisions > 360 ? 4 : 3, driver);
                delete r;
            }
            if (type == kQXTypeMotion) sensor->SetMode(2, driver);
        }
        ChangeFlag(kChangeRunState);
        return nullptr;
    }
    MeasurementManager* timer = InterfaceManager::AddTimer(kind, sensor, input, key, extra);
    if (!timer) return nullptr;
    ChangeFlag(kChangeRunState);
    if (chosen && kind == kUserTimer) ShowSetupWindow();
    return timer;
}

void PlindoManager::GiveInputToTimers(PlindoSensor* sensor, int input, int wantedKind) {
    MeasurementManager* timer = AddTimer(wantedKind, sensor, input, 0, 0);
    if (timer && TimerKindOf(timer) == 14)
        if (PlindoInterface* device = FindInterfaceOf(sensor))
            sensor->SetMode(PlindoSensor::kPhotogateMode, &device->Driver());
}

void PlindoManager::ReleaseTimerInputs(PlindoSensor* sensor, int) {
    if (!sensor) return;
    if (sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && sensor->GetMode() >= 2 && sensor->GetMode() <= 127) {
        if (SignalInterface* classic = Classic())
            if (QXSensor* c = classic->FindSensorById(sensor->GetId())) {
                int32_t hasData = 0;
                HasData(sensor->GetId(), &hasData);
                if (hasData || keepUnplugged) {
                    c->channel = -1;
                } else {
                    classic->RemoveSensor(sensor->GetId());
                    pendingDetach = sensor->GetId();
                }
            }
        if (sensor->IsReady()) sensor->SetMode(1, nullptr);
    }
}

void PlindoManager::LearnTimerSequence(MeasurementManager* timer) {
    if (!timer) return;
    SetTimerSetupMode(true);
    Notify(7, timer, 0);
    const bool kept = services_.learnSequence && services_.learnSequence(timer);
    if (kept && timer->IsReady()) timer->SetActive(true);
    Notify(8, timer, 0);
    SetTimerSetupMode(false);
}

int PlindoManager::SaveTimer(MeasurementManager* timer, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteInt(kTagTimerKind, TimerKindOf(timer));
    record.WriteLong(kTagTimerKey, timer->GetId());
    return parent.WriteRecord(3, record) == 0 ? 0 : -1;
}

int PlindoManager::LoadTimer(TaggedFile& record) {
    int32_t kind = 0, key = 0;
    record.ReadInt(kTagTimerKind, &kind);
    record.ReadLong(kTagTimerKey, &key);
    if (record.GetError() != 0) return -1;
    MeasurementManager* timer = AddTimer(kind, nullptr, -1, key, 0);
    if (!timer) return -1;
    (void)kTagTimerParameter;
    (void)kTagStepState;
    (void)kTagStepInput;
    (void)kTagInputsRequired;
    return 0;
}

int PlindoManager::SaveBalance(MeasurementManager* balance, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteLong(kTagBalanceKey, balance->GetId());
    return parent.WriteRecord(4, record) == 0 ? 0 : -1;
}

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
    if (record.ReadLong(kTagSpectroModel, &model) != 0) {
        model = 1;
        record.SetError(0);
    }
    MeasurementManager* s = InterfaceManager::AddSpectrophotometer(model, key);
    if (!s) return -1;
    int32_t mode = 0;
    if (record.ReadLong(kTagSpectroMode, &mode) == 0)
        SetSpectrophotometerMode(s, mode);
    else
        record.SetError(0);
    return 0;
}
