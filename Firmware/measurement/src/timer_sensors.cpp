// Timing setups: the types table, gate events of each input, matching them against the type's patterns,
// and each type's step that turns a match into measurement values.
#include "fw/measurement/timer_sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_data_source.h"

namespace fw {

namespace {

// Rows are filled by position, with the maximum ahead of the minimum. In {kTextBandSpacing,
// kTextM, 0.05f, 1.0, 0.001, 0.001, 3} the value starts at 0.05, may run from 0.001 to 1.0 in
// steps of 0.001, and has 3 digits.
struct ConstantRow {
    uint32_t name, units;
    float value;
    double maximum, minimum, step, digits;
};
// The id is what EventStep passes to Put, so the ids in a type's rows and the numbers in its case
// below must change together. maximum, span, digits and axisFlag go into the value axis in the
// constructor.
struct MeasurementRow {
    uint32_t name, units;
    uint16_t id;
    int32_t derivativeOf;  // -1: none
    double maximum, span, digits;
    int32_t axisFlag;
    uint8_t display;
    uint8_t visible;
};
// The type number is also the case label in BuildPatterns and EventStep; a row without a case
// there gets no patterns and yields no values.
struct TypeRow {
    int32_t type;
    uint32_t name, icon;
    uint32_t minInputs, maxInputs;
    std::vector<ConstantRow> constants;
    std::vector<MeasurementRow> measurements;
};

// The table is built on the first call and stays unchanged afterwards, so the row pointers that
// FindType hands out remain valid.
const std::vector<TypeRow>& Types() {
    using namespace texts;
    static const std::vector<TypeRow> rows = {
        {1,
         kTextPhotogateAndPicketFence,
         1042,
         1,
         1,
         {{kTextBandSpacing, kTextM, 0.05f, 1.0, 0.001, 0.001, 3}},
         {{kTextPosition, kTextM372, 0, -1, 0.5, 1e-4, 4, 0, 2, 1},
          {kTextVelocity, kTextMS, 1, 0, 3.0, 0.01, 2, 0, 2, 1},
          {kTextAcceleration, kTextMSS, 2, 1, 10.0, 0.1, 2, 0, 2, 1}}},
        {2,
         kTextSmartPulleyLinear,
         1043,
         1,
         1,
         {{kTextSpokeArcLength, kTextM, 0.015f, 1.0, 0.001, 1e-4, 4}},
         {{kTextPosition, kTextM372, 0, -1, 3.0, 0.005, 3, 0, 2, 1},
          {kTextVelocity, kTextMS, 1, 0, 0.5, 0.01, 2, 0, 2, 1},
          {kTextAcceleration, kTextMSS, 2, 1, 2.0, 0.05, 2, 0, 2, 1}}},
        {3,
         kTextSmartPulleyRotational,
         1044,
         1,
         1,
         {{kTextSpokeAngleSpacing, kTextDeg382, 36.0f, 360.0, 1.0, 0.1, 1}},
         {{kTextPosition, kTextRad379, 0, -1, 7.0, 0.01, 2, 0, 2, 1},
          {kTextVelocity, kTextRadS, 1, 0, 6.0, 0.01, 2, 0, 2, 1},
          {kTextAcceleration, kTextRadSS, 2, 1, 1.0, 0.05, 2, 0, 2, 1}}},
        {4,
         kTextFreeFallAdapter,
         1045,
         1,
         1,
         {{kTextHeightOfFall, kTextM, 1.0f, 10.0, 0.1, 0.001, 3}},
         {{kTextTimeOfFall, kTextS, 0, -1, 3.0, 2e-6, 6, 1, 3, 1},
          {kTextAcceleration, kTextMSS, 1, -1, 10.0, 0.05, 2, 1, 3, 1}}},
        {5,
         kTextPhotogateAndPendulum,
         1046,
         1,
         1,
         {{kTextPendulumWidth, kTextM, 0.0159f, 1.0, 0.01, 1e-4, 4}},
         {{kTextPeriod386, kTextS, 0, -1, 2.0, 2e-6, 6, 1, 3, 1},
          {kTextVelocity, kTextMS, 1, -1, 1.0, 0.05, 2, 1, 3, 1}}},
        {6,
         kTextTimeOfFlight,
         1047,
         2,
         3,
         {{kTextPhotogateSpacing, kTextM, 0.1f, 1.0, 0.01, 1e-4, 4}},
         {{kTextInitialVelocity, kTextMS, 0, -1, 4.0, 0.01, 2, 1, 3, 1},
          {kTextTimeOfFlight388, kTextS, 1, -1, 10.0, 2e-6, 6, 1, 3, 1}}},
        {7,
         kTextPhotogateTiming,
         1021,
         1,
         16,
         {{kTextFlagLength, kTextM, 0.025f, 1.0, 0.01, 1e-4, 4},
          {kTextPhotogateSpacing, kTextM, 0.2f, 1.0, 0.01, 1e-4, 4}},
         {{kTextTimeInGate, kTextS, 0, -1, 10.0, 2e-6, 6, 1, 3, 1},
          {kTextVelocityInGate, kTextMS, 1, -1, 4.0, 0.01, 2, 1, 3, 0},
          {kTextTimeBetweenGates, kTextS, 2, -1, 10.0, 2e-6, 6, 1, 3, 1},
          {kTextVelocityBetweenGates, kTextMS, 3, -1, 4.0, 0.01, 2, 1, 3, 0}}},
        {8,
         kTextGeneralCounting,
         1048,
         1,
         1,
         {{kTextCountTimeInterval, kTextS, 1.0f, 600.0, 0.01, 0.01, 2}},
         {{kTextPulseCount, kTextPulses, 0, -1, 100.0, 1.0, 0, 0, 3, 1}}},
        {9, kTextRecordableTimer, 1049, 1, 16, {}, {{kTextTime, kTextS, 0, -1, 30.0, 2e-6, 6, 1, 0, 1}}},
        {10, kTextDigitalInput, 1024, 1, 1, {}, {{kTextLogicState, 0, 0, -1, 1.0, 0.1, 0, 0, 2, 1}}},
        {11,
         kTextCollisionTimer,
         1050,
         1,
         2,
         {{kTextFlagLength, kTextM, 0.025f, 1.0, 0.01, 1e-4, 4}},
         {{kTextVelocity399, kTextMS, 0, -1, 4.0, 0.005, 3, 1, 3, 1},
          {kTextVelocity399, kTextMS, 1, -1, 4.0, 0.005, 3, 1, 3, 1}}},
        {14, kTextRelayControl, 1079, 1, 1, {}, {}},
    };
    return rows;
}

// Returns null for a number that has no row, for example 12 or 13; the constructor relies on this
// to stop early.
const TypeRow* FindType(int32_t type) {
    for (const TypeRow& r : Types())
        if (r.type == type) return &r;
    return nullptr;
}

// Id 0 stands for no text and gives an empty string, as for the units of the logic state row.
WString Text(uint32_t id) { return id ? WString(GetUiText(id)) : WString(); }

// Each pair is the state an event must have and the rule number that MatchMerged checks its input
// against. The input pointer starts out null; it is filled in later by kMatchLearn or, for type 9,
// by BuildPatterns.
Pattern Steps(std::initializer_list<std::pair<int32_t, int32_t>> steps) {
    Pattern p;
    for (auto [state, rule] : steps) p.push_back({state, rule, nullptr, 0});
    return p;
}

// Removes events from the oldest while their time is below `end` (strict) or not above it.
void ConsumeTo(GateEventList& list, float end, bool strict) {
    while (!list.empty() && (strict ? list.front().time < end : list.front().time <= end)) list.pop_front();
}

}  // namespace

// ---------------------------------------------------------------- TimerInput

void TimerInput::AddTransition(float time, uint8_t states) {
    // A channel outside 0 to 7 reads as state 0 instead of shifting by an invalid amount.
    const int32_t bit = channel >= 0 && channel < 8 ? (states >> channel) & 1 : 0;
    // Only changes of state are queued, so the states in the queue alternate. The first report is
    // queued whatever its state and serves as the starting level.
    if (events.empty() || events.back().state != bit) events.push_back({this, time, bit});
    // Moves on even when the state did not change: PickEarliest needs to know how far this input
    // has been observed, not just when it last switched.
    lastUpdate = time;
}

// Drops at most one event per call, and only when a later one exists, so the queue never becomes
// empty here and AddTransition keeps a state to compare with.
void TimerInput::DropEarly() {
    if (events.size() >= 2 && events.front().time < 0.01f) events.pop_front();
}

// Looks for the oldest run of consecutive events whose states follow the pattern; the steps' rules
// are ignored because all events belong to this input. The duration runs from the first to the
// last matched event: 0 at 1.00 s, 1 at 1.02 s, 0 at 1.05 s against {0, 1, 0} gives end 1.05 and
// duration 0.05.
bool TimerInput::Match(const Pattern& pattern, MatchResult& result, uint32_t flags) {
    GateEventList& list = (flags & kMatchHistory) ? history : events;
    if (pattern.empty() || list.size() < pattern.size()) return false;
    size_t step = 0;
    float start = 0;
    for (const GateEvent& e : list) {
        // The failing event is not tried again as a first step. With alternating states and an
        // alternating pattern a mismatch can only occur before the first step has matched, so no
        // match is lost.
        if (e.state != pattern[step].state) {
            step = 0;
            continue;
        }
        if (step == 0) start = e.time;
        if (++step < pattern.size()) continue;
        result = {kSampleValid, e.time, e.time - start};
        // With kMatchStrict the closing event stays in the list and can open the next match, which
        // makes intervals adjoin without a gap. Without it the closing event goes too.
        if (flags & kMatchConsume) ConsumeTo(list, e.time, (flags & kMatchStrict) != 0);
        return true;
    }
    return false;
}

// Compares this input's next untaken transition with the best one found so far and replaces the
// candidate if it is earlier. A false result tells MergeEarliest to move nothing yet.
bool TimerInput::PickEarliest(GateEvent& candidate) {
    // An input not yet observed up to the candidate's time could still report an earlier
    // transition, and merging now would put the two in the wrong order.
    if (candidate.input && candidate.time > 0 && lastUpdate < candidate.time) return false;
    // The front event is the starting level or a transition already taken, so the next one to
    // offer is the second.
    if (events.size() >= 2) {
        const GateEvent& next = *std::next(events.begin());
        if (!candidate.input || next.time < candidate.time) candidate = {this, next.time, next.state};
    }
    return true;
}

// The event handed out remains at the front of the queue, where AddTransition still needs its
// state when it is the newest. Hence two events are required, and the starting level itself is
// never handed out.
bool TimerInput::TakeTransition(GateEvent& out, bool keepHistory) {
    if (events.size() < 2) return false;
    events.pop_front();
    out = events.front();
    // The copy lets the input be matched on its own through kMatchHistory after its transitions
    // have moved on to the merged list.
    if (keepHistory) history.push_back(out);
    return true;
}

// ---------------------------------------------------------------- TimerSensor

TimerSensor::TimerSensor(int32_t type, void* ownerInterface, int32_t number) : SensorBase(number), timingType(type) {
    owner = ownerInterface;
    const TypeRow* row = FindType(type);
    // An unknown type leaves the object without constants and measurements; Put then has nothing
    // to find.
    if (!row) return;
    name = Text(row->name);
    iconNumber = row->icon;
    minimumInputs = row->minInputs;
    maximumInputs = row->maxInputs;
    for (const ConstantRow& c : row->constants)
        constants.push_back({Text(c.name), Text(c.units), c.maximum, c.minimum, c.step, c.digits, 0, c.value});
    for (const MeasurementRow& r : row->measurements) {
        auto* m = new SensorMeasurement(r.id);
        m->name = Text(r.name);
        // This text is a format that takes a number, so the two collision velocities, ids 0 and 1,
        // are numbered 1 and 2.
        if (r.name == texts::kTextVelocity399) m->name.Format(GetUiText(r.name), int(r.id) + 1);
        m->visible = r.visible;
        m->axis[0] = {Text(texts::kTextTime540), Text(texts::kTextS), 30.0, 0.0, 2e-6, 6, 0, 0};
        m->axis[1] = {m->name, Text(r.units), r.maximum, 0.0, r.span, r.digits, r.axisFlag, 0};
        m->preferredDisplay = r.display;
        m->dataType = 4;
        // Only types 1 to 3 have such rows: velocity is derived from id 0 and acceleration from id
        // 1. EventStep therefore puts just the position for them, while the other types put each
        // of their values directly.
        if (r.derivativeOf >= 0) {
            m->derivation = 5;
            m->sourceCount = 1;
            m->sourceIds[0] = r.derivativeOf;
            m->ChooseDecoder(false);
        }
        AddMeasurement(m);
    }
    Link();
}

TimerSensor::~TimerSensor() = default;

// Keeps the inputs ordered by port, then by channel, with inputs lacking a sensor first. The order
// carries meaning: EventStep works on the front input for the single input types, and for type 11
// the index in the list is the measurement id.
bool TimerSensor::AddInput(Sensor* sensor, int32_t channel) {
    if (!CanAddInput()) return false;
    auto before = [&](const std::unique_ptr<TimerInput>& i) {
        const int32_t a = i->sensor ? i->sensor->port : -1, b = sensor ? sensor->port : -1;
        return a > b || (a == b && i->channel > channel);
    };
    inputs.insert(std::find_if(inputs.begin(), inputs.end(), before), std::make_unique<TimerInput>(sensor, channel));
    return true;
}

// Channel -1 accepts any channel and returns the sensor's first input in list order.
TimerInput* TimerSensor::FindInput(const Sensor* sensor, int32_t channel) const {
    for (const auto& i : inputs)
        if (i->sensor == sensor && (channel == -1 || i->channel == channel)) return i.get();
    return nullptr;
}

// Steps of pattern1 and merged events hold plain pointers to the input, so they are dealt with
// before the input is destroyed by the last erase. A kGivenInput step left with null matches no
// event.
void TimerSensor::RemoveInput(TimerInput* input) {
    for (PatternStep& s : pattern1)
        if (s.input == input) s.input = nullptr;
    std::erase_if(merged, [input](const GateEvent& e) { return e.input == input; });
    std::erase_if(inputs, [input](const std::unique_ptr<TimerInput>& i) { return i.get() == input; });
}

// Writes one byte per port with one bit per channel: active inputs on channels 0 and 2 of port 1
// give buffer[1] = 5. The whole buffer is cleared first, so ports without inputs read 0.
void TimerSensor::InputMask(uint8_t* buffer, int32_t length) const {
    if (!buffer || length <= 0) return;
    std::fill(buffer, buffer + length, uint8_t(0));
    for (const auto& i : inputs)
        if (i->sensor && i->sensor->IsActive() && i->sensor->port < length && i->channel >= 0 && i->channel < 8)
            buffer[i->sensor->port] = static_cast<uint8_t>(buffer[i->sensor->port] | (1u << i->channel));
}

// The pointer leads into the vector, so it allows the constant to be changed in place and is good
// only until the vector is resized.
TimingConstant* TimerSensor::ConstantAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= constants.size()) return nullptr;
    return const_cast<TimingConstant*>(&constants[static_cast<size_t>(index)]);
}

void TimerSensor::CopyPattern(const Pattern& pattern) { pattern1 = pattern; }

// Patterns that are already present are mostly kept, so one set through CopyPattern survives the
// next Start. Types 6 and 9 differ because their steps refer to particular inputs.
void TimerSensor::BuildPatterns(bool rebuild) {
    switch (timingType) {
        case 1:
        case 2:
        case 3:
            if (pattern1.empty()) pattern1 = Steps({{0, 1}, {1, 1}, {0, 1}});
            break;
        case 4:
        case 11:
            if (pattern1.empty()) pattern1 = Steps({{0, 1}, {1, 1}});
            break;
        case 5:
            if (pattern1.empty()) pattern1 = Steps({{0, 1}, {1, 1}});
            if (pattern2.empty()) pattern2 = Steps({{0, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 1}});
            break;
        case 6:
            // kMatchLearn ties the steps of pattern1 and pattern3 to the inputs seen in a run.
            // Rebuilding them lets the next run begin with any inputs again.
            if (rebuild) {
                pattern1 = Steps({{0, 2}, {1, 1}, {0, 2}, {1, 1}, {0, 2}});
                pattern2 = Steps({{0, 2}, {1, 1}, {0, 2}});
                pattern3 = Steps({{0, 2}, {1, 1}, {0, 2}});
            }
            break;
        case 7:
            if (pattern1.empty()) pattern1 = Steps({{0, 1}, {1, 1}});
            if (pattern2.empty()) pattern2 = Steps({{0, 4}, {0, 4}});
            break;
        case 8:
            if (pattern1.empty()) pattern1 = Steps({{1, 1}, {0, 1}});
            break;
        case 9:
            // The pattern comes from outside with positions in the input list, and the pointers
            // are looked up afresh at each start because inputs may have been added or removed. A
            // position out of range gives null, which no event matches under kGivenInput.
            for (PatternStep& s : pattern1) {
                const bool known = s.inputPosition >= 0 && static_cast<size_t>(s.inputPosition) < inputs.size();
                s.input = known ? inputs[static_cast<size_t>(s.inputPosition)].get() : nullptr;
            }
            break;
        default: break;
    }
}

// Must run before the events of a new run arrive: events, counters and learned patterns of the
// previous run would otherwise mix into its first match.
void TimerSensor::Start() {
    runStartSet = 0;
    for (auto& i : inputs) {
        i->events.clear();
        i->history.clear();
        i->lastUpdate = 0;
    }
    counter = elapsed = total = 0;
    merged.clear();
    ResetMeasurements(true);
    BuildPatterns(true);
}

// Only the first call after Start has an effect. The time travels as the bit pattern of the float,
// so a reader of run value 0 has to convert it back the same way.
void TimerSensor::SetRunStartTime(float time) {
    if (runStartSet) return;
    runStartSet = 1;
    for (LoggerDataSource* s : DataSourceList()) s->SetRunValue(0, std::bit_cast<int32_t>(time));
}

// Moves at most one transition per call into the merged list. When one report switches several
// inputs, the remaining transitions stay queued for later calls.
bool TimerSensor::MergeEarliest(bool keepHistory) {
    GateEvent candidate;
    for (auto& i : inputs)
        if (!i->PickEarliest(candidate)) return false;
    GateEvent taken;
    if (!candidate.input || !candidate.input->TakeTransition(taken, keepHistory)) return false;
    merged.push_back(taken);
    return true;
}

// Like TimerInput::Match, but over the events of all inputs, with each step also checking which
// input the event came from. Without kMatchSkip the matched events must be neighbours, and events
// that cannot start a match are removed even when kMatchConsume is not given.
bool TimerSensor::MatchMerged(Pattern& pattern, MatchResult& result, uint32_t flags) {
    if (pattern.empty() || merged.size() < pattern.size()) return false;
    auto it = merged.begin();
    auto start = merged.end();
    size_t step = 0;
    const TimerInput* previous = nullptr;
    while (it != merged.end()) {
        const GateEvent& e = *it;
        const PatternStep& s = pattern[step];
        bool rule = true;
        switch (s.rule) {
            // Same and other are judged against the previously matched event; the first step has
            // none and accepts any input.
            case PatternStep::kSameInput: rule = !previous || e.input == previous; break;
            case PatternStep::kOtherInput: rule = !previous || e.input != previous; break;
            case PatternStep::kGivenInput: rule = e.input == s.input; break;
            default: break;
        }
        if (e.state == s.state && rule) {
            previous = e.input;
            if (step == 0) start = it;
            if (++step == pattern.size()) {
                const float end = e.time;
                result = {kSampleValid, end, end - start->time};
                // Binds each step to the input that supplied its event, so later matches need the
                // same inputs in the same order. Walking neighbouring events from the start is
                // right only without kMatchSkip, and no caller combines the two flags.
                if (flags & kMatchLearn) {
                    size_t k = 0;
                    for (auto l = start; l != merged.end() && l->time <= end && k < pattern.size(); ++l, ++k) {
                        pattern[k].input = l->input;
                        pattern[k].rule = PatternStep::kGivenInput;
                    }
                }
                if (flags & kMatchConsume) ConsumeTo(merged, end, (flags & kMatchStrict) != 0);
                return true;
            }
            ++it;
            continue;
        }
        // Events that do not fit are passed over and the steps matched so far are kept. This is
        // how type 7 finds two 0 events with a 1 event between them.
        if (flags & kMatchSkip) {
            ++it;
            continue;
        }
        // This event cannot continue the attempt: what lies before it cannot start a match either.
        const size_t before = merged.size();
        // In the middle of an attempt the older events go and this one stays, to be tried again as
        // a first step. At the head of the list it has already failed as a first step, so it goes
        // as well.
        ConsumeTo(merged, e.time, it != merged.begin());
        // Events with equal times may all survive the strict removal. Dropping one guarantees that
        // every pass shortens the list and the loop ends.
        if (merged.size() == before) merged.pop_front();
        it = merged.begin();
        start = merged.end();
        step = 0;
        previous = nullptr;
        if (merged.size() < pattern.size()) return false;
    }
    return false;
}

void TimerSensor::Put(uint16_t id, float time, float value) {
    SensorMeasurement* m = FindMeasurement(id);
    if (!m) return;
    m->PutValue({kSampleValid, time, value}, 0, 0);
    if (Hooks().app.measurementsChanged) Hooks().app.measurementsChanged(0);
}

// All inputs of the sensor are updated before the single EventStep, so a step that merges inputs
// sees them at the same time. Type 8 works from counts and queues no transitions.
void TimerSensor::OnInputEvent(Sensor* sensor, float time, uint8_t states, const uint8_t* counts) {
    bool belongs = false;
    for (auto& i : inputs) {
        if (i->sensor != sensor) continue;
        belongs = true;
        if (timingType != 8) i->AddTransition(time, states);
    }
    if (!belongs || inputs.empty()) return;
    EventStep(*inputs.front(), sensor, counts);
}

void TimerSensor::EventStep(TimerInput& first, Sensor* sensor, const uint8_t* counts) {
    MatchResult r;
    switch (timingType) {
        case 1:
        case 2:
        case 3:
            first.DropEarly();
            // A strict match keeps the closing 0 event, which opens the next band or spoke.
            if (!first.Match(pattern1, r, kMatchConsume | kMatchStrict)) return;
            counter += 1;
            // The first complete match also supplies the origin: position 0 at the time the match
            // began.
            if (counter == 1) {
                Put(0, r.end - r.duration, 0);
                if (timingType == 1) SetRunStartTime(r.end - r.duration);
            }
            // Position is the number of matches times the spacing, with degrees turned into
            // radians for type 3. At 36 degrees the third match gives 36 * 3 * 0.017453292 = 1.885
            // rad.
            Put(0, r.end, K(0) * counter * (timingType == 3 ? 0.017453292f : 1.0f));
            break;
        case 4:
            if (!first.Match(pattern1, r, kMatchConsume) || r.duration <= 0) return;
            Put(0, r.end, r.duration);
            // From h = a * t * t / 2. A fall of 1.0 m in 0.45 s gives 2 / 0.2025 = 9.88 m/s². The
            // duration test above prevents a division by zero.
            Put(1, r.end, 2 * K(0) / (r.duration * r.duration));
            break;
        case 5:
            // Waits for a full period before putting anything. As this match consumes nothing,
            // putting the velocity earlier would repeat it for every further event of the same
            // swing.
            if (!first.Match(pattern2, r, 0)) return;
            // The first 0 to 1 stretch is one passage of the pendulum: 0.0159 m in 0.02 s is 0.795
            // m/s. It has to be read before the next line consumes the events.
            if (first.Match(pattern1, r, 0) && r.duration > 0) Put(1, r.end, K(0) / r.duration);
            if (first.Match(pattern2, r, kMatchConsume | kMatchStrict)) Put(0, r.end, r.duration);
            break;
        case 6:
            MergeEarliest(false);
            if (inputs.size() < 3) {
                // With fewer than three inputs only the time, id 1, is measured; the initial
                // velocity needs the longer pattern of the other branch.
                if (!MatchMerged(pattern3, r, kMatchConsume | kMatchLearn)) return;
                counter += 1;
                if (counter == 1) SetRunStartTime(r.end - r.duration);
                Put(1, r.end, r.duration);
            } else {
                // Nothing is consumed until the whole five step pattern is there, because pattern2
                // reads the velocity from the same events. 0.1 m in 0.025 s gives 4 m/s. The last
                // match then takes the full duration and removes the events.
                if (!MatchMerged(pattern1, r, kMatchLearn)) return;
                if (MatchMerged(pattern2, r, 0)) {
                    counter += 1;
                    if (counter == 1) SetRunStartTime(r.end - r.duration);
                    if (r.duration > 0) Put(0, r.end, K(0) / r.duration);
                }
                if (MatchMerged(pattern1, r, kMatchConsume)) Put(1, r.end, r.duration);
            }
            break;
        case 7:
            MergeEarliest(true);
            // Each input's own history gives the time in its gate, from 0 to 1. The history is
            // needed because merging takes the transitions out of the event queue.
            for (auto& i : inputs)
                if (i->Match(pattern1, r, kMatchConsume | kMatchHistory)) {
                    Put(0, r.end, r.duration);
                    if (r.duration > 0) Put(1, r.end, K(0) / r.duration);
                }
            // Measures from one 0 event to the next, skipping the 1 events. The strict flag keeps
            // the second 0 as the start of the following interval, so three such events yield two
            // times.
            if (MatchMerged(pattern2, r, kMatchConsume | kMatchStrict | kMatchSkip)) {
                Put(2, r.end, r.duration);
                if (r.duration > 0) Put(3, r.end, K(1) / r.duration);
            }
            break;
        case 8: {
            if (!counts || !sensor) return;
            // The count bytes are in the opposite order to the channels; a channel other than 0 or
            // 1 adds nothing.
            counter += first.channel == 0 ? counts[1] : first.channel == 1 ? counts[0] : 0;
            const float period = static_cast<float>(sensor->GetSamplePeriod());
            elapsed += period;
            // Elapsed time is a sum of floats and may miss the interval slightly, so the test
            // allows less than one period of difference. With a period of 0.25 s and an interval
            // of 1 s, 0.75 is still a full period away and the fourth report completes the count.
            if (std::fabs(K(0) - elapsed) < period) {
                // Time stamps advance by the set interval, not by the summed periods, so rounding
                // does not build up along the axis.
                total += K(0);
                Put(0, total, counter);
                counter = 0;
                elapsed = 0;
            }
            break;
        }
        case 9:
            MergeEarliest(false);
            if (MatchMerged(pattern1, r, kMatchConsume | kMatchSkip)) Put(0, r.end, r.duration);
            break;
        case 10: {
            GateEvent e;
            // Puts the new level at each change, one change per call. The starting level is not
            // reported.
            if (first.TakeTransition(e, false)) Put(0, e.time, static_cast<float>(e.state));
            break;
        }
        case 11:
            // The index doubles as the measurement id, so input 0 feeds the first velocity and
            // input 1 the second. A 0.025 m flag passing in 0.05 s gives 0.5 m/s.
            for (size_t i = 0; i < inputs.size(); ++i)
                if (inputs[i]->Match(pattern1, r, kMatchConsume) && r.duration > 0)
                    Put(static_cast<uint16_t>(i), r.end, K(0) / r.duration);
            break;
        default: break;
    }
}

}  // namespace fw
