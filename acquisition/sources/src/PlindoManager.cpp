// The plug-and-play data source: connecting, sampling, single readings, the rate limit and the
// periodic service (device scan, clocks, logged data, firmware questions).
#include "acquisition/sources/PlindoManager.h"

#include <cmath>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/SkyvaneSerialLink.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/DiskFile.h"
#include "base/Registry.h"
#include "base/TimeStamp.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/manager/UiServices.h"
#include "platform/clock.h"
#include "datamodel/manager/StartupActions.h"

namespace {

constexpr uint16_t kPlindoVendor = 0x0945;
constexpr uint16_t kBareControllerVendor = 0x0547;
constexpr uint16_t kPortlet = 256;
constexpr uint16_t kSerialLinkProduct = 257;
constexpr int kPortlet2Version = 0x20000;
constexpr int kCordvaneFirstGoodVersion = 0x10008;

// The question buttons and the single OK button of the manager's messages.
void SetButtons(MessageOptions& options, unsigned first, unsigned second) {
    options = MessageOptions{};
    if (first) CopyText(options.button1, 128, LoadResString(first).c_str());
    if (second) CopyText(options.button2, 128, LoadResString(second).c_str());
}

int Major(uint32_t version) { return int(version >> 16); }
int Minor(uint32_t version) { return int(version & 0xFF); }

}  // namespace

const char16_t* const PlindoManager::kImageNames[kImageCount] = {u"Wayvin.hex",      u"Voltvane.S19", u"Cordvane2.hex",
                                                                 u"Portlet2.hex",    u"ostro.srec",   u"ostroFPGA.rbf",
                                                                 u"ostroMsp430.srec"};

PlindoManager::PlindoManager() { ConstructCommon(); }

PlindoManager::PlindoManager(const PlindoManagerServices& services) : services_(services) { ConstructCommon(); }

void PlindoManager::ConstructCommon() {
    SetOwner(this);
    WString folder;
    if (GetDataSheetFolder(folder)) {
        ScanDataSheets(folder);
        ReadImageVersions();
    }
    connected = 0;
    Connect(0);
}

PlindoManager::~PlindoManager() {
    while (InterfaceCount() > 0) InterfaceManager::RemoveInterface(InterfaceAt(InterfaceCount() - 1));
    DeleteAllTimers();
    DeleteAllBalances();
    DeleteAllSpectrophotometers();
    DeleteAllStoredSensors();
    ResetSerialLink(true);
    savedSettings.reset();
}

// The image versions by device type as the interfaces compare them: the FPGA and power-manager
// images of the Ostro under 0 and 1, Cordvane 2, Wayvin 3, Portlet 4, Voltvane 5, Ostro 6.
void PlindoManager::ReadImageVersions() {
    if (!services_.imageVersion) return;
    WString folder;
    if (!GetDataSheetFolder(folder)) return;
    auto version = [&](int image) { return services_.imageVersion(folder, kImageNames[image]); };
    SetImageVersion(PlindoInterface::kWayvin, version(0));
    SetImageVersion(PlindoInterface::kVoltvane, version(1));
    SetImageVersion(PlindoInterface::kCordvane, version(2));
    SetImageVersion(4, version(3));
    SetImageVersion(PlindoInterface::kOstro, version(4));
    SetImageVersion(0, version(5));
    SetImageVersion(1, version(6));
}

bool PlindoManager::GetDataSheetFolder(WString& out) {
    out.Empty();
    GetDatasheetsFolder(out);
    return !out.IsEmpty();
}

void PlindoManager::ScanDataSheets(const WString& folder) {
    Folder().Scan(folder);
    if (Folder().Unread().empty()) return;
    UiServices* ui = GetUiServices();
    if (!ui) return;
    // The folder is named once: a long path before each name would push the names out of the box.
    WString lines;
    for (const WString& line : Folder().Unread())
        lines +=
            (line.View().starts_with(folder.View()) ? WString(line.View().substr(folder.View().size())) : line) + u"\n";
    WString text;
    text.Format(LoadResString(veltrix_texts::kTextDataSheetsUnread).c_str(), folder.c_str(), lines.c_str());
    // Answered, so that the start-up's own windows do not hide it before it is read.
    MessageOptions options{};
    CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
    options.answer = 1;
    ui->ShowMessage(text, kMessageError, &options, nullptr);
}

void PlindoManager::ChangeFlag(int flags) {
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(flags);
}

// ---- Connecting ----------------------------------------------------------------------------------

bool PlindoManager::Detect() {
    const uint32_t mask = GetUsbDeviceMask();
    SetUsbDeviceMask(0xFFFF);
    bool found = false;
    for (int i = 0; i < kLinkDeviceIndexes && !found; ++i) {
        uint16_t vendor = 0, product = 0;
        if (QueryUsbDevice(i, true, &vendor, &product) && vendor == kPlindoVendor && product != kPortlet &&
            product != kSerialLinkProduct)
            found = true;
    }
    SetUsbDeviceMask(mask);
    return found;
}

bool PlindoManager::AcceptsInterfaceType(const char16_t* typeId) {
    if (!typeId) return false;
    const WString id(typeId);
    return id.CompareNoCase(kInterfaceType) == 0 || id.CompareNoCase(kOtherInterfaceType) == 0;
}

void PlindoManager::Connect(int) {
    RemoveAllSensors();
    if (connected) {
        noSensorNoticePending = 1;
        scanning = 1;
        SetUsbDeviceMask(kScanMask);
        RegistryWriteString(kLastInterfaceKey, kInterfaceType, nullptr, HKEY_CURRENT_USER);
        if (DataManager* dm = DataManager::Get()) dm->ResetRunState(true);
    } else {
        noSensorNoticePending = 0;
        scanning = 0;
        ResetSerialLink(false);
    }
}

// ---- Sampling ------------------------------------------------------------------------------------

int PlindoManager::StartSampling() {
    timeOrigin = 0.0;
    runInterfaceGone_ = false;
    return InterfaceManager::StartSampling();
}

int PlindoManager::ProcessData() {
    if (runInterfaceGone_) {
        // An interface the scan took away is a stream broken off, as the poll itself would have found it:
        // the run stops unless another interface of it still delivers (the instruments beside them are
        // timed by the interfaces' frames), and only then is the message shown.
        runInterfaceGone_ = false;
        int result = InterfaceCount() != 0 ? InterfaceManager::Poll() : 704;
        if (result != 0 && result != 705) result = 704;
        if (result != 0) ShowMessage(goneRunText_.c_str(), 3, nullptr, nullptr);
        goneRunText_ = WString();
        return result;
    }
    if (InterfaceCount() == 0 && Balances().empty() && Spectrophotometers().empty()) return 0;
    return InterfaceManager::Poll();
}

int PlindoManager::StopSampling() {
    // From outside the poll (the person's Stop, a restart at another rate) the interfaces first take in
    // and deliver what their devices already sent.
    const DataManager* dm = DataManager::Get();
    return InterfaceManager::StopSampling(!(dm && dm->IsPolling()));
}

// Beside a classic box's run the instruments keep their own clocks (no interface frames).
int PlindoManager::StartInstruments() { return StartInstrumentsAt(-1); }

int PlindoManager::PollInstruments() {
    // As the interfaces' poll does: the stop of an earlier run must not hold back this run's readings.
    SetAcquisitionStopping(false);
    int failed = 0;
    PollInstrumentsAt(-1, 0, [&](int result) {
        if (result != 0) failed = 704;
    });
    return failed;
}

int PlindoManager::StopInstruments() {
    StopInstrumentsAt(-1);
    return 0;
}

int PlindoManager::LimitSampleRate(double* hz) {
    if (!hz || *hz <= 0.0) return 0;
    DataManager* dm = DataManager::Get();
    const int state = dm ? dm->GetRunState() : kRunStopped;
    const bool running = state == kRunRecording || state == kRunWaiting;
    if (running) {
        // A display that paces a run asks again for the rate in use after every sweep: the sensors already
        // sample at it, and stopping and starting them would lose samples and begin the run's time again.
        double rate = *hz;
        for (bool again = true; again;) {
            again = false;
            for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
                if (s->IsReady() && 1.0 / rate < s->GetFastestPeriod()) {
                    rate = std::trunc(1.0 / s->GetFastestPeriod() + 0.000001);
                    again = true;
                    break;
                }
        }
        bool same = true;
        for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
            if (s->IsReady() && std::fabs(s->GetSamplePeriod() * rate - 1.0) > 1e-9) same = false;
        if (same && NextSensor(nullptr)) {
            *hz = rate;
            return 0;
        }
    }
    if (running) StopSampling();
    // The stop first delivers what the devices already sent: a sample among it may have ended the run or met
    // its stop (a stop condition, a timed stop), which then stays stopped at the rate asked for.
    const bool restart = running && dm && dm->RunGoesOn();
    // Every manager ends at the slowest limit: a manager that cannot follow lowers the rate and the
    // walk starts again.
    bool again = true;
    while (again) {
        again = false;
        for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) {
            if (!s->IsReady()) continue;
            const double period = 1.0 / *hz;
            if (period >= s->GetFastestPeriod()) {
                s->SetSamplePeriod(period);
            } else {
                s->SetSamplePeriod(s->GetFastestPeriod());
                *hz = std::trunc(1.0 / s->GetFastestPeriod() + 0.000001);
                again = true;
                break;
            }
        }
    }
    if (dm) {
        for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) {
            if (!s->IsReady()) continue;
            SensorSetupRecord* record = CreateSensorSetup(s->GetId());
            if (!record) continue;
            dm->SampleRateChanged(record, 1);
            delete record;
        }
    }
    if (restart) {
        ContinueTimesAfterRestart(*hz);
        StartSampling();
    }
    return 0;
}

double PlindoManager::GetSampleRate() {
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) {
        if (!s->IsReady()) continue;
        const double period = s->GetSamplePeriod();
        if (period <= 0.0) continue;
        return period > 1.0 ? 0.0 : std::trunc(1.0 / period + 0.000001);
    }
    return 0.0;
}

int PlindoManager::ReadValue(int key, SampleRecord* out) { return ReadValue(key, out, false); }

int PlindoManager::ReadValue(int key, SampleRecord* out, bool refresh) {
    if (!out) return -1;
    PlindoInterface* device = nullptr;
    auto* sensor = dynamic_cast<PlindoSensor*>(FindManagerOfMeasurement(key, &device));
    if (!sensor || !sensor->IsReady() || !device) return -1;
    // The reading is not recorded.
    enabled = 0;
    double value = 0.0;
    // The interface reads the motion sensor's measurement 0 and scales it from microseconds.
    const int r = device->ReadSensorValue(sensor, key, &value, refresh);
    enabled = 1;
    if (r != 0) return -1;
    out->values[0] = value;
    if (out->valueCount < 1) out->valueCount = 1;
    return 0;
}

int PlindoManager::DescribeSource(ChannelSensorInfo* out) {
    if (!out) return -1;
    *out = ChannelSensorInfo{};
    CopyText(out->description, 256, LoadResString(veltrix_texts::kTextPlugAndPlayDescription).c_str());
    return 0;
}

int PlindoManager::GetMeasurementInfo(int key, ChannelSensorInfo* out) {
    MeasurementManager* m = FindMeasurement(key);
    return m && out ? m->GetMeasurementInfo(key & 0xFFFF, out) : -1;
}

int PlindoManager::GetMeasurementAxes(int key, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) {
    MeasurementManager* m = FindMeasurement(key);
    return m && x && y ? m->GetMeasurementAxes(key & 0xFFFF, x, y) : -1;
}

int PlindoManager::SetDigitalOutput(int interfaceNumber, int output, int on) {
    return SetPhotogateGate(interfaceNumber, output, on == 0);
}

// ---- Interfaces ----------------------------------------------------------------------------------

void PlindoManager::ShowStatus(const char16_t* text) {
    MessageOptions options;
    SetButtons(options, veltrix_texts::kTextOk, 0);
    ShowMessage(text, 5, &options, nullptr);
}

void PlindoManager::ShowQuestion(const char16_t* text, int kind, unsigned button1, unsigned button2, int* answer) {
    MessageOptions options;
    SetButtons(options, button1, button2);
    options.answer = 1;
    ShowMessage(text, kind, &options, nullptr);
    if (answer) *answer = options.answer;
}

PlindoInterface* PlindoManager::FindInterface(int deviceIndex) const {
    for (int i = 0; i < InterfaceCount(); ++i)
        if (InterfaceAt(i)->DeviceIndex() == deviceIndex) return InterfaceAt(i);
    return nullptr;
}

PlindoInterface* PlindoManager::AddInterface(int deviceIndex, LinkHandle handle, int deviceType) {
    auto device = std::make_unique<PlindoInterface>(this, this);
    if (!device->Initialize(deviceIndex, handle, deviceType)) {
        ShowStatus(u"Failed to initialize interface object.");
        return nullptr;
    }
    PlindoInterface* d = device.get();
    InterfaceManager::AddInterface(std::move(device));
    if (d->Info().clock) clockPending = 1;
    if (d->DeviceType() == PlindoInterface::kOstro) {
        for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
            if (s->GetSensorId() == PlindoSensor::kOstroInternalA ||
                s->GetSensorId() == PlindoSensor::kOstroInternalB) {
                d->SetPortSamplePeriod(PlindoInterface::kOstroInternalPort, 0, s->GetSensorId(), false);
                break;
            }
    }
    return d;
}

int PlindoManager::RemoveInterface(int deviceIndex, bool ask) {
    PlindoInterface* device = FindInterface(deviceIndex);
    if (!device) {
        ShowStatus(u"Failed to locate interface to remove.");
        return 0;
    }
    device->RemoveAllSensors(keepUnplugged != 0);
    if (device->DeviceType() == PlindoInterface::kSkyvane && ask) {
        const char16_t* question = u"The Plindo Skyvane SI connection was lost. Attempt reconnection?";
        for (;;) {
            int answer = 1;
            ShowQuestion(question, 2, veltrix_texts::kTextYes, veltrix_texts::kTextNo, &answer);
            if (answer == 2) {
                int ignored = 0;
                ShowQuestion(u"Select \"Change Interface\" from the Experiment Menu to reconnect.", 2,
                             veltrix_texts::kTextOk, 0, &ignored);
                break;
            }
            if (ReconnectSerialLink()) {
                int ignored = 0;
                ShowQuestion(u"Plindo Skyvane SI connection is restored.", 0, veltrix_texts::kTextOk, 0, &ignored);
                return 1;
            }
            question = u"Plindo Skyvane SI reconnection attempt failed. Try again?";
        }
    }
    InterfaceManager::RemoveInterface(device);
    return 1;
}

bool PlindoManager::ShowTransferDialog(PlindoInterface* device) {
    if (!device)
        for (int i = 0; i < InterfaceCount() && !device; ++i)
            if (InterfaceAt(i)->Info().datalogger) device = InterfaceAt(i);
    if (!device || !services_.transferDialog) return false;
    WString path;
    if (!services_.transferDialog(device, &path) || path.IsEmpty()) return false;
    DataManager* dm = DataManager::Get();
    return dm && dm->LoadExperiment(path) == 0;
}

void PlindoManager::RefreshMeasurementManagers(MeasurementManager* manager) {
    if (manager) {
        manager->RefreshEnabled();
        return;
    }
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) s->RefreshEnabled();
    for (auto* list : {&Timers(), &Balances(), &Spectrophotometers()})
        for (auto& m : *list) m->RefreshEnabled();
}

// ---- The periodic service ------------------------------------------------------------------------

// The device clock reads s when its frame counter passes the frame: the instant wall-clock second s
// begins, chosen half a second to a second and a half ahead (within the 11-bit frame counter's 2048 ms),
// so nothing waits for a whole second. The time base counts from local midnight of 1 January 2000 in
// standard time, so under daylight saving an hour is added for the device to show local wall-clock time.
void PlindoManager::SetClocks() {
    const int64_t now = platform::clock().UnixMillis();
    const uint32_t c0 = platform::TickCount();
    const int64_t second = (now + 500) / 1000 + 1;
    const uint32_t ahead = uint32_t(second * 1000 - now);
    std::time_t t = std::time_t(second);
    if (platform::ToLocalTime(second * 1000).isDst > 0) t += 3600;
    int since2000 = 0;
    TimeToSecondsSince2000(t, since2000);
    const uint32_t s = uint32_t(since2000);
    const int32_t f = InterfaceAt(0)->GetFrameNumber();
    const uint32_t c1 = platform::TickCount();
    const uint16_t frame = uint16_t((uint32_t(f) + c0 - c1 + ahead) & 0x7FF);
    for (int i = 0; i < InterfaceCount(); ++i) InterfaceAt(i)->SetClock(s, frame);
}

void PlindoManager::AskFirmwareOutdated(PlindoInterface* device) {
    HideHelpWindow();
    const uint32_t v = device->DeviceVersion();
    WString text;
    switch (device->DeviceType()) {
        case PlindoInterface::kWayvin: {
            const uint32_t image = uint32_t(ImageVersion(PlindoInterface::kWayvin));
            text.FormatId(veltrix_texts::kTextWayvinOutdated, Major(v), Minor(v), Major(image), Minor(image));
            break;
        }
        case PlindoInterface::kVoltvane: {
            const uint32_t image = uint32_t(ImageVersion(PlindoInterface::kVoltvane));
            text.FormatId(veltrix_texts::kTextVoltvaneOutdated, Major(v), Minor(v), Major(image), Minor(image));
            break;
        }
        case PlindoInterface::kCordvane: {
            const uint32_t image = uint32_t(ImageVersion(PlindoInterface::kCordvane));
            text.FormatId(veltrix_texts::kTextCordvaneOutdated, Major(v), Minor(v), Major(image), Minor(image));
            break;
        }
        case PlindoInterface::kOstro: {
            const int* c = ComponentVersions();
            const uint32_t images[3] = {uint32_t(ImageVersion(PlindoInterface::kOstro)), uint32_t(ImageVersion(0)),
                                        uint32_t(ImageVersion(1))};
            WString line;
            text = LoadResString(veltrix_texts::kTextOstroOutdated);
            text += u"\n";
            line.FormatId(veltrix_texts::kTextOstroVersions, Major(uint32_t(c[0])), Minor(uint32_t(c[0])),
                          Major(uint32_t(c[1])), Minor(uint32_t(c[1])), Major(uint32_t(c[2])), Minor(uint32_t(c[2])));
            text += line;
            text += u"\n\n";
            text += LoadResString(veltrix_texts::kTextOstroImages);
            text += u"\n";
            line.FormatId(veltrix_texts::kTextOstroVersions, Major(images[0]), Minor(images[0]), Major(images[1]),
                          Minor(images[1]), Major(images[2]), Minor(images[2]));
            text += line;
            text += u"\n\n";
            text += LoadResString(veltrix_texts::kTextOstroUpgradeQuestion);
            break;
        }
        default: return;
    }
    int answer = 1;
    ShowQuestion(text.c_str(), 2, veltrix_texts::kTextYes, veltrix_texts::kTextNo, &answer);
    if (answer != 1) return;
    switch (device->DeviceType()) {
        case PlindoInterface::kVoltvane:
            if (services_.upgradeFirmware) services_.upgradeFirmware(device->DeviceIndex());
            break;
        case PlindoInterface::kOstro: SaveDataloggerSettings(device); [[fallthrough]];
        default: device->RestartIntoLoader(); break;
    }
}

void PlindoManager::DeviceArrived(int index, uint16_t vendor, uint16_t product) {
    if (vendor == kBareControllerVendor) {
        if (services_.upgradeFirmware) services_.upgradeFirmware(index);
        return;
    }
    if (product == kPortlet) {
        PlindoDriver driver(false);
        if (!driver.Open(index)) return;
        int8_t major = 0, minor = 0;
        char letter[2] = {};
        if (!driver.GetVersionBlock(&major, &minor, letter, 1)) return;
        const int v = int(major) * 65536 + int(uint8_t(minor));
        if (v < kPortlet2Version) return;
        const uint32_t image = uint32_t(ImageVersion(4));
        if (image > uint32_t(v) && letter[0] == 'F') {
            WString text;
            text.FormatId(veltrix_texts::kTextPortletOutdated, Major(uint32_t(v)), Minor(uint32_t(v)), Major(image),
                          Minor(image));
            int answer = 1;
            ShowQuestion(text.c_str(), 2, veltrix_texts::kTextYes, veltrix_texts::kTextNo, &answer);
            if (answer == 1) driver.RestartIntoLoader();
        } else if (letter[0] == 'B' && services_.upgradeFirmware) {
            driver.Close();
            services_.upgradeFirmware(index);
        }
        return;
    }
    if (product == PlindoInterface::kOstro) {
        bool blank = false, answered = false;
        {
            PlindoDriver driver(false);
            answered = driver.Open(index) && driver.IsProgramMemoryBlank(&blank);
        }
        if (answered) {
            if (blank) std::fill_n(ComponentVersions(), 3, 0);
            if (services_.upgradeFirmware) services_.upgradeFirmware(index);
            return;
        }
    }
    if (PlindoInterface* d = AddInterface(index, kInvalidLinkHandle, product)) {
        const uint32_t v = d->DeviceVersion();
        if (d->DeviceType() == PlindoInterface::kCordvane &&
            (v < uint32_t(kCordvaneFirstGoodVersion) ||
             (v >= uint32_t(kPortlet2Version) && d->VersionLetter() == 'B'))) {
            if (services_.upgradeFirmware) services_.upgradeFirmware(index);
        }
        if (d->DeviceType() == PlindoInterface::kOstro) {
            d->CopySensorFilesToDevice(savedSettings.get());
            savedSettings.reset();
        }
        // The upgrade may have dropped the device.
        if (FindInterface(index) == d) d->DetectSensors(keepUnplugged != 0);
    }
    ChangeFlag(kChangeRunState);
}

void PlindoManager::RemoveGoneInterface(int deviceIndex) {
    // The run's poll may not have seen the stream break off yet: without the interface it would find
    // nothing to read and the run would go on, silent.
    PlindoInterface* d = FindInterface(deviceIndex);
    if (d && d->IsRunPrepared()) {
        goneRunText_ = d->StreamFailedText();
        runInterfaceGone_ = true;
        // Its last samples, already in its buffers, go into the run before it goes.
        DeliverHeldOf(d);
    }
    RemoveInterface(deviceIndex, true);
}

void PlindoManager::ScanDevices() {
    for (int i = 0; i < kLinkDeviceIndexes && !scanSuspended; ++i) {
        uint16_t vendor = 0, product = 0;
        switch (PollUsbDevice(i, &vendor, &product)) {
            case -2:
                RemoveGoneInterface(i);
                ChangeFlag(kChangeRunState);
                break;
            case 1:
                if (PlindoInterface* d = FindInterface(i)) {
                    // Pulled and plugged again between two scans: the interface's handle reaches nothing, so
                    // it goes as a removed one and the next scan finds the device arrived.
                    if (d->CheckDeviceGone()) {
                        RemoveGoneInterface(i);
                        MarkUsbDeviceAbsent(i);
                        ChangeFlag(kChangeRunState);
                    } else {
                        d->DetectSensors(keepUnplugged != 0);
                    }
                }
                break;
            case -1: DeviceArrived(i, vendor, product); break;
            default: break;
        }
    }
}

int PlindoManager::Poll() {
    if (serviceBusy_) return 0;
    serviceBusy_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{serviceBusy_};

    if (pendingDetach) {
        if (DataManager* dm = DataManager::Get()) dm->DetachSource(pendingDetach);
        pendingDetach = 0;
    }
    if (refreshRequest_) {
        refreshRequest_ = false;
        RefreshMeasurementManagers(nullptr);
    }
    if (clockPending && InterfaceCount() > 0) {
        clockPending = 0;
        SetClocks();
    }
    for (int i = 0; i < InterfaceCount(); ++i) {
        PlindoInterface* d = InterfaceAt(i);
        if (d->TakeNewLogData()) {
            HideHelpWindow();
            if (d->DeviceType() != PlindoInterface::kOstro) {
                uint8_t options[3] = {1, 1, 1};
                if (AskLogRetrieval(options)) {
                    if (services_.retrieveLogData)
                        services_.retrieveLogData(d, options);
                    else
                        d->RetrieveLogData(options);
                }
            } else if (ShowTransferDialog(d)) {
                return 0;
            }
        }
        // The dialogs above may have dropped interfaces.
        if (i >= InterfaceCount() || InterfaceAt(i) != d) break;
        if (d->TakeFirmwareOutdated()) AskFirmwareOutdated(d);
        if (i >= InterfaceCount() || InterfaceAt(i) != d) break;
        d->Service();
    }
    for (auto* list : {&Balances(), &Spectrophotometers()})
        for (auto& m : *list)
            if (ServiceInstrument(m.get())) ChangeFlag(kChangeRunState);
    if (!scanning) return 0;
    // Sensors that did not answer their id yet are tried again, one read per port and tick at most.
    for (int i = 0; i < InterfaceCount(); ++i) InterfaceAt(i)->ServiceIdentification(keepUnplugged != 0);
    const uint32_t now = platform::TickCount();
    if (!scannedOnce_ || platform::TicksSince(lastScanTick_, now) >= kScanIntervalMs) {
        scannedOnce_ = true;
        lastScanTick_ = now;
        ScanDevices();
    }
    // A sensor that answers present is no missing sensor: the notice waits for its first tries, and when
    // it is not recognised says so, as the help window does.
    if (noSensorNoticePending && !NextSensor(nullptr) && !NextTimer(nullptr) && Balances().empty() &&
        Spectrophotometers().empty() && !IdentifyingSensors()) {
        noSensorNoticePending = 0;
        MessageOptions options;
        SetButtons(options, veltrix_texts::kTextOk, 0);
        const WString unrecognised = UnrecognisedSensorText();
        if (!unrecognised.IsEmpty()) {
            ShowMessage(unrecognised.c_str(), kMessageWarning, &options, nullptr);
            // The box answered, the help window goes on saying so while the sensors stay unrecognised.
            ShowUnrecognisedSensors();
        } else
            ShowMessage(LoadResString(veltrix_texts::kTextNoSensorFound).c_str(), 1, &options, nullptr);
    }
    return 0;
}

// ---- Sensors plugged from outside ----------------------------------------------------------------

PlindoSensor* PlindoManager::SensorPlugged(int sensorId) {
    if (sensorId == 0) {
        HideHelpWindow();
        return nullptr;
    }
    PlindoSensor* sensor = InterfaceManager::AddSensor(sensorId, this, NextManagerKey());
    if (sensor) {
        Notify(2, sensor, 0);
        sensor->AssignDisplays();
        Notify(3, sensor, 0);
    }
    return sensor;
}
