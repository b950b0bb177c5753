// Timing setups: the on/off transitions of photogate-type inputs turned into measurements (picket fence,
// pulleys, free fall, pendulum, time of flight, gate times, counting, recorded patterns, logic states,
// collisions). Each setup is a sensor whose measurements are fed values instead of decoding records.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "fw/measurement/sensor.h"
#include "fw/string/wstring.h"

namespace fw {

class TimerInput;

struct GateEvent {
    TimerInput* input = nullptr;
    float time = 0;
    int32_t state = 0;
};
// The oldest event first.
using GateEventList = std::list<GateEvent>;

struct PatternStep {
    enum : int32_t { kSameInput = 1, kOtherInput = 2, kGivenInput = 3 };
    int32_t state = 0;
    int32_t rule = 0;
    TimerInput* input = nullptr;
    int32_t inputPosition = 0;
};
using Pattern = std::vector<PatternStep>;

struct TimingConstant {
    WString name, units;
    double maximum = 0, minimum = 0, step = 0, digits = 0;
    int32_t spare = 0;
    float value = 0;
};

// What a completed match gives: {kind 2, end time, duration}.
struct MatchResult {
    int32_t kind = 0;
    float end = 0;
    float duration = 0;
};

enum : uint32_t { kMatchConsume = 1, kMatchStrict = 2, kMatchLearn = 4, kMatchSkip = 8, kMatchHistory = 0x10 };

class TimerInput {
public:
    TimerInput(Sensor* s, int32_t ch) : sensor(s), channel(ch) {}
    void AddTransition(float time, uint8_t states);
    void DropEarly();
    bool Match(const Pattern& pattern, MatchResult& result, uint32_t flags);
    bool PickEarliest(GateEvent& candidate);
    bool TakeTransition(GateEvent& out, bool keepHistory);

    Sensor* sensor;
    int32_t channel;
    float lastUpdate = 0;
    GateEventList events;
    GateEventList history;
};

inline constexpr uint16_t kTimingSensorIdA = 1128, kTimingSensorIdB = 1129;

class TimerSensor : public SensorBase {
public:
    TimerSensor(int32_t type, void* ownerInterface, int32_t number);
    ~TimerSensor() override;

    bool IsActive() override { return inputs.size() >= minimumInputs; }
    bool CanAddInput() const { return inputs.size() < maximumInputs; }
    bool AddInput(Sensor* sensor, int32_t channel);
    TimerInput* FindInput(const Sensor* sensor, int32_t channel) const;
    void RemoveInput(TimerInput* input);
    void InputMask(uint8_t* buffer, int32_t length) const;
    TimingConstant* ConstantAt(int32_t index) const;
    void CopyPattern(const Pattern& pattern);
    void Start();
    void OnInputEvent(Sensor* sensor, float time, uint8_t states, const uint8_t* counts);
    bool MergeEarliest(bool keepHistory);
    bool MatchMerged(Pattern& pattern, MatchResult& result, uint32_t flags);
    void SetRunStartTime(float time);

    int32_t timingType;
    uint32_t minimumInputs = 0, maximumInputs = 0;
    std::vector<std::unique_ptr<TimerInput>> inputs;  // by the input sensor's port, then channel
    std::vector<TimingConstant> constants;
    Pattern pattern1, pattern2, pattern3;
    uint8_t learning = 0;
    float counter = 0;
    float elapsed = 0;
    float total = 0;
    GateEventList merged;
    uint8_t runStartSet = 0;
    // The positions of a recorded pattern's inputs, kept from a loaded experiment.
    std::vector<int32_t> storedPositions;

private:
    void BuildPatterns(bool rebuild);
    void Put(uint16_t id, float time, float value);
    float K(size_t i) const { return i < constants.size() ? constants[i].value : 0.0f; }
    void EventStep(TimerInput& first, Sensor* sensor, const uint8_t* counts);
};

}  // namespace fw
