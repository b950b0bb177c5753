// Triggered sampling: the level and count tests, the trigger's recording state, its re-arming and the
// hardware trigger's read-back of pre-trigger records.
#include "fw/measurement/triggers.h"

#include <bit>
#include <climits>
#include <cmath>

#include "fw/measurement/data_source.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/system_lock.h"
#include "platform/context.h"

#include "measurement_state.h"

namespace fw {

// ---------------------------------------------------------------- LevelTest

void LevelTest::Set(int32_t newType, int32_t newKind, int32_t value) {
    type = newType;
    kind = newKind;
    // Starting with previous equal to the level means that the first reading cannot fire even if
    // it is already beyond the level; a reading on the near side has to come first.
    level = previous = value;
    counter = 0;
    switch (kind) {
        case kAlways: test_ = &LevelTest::Always; break;
        case kRising: test_ = type == kTypeFloat ? &LevelTest::RisingFloat : &LevelTest::RisingInt; break;
        case kFalling: test_ = type == kTypeFloat ? &LevelTest::FallingFloat : &LevelTest::FallingInt; break;
        case kCount: test_ = &LevelTest::Count; break;
        default: test_ = &LevelTest::Never; break;
    }
}

void LevelTest::SetFloat(int32_t newKind, float value) { Set(kTypeFloat, newKind, std::bit_cast<int32_t>(value)); }

bool LevelTest::RunFloat(float value) { return Run(std::bit_cast<int32_t>(value)); }

bool LevelTest::Always(int32_t v) {
    previous = v;
    return true;
}

// Fires on the crossing only. With level 100 the readings 98, 100, 105 fire once, at 100; after a
// drop to 99 the next 100 fires again. previous has to be stored on every call for this to work.
bool LevelTest::RisingInt(int32_t v) {
    const bool fire = v >= level && previous < level;
    previous = v;
    return fire;
}

// Comparisons with NaN are false, so a NaN reading does not fire, and neither does the reading
// right after it.
bool LevelTest::RisingFloat(int32_t v) {
    const float f = std::bit_cast<float>(v), l = std::bit_cast<float>(level), p = std::bit_cast<float>(previous);
    previous = v;
    return f >= l && p < l;
}

bool LevelTest::FallingInt(int32_t v) {
    const bool fire = v <= level && previous > level;
    previous = v;
    return fire;
}

bool LevelTest::FallingFloat(int32_t v) {
    const float f = std::bit_cast<float>(v), l = std::bit_cast<float>(level), p = std::bit_cast<float>(previous);
    previous = v;
    return f <= l && p > l;
}

// Ignores the value and counts calls. With level 3 three calls return false, the fourth returns
// true and the count starts over.
bool LevelTest::Count(int32_t v) {
    previous = v;
    if (counter + 1 > level) {
        counter = 0;
        return true;
    }
    counter += 1;
    return false;
}

bool LevelTest::Never(int32_t v) {
    previous = v;
    return false;
}

// ---------------------------------------------------------------- the condition of a measurement

namespace {

// A level in the root's units as the integer its raw decoder divides (Fixed16 by 65536, scaled fields by
// their divisor, plain integers as they are). The integer is the first one the value reaches on the level's
// side, so an integer test fires on exactly the samples whose decoded value crosses the level; a level
// beyond the field's range stays beyond every reading.
int32_t RawLevel(uint32_t dataType, double level, bool rising) {
    if (dataType == 0) level *= kFixedDivisor;
    if (dataType == 1) level *= kScaledDivisor;
    // For plain integers a level of 2.5 becomes 3 when rising and 2 when falling, the first whole
    // readings beyond it.
    level = rising ? std::ceil(level) : std::floor(level);
    // Limits come before the cast, since converting a double outside the int32_t range is
    // undefined. The negated comparison also catches NaN.
    if (!(level >= INT32_MIN)) return INT32_MIN;
    if (level > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(level);
}

// The hardware trigger compares the sensor's own field: a scaled field's integer before its shift into the
// decoders' units (1-byte fields by 2^21, 2-byte fields by 2^15), rounded to the level's side.
int32_t FieldLevel(const SensorMeasurement& root, int32_t raw, int32_t kind) {
    const int shift = root.dataType != 1 ? 0 : root.size == 1 ? 21 : root.size == 2 ? 15 : 0;
    if (shift == 0) return raw;
    const int64_t step = int64_t(1) << shift;
    // Worked in 64 bits so that adding step - 1 cannot overflow near INT32_MAX. For a 2-byte field
    // a raw level of 40000 gives (40000 + 32767) >> 15 = 2 when rising and 40000 >> 15 = 1
    // otherwise.
    const int64_t r = raw;
    return static_cast<int32_t>(kind == LevelTest::kRising ? (r + step - 1) >> shift : r >> shift);
}

}  // namespace

// Sets up the one shared trigger and attaches it to the measurement that holds the raw samples.
// With on false the level test always passes, so recording begins with the first tested sample. A
// false return leaves the trigger and the conditions as they were.
bool SensorMeasurement::SetCondition(bool on, float levelValue, bool rising, uint32_t count) {
    // A linear child's map leads from its root's units to its own: the level goes back along it.
    SensorMeasurement* m = this;
    double level = levelValue;
    if (linearSource && linearSource != this) {
        // The level can be carried back only over a linear map with a nonzero scale that ends in a
        // true root. With scale 2 and offset 10 a level of 30 becomes 10 in the root's units.
        if (!IsLinearChild() || scale == 0 || linearRoot->linearRoot != linearRoot) return false;
        level = (level - offset) / scale;
        m = linearRoot;
    }
    TriggerState& t = Trigger();
    const int32_t kind = on ? (rising ? LevelTest::kRising : LevelTest::kFalling) : LevelTest::kAlways;
    // Both pointers lead to the same trigger; which one is set separates integer samples from
    // float samples. The other is cleared so that a measurement never carries both.
    if (m->dataType <= 2) {
        t.level.Set(on ? LevelTest::kTypeInt : LevelTest::kTypeNone, kind,
                    on ? RawLevel(m->dataType, level, rising) : 0);
        m->startCondition = &t;
        m->stopCondition = nullptr;
    } else {
        t.level.Set(on ? LevelTest::kTypeFloat : LevelTest::kTypeNone, kind,
                    on ? std::bit_cast<int32_t>(static_cast<float>(level)) : 0);
        m->stopCondition = &t;
        m->startCondition = nullptr;
    }
    t.count.Set(LevelTest::kTypeNone, count > 0 ? LevelTest::kCount : 0, static_cast<int32_t>(count));
    t.inUse = 1;
    return true;
}

// Detaches the trigger from this sensor's measurements only; the settings inside the shared
// trigger stay as they are.
void SensorBase::ClearConditions() {
    for (SensorMeasurement* m = measurements; m; m = m->next) m->startCondition = m->stopCondition = nullptr;
    held = 0;
}

bool SensorBase::HasConditions() const {
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->startCondition || m->stopCondition) return true;
    return false;
}

// ---------------------------------------------------------------- TriggerState

namespace {
// Only the address is used, as the key under which the context keeps the trigger's block.
const char kTriggerKey = 0;
}  // namespace

// One per firmware: a block of the process context.
TriggerState& Trigger() { return platform::ContextState<TriggerState>(&kTriggerKey); }

namespace {

void StopPortsAndLinks() {
    SamplingHardware().StopHardware();
    for (int p = 0; p <= 8; ++p)
        if (SensorPort* port = GetSensorPort(p)) port->Stop(false);
    PortLinks().StopStreaming();
}

}  // namespace

// Decides about a sample that arrives during recording. Until the count fires it returns true;
// then recording ends, and the trigger either finishes for good or re-arms through Restart.
bool TriggerState::Recorded(bool countFired) {
    if (!countFired) return true;
    if (Hooks().app.recordingStopped) Hooks().app.recordingStopped();
    recording = 0;
    if (!rearm) {
        // From here on Test and TestValue turn down every sample, including those still arriving
        // while the ports stop.
        done = 1;
        StopPortsAndLinks();
        return false;
    }
    Restart();
    return recording != 0;
}

bool TriggerState::Fire(bool levelPassed) {
    // In hardware mode the port has already made the comparison, so the first sample tested starts
    // the recording.
    if (!hardware && !levelPassed) return false;
    // The hardware time is the one CheckPortTrigger computed, so that function has to run before
    // the samples read back are tested.
    if (sensor) triggerTime = hardware ? hardwareTriggerTime : Decoding().time;
    // Empties what was gathered before the trigger; this precedes the hook so that the application
    // starts from cleared runs.
    if (discardAtTrigger)
        for (LoggerDataSource* s : DataSourceList())
            if (auto* sensorSource = dynamic_cast<SensorDataSource*>(s))
                if (sensorSource->measurement()) sensorSource->measurement()->ResetRun();
    if (Hooks().app.recordingStarted) Hooks().app.recordingStarted();
    recording = 1;
    fired = 1;
    return true;
}

// One sample runs either the count or the level test, never both. The level's previous reading
// thus stands still during recording, which is why Restart resets it.
bool TriggerState::Test(int32_t raw) {
    if (done) return false;
    if (recording) return Recorded(count.Run(raw));
    return Fire(!hardware && level.Run(raw));
}

// The float goes through as its bit pattern, so the level must have been set with kTypeFloat; the
// count ignores the value.
bool TriggerState::TestValue(float value) {
    if (done) return false;
    const int32_t bits = std::bit_cast<int32_t>(value);
    if (recording) return Recorded(count.Run(bits));
    return Fire(!hardware && level.Run(bits));
}

// Re-arms in a fixed order: stop, arm the port, discard leftovers, start the ports, then start the
// hardware. It does nothing when a stop is pending or sampling is not active.
void TriggerState::Restart() {
    if (stopDeferred || !Sampling().samplingActive) return;
    SamplingHardware().StopHardware();
    PortLinks().StopStreaming();
    SleepMs(10);
    Sampling().samplingActive = 0;
    ArmHardware();
    for (int p = 0; p < kSensorPortCount; ++p) {
        SensorPort* port = GetSensorPort(p);
        if (!port) continue;
        // A record left over from the previous run would otherwise be taken as the first sample of
        // the new one.
        if (port->RecordSize() > 0 && p <= 3) {
            int32_t discard[kMaxRecordBytes / 4] = {};
            port->ReadValue(discard, port->RecordSize());
        }
        if (p <= 3 && !port->TriggerMode() && sendPeriod) sendPeriod(p);
        port->Start(false);
    }
    Sampling().samplingActive = 1;
    {
        SystemLockScope lock;
        // All ports receive the same start tick, three ahead of the current one, and the hardware
        // starts under the same lock. The cast wraps at 16 bits, so 65534 leads to tick 1.
        const uint16_t tick = static_cast<uint16_t>(SamplingHardware().CurrentTick() + 3);
        for (int p = 0; p < kSensorPortCount; ++p)
            if (SensorPort* port = GetSensorPort(p)) port->SetStartTick(tick);
        SamplingHardware().StartHardware();
    }
    SleepMs(10);
    if (restarted) restarted();
    fired = recording = done = 0;
    triggerTime = 0;
    count.counter = 0;
    // As in Set, a signal still beyond the level must first return before it can fire again.
    if (level.kind == LevelTest::kRising || level.kind == LevelTest::kFalling) level.previous = level.level;
}

// Returns false without touching the port unless hardware mode is on, a source, measurement and
// sensor are set, the port is 0 to 3 and the period is positive.
bool TriggerState::ArmHardware() {
    if (!hardware || !source || !measurement || !sensor) return false;
    auto* s = dynamic_cast<Sensor*>(sensor);
    if (!s || s->port < 0 || s->port > 3 || period <= 0) return false;
    SensorPort* port = GetSensorPort(s->port);
    if (!port) return false;
    // The period is in microseconds and the port gets a rate per second: 5000 becomes 200.
    port->SendParameter(static_cast<uint32_t>(1000000 / period));
    // The root's position in the sensor's raw chain.
    SensorMeasurement* root = measurement->linearRoot ? measurement->linearRoot : measurement;
    int32_t position = 0;
    for (SensorMeasurement* m = s->firstRaw; m && m != root && position < 10; m = m->nextRaw) ++position;
    channel = position;
    const int32_t kind = level.kind == LevelTest::kRising ? 1 : level.kind == LevelTest::kFalling ? 2 : 4;
    const int32_t raw = FieldLevel(*root, level.level, level.kind);
    // The two lengths add up to count + 8, the number of records CheckPortTrigger reads back. With
    // 20 records before the trigger and a count of 100 they are 24 and 84, together 108. Change
    // the margins of 4 in both functions or not at all.
    return port->SetTrigger(static_cast<uint8_t>(channel), kind, static_cast<uint16_t>(raw),
                            static_cast<uint16_t>(preTriggerCount + 4),
                            static_cast<uint16_t>(count.level - preTriggerCount + 4));
}

// Once the port has seen its trigger, stops sampling, works out when it happened and requests the
// stored records. Sampling is marked inactive meanwhile and active again at the end, even if
// reading failed.
bool CheckPortTrigger(int portNumber, int32_t* index) {
    SensorPort* port = GetSensorPort(portNumber);
    if (!port || !port->TriggerMode() || !port->TriggerSeen() || !Sampling().samplingActive || port->RecordSize() == 0)
        return false;
    TriggerState& t = Trigger();
    PortLinks().StopStreaming();
    SamplingHardware().StopHardware();
    port->Stop(true);
    Sampling().samplingActive = 0;
    uint32_t position = 0;
    const bool read = port->ReadTriggerInfo(&position, nullptr, nullptr, nullptr);
    const int64_t p = static_cast<int64_t>(position);
    const int64_t n = t.count.level;
    // Counts back from the port's final position. Position 500, count 100 and a period of 5000
    // microseconds give 396 * 0.005 = 1.98 s; with 20 records before the trigger the index below
    // is 372.
    t.hardwareTriggerTime = static_cast<float>(static_cast<double>(p - n - 4) * t.period * 1e-6);
    if (index) *index = static_cast<int32_t>(p - t.preTriggerCount - n - 8);
    const int32_t rs = port->RecordSize();
    bool ok = read && port->ResetFifo();
    // Offset and length are in bytes, hence the factor of the record size. The offset is negative
    // and has to fit in 16 signed bits, which limits record size times count.
    if (ok) ok = port->ReadBack(static_cast<int16_t>(-(rs * (n + 9))), static_cast<uint16_t>(rs * (n + 8)));
    Sampling().samplingActive = 1;
    port->ClearTriggerSeen();
    return ok;
}

}  // namespace fw
