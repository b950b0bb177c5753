// The older text import's way to the classic interface: the classic data source, its placed sensors
// from the classic sensor database, and the interface driver plug-in of the connected box.
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "app/import/ExperimentImport.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/store/SetupRecords.h"

namespace {

class ClassicPort : public LegacyClassicPort {
public:
    explicit ClassicPort(SignalInterface& source) : source_(source) {}

    bool IsConnected() override { return source_.IsConnected() && source_.HardwareAnswered(); }
    void GetOutputCapabilities(bool* voltage, bool* current) override {
        int32_t v = 0, c = 0;
        IZarvoInterfaceDriver* driver = source_.GetDriver();
        if (driver && driver->GetOutputCapabilities(&v, &c) == 0) {
            *voltage = v != 0;
            *current = c != 0;
        } else {
            *voltage = *current = false;
        }
    }
    void GetOutputState(bool* voltage, bool* current) override {
        *voltage = voltage_;
        *current = current_;
    }
    void EnableOutput(bool voltage, bool current) override {
        if (source_.EnableOutput(voltage ? 1 : 0, current ? 1 : 0, false) == 0) {
            voltage_ = voltage;
            current_ = current;
        }
    }
    int PlaceSensor(int sensorType, int kind, int channel) override {
        const QXSensorIndexEntry* entry = source_.FindIndexEntry(sensorType);
        if (!entry) return 0;
        QXSensor* placed = nullptr;
        // Digital channels are numbered 0..3, analog ones 0..2 by the data source as well.
        (void)kind;
        if (source_.PlaceSensor(*entry, channel, &placed, 0) != 0 || !placed) return 0;
        return placed->key;
    }
    int SensorKey(int kind, int channel) override {
        QXSensor* s = source_.FindSensor(kind, channel);
        return s ? s->key : 0;
    }
    int SensorType(int kind, int channel) override {
        QXSensor* s = source_.FindSensor(kind, channel);
        return s ? s->sensorType : 0;
    }
    std::vector<WString> TimingMeasurements(int channel) override {
        std::vector<WString> names;
        if (QXDigitalSensor* d = ToQXDigitalSensor(source_.FindSensor(kQXDigital, channel)))
            for (const auto& timer : d->timers) names.emplace_back(timer->description.name);
        return names;
    }
    bool HasStateMeasurement(int channel) override {
        QXDigitalSensor* d = ToQXDigitalSensor(source_.FindSensor(kQXDigital, channel));
        return d && !d->plugMeasurementName.IsEmpty();
    }
    // The rate and the gains go the way the setup window's edits go, so that the source keeps them
    // (it saves them and gives them to the driver again at the next placement), not the driver alone.
    void SetMotionRate(int channel, double rate) override {
        QXSensor* motion = source_.FindSensor(kQXDigital, channel);
        if (!motion || !(rate > 0.0)) return;
        SensorSetupRecord record;
        record.sourceKey = motion->key;
        record.setupType = 1;
        record.period = 1.0 / rate;
        source_.SampleRateChanged(&record, 1);
    }
    void SetGain(int analogChannel, int gain) override {
        QXSensor* sensor = source_.FindSensor(kQXAnalog, analogChannel);
        if (!sensor) return;
        SensorSetupRecord record;
        record.sourceKey = sensor->key;
        record.gain = gain;
        source_.SampleRateChanged(&record, 2);
    }
    void SetSampleRate(double hz) override { source_.SetSampleRate(hz); }

private:
    SignalInterface& source_;
    bool voltage_ = false, current_ = false;
};

}  // namespace

std::unique_ptr<LegacyClassicPort> MakeClassicPort(DataManager& dm) {
    auto* source = dynamic_cast<SignalInterface*>(dm.GetSignalInterface());
    if (!source) return nullptr;
    return std::make_unique<ClassicPort>(*source);
}
