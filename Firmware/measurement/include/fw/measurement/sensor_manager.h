// The sensor manager: which sensors and timing setups the experiment holds. It watches the sensor ports for
// sensors plugged in and removed, creates each sensor from its datasheet, turns digital inputs into timing
// setups, starts and stops runs, feeds the sampled records to the sensors and saves and restores them.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "fw/measurement/hooks.h"
#include "fw/measurement/timer_sensors.h"

namespace fw {

class RecordSink;
class RunFile;
class Sensor;
class SensorPort;
class TimerSensor;

inline constexpr int32_t kFirstSensorNumber = 1000;
// Sensor IDs the manager treats apart (1128 and 1129, the timing inputs, are in timer_sensors.h).
inline constexpr uint16_t kSensorIdClassicAdapter = 221, kSensorIdFastVoltage = 235, kSensorIdHighSpeedVoltage = 243;
inline constexpr uint16_t kSensorIdPortSevenA = 2001, kSensorIdPortSevenB = 2003, kSensorIdSpectrometer = 3000;
inline constexpr uint32_t kStreamBytesPerPass = 7168;
inline constexpr uint8_t kStreamFrameTag = 0xC3;

class SensorManager {
public:
    explicit SensorManager(void* ownerInterface);
    virtual ~SensorManager();
    SensorManager(const SensorManager&) = delete;
    SensorManager& operator=(const SensorManager&) = delete;

    // Sensors and ports.
    int32_t Poll();
    Sensor* AttachSensor(int32_t port, uint16_t sensorId);
    void RemoveSensorsAt(int32_t port, uint16_t sensorId);
    bool AddSensor(uint16_t sensorId);
    int32_t RemoveSensor(Sensor* sensor);
    void RemoveAll();
    Sensor* FindSensorByNumber(int32_t number) const;
    Sensor* FindSensorByPort(int32_t port) const;
    Sensor* FindSensorById(uint16_t sensorId) const;
    Sensor* FindSensorOfMeasurement(uint32_t key) const;
    Sensor* NextSensor(const Sensor* previous) const;
    TimerSensor* NextTimer(const TimerSensor* previous) const;
    void MakeUniqueName(SensorBase* item);

    // Timing setups.
    virtual TimerSensor* CreateTimer(int32_t type, Sensor* sensor, int32_t channel, int32_t number);
    int32_t RemoveTimer(TimerSensor* timer);
    TimerSensor* FindFreeTimer(int32_t type) const;
    void UnlinkInput(Sensor* sensor, int32_t channel);

    // Runs.
    int32_t StartSampling(const uint16_t* startTicks, bool keepPoints, bool streamToComputer);
    // keepRest: the run keeps every record the sensors sent before the stop (a stop the run's own fault
    // calls, a sensor gone or the memory full, keeps only what was read).
    int32_t StopSampling(bool keepRest = true);
    int32_t ProcessSampling();
    void DeliverTimingEvents(Sensor* sensor, const uint8_t* records, int32_t bytes);
    int32_t ReadLiveValue(Sensor* sensor, uint16_t measurementId, double* out, bool prepare);
    void SetDigitalOutput(int32_t port, int32_t output, bool off);
    void MarkUpdated(uint32_t key);
    void ClearUpdated(uint32_t key);
    void SnapshotAll();
    void StoreAll();
    void ClearAllConditions();
    void HoldUnconditioned();
    void ClearTriggers();

    // Experiment records.
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);
    int LoadSensor(RecordSink& sink);
    int LoadTimer(RecordSink& sink);

    bool IsRunning() const { return !started.empty(); }
    // The frames {0xC3, port, length} gathered for the computer since the last call.
    std::vector<uint8_t> TakeStreamFrames();

    std::list<TimerSensor*> timers;
    uint32_t timingEventFilter = 0;
    int32_t samplingMode = 1;
    // What the spectrometer's timed samples are for: 0 not set, 1 time acquisition, 2 Beer's law.
    int32_t spectrometerAcquisitionMode = 0;
    void* owner;
    int32_t portSensorId[16] = {};
    std::list<Sensor*> sensors;
    std::vector<Sensor*> started;
    std::vector<RunFile*> runFiles;
    uint8_t keepPoints = 0;
    uint8_t streamToComputer = 0;
    uint8_t slowMode = 0;
    uint32_t runStartSeconds = 0;
    float runStartFraction = 0;
    uint32_t autoSaveSeconds = 0;

private:
    void PurgePort(int32_t port);
    // Unlinks and deletes a sensor; the numbers start again when nothing is left.
    void DestroySensor(Sensor* sensor);
    void RestartNumbersWhenEmpty();
    void AppendSensor(Sensor* sensor);
    void PollDigitalInputs();
    bool NameClashes(const SensorBase* item, const WString& name) const;
    // A started sensor on a link port that no longer holds it (the port answers no sensor, or, once a
    // second, another sensor's id): what the port streams now is not the sensor's.
    bool RunSensorWent(const Sensor* sensor);
    // Reads the port's whole records into the sensor's run, or the computer's stream up to a pass's share;
    // true when one was read. `released`: a start condition let the held sensors go.
    bool ReadQueuedRecords(Sensor* sensor, SensorPort* port, uint32_t& streamed, bool& released);
    // At a stop: the links' rest into the ports and every whole record the ports hold into the runs.
    void TakeInRest();

    std::vector<uint8_t> stream_;
    uint32_t byteBudget_ = 0;
    uint32_t lastSlowSample_ = 0;
    uint8_t conditionsReleased_ = 0;
    uint32_t lastIdCheck_ = 0;  // millisecond counter of the run's last sensor id check
};

// The sensor manager as the application core drives it (`Hooks().sensors`).
class SensorManagerControl : public SamplingControl {
public:
    explicit SensorManagerControl(SensorManager& manager) : manager_(manager) {}
    int StartSampling() override;
    void StopSampling() override;
    void ProcessSampling() override;
    void Poll() override;
    bool IsSlowMode() override;
    int SamplingMode() override;
    uint16_t CurrentRun() override;
    int ActiveSensorCount() override;
    void CloseRunState() override;
    void SnapshotAll() override;
    void StoreAll() override;

private:
    SensorManager& manager_;
};

// The process-wide values of the sensor manager.
struct SensorManagerGlobals {
    SensorManager* manager = nullptr;
    std::unique_ptr<SensorManagerControl> control;
    uint32_t runNumber = 0;
    int32_t nextSensorNumber = kFirstSensorNumber;
    uint8_t pollGuard = 1;
    // Manual sampling: the row the next kept sample replaces, -1 to append (the Table's cursor row).
    int32_t keepTargetRow = -1;
};
SensorManagerGlobals& SensorManagerState();
SensorManager* TheSensorManager();
int32_t& KeepTargetRow();
int32_t NextSensorNumber();

// Start-up: fills the datasheet store from the installation, builds its index and the classic database,
// puts the ports' service into the tick and creates the manager (the device interface handed to every
// sensor). Shut-down frees it.
SensorManager* StartSensorManager(void* ownerInterface);
void EndSensorManager();

}  // namespace fw
