// The sensor manager: plug detection on the ports, the sensors' and timing setups' lists and names, runs
// from start to stop and the feeding of sampled records to the sensors.
#include "fw/measurement/sensor_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "acquisition/link/SensorDataSheet.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/disks.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"
#include "fw/platform/startup.h"
#include "fw/platform/system_lock.h"
#include "fw/platform/usb_host.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

// ProcessSampling ends the run once the RAM volume has less free space than this, in kilobytes.
constexpr uint32_t kLowMemoryKB = 64;
constexpr uint32_t kAutoSaveSeconds = 600;
constexpr int kComputerEndpoint = 2;
// DeliverTimingEvents reads bytes 0 to 6 of a record, so StartSampling raises a smaller recordSize
// of an event sensor to this and DeliverTimingEvents refuses smaller ones.
constexpr int32_t kEventRecordBytes = 7;  // u32 time, states, two counts

// Sensors with these ids get their stored modeValue sent again when AttachSensor puts them on a
// port, whether they are new or come back after being unplugged.
bool AppliesMode(uint16_t id) {
    return id == kSensorIdClassicAdapter || id == kSensorIdFastVoltage || id == kSensorIdHighSpeedVoltage ||
           id == kTimingSensorIdB;
}

bool IsEventSensor(const Sensor* s) { return s->eventMode != 0; }

// Doubles as the type test: it gives null for an ordinary sensor, and the callers take the port
// path then.
SpectrometerSensor* AsSpectrometer(Sensor* s) { return dynamic_cast<SpectrometerSensor*>(s); }

void Attached(int32_t display) {
    if (Hooks().app.sensorAttached) Hooks().app.sensorAttached(display);
}

void Detached(int32_t port) {
    if (Hooks().app.sensorDetached) Hooks().app.sensorDetached(port);
}

// Without the hook the experiment counts as untitled, so RemoveSensorsAt and UnlinkInput may
// delete sensors and timers that hold no data instead of keeping them.
bool Untitled() { return Hooks().isUntitled ? Hooks().isUntitled() : true; }

uint32_t Now() { return Kernel().systemSeconds.load(); }

// The part of the current second from the millisecond counter: 12345 gives 0.345. Slow runs
// compare it with runStartFraction when the due second is the present one.
float NowFraction() { return static_cast<float>(Kernel().millisecondCounter.load() % 1000) / 1000.0f; }

// The sample index and period of every started sensor, for the trigger's restart.
void RestartedSensors() {
    if (SensorManager* m = TheSensorManager())
        for (Sensor* s : m->started) s->sampleIndex = 0;
}

void SendPortPeriod(int32_t port) {
    if (SensorManager* m = TheSensorManager())
        if (Sensor* s = m->FindSensorByPort(port)) s->SendPeriod(port);
}

}  // namespace

namespace {
// The address of this constant is the key of the context block, so its value does not matter.
const char kSensorManagerKey = 0;
}  // namespace

// One per firmware: a block of the process context.
SensorManagerGlobals& SensorManagerState() { return platform::ContextState<SensorManagerGlobals>(&kSensorManagerKey); }

SensorManager* TheSensorManager() { return SensorManagerState().manager; }

int32_t& KeepTargetRow() { return SensorManagerState().keepTargetRow; }

// Hands out the number and moves on. A number drawn for a sensor that is then rejected stays used,
// unless both lists are empty and RestartNumbersWhenEmpty starts over.
int32_t NextSensorNumber() { return SensorManagerState().nextSensorNumber++; }

SensorManager::SensorManager(void* ownerInterface) : owner(ownerInterface) {
    // Both callbacks are plain functions that look the manager up through TheSensorManager when
    // they are called, so they do nothing while no manager is registered.
    Trigger().sendPeriod = &SendPortPeriod;
    Trigger().restarted = &RestartedSensors;
}

SensorManager::~SensorManager() {
    for (Sensor* s : sensors) {
        s->DeleteMeasurements();
        delete s;
    }
    for (TimerSensor* t : timers) {
        t->DeleteMeasurements();
        delete t;
    }
    for (RunFile* r : runFiles) delete r;
    // The global pointer is cleared when it points to this object; destroying another instance
    // leaves the registered manager in place.
    if (SensorManagerState().manager == this) SensorManagerState().manager = nullptr;
}

// ---------------------------------------------------------------- lists

Sensor* SensorManager::FindSensorByNumber(int32_t number) const {
    for (Sensor* s : sensors)
        if (s->sensorNumber == number) return s;
    return nullptr;
}

Sensor* SensorManager::FindSensorByPort(int32_t port) const {
    // Several sensors may share a port, and the first in list order is returned. Unplugged sensors
    // have port -1, so asking for -1 finds one of those.
    for (Sensor* s : sensors)
        if (s->port == port) return s;
    return nullptr;
}

Sensor* SensorManager::FindSensorById(uint16_t sensorId) const {
    for (Sensor* s : sensors)
        if (s->sensorId == sensorId) return s;
    return nullptr;
}

// A measurement key holds the sensor number in its upper 16 bits and the measurement id in its
// lower 16: 0x00030002 is measurement 2 of sensor 3. The sensor is returned only if it has that
// measurement.
Sensor* SensorManager::FindSensorOfMeasurement(uint32_t key) const {
    Sensor* s = FindSensorByNumber(static_cast<int32_t>(key >> 16));
    return s && s->FindMeasurement(static_cast<uint16_t>(key & 0xFFFF)) ? s : nullptr;
}

// Steps through the list without keeping an iterator: null gives the first sensor, the last one
// gives null. A previous sensor that has left the list also gives null, which ends the walk.
Sensor* SensorManager::NextSensor(const Sensor* previous) const {
    auto it = previous ? std::find(sensors.begin(), sensors.end(), previous) : sensors.begin();
    if (previous && it != sensors.end()) ++it;
    return it == sensors.end() ? nullptr : *it;
}

TimerSensor* SensorManager::NextTimer(const TimerSensor* previous) const {
    auto it = previous ? std::find(timers.begin(), timers.end(), previous) : timers.begin();
    if (previous && it != timers.end()) ++it;
    return it == timers.end() ? nullptr : *it;
}

// Sensors and timers share one set of names, so both lists are searched. The item itself is
// skipped, since it may already be listed.
bool SensorManager::NameClashes(const SensorBase* item, const WString& name) const {
    for (const Sensor* s : sensors)
        if (s != item && s->name.View() == name.View()) return true;
    for (const TimerSensor* t : timers)
        if (t != item && t->name.View() == name.View()) return true;
    return false;
}

// Tries the plain name first, then the name with 2 to 19 put directly behind it: with "Force"
// taken, the result is "Force2". If all of these are in use, the last one tried is kept, so the
// search stays bounded.
void SensorManager::MakeUniqueName(SensorBase* item) {
    if (!item) return;
    const WString base = item->name;
    WString chosen = base;
    for (int i = 1; i <= 19; ++i) {
        chosen = base;
        if (i > 1) {
            WString suffix;
            suffix.Format(u"%d", i);
            chosen += suffix;
        }
        if (!NameClashes(item, chosen)) break;
    }
    if (chosen.View() == base.View()) return;
    item->name = chosen;
    // Data sources that exist already carry a name of their own and must be told again after the
    // rename.
    for (SensorMeasurement* m = item->measurements; m; m = m->next)
        if (m->dataSource) m->dataSource->SetName(m->name);
}

void SensorManager::AppendSensor(Sensor* s) {
    MakeUniqueName(s);
    sensors.push_back(s);
    // An event sensor gets no data sources here, as its records go to the timers. CreateTimer
    // creates them for a sensor that is switched to type 12 or 13.
    if (!IsEventSensor(s)) s->CreateDataSources();
}

void SensorManager::RestartNumbersWhenEmpty() {
    // Numbers start over only when neither a sensor nor a timer is left; before that a restart
    // could give two listed items the same number, and measurement keys rely on that number.
    if (!sensors.empty() || !timers.empty()) return;
    SensorManagerState().nextSensorNumber = kFirstSensorNumber;
    SensorManagerState().runNumber = 0;
}

void SensorManager::DestroySensor(Sensor* s) {
    sensors.remove(s);
    std::erase(started, s);
    // Timers hold inputs that refer to the sensor, so they are unlinked before the delete. This
    // may also remove timers that are left with nothing to keep.
    UnlinkInput(s, -1);
    s->DeleteMeasurements();
    delete s;
    RestartNumbersWhenEmpty();
}

// ---------------------------------------------------------------- plug and unplug

void SensorManager::PurgePort(int32_t port) {
    if (port < 0 || port >= kSensorPortCount) return;
    // The id recorded for the port decides what stays: with 0 every sensor on the port goes,
    // otherwise those with another id. Callers must therefore set or clear portSensorId before the
    // purge.
    const int32_t id = portSensorId[port];
    std::vector<Sensor*> gone;
    for (Sensor* s : sensors)
        if (s->port == port && (id == 0 || s->sensorId != id)) gone.push_back(s);
    // The sensors were gathered first because this loop takes them out of the list that was
    // searched.
    for (Sensor* s : gone) {
        s->DeleteMeasurements();
        Detached(port);
        sensors.remove(s);
        std::erase(started, s);
        UnlinkInput(s, -1);
        delete s;
    }
    if (!gone.empty()) RestartNumbersWhenEmpty();
}

Sensor* SensorManager::AttachSensor(int32_t port, uint16_t sensorId) {
    if (port < 0 || port >= kSensorPortCount) return nullptr;
    Sensor* s = nullptr;
    // A sensor with this id that was unplugged but kept, and so has port -1, is taken up again.
    // Its measurements and data then continue under the same sensor instead of a second one.
    for (Sensor* candidate : sensors)
        if (candidate->sensorId == sensorId && candidate->port == -1) {
            s = candidate;
            break;
        }
    if (s) {
        s->SetPort(port);
        // The id must be recorded before the purge. The sensor is already on the port, and with an
        // id of 0 PurgePort would delete it as well.
        portSensorId[port] = sensorId;
        PurgePort(port);
        TransferSensorDataSheet(s);
        Attached(s->preferredDisplay);
    } else {
        PurgePort(port);
        s = new Sensor(owner, port, NextSensorNumber());
        s->SetSensorId(sensorId);
        // A new sensor cannot be used without its datasheet, so it is dropped before it reaches
        // the list and null is returned. For a sensor that came back the result is not checked, as
        // it was set up before.
        if (!TransferSensorDataSheet(s)) {
            s->DeleteMeasurements();
            delete s;
            RestartNumbersWhenEmpty();
            return nullptr;
        }
        // The id is read back from the sensor after the datasheet transfer, not copied from the
        // parameter.
        portSensorId[port] = s->sensorId;
        AppendSensor(s);
        Attached(s->preferredDisplay);
    }
    if (AppliesMode(s->sensorId)) s->SetMode(s->modeValue, port);
    return s;
}

void SensorManager::RemoveSensorsAt(int32_t port, uint16_t sensorId) {
    Sensor* s = nullptr;
    // An id of 0 matches any sensor and a port of -1 any port. The first match is handled and the
    // search ends there.
    for (Sensor* candidate : sensors)
        if ((sensorId == 0 || candidate->sensorId == sensorId) && (port == -1 || candidate->port == port)) {
            s = candidate;
            break;
        }
    if (s) {
        std::erase(started, s);
        // The port is saved because the sensor may be deleted, or moved to -1, before Detached
        // reports it.
        const int32_t at = s->port;
        bool remove = false;
        if (SpectrometerSensor* spectrometer = AsSpectrometer(s)) {
            const uint32_t runs = SensorManagerState().runNumber;
            // A spectrometer goes when the experiment is untitled and no run was made, or just one
            // that is still its first run. Another sensor goes if it has no data and the
            // experiment is untitled; two kinds of timing sensor go regardless of data.
            remove = Untitled() && (runs == 0 || (runs == 1 && spectrometer->firstRun));
        } else
            remove = (!s->HasData() && Untitled()) || s->sensorId == kTimingSensorIdA ||
                     (s->sensorId == kTimingSensorIdB && s->subSensorId == 0);
        if (remove) {
            s->DeleteMeasurements();
            DestroySensor(s);
        } else {
            // The sensor stays in the list with its data and without a port. AttachSensor finds it
            // by its id when it is plugged in again.
            s->SetPort(-1);
        }
        Detached(at);
    }
    // Cleared even if no sensor matched: Poll also records the id of a sensor it could not attach,
    // and that mark must go when the port is empty, or the next sensor would not be noticed.
    if (port >= 0 && port < kSensorPortCount) portSensorId[port] = 0;
}

// Adds a sensor without a plug, on port -1, from its stored datasheet. If that sensor is plugged
// in later, AttachSensor takes up this entry instead of making another.
bool SensorManager::AddSensor(uint16_t sensorId) {
    Sensor* s = sensorId == kSensorIdSpectrometer ? new SpectrometerSensor(owner, -1, NextSensorNumber())
                                                  : new Sensor(owner, -1, NextSensorNumber());
    std::unique_ptr<SensorDataSheet> sheet = LoadDataSheetById(sensorId);
    // The comma expression localizes the datasheet before the sensor is configured from it, and
    // neither is done when no sheet was found.
    if (!sheet || (LocalizeDataSheet(sheet.get()), !s->ConfigureFromDataSheet(*sheet, 0, 0))) {
        s->DeleteMeasurements();
        delete s;
        RestartNumbersWhenEmpty();
        return false;
    }
    AppendSensor(s);
    Attached(2);
    // Sensors with these two ids belong to port 7, whose presence is set by software here; Poll
    // reads the port's presence and id from then on. RemoveSensor takes the presence back.
    if (sensorId == kSensorIdPortSevenA || sensorId == kSensorIdPortSevenB)
        if (SensorPort* p = GetSensorPort(7)) p->SetPresence(true, sensorId);
    return true;
}

// Returns how many sensors are left. A null sensor or one that is not listed changes nothing, so a
// stale pointer is compared but not followed.
int32_t SensorManager::RemoveSensor(Sensor* s) {
    if (!s || std::find(sensors.begin(), sensors.end(), s) == sensors.end())
        return static_cast<int32_t>(sensors.size());
    const int32_t port = s->port;
    sensors.remove(s);
    std::erase(started, s);
    UnlinkInput(s, -1);
    s->DeleteMeasurements();
    Detached(port);
    if (port == 7)
        if (SensorPort* p = GetSensorPort(7)) p->SetPresence(false, 0);
    delete s;
    RestartNumbersWhenEmpty();
    return static_cast<int32_t>(sensors.size());
}

void SensorManager::RemoveAll() {
    SensorManagerState().runNumber = 0;
    samplingMode = 1;
    // Takes the front element afresh each time, because a removal changes the list. Unlinking the
    // sensors may already remove timers, and the second loop deals with those left.
    timingEventFilter = 0;
    while (!sensors.empty()) RemoveSensor(sensors.front());
    started.clear();
    while (!timers.empty()) RemoveTimer(timers.front());
    // With the recorded ids cleared, the next Poll treats whatever is plugged in as newly
    // attached.
    std::fill(std::begin(portSensorId), std::end(portSensorId), 0);
    RebuildDataSheetIndex();
}

// ---------------------------------------------------------------- Poll

int32_t SensorManager::Poll() {
    // Ports are not looked at for plugs while a run is on; the number of started sensors is
    // returned instead. ProcessSampling watches for lost sensors during that time.
    if (!started.empty()) return static_cast<int32_t>(started.size());
    uint8_t& guard = SensorManagerState().pollGuard;
    if (!guard) return 0;
    // The guard is down while the ports are handled, so a nested call through one of the hooks
    // returns at once instead of attaching the same sensor twice.
    guard = 0;
    for (int32_t port = 0; port < kSensorPortCount; ++port) {
        SensorPort* p = GetSensorPort(port);
        if (!p) continue;
        // Port 7 can change its id without ever reporting empty. The old sensor is removed first,
        // so the new one is attached in this same pass.
        if (port == 7 && portSensorId[7] != 0 && portSensorId[7] != p->SensorId()) {
            RemoveSensorsAt(7, 0);
            portSensorId[7] = 0;
        }
        const bool present = p->IsSensorPresent();
        if (present && portSensorId[port] == 0) {
            // The datasheet begins with the sensor id, low byte first: bytes 0x1A 0x00 are id 26.
            // If the read fails, nothing is recorded and the next Poll tries again.
            uint8_t head[2] = {};
            if (!p->ReadDataSheetBlock(head, sizeof head)) continue;
            const uint16_t id = platform::LoadLe16(head);
            // A sensor whose datasheet is nowhere stays unattached until the port reports it gone.
            if (id != 0 && !AttachSensor(port, id)) portSensorId[port] = id;
        } else if (!present && portSensorId[port] != 0) {
            RemoveSensorsAt(port, 0);
        }
    }
    PollDigitalInputs();
    guard = 1;
    return 0;
}

void SensorManager::PollDigitalInputs() {
    // Gathered first, so the handling of a change does not run in the middle of a walk through the
    // sensor list.
    std::vector<Sensor*> polled;
    for (Sensor* s : sensors)
        if (s->IsActive() && s->polledInputs) polled.push_back(s);
    for (Sensor* s : polled) {
        if (!s->PollDigitalInputs(s->port)) continue;
        uint32_t which = 0;
        // One poll can find several changes; NextDigitalChange is asked until it returns 0.
        for (int32_t change; (change = s->NextDigitalChange(&which)) != 0;) {
            // Values from 4 up stand for the same channels again: 5 gives channel 1, as 1 does.
            const int32_t channel = which >= 4 ? static_cast<int32_t>(which) - 4 : static_cast<int32_t>(which);
            switch (change) {
                case 1: {
                    if (s->sensorId == kTimingSensorIdB && s->modeValue >= 2 && s->modeValue <= 127) break;
                    // Mode 128 of this sensor needs a timer of type 14. Otherwise 0 is used, which
                    // FindFreeTimer takes as any type and CreateTimer as a request to ask through
                    // the setup hook.
                    const int32_t type = s->sensorId == kTimingSensorIdB && s->modeValue == 128 ? 14 : 0;
                    TimerSensor* t = FindFreeTimer(type);
                    // A timer that already has this input is left as it is. A new one is made only
                    // if none is free, and CreateTimer may return null, so the code below checks
                    // again.
                    if (t && !t->FindInput(s, channel))
                        t->AddInput(s, channel);
                    else if (!t)
                        t = CreateTimer(type, s, channel, 0);
                    if (t && t->timingType == 14) {
                        s->SetMode(128, s->port);
                    } else if (t) {
                        // Timers of type 9 may share an input with another timer, so they all get
                        // the new one too.
                        for (TimerSensor* other : timers)
                            if (other->timingType == 9 && !other->FindInput(s, channel)) other->AddInput(s, channel);
                    }
                    Attached(2);
                    break;
                }
                case 2:
                    UnlinkInput(s, channel);
                    Detached(s->port);
                    break;
                case 3: Attached(s->preferredDisplay); break;
                case 4: Detached(s->port); break;
                default: break;
            }
        }
    }
}

// ---------------------------------------------------------------- timing setups

TimerSensor* SensorManager::CreateTimer(int32_t type, Sensor* sensor, int32_t channel, int32_t number) {
    if (type == 0) {
        // The hook chooses the type and is told whether the sensor is an event sensor. No hook or
        // an answer of 0 means no timer is made.
        type = Hooks().runTimingSetup ? Hooks().runTimingSetup(sensor && sensor->eventMode) : 0;
        if (type == 0) return nullptr;
    }
    // These two types switch the sensor's own mode and create its data sources instead of making a
    // timer. Null is returned although the setup succeeded, so callers must not take null for a
    // failure.
    if (type == 12 || type == 13) {
        if (!sensor) return nullptr;
        sensor->SetMode(type == 12 ? 0x46A : 0x46B, sensor->port);
        MakeUniqueName(sensor);
        sensor->CreateDataSources();
        Attached(2);
        return nullptr;
    }
    // A number passed in is kept; with 0 the next free one is drawn.
    auto* t = new TimerSensor(type, owner, number ? number : NextSensorNumber());
    MakeUniqueName(t);
    timers.push_back(t);
    if (sensor) t->AddInput(sensor, channel);
    t->CreateDataSources();
    // The new timer also takes the free digital inputs of the active sensors. An input in use by
    // another timer is left alone unless that timer is of type 9, and CanAddInput limits how many
    // are taken except for type 9.
    for (Sensor* s : sensors) {
        if (!s->IsActive()) continue;
        for (int32_t ch = 0; ch < 4; ++ch) {
            if (!s->HasDigitalInput(ch) || t->FindInput(s, ch)) continue;
            if (t->timingType != 9 && !t->CanAddInput()) continue;
            bool usedElsewhere = false;
            for (TimerSensor* other : timers)
                if (other != t && other->timingType != 9 && other->FindInput(s, ch)) usedElsewhere = true;
            if (!usedElsewhere) t->AddInput(s, ch);
        }
    }
    Attached(2);
    return t;
}

int32_t SensorManager::RemoveTimer(TimerSensor* t) {
    if (!t || std::find(timers.begin(), timers.end(), t) == timers.end()) return static_cast<int32_t>(timers.size());
    timers.remove(t);
    t->DeleteMeasurements();
    Detached(0);
    delete t;
    RestartNumbersWhenEmpty();
    return static_cast<int32_t>(timers.size());
}

// Prefers a timer that is not active, then one that still has room for an input. A type of 0
// matches any timer.
TimerSensor* SensorManager::FindFreeTimer(int32_t type) const {
    for (TimerSensor* t : timers)
        if (!t->IsActive() && (type == 0 || t->timingType == type)) return t;
    for (TimerSensor* t : timers)
        if (t->CanAddInput() && (type == 0 || t->timingType == type)) return t;
    return nullptr;
}

void SensorManager::UnlinkInput(Sensor* sensor, int32_t channel) {
    if (!sensor) return;
    // In these modes the sensor is not handled through timer inputs. If the whole sensor is being
    // unlinked (channel -1) and it is still active, it goes back to mode 1.
    if (sensor->sensorId == kTimingSensorIdB && sensor->modeValue > 1 && sensor->modeValue != 128) {
        if (channel == -1 && sensor->IsActive()) sensor->SetMode(1, sensor->port);
        return;
    }
    for (bool again = true; again;) {
        again = false;
        for (TimerSensor* t : timers) {
            TimerInput* input = t->FindInput(sensor, channel);
            if (!input) continue;
            t->RemoveInput(input);
            // A timer survives the loss of an input if it has other inputs, has a measurement with
            // a run, is of type 9 with an input in its pattern, or the experiment has been saved
            // under a name. Otherwise it is removed.
            bool keep = !t->inputs.empty();
            for (SensorMeasurement* m = t->measurements; m && !keep; m = m->next)
                keep = m->dataSource && m->dataSource->GetCurrentRun() != 0;
            if (!keep && t->timingType == 9)
                for (const PatternStep& step : t->pattern1)
                    if (step.input) keep = true;
            if (!keep && !Untitled()) keep = true;
            if (!keep) {
                RemoveTimer(t);
                // RemoveTimer changed the list being walked, so the search starts again from the
                // beginning.
                again = true;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- runs

int32_t SensorManager::StartSampling(const uint16_t* startTicks, bool keep, bool stream) {
    // Returns 0 when the run has started, 7 when the memory check refuses it and -1 when no sensor
    // could be started. Connected mode keeps points even if the caller did not ask for it.
    keepPoints = keep || (Hooks().connectedMode && Hooks().connectedMode());
    streamToComputer = stream;
    StoredBytes = 0;
    TriggerState& trigger = Trigger();
    // With a trigger in use recording waits until it fires; without one it begins at once.
    trigger.recording = trigger.inUse ? 0 : 1;
    trigger.done = trigger.fired = 0;
    trigger.hardware = 0;
    byteBudget_ = 0;
    // The hook fills in the byte budget that ProcessSampling enforces; 0 means no such limit. A
    // streaming run skips the check.
    if (!stream && Hooks().checkSampleMemory && !Hooks().checkSampleMemory(&byteBudget_)) return 7;

    // Sensors sharing a port start spread over one period.
    std::vector<std::pair<Sensor*, double>> offsets;
    for (int32_t port = 1; port <= 9; ++port) {
        std::vector<Sensor*> on;
        for (Sensor* s : sensors)
            if (s->IsActive() && s->port == port) on.push_back(s);
        // Three sensors with a period of 0.3 s on one port get offsets of 0, 0.1 and 0.2 s. Port 0
        // is not covered, and offsetOf gives its sensors 0.
        for (size_t k = 0; k < on.size(); ++k)
            offsets.emplace_back(on[k], on[k]->samplePeriod * static_cast<double>(k) / static_cast<double>(on.size()));
    }
    auto offsetOf = [&](const Sensor* s) {
        for (auto& [sensor, offset] : offsets)
            if (sensor == s) return offset;
        return 0.0;
    };

    started.clear();
    if (!stream)
        for (int32_t port = 0; port < kSensorPortCount; ++port)
            if (SensorPort* p = GetSensorPort(port)) {
                p->SetRecordSize(0);
                p->SetTriggerMode(false);
            }
    // Runs that keep points are opened as 0xFFFF. Otherwise the next number is used, while the
    // counter itself moves on only once a sensor has really started.
    const uint16_t run = keepPoints ? 0xFFFF : static_cast<uint16_t>(SensorManagerState().runNumber + 1);
    bool spectrometerStarted = false;
    for (Sensor* s : sensors) {
        if (SpectrometerSensor* spectrometer = AsSpectrometer(s)) {
            if (!spectrometer->IsActive() || !spectrometer->Start()) continue;
            spectrometer->OpenRuns(run, 0);
            started.push_back(s);
            spectrometerStarted = true;
            continue;
        }
        if (!s->IsActive() || s->port < 0 || s->port >= kSensorPortCount) continue;
        s->Start(false);
        // An event-mode sensor keeps no measurement of its own: its records are the event records.
        if (IsEventSensor(s) && s->recordSize < kEventRecordBytes) s->recordSize = kEventRecordBytes;
        SensorPort* p = GetSensorPort(s->port);
        if (!stream && (s->sensorId == kSensorIdFastVoltage || s->sensorId == kSensorIdHighSpeedVoltage)) {
            // The port does the triggering itself for periods of 1 ms or less, when the sensor has
            // conditions and a trigger is in use. In other cases its trigger is cleared.
            const bool hardware = s->samplePeriod <= 0.001 && s->HasConditions() && trigger.inUse;
            p->SetTriggerMode(hardware);
            if (hardware) {
                trigger.hardware = 1;
                trigger.ArmHardware();
            } else {
                p->SetTrigger(0, 0, 0, 0, 0);
            }
        }
        // In this mode the sensor serves as an output. It is not added to started, so it delivers
        // no records and cannot make a run by itself.
        if (s->sensorId == kTimingSensorIdB && s->modeValue == 128) {
            s->SetDigitalOutputs(s->port, -1, true);
            continue;
        }
        s->SendPeriod(s->port);
        if (s->keepZero) s->Zero();
        s->OpenRuns(run, 0);
        started.push_back(s);
    }
    // Sensors without conditions wait until the trigger fires. Their records stay queued
    // meanwhile, and ProcessSampling clears held for all started sensors together.
    if (trigger.inUse)
        for (Sensor* s : started)
            if (!s->HasConditions()) s->held = 1;
    if (!stream)
        for (TimerSensor* t : timers)
            if (t->IsActive()) {
                t->Start();
                t->OpenRuns(run, 10);
            }
    if (started.empty()) return -1;

    SensorManagerState().runNumber += 1;
    if (Hooks().app.samplingStarted) Hooks().app.samplingStarted();
    runStartSeconds = Now();
    runStartFraction = NowFraction();
    slowMode = 1;
    conditionsReleased_ = 0;
    lastIdCheck_ = Kernel().millisecondCounter.load();

    // The common start lies 100 ticks ahead, which leaves time to set up all ports. One tick is a
    // millisecond, as the offsets are multiplied by 1000. The sum wraps at 16 bits: 65500 + 100
    // gives 64.
    const uint16_t common = static_cast<uint16_t>(SamplingHardware().CurrentTick() + 100);
    uint16_t ticks[3] = {kNoStartTick, kNoStartTick, kNoStartTick};
    bool motion = false;
    // A spectrometer asks for a spectrum every 200 ms or every sample period: never a slow run.
    if (spectrometerStarted) slowMode = 0;
    for (Sensor* s : started) {
        if (AsSpectrometer(s)) continue;
        if (s->recordSize < 1) return -1;
        // One sensor with a period below 30 s makes the whole run a fast one. The others have
        // runTimeBase set to the start of the run, so their first slow sample is due right away.
        if (s->samplePeriod < 30)
            slowMode = 0;
        else
            s->runTimeBase = runStartSeconds;
        const uint16_t tick =
            startTicks ? startTicks[s->port] : static_cast<uint16_t>(common + std::lround(offsetOf(s) * 1000.0));
        SensorPort* p = GetSensorPort(s->port);
        p->SetStartTick(tick);
        // The port takes microseconds: a period of 0.05 s is sent as 50000.
        p->SetPeriod(static_cast<uint32_t>(std::lround(s->samplePeriod * 1000000.0)));
        if (!stream) p->SetRecordSize(static_cast<uint16_t>(s->recordSize));
        if (s->port >= 0 && s->port < 3) ticks[s->port] = tick;
        if (s->port == 0 && s->sensorId == kSimulatedMotionSensorId) motion = true;
    }
    if (slowMode) autoSaveSeconds = runStartSeconds + kAutoSaveSeconds;
    // Ports are started after all of them have their tick, period and record size, so none begins
    // with the settings of the run before.
    for (int32_t port = 0; port < kSensorPortCount; ++port)
        if (SensorPort* p = GetSensorPort(port)) p->Start(false);
    // The links stream whenever a sensor has a start tick on them, also beside a spectrometer or the simulated
    // motion sensor: their sensors' runs are open and take what the links send.
    bool active = spectrometerStarted || motion || Sampling().simulationActive;
    const bool linked = std::any_of(std::begin(ticks), std::end(ticks), [](uint16_t t) { return t != kNoStartTick; });
    // The call stands before the "or" on purpose: the other way round it would be skipped whenever
    // a spectrometer or the simulated sensor is already active.
    if (linked || !active) active = PortLinks().StartStreaming(ticks) || active;
    if (active) Sampling().samplingActive = 1;
    return 0;
}

int32_t SensorManager::StopSampling(bool keepRest) {
    Sampling().samplingActive = 0;
    slowMode = 0;
    autoSaveSeconds = 0;
    // A run its trigger count ended stopped its links at its last sample: nothing after it is kept.
    keepRest = keepRest && !started.empty() && !Trigger().done;
    PortLinks().StopStreaming(keepRest);
    if (keepRest) {
        // Must come before the ports are stopped and started is emptied, since it reads the queues
        // of the started sensors.
        TakeInRest();
        // A port that ran out of room meanwhile asked for the stop this is.
        Sampling().stopSamplingRequest = 0;
    }
    for (int32_t port = 0; port < kSensorPortCount; ++port)
        if (SensorPort* p = GetSensorPort(port)) p->Stop(true);
    // Links and ports are stopped even if no sensor was started; just the sensor work and the
    // report to the application are skipped.
    if (started.empty()) return -1;
    for (Sensor* s : sensors)
        if (SpectrometerSensor* spectrometer = AsSpectrometer(s))
            spectrometer->Stop();
        else if (s->IsActive())
            s->SetDigitalOutputs(s->port, -1, true);
    // An empty list is what marks the end of a run: Poll looks at the ports again and
    // ReadLiveValue works again.
    started.clear();
    if (Hooks().app.samplingStopped) Hooks().app.samplingStopped();
    const uint8_t data[4] = {};
    DeviceCommand(1000, 275, data, sizeof data);
    return 0;
}

int32_t SensorManager::ProcessSampling() {
    if (started.empty()) return -1;
    TriggerState& trigger = Trigger();
    uint32_t streamed = 0;
    uint32_t earliest = 0;
    bool sampledSlow = false;
    // One pass is enough normally. When a trigger fires it becomes four, so that sensors held
    // until now, which this pass may have skipped already, get their queued records read in the
    // same call.
    for (int pass = 0, passes = 1; pass < passes; ++pass) {
        bool released = false;
        for (Sensor* s : std::vector<Sensor*>(started)) {
            if (SpectrometerSensor* spectrometer = AsSpectrometer(s)) {
                spectrometer->Service();
                continue;
            }
            if (s->recordSize <= 0) return -1;
            SensorPort* p = GetSensorPort(s->port);
            if (!p) continue;
            if (slowMode && Sampling().samplingActive) {
                const uint32_t now = Now();
                const uint32_t next = s->runTimeBase;
                // Due when the planned second has passed, or within that second once its fraction
                // is beyond the one at which the run started.
                if (next < now || (next == now && NowFraction() > runStartFraction)) {
                    if (Hooks().connectedMode && Hooks().connectedMode()) s->sampleIndex += 1;
                    // Counted from the start of the run, so a late sample does not delay the
                    // following ones. With a start at 1000, a period of 60 s and index 2 the next
                    // is due at 1000 + 3 * 60 = 1180.
                    s->runTimeBase =
                        runStartSeconds + static_cast<uint32_t>((s->sampleIndex + 1) * std::lround(s->samplePeriod));
                    lastSlowSample_ = now;
                    sampledSlow = true;
                    int32_t record[kMaxRecordBytes / 4] = {};
                    // The value is put into the port's queue, so a slow sample takes the same way
                    // through ReadQueuedRecords as a streamed one.
                    if (p->ReadValue(record, static_cast<uint16_t>(s->recordSize)))
                        p->Append(reinterpret_cast<const uint8_t*>(record), static_cast<uint16_t>(s->recordSize));
                }
                if (earliest == 0 || s->runTimeBase < earliest) earliest = s->runTimeBase;
                if (!(Hooks().connectedMode && Hooks().connectedMode()) && autoSaveSeconds && autoSaveSeconds <= now) {
                    autoSaveSeconds = now + kAutoSaveSeconds;
                    if (Hooks().saveExperiment) Hooks().saveExperiment();
                }
            }
            if (s->held) continue;
            // A sensor pulled or swapped leaves its port streaming what no sensor measured: the run
            // stops before any of it is kept, with what came before, and the port is read again.
            if (p->QueuedBytes() >= s->recordSize && RunSensorWent(s)) {
                const int32_t port = s->port;
                // Name and port are copied because RemoveSensorsAt may delete the sensor before
                // the message is shown.
                const WString name = s->name;
                StopSampling(false);
                RemoveSensorsAt(port, 0);
                if (Hooks().showSensorMessage)
                    Hooks().showSensorMessage(texts::kTextSensorChangedWhileSampling, name.c_str(), port + 1);
                return 0;
            }
            const bool any = ReadQueuedRecords(s, p, streamed, released);
            if (!any && p->TriggerMode()) {
                // While the port triggers by itself and has sent no records, it is asked whether
                // the trigger came. The index it reports becomes the sensor's sample index.
                int32_t index = 0;
                if (CheckPortTrigger(s->port, &index)) s->sampleIndex = index;
            }
        }
        if (released) {
            trigger.fired = 0;
            for (Sensor* s : started) s->held = 0;
            if (passes == 1) passes = 4;
        }
    }
    if (slowMode && earliest != 0 && sampledSlow && (!Hooks().maySleep || Hooks().maySleep())) {
        const uint32_t now = Now();
        if (now + 5 < earliest && now - lastSlowSample_ > 5) SleepAndWake(earliest - now - 5);
    }
    RamVolume* ram = RamDisk();
    // The run ends when it has stored more than the budget from StartSampling or when the RAM
    // volume runs low. A budget of 0 switches off the first test.
    if ((byteBudget_ && StoredBytes > byteBudget_) || (ram && ram->FreeKB() < kLowMemoryKB)) {
        StopSampling(false);
        if (Hooks().showMessage) Hooks().showMessage(texts::kTextAvailableMemoryIsToo);
    }
    return 0;
}

bool SensorManager::ReadQueuedRecords(Sensor* s, SensorPort* p, uint32_t& streamed, bool& released) {
    TriggerState& trigger = Trigger();
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    uint32_t freed = 0;
    bool any = false;
    // A pass forwards at most its share to the computer: what does not fit stays queued.
    while (!(streamToComputer && streamed + 4u + kFifoBlockBytes > kStreamBytesPerPass) &&
           p->ReadRecords(data, length, freed)) {
        any = true;
        if (streamToComputer && !UsbController::IsEndpointBusy(kComputerEndpoint)) {
            // A frame is the tag, the port, the length with its low byte first and then the
            // records. 300 bytes have the length bytes 0x2C and 0x01. The 4 header bytes count
            // towards the share of the pass.
            stream_.push_back(kStreamFrameTag);
            stream_.push_back(static_cast<uint8_t>(s->port));
            stream_.push_back(static_cast<uint8_t>(length));
            stream_.push_back(static_cast<uint8_t>(length >> 8));
            stream_.insert(stream_.end(), data, data + length);
            streamed += length + 4u;
        } else if (!trigger.inUse || !s->held) {
            // Compared after the delivery to find out whether these very records fired the
            // trigger; released then tells the caller to let the held sensors go.
            const uint8_t wasFired = trigger.fired;
            // Manual sampling stores only what the user keeps (StoreAll); the samples between only
            // renew the latest values.
            const uint8_t store = StoreSamples;
            if (samplingMode == 2 && !keepPoints) StoreSamples = 0;
            if (IsEventSensor(s))
                DeliverTimingEvents(s, data, length);
            else
                s->OnSampleData(data, length);
            StoreSamples = store;
            if (!wasFired && trigger.fired) released = true;
            if (Hooks().app.measurementsChanged && (samplingMode != 2 || keepPoints))
                Hooks().app.measurementsChanged(0);
        }
        // The sector is given back after its records have been delivered, not before, and under
        // the system lock because the RAM volume is shared.
        if (freed) {
            SystemLockScope lock;
            if (RamVolume* ram = RamDisk()) ram->FreeSectorData(freed);
            freed = 0;
        }
    }
    // The call of ReadRecords that ended the loop may still have handed back a sector.
    if (freed) {
        SystemLockScope lock;
        if (RamVolume* ram = RamDisk()) ram->FreeSectorData(freed);
    }
    return any;
}

// What the sensors sent before a stop belongs to the run: the links already took it in, the ports read it
// from their channels and the runs take every whole record, as the passes while sampling would have.
void SensorManager::TakeInRest() {
    std::vector<Sensor*> linked;
    for (Sensor* s : started) {
        // Only sensors on the computer's links can have data left over there. Spectrometers, ports
        // without a link, the simulated motion sensor and ports in trigger mode are passed over.
        if (AsSpectrometer(s) || s->recordSize <= 0 || s->port < 0 || s->port >= kPortLinkPorts) continue;
        if (PortLinks().At(s->port).link == kNoLink || (s->port == 0 && Sampling().simulationActive)) continue;
        SensorPort* p = GetSensorPort(s->port);
        if (!p || p->TriggerMode()) continue;
        // The channel's buffer is finite once its link stopped: each read moves at least one byte.
        for (int32_t before = -1; p->QueuedBytes() != before;) {
            before = p->QueuedBytes();
            p->Append(nullptr, 0);
        }
        linked.push_back(s);
    }
    // Repeats until a round reads nothing. If a trigger fires in these last records, the held
    // sensors are released and a further round reads theirs.
    for (bool progress = true; progress;) {
        progress = false;
        bool released = false;
        for (Sensor* s : linked) {
            uint32_t streamed = 0;
            if (!s->held && ReadQueuedRecords(s, GetSensorPort(s->port), streamed, released)) progress = true;
        }
        if (released) {
            Trigger().fired = 0;
            for (Sensor* s : started) s->held = 0;
            progress = true;
        }
    }
}

bool SensorManager::RunSensorWent(const Sensor* s) {
    // Only the computer's sensor links can lose a sensor; the simulated motion sensor never goes.
    if (s->port < 0 || s->port >= kPortLinkPorts || PortLinks().At(s->port).link == kNoLink) return false;
    if (s->port == 0 && Sampling().simulationActive) return false;
    SensorPort* p = GetSensorPort(s->port);
    // Presence is checked on each call, while the id below is read at most once a second for all
    // sensors together, as they share lastIdCheck_. The unsigned difference stays right when the
    // millisecond counter wraps.
    if (!p->IsSensorPresent()) return true;
    const uint32_t now = Kernel().millisecondCounter.load();
    if (now - lastIdCheck_ < 1000) return false;
    lastIdCheck_ = now;
    uint8_t head[2] = {};
    // A sensor that answers no id this once is not taken for another one.
    if (!p->ReadDataSheetBlock(head, sizeof head)) return false;
    const uint16_t id = platform::LoadLe16(head);
    // Compared with the id recorded when the sensor was attached; an id of 0 is no answer and does
    // not count as a swap.
    return id != 0 && id != portSensorId[s->port];
}

void SensorManager::DeliverTimingEvents(Sensor* sensor, const uint8_t* records, int32_t bytes) {
    const int32_t size = sensor ? sensor->recordSize : 0;
    if (!records || size < kEventRecordBytes) return;
    // Takes whole records only: 16 bytes with a size of 7 give two records, and the last 2 bytes
    // are ignored.
    for (int32_t at = 0; at + size <= bytes; at += size) {
        const uint8_t* r = records + at;
        // Event times count in steps of 2 microseconds: 500000 is 1.0 s.
        const float time = static_cast<float>(platform::LoadLe32(r) * 2e-6);
        // Works on a copy of the list, so a timer added or removed while an event is handled does
        // not upset the loop.
        for (TimerSensor* t : std::list<TimerSensor*>(timers)) {
            // With the filter on, events reach only timers of type 9 that are learning.
            if (timingEventFilter && (t->timingType != 9 || !t->learning)) continue;
            t->OnInputEvent(sensor, time, static_cast<uint8_t>(r[4] & 0x0F), r + 5);
        }
    }
}

int32_t SensorManager::ReadLiveValue(Sensor* sensor, uint16_t id, double* out, bool prepare) {
    // Live values are for the time between runs; during one the call returns -1 and leaves the
    // sensors alone.
    if (!started.empty()) return -1;
    if (sensor) {
        if (!sensor->IsActive()) return -1;
        if (prepare) {
            if (sensor->keepZero)
                sensor->Zero();
            else
                sensor->Start(true);
        }
        return sensor->ReadLive(sensor->port, id, out);
    }
    for (Sensor* s : sensors) {
        if (SpectrometerSensor* spectrometer = AsSpectrometer(s)) {
            if (spectrometer->IsActive()) spectrometer->ReadLive();
            continue;
        }
        // Port 7 is left out when all sensors are read, but it can still be read by passing its
        // sensor.
        if (!s->IsActive() || s->port == 7) continue;
        if (prepare) {
            if (s->keepZero)
                s->Zero();
            else
                s->Start(true);
        } else {
            s->ResetMeasurements(false);
        }
        // With no place for a result, the call just refreshes the sensor's latest values.
        if (s->firstRaw) s->ReadLive(s->port, s->firstRaw->id, nullptr);
    }
    return 0;
}

void SensorManager::SetDigitalOutput(int32_t port, int32_t output, bool off) {
    if (started.empty()) return;
    // Port and output are counted from 1 here and from 0 below: port 2 is index 1. Port 0 also
    // means the first one, and an output of 0 becomes -1.
    const int32_t at = port > 0 ? port - 1 : 0;
    for (Sensor* s : sensors)
        if (s->port == at && s->sensorId == kTimingSensorIdB && s->modeValue == 128) {
            s->SetDigitalOutputs(at, output > 0 ? output - 1 : -1, off);
            return;
        }
}

void SensorManager::MarkUpdated(uint32_t key) {
    // A key of 0 reaches all started sensors and all timers. Otherwise its upper half selects the
    // sensor or timer by number, and the whole key is passed on for the measurement.
    for (Sensor* s : started)
        if (key == 0 || s->sensorNumber == static_cast<int32_t>(key >> 16)) s->MarkUpdated(key);
    for (TimerSensor* t : timers)
        if (key == 0 || t->sensorNumber == static_cast<int32_t>(key >> 16)) t->MarkUpdated(key);
}

void SensorManager::ClearUpdated(uint32_t key) {
    for (Sensor* s : started)
        if (key == 0 || s->sensorNumber == static_cast<int32_t>(key >> 16)) s->ClearUpdated(key);
    for (TimerSensor* t : timers)
        if (key == 0 || t->sensorNumber == static_cast<int32_t>(key >> 16)) t->ClearUpdated(key);
}

void SensorManager::SnapshotAll() {
    for (Sensor* s : started) s->SnapshotLatest();
    for (TimerSensor* t : timers)
        if (t->IsActive()) t->SnapshotLatest();
}

void SensorManager::StoreAll() {
    // The row is set beforehand through the reference that KeepTargetRow returns. All sensors and
    // active timers store into this same row, so one kept point stays together.
    const int32_t row = KeepTargetRow();
    for (Sensor* s : started) s->StoreLatest(row);
    for (TimerSensor* t : timers)
        if (t->IsActive()) t->StoreLatest(row);
    if (Hooks().app.measurementsChanged) Hooks().app.measurementsChanged(0);
}

void SensorManager::ClearAllConditions() {
    for (Sensor* s : sensors) s->ClearConditions();
    // Without conditions nothing could fire the trigger, so it is taken out of use as well;
    // otherwise the next run would hold its sensors and wait.
    Trigger().inUse = 0;
}

void SensorManager::HoldUnconditioned() {
    for (Sensor* s : sensors) s->held = s->HasConditions() ? 0 : 1;
}

void SensorManager::ClearTriggers() { ClearAllConditions(); }

std::vector<uint8_t> SensorManager::TakeStreamFrames() {
    std::vector<uint8_t> frames;
    // The swap hands over the collected frames and leaves the buffer empty, so no frame is given
    // out twice.
    frames.swap(stream_);
    return frames;
}

// ---------------------------------------------------------------- start-up

SensorManager* StartSensorManager(void* ownerInterface) {
    // The store must be filled before the index is rebuilt, or the new datasheets would not be in
    // it.
    if (Host().FillsDataSheetStore()) InstallDataSheetsFromPc();
    RebuildDataSheetIndex();
    LoadQXSensorDatabase();
    InstallSensorPortHooks();
    SensorManagerGlobals& g = SensorManagerState();
    // Ends a manager from an earlier start first, so a second start neither leaks it nor leaves
    // its control in the hooks. The globals are set to their start values after that.
    EndSensorManager();
    g.runNumber = 0;
    g.nextSensorNumber = kFirstSensorNumber;
    // Poll does nothing until this is set.
    g.pollGuard = 1;
    g.manager = new SensorManager(ownerInterface);
    g.control = std::make_unique<SensorManagerControl>(*g.manager);
    Hooks().sensors = g.control.get();
    InstallSpectrometerHooks(true);
    return g.manager;
}

void EndSensorManager() {
    SensorManagerGlobals& g = SensorManagerState();
    // The hook is cleared only if it still points to this control; one installed by someone else
    // stays.
    if (Hooks().sensors == g.control.get()) Hooks().sensors = nullptr;
    if (g.manager) InstallSpectrometerHooks(false);
    // The control refers to the manager, so it goes first.
    g.control.reset();
    delete g.manager;
    g.manager = nullptr;
}

// ---------------------------------------------------------------- the application core's view

int SensorManagerControl::StartSampling() { return manager_.StartSampling(nullptr, false, false); }
void SensorManagerControl::StopSampling() { manager_.StopSampling(); }
void SensorManagerControl::ProcessSampling() { manager_.ProcessSampling(); }
void SensorManagerControl::Poll() { manager_.Poll(); }
bool SensorManagerControl::IsSlowMode() { return manager_.slowMode != 0; }
int SensorManagerControl::SamplingMode() { return manager_.samplingMode; }
uint16_t SensorManagerControl::CurrentRun() { return static_cast<uint16_t>(SensorManagerState().runNumber); }

// Counts sensors and timers together, whether or not a run is on.
int SensorManagerControl::ActiveSensorCount() {
    int n = 0;
    for (Sensor* s : manager_.sensors) n += s->IsActive() ? 1 : 0;
    for (TimerSensor* t : manager_.timers) n += t->IsActive() ? 1 : 0;
    return n;
}

void SensorManagerControl::CloseRunState() {
    // What a run wrote is committed as it is decoded; the run files get their final sizes.
    for (Sensor* s : manager_.sensors)
        for (SensorMeasurement* m = s->measurements; m; m = m->next) m->CommitRun();
}

void SensorManagerControl::SnapshotAll() { manager_.SnapshotAll(); }
void SensorManagerControl::StoreAll() { manager_.StoreAll(); }

}  // namespace fw
