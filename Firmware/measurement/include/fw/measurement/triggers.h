// Triggered sampling: a level crossing (or a count) that a measurement tests sample by sample, the one
// trigger of the system with its recording state, and the hardware trigger of the fast voltage sensors
// that keep their own pre-trigger records.
#pragma once
#include <cstdint>

namespace fw {

class SensorBase;
class SensorDataSource;
class SensorMeasurement;

class LevelTest {
public:
    enum : int32_t { kTypeNone = 0, kTypeInt = 1, kTypeFloat = 3 };
    enum : int32_t { kAlways = 1, kRising = 2, kFalling = 3, kCount = 7 };

    // Stores type and kind, level = previous = value (float bits for kTypeFloat), counter 0.
    void Set(int32_t type, int32_t kind, int32_t value);
    void SetFloat(int32_t kind, float value);
    // Whether the value passes; every test keeps the value as the previous one.
    bool Run(int32_t value) { return (this->*test_)(value); }
    bool RunFloat(float value);

    int32_t type = 0;
    int32_t kind = 0;
    int32_t level = 0;
    int32_t previous = 0;
    int32_t counter = 0;

private:
    bool Always(int32_t v);
    bool RisingInt(int32_t v);
    bool RisingFloat(int32_t v);
    bool FallingInt(int32_t v);
    bool FallingFloat(int32_t v);
    bool Count(int32_t v);
    bool Never(int32_t v);
    bool (LevelTest::*test_)(int32_t) = &LevelTest::Never;
};

// The one trigger of the system; both condition pointers of the triggering root point at it.
struct TriggerState {
    LevelTest level;
    LevelTest count;
    SensorDataSource* source = nullptr;
    SensorBase* sensor = nullptr;
    SensorMeasurement* measurement = nullptr;
    uint8_t rearm = 0;
    uint8_t discardAtTrigger = 1;
    uint8_t stopDeferred = 0;
    uint8_t inUse = 0;
    uint8_t recording = 0;
    uint8_t done = 0;
    uint8_t fired = 0;
    uint8_t hardware = 0;
    int32_t period = 100;  // microseconds
    float triggerTime = 0;
    float hardwareTriggerTime = 0;
    int32_t preTriggerCount = 0;
    int32_t channel = 0;
    // The sensor manager's part of a restart: the sensor on a port sends its period again; the started
    // sensors count their samples from 0.
    void (*sendPeriod)(int32_t port) = nullptr;
    void (*restarted)() = nullptr;

    // The condition check of the decoders: a raw integer (raw stage) or the decoded value (value stage).
    // False means the sample is not used.
    bool Test(int32_t raw);
    bool TestValue(float value);
    // Re-arms a running triggered sampling.
    void Restart();
    bool ArmHardware();

private:
    bool Fire(bool levelPassed);
    bool Recorded(bool countFired);
};

TriggerState& Trigger();

// The port in trigger mode that delivered a fired status: its pre-trigger records read back into the FIFO
// from the sensor's history. `index` receives the sample index of the first record read back.
bool CheckPortTrigger(int port, int32_t* index);

}  // namespace fw
