// The classic interface data source: detecting boxes, creating and connecting the model's driver,
// sampling rates and the driver's measurements.
#include "acquisition/sources/SignalInterface.h"

#include <cmath>
#include <iterator>

#include "acquisition/link/ScsiProbe.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/manager/UiServices.h"
#include "platform/com.h"
#include "platform/context.h"
#include "VeltrixTexts.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace com = platform::com;

namespace {

// The index is the model number itself. Slot 0 only fills the place before the first model, and
// FindInterfaceType starts its search at 1.
const char16_t* const kModelClassIds[5] = {u"", kDorvixDriverClsid, kCorvixDriverClsid, kBrovixDriverClsid,
                                           kArdixDriverClsid};
// Has to agree with the initial values in PresenceState: a new context starts from those,
// ResetProcessState goes back to these.
constexpr int kInitialPresence[5] = {0, 0, 0, 1, 1};
// Must stay in ascending order: NextSampleRateUp takes the first larger entry from the front,
// NextSampleRateDown the first smaller one from the back.
constexpr double kStandardRates[] = {1,    2,    5,    10,   20,    50,    100,   200,    500,    1000,
                                     2000, 2500, 4000, 5000, 10000, 20000, 50000, 100000, 200000, 250000};
constexpr int kDeviceCount = 10;

// Presence of the interface models and the key counter: process context state.
struct PresenceState {
    int models[5] = {0, 0, 0, 1, 1};
    int keyCounter = SignalInterface::kFirstKeyCounter;
};
PresenceState& Presence() {
    // The address of this variable identifies the state within the context; its value is not used.
    static const char key = 0;
    return platform::ContextState<PresenceState>(&key);
}

}  // namespace

SignalInterface::SignalInterface() = default;

// A connected box is silenced and stopped while the driver can still be called; releasing comes
// last.
SignalInterface::~SignalInterface() {
    if (connected && driver) {
        driver->SetOutputLevel(0.0);
        driver->StopSampling();
    }
    ReleaseDriver();
}

const char16_t* SignalInterface::ModelClassId(int m) { return m >= 0 && m <= 4 ? kModelClassIds[m] : u""; }
// Model 0 and numbers outside 1 to 4 count as absent, so Connect can ask about whatever number
// remains once the automatic bit is cleared.
int SignalInterface::GetPresence(int m) { return m >= 1 && m <= 4 ? Presence().models[m] : kAbsent; }
void SignalInterface::SetPresence(int m, int presence) {
    if (m >= 1 && m <= 4) Presence().models[m] = presence;
}
void SignalInterface::ResetProcessState() {
    for (int i = 0; i < 5; ++i) Presence().models[i] = kInitialPresence[i];
    Presence().keyCounter = kFirstKeyCounter;
}
// Counts up before answering, so the first key handed out is kFirstKeyCounter + 1. PlaceSensor
// skips keys that a placed sensor already has.
int SignalInterface::NextKey() { return ++Presence().keyCounter; }
int SignalInterface::GetKeyCounter() { return Presence().keyCounter; }
void SignalInterface::SetKeyCounter(int value) { Presence().keyCounter = value; }

// Also forgets why a run was lost. Connect passes through here and so starts without a reason,
// while Poll reconnects the same driver and keeps it.
void SignalInterface::ReleaseDriver() {
    if (driver) driver->Release();
    driver = nullptr;
    lostRunReason_.Empty();
}

// Gives an empty text when there is no driver or it cannot name both the box and its connection.
// The finished text is kept as well, so that ConnectHardware can repeat it when the box is back.
WString SignalInterface::RunStoppedByDisconnection(bool monitored) {
    if (!driver) return WString();
    // The box's name as its driver describes it (its first 128 characters), and where it was found.
    char16_t description[128 + 256] = {};
    char16_t connection[64] = {};
    if (driver->GetDescription(description) != 0 || !description[0] ||
        driver->GetConnectionName(int32_t(std::size(connection)), connection) != 0 || !connection[0])
        return WString();
    // Ends the name after at most 127 characters, however much of the larger buffer the driver
    // filled.
    description[127] = 0;
    lostRunReason_.FormatId(
        monitored ? veltrix_texts::kTextInterfaceLostDuringMonitoring : veltrix_texts::kTextInterfaceLostDuringRun,
        description, connection);
    return lostRunReason_;
}

// Null asks for the current model; a text that matches no table entry gives kUnknownModel.
int SignalInterface::FindInterfaceType(const char16_t* classId) {
    if (!classId) return model;
    // The identifiers are written as the table holds them: only the same text names a model.
    const std::u16string_view text(classId);
    for (int m = 1; m <= 4; ++m)
        if (text == kModelClassIds[m]) return m;
    return kUnknownModel;
}

bool SignalInterface::AcceptsInterfaceType(const char16_t* typeId) {
    // Null is replaced first, because FindInterfaceType would answer it with the current model.
    const int m = FindInterfaceType(typeId ? typeId : u"");
    return m >= 1 && m <= 4;
}

static int LastInterfaceModel(SignalInterface& self) {
    WString last;
    GetLastInterface(last);
    return self.FindInterfaceType(last.c_str());
}

// Rates the four models anew from three sources: the model used last, the USB devices and the SCSI
// probe. The result is true when at least one model reaches kDetected, so the order of the
// presence values matters.
bool SignalInterface::Detect() {
    // 1.
    Presence().models[kDorvix] = kAbsent;
    Presence().models[kCorvix] = kAbsent;
    Presence().models[kBrovix] = kPossible;
    Presence().models[kArdix] = kPossible;
    const int last = LastInterfaceModel(*this);
    // 2. Every device answers the probe, whatever the link normally accepts.
    const uint32_t mask = GetUsbDeviceMask();
    // The mask belongs to the whole link and is put back after the loop. A return added in between
    // would leave it widened.
    SetUsbDeviceMask(0xFFFF);
    for (int index = 0; index < kDeviceCount; ++index) {
        uint16_t vendor = 0, product = 0;
        if (!QueryUsbDevice(index, true, &vendor, &product) || vendor != kUsbVendor) continue;
        // This product number does not tell which model is behind the link, so three models are
        // raised together and the one used last is preferred among them.
        if (product == kUsbSerialLinkProduct) {
            // Dorvix is raised only from absent. If its own product was found at index 0 and the
            // serial link at index 1, it keeps the kPreferred it already has.
            if (Presence().models[kDorvix] == kAbsent)
                Presence().models[kDorvix] = last == kDorvix ? kPreferred : kDetected;
            Presence().models[kBrovix] = last == kBrovix ? kPreferred : kDetected;
            Presence().models[kArdix] = last == kArdix ? kPreferred : kDetected;
        } else if (product == kUsbDorvixProduct) {
            Presence().models[kDorvix] = kPreferred;
        }
    }
    SetUsbDeviceMask(mask);
    // 3.
    {
        ScsiProbe probe;
        if (probe.FindDevice("Dorvix", ScsiProbe::kPassThroughThenAspi)) Presence().models[kDorvix] = kPreferred;
        // Closing ends the first search before the same probe object is used for the second name.
        probe.Close();
        if (probe.FindDevice("QX-1180", ScsiProbe::kPassThroughThenAspi)) Presence().models[kCorvix] = kPreferred;
        probe.Close();
    }
    // 4.
    for (int m = 1; m <= 4; ++m)
        if (Presence().models[m] >= kDetected) return true;
    return false;
}

// Replaces the current driver by one for the requested model. Each early return leaves the source
// without a driver but with model set, and the other methods then give their answers for a missing
// driver.
void SignalInterface::Connect(int request) {
    // 1.
    RemoveAllSensors();
    connected = 0;
    analogCount = digitalCount = 0;
    // Follows RemoveAllSensors, which still needs the driver to free channels and reset the output
    // scale.
    ReleaseDriver();
    ChangeFlags(kRunStateChanged);
    model = request;
    // 2.
    if (!sourceActive_) return;
    // 3.
    if (model & kAutomatic) {
        // The remaining number is a wish. If that model is absent, the lowest-numbered preferred
        // model is taken; if there is none, the model used last; and if that is not 1 to 4,
        // kDorvix.
        model &= ~kAutomatic;
        if (GetPresence(model) == kAbsent) {
            model = kNoModel;
            for (int m = 1; m <= 4 && model == kNoModel; ++m)
                if (Presence().models[m] == kPreferred) model = m;
        }
        if (model == kNoModel) {
            model = LastInterfaceModel(*this) & ~kAutomatic;
            if (model < 1 || model > 4) model = kDorvix;
        }
    }
    if (model < 1 || model > 4) return;
    // 4.
    com::CLSID clsid{};
    if (com::CLSIDFromString(kModelClassIds[model], &clsid) != com::S_OK) return;
    void* object = nullptr;
    if (com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown, &object) != com::S_OK ||
        !object)
        return;
    // The object is asked for IUnknown only: the slot order is the contract.
    auto* candidate = static_cast<IZarvoInterfaceDriver*>(static_cast<com::IUnknown*>(object));
    // 5.
    if (candidate->SetDataServices(this) != 0) {
        // The reference from CoCreateInstance is given back here because driver is not set yet;
        // once it is set, ReleaseDriver does that.
        candidate->Release();
        return;
    }
    // 6.
    driver = candidate;
    // Both counts were set to 0 above and stay there if the driver's call fails, so no channel is
    // offered then.
    int32_t count = 0;
    if (driver->GetAnalogChannelCount(&count) == 0) analogCount = count;
    count = 0;
    if (driver->GetDigitalChannelCount(&count) == 0) digitalCount = count;
    // The result is not looked at: the driver stays and the model is written to the registry even
    // when the box does not answer.
    ConnectHardware();
    // 7.
    RegistryWriteString(kLastInterfaceKey, kModelClassIds[model], nullptr, HKEY_CURRENT_USER);
}

// Connects the present driver to its box, both for Connect and for Poll. Without a driver it
// answers 0; otherwise it hands back the driver's result, where 0 is success.
int SignalInterface::ConnectHardware() {
    if (!driver) return 0;
    // The connection waits on the box (a firmware update for many seconds): it runs beside the window
    // thread, whose windows go on showing its messages. Meanwhile the window thread finds no driver, so
    // nothing there talks to the box at the same time.
    int r = -1;
    IZarvoInterfaceDriver* const connecting = driver;
    driver = nullptr;
    if (UiServices* ui = GetUiServices())
        ui->RunBeside([&] { r = connecting->Connect(0, 0); });
    else
        r = connecting->Connect(0, 0);
    // Put back before the result is handled, since SetSampleRate and the remote-data questions
    // below go through it.
    driver = connecting;
    DataManager* dm = DataManager::Get();
    if (r != 0) {
        connected = 0;
        if (dm) dm->ResetRunState(false);
        // The driver is kept after a failure, which lets Poll try the same one again later.
        ShowMessage(LoadResString(veltrix_texts::kTextInterfaceNoAnswer).c_str(), 2, nullptr, nullptr);
    } else {
        connected = 1;
        // Back after it was lost during a run: the reason stays with the news.
        WString text = LoadResString(veltrix_texts::kTextInterfaceConnected);
        int kind = kMessageTip;
        if (!lostRunReason_.IsEmpty()) {
            text.FormatId(veltrix_texts::kTextInterfaceBackAfterLoss, lostRunReason_.c_str());
            kind = kMessageWarning;
        }
        // The reason is told once; the next connection without a new loss gets the plain text
        // again.
        lostRunReason_.Empty();
        ShowMessage(text.c_str(), kind, nullptr, nullptr);
        // A rate chosen while driver was null was only stored; this sends it to the box.
        SetSampleRate(sampleRate);
        if (dm) dm->ResetRunState(true);
        // A box connected anew has its output stopped: the generator gives it the output it shows.
        if (dm && outputEnabled) dm->SignalGeneratorBoxConnected();
    }
    ChangeFlags(kRunStateChanged);
    // 3. Data the box logged on its own is offered for upload.
    int32_t remote = 0, amount = 0, runs = 0;
    if (connected && driver->SupportsRemoteLogging(&remote) == 0 && remote != 0 &&
        driver->GetRemoteDataInfo(&amount, &runs) == 0 && amount != 0 && runs != 0) {
        if (dm && dm->IsLoading()) {
            // No question is put while a document is loading; the flag keeps it for later.
            uploadPending_ = true;
        } else {
            WString text;
            text.Format(LoadResString(veltrix_texts::kTextRemoteDataWaiting).c_str(), amount);
            MessageOptions options{};
            CopyText(options.detail, 256, LoadResString(veltrix_texts::kTextReadLoggedData).c_str());
            CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextYes).c_str());
            CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextNo).c_str());
            UiServices* ui = GetUiServices();
            if (ui && ui->ShowMessage(text, 1, &options, nullptr) == 1) {
                timeOrigin = 0.0;
                if (dm) dm->UploadRemoteData(this);
            }
        }
    }
    return r;
}

int SignalInterface::StartRemoteLogging() {
    DataManager* dm = DataManager::Get();
    // The set-up goes out first. If that fails, the driver is not asked to log and the connection
    // state stays as it was.
    if (dm && dm->SendRemoteSetup(this) != 0) return -1;
    if (!driver) return -1;
    const int r = driver->StartRemoteLogging();
    if (r != 0) ShowMessage(LoadResString(veltrix_texts::kTextRemoteLoggingFailed).c_str(), 3, nullptr, nullptr);
    // The box logs on its own from now on.
    connected = 0;
    ChangeFlags(kRunStateChanged);
    return r;
}

int SignalInterface::SupportsRemoteLogging(int* out) { return driver ? driver->SupportsRemoteLogging(out) : -1; }

int SignalInterface::GetRemoteSetupSize(int* out) { return driver ? driver->GetRemoteSetupSize(out) : -1; }

int SignalInterface::WriteRemoteSetup(const uint8_t* block, int length) {
    return driver ? driver->WriteRemoteSetup(block, length) : -1;
}

int SignalInterface::ReadRemoteSetup(uint8_t* block, int* length) {
    return driver ? driver->ReadRemoteSetup(block, length) : -1;
}

int SignalInterface::GetRemoteDataInfo(int* amount, int* runs) {
    return driver ? driver->GetRemoteDataInfo(amount, runs) : -1;
}

int SignalInterface::UploadRemoteData() { return driver ? driver->UploadRemoteData() : -1; }

int SignalInterface::StartSampling() {
    if (!driver) return -1;
    // Comes before the start because it sets the rotary sensors' resolution from the current
    // "divisions" constants.
    PrepareRotarySensors();
    // The driver's sample times begin at 0 with every start: an origin a timed start condition moved in an
    // earlier run would put this run's samples before its own start (and its run time's end at once).
    timeOrigin = 0.0;
    const int r = driver->StartSampling();
    // LimitSampleRate reads this to tell a run that is just starting from one that must be stopped
    // and restarted.
    boxSampling_ = r == 0;
    return r;
}

int SignalInterface::ProcessData() { return driver ? driver->ProcessData() : 0; }

// Watches for a box that was lost and connects it again, once per return. Suppose the looks give
// missing, found, found, missing, found: the first arms missedBox_, the second connects and
// disarms it, the third does nothing, and the last two repeat the pattern.
int SignalInterface::Poll() {
    DataManager* dm = DataManager::Get();
    const bool waiting = sourceActive_ && driver && !connected && model >= kDorvix && model <= kArdix &&
                         !reconnecting_ && !(dm && dm->IsLoading());
    if (!waiting) {
        // While ConnectHardware works, driver is null, so a Poll arriving then ends up here.
        // Without this test it would arm missedBox_, and a box that does not answer would be tried
        // again and again.
        if (!reconnecting_) {
            search_.LookFor(kNoModel);
            looksSeen_ = 0;
            missedBox_ = true;
        }
        return 0;
    }
    search_.LookFor(model);
    const uint32_t looks = search_.Looks();
    // Poll may be called more often than the search looks, so one look is judged only once.
    if (looks == looksSeen_) return 0;
    looksSeen_ = looks;
    if (!search_.LastFound()) {
        missedBox_ = true;
        return 0;
    }
    // One attempt each time the box comes back: a box on the bus that does not answer is not asked again
    // until it has gone and come back (the person can still ask with "Connect the interface").
    if (!missedBox_) return 0;
    missedBox_ = false;
    reconnecting_ = true;
    ConnectHardware();
    reconnecting_ = false;
    return 0;
}

int SignalInterface::StopSampling() {
    // Cleared even without a driver, so that the flag never outlasts a requested stop.
    boxSampling_ = false;
    return driver ? driver->StopSampling() : -1;
}

double SignalInterface::HighestRate() {
    if (!driver) return kRateWithoutDriver;
    uint32_t period = 0;
    if (driver->GetMinSamplePeriod(&period) != 0 || period == 0) return kRateWithoutDriver;
    // The period is in microseconds: a shortest period of 4 gives 250000 samples per second. A
    // failed call or a period of 0 has already returned the rate used without a driver.
    return 1e6 / period;
}

// Slow rates are held as a negative number of seconds per sample, the form SampleRateChanged
// produces: -5 is one sample every 5 seconds. Without a driver the value is only stored, and
// ConnectHardware sends it later.
int SignalInterface::SetSampleRate(double rate) {
    sampleRate = rate;
    ChangeFlags(kSampleRateChanged);
    return driver ? driver->SetSampleRate(rate) : 0;
}

// Lowers *hz to what the box can do. With a run starting or going on, it also puts the box on that
// rate; outside a run the caller's value is all that changes.
int SignalInterface::LimitSampleRate(double* hz) {
    if (!driver || !hz) return 0;
    const double highest = HighestRate();
    if (*hz > highest) *hz = highest;
    DataManager* dm = DataManager::Get();
    // Without a manager the state is kRunStopped, so the block below can use dm without testing
    // it.
    const int state = dm ? dm->GetRunState() : kRunStopped;
    if ((state == kRunRecording || state == kRunWaiting) && *hz != sampleRate) {
        // A run starting: the box is started once, at this rate.
        if (!boxSampling_) {
            SetSampleRate(*hz);
            return 0;
        }
        driver->StopSampling();
        boxSampling_ = false;
        SetSampleRate(*hz);
        // The stop first delivered what the box had sent: a sample among it may have met the run's stop, and
        // the box then stays stopped at the rate asked for.
        if (!dm->RunGoesOn()) return 0;
        // The driver counts from 0 after a start, so the times have to be continued before the box
        // is started again.
        ContinueTimesAfterRestart(*hz);
        boxSampling_ = driver->StartSampling() == 0;
    }
    return 0;
}

double SignalInterface::NextSampleRateUp(double x) {
    const int n = static_cast<int>(std::size(kStandardRates));
    // Stands when no entry is larger, so the top rate answers itself.
    double r = kStandardRates[n - 1];
    if (x < 2.0) {
        r = 2.0;
    } else {
        for (int i = 0; i < n; ++i)
            if (kStandardRates[i] > x) {
                r = kStandardRates[i];
                break;
            }
    }
    const double highest = HighestRate();
    // The cap can give a value outside the table: from 20 the next step is 50, but a box that
    // reaches 30 gives 30.
    if (r > highest) r = highest;
    return r < 1.0 ? 1.0 : r;
}

// Steps down from 50 to 20, and from anything above 250000 to 250000. From 2 or less, slow
// negative rates included, it gives 1.
double SignalInterface::NextSampleRateDown(double x) {
    const int n = static_cast<int>(std::size(kStandardRates));
    double r = 1.0;
    if (x > kStandardRates[n - 1]) {
        r = kStandardRates[n - 1];
    } else if (x > 2.0) {
        for (int i = n - 1; i >= 0; --i)
            if (kStandardRates[i] < x) {
                r = kStandardRates[i];
                break;
            }
    }
    const double highest = HighestRate();
    if (r > highest) r = highest;
    return r < 1.0 ? 1.0 : r;
}

int SignalInterface::ReadValue(int measurementId, SampleRecord* out) {
    if (!driver) return -1;
    // Samples the driver delivers meanwhile are not recorded.
    enabled = 0;
    const int r = driver->ReadValue(measurementId, out);
    enabled = 1;
    return r;
}

int SignalInterface::DescribeSource(ChannelSensorInfo* out) {
    if (!out) return -1;
    // The name handed out is the model's class identifier, the same text FindInterfaceType
    // compares.
    CopyText(out->name, 128, ModelClassId(model));
    return 0;
}

int SignalInterface::GetMeasurementInfo(int measurementId, ChannelSensorInfo* out) {
    return driver ? driver->GetMeasurementInfo(measurementId, out) : -1;
}

int SignalInterface::GetMeasurementAxes(int measurementId, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) {
    return driver ? driver->GetMeasurementAxes(measurementId, x, y) : -1;
}

int SignalInterface::GetSensorPicture(int sourceKey, SensorIconInfo* out, bool) {
    static constexpr int kOutputIcons[9] = {295, 296, 288, 294, 293, 292, 291, 290, 289};
    if (!out) return -1;
    if (sourceKey == kOutputKey) {
        // A waveform outside 0 to 8 is shown with the first icon, so the table is not read past
        // its ends; waveform 3 gives icon 294.
        out->iconNumber = kOutputIcons[outputWaveform >= 0 && outputWaveform <= 8 ? outputWaveform : 0];
        out->moduleName.Empty();
        return 0;
    }
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
        if (s->key == sourceKey) {
            out->moduleName = s->iconModule;
            out->iconNumber = s->iconNumber;
            return 0;
        }
    return -1;
}

int SignalInterface::GetTriggerSupport(int* supported, int* other) {
    if (!driver) return -1;
    // The driver writes into locals because either of the caller's pointers may be null. Values it
    // leaves unset come out as 0.
    int32_t a = 0, b = 0;
    const int r = driver->GetTriggerSupport(&a, &b);
    if (supported) *supported = a;
    if (other) *other = b;
    return r;
}

int SignalInterface::SetTriggerParameters(int kind, int channel, double level, int condition) {
    return driver ? driver->SetTrigger(kind, channel, level, condition) : -1;
}

// Either output pointer may be null; both are left untouched when no sensor has the key.
bool SignalInterface::FindPlacedSensor(int sourceKey, bool* analog, int* channel) {
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
        if (s->key == sourceKey) {
            if (analog) *analog = s->kind == kQXAnalog;
            if (channel) *channel = s->channel;
            return true;
        }
    return false;
}

bool SignalInterface::HasVoltageOutput() {
    if (!driver) return false;
    // Starting from 0 makes a failed query count as no output.
    int32_t voltage = 0, current = 0;
    driver->GetOutputCapabilities(&voltage, &current);
    return voltage != 0;
}

int SignalInterface::EnableOutput(int voltage, int current, bool show) {
    // An output already on keeps its settings; the arguments for voltage and current are then
    // ignored.
    if (outputEnabled) {
        if (windows_) windows_->ShowSignalGenerator(show);
        return 0;
    }
    if (!HasVoltageOutput()) return -1;
    outputEnabled = 1;
    outputVoltage = voltage;
    outputCurrent = current;
    driver->EnableSignalOutput(voltage, current);
    // Raises a slow rate for the output: 20 becomes 100, or the box's highest rate if that is
    // lower.
    if (sampleRate < 100.0) SetSampleRate(std::min(100.0, HighestRate()));
    if (windows_) windows_->ShowSignalGenerator(show);
    if (DataManager* dm = DataManager::Get()) dm->SetModified();
    ChangeFlags(kRunStateChanged);
    return 0;
}

int SignalInterface::DisableOutput() {
    if (windows_) windows_->HideSignalGenerator();
    if (driver) driver->EnableSignalOutput(0, 0);
    // Tested before the fields are cleared: switching off what is already off does not mark the
    // experiment as modified, which matters because RemoveAllSensors always comes through here.
    if (outputEnabled || outputVoltage || outputCurrent) {
        if (DataManager* dm = DataManager::Get()) dm->SetModified();
        ChangeFlags(kRunStateChanged);
    }
    outputEnabled = outputVoltage = outputCurrent = 0;
    return 0;
}
