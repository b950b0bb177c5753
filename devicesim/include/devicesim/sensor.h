// A simulated sensor on a device port: its memory image, sample size and period, and the values it
// produces.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

class GateScript;

// Sample values, counted in steps: "const:<v>", "ramp[:<step>]" (0, step, 2 step, ...),
// "sine:<amplitude>:<steps per cycle>" (around amplitude, so never negative), "list:<v>,<v>,..." (the values
// in turn, repeated; at most kMaxListValues), "pulse:<beats per minute>" (a heart-rate sensor's pulse wave:
// a low level with one sharp peak a beat, scaled so that its mean over a beat is the beat's length in
// samples of the stream reading it, which is what the sensor's rate calculation divides by; each sample is
// the whole counts the wave adds over its period, so that no count is lost to rounding over a window).
// A device's signal is one function of its own time (ValueAt): a ramp and a list step once a step (a
// sensor's own period), a sine and a pulse follow time smoothly; whoever reads it and whenever, a new
// stream goes on where the signal is, it does not start it again.
struct ValueGenerator {
    static constexpr size_t kMaxListValues = 4096;
    enum class Kind { Const, Ramp, Sine, List, Pulse } kind = Kind::Ramp;
    double a = 1;
    double b = 0;
    std::vector<double> list;
    // False when the text is not one of the forms above.
    static bool Parse(std::string_view text, ValueGenerator* out);
    // The value of step n of a sequence of its own (a box whose records count their own samples); periodUs:
    // the time between samples (the pulse's beats are counted in it).
    uint32_t Value(uint64_t sampleNumber, uint32_t periodUs = 0) const;
    // The value at a time of the device's clock (µs), stepping every stepUs; periodUs: the period of the
    // stream reading it (the pulse's scale; 0: the step).
    uint32_t ValueAt(uint64_t timeUs, uint32_t stepUs, uint32_t periodUs = 0) const;

private:
    uint32_t Evaluate(double steps, double seconds, uint32_t periodUs) const;
};

struct SensorModel {
    std::vector<uint8_t> memory;  // what reads of the sensor's memory answer
    uint16_t sampleSize = 2;      // bytes per sample, little-endian value
    uint32_t periodMs = 100;      // the period the sensor streams at when the host sets none
    ValueGenerator generator;
    // A photogate: samples are gate event records of this script (serial_instruments.h).
    std::shared_ptr<GateScript> gates;
    // What reads of the event register answer (the gate adapter's connected inputs in bits 4 to 7); -1: the
    // mode the host last set.
    int32_t eventRegister = -1;

    // The sample at a time of the device's clock (µs) as sampleSize little-endian bytes appended to out
    // (periodUs: the stream's period). n: the sample's number in its stream (a photogate's records are the
    // stream's own: its script runs from the stream's start).
    void AppendSample(uint64_t n, uint64_t timeUs, std::vector<uint8_t>& out, uint32_t periodUs = 0) const;
    // The sensor's own period in microseconds: the step of its values.
    uint32_t StepUs() const { return periodMs * 1000; }
};

}  // namespace devicesim
