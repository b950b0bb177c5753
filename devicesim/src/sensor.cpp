#include "devicesim/sensor.h"
#include "scenario_fields.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "devicesim/serial_instruments.h"

namespace devicesim {

bool ValueGenerator::Parse(std::string_view text, ValueGenerator* out) {
    ValueGenerator g;
    size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (name == "const") {
        g.kind = Kind::Const;
        if (!ScenarioReal(rest, &g.a)) return false;
    } else if (name == "ramp") {
        g.kind = Kind::Ramp;
        if (!rest.empty() && !ScenarioReal(rest, &g.a)) return false;
    } else if (name == "sine") {
        g.kind = Kind::Sine;
        size_t c = rest.find(':');
        if (c == std::string_view::npos || !ScenarioReal(rest.substr(0, c), &g.a) ||
            !ScenarioReal(rest.substr(c + 1), &g.b) || g.b < 1)
            return false;
    } else if (name == "list") {
        g.kind = Kind::List;
        while (true) {
            const size_t comma = rest.find(',');
            double v = 0;
            if (g.list.size() == kMaxListValues || !ScenarioReal(rest.substr(0, comma), &v)) return false;
            g.list.push_back(v);
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    } else if (name == "pulse") {
        g.kind = Kind::Pulse;
        if (!ScenarioReal(rest, &g.a) || !(g.a >= 20 && g.a <= 300)) return false;
    } else {
        return false;
    }
    *out = std::move(g);
    return true;
}

namespace {

// The pulse wave over one beat (phase 0 to 1): a level of 0.5 and a peak soon after the beat's start whose
// area is another 0.5, so that the wave's mean over a beat is 1. Its integral from the first beat's start
// over `beats` beats: what a sensor counting the wave has counted by then.
constexpr double kPulsePeakAt = 0.15, kPulseWidth = 0.06;
double PulseArea(double phase) {
    const double rise = std::erf((phase - kPulsePeakAt) / kPulseWidth) - std::erf(-kPulsePeakAt / kPulseWidth);
    return 0.5 * phase + 0.25 * rise;
}
double PulseCounted(double beats) {
    const double whole = std::floor(beats);
    return whole * PulseArea(1.0) + PulseArea(beats - whole);
}

}  // namespace

uint32_t ValueGenerator::Evaluate(double steps, double seconds, uint32_t periodUs) const {
    double v = 0;
    const double whole = std::floor(steps);
    switch (kind) {
        case Kind::Pulse: {
            // A sample holds the whole counts the wave adds over its period: what one sample leaves as a
            // fraction the next one has, so the counts of any stretch add up to the wave's area over it,
            // which the sensor's rate calculation divides by.
            const double period = (periodUs ? periodUs : 1000) * 1e-6, beat = 60.0 / a;
            const double scale = beat / period * beat / period;
            v = std::floor(scale * PulseCounted((seconds + period) / beat)) -
                std::floor(scale * PulseCounted(seconds / beat));
            break;
        }
        case Kind::Const: v = a; break;
        case Kind::Ramp: v = a * whole; break;
        case Kind::Sine: v = a + a * std::sin(2 * M_PI * steps / b); break;
        case Kind::List: v = list.empty() ? 0 : list[size_t(std::fmod(whole, double(list.size())))]; break;
    }
    if (!(v >= 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}

uint32_t ValueGenerator::Value(uint64_t n, uint32_t periodUs) const {
    const uint32_t period = periodUs ? periodUs : 1000;
    return Evaluate(double(n), double(n) * period * 1e-6, period);
}

uint32_t ValueGenerator::ValueAt(uint64_t timeUs, uint32_t stepUs, uint32_t periodUs) const {
    const uint32_t step = stepUs ? stepUs : 1000;
    return Evaluate(double(timeUs) / step, double(timeUs) * 1e-6, periodUs ? periodUs : step);
}

void SensorModel::AppendSample(uint64_t n, uint64_t timeUs, std::vector<uint8_t>& out, uint32_t periodUs) const {
    if (gates) {
        gates->AppendRecord(n, periodUs ? periodUs : StepUs(), sampleSize, out);
        return;
    }
    const uint32_t v = generator.ValueAt(timeUs, StepUs(), periodUs);
    for (uint16_t i = 0; i < sampleSize; ++i) out.push_back(i < 4 ? uint8_t(v >> (8 * i)) : 0);
}

}  // namespace devicesim
