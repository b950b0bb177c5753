// The Dorvix signal output (steady level, waveform, the voltage and current readbacks as measurements),
// the trigger kept for the next start, and the three model commands.
#include <cmath>

#include "datamodel/publishers/ZarvoDataServices.h"
#include "DorvixTexts.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace dt = dorvix_texts;

namespace {

// Looks the text up by id on each call and copies it into the caller's fixed buffer, so no pointer
// into the text table is kept.
void SetOutputText(char16_t* out, int size, unsigned id) { CopyDriverText(out, size, driver_module::Text(id).c_str()); }

// The fixed data of one readback record. The channel number is more than a label: StreamParser
// scales channel 3 by 0.05 and channel 4 by the output scale, so it must stay in step with
// SignalGain and Parse.
struct Readback {
    int channel;
    unsigned name, description, axisName, axisUnits;
    const char16_t* variable;
    double upper, lower, resolution;
};
constexpr Readback kVoltageReadback = {4,
                                       dt::kTextOutputVoltage,
                                       dt::kTextOutputVoltageDescription,
                                       dt::kTextVoltage,
                                       dt::kTextVolts,
                                       u"outVoltage",
                                       10,
                                       -10,
                                       0.005};
constexpr Readback kCurrentReadback = {3,
                                       dt::kTextOutputCurrent,
                                       dt::kTextOutputCurrentDescription,
                                       dt::kTextCurrent,
                                       dt::kTextAmperes,
                                       u"outCurrent",
                                       1,
                                       -1,
                                       0.001};

}  // namespace

// Both output kinds are reported as present without asking the box; either pointer may be null.
int32_t DorvixInterface::GetOutputCapabilities(int32_t* voltage, int32_t* current) {
    if (voltage) *voltage = 1;
    if (current) *current = 1;
    return 0;
}

// Brings both readback records in line with the two switches, voltage first. The flags in setup_
// decide whether BuildSetupBlock asks the box for the signal, while the records decide whether
// StartSampling expects its word in each frame, so the two have to change together.
int32_t DorvixInterface::EnableSignalOutput(int32_t voltage, int32_t current) {
    for (const Readback* rb : {&kVoltageReadback, &kCurrentReadback}) {
        int& flag = rb == &kVoltageReadback ? setup_.voltageReadback : setup_.currentReadback;
        const bool on = (rb == &kVoltageReadback ? voltage : current) != 0;
        if (!on) {
            FreeChannel(DriverChannelKind::Analog, rb->channel);
            flag = 0;
            continue;
        }
        bool isNew = false;
        const int id = table_.FindOrTake(DriverChannelKind::Analog, rb->channel, &isNew);
        // With no record to be had the call ends here; what was already done for the voltage
        // readback stays in force.
        if (id < 0) return -1;
        // A readback that is already on keeps its record and texts, so repeating the call does not
        // add it twice.
        if (!isNew) continue;
        ChannelRecord& r = table_.records[id];
        // Start from an empty description, as the record may still hold the data of an earlier
        // channel.
        r.info = ChannelSensorInfo{};
        SetOutputText(r.info.name, 128, rb->name);
        SetOutputText(r.info.description, 512, rb->description);
        r.info.enabled = 1;
        r.info.sourceKey = 99;
        CopyDriverText(r.info.variableName, 32, rb->variable);
        r.info.dimensionCount = 0;
        FillTimeAxis(r);
        SetOutputText(r.axis2.name, 128, rb->axisName);
        SetOutputText(r.axis2.units, 128, rb->axisUnits);
        r.axis2.upperLimit = rb->upper;
        r.axis2.lowerLimit = rb->lower;
        r.axis2.resolution = rb->resolution;
        r.axis2.kind = 0;
        flag = 1;
        // The record is added last, when its texts, axes and limits are complete.
        AddRecord(id);
    }
    return 0;
}

// The code is signed, and the cast to 16 bits keeps its two's complement pattern, sent high byte
// first. At scale 1, 2 V gives -13106, which goes out as CC CE.
int32_t DorvixInterface::SetOutputLevel(double volts) {
    const uint16_t code = uint16_t(dorvix::LevelCode(volts, setup_.outputScale));
    return SendCommand(dorvix::kOpLevel, uint8_t(code >> 8), uint8_t(code));
}

// The code is unsigned and goes out high byte first. At scale 1, 2.5 V gives 2047, sent as 07 FF.
int32_t DorvixInterface::SetOutputAmplitude(double volts) {
    const uint16_t code = dorvix::AmplitudeCode(volts, setup_.outputScale);
    return SendCommand(dorvix::kOpAmplitude, uint8_t(code >> 8), uint8_t(code));
}

// The frequency travels as a 32-bit count of millihertz, high byte first: 50 Hz is 50000, sent as
// 00 00 C3 50.
int32_t DorvixInterface::SetOutputFrequency(double hertz) {
    const uint32_t f = dorvix::FrequencyMillihertz(hertz);
    return SendCommand(dorvix::kOpFrequency, uint8_t(f >> 24), uint8_t(f >> 16), uint8_t(f >> 8), uint8_t(f));
}

// Amplitude and frequency go out before the waveform is selected, and a failure in either returns
// at once without selecting it. The 100 ms pause follows the waveform command whether or not it
// succeeded.
int32_t DorvixInterface::SetOutputWaveform(int32_t waveform, double frequency, double amplitude) {
    if (int r = SetOutputAmplitude(amplitude)) return r;
    if (int r = SetOutputFrequency(frequency)) return r;
    const int r = SendCommand(dorvix::kOpWaveform, uint8_t(waveform));
    platform::Sleep(100);
    return r;
}

int32_t DorvixInterface::StopOutput() { return SendCommand(dorvix::kOpStopOutput); }

// Fractions are cut off, so 2.7 becomes 2, and huge factors stop at the largest int. Nothing is
// sent: later level and amplitude commands use the new value, and a run takes it over for the
// voltage readback when StartSampling builds its layout.
int32_t DorvixInterface::SetOutputScale(double factor) {
    // Levels are divided by the scale: below 1 (or not a number) it is 1.
    setup_.outputScale = !(factor >= 1.0) ? 1 : factor >= 2147483647.0 ? 2147483647 : int(std::trunc(factor));
    return 0;
}

int32_t DorvixInterface::GetTriggerSupport(int32_t* supported, int32_t* second) {
    if (supported) *supported = 1;
    if (second) *second = 0;
    return 0;
}

// Stores the trigger without checking it; the box learns of it with the set-up block of the next
// StartSampling. There source 1 means an analog channel, 2 a digital plug and 3 the voltage
// readback, and another source leaves the trigger bytes zero.
int32_t DorvixInterface::SetTrigger(int32_t source, int32_t channel, double level, int32_t condition) {
    setup_.triggerSource = source;
    setup_.triggerChannel = channel;
    setup_.triggerLevel = level;
    setup_.triggerCondition = condition;
    return 0;
}

// Only the low 8 bits of each argument reach the box.
int32_t DorvixInterface::SendModelCommand2(int32_t a, int32_t b) {
    return SendCommand(dorvix::kOpModel2, uint8_t(a), uint8_t(b));
}

int32_t DorvixInterface::SendModelCommand1(int32_t a) {
    // Makes the parser take all four plugs as high, so the next state frame reports every watched
    // plug that is low as a change.
    parser_.SetLastDigitalState(0xFF);
    return SendCommand(dorvix::kOpModel1, uint8_t(a));
}

int32_t DorvixInterface::SendModelCommand0() { return SendCommand(dorvix::kOpModel0); }
