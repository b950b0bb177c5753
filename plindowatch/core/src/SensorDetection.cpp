#include "plindowatch/SensorDetection.h"

#include <algorithm>

#include "base/Registry.h"

namespace {

constexpr uint32_t kQueryRemove = 0x8001, kQueryRemoveFailed = 0x8002, kRemovePending = 0x8003,
                   kRemoveComplete = 0x8004;
constexpr int kStatusBytes = 16;
constexpr int kStatusAttachedByte = 10;
constexpr int kStatusBusyByte = 1;

bool IsFamilyId(uint32_t id) { return (id >> 16) == 0x3FA6 || (id >> 16) == 0x3FA7; }

}  // namespace

RunningAppList SelectRunningApps(const std::vector<std::pair<uint32_t, platform::ipc::PeerId>>& replies,
                                 uint32_t wanted) {
    RunningAppList list;
    for (const auto& [id, peer] : replies) {
        if (int(list.size()) < kMaxRunningApps && IsFamilyId(id) && (wanted == 0 || wanted == id))
            list.push_back({id, peer});
        if (wanted != 0 && id == wanted) break;
    }
    return list;
}

bool VeltrixStatusBoard::Update(int senderPid, uint64_t status) {
    if (status == 0)
        bySender_.erase(senderPid);
    else
        bySender_[senderPid] = status;
    return Running();
}

bool VeltrixStatusBoard::Running() const { return !bySender_.empty(); }

SensorDetection::SensorDetection(DetectionHost& host, const SensorWorkbookMap& map) : host_(host), map_(map) {}

SensorDetection::~SensorDetection() {
    for (int i = 0; i < kLinkDeviceIndexes; ++i) Empty(i);
}

PlindoDriver* SensorDetection::Driver(int index) const {
    return index >= 0 && index < kLinkDeviceIndexes ? slots_[size_t(index)].driver.get() : nullptr;
}

int32_t SensorDetection::KnownId(int index, int port) const {
    if (index < 0 || index >= kLinkDeviceIndexes || port < 0 || port >= kPlindoMaxPorts) return 0;
    return known_[size_t(index)][size_t(port)];
}

void SensorDetection::Empty(int index) {
    Slot& slot = slots_[size_t(index)];
    if (slot.driver) slot.driver->Close();
    slot.driver.reset();
    slot.portCount = 0;
}

void SensorDetection::OnDeviceChange(uint32_t event, intptr_t handle) {
    switch (event) {
        case kQueryRemove:
            pending_ = true;
            // Each owner of a link to the device closes it, so that the device can go.
            if (handle >= 0)
                for (int i = 0; i < kLinkDeviceIndexes; ++i)
                    if (slots_[size_t(i)].driver && slots_[size_t(i)].driver->GetHandle() == handle) Empty(i);
            break;
        case kRemovePending: pending_ = true; break;
        case kQueryRemoveFailed:
        case kRemoveComplete: pending_ = false; break;
        default: break;
    }
    if (!pending_) ScanInterfaces();
}

void SensorDetection::ScanInterfaces() {
    for (int i = 0; i < kLinkDeviceIndexes; ++i) {
        uint16_t vendor = 0, product = 0;
        const int state = PollUsbDevice(i, &vendor, &product);
        if (state == -1)
            NewInterface(i, product);
        else if (state == -2 && slots_[size_t(i)].driver)
            Empty(i);
    }
}

void SensorDetection::NewInterface(int index, uint16_t product) {
    Slot& slot = slots_[size_t(index)];
    slot.driver = std::make_unique<PlindoDriver>(true);
    slot.portCount = 0;
    // A link that does not open leaves the device marked present: ignored until plugged in again.
    if (!slot.driver->Open(index)) {
        slot.driver.reset();
        return;
    }
    PlindoInterfaceInfo info;
    if (!slot.driver->GetInterfaceInfo(&info, product, false)) {
        Empty(index);
        MarkUsbDeviceAbsent(index);  // tried again at the next scan
        return;
    }
    slot.portCount = std::min<int>(info.portCount, kPlindoMaxPorts);
    known_[size_t(index)].fill(0);
    if (info.logFiles && HoldsLoggedData(*slot.driver, info)) {
        const RunningAppList all = host_.FindRunningApp(0);
        const RunningAppList veltrix = host_.FindRunningApp(kVeltrixAppId);
        if (!veltrix.empty()) {
            host_.SetForeground(veltrix.front());
        } else if (all.size() <= 1) {
            WriteLastInterface();
            host_.StartVeltrix(WString());
            // The sensors attached now go to the new experiment: recorded, not handled.
            PollSensorPorts(slot.driver.get());
        }
    }
    const int id = PollSensorPorts(slot.driver.get());
    if (id > 0) {
        WriteLastInterface();
        HandleSensor(id);
    }
}

bool SensorDetection::HoldsLoggedData(PlindoDriver& driver, const PlindoInterfaceInfo& info) {
    // The datalogger's new-file marker stays: Veltrix clears it when it takes the file.
    if (info.datalogger) return driver.CheckNewFileMarker(false);
    uint16_t dataSheetFiles = 0, dataFiles = 0;
    return driver.GetLogFileCounts(&dataSheetFiles, &dataFiles) && dataFiles != 0;
}

int SensorDetection::PollSensorPorts(PlindoDriver* driver) {
    if (!driver || driver->GetHandle() == kInvalidLinkHandle) return 0;
    const int index = driver->GetIndex();
    if (index < 0 || index >= kLinkDeviceIndexes || slots_[size_t(index)].driver.get() != driver) return 0;
    const int portCount = slots_[size_t(index)].portCount;
    auto& known = known_[size_t(index)];
    int result = 0;
    for (int port = portCount - 1; port >= 0; --port) {
        uint8_t status[kStatusBytes] = {};
        const bool read = driver->GetStatus(port, status);
        if (known[size_t(port)] == 0) {
            // Right after Veltrix has ended nothing is taken up: a sensor plugged in then is found, and
            // offered, at the next tick.
            if (quiet_) continue;
            if (!read || status[kStatusAttachedByte] == 0) continue;
            // Byte 1 ends the round for this interface; the interfaces repeat the presence flag there,
            // which is no reason to skip the sensor.
            if (status[kStatusBusyByte] != 0 && status[kStatusBusyByte] != status[kStatusAttachedByte]) return 0;
            const int id = driver->ReadSensorId(port);
            if (id > 0) {
                known[size_t(port)] = id;
                result = id;
            }
        } else if (!read || status[kStatusAttachedByte] == 0) {
            known[size_t(port)] = 0;
            if (!quiet_) return -2;
        }
    }
    return result;
}

void SensorDetection::OnTimer() {
    if (!pending_ && !veltrixRunning_) {
        for (int i = 0; i < kLinkDeviceIndexes; ++i) {
            PlindoDriver* driver = slots_[size_t(i)].driver.get();
            if (!driver) continue;
            const int id = PollSensorPorts(driver);
            if (id > 0) {
                WriteLastInterface();
                HandleSensor(id);
            }
        }
    }
    quiet_ = false;
}

int SensorDetection::HandleSensor(int32_t sensorId) {
    if (quiet_) return 0;
    const bool genericAllowed = sensorId != 1128 && sensorId != 1129 && sensorId != 221;
    const bool hasProgram = map_.FindFullScreenApp(sensorId) != nullptr || (genericAllowed && !map_.Programs().empty());
    const bool hasWorkbooks = map_.FindWorkbooks(sensorId) != nullptr;
    // Another program of the family runs: it takes the sensor (never this program's own window).
    const RunningAppList all = host_.FindRunningApp(0);
    if (all.size() > 1) {
        for (const RunningApp& app : all)
            if (app.appId != kPlindowatchAppId) {
                host_.SetForeground(app);
                break;
            }
        return 1;
    }
    const RunningAppList generic = host_.FindRunningApp(kFullScreenAppBase + uint32_t(kGenericSensorId));
    if (!generic.empty()) {
        host_.SetForeground(generic.front());
        return 1;
    }
    const bool veltrixKnown = !map_.VeltrixPath().IsEmpty();
    if (veltrixKnown && !hasProgram && !hasWorkbooks) {
        host_.StartVeltrix(WString());
        return 1;
    }
    if (!veltrixKnown && hasProgram) {
        if (host_.OpenWithFullScreenApp(sensorId) == 0) host_.OpenWithFullScreenApp(kGenericSensorId);
        return 1;
    }
    host_.ShowChooser(sensorId, hasProgram);
    return 1;
}

void SensorDetection::OnVeltrixStatus(int senderPid, uint64_t status) {
    veltrixRunning_ = status_.Update(senderPid, status);
    if (veltrixRunning_) {
        quiet_ = false;
        return;
    }
    // Nothing runs any more. The sensors plugged in now are offered again (the one Veltrix was started for
    // included): forgotten here, they are found anew once the moment after Veltrix's end, in which nothing
    // is started, has passed.
    for (auto& ports : known_) ports.fill(0);
    quiet_ = true;
    ScanInterfaces();
}

void SensorDetection::WriteLastInterface() {
    RegistryWriteString(kLastInterfaceKey, kDigitalInterfaceId, nullptr, HKEY_CURRENT_USER);
}
