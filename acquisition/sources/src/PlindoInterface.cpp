// One connected Plindo device: initialisation, sensor detection, datasheet updates, calibration
// transfers, and the sampling of its ports.
#include "acquisition/sources/PlindoInterface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "VeltrixTexts.h"
#include "acquisition/link/DataloggerLanguage.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/SkyvaneSerialLink.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// Holds no functions until SetServiceKeys fills it, so the code that uses it tests isDown and beep
// for null before calling them.
ServiceKeys g_keys;
// The position of PlindoInterface::NextSensor, shared by all interfaces.
int g_interfaceSensorCursor = 0;

// Bytes taken from one port in one read. DeliverHeld divides the driver's ring size by it to bound
// its rounds, so the two sizes belong together.
constexpr int kWorkBuffer = 4096;
// The time a sensor takes to store a written datasheet before it reads back.
constexpr uint32_t kDataSheetStoreMs = 100;

// SensorUnplugged and RemoveAllSensors delete these sensors even when they have data or the caller
// asks to keep unplugged ones; every other id may go to the manager's store.
bool IsTimingSensorId(int id) {
    return id == PlindoSensor::kAnalogAdapter || id == PlindoSensor::kDropTimer || id == PlindoSensor::kDigitalAdapter;
}

bool HasModeSettings(const PlindoSensor* s) {
    return s->GetSensorId() == PlindoSensor::kAnalogAdapter || s->GetSensorId() == PlindoSensor::kDigitalAdapter;
}

}  // namespace

void SetServiceKeys(const ServiceKeys& keys) { g_keys = keys; }

// Control and Shift must both be down; key 0 asks for these two alone, any other value for that
// key as well. Without an installed key reader the answer is false.
bool ServiceChordHeld(int key) {
    if (!g_keys.isDown || !g_keys.isDown(kKeyControl) || !g_keys.isDown(kKeyShift)) return false;
    return key == 0 || g_keys.isDown(key);
}

PlindoInterface::PlindoInterface(IZarvoDataServices* manager, InterfaceManager* interfaceManager)
    : manager(manager), interfaceManager(interfaceManager) {}

// Each sensor leaves the lists before it is stored or deleted, so neither list holds a pointer to
// one that is gone. Sensors with data pass to the interface manager's store. The link closes last,
// and a device with log files is first told that the host is leaving.
PlindoInterface::~PlindoInterface() {
    while (!sensors.empty()) {
        PlindoSensor* s = sensors.back();
        int32_t hasData = 0;
        const bool keep = manager && manager->HasData(s->GetId(), &hasData) == 0 && hasData;
        Detach(s);
        KeepOrDelete(s, keep);
    }
    if (opened) {
        if (info.logFiles) driver.SetHostConnected(false);
        driver.Close();
    }
}

bool PlindoInterface::ChordHeld(int key) const {
    if (!g_keys.isDown || !g_keys.isDown(kKeyControl) || !g_keys.isDown(kKeyShift)) return false;
    return key == 0 || g_keys.isDown(key);
}

void PlindoInterface::ShowStatus(const WString& text) { ShowStatus(text.c_str()); }

void PlindoInterface::ShowStatus(const char16_t* text) {
    if (!manager) return;
    MessageOptions options{};
    CopyText(options.button1, 128, u"OK");
    manager->ShowMessage(text, 5, &options, nullptr);
}

// Opens the link or takes over one already open, learns the device type, then compares versions
// and prepares logs and clock. False comes back only when the link does not open or the product id
// cannot be read; a missing version or log count leaves the interface usable.
bool PlindoInterface::Initialize(int index, LinkHandle handle, int deviceType) {
    if (handle == kInvalidLinkHandle) {
        if (!driver.Open(index)) return false;
    } else {
        driver.Attach(index, handle);
    }
    // Set before the steps that can still fail, so that the destructor closes the link even when
    // this method returns false further down.
    opened = true;
    deviceIndex = index;
    if (deviceType == 0) {
        uint16_t vendor = 0, product = 0;
        if (!driver.GetVendorProduct(&vendor, &product)) {
            WString text;
            text.Format(u"Interface::Initialize failed to get device descriptor, last error = %d",
                        int(driver.GetLastErrorCode()));
            ShowStatus(text);
            return false;
        }
        deviceType = product;
    }
    driver.GetInterfaceInfo(&info, uint16_t(deviceType), true);
    int8_t major = 0, minor = 0;
    char letter[2] = {};
    if (driver.GetVersionBlock(&major, &minor, letter, 1)) {
        // The major number sits above the low 16 bits, so versions compare as plain integers: 2
        // and 5 give 2 * 65536 + 5 = 131077, or 0x20005. The cast through uint8_t keeps a minor
        // number above 127 from being extended as a negative one.
        deviceVersion = uint32_t(major) * 65536u + uint32_t(uint8_t(minor));
        versionLetter = uint8_t(letter[0]);
    }
    if (deviceType == kWayvin) DataloggerLanguage::Instance().InitialiseDevice(&driver);

    // A device version of 0 means that the version block could not be read or was itself zero;
    // nothing is compared then, and firmwareOutdated is left as it was.
    if (deviceVersion != 0 && interfaceManager) {
        const uint32_t image = uint32_t(interfaceManager->ImageVersion(deviceType));
        switch (deviceType) {
            case kCordvane:
                // Values above 0x1FFFF have a major number of at least 2. Both the image and the
                // device must be there, and the device must carry the letter F, before the two are
                // compared at all.
                if (image > 0x1FFFF && deviceVersion > 0x1FFFF && versionLetter == 'F')
                    firmwareOutdated = deviceVersion < image;
                break;
            case kWayvin:
            case kVoltvane:
                if (image != 0) firmwareOutdated = deviceVersion < image;
                break;
            case kOstro:
                if (image != 0) {
                    driver.VendorRequestIn(131, 0, 0, nullptr, 0);
                    int* components = interfaceManager->ComponentVersions();
                    uint32_t firmware = 0, fpga = 0, power = 0;
                    // Cleared before the query, so a device that does not give its component
                    // versions leaves three zeros and counts as outdated. When it does answer, one
                    // component older than its image is enough.
                    components[0] = components[1] = components[2] = 0;
                    if (!driver.GetComponentVersions(&firmware, &fpga, &power)) {
                        firmwareOutdated = true;
                    } else {
                        components[0] = int(firmware), components[1] = int(fpga), components[2] = int(power);
                        // Images of the FPGA and the power manager are kept under types 0 and 1.
                        firmwareOutdated = firmware < image || fpga < uint32_t(interfaceManager->ImageVersion(0)) ||
                                           power < uint32_t(interfaceManager->ImageVersion(1));
                    }
                }
                break;
            default: break;
        }
    }
    // Control and Shift held while the device is initialised give a beep; with U as well, the
    // firmware is marked outdated whatever the comparison above found, and the component versions
    // are set to zero.
    if (ChordHeld(0)) {
        if (g_keys.beep) g_keys.beep();
        if (ChordHeld(kKeyU)) {
            firmwareOutdated = true;
            if (interfaceManager) std::fill_n(interfaceManager->ComponentVersions(), 3, 0);
        }
    }
    if (info.logFiles) {
        driver.SetHostConnected(true);
        if (deviceType == kOstro) {
            // This device's logs are not counted here: the flag leaves the work to the first
            // Service call that is not busy, which looks at the new file marker instead of the
            // file counts.
            recountLogs = true;
        } else if (!driver.GetLogFileCounts(&dataSheetFiles, &dataFiles)) {
            ShowStatus(u"Interface::Initialize failed to get log file counts.");
        } else if (dataFiles > 0) {
            newLogData = true;
        }
    }
    if (info.clock) {
        uint16_t regional[5];
        BuildPlindoRegionalSettings(regional);
        driver.SetRegionalSettings(regional);
    }
    return true;
}

// One pass over the ports that brings the sensor list in line with what is plugged in. For each
// port the order matters: first a sensor marked during a run leaves, then one whose id has
// changed, and only then is a port without an id identified. A sensor swapped for another is thus
// removed and its successor identified in the same pass. During a run the pass only watches for
// changes, since removing a sensor would alter the lists the run reads.
void PlindoInterface::DetectSensors(bool keepUnplugged) {
    if (busy) return;
    if (!samplingList.empty()) {
        WatchRunSensors();
        return;
    }
    for (int port = 0; port < info.portCount && port < kPortIds; ++port) {
        uint8_t status[16] = {};
        if (!driver.GetStatus(port, status)) {
            ShowStatus(u"Failed to get sensor status from Plindo device.");
            // A port that gives no status ends the whole scan. The ports after it keep their
            // recorded sensors and are not taken for empty.
            return;
        }
        const bool present = status[10] != 0;
        // The sensor that went or changed during the run leaves first: the one there now may be another.
        if (rereadPorts[port]) {
            rereadPorts[port] = false;
            // The id can already be 0 here, for instance when the sensor was removed in between;
            // then there is nothing to take out.
            if (portSensorIds[port] != 0) SensorUnplugged(port, keepUnplugged);
        }
        // A sensor swapped for another between two scans (no empty port seen) answers another id: the one
        // recorded leaves, so that nothing of the new sensor is taken for it. One that answers no id this
        // once is not taken for another one.
        if (present && portSensorIds[port] != 0) {
            const uint16_t id = driver.ReadSensorId(port);
            if (id != 0 && id != portSensorIds[port]) SensorUnplugged(port, keepUnplugged);
        }
        if (present && portSensorIds[port] == 0) {
            IdentifyPort(port, keepUnplugged);
        } else if (!present) {
            if (portSensorIds[port] != 0) SensorUnplugged(port, keepUnplugged);
            // Copied before the record is cleared, because the message is refreshed from the
            // cleared state: this port must no longer count among the unrecognised ones when the
            // manager is called.
            const bool told = identification[port].told;
            identification[port] = PortIdentification{};
            // The sensor the user was told of is gone: so is the message (or it tells of another one).
            if (told && interfaceManager) interfaceManager->ShowUnrecognisedSensors();
        }
    }
    for (PlindoSensor* s : sensors)
        if (s->IsReady() && s->HasEventRegister() && s->ReadDigitalState(&driver) && interfaceManager)
            interfaceManager->Notify(9, s, 0);
}

// Compares what is plugged in with the id recorded for the port, without changing anything. A port
// out of range or without a recorded id counts as Same, so callers need not test for it. A failed
// status request gives NoAnswer rather than Changed, which keeps a link failure from being
// reported as a pulled sensor.
PlindoInterface::PortCheck PlindoInterface::CheckPortSensor(int port) {
    if (port < 0 || port >= info.portCount || port >= kPortIds || portSensorIds[port] == 0) return PortCheck::Same;
    uint8_t status[16] = {};
    if (!driver.GetStatus(port, status)) return PortCheck::NoAnswer;
    if (status[10] == 0) return PortCheck::Changed;
    // A sensor that answers no id this once is not taken for another one.
    const uint16_t id = driver.ReadSensorId(port);
    return id == 0 || id == portSensorIds[port] ? PortCheck::Same : PortCheck::Changed;
}

// Stops at the first changed port and stores it in changedRunPort; the next ProcessData delivers
// what was confirmed for it and ends with kSensorChanged. While a port is waiting there, no
// further look is taken. The mark in rereadPorts outlasts the run, so that the first full scan
// after it takes the old sensor out.
void PlindoInterface::WatchRunSensors() {
    // The serial link streams on the line its requests would take.
    if (changedRunPort >= 0 || info.deviceType == kSkyvane) return;
    for (PlindoSensor* s : samplingList) {
        const PortCheck check = CheckPortSensor(s->GetPort());
        // A device that does not answer is its stream's to report.
        if (check == PortCheck::NoAnswer) return;
        if (check == PortCheck::Same) continue;
        changedRunPort = s->GetPort();
        rereadPorts[changedRunPort] = true;
        return;
    }
}

// Returns false when a plugged sensor has been pulled or swapped since the last scan. All changed
// ports are marked for the next scan, but the message names only the first, counted from 1: port 0
// is shown as 1. While the interface is busy nothing is checked and the answer is true, and a port
// that does not answer does not count as changed.
bool PlindoInterface::CheckSensorsBeforeRun(bool tell) {
    if (busy) return true;
    int firstChanged = -1;
    for (PlindoSensor* s : sensors) {
        if (!s->IsReady() || CheckPortSensor(s->GetPort()) != PortCheck::Changed) continue;
        rereadPorts[s->GetPort()] = true;
        if (firstChanged < 0) firstChanged = s->GetPort();
    }
    if (firstChanged >= 0 && tell && manager) {
        WString text;
        text.FormatId(veltrix_texts::kTextSensorChangedBeforeRun, firstChanged + 1, Name().c_str());
        manager->ShowMessage(text.c_str(), kMessageWarning, nullptr, nullptr);
    }
    return firstChanged < 0;
}

WString PlindoInterface::Name() const {
    unsigned text = veltrix_texts::kTextInterfaceNameOther;
    switch (info.deviceType) {
        case kCordvane: text = veltrix_texts::kTextInterfaceNameCordvane; break;
        case kWayvin: text = veltrix_texts::kTextInterfaceNameWayvin; break;
        case kVoltvane: text = veltrix_texts::kTextInterfaceNameVoltvane; break;
        case kOstro: text = veltrix_texts::kTextInterfaceNameOstro; break;
        case kSkyvane: text = veltrix_texts::kTextInterfaceNameSkyvane; break;
        default: break;
    }
    WString name = LoadResString(text);
    int same = 0, place = 0;
    // Interfaces of the same type are numbered by their place in the manager's list: with two of
    // one type the second gets " 2", while a single one gets no number. The number follows the
    // list, so it can change when an interface comes or goes.
    for (int i = 0; interfaceManager && i < interfaceManager->InterfaceCount(); ++i) {
        const PlindoInterface* d = interfaceManager->InterfaceAt(i);
        if (d->DeviceType() != DeviceType()) continue;
        ++same;
        if (d == this) place = same;
    }
    if (same > 1 && place > 0) {
        WString number;
        number.Format(u" %d", place);
        name += number;
    }
    return name;
}

// One attempt to find out what is plugged into a port. It succeeds when the port has a recorded id
// afterwards, which MatchExperimentSensors sets; its return value is not used, because a sensor
// the user declined also counts as identified. Each failed attempt raises the count that
// ServiceIdentification uses to space its retries.
void PlindoInterface::IdentifyPort(int port, bool keepUnplugged) {
    PortIdentification& p = identification[port];
    p.lastTry = platform::TickCount();
    const uint16_t id = driver.ReadSensorId(port);
    if (id != 0) {
        WString text;
        text.Format(u"Detected Sensor ID = %d", int(id));
        ShowStatus(text);
        // Cleared first, because MatchExperimentSensors returns without touching it when it finds
        // a known sensor, and a value left from another port would then look like a sensor still
        // waiting.
        newSensorWaits_ = false;
        MatchExperimentSensors(port, id, keepUnplugged);
        // Not a failure to identify: the sensor is asked about at a later scan.
        if (newSensorWaits_) return;
        // A sensor whose datasheet could not be read leaves the port without an id: tried again.
        if (portSensorIds[port] != 0) {
            const bool told = p.told;
            p = PortIdentification{};
            // The message goes, or tells of a sensor still not recognised on another port.
            if (told && interfaceManager) interfaceManager->ShowUnrecognisedSensors();
            return;
        }
    }
    // Tested for equality, not for more, so the user is told once, at the attempt that reaches
    // kIdentifyTries. Later scans still try and still count, but stay silent.
    if (++p.failures != kIdentifyTries) return;
    if (id == 0) ShowStatus(u"Failed to read sensor ID.");
    p.told = true;
    if (interfaceManager) interfaceManager->ShowUnrecognisedSensors();
}

// True from a port's first failed attempt until it is identified or the user has been told of it.
bool PlindoInterface::IsIdentifying() const {
    for (int port = 0; port < kPortIds; ++port)
        if (identification[port].failures > 0 && !identification[port].told && portSensorIds[port] == 0) return true;
    return false;
}

// Fills the time between scans: it repeats only attempts that have already failed fewer than
// kIdentifyTries times, at least kIdentifyRetryMs apart. A port with no failure is left to
// DetectSensors, which makes the first attempt.
void PlindoInterface::ServiceIdentification(bool keepUnplugged) {
    CheckWrittenDataSheets();
    if (!samplingList.empty() || busy) return;
    const uint32_t now = platform::TickCount();
    for (int port = 0; port < info.portCount && port < kPortIds; ++port) {
        // The first tries come soon after each other; later ones are the scans' own.
        const PortIdentification& p = identification[port];
        if (p.failures == 0 || p.failures >= kIdentifyTries || portSensorIds[port] != 0) continue;
        if (platform::TicksSince(p.lastTry, now) >= kIdentifyRetryMs) IdentifyPort(port, keepUnplugged);
    }
}

// A written datasheet is read back once the sensor has had its time to store it.
void PlindoInterface::CheckWrittenDataSheets() {
    const uint32_t now = platform::TickCount();
    for (size_t i = 0; i < writtenDataSheets.size();) {
        const WrittenDataSheet& w = writtenDataSheets[i];
        if (platform::TicksSince(w.written, now) < kDataSheetStoreMs) {
            ++i;
            continue;
        }
        // The buffer has exactly the length that was written, so a shorter answer shows up in
        // moved before the contents are compared.
        std::vector<uint8_t> back(w.image.size());
        uint32_t moved = 0;
        if (!driver.VendorRequestIn(1, 0, uint16_t(w.port), back.data(), uint32_t(back.size()), &moved))
            ShowStatus(u"LoadSensorDataSheet: Failed to read data sheet after writing to sensor.");
        else if (moved != back.size())
            ShowStatus(u"LoadSensorDataSheet: Failed to read correct length after writing.");
        else if (back != w.image)
            ShowStatus(u"LoadSensorDataSheet: Failed to verify data sheet after writing to sensor.");
        // The entry goes whatever the check found: a failure is reported once and not retried. The
        // index stays where it is, because the next entry moves into the freed place, and w must
        // not be used after this line.
        writtenDataSheets.erase(writtenDataSheets.begin() + ptrdiff_t(i));
    }
}

// Gives the port a sensor object in one of three ways, tried in order: an unplugged sensor of this
// interface with the same id, one from the manager's store, or a new one. The first two keep their
// settings and send their calibration to the device, while a new one reads its calibration from
// it. Null means that no object was added; the port may still have its id recorded, when the user
// declined the sensor.
PlindoSensor* PlindoInterface::MatchExperimentSensors(int port, int sensorId, bool keepUnplugged) {
    PlindoSensor* match = nullptr;
    for (PlindoSensor* s : sensors)
        if (!s->IsReady() && s->GetSensorId() == sensorId) {
            match = s;
            break;
        }
    if (!match && interfaceManager) {
        match = interfaceManager->TakeStoredSensor(sensorId);
        // The sensor is taken out of the store and belongs to this interface from here on; the
        // destructor or a removal passes it on or deletes it.
        if (match) sensors.push_back(match);
    }
    if (match) {
        ShowStatus(u"Found matching sensor in experiment.");
        match->SetPort(port);
        // The device states its shortest period in milliseconds or microseconds, and the sensor's
        // is in seconds: 5 ms gives 0.005, 500 microseconds give 0.0005. A sensor last used on a
        // faster interface may ask for less than this one can do, so its period is raised to the
        // limit.
        const double shortest = info.shortestPeriod * (info.periodInMilliseconds ? 0.001 : 0.000001);
        if (match->GetSamplePeriod() < shortest) match->SetSamplePeriod(shortest);
        // Must come before RemoveBadSensor. With no id recorded, that method removes every sensor
        // on the port, and the matched one has just been given this port.
        portSensorIds[port] = sensorId;
        RemoveBadSensor(port);
        LoadSensorDataSheet(match, 0);
        if (info.calibrationRecords) {
            TransferCalibrationRecord(match, true);
            TransferCalibrationValues(match, true);
        }
        if (interfaceManager) interfaceManager->Notify(4, match, 0);
        return match;
    }

    // A new sensor the user is asked about waits while another question is up, so that its question never
    // comes over that one: the port stays without an id, and a later scan asks.
    newSensorWaits_ = keepUnplugged && interfaceManager && interfaceManager->NewSensorMustWait(sensorId);
    if (newSensorWaits_) return nullptr;
    RemoveBadSensor(port);
    auto* sensor = new PlindoSensor(manager, port, interfaceManager ? interfaceManager->NextManagerKey() : 0);
    // Without a datasheet from the sensor or the store there is nothing to build measurements
    // from. The port keeps id 0, so IdentifyPort counts a failure and the port is tried again.
    if (!LoadSensorDataSheet(sensor, 0)) {
        delete sensor;
        return nullptr;
    }
    // Recorded before the user is asked. If the user declines, the object goes but the id stays,
    // and later scans do not ask again until the sensor is unplugged or swapped.
    portSensorIds[port] = sensor->GetSensorId();
    if (keepUnplugged && interfaceManager && !interfaceManager->ConfirmNewSensor(sensor)) {
        delete sensor;
        return nullptr;
    }
    sensors.push_back(sensor);
    if (interfaceManager) {
        interfaceManager->MakeUniqueName(sensor);
        interfaceManager->Notify(2, sensor, 0);
    }
    sensor->AssignDisplays();
    if (info.calibrationRecords) {
        TransferCalibrationRecord(sensor, false);
        TransferCalibrationValues(sensor, false);
    }
    if (interfaceManager) interfaceManager->Notify(3, sensor, 0);
    return sensor;
}

// Takes the sensor out of both lists without deleting it; the caller then owns it. It must not be
// called from inside a loop over either list, since erasing moves the elements: SensorUnplugged
// leaves its loop first, and others gather the sensors in a list of their own.
void PlindoInterface::Detach(PlindoSensor* sensor) {
    std::erase(sensors, sensor);
    std::erase(samplingList, sensor);
}

// HasData returns 0 on success and puts the answer in its second argument, so a failed query
// counts as no data.
bool PlindoInterface::SensorHasData(PlindoSensor* sensor) {
    int32_t hasData = 0;
    return manager && manager->HasData(sensor->GetId(), &hasData) == 0 && hasData;
}

// Ends this interface's ownership of a sensor that Detach has already taken out of the lists. A
// kept one loses its port, which would mean nothing on another interface, and goes to the store.
// Without an interface manager there is no store, and the sensor is deleted even if keep is set.
// The notice of a deletion goes out first, while the sensor still exists.
void PlindoInterface::KeepOrDelete(PlindoSensor* sensor, bool keep) {
    if (keep && interfaceManager) {
        sensor->SetPort(-1);
        interfaceManager->StoreSensor(sensor);
        interfaceManager->Notify(4, sensor, 0);
        return;
    }
    if (interfaceManager) interfaceManager->Notify(1, sensor, 0);
    delete sensor;
}

void PlindoInterface::SensorUnplugged(int port, bool keepUnplugged) {
    PlindoSensor* sensor = nullptr;
    for (PlindoSensor* s : sensors)
        if (s->GetPort() == port) {
            sensor = s;
            break;
        }
    if (sensor) {
        Detach(sensor);
        const bool keep = (SensorHasData(sensor) || keepUnplugged) && !IsTimingSensorId(sensor->GetSensorId());
        KeepOrDelete(sensor, keep);
    }
    // Done even when no sensor object was found: a sensor the user declined leaves only its id on
    // the port, and without this reset the next sensor plugged in there would not be identified.
    if (port >= 0 && port < kPortIds) portSensorIds[port] = 0;
}

void PlindoInterface::RemoveAllSensors(bool keepUnplugged) {
    while (!sensors.empty()) {
        PlindoSensor* s = sensors.front();
        // Each pass must shorten the list or the loop would not end, so the size is compared and
        // the front sensor is taken out directly if it did not.
        const size_t before = sensors.size();
        SensorUnplugged(s->GetPort(), keepUnplugged);
        if (sensors.size() == before) {  // a sensor without a port of its own
            Detach(s);
            KeepOrDelete(s, (SensorHasData(s) || keepUnplugged) && !IsTimingSensorId(s->GetSensorId()));
        }
    }
}

// Removes a sensor for good, without asking whether it has data. The id recorded for its port
// stays, so as long as the same sensor is plugged in, the next scan does not bring it back.
void PlindoInterface::RemoveSensor(PlindoSensor* sensor) {
    if (info.deviceType == kOstro && (sensor->GetSensorId() == PlindoSensor::kOstroInternalA ||
                                      sensor->GetSensorId() == PlindoSensor::kOstroInternalB))
        SetPortSamplePeriod(kOstroInternalPort, 0, 0, false);
    Detach(sensor);
    if (interfaceManager) interfaceManager->Notify(1, sensor, 0);
    delete sensor;
}

void PlindoInterface::RemoveBadSensor(int port) {
    const int recorded = PortSensorId(port);
    // Gathered first, because RemoveSensor erases from the list this loop runs over.
    std::vector<PlindoSensor*> bad;
    for (PlindoSensor* s : sensors)
        if (s->GetPort() == port && (recorded == 0 || s->GetSensorId() != recorded)) bad.push_back(s);
    for (PlindoSensor* s : bad) {
        ShowStatus(u"Datasheet read error - removing bad extraneous sensor.");
        RemoveSensor(s);
    }
}

// Chooses between two datasheets, the one read from the sensor (or from a log file, when the
// sensor is not plugged in and a handle is given) and the one in the program's store. The store's
// is used when the sensor's is missing, older or overruled by the service keys; otherwise the
// sensor's is. The sheet then gets its texts in the program's language and is loaded, and the side
// that was behind is brought up to date. False means that neither source had a sheet.
bool PlindoInterface::LoadSensorDataSheet(PlindoSensor* sensor, uint16_t logHandle) {
    bool forceUpdate = false;
    if (ChordHeld(0)) {
        if (g_keys.beep) g_keys.beep();
        forceUpdate = ChordHeld(kKeyU);
        if (ChordHeld(kKeyR) && sensor->IsReady()) driver.SensorCommand(sensor->GetPort(), 6);
    }
    std::unique_ptr<SensorDataSheet> own;
    // The id is refined in steps: the object's own, then the one the sensor answered, then the one
    // in its datasheet. The last one known selects the sheet in the store.
    int id = sensor->GetSensorId();
    if (sensor->IsReady()) {
        WString message;
        uint16_t readId = 0;
        own = driver.ReadSensorDataSheet(sensor->GetPort(), &readId, message);
        if (!own) ShowStatus(message);
        if (readId) id = readId;
    } else if (logHandle) {
        uint32_t size = 0;
        WString handleLine;
        if (!driver.GetLogFileSize(logHandle, &size)) {
            // The size comes from the device, so it is capped at kMaxDataSheetSize before a buffer
            // of that size is made.
            ShowStatus(u"LoadSensorDataSheet: Failed to get sensor data sheet file size.");
        } else if (size = std::min<uint32_t>(size, kMaxDataSheetSize); !driver.SetLogFilePosition(logHandle, 0)) {
            ShowStatus(u"LoadSensorDataSheet: Failed to set sensor data sheet file position.");
        } else {
            std::vector<uint8_t> bytes(size);
            if (driver.ReadLogFile(logHandle, bytes.data(), size) != size) {
                ShowStatus(u"LoadSensorDataSheet: Failed to read sensor data sheet file.");
                handleLine.Format(u"logFileHandle = %04X, error = x%08X", unsigned(logHandle),
                                  unsigned(driver.GetDriverError()));
                ShowStatus(handleLine);
            } else {
                own = std::make_unique<SensorDataSheet>();
                // A sheet that does not parse is treated like one that could not be read, so the
                // store's copy can take its place.
                if (!own->Parse(bytes.data(), bytes.size())) own.reset();
            }
        }
    }
    if (own) id = own->sensorId;

    std::unique_ptr<SensorDataSheet> stored = interfaceManager ? interfaceManager->ReadDataSheet(id) : nullptr;
    SensorDataSheet* use = own.get();
    bool writeBack = false, toStore = false;
    if (stored) {
        // With version 5 in the store and 3 in the sensor, the store's sheet is used and written
        // to the sensor. With 3 and 5, the sensor's is used and goes to the store. With equal
        // versions neither side is rewritten, unless the texts change below or the update is
        // forced.
        const bool update = !own || forceUpdate || stored->ParseVersion() > own->ParseVersion();
        if (update) {
            ShowStatus(u"LoadSensorDataSheet: Need to update the sensor data sheet.");
            use = stored.get();
            // These pointers lead into the stored sheet, so the coefficients set through them
            // become part of what is loaded and written back. Without this step an update would
            // replace the sensor's own calibration with the general one of the store.
            DataSheetParams* target[kMaxDataSheetMeasurements];
            const int n = stored->CollectCalibrations(target, kMaxDataSheetMeasurements);
            auto setCoefficients = [](DataSheetParams* p, const double* c) {
                for (int k = 0; k < 4; ++k) p->constants[size_t(k)] = c[k];
                p->constantCount = std::max(p->constantCount, 4);
            };
            if (!own || forceUpdate) {
                if (sensor->IsReady() && n > 0) {
                    std::vector<uint8_t> region(size_t(n) * 16);
                    uint32_t moved = 0;
                    // With no sheet of its own to copy from, or with a forced update, the sensor
                    // is asked for its coefficients directly: 16 bytes for each calibration, four
                    // little-endian 32-bit numbers in units of 1/65536, so that 98304 reads as
                    // 1.5. If the request fails or comes back short, the stored sheet keeps the
                    // coefficients it has.
                    if (driver.VendorRequestIn(195, 1, uint16_t(sensor->GetPort()), region.data(),
                                               uint32_t(region.size()), &moved) &&
                        moved == region.size())
                        for (int i = 0; i < n; ++i) {
                            double c[4];
                            for (int k = 0; k < 4; ++k)
                                c[k] = platform::LoadLeI32(&region[size_t(i * 16 + k * 4)]) / 65536.0;
                            setCoefficients(target[i], c);
                        }
                }
            } else {
                DataSheetParams* source[kMaxDataSheetMeasurements];
                const int m = own->CollectCalibrations(source, kMaxDataSheetMeasurements);
                // Calibrations are paired by position, as far as both sheets have them; further
                // ones in the stored sheet keep their own values.
                for (int i = 0; i < std::min(n, m); ++i) setCoefficients(target[i], source[i]->constants.data());
            }
            writeBack = true;
        } else if (stored->ParseVersion() < own->ParseVersion()) {
            toStore = true;
        }
    } else if (own) {
        toStore = true;
    }
    if (!use) {
        // The object still learns the id that was found, although it has no measurements from a
        // sheet.
        sensor->SetSensorId(id);
        return false;
    }

    // The low ten bits of a language id are the primary language, so regional variants compare as
    // equal: 0x0409 and 0x0809 both give 9.
    const unsigned program = GetPrimaryLanguageId() & 0x3FFu;
    const unsigned sheetLanguage = use->textLanguage & 0x3FFu;
    if (program == kEnglish) {
        if (sheetLanguage != 0 && sheetLanguage != kEnglish) {
            use->ResetLocalizedTexts();
            writeBack = true;
        }
    } else if (program != sheetLanguage) {
        use->ResetLocalizedTexts();
        LoadDataSheetTexts(*use);
        // Written back only if texts in the program's language were really found. Otherwise the
        // sheet's language would still differ at the next load, and the sensor would be written
        // again each time to no effect.
        if ((use->textLanguage & 0x3FFu) == program) writeBack = true;
    } else {
        LoadDataSheetTexts(*use);
    }

    // Comes after the coefficients and texts are settled, so that the sensor is loaded with the
    // same contents that may be written to it below. A failed write is reported but does not
    // change the result, as the sensor can work from the loaded sheet.
    sensor->LoadFromDataSheet(*use);

    if (writeBack && sensor->IsReady()) {
        std::vector<uint8_t> image(kMaxDataSheetSize);
        size_t produced = 0;
        if (!use->Serialize(image.data(), image.size(), &produced)) {
            ShowStatus(u"LoadSensorDataSheet: Failed to pack the data sheet for writing.");
        } else {
            const bool skyvane = info.deviceType == kSkyvane;
            if (skyvane && manager)
                manager->ShowMessage(u"Updating sensor data sheet - please stand by.", 2, nullptr, nullptr);
            const int port = sensor->GetPort();
            if (!driver.WriteSensorMemory(port, image.data(), uint32_t(produced))) {
                ShowStatus(u"LoadSensorDataSheet: Failed to write data sheet to sensor.");
            } else {
                // Read back and compared by a later service tick: the window never waits for the sensor.
                image.resize(produced);
                writtenDataSheets.push_back({port, std::move(image), platform::TickCount()});
            }
            if (skyvane && manager) manager->ShowMessage(u"Data sheet update complete.", 0, nullptr, nullptr);
        }
    }
    if (toStore && own && interfaceManager) interfaceManager->WriteDataSheet(stored.get(), own.get());
    return true;
}

// The record is first read from the sensor in either direction, and it must carry this sensor's
// id, low byte first: 0x6B, 0x04 gives 1131. Towards the sensor the same ten bytes are written
// back; in the other direction nothing is stored here, and the manager's listeners get notice 5.
bool PlindoInterface::TransferCalibrationRecord(PlindoSensor* sensor, bool toSensor) {
    if (!info.calibrationRecords || !sensor) return false;
    uint8_t record[10] = {};
    if (!driver.ReadCalibrationRecord(sensor->GetPort(), record)) return false;
    if ((record[0] | record[1] << 8) != sensor->GetSensorId()) return false;
    // The calibration state past the id is the sensor's own: carried as the record's bytes.
    if (toSensor) return driver.WriteCalibrationRecord(sensor->GetPort(), record);
    if (interfaceManager) interfaceManager->Notify(5, sensor, 0);
    return true;
}

// Copies the constants of the calibrated measurements to or from the sensor: four where the
// conversion is 7, one for measurement 7 of sensor 1131, none elsewhere. The first failure ends
// the walk, and measurements before it have already been transferred.
bool PlindoInterface::TransferCalibrationValues(PlindoSensor* sensor, bool toSensor) {
    if (!info.calibrationRecords || !sensor) return false;
    for (MeasurementDefinition* d = sensor->FirstDefinition(); d; d = d->next) {
        int count = 0;
        if (d->conversion == 7)
            count = 4;
        else if (sensor->GetSensorId() == 1131 && d->id == 7)
            count = 1;
        if (count == 0) continue;
        if (toSensor) {
            if (!driver.WriteCalibrationValues(sensor->GetPort(), d->id, d->constants.data(), count)) return false;
            continue;
        }
        // Read into a local array first, so that a failed request or a zero distance leaves the
        // measurement's constants untouched.
        double read[4] = {};
        if (!driver.ReadCalibrationValues(sensor->GetPort(), d->id, read, count)) return false;
        // A rotary sensor that holds no calibration distance answers 0: a zero scale would turn every count
        // into 0 m, so the linear position keeps its datasheet's pulley.
        if (count == 1 && read[0] == 0.0) continue;
        std::copy_n(read, count, d->constants.data());
    }
    return true;
}

bool PlindoInterface::SetPortSamplePeriod(int port, uint32_t periodUs, int sampleSize, bool startByte) {
    // The device takes the period as a 16-bit number, in milliseconds from 1000 microseconds up
    // and in microseconds below. The limit of 60 s gives at most 60000, which fits. Fractions of a
    // millisecond are cut: 2500 becomes 2 ms, while 500 stays 500 microseconds.
    periodUs = std::min<uint32_t>(periodUs, 60000000u);
    const bool milliseconds = periodUs >= 1000;
    const uint32_t period = milliseconds ? periodUs / 1000 : periodUs;
    return driver.ConfigurePort(port, uint16_t(period), uint16_t(sampleSize), false, startByte, milliseconds, 0);
}

// Adds to the caller's table without clearing it, so counts from several interfaces can be summed
// in one. Groups outside 1 to 9 or beyond the table are left out.
void PlindoInterface::CountRateGroups(int* counters, int tableSize) {
    for (PlindoSensor* s : sensors)
        if (s->IsReady() && s->GetRateGroup() >= 1 && s->GetRateGroup() <= 9 && s->GetRateGroup() < tableSize)
            ++counters[s->GetRateGroup()];
}

void PlindoInterface::StaggerRateGroups(const int* counters, int* nextCounters, int tableSize) {
    for (PlindoSensor* s : sensors) {
        const int g = s->GetRateGroup();
        if (!s->IsReady() || g < 1 || g > 9 || g >= tableSize || counters[g] <= 1) continue;
        // Spreads the sensors of a group evenly over one period: three sensors at 0.03 s start at
        // 0, 0.01 and 0.02 s. nextCounters holds the place of the next one and must start from
        // zero; a group of one keeps its offset.
        s->SetStartOffset(s->GetSamplePeriod() * nextCounters[g] / counters[g]);
        ++nextCounters[g];
    }
}

void PlindoInterface::SendSettingsBeforePeriod(PlindoSensor* sensor) {
    if (HasModeSettings(sensor)) sensor->SetMode(sensor->GetMode(), &driver);
}

void PlindoInterface::SendSettingsAfterPeriod(PlindoSensor* sensor) {
    if (sensor->HasRateParameter()) sensor->SendRate(&driver);
}

// Builds the list of sensors that take part in the run and sets up their ports. From here on a
// filled samplingList is what the other methods take as a run under way: scans only watch, and
// settings are refused. The result is -1 when no sensor takes part or a port cannot be set up.
int PlindoInterface::PrepareSampling() {
    samplingList.clear();
    for (PlindoSensor* s : sensors) {
        if (!s->IsReady()) continue;
        if (s->GetSensorId() == PlindoSensor::kDigitalAdapter && s->GetMode() == PlindoSensor::kPhotogateMode) {
            // A digital adapter in photogate mode gets its gate set here and is left out of the
            // list, so no port period is set for it below.
            s->SetGateEnable(&driver, -1, s->GetGateMask() == 0);
            continue;
        }
        s->ResetForRun(false);
        samplingList.push_back(s);
    }
    if (samplingList.empty()) return -1;
    for (PlindoSensor* s : samplingList) {
        if (s->GetSampleSize() <= 0) return -1;
        const double p = s->GetSamplePeriod();
        double devicePeriod = p;
        // Periods too long for the port are made from a shorter device period and a decimation
        // count. On the serial device 10 s becomes 1 s with a count of 10; on the others 60 s
        // becomes 5 s with 12. A period at the limit itself, 1 s or 30 s, is sent as it is, with a
        // count of 0.
        if (info.deviceType == kSkyvane) {
            s->SetDecimation(p > 1.0 ? int(std::trunc(p)) : 0);
            if (p > 1.0) devicePeriod = 1.0;
        } else {
            s->SetDecimation(p > 30.0 ? int(std::trunc(p * 0.2)) : 0);
            if (p > 30.0) devicePeriod = 5.0;
        }
        SendSettingsBeforePeriod(s);
        if (!SetPortSamplePeriod(s->GetPort(), uint32_t(devicePeriod * 1000000.0), s->GetSampleSize(),
                                 s->IsEventCapable()))
            return -1;
        SendSettingsAfterPeriod(s);
    }
    return 0;
}

int PlindoInterface::StartSampling(uint16_t startFrame) {
    // One start frame for each port, with 0xFFFF left for ports that have no sensor in the run. A
    // frame is a millisecond, so an offset of 0.01 s after frame 1000 gives 1010; the sum is kept
    // to 16 bits.
    uint16_t frames[kPlindoMaxPorts];
    std::fill_n(frames, kPlindoMaxPorts, uint16_t(0xFFFF));
    for (PlindoSensor* s : samplingList) {
        const int port = s->GetPort();
        if (port < 0 || port >= kPlindoMaxPorts) continue;
        frames[port] = uint16_t(startFrame + int(std::trunc(s->GetStartOffset() * 1000.0)));
    }
    if (!driver.StartStreaming(frames)) return -1;
    // The serial link streams on the line the reader's looks would take.
    if (info.deviceType != kSkyvane)
        for (PlindoSensor* s : samplingList) {
            const int port = s->GetPort();
            if (port >= 0 && port < kPortIds) driver.WatchPortSensor(port, portSensorIds[port]);
        }
    return 0;
}

// One poll of the run: reads what each port holds, checks that the sensor is still the same, and
// delivers. It returns 0, the first stream failure as 704 or 705, kSensorChanged when a sensor
// went, or -1 when nothing is being sampled or a sensor has no sample size.
int PlindoInterface::ProcessData() {
    if (samplingList.empty()) return -1;
    std::vector<uint8_t> work(kWorkBuffer);
    if (changedRunPort >= 0) {
        // The scan has already found this port changed, so nothing new is read from the others.
        // Only bytes confirmed as the old sensor's are delivered before the change is reported.
        for (PlindoSensor* s : samplingList)
            if (s->GetPort() == changedRunPort) DeliverConfirmed(s, work.data(), 0);
        return ReportChangedRunPort();
    }
    int failure = 0;
    for (PlindoSensor* s : sensors) {
        // Asked before every port, because delivering the samples of the one before may have ended
        // the run.
        if (IsAcquisitionStopping()) break;
        if (!s->IsReady()) continue;
        const int size = s->GetSampleSize();
        if (size <= 0) return -1;
        int count = 0;
        if (!driver.ReadChannelData(s->GetPort(), work.data(), kWorkBuffer, size, &count)) {
            // Whether the run stops for it is the interface manager's to say, and so is the message; what
            // the other ports already hold is still delivered.
            if (failure == 0) failure = driver.GetStreamError() == kPlindoStreamOverrun ? 705 : 704;
            continue;
        }
        if (count <= 0) continue;
        // A sensor pulled since the scan's last look leaves its port streaming what nothing reads, and one
        // swapped for another streams the other's samples: the bytes read are checked against the port
        // before they are kept, and none of a port gone or changed is.
        // Bytes the reader confirmed as the old sensor's came before the change and are kept.
        if (RunSensorWent(s)) {
            DeliverConfirmed(s, work.data(), count);
            return ReportChangedRunPort();
        }
        DeliverSamples(s, work.data(), count);
    }
    return failure;
}

void PlindoInterface::DeliverSamples(PlindoSensor* s, uint8_t* bytes, int count) {
    if (count <= 0) return;
    if (s->IsEventCapable()) {
        if (interfaceManager) interfaceManager->DeliverTimerEvents(s, bytes, count, nullptr, 0);
    } else {
        s->ProcessSamples(bytes, count, nullptr, 0);
    }
}

// ConfirmedBytes counts from the current read position and is negative when the last read went
// past the confirmed part. With 100 bytes read, an answer of -30 leaves 70 confirmed, of which 68
// are delivered for samples of 4 bytes. With 50, all 100 are delivered and 48 more are taken from
// the buffer. Only whole samples go on, since a cut one would mix two sensors' bytes.
void PlindoInterface::DeliverConfirmed(PlindoSensor* s, uint8_t* work, int read) {
    const int size = s->GetSampleSize();
    if (size <= 0) return;
    // Of the `read` bytes just read, those within the confirmed ones; then what the buffer still holds of them.
    const int64_t confirmed = driver.ConfirmedBytes(s->GetPort());
    const int64_t ofRead = std::clamp<int64_t>(read + confirmed, 0, read);
    DeliverSamples(s, work, int(ofRead / size * size));
    if (confirmed <= 0 || read > ofRead) return;
    int64_t rest = confirmed / size * size;
    while (rest > 0) {
        int count = 0;
        // The largest whole number of samples that fits the work buffer: for samples of 6 bytes
        // 4092, not 4096.
        const int want = int(std::min<int64_t>(rest, kWorkBuffer / size * size));
        if (!driver.ReadChannelData(s->GetPort(), work, want, size, &count) || count <= 0) return;
        DeliverSamples(s, work, count);
        rest -= count;
    }
}

// Less than one whole sample does not count, as it could not be delivered and DeliverHeld would go
// round for nothing.
bool PlindoInterface::HoldsSamples() {
    for (const PlindoSensor* s : samplingList)
        if (s->GetSampleSize() > 0 && driver.HeldBytes(s->GetPort()) >= s->GetSampleSize()) return true;
    return false;
}

void PlindoInterface::DeliverHeld() {
    // One poll delivers at most a work buffer per port.
    for (int round = 0; round <= kPlindoRingBufferSize / kWorkBuffer && HoldsSamples(); ++round)
        if (ProcessData() == kSensorChanged || IsAcquisitionStopping()) break;
}

// More than a query: a changed port is also recorded for ReportChangedRunPort and marked for the
// next scan, so the caller must go on to end the run.
bool PlindoInterface::RunSensorWent(const PlindoSensor* s) {
    if (info.deviceType == kSkyvane) return false;
    const int port = s->GetPort();
    // A device that does not answer is its stream's to report.
    if (CheckPortSensor(port) != PortCheck::Changed) return false;
    changedRunPort = port;
    rereadPorts[port] = true;
    return true;
}

// The serial device is named by its configured port, or by its own name if none is configured, so
// the message has a place to show.
WString PlindoInterface::ConnectionName() const {
    if (info.deviceType != kSkyvane) return WString(u"USB");
    const WString port = SkyvaneSerialLink::ConfiguredPortName();
    return port.IsEmpty() ? LoadResString(veltrix_texts::kTextInterfaceNameSkyvane) : port;
}

WString PlindoInterface::StreamFailedText() const {
    // Which interface went, where it was, and whether the run before it is kept (a monitoring keeps nothing).
    const DataManager* dm = DataManager::Get();
    const bool monitored = dm && dm->InSamplingDisplayMode();
    WString text;
    text.FormatId(monitored ? veltrix_texts::kTextDeviceStreamFailedMonitoring : veltrix_texts::kTextDeviceStreamFailed,
                  Name().c_str(), ConnectionName().c_str());
    return text;
}

void PlindoInterface::ReportStreamFailed() {
    if (manager) manager->ShowMessage(StreamFailedText().c_str(), 3, nullptr, nullptr);
}

int PlindoInterface::ReportChangedRunPort() {
    // A run only monitored keeps nothing: the message says so rather than promise what was recorded.
    const DataManager* dm = DataManager::Get();
    const bool monitored = dm && dm->InSamplingDisplayMode();
    WString text;
    text.FormatId(
        monitored ? veltrix_texts::kTextSensorChangedDuringMonitoring : veltrix_texts::kTextSensorChangedDuringRun,
        changedRunPort + 1, Name().c_str());
    // Cleared only after the text has used it, so that the next run starts with no port waiting.
    // The mark in rereadPorts stays for the scan that follows.
    changedRunPort = -1;
    if (manager) manager->ShowMessage(text.c_str(), kMessageWarning, nullptr, nullptr);
    return kSensorChanged;
}

// Used before StopSampling when the last samples are to be part of the run. Every port is told the
// stop frame, the driver takes in what is still on its way, and the held samples are delivered
// while samplingList is still filled; ProcessData would return at once without it.
void PlindoInterface::TakeRestBeforeStop(uint16_t stopFrame) {
    if (samplingList.empty() || !driver.IsStreaming()) return;
    for (PlindoSensor* s : sensors) driver.RequestStop(s->GetPort(), uint16_t(int16_t(stopFrame)));
    stopRequested_ = true;
    driver.TakeInRest();
    DeliverHeld();
}

int PlindoInterface::StopSampling(uint16_t stopFrame) {
    if (samplingList.empty()) return -1;
    // Read and cleared together, so the flag does not carry over to the next run. If the ports
    // were already asked to stop, the stream is only ended; otherwise each port is stopped here
    // with the stop frame.
    const bool requested = std::exchange(stopRequested_, false);
    if (requested) driver.EndStreaming();
    for (PlindoSensor* s : sensors) {
        if (s->GetDecimation() != 0) TransferCalibrationRecord(s, true);
        if (s->IsReady()) s->SetGateEnable(&driver, -1, false);
        if (!requested) driver.StopStreaming(s->GetPort(), uint16_t(int16_t(stopFrame)));
        // Withdraws the id that StartSampling gave the driver to watch on this port.
        driver.WatchPortSensor(s->GetPort(), 0);
    }
    // Comes last: the empty list ends the run for the other methods, and scans may remove and
    // identify sensors again.
    samplingList.clear();
    return 0;
}

// Takes a single value outside the stream. With refresh, mode and rate settings are sent first to
// sensors that have them, and the others are reset as before a run.
int PlindoInterface::ReadSensorValue(PlindoSensor* sensor, int measurementIndex, double* out, bool refresh) {
    if (refresh) {
        if (HasModeSettings(sensor) || sensor->HasRateParameter()) {
            SendSettingsBeforePeriod(sensor);
            SendSettingsAfterPeriod(sensor);
        } else {
            sensor->ResetForRun(false);
        }
    }
    // The motion sensor answers its single measurement in microseconds.
    if (sensor->GetSensorId() == kMotionSensor) {
        // Index 0 is asked for whatever the caller passed, and the result is scaled to seconds:
        // 5831 becomes 0.005831. A failed read is not scaled, so out is left as ReadNow left it.
        const int result = sensor->ReadNow(&driver, 0, out);
        if (result == 0) *out *= 0.000001;
        return result;
    }
    return sensor->ReadNow(&driver, measurementIndex, out);
}

// Refused while a run is under way, where a change of mode or rate would reach a port that is
// already streaming.
int PlindoInterface::ApplySensorSettings(PlindoSensor* sensor) {
    if (!sensor || !sensor->IsReady() || !samplingList.empty()) return -1;
    SendSettingsBeforePeriod(sensor);
    SendSettingsAfterPeriod(sensor);
    return 0;
}

// Sensors made from log datasheets that are not plugged leave the interface for the store once their
// datasheet file is gone from the device.
void PlindoInterface::ReturnLogSensorsToStore() {
    if (!interfaceManager) return;
    std::vector<int> ids;
    // Relies on the number of datasheet files just recounted by Service; an old count would leave
    // sensors here whose file is gone, or send others away too early.
    for (int i = 0; i < dataSheetFiles; ++i) ids.push_back(GetLogFileSensorID(i));
    std::vector<PlindoSensor*> leaving;
    for (PlindoSensor* s : sensors)
        if (!s->IsReady() && std::find(ids.begin(), ids.end(), s->GetSensorId()) == ids.end()) leaving.push_back(s);
    for (PlindoSensor* s : leaving) {
        Detach(s);
        s->SetPort(-1);
        interfaceManager->StoreSensor(s);
    }
}

// Called regularly; each call does a pending log recount, then handles at most one device event.
// Devices without log files are not asked for events.
void PlindoInterface::Service() {
    if (busy) return;
    if (recountLogs) {
        // Cleared before the attempt, so a count that fails is not repeated at every call.
        recountLogs = false;
        if (info.logFiles) {
            if (info.deviceType == kOstro)
                newLogData = driver.CheckNewFileMarker(true);
            else if (driver.GetLogFileCounts(&dataSheetFiles, &dataFiles))
                ReturnLogSensorsToStore();
        }
    }
    if (!info.logFiles) return;
    const int32_t event = driver.GetDeviceEvent();
    switch (event) {
        case 8:
            if (manager) manager->RemoteCommand(1);
            break;
        case 9:
            if (manager) manager->RemoteCommand(2);
            break;
        case 12:
        case 14:
            for (PlindoSensor* s : sensors)
                if (s->IsReady()) {
                    // 12: the calibration record, 14: the calibration values, both read from the sensor.
                    if (event == 12)
                        TransferCalibrationRecord(s, false);
                    else
                        TransferCalibrationValues(s, false);
                    // Only the first plugged sensor is served, whichever port it is on.
                    break;
                }
            break;
        default: break;
    }
}

// Devices without a clock are passed over, and the result is 0 in either case.
int PlindoInterface::SetClock(uint32_t secondsSince2000, uint16_t frame) {
    if (info.clock) driver.SetClock(frame, secondsSince2000);
    return 0;
}

// Each device type has its own request for this; types not listed here are left alone.
void PlindoInterface::RestartIntoLoader() {
    switch (info.deviceType) {
        case kCordvane: driver.RestartIntoLoader(); break;
        case kWayvin: driver.LoaderControl(101); break;
        case kOstro: {
            const uint8_t data[4] = {1, 1, 3, 0};
            driver.LoaderWrite(256, 0, data, 4);
            break;
        }
        default: break;
    }
}

// Gives the answer once: the flag is cleared as it is read, so a second call returns false until
// new data is found.
bool PlindoInterface::TakeNewLogData() { return std::exchange(newLogData, false); }
bool PlindoInterface::TakeFirmwareOutdated() { return std::exchange(firmwareOutdated, false); }

// Null starts a walk and any other value moves on by one; which sensor is passed does not matter.
// The position is one for all interfaces, so only one walk can go on at a time, and the list must
// not change during it.
PlindoSensor* PlindoInterface::NextSensor(PlindoSensor* previous) {
    g_interfaceSensorCursor = previous ? g_interfaceSensorCursor + 1 : 0;
    return g_interfaceSensorCursor < int(sensors.size()) ? sensors[size_t(g_interfaceSensorCursor)] : nullptr;
}

// Finds unplugged sensors too, and returns the first in list order when several have the same id.
PlindoSensor* PlindoInterface::FindSensor(int sensorId) const {
    for (PlindoSensor* s : sensors)
        if (s->GetSensorId() == sensorId) return s;
    return nullptr;
}

MeasurementManager* PlindoInterface::FindMeasurementManager(int key) const {
    for (PlindoSensor* s : sensors)
        if (s->GetId() == key) return s;
    return nullptr;
}

MeasurementManager* PlindoInterface::FindMeasurementManagerByKey(int combinedKey) const {
    // The upper 16 bits are the manager's key and the lower 16 the measurement's id: 0x00030001
    // means measurement 1 of manager 3. The result is null if either of the two is not found.
    MeasurementManager* m = FindMeasurementManager(combinedKey >> 16);
    return m && m->FindMeasurement(uint16_t(combinedKey & 0xFFFF)) ? m : nullptr;
}
