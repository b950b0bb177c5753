// The Plindo timers: the kind table, gate events, pattern matching on one input and on the merged
// events of all inputs, and each kind's evaluation.
#include "acquisition/sources/PlindoTimer.h"

#include <algorithm>
#include <cmath>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/context.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace vt = veltrix_texts;

namespace {

// Turns degrees into radians. Kind 3 takes its spacing in degrees but reports its position in
// radians: 36 degrees become about 0.628.
constexpr double kDegree = 0.01745329252;
// In seconds; a first event earlier than this is what DropEarlyFirstEvent may discard.
constexpr double kEarlyEvent = 0.01;

// Display kinds of the measurements.
constexpr int kNoDisplay = 0, kGraph = 2, kTable = 3;

// BuildKind passes the limits and the resolution to the parameter's axis, and `value` is the
// starting setting that D() returns until it is changed. The upper limit comes before the lower
// one in the initializers.
struct ParameterSpec {
    unsigned name, units;
    double upper, lower, resolution, value;
};

// A source of 0 or more makes the measurement a derived one. In kind 1, measurement 1 is derived
// from 0 and 2 from 1, so Evaluate publishes only measurement 0.
struct MeasurementSpec {
    int id;
    unsigned name, units;  // units 0: none
    double upper, resolution;
    int axisKind, display;
    bool enabled;
    int source;  // rate of change of this measurement; -1: none
};

// The two counts tell how much of each fixed array is in use. Evaluate names measurements by their
// literal ids, and D() parameters by position, so renumbering or reordering an entry here means
// changing the matching case there.
struct KindSpec {
    unsigned name;
    int icon;  // 0: none
    int required, allowed;
    int parameterCount;
    ParameterSpec parameters[2];
    int measurementCount;
    MeasurementSpec measurements[4];
};

// Kinds 1 to 14; 12 and 13 have no entry of their own (one input, nothing measured).
const KindSpec kKindTable[PlindoTimer::kKinds] = {
    {vt::kTextTimerPicketFence,
     1000,
     1,
     1,
     1,
     {{vt::kTextTimerFlagSpacing, vt::kTextTimerLengthUnits, 1, 0.001, 0.001, 0.05}},
     3,
     {{0, vt::kTextTimerPosition, vt::kTextTimerPositionUnits, 0.5, 0.0001, 0, kGraph, true, -1},
      {1, vt::kTextTimerVelocity, vt::kTextTimerSpeedUnits, 3, 0.01, 0, kGraph, true, 0},
      {2, vt::kTextTimerAcceleration, vt::kTextTimerAccelerationUnits, 10, 0.1, 0, kGraph, true, 1}}},
    {vt::kTextTimerPulley,
     1001,
     1,
     1,
     1,
     {{vt::kTextTimerSpokeArc, vt::kTextTimerLengthUnits, 1, 0.001, 0.0001, 0.015}},
     3,
     {{0, vt::kTextTimerPosition, vt::kTextTimerPositionUnits, 3, 0.005, 0, kGraph, true, -1},
      {1, vt::kTextTimerVelocity, vt::kTextTimerSpeedUnits, 0.5, 0.01, 0, kGraph, true, 0},
      {2, vt::kTextTimerAcceleration, vt::kTextTimerAccelerationUnits, 2, 0.05, 0, kGraph, true, 1}}},
    {vt::kTextTimerRotaryMotion,
     1002,
     1,
     1,
     1,
     {{vt::kTextTimerSpokeAngle, vt::kTextTimerDegrees, 360, 1, 0.1, 36}},
     3,
     {{0, vt::kTextTimerPosition, vt::kTextTimerRadians, 7, 0.01, 0, kGraph, true, -1},
      {1, vt::kTextTimerVelocity, vt::kTextTimerRadiansPerSecond, 6, 0.01, 0, kGraph, true, 0},
      {2, vt::kTextTimerAcceleration, vt::kTextTimerRadiansPerSecond2, 1, 0.05, 0, kGraph, true, 1}}},
    {vt::kTextTimerFreeFall,
     1003,
     1,
     1,
     1,
     {{vt::kTextTimerDropHeight, vt::kTextTimerLengthUnits, 10, 0.1, 0.001, 1}},
     2,
     {{0, vt::kTextTimerFallTime, vt::kTextSecondsShort, 3, 0.000002, 1, kTable, true, -1},
      {1, vt::kTextTimerAcceleration, vt::kTextTimerAccelerationUnits, 10, 0.05, 0, kTable, true, -1}}},
    {vt::kTextTimerPendulum,
     1004,
     1,
     1,
     1,
     {{vt::kTextTimerBobWidth, vt::kTextTimerLengthUnits, 1, 0.01, 0.0001, 0.0159}},
     2,
     {{0, vt::kTextTimerPeriod, vt::kTextSecondsShort, 2, 0.000002, 1, kTable, true, -1},
      {1, vt::kTextTimerVelocity, vt::kTextTimerSpeedUnits, 1, 0.05, 0, kTable, true, -1}}},
    {vt::kTextTimerGateToGate,
     1005,
     2,
     3,
     1,
     {{vt::kTextTimerGateDistance, vt::kTextTimerLengthUnits, 1, 0.01, 0.0001, 0.1}},
     2,
     {{0, vt::kTextTimerSpeedBetweenGates, vt::kTextTimerSpeedUnits, 4, 0.01, 0, kTable, true, -1},
      {1, vt::kTextTimerTimeBetweenGates, vt::kTextSecondsShort, 10, 0.000002, 1, kTable, true, -1}}},
    {vt::kTextTimerGateTiming,
     1006,
     1,
     16,
     2,
     {{vt::kTextTimerFlagLength, vt::kTextTimerLengthUnits, 1, 0.01, 0.0001, 0.025},
      {vt::kTextTimerGateDistance, vt::kTextTimerLengthUnits, 1, 0.01, 0.0001, 0.2}},
     4,
     {{0, vt::kTextTimerTimeInGate, vt::kTextSecondsShort, 10, 0.000002, 1, kTable, true, -1},
      {1, vt::kTextTimerSpeedInGate, vt::kTextTimerSpeedUnits, 4, 0.01, 0, kTable, false, -1},
      {2, vt::kTextTimerGateToGateTime, vt::kTextSecondsShort, 10, 0.000002, 1, kTable, true, -1},
      {3, vt::kTextTimerGateToGateSpeed, vt::kTextTimerSpeedUnits, 4, 0.01, 0, kTable, false, -1}}},
    {vt::kTextTimerEventCounter,
     1007,
     1,
     1,
     1,
     {{vt::kTextTimerCountInterval, vt::kTextSecondsShort, 600, 0.01, 0.01, 1}},
     1,
     {{0, vt::kTextRotaryCounts, vt::kTextRotaryCountUnits, 100, 1, 0, kTable, true, -1}}},
    {vt::kTextTimerSequence,
     1008,
     1,
     16,
     0,
     {},
     1,
     {{0, vt::kTextTimerSequence, vt::kTextSecondsShort, 30, 0.000002, 1, kNoDisplay, true, -1}}},
    {vt::kTextTimerGateState, 1009, 1, 1, 0, {}, 1, {{0, vt::kTextTimerState, 0, 1, 0.1, 0, kGraph, true, -1}}},
    {vt::kTextTimerTwoGates,
     1010,
     1,
     2,
     1,
     {{vt::kTextTimerFlagLength, vt::kTextTimerLengthUnits, 1, 0.01, 0.0001, 0.025}},
     2,
     {{0, vt::kTextTimerSpeedInGateNumber, vt::kTextTimerSpeedUnits, 4, 0.005, 1, kTable, true, -1},
      {1, vt::kTextTimerSpeedInGateNumber, vt::kTextTimerSpeedUnits, 4, 0.005, 1, kTable, true, -1}}},
    {vt::kTextUnnamedManager, 0, 1, 1, 0, {}, 0, {}},
    {vt::kTextUnnamedManager, 0, 1, 1, 0, {}, 0, {}},
    {vt::kTextTimerPhotogate, 1013, 1, 1, 0, {}, 0, {}},
};

// The walk positions and the run's time-origin flag, shared by every timer.
struct TimerShared {
    // The cursors serve NextInput and NextParameter. Because they are shared, a second walk of the
    // same sort, even on another timer, moves the position of the first.
    int inputCursor = 0;
    int parameterCursor = 0;
    bool originSet = false;
};
TimerShared& Shared() {
    // Only the address of `key` matters, as a unique handle for this state; its value is not used.
    static const char key = 0;
    return platform::ContextState<TimerShared>(&key);
}

int DecimalsOf(double resolution) {
    int decimals = 0;
    while (decimals < 9 && resolution * std::pow(10.0, decimals) < 0.999) ++decimals;
    return decimals;
}

// Id 0 stands for "no text" in the tables and gives an empty string without a resource lookup.
WString Text(unsigned id) { return id ? LoadResString(id) : WString(); }

}  // namespace

// ---- One input ------------------------------------------------------------------------------------

void TimerInput::AddEvent(double time, int gateBits) {
    // Picks this input's own bit out of the sensor's gate bits: with bits 0101 and gate 2 the
    // state is 1. Only a change is queued, so neighbouring events in the queue alternate between 0
    // and 1; the first event is queued whatever its state.
    const int bit = (gateBits >> gate) & 1;
    if (events.empty() || events.back().state != bit) events.push_back({this, 0, time, bit, 0});
    // Updated even when nothing changed, because MergeNextEvent needs to know up to what time this
    // input has reported.
    lastTime = time;
}

// Looks for the pattern's states in successive events of this one input and gives the end time and
// the duration. The steps' input relations play no part here. On false, neither the list nor *out
// is touched.
bool TimerInput::Match(const TimingPattern& pattern, SampleRecord* out, int flags) {
    std::deque<GateEvent>& list = (flags & kMatchHistory) ? history : events;
    if (pattern.empty() || list.size() < pattern.size()) return false;
    size_t step = 0;
    double start = 0.0, end = 0.0;
    bool found = false;
    for (const GateEvent& e : list) {
        if (e.state == pattern[step].state) {
            if (step == 0) start = e.time;
            if (++step == pattern.size()) {
                end = e.time;
                found = true;
                break;
            }
        } else {
            // The misfitting event is not tried again as a first step. That is enough while both
            // the queue and the pattern alternate, as those SetUpPatterns makes for single inputs
            // do, since a misfit can then occur only at step 0.
            step = 0;
        }
    }
    if (!found) return false;
    // Without kMatchConsume the events stay, so another pattern can be measured on them. With
    // kMatchKeepEnd the closing event stays as the start of the next match: 0, 1, 0 at 1.0, 1.2
    // and 1.5 gives 1.5 and 0.5, and the event at 1.5 remains.
    if (flags & kMatchConsume) {
        if (flags & kMatchKeepEnd)
            while (!list.empty() && list.front().time < end) list.pop_front();
        else
            while (!list.empty() && list.front().time <= end) list.pop_front();
    }
    *out = SampleRecord{};
    out->valueCount = 2;
    out->values[0] = end;
    out->values[1] = end - start;
    return true;
}

// The front entry is the state already dealt with; removing it brings the next change to the
// front, and that change is what goes into the history. The first event of a run therefore does
// not reach the history.
void TimerInput::PopEvent(bool keepHistory) {
    if (events.empty()) return;
    events.pop_front();
    if (keepHistory && !events.empty()) history.push_back(events.front());
}

// Discards a first event from the run's first 10 ms so that it does not count as the start of a
// spacing. It waits until a second event is queued, so the queue is not emptied and AddEvent still
// has a state to compare with.
void TimerInput::DropEarlyFirstEvent() {
    if (events.size() >= 2 && events.front().time < kEarlyEvent) events.pop_front();
}

void TimerInput::Reset() {
    lastTime = 0.0;
    events.clear();
    history.clear();
}

// ---- The timer ------------------------------------------------------------------------------------

PlindoTimer::PlindoTimer(int kind, IZarvoDataServices* owner, int key) : MeasurementManager(owner, key), kind(kind) {
    // LinkDefinitions has to follow, because BuildKind records a derived measurement's source only
    // as an id.
    BuildKind();
    LinkDefinitions();
}

PlindoTimer::~PlindoTimer() = default;

void PlindoTimer::BuildKind() {
    // Kinds count from 1 and the table from 0. A kind outside the table leaves the timer without
    // parameters or measurements.
    if (kind < 1 || kind > kKinds) return;
    const KindSpec& k = kKindTable[kind - 1];
    name = LoadResString(k.name);
    iconId = k.icon;
    inputsRequired = k.required;
    inputsAllowed = k.allowed;
    for (int i = 0; i < k.parameterCount; ++i) {
        const ParameterSpec& p = k.parameters[i];
        auto parameter = std::make_unique<TimerParameter>();
        SetAxis(parameter->info, Text(p.name), Text(p.units), p.upper, p.lower, p.resolution, 0);
        parameter->value = p.value;
        parameters.push_back(std::move(parameter));
    }
    const WString time = LoadResString(vt::kTextTime);
    const WString seconds = LoadResString(vt::kTextSecondsShort);
    for (int i = 0; i < k.measurementCount; ++i) {
        const MeasurementSpec& m = k.measurements[i];
        auto* d = new MeasurementDefinition();
        d->id = uint16_t(m.id);
        WString label = Text(m.name);
        // The label of kind 11 is a format text that takes a number counted from 1, so ids 0 and 1
        // show as 1 and 2.
        if (kind == 11) label.Format(LoadResString(m.name).c_str(), m.id + 1);
        const WString yName = kind == 9 ? LoadResString(vt::kTextTimerSequenceTime) : label;
        CopyText(d->description.name, kMaxText, label.c_str());
        d->description.enabled = m.enabled ? 1 : 0;
        d->description.dimensionCount = 2;
        SetAxis(d->yAxis, yName, Text(m.units), m.upper, 0.0, m.resolution, m.axisKind);
        d->yAxis.numberFormat = new NumberFormat(0.0, NotationFixed, DecimalsOf(m.resolution));
        d->yAxis.numberFormat->SetLimits(0.0, m.upper);
        SetAxis(d->xAxis, time, seconds, 30.0, 0.0, 0.000002, 1);
        d->displayKind = uint8_t(m.display);
        d->shownByDefault = m.enabled ? 1 : 0;
        // Marks the measurement as computed from another one; its values come from that source,
        // not from a PublishTo call in Evaluate.
        if (m.source >= 0) {
            d->function = 5;
            d->sourceCount = 1;
            d->sourceIds[0] = m.source;
            d->computed = 1;
        }
        AddMeasurement(d);
    }
}

// The required count is not fixed for kind 9: learning lowers it to 1 and raises it again as
// events arrive from further inputs.
bool PlindoTimer::IsReady() { return InputCount() >= inputsRequired; }

bool PlindoTimer::CanTakeInput() const { return InputCount() < inputsAllowed; }

// Keeps the inputs ordered by port and then by gate, so an input's index does not depend on the
// order of plugging in. Adding port 2 gate 0 to (1, 0) and (2, 1) puts it between them. An input
// without a sensor counts as port -1 and goes to the front. Returns false when the kind takes no
// more inputs.
bool PlindoTimer::AddInput(PlindoSensor* sensor, int gate) {
    if (!CanTakeInput()) return false;
    const int port = sensor ? sensor->GetPort() : -1;
    auto at = std::find_if(inputs.begin(), inputs.end(), [&](const auto& in) {
        const int p = in->sensor ? in->sensor->GetPort() : -1;
        return p > port || (p == port && in->gate > gate);
    });
    inputs.insert(at, std::make_unique<TimerInput>(sensor, gate));
    if (IsReady()) SetActive(true);
    return true;
}

// A gate of -1 accepts any gate and gives the first match in port and gate order. The pointer is
// owned by `inputs` and ends with RemoveInput.
TimerInput* PlindoTimer::FindInput(const PlindoSensor* sensor, int gate) const {
    for (const auto& in : inputs)
        if (in->sensor == sensor && (gate == -1 || in->gate == gate)) return in.get();
    return nullptr;
}

void PlindoTimer::RemoveInput(TimerInput* input) {
    // Steps and merged events that name the input must not keep a dangling pointer.
    for (TimingPattern* p : {&patternA, &patternB, &patternC})
        for (TimingStep& s : *p)
            if (s.input == input) s.input = nullptr;
    std::erase_if(merged, [&](const GateEvent& e) { return e.input == input; });
    // Erasing destroys the input, so the pointer must not be used after this. Comparing sizes
    // means that a pointer which does not belong to this timer cannot switch it off.
    const size_t before = inputs.size();
    std::erase_if(inputs, [&](const auto& in) { return in.get() == input; });
    if (inputs.size() != before && !IsReady()) SetActive(false);
}

// Pass null to start and the last result to go on. Only whether `previous` is null counts; the
// position itself is in the shared cursor, so inputs should not be added or removed during a walk.
TimerInput* PlindoTimer::NextInput(TimerInput* previous) {
    int& cursor = Shared().inputCursor;
    cursor = previous ? cursor + 1 : 0;
    return InputAt(cursor);
}

// Works like NextInput but with its own cursor, so it can run inside a walk over the inputs. It
// ends with null, from ParameterAt's range check.
TimerParameter* PlindoTimer::NextParameter(TimerParameter* previous) {
    int& cursor = Shared().parameterCursor;
    cursor = previous ? cursor + 1 : 0;
    return ParameterAt(cursor);
}

TimerParameter* PlindoTimer::ParameterAt(int index) {
    return index >= 0 && index < ParameterCount() ? parameters[size_t(index)].get() : nullptr;
}

void PlindoTimer::SetLearning(bool on) { learning = on ? 1 : 0; }

// Steps carry an input index, and the pointers are looked up from it here. SetUpPatterns repeats
// the lookup at each Reset, which picks up inputs that have changed since.
void PlindoTimer::SetLearnedSequence(const TimingPattern& steps) {
    patternA = steps;
    for (TimingStep& s : patternA) s.input = InputAt(s.inputIndex);
}

// Gives a parameter's current value, or 0.0 when the kind has no parameter at that index.
double PlindoTimer::D(int index) const { return index < ParameterCount() ? parameters[size_t(index)]->value : 0.0; }

// The index is the position in port and gate order; -1 means that the input is not among this
// timer's.
int PlindoTimer::IndexOf(const TimerInput* input) const {
    for (int i = 0; i < InputCount(); ++i)
        if (inputs[size_t(i)].get() == input) return i;
    return -1;
}

// Prepares a run: queues, counters and merged events are emptied and the patterns put in place.
// Until this has run, a timer without a learned sequence has empty patterns, which match nothing.
// Clearing the shared flag lets the next SetOriginOnce from any timer set the time origin.
void PlindoTimer::Reset() {
    Shared().originSet = false;
    for (auto& in : inputs) in->Reset();
    counter = 0.0;
    spareFlag = 0;
    intervalTime = 0.0;
    intervalEnd = 0.0;
    merged.clear();
    ResetRunState(true);
    SetUpPatterns();
}

// Fills patterns with {state, relation} steps. For most kinds a pattern already present is kept,
// but kind 6 rebuilds its three every time, because kMatchPin rewrites their steps to the inputs
// seen in the last run.
void PlindoTimer::SetUpPatterns() {
    auto steps = [](std::initializer_list<std::pair<int, int>> list) {
        TimingPattern p;
        for (auto [state, relation] : list) p.push_back({state, relation, nullptr, 0});
        return p;
    };
    constexpr int kSame = TimingStep::kSameInput, kOther = TimingStep::kOtherInput, kAny = TimingStep::kAnyInput;
    switch (kind) {
        case 1:
        case 2:
        case 3:
            if (patternA.empty()) patternA = steps({{0, kSame}, {1, kSame}, {0, kSame}});
            break;
        case 4:
        case 11:
            if (patternA.empty()) patternA = steps({{0, kAny}, {1, kAny}});
            break;
        case 5:
            if (patternA.empty()) patternA = steps({{0, kAny}, {1, kAny}});
            if (patternB.empty()) patternB = steps({{0, kAny}, {1, kAny}, {0, kAny}, {1, kAny}, {0, kAny}});
            break;
        case 6:
            // The first step's kOther fits any input, since no event precedes it. After that,
            // every 0 must come from a different input than the event before, and every 1 from the
            // same input as its 0. patternB is the first three steps of patternA, the stretch
            // between the first two gates.
            patternA = steps({{0, kOther}, {1, kSame}, {0, kOther}, {1, kSame}, {0, kOther}});
            patternB = steps({{0, kOther}, {1, kSame}, {0, kOther}});
            patternC = patternB;
            break;
        case 7:
            if (patternA.empty()) patternA = steps({{0, kAny}, {1, kAny}});
            // Two events of state 0 from any inputs; the state 1 events between them are passed
            // over because Evaluate matches this pattern with kMatchSkip.
            if (patternB.empty()) patternB = steps({{0, kAny}, {0, kAny}});
            break;
        case 9:
            // The learned steps persist across runs, so their pointers are renewed from the
            // indices before the run.
            for (TimingStep& s : patternA) s.input = InputAt(s.inputIndex);
            if (learning) inputsRequired = 1;
            break;
        default: break;
    }
}

void PlindoTimer::TakeGateEvent(PlindoSensor* sensor, const GateEventRecord& record, int) {
    const uint8_t counts[2] = {record.count2, record.count1};  // byte 6 counts gate 0, byte 5 gate 1
    // Only the low four bits are gates, and the tick count becomes seconds here, so everything
    // beyond this point works in seconds.
    OnGateEvent(sensor, record.ticks * kTickSeconds, record.gates & 0x0F, counts);
}

// All inputs on the sensor get the record before the single Evaluate call, so gates that changed
// together are judged together. Kind 8 queues nothing because it works from the counts, and a
// record from a sensor this timer does not use is ignored.
void PlindoTimer::OnGateEvent(PlindoSensor* sensor, double time, int gateBits, const uint8_t counts[2]) {
    bool any = false;
    for (auto& in : inputs) {
        if (in->sensor != sensor) continue;
        any = true;
        if (kind != 8) in->AddEvent(time, gateBits);
    }
    if (any) Evaluate(sensor, counts);
}

// Sends a time and value pair to the measurement with this id; an id the kind does not have is
// ignored.
void PlindoTimer::PublishTo(int measurementId, double time, double value) {
    MeasurementDefinition* d = FindMeasurement(uint16_t(measurementId));
    if (!d) return;
    SampleRecord r{};
    r.valueCount = 2;
    r.values[0] = time;
    r.values[1] = value;
    d->Publish(r, 0.0, services);
}

// The first caller of a run sets the time origin for everyone, since the flag is shared between
// timers. Reset arms it again.
void PlindoTimer::SetOriginOnce(double time) {
    bool& set = Shared().originSet;
    if (set) return;
    set = true;
    if (services) services->SetTimeOrigin(time);
}

// Runs after every record and takes as many results from the queues as the kind allows. Most cases
// match a pattern into `m`, where values[0] is the end time and values[1] the duration. Durations
// are tested for being above zero before a division.
void PlindoTimer::Evaluate(PlindoSensor*, const uint8_t counts[2]) {
    TimerInput* first = InputAt(0);
    if (!first) return;
    SampleRecord m{};
    switch (kind) {
        case 1:
        case 2:
        case 3: {
            // Each match is one more spacing passed. kMatchKeepEnd lets the closing event open the
            // next spacing, so no stretch between two spacings is lost.
            first->DropEarlyFirstEvent();
            if (!first->Match(patternA, &m, kMatchConsume | kMatchKeepEnd)) return;
            counter += 1.0;
            // The first match also publishes a zero position at its start, so the graph begins at
            // the origin. With a spacing of 0.05 and a match from 1.0 to 1.5, the points are (1.0,
            // 0) and (1.5, 0.05).
            const double start = m.values[0] - m.values[1];
            if (counter == 1.0) {
                if (kind == 1) SetOriginOnce(start);
                PublishTo(0, start, 0.0);
            }
            PublishTo(0, m.values[0], counter * D() * (kind == 3 ? kDegree : 1.0));
            return;
        }
        case 4:
            if (!first->Match(patternA, &m, kMatchConsume)) return;
            PublishTo(0, m.values[0], m.values[1]);
            // From h = a·t²/2 for a fall from rest, so a = 2h/t²: a height of 1 and a time of 0.45
            // give about 9.88.
            if (m.values[1] > 0.0) PublishTo(1, m.values[0], 2.0 * D() / (m.values[1] * m.values[1]));
            return;
        case 5:
            // First a test for a whole swing that consumes nothing. The shorter patternA is then
            // timed on the same oldest events, its first two, giving the speed as width over time:
            // 0.0159 over 0.03 is 0.53. Only then is the swing consumed, with its last event kept
            // to open the next one.
            if (!first->Match(patternB, &m, 0)) return;
            if (first->Match(patternA, &m, 0) && m.values[1] > 0.0) PublishTo(1, m.values[0], D() / m.values[1]);
            if (first->Match(patternB, &m, kMatchConsume | kMatchKeepEnd)) PublishTo(0, m.values[0], m.values[1]);
            return;
        case 6:
            // Every change of every input is merged (a record can change several gates at once).
            while (MergeNextEvent(false)) {
                if (InputCount() < 3) {
                    // kMatchPin ties the pattern to the inputs of the first match, so later passes
                    // in this run must come through the same inputs in the same order.
                    if (!MatchMerged(patternC, &m, kMatchConsume | kMatchPin)) continue;
                    counter += 1.0;
                    SetOriginOnce(m.values[0] - m.values[1]);
                    PublishTo(1, m.values[0], m.values[1]);
                } else {
                    // The whole five-step pass must be there before anything is published.
                    // patternB then times its first part without consuming, and the last call
                    // times the full pass and removes it, closing event included, so two passes
                    // never share an event.
                    if (!MatchMerged(patternA, &m, kMatchPin)) continue;
                    if (MatchMerged(patternB, &m, 0)) {
                        counter += 1.0;
                        SetOriginOnce(m.values[0] - m.values[1]);
                        if (m.values[1] > 0.0) PublishTo(0, m.values[0], D() / m.values[1]);
                    }
                    if (MatchMerged(patternA, &m, kMatchConsume)) PublishTo(1, m.values[0], m.values[1]);
                }
            }
            return;
        case 7:
            // Each merged event is also kept in its input's history. That lets the time in one
            // gate be matched per input while the time between gates is matched on the merged
            // events, and the two can consume independently.
            while (MergeNextEvent(true)) {
                for (auto& in : inputs)
                    if (in->Match(patternA, &m, kMatchHistory | kMatchConsume)) {
                        PublishTo(0, m.values[0], m.values[1]);
                        if (m.values[1] > 0.0) PublishTo(1, m.values[0], D() / m.values[1]);
                    }
                // Skipping passes over the state 1 events: with 0 at 1.0, 1 at 1.1 and 0 at 1.6
                // the result is 0.6, and a gate distance of 0.3 gives 0.5. The second 0 stays and
                // opens the next measurement.
                if (MatchMerged(patternB, &m, kMatchConsume | kMatchKeepEnd | kMatchSkip)) {
                    PublishTo(2, m.values[0], m.values[1]);
                    if (m.values[1] > 0.0) PublishTo(3, m.values[0], D(1) / m.values[1]);
                }
            }
            return;
        case 8: {
            PlindoSensor* sensor = first->sensor;
            const double period = sensor ? sensor->GetSamplePeriod() : 0.0;
            // Only gates 0 and 1 have a count in the record; an input on another gate adds
            // nothing.
            counter += (first->gate == 0 || first->gate == 1) ? counts[first->gate] : 0;
            intervalTime += period;
            // The interval closes at the record whose accumulated time is within one sample period
            // of it. For an interval of 1 and a period of 0.25 that is the fourth record, since
            // the third is exactly one period short. A period of zero never closes an interval.
            if (period > std::fabs(D() - intervalTime)) {
                // Moves by the nominal interval instead of the measured time, so the published
                // times are exact multiples of it.
                intervalEnd += D();
                PublishTo(0, intervalEnd, counter);
                counter = 0.0;
                intervalTime = 0.0;
            }
            return;
        }
        case 9:
            while (MergeNextEvent(false)) {
                if (learning) {
                    // While learning, the event is taken off `merged` at once and becomes a step
                    // bound to its input, so nothing is left over to match. The required count
                    // grows to cover the highest input used: an event from index 2 makes it at
                    // least 3.
                    const GateEvent e = merged.back();
                    merged.pop_back();
                    const int index = IndexOf(e.input);
                    patternA.push_back({e.state, TimingStep::kGivenInput, e.input, index});
                    inputsRequired = std::max(inputsRequired, index + 1);
                } else if (MatchMerged(patternA, &m, kMatchConsume | kMatchSkip)) {
                    PublishTo(0, m.values[0], m.values[1]);
                }
            }
            return;
        case 10:
            // Every queued change is published, the run's first event included, since this kind
            // reads its queue directly and does not go through MergeNextEvent.
            while (!first->events.empty()) {
                const GateEvent e = first->events.front();
                first->PopEvent(false);
                PublishTo(0, e.time, e.state);
            }
            return;
        case 11:
            // Input i reports to measurement i, which works because this kind allows two inputs
            // and has two measurements. Each input is matched on its own queue, so the two gates
            // do not affect each other.
            for (int i = 0; i < InputCount(); ++i)
                if (inputs[size_t(i)]->Match(patternA, &m, kMatchConsume) && m.values[1] > 0.0)
                    PublishTo(i, m.values[0], D() / m.values[1]);
            return;
        default: return;
    }
}

// Moves the earliest waiting change of all inputs to `merged`. In each queue the front entry is
// the state already accounted for, so the next change is events[1] and an input with a single
// event offers nothing.
bool PlindoTimer::MergeNextEvent(bool keepHistory) {
    const GateEvent* candidate = nullptr;
    for (auto& in : inputs) {
        // This input may still report something earlier than the candidate, so nothing is merged
        // now and the candidate stays queued for a later call.
        if (candidate && in->lastTime < candidate->time) return false;  // not reported up to that time yet
        if (in->events.size() >= 2 && (!candidate || in->events[1].time < candidate->time)) candidate = &in->events[1];
    }
    if (!candidate) return false;
    const GateEvent event = *candidate;
    // Drops the entry before the candidate. The candidate itself stays at the front of its queue
    // as the known state from which that input's next change is counted.
    event.input->PopEvent(keepHistory);
    merged.push_back(event);
    return true;
}

// Does for the merged events of all inputs what TimerInput::Match does for one, and also checks
// which input each event came from. Without kMatchSkip, events that cannot begin a match are
// removed on the way, even when the call returns false or kMatchConsume is not given.
bool PlindoTimer::MatchMerged(TimingPattern& pattern, SampleRecord* out, int flags) {
    for (;;) {
        if (pattern.empty() || merged.size() < pattern.size()) return false;
        size_t step = 0, startIndex = 0;
        // Input of the last event that fitted. It is null at the first step, so kOtherInput
        // accepts any input there.
        const TimerInput* previous = nullptr;
        double start = 0.0, end = 0.0;
        bool found = false, restart = false;
        for (size_t i = 0; i < merged.size(); ++i) {
            const GateEvent& e = merged[i];
            const TimingStep& s = pattern[step];
            bool fits = e.state == s.state;
            if (fits) switch (s.relation) {
                    case TimingStep::kSameInput: fits = e.input == previous; break;
                    case TimingStep::kOtherInput: fits = e.input != previous; break;
                    case TimingStep::kGivenInput: fits = e.input == s.input; break;
                    default: break;
                }
            if (fits) {
                if (step == 0) {
                    start = e.time;
                    startIndex = i;
                }
                previous = e.input;
                if (++step == pattern.size()) {
                    end = e.time;
                    found = true;
                    break;
                }
                continue;
            }
            // Leaves the step where it is and tries the next event, so the matched events need not
            // be neighbours.
            if (flags & kMatchSkip) continue;
            // Start again from the oldest event, without the events before this one (and without this
            // one when it was the first of the attempt).
            const double t = e.time;
            const size_t before = merged.size();
            // With events at 1, 2 and 3 and a misfit at 3, those at 1 and 2 go and the next
            // attempt opens with 3. A misfit on the first event removes that event as well, or the
            // same attempt would simply repeat.
            if (i == 0)
                while (!merged.empty() && merged.front().time <= t) merged.pop_front();
            else
                while (!merged.empty() && merged.front().time < t) merged.pop_front();
            // Times out of order (a tick count that wrapped) must not make the walk start again on
            // the same events for ever.
            if (merged.size() == before) merged.pop_front();
            restart = true;
            break;
        }
        if (restart) continue;
        // The events ran out in the middle of the pattern. What is left may be the beginning of a
        // match, so it stays for the next merged event to carry on.
        if (!found) return false;
        // Rewrites the caller's pattern, which is why it is not passed as const: each step now
        // demands the input that just filled it. If inputs 0, 0 and 1 matched, later matches need
        // 0, 0 and 1 again. Events are taken consecutively from startIndex, which fits matches
        // made without kMatchSkip.
        if (flags & kMatchPin)
            for (size_t k = 0; k < pattern.size() && startIndex + k < merged.size(); ++k) {
                const GateEvent& e = merged[startIndex + k];
                if (e.time > end) break;
                pattern[k].relation = TimingStep::kGivenInput;
                pattern[k].input = e.input;
                pattern[k].inputIndex = IndexOf(e.input);
            }
        // Removal goes by time, not position, so without kMatchKeepEnd every leading event with
        // the same time as the closing one goes too; gates changing in one record share a time.
        if (flags & kMatchConsume) {
            if (flags & kMatchKeepEnd)
                while (!merged.empty() && merged.front().time < end) merged.pop_front();
            else
                while (!merged.empty() && merged.front().time <= end) merged.pop_front();
        }
        *out = SampleRecord{};
        out->valueCount = 2;
        out->values[0] = end;
        out->values[1] = end - start;
        return true;
    }
}
