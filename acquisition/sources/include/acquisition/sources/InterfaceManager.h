// InterfaceManager: every measuring thing of the plug-and-play data source (the connected Plindo
// interfaces with their sensors, sensors kept without a device, timers, balances, spectrophotometers).
// It starts, polls and stops them together, finds managers and measurements by key, gives managers
// unique names, and owns the datasheet store: the folder of "Sensor%d.sds" files with its cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/WString.h"

class IZarvoDataServices;
class MeasurementDefinition;
class MeasurementManager;
class PlindoInterface;
class PlindoSensor;
class SensorDataSheet;

// One file of the datasheet folder.
struct DataSheetEntry {
    int sensorId = 0;
    WString name;
    WString path;
    WString iconModule;
};

// The cache of the datasheet folder: every parsable "*.sds" with a name, and the icon module (a
// resource module "*.so" of the folder; the last one found serves every entry).
class DataSheetFolder {
public:
    // The folder path ends with its separator; file names are appended to it directly.
    void Scan(const WString& folder);
    bool Find(int sensorId, DataSheetEntry* out) const;
    // The entries in order, starting with entry->sensorId 0; false at the end.
    bool Next(DataSheetEntry* entry);
    int Count() const { return static_cast<int>(entries_.size()); }
    // The folder the entries come from (empty before the first scan).
    const WString& Scanned() const { return scanned_; }
    // The sheets of the last scan that could not be read, one "<file>: <why>" each (a link another user
    // planted in a shared folder is not read; a file too large or not a datasheet is left out).
    const std::vector<WString>& Unread() const { return unread_; }

private:
    std::vector<DataSheetEntry> entries_;
    std::vector<WString> unread_;
    size_t position_ = 0;
    WString scanned_;
};

// One gate event record of a digital sensor's stream.
struct GateEventRecord {
    uint32_t ticks = 0;  // 2 µs
    uint8_t gates = 0;   // low 4 bits
    uint8_t count1 = 0;
    uint8_t count2 = 0;
};

// What a timer takes from the gate event stream (the Plindo timers implement it).
class GateEventTarget {
public:
    virtual ~GateEventTarget() = default;
    virtual void TakeGateEvent(PlindoSensor* sensor, const GateEventRecord& record, int extra) = 0;
    virtual int TimerKind() const = 0;
    virtual bool IsLearning() const = 0;
};

class InterfaceManager {
public:
    // Program-wide image versions are kept per device type (0 to 6).
    static constexpr int kDeviceKinds = 7;
    static constexpr int kMaxPhotogates = 10;

    InterfaceManager();
    virtual ~InterfaceManager();
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    // Slot order as the data source overrides them.
    virtual PlindoSensor* SensorPlugged(int sensorId);
    virtual int NextManagerKey();
    virtual void Notify(int event, MeasurementManager* manager, int extra);
    virtual bool ConfirmNewSensor(MeasurementManager* manager);
    // Whether a new sensor of this id, which ConfirmNewSensor would ask about, must wait for now (another
    // question is up).
    virtual bool NewSensorMustWait(int sensorId);
    virtual MeasurementManager* AddTimer(int kind, PlindoSensor* sensor, int gate, int key, int extra);
    virtual MeasurementManager* AddBalance(int key);
    virtual void RemoveBalance(MeasurementManager* balance);
    virtual MeasurementManager* AddSpectrophotometer(int model, int key);
    virtual void RemoveSpectrophotometer(MeasurementManager* spectrophotometer);
    virtual void ResetText(const WString& text);

    void SetOwner(IZarvoDataServices* services) { owner_ = services; }
    IZarvoDataServices* Owner() const { return owner_; }

    // Sensors without a device.
    PlindoSensor* AddSensor(int sensorId, IZarvoDataServices* owner, int key);
    void StoreSensor(PlindoSensor* sensor);  // takes ownership
    PlindoSensor* TakeStoredSensor(int sensorId);
    void DeleteStoredSensor(PlindoSensor* sensor);
    void DeleteAllStoredSensors();
    int StoredSensorCount() const { return static_cast<int>(stored_.size()); }
    PlindoSensor* StoredSensorAt(int i) const {
        return i >= 0 && i < StoredSensorCount() ? stored_[size_t(i)].get() : nullptr;
    }

    // Interfaces (the data source adds and removes them).
    void AddInterface(std::unique_ptr<PlindoInterface> device);
    void RemoveInterface(PlindoInterface* device);
    int InterfaceCount() const { return static_cast<int>(interfaces_.size()); }
    PlindoInterface* InterfaceAt(int i) const;

    // A sensor present but not recognised: the help window tells of every such port (naming the ports and
    // their interface), or is hidden once none is left of those it told of; the setup picture is drawn
    // again. The interfaces call it whenever a port's state of recognition changes.
    void ShowUnrecognisedSensors();
    // The first unrecognised sensor of any interface: its interface and port (from 0); null when none.
    PlindoInterface* FirstUnrecognisedSensor(int* port) const;
    // The text that tells of every unrecognised sensor (of one interface only, when given); empty when
    // there is none.
    WString UnrecognisedSensorText(const PlindoInterface* only = nullptr) const;
    // Some interface is still trying to identify a sensor that answers present.
    bool IdentifyingSensors() const;

    // Walks: one of each kind at a time (the position is shared program-wide).
    PlindoSensor* NextSensor(PlindoSensor* previous);
    MeasurementManager* NextTimer(MeasurementManager* previous);

    MeasurementManager* FindManager(int managerId, PlindoInterface** device = nullptr);
    MeasurementManager* FindManagerOfMeasurement(int key, PlindoInterface** device = nullptr);
    MeasurementManager* FindMeasurement(int key, MeasurementDefinition** definition = nullptr);
    PlindoInterface* FindInterfaceOf(const PlindoSensor* sensor) const;

    // Unique names within a kind: the name, else the name followed by 2, 3, ...
    void MakeUniqueName(PlindoSensor* sensor);
    void MakeUniqueName(MeasurementManager* manager, const std::vector<std::unique_ptr<MeasurementManager>>& kind);

    // Runs.
    int StartSampling();
    int Poll();
    // takeRest: a stop from outside the delivery, which first takes in and delivers what the devices already
    // sent; a stop from inside a delivery (a stop condition met in a sample) ends the run where it is.
    int StopSampling(bool takeRest = false);
    // While Poll, a stop or DeliverHeldOf delivers the interfaces' samples.
    bool IsDelivering() const { return delivering_; }
    // What an interface's buffers hold, delivered (not from inside another delivery).
    void DeliverHeldOf(PlindoInterface* device);
    // The balances and spectrophotometers alone (with the start or current frame of the first interface, -1
    // without one, and the program's tick when that frame was read): in a run of the interfaces, or beside
    // another source's run. Each poll's result goes to note.
    int StartInstrumentsAt(int firstFrame, uint32_t frameTick = 0);
    void PollInstrumentsAt(int frame, uint32_t frameTick, const std::function<void(int)>& note);
    void StopInstrumentsAt(int frame, uint32_t frameTick = 0);
    int DeliverTimerEvents(PlindoSensor* sensor, const uint8_t* bytes, int length, int* progress, int extra);
    int SetPhotogateGate(int index, int gate, bool disable);
    void ResetTimers();
    // The first timer of the kind (0: any) that is not yet ready, else the first that can take another
    // input; null when none.
    MeasurementManager* FindTimerForInput(int kind);
    void RemoveTimer(MeasurementManager* timer);
    void DeleteAllTimers();
    void DeleteAllBalances();
    void DeleteAllSpectrophotometers();
    void SetTimerSetupMode(bool on) { timerSetupMode_ = on ? 1 : 0; }
    bool InTimerSetupMode() const { return timerSetupMode_ != 0; }
    // Timers as the run sees them (PlindoTimer, or any manager that takes gate events).
    std::vector<std::unique_ptr<MeasurementManager>>& Timers() { return timers_; }
    std::vector<std::unique_ptr<MeasurementManager>>& Balances() { return balances_; }
    std::vector<std::unique_ptr<MeasurementManager>>& Spectrophotometers() { return spectrophotometers_; }
    // Balances (OhausBalance) and spectrophotometers (Spectronic20D), in order of creation.
    int BalanceCount() const { return static_cast<int>(balances_.size()); }
    MeasurementManager* BalanceAt(int i) const;
    int SpectrophotometerCount() const { return static_cast<int>(spectrophotometers_.size()); }
    MeasurementManager* SpectrophotometerAt(int i) const;

    // The datasheet store.
    std::unique_ptr<SensorDataSheet> ReadDataSheet(int sensorId);
    bool WriteDataSheet(const SensorDataSheet* existing, SensorDataSheet* sheet);
    DataSheetFolder& Folder() { return folder_; }

    int ImageVersion(int deviceType) const;
    void SetImageVersion(int deviceType, int version);
    int* ComponentVersions() { return componentVersions_; }

private:
    bool IsTimerCapableInterface(PlindoInterface* device) const;
    bool RunsIn(PlindoInterface* device) const { return !timerSetupMode_ || IsTimerCapableInterface(device); }

    std::vector<std::unique_ptr<PlindoSensor>> stored_;  // by manager id
    std::vector<std::unique_ptr<MeasurementManager>> timers_;
    uint8_t timerSetupMode_ = 0;
    IZarvoDataServices* owner_ = nullptr;
    int imageVersions_[kDeviceKinds] = {};
    std::vector<std::unique_ptr<PlindoInterface>> interfaces_;
    DataSheetFolder folder_;
    std::vector<std::unique_ptr<MeasurementManager>> balances_;
    std::vector<std::unique_ptr<MeasurementManager>> spectrophotometers_;
    std::vector<PlindoInterface*> photogateInterfaces_;
    std::vector<PlindoSensor*> photogateSensors_;
    int componentVersions_[3] = {};
    bool unrecognisedShown_ = false;  // the help window tells of an unrecognised sensor
    bool delivering_ = false;
};

// The retrieval dialog (template 208) of the window side: options[0] = 1, [1] = box 207, [2] = box
// 205; true when confirmed. Installed by the window side; without it nothing is retrieved.
using LogRetrievalAsker = bool (*)(uint8_t options[3]);
void SetLogRetrievalAsker(LogRetrievalAsker asker);
bool AskLogRetrieval(uint8_t options[3]);
