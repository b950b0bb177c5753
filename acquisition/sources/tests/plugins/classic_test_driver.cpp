// A classic interface driver for the tests: one class per model, answering from values the test
// writes below HKEY_CURRENT_USER "Software\ClassicTestDriver" (counts, shortest period, outputs,
// the connection's result) and recording the calls it got as the "Calls" text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/WString.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/com_server.h"

namespace com = platform::com;

namespace {

// Script, Record and ReadValue all go through this one key, so instances of all four models share
// one script and one call log.
constexpr const char16_t* kScriptKey = u"Software\\ClassicTestDriver";

// The registry is read again at each call, so a test can change a value between two calls. The
// fallback stands in only when the read fails: a stored 0 is an answer. "AnalogCount" stored as 0
// gives no channels, while leaving it out gives 3.
uint32_t Script(const char16_t* name, uint32_t fallback) {
    uint32_t v = 0;
    return RegistryReadDword(kScriptKey, v, name, HKEY_CURRENT_USER) == 0 ? v : fallback;
}

// Each entry ends in a semicolon, so two calls read "StartSampling;StopSampling;". The whole text
// is read and written back with the new entry behind it. Nothing in the driver clears it, so
// entries pile up across instances until the value is reset from outside.
void Record(const std::u16string& call) {
    WString calls;
    // A failed read, as before the first call, counts as an empty log.
    if (RegistryReadString(kScriptKey, calls, 65536, u"Calls", HKEY_CURRENT_USER) != 0) calls.Empty();
    const std::u16string text = calls.ToU16() + call + u";";
    RegistryWriteString(kScriptKey, text.c_str(), u"Calls", HKEY_CURRENT_USER);
}

// %g keeps six significant digits and drops trailing zeros: 2.0 becomes "2", 0.5 stays "0.5", and
// 1234567 becomes "1.23457e+06". Expected "Calls" texts have to be written the same way.
std::u16string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::u16string(buf, buf + std::strlen(buf));
}

// One measurement the driver announced: an analog channel (kind 1) or a digital plug (kind 2).
struct Measurement {
    // The driver's own number from nextId_, by which GetMeasurementInfo and GetMeasurementAxes
    // look the entry up.
    int id;
    // Written by the data services in AddMeasurement and handed back to them in RemoveMeasurement;
    // it is not interchangeable with id.
    int32_t index;
    // Withdraw matches kind and channel together, so analog channel 1 and digital plug 1 stay
    // apart.
    int kind;
    int channel;
    ChannelSensorInfo info;
    ChannelMeasurementInfo y;
};

// Model selects the name and the default number of digital channels; everything else is the same
// for the four models. Making it a template argument gives each model a type of its own, and so a
// CreateObject function of its own for the registration table.
template <int Model>
class TestDriver final : public com::server::Object<TestDriver<Model>, IZarvoInterfaceDriver> {
public:
    bool Supports(com::REFIID) const { return false; }
    // Indexed directly by Model, which runs from 1 to 4 in the registrations, so entry 0 only
    // fills the place.
    static constexpr const char16_t* kNames[5] = {u"", u"Dorvix", u"Corvix", u"Brovix", u"Ardix"};

    // The pointer is kept without adding a reference, and it is kept even when "ServicesResult"
    // makes the call fail. Null is accepted: Announce and Withdraw both test for it.
    int32_t SetDataServices(IZarvoDataServices* s) override {
        services_ = s;
        Record(std::u16string(u"SetDataServices ") + kNames[Model]);
        return static_cast<int32_t>(Script(u"ServicesResult", 0));
    }
    int32_t DrawInterface(platform::gui::DeviceContext*) override { return 0; }
    int32_t GetDescription(char16_t* buffer) override {
        // The size is in bytes, two for each char16_t, so the caller's buffer must hold
        // kDriverDescriptionChars characters. Clearing it first leaves zeros behind the short
        // name.
        std::memset(buffer, 0, kDriverDescriptionChars * 2);
        CopyText(buffer, 128, kNames[Model]);
        return 0;
    }
    int32_t StartSampling() override {
        Record(u"StartSampling");
        return 0;
    }
    int32_t StopSampling() override {
        Record(u"StopSampling");
        return 0;
    }
    int32_t ProcessData() override { return 0; }
    // A single reading: the "Reading" text (5 without one), or the failure "ReadResult".
    int32_t ReadValue(int32_t id, SampleRecord* out) override {
        // Recorded before the scripted failure is looked at, so failed readings show in the log
        // too. The id is only recorded; the value does not depend on it.
        Record(u"ReadValue " + Num(id));
        // A stored 0 means no failure. The DWORD is reinterpreted as signed, so 0xFFFFFFFF comes
        // back as -1; out is left untouched then.
        if (const uint32_t failure = Script(u"ReadResult", 0)) return static_cast<int32_t>(failure);
        WString text;
        double value = 5.0;
        if (RegistryReadString(kScriptKey, text, 64, u"Reading", HKEY_CURRENT_USER) == 0) {
            std::string reading;
            // Narrowing one unit at a time suits plain number text such as "-2.75". Text that does
            // not start with a number gives 0 from strtod, not the default 5.
            for (char16_t c : text.View()) reading.push_back(static_cast<char>(c));
            value = std::strtod(reading.c_str(), nullptr);
        }
        out->valueCount = 1;
        out->values[0] = value;
        return 0;
    }
    // An unknown or withdrawn id gives -1 and leaves out unwritten.
    int32_t GetMeasurementInfo(int32_t id, ChannelSensorInfo* out) override {
        for (const Measurement& m : measurements_)
            if (m.id == id) {
                *out = m.info;
                return 0;
            }
        return -1;
    }
    // The time axis is the same for every measurement and is built here; only y comes from the
    // stored entry.
    int32_t GetMeasurementAxes(int32_t id, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override {
        for (const Measurement& m : measurements_)
            if (m.id == id) {
                *x = ChannelMeasurementInfo{};
                CopyText(x->name, 128, u"Time");
                CopyText(x->units, 128, u"s");
                x->upperLimit = 10.0;
                x->resolution = 0.0001;
                x->kind = 1;
                *y = m.y;
                return 0;
            }
        return -1;
    }
    // The driver keeps no connected state, so the other calls answer alike whether this succeeded
    // or not.
    int32_t Connect(int32_t, int32_t) override {
        Record(u"Connect");
        return static_cast<int32_t>(Script(u"ConnectResult", 0));
    }
    // Analog channels measure volts; a timer sensor's plug publishes its edges (5.0 high, 0.0 low) as
    // an event measurement whose variable name begins with the plug digit.
    int32_t AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) override {
        Record(u"AddAnalogSensor " + Num(channel) + u" " + Num(gain));
        Announce(1, channel, info, u"Voltage", u"V", 0);
        return 0;
    }
    int32_t AddDigitalSensor(int32_t channel, const ChannelSensorInfo* info) override {
        Record(u"AddDigitalSensor " + Num(channel));
        Announce(2, channel, info, u"State", u"", 0);
        return 0;
    }
    int32_t AddTimerSensor(int32_t channel, const ChannelSensorInfo* info) override {
        Record(u"AddTimerSensor " + Num(channel));
        // info is read here before Announce could test it, so it must not be null. The copy is
        // needed because the names are changed and the caller's record is const.
        ChannelSensorInfo edges = *info;
        // Plug 2 gives "2edges". The digit arithmetic holds for channels 0 to 9 only.
        const std::u16string name = std::u16string(1, char16_t(u'0' + channel)) + u"edges";
        CopyText(edges.variableName, 32, name.c_str());
        CopyText(edges.name, 128, name.c_str());
        Announce(2, channel, &edges, u"Edge", u"V", 4);
        return 0;
    }
    int32_t AddRateSensor(int32_t channel, double rate, const ChannelSensorInfo* info) override {
        Record(u"AddRateSensor " + Num(channel) + u" " + Num(rate));
        // Without sensor info the call is still recorded and succeeds, but no measurement is
        // announced.
        if (info) Announce(2, channel, info, u"Position", u"m", 0);
        return 0;
    }
    int32_t AddDualPlugSensor(int32_t channel, int32_t fine, const ChannelSensorInfo* info) override {
        Record(u"AddDualPlugSensor " + Num(channel) + u" " + Num(fine));
        if (info) Announce(2, channel, info, u"Angle", u"rad", 0);
        return 0;
    }
    int32_t RemoveAnalogChannel(int32_t channel) override {
        Record(u"RemoveAnalogChannel " + Num(channel));
        Withdraw(1, channel);
        return 0;
    }
    int32_t RemoveDigitalChannel(int32_t channel) override {
        Record(u"RemoveDigitalChannel " + Num(channel));
        // Takes away whatever was announced on the plug, whether it came from a digital, timer,
        // rate or dual plug sensor, since all of them use kind 2.
        Withdraw(2, channel);
        return 0;
    }
    int32_t SetDigitalChannelShared(int32_t channel, int32_t on) override {
        Record(u"SetDigitalChannelShared " + Num(channel) + u" " + Num(on));
        return 0;
    }
    int32_t SetSampleRate(double rate) override {
        // std::to_string writes six decimals, unlike Num: a rate of 50 is logged as "50.000000".
        const std::string text = std::to_string(rate);
        Record(u"SetSampleRate " + std::u16string(text.begin(), text.end()));
        return 0;
    }
    int32_t GetDeviceName(int32_t, char16_t*) override { return 3; }
    int32_t GetRevision(int32_t size, char16_t* out) override {
        if (size < 1) return -1;
        CopyText(out, size, u"Rev 3.1");
        return 0;
    }
    int32_t GetConnectionName(int32_t, char16_t*) override { return 3; }
    int32_t GetAnalogChannelCount(int32_t* out) override {
        *out = static_cast<int32_t>(Script(u"AnalogCount", 3));
        return 0;
    }
    // Without "DigitalCount", model 4 has no digital channels, model 3 has two and the others
    // four; a scripted count overrides this for any model.
    int32_t GetDigitalChannelCount(int32_t* out) override {
        *out = static_cast<int32_t>(Script(u"DigitalCount", Model == 4 ? 0 : Model == 3 ? 2 : 4));
        return 0;
    }
    int32_t GetMinSamplePeriod(uint32_t* us) override {
        *us = Script(u"MinPeriod", 10);
        return 0;
    }
    int32_t GetMaxSamplePeriod(uint32_t* us) override {
        *us = 1000000;
        return 0;
    }
    int32_t GetCapabilityFlag(int32_t* out) override {
        *out = 0;
        return 0;
    }
    int32_t SupportsRemoteLogging(int32_t* out) override {
        *out = static_cast<int32_t>(Script(u"Remote", 0));
        return 0;
    }
    int32_t GetRemoteSetupSize(int32_t* out) override {
        *out = 0;
        return 3;
    }
    // The gain is written even when "MaxGainResult" makes the call fail.
    int32_t GetMaxGain(int32_t, int32_t* out) override {
        *out = static_cast<int32_t>(Script(u"MaxGain", 100));
        return static_cast<int32_t>(Script(u"MaxGainResult", 0));
    }
    int32_t SetGain(int32_t channel, int32_t gain) override {
        Record(u"SetGain " + Num(channel) + u" " + Num(gain));
        return 0;
    }
    int32_t GetOutputCapabilities(int32_t* voltage, int32_t* current) override {
        *voltage = static_cast<int32_t>(Script(u"Voltage", 1));
        *current = static_cast<int32_t>(Script(u"Current", 0));
        return 0;
    }
    int32_t EnableSignalOutput(int32_t v, int32_t c) override {
        // The two flags are written as adjacent digits, so voltage on and current off reads
        // "EnableSignalOutput 10".
        Record(u"EnableSignalOutput " + std::u16string(1, char16_t(u'0' + v)) + std::u16string(1, char16_t(u'0' + c)));
        return 0;
    }
    // The output slots record their arguments; "FailOutput" 1 makes the waveform and level calls fail.
    int32_t SetOutputWaveform(int32_t waveform, double hz, double volts) override {
        Record(u"SetOutputWaveform " + Num(waveform) + u" " + Num(hz) + u" " + Num(volts));
        // The call is already in the log by now, so a failing attempt can still be checked there.
        return Script(u"FailOutput", 0) ? -1 : 0;
    }
    int32_t SetOutputFrequency(double hz) override {
        Record(u"SetOutputFrequency " + Num(hz));
        return 0;
    }
    int32_t SetOutputAmplitude(double volts) override {
        Record(u"SetOutputAmplitude " + Num(volts));
        return 0;
    }
    int32_t StopOutput() override {
        Record(u"StopOutput");
        return 0;
    }
    int32_t SetOutputLevel(double volts) override {
        Record(u"SetOutputLevel " + Num(volts));
        return Script(u"FailOutput", 0) ? -1 : 0;
    }
    int32_t SetOutputScale(double scale) override {
        Record(u"SetOutputScale " + Num(scale));
        return 0;
    }
    int32_t GetTriggerSupport(int32_t* a, int32_t* b) override {
        *a = 1;
        *b = 0;
        return 0;
    }
    // The level is recorded exactly (hexadecimal floating point), as it arrived.
    int32_t SetTrigger(int32_t source, int32_t channel, double level, int32_t condition) override {
        char exact[40];
        // Num would round to six digits. %a loses nothing: 0.1 is written as
        // "0x1.999999999999ap-4", and the longest double fits well within 40 characters.
        std::snprintf(exact, sizeof exact, "%a", level);
        Record(u"SetTrigger " + Num(source) + u" " + Num(channel) + u" " +
               std::u16string(exact, exact + std::strlen(exact)) + u" " + Num(condition));
        return 0;
    }
    int32_t WriteRemoteSetup(const void*, int32_t) override { return 3; }
    int32_t ReadRemoteSetup(void*, int32_t*) override { return 3; }
    // Both numbers are written whatever "Remote" says; only the result depends on it.
    int32_t GetRemoteDataInfo(int32_t* a, int32_t* b) override {
        *a = static_cast<int32_t>(Script(u"RemoteAmount", 0));
        *b = static_cast<int32_t>(Script(u"RemoteRuns", 0));
        return Script(u"Remote", 0) ? 0 : 3;
    }
    int32_t StartRemoteLogging() override {
        Record(u"StartRemoteLogging");
        return Script(u"Remote", 0) ? 0 : 3;
    }
    int32_t UploadRemoteData() override { return 3; }
    int32_t BeginAnalogPlacement() override { return 3; }
    int32_t BeginDigitalPlacement() override { return 3; }
    int32_t BeginOutputPlacement() override { return 3; }
    int32_t TrackPlacement(int32_t, int32_t) override { return 0; }
    int32_t EndPlacement() override { return 3; }
    int32_t HitTestAnalogChannel(platform::Point*, int32_t*) override { return 3; }
    int32_t HitTestDigitalChannel(platform::Point*, platform::Point*, int32_t*) override { return 3; }
    int32_t GetOutputConnector(platform::Point*, int32_t*) override { return 3; }
    int32_t GetAnalogChannelPosition(int32_t, platform::Point*) override { return 3; }
    int32_t GetDigitalChannelPosition(int32_t, platform::Point*) override { return 3; }
    int32_t SendModelCommand2(int32_t, int32_t) override { return 3; }
    int32_t SendModelCommand1(int32_t) override { return 3; }
    int32_t SendModelCommand0() override { return 3; }

private:
    // Builds the entry, stores it and offers it to the data services. A refusal, or having no
    // services, drops the entry again, while the calling Add method still returns 0.
    void Announce(int kind, int channel, const ChannelSensorInfo* info, const char16_t* axis, const char16_t* units,
                  int axisKind) {
        // Zeroed, so with a null info the name is empty and the axis name takes its place below.
        Measurement m{};
        // The number is used up even if the measurement is refused, so an id is never given out
        // twice.
        m.id = nextId_++;
        m.kind = kind;
        m.channel = channel;
        if (info) m.info = *info;
        if (!m.info.name[0]) CopyText(m.info.name, 128, axis);
        m.info.dimensionCount = 2;
        CopyText(m.y.name, 128, axis);
        CopyText(m.y.units, 128, units);
        m.y.upperLimit = 10.0;
        // Edges run from 0 to 10, the other measurements from -10 to 10.
        m.y.lowerLimit = axisKind == 4 ? 0.0 : -10.0;
        m.y.resolution = 0.005;
        m.y.kind = axisKind;
        measurements_.push_back(m);
        // The entry is stored before this call so that its id can already be looked up during it,
        // and so that the index lands in the stored entry, not in the local copy. The pointer
        // holds only until the vector next changes.
        if (!services_ || services_->AddMeasurement(m.id, &measurements_.back().index) != 0) measurements_.pop_back();
    }
    void Withdraw(int kind, int channel) {
        for (size_t i = 0; i < measurements_.size();) {
            if (measurements_[i].kind == kind && measurements_[i].channel == channel) {
                // Copied out first, because erase destroys the entry. Erasing before the services
                // are told means a lookup during their call no longer finds it.
                const int32_t index = measurements_[i].index;
                measurements_.erase(measurements_.begin() + static_cast<long>(i));
                if (services_) services_->RemoveMeasurement(index);
            } else {
                // Advances only past an entry that stays. After an erase the next one has moved
                // into place i, and stepping on would miss the second of two neighbouring matches.
                ++i;
            }
        }
    }

    // Not owned: nothing here releases it.
    IZarvoDataServices* services_ = nullptr;
    std::vector<Measurement> measurements_;
    int nextId_ = 1;
};

com::CLSID Clsid(const char16_t* text) {
    com::CLSID id{};
    com::CLSIDFromString(text, &id);
    return id;
}

// The template number in each row must agree with the order of kNames, or a class would answer
// with another model's name and digital count. The ids are converted from text when the module's
// static data is initialised.
const com::server::ClassRegistration kClasses[] = {
    {Clsid(kDorvixDriverClsid), u"DorvixInterface Class", u"DorvixInterface.DorvixInterface.1",
     u"DorvixInterface.DorvixInterface", u"Apartment", &com::server::CreateObject<TestDriver<1>>},
    {Clsid(kCorvixDriverClsid), u"CorvixInterface Class", u"CorvixInterface.CorvixInterface.1",
     u"CorvixInterface.CorvixInterface", u"Apartment", &com::server::CreateObject<TestDriver<2>>},
    {Clsid(kBrovixDriverClsid), u"BrovixInterface Class", u"BrovixInterface.BrovixInterface.1",
     u"BrovixInterface.BrovixInterface", u"Apartment", &com::server::CreateObject<TestDriver<3>>},
    {Clsid(kArdixDriverClsid), u"ArdixInterface Class", u"ArdixInterface.ArdixInterface.1",
     u"ArdixInterface.ArdixInterface", u"Apartment", &com::server::CreateObject<TestDriver<4>>},
};

}  // namespace

// Placed after the unnamed namespace closes, since names declared inside it have internal linkage
// and could not be exported.
VX_COM_SERVER_EXPORTS(kClasses)
