// PlindoInterface: one connected Plindo device (a sensor interface or link, or a handheld
// datalogger). It owns the device's driver and the sensors on its ports: it initialises the device,
// detects sensors as they come and go, brings each sensor's datasheet up to date between the sensor,
// the datasheet store and the user's language, prepares and starts the sampling of its ports, and on
// each poll hands each port's bytes to its sensor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "base/WString.h"

class DiskFile;
class IZarvoDataServices;
class InterfaceManager;
class MeasurementManager;
class PlindoSensor;

// The service chords: which keys are held, and the beep. The keys are ours: Control and Shift held
// beep; with U as well the device counts as outdated (and a sensor's datasheet update is forced);
// with R as well a sensor gets command 6.
struct ServiceKeys {
    bool (*isDown)(int virtualKey) = nullptr;
    void (*beep)() = nullptr;
};
void SetServiceKeys(const ServiceKeys& keys);
// Control and Shift are held (with `key` as well unless it is 0).
bool ServiceChordHeld(int key);
inline constexpr int kKeyShift = 0x10, kKeyControl = 0x11, kKeyR = 0x52, kKeyU = 0x55;

class PlindoInterface {
public:
    // Device types (USB product numbers).
    enum : int { kCordvane = 2, kWayvin = 3, kVoltvane = 5, kOstro = 6, kSkyvane = 7 };
    static constexpr int kPortIds = 16;
    static constexpr int kOstroInternalPort = 7;
    static constexpr int kMotionSensor = 1130;

    PlindoInterface(IZarvoDataServices* manager, InterfaceManager* interfaceManager);
    ~PlindoInterface();
    PlindoInterface(const PlindoInterface&) = delete;
    PlindoInterface& operator=(const PlindoInterface&) = delete;

    bool Initialize(int deviceIndex, LinkHandle handle, int deviceType);
    void ShowStatus(const WString& text);
    void ShowStatus(const char16_t* text);
    void DetectSensors(bool keepUnplugged);
    // The service tick's share of detection: a port whose sensor answers present but could not be
    // identified is tried again (one read, no wait) once its retry is due, and datasheet writes are
    // checked once the sensor has had time to store them. Nothing here sleeps or retries in a loop.
    // After the first tries the user is told, and each detection (the scan) tries once more.
    void ServiceIdentification(bool keepUnplugged);
    // A sensor is present on the port and not identified after the first tries (the user was told).
    bool IsSensorUnrecognised(int port) const { return port >= 0 && port < kPortIds && identification[port].told; }
    // The scan's share of a run (detection itself waits for the run's end): every sampling sensor is still
    // present on its port and does not answer another sensor's id. The first port whose sensor went or
    // changed ends the run at the next poll (ProcessData answers kSensorChanged after its message), and
    // the detection after the run reads that port afresh.
    void WatchRunSensors();
    // The start's share: every ready sensor is still present on its port and does not answer another
    // sensor's id. False when one went or changed since the scan's last look: the run is not to start
    // (nothing of it may be recorded as the sensor it replaced), and the next detection reads that port
    // afresh. A device that does not answer is left to the start itself. With `tell`, the first changed
    // port is named to the user: which port of which interface, and why sampling did not start.
    bool CheckSensorsBeforeRun(bool tell);
    // The port (from 0) whose sensor went or changed during the run, until the poll has reported it; -1.
    int ChangedRunPort() const { return changedRunPort; }
    // ProcessData's answer after a sampling sensor went or changed: the whole run stops.
    static constexpr int kSensorChanged = 706;
    // The device has gone: its handle no longer reaches it (one plugged in again at its index is another).
    bool IsDeviceGone() const { return driver.IsGone(); }
    // The same after one request to the device (its frame number), for a scan that finds a device at the
    // interface's index: the interface's handle may have died with a device pulled since.
    bool CheckDeviceGone() { return driver.GetFrameNumber() < 0 && driver.IsGone(); }
    // The name the user knows the interface by in messages: its kind, numbered when the manager holds
    // more than one of that kind ("Plindo Voltvane 2").
    WString Name() const;
    // Where the interface is connected, for messages: "USB", or the Skyvane's serial port.
    WString ConnectionName() const;
    // A sensor answers present on some port and its first tries to identify it have not ended yet.
    bool IsIdentifying() const;
    // Tries before the user is told, and their spacing.
    static constexpr int kIdentifyTries = 5;
    static constexpr uint32_t kIdentifyRetryMs = 100;
    // What the port answers against the sensor recorded on it (a port without one is the same).
    enum class PortCheck { Same, Changed, NoAnswer };
    PortCheck CheckPortSensor(int port);
    PlindoSensor* MatchExperimentSensors(int port, int sensorId, bool keepUnplugged);
    void SensorUnplugged(int port, bool keepUnplugged);
    void RemoveAllSensors(bool keepUnplugged);
    void RemoveSensor(PlindoSensor* sensor);
    void RemoveBadSensor(int port);
    bool LoadSensorDataSheet(PlindoSensor* sensor, uint16_t logDataSheetHandle);
    bool TransferCalibrationRecord(PlindoSensor* sensor, bool toSensor);
    bool TransferCalibrationValues(PlindoSensor* sensor, bool toSensor);
    bool SetPortSamplePeriod(int port, uint32_t periodUs, int sampleSize, bool startByte);
    int PrepareSampling();
    int StartSampling(uint16_t startFrame);
    int ProcessData();
    int StopSampling(uint16_t stopFrame);
    // Before a stop from outside the delivery: the device stops sending, what it already sent is taken in
    // and delivered; StopSampling then ends the stream without asking the device again.
    void TakeRestBeforeStop(uint16_t stopFrame);
    // Delivers everything the port buffers hold (an interface found gone still has its last samples there).
    void DeliverHeld();
    int ReadSensorValue(PlindoSensor* sensor, int measurementIndex, double* out, bool refresh);
    int ApplySensorSettings(PlindoSensor* sensor);
    void Service();
    int SetClock(uint32_t secondsSince2000, uint16_t frame);
    int32_t GetFrameNumber() { return driver.GetFrameNumber(); }
    void RestartIntoLoader();
    bool TakeNewLogData();
    // Fetches the interface's log files into the experiment (options: confirmed, merge into
    // overlapping runs, delete the files afterwards): 0 after a pass, -1 when there was nothing to
    // fetch, the user cancelled or a data set could not begin.
    int RetrieveLogData(const uint8_t options[3]);
    // The sensor id in the first two bytes of datasheet log file index + 1 (from 0), or 0.
    int GetLogFileSensorID(int index);
    // A logged sample period: whole seconds from 1 s, else the nearest interface step (first on a tie).
    static double RoundLogPeriod(float seconds);
    uint16_t LogDataSheetFileCount() const { return dataSheetFiles; }
    uint16_t LogDataFileCount() const { return dataFiles; }
    bool TakeFirmwareOutdated();
    // An Ostro without the sensor-text file gets this computer's sensor files and the kept settings.
    void CopySensorFilesToDevice(DiskFile* savedSettings);
    // Every sensor of this interface in turn; the position is one cursor shared by all interfaces.
    PlindoSensor* NextSensor(PlindoSensor* previous);
    void CountRateGroups(int* counters, int tableSize);
    void StaggerRateGroups(const int* counters, int* nextCounters, int tableSize);
    PlindoSensor* FindSensor(int sensorId) const;
    MeasurementManager* FindMeasurementManager(int key) const;
    MeasurementManager* FindMeasurementManagerByKey(int combinedKey) const;

    PlindoDriver& Driver() { return driver; }
    int DeviceIndex() const { return deviceIndex; }
    int DeviceType() const { return info.deviceType; }
    const PlindoInterfaceInfo& Info() const { return info; }
    uint32_t DeviceVersion() const { return deviceVersion; }
    uint8_t VersionLetter() const { return versionLetter; }
    int PortSensorId(int port) const { return port >= 0 && port < kPortIds ? portSensorIds[port] : 0; }
    const std::vector<PlindoSensor*>& Sensors() const { return sensors; }
    bool IsRunPrepared() const { return !samplingList.empty(); }
    // The message of a stream that broke off: the interface, its connection and what became of the run.
    // Shown by whoever stops the run for it (the poll's owner), never while the run goes on.
    WString StreamFailedText() const;
    void ReportStreamFailed();
    PlindoSensor* FirstSensor() const { return sensors.empty() ? nullptr : sensors.front(); }
    void SetBusy(bool on) { busy = on; }

private:
    // A sampling sensor whose port no longer answers a sensor present, or answers another sensor's id: the
    // port is noted as changed, for ProcessData to end the run without what the port streamed since.
    bool RunSensorWent(const PlindoSensor* s);
    // Hands a sensor the samples read for it.
    void DeliverSamples(PlindoSensor* s, uint8_t* bytes, int count);
    // On a changed port: of the `read` bytes in work, and then of those the buffer holds, the ones the reader
    // confirmed as the old sensor's reach it; the rest are dropped.
    void DeliverConfirmed(PlindoSensor* s, uint8_t* work, int read);
    bool HoldsSamples();
    bool stopRequested_ = false;  // TakeRestBeforeStop asked the device to stop
    // The message of the changed port, once; kSensorChanged.
    int ReportChangedRunPort();
    // Drops a sensor from both lists without deleting it.
    void Detach(PlindoSensor* sensor);
    bool SensorHasData(PlindoSensor* sensor);
    // Keeps a sensor that holds data as a stored one (port -1, Notify 4), or deletes it (Notify 1).
    void KeepOrDelete(PlindoSensor* sensor, bool keep);
    void ReturnLogSensorsToStore();
    // The sensor's own settings (mode, rate parameter) before and after the port's period.
    void SendSettingsBeforePeriod(PlindoSensor* sensor);
    void SendSettingsAfterPeriod(PlindoSensor* sensor);
    bool ChordHeld(int key) const;
    // One identification try of a port with a sensor present and no recorded id.
    void IdentifyPort(int port, bool keepUnplugged);
    void CheckWrittenDataSheets();
    // The sensor a log data file's tag 3 selects (from this interface, the store, or made new).
    PlindoSensor* FindLogSensor(int sensorId, PlindoSensor* const* slots);

    int deviceIndex = -1;
    IZarvoDataServices* manager;
    InterfaceManager* interfaceManager;
    PlindoDriver driver{true};
    int portSensorIds[kPortIds] = {};
    // The last MatchExperimentSensors left a new sensor for later: the user is to be asked about it, and
    // another question is up.
    bool newSensorWaits_ = false;
    // Identification of a present sensor that has not answered a valid id (or datasheet) yet.
    struct PortIdentification {
        int failures = 0;
        uint32_t lastTry = 0;
        bool told = false;  // the user was told the sensor is not recognised
    };
    PortIdentification identification[kPortIds];
    // Ports whose sensor went or changed during a run: detection reads them afresh.
    bool rereadPorts[kPortIds] = {};
    int changedRunPort = -1;
    // A datasheet written to a sensor, read back and compared once the sensor had time to store it.
    struct WrittenDataSheet {
        int port;
        std::vector<uint8_t> image;
        uint32_t written;
    };
    std::vector<WrittenDataSheet> writtenDataSheets;
    std::vector<PlindoSensor*> sensors;  // owned
    std::vector<PlindoSensor*> samplingList;
    PlindoInterfaceInfo info;
    uint32_t deviceVersion = 0;
    uint8_t versionLetter = 0;
    uint16_t dataSheetFiles = 0, dataFiles = 0;
    bool newLogData = false;
    bool recountLogs = false;
    bool firmwareOutdated = false;
    bool busy = false;
    bool opened = false;
};
