// PlindoTimer: timing quantities from the gate events of timer-capable Plindo sensors (photogates and
// their count channels). Each timer is of one kind (1 to 14); the kind fixes its name, its inputs
// (gates of sensors), its parameters (lengths, intervals) and its measurements, and the pattern of gate
// changes whose timing it publishes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/MeasurementManager.h"

class PlindoSensor;
class TimerInput;

// One state change of one input.
struct GateEvent {
    TimerInput* input = nullptr;
    int spare1 = 0;
    double time = 0.0;  // seconds
    int state = 0;      // 0 or 1
    int spare2 = 0;
};

// One step of a gate-change pattern.
struct TimingStep {
    // Relations of a step's input to the step before.
    static constexpr int kSameInput = 1, kOtherInput = 2, kGivenInput = 3, kAnyInput = 0;
    int state = 0;
    int relation = kAnyInput;
    TimerInput* input = nullptr;  // for kGivenInput
    int inputIndex = 0;           // the input's position in the timer's inputs
};

// A value the user can edit (a length or an interval), described like a measurement's axis.
struct TimerParameter {
    ChannelMeasurementInfo info{};
    double value = 0.0;
};

// Flags of the pattern matches.
enum TimerMatchFlags : int {
    kMatchConsume = 1,   // remove the matched events
    kMatchKeepEnd = 2,   // ... but keep the end event (it can start the next match)
    kMatchPin = 4,       // fix the pattern's inputs to those of the first match
    kMatchSkip = 8,      // events that do not fit are passed over, not restarted on
    kMatchHistory = 16,  // match the input's history instead of its events
};

using TimingPattern = std::vector<TimingStep>;

// One gate of one sensor as a timer's input.
class TimerInput {
public:
    TimerInput(PlindoSensor* sensor, int gate) : sensor(sensor), gate(gate) {}

    // Appends a state change (and the first state); the last time moves on with every record.
    void AddEvent(double time, int gateBits);
    // Matches the pattern's states on the events (or the history); out gets (end time, duration).
    bool Match(const TimingPattern& pattern, SampleRecord* out, int flags);
    // Drops the first event; with keepHistory a copy of the new first event goes into the history.
    void PopEvent(bool keepHistory);
    // A first event in the first 10 ms of the run (followed by another) is dropped.
    void DropEarlyFirstEvent();
    void Reset();

    PlindoSensor* sensor;
    int gate;
    double lastTime = 0.0;
    std::deque<GateEvent> events;
    std::deque<GateEvent> history;
};

class PlindoTimer : public MeasurementManager, public GateEventTarget {
public:
    static constexpr int kKinds = 14;
    static constexpr int kPictureOfSensor = 14;  // holds a sensor 1129 in photogate mode
    static constexpr double kTickSeconds = 0.000002;

    PlindoTimer(int kind, IZarvoDataServices* owner, int key);
    ~PlindoTimer() override;

    bool IsReady() override;
    bool CanTakeInput() const;
    bool AddInput(PlindoSensor* sensor, int gate);
    TimerInput* FindInput(const PlindoSensor* sensor, int gate = -1) const;
    void RemoveInput(TimerInput* input);
    // Walks with one position shared by every walk of the kind: one at a time.
    TimerInput* NextInput(TimerInput* previous);
    TimerParameter* NextParameter(TimerParameter* previous);
    TimerParameter* ParameterAt(int index);
    void SetLearning(bool on);
    void Reset();
    // counts: the count bytes of gate 0 and gate 1.
    void OnGateEvent(PlindoSensor* sensor, double time, int gateBits, const uint8_t counts[2]);

    // GateEventTarget.
    void TakeGateEvent(PlindoSensor* sensor, const GateEventRecord& record, int extra) override;
    int TimerKind() const override { return kind; }
    bool IsLearning() const override { return learning != 0; }

    bool MergeNextEvent(bool keepHistory);
    bool MatchMerged(TimingPattern& pattern, SampleRecord* out, int flags);
    void SetOriginOnce(double time);

    int GetKind() const { return kind; }
    int InputCount() const { return static_cast<int>(inputs.size()); }
    TimerInput* InputAt(int i) const { return i >= 0 && i < InputCount() ? inputs[size_t(i)].get() : nullptr; }
    int InputsRequired() const { return inputsRequired; }
    int InputsAllowed() const { return inputsAllowed; }
    int ParameterCount() const { return static_cast<int>(parameters.size()); }
    double Counter() const { return counter; }
    const TimingPattern& PatternA() const { return patternA; }
    // Replaces the learned sequence of a user-defined timer (the sequence dialog's deletions and its
    // Cancel); each step is tied to the input at its index again.
    void SetLearnedSequence(const TimingPattern& steps);
    const std::deque<GateEvent>& MergedEvents() const { return merged; }

private:
    void BuildKind();
    void SetUpPatterns();
    void Evaluate(PlindoSensor* sensor, const uint8_t counts[2]);
    void PublishTo(int measurementId, double time, double value);
    double D(int index = 0) const;
    int IndexOf(const TimerInput* input) const;

    int kind;
    int inputsRequired = 0;
    int inputsAllowed = 0;
    std::vector<std::unique_ptr<TimerInput>> inputs;
    std::vector<std::unique_ptr<TimerParameter>> parameters;
    TimingPattern patternA, patternB, patternC;
    uint8_t learning = 0;
    double counter = 0.0;
    uint8_t spareFlag = 0;
    double intervalTime = 0.0;
    double intervalEnd = 0.0;
    std::deque<GateEvent> merged;
};
