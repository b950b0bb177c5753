// The watching half of Plindowatch, free of windows: the interface drivers of the ten link device indexes,
// the sensor ids last seen on their ports, and the decision for a newly attached sensor. What it decides
// to do (find, raise or start a program of the family, show the chooser) goes to its host, the window.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "base/SharedKeys.h"
#include "base/WString.h"
#include "platform/ipc/bus.h"
#include "plindowatch/SensorWorkbookMap.h"

// Answers of the family's programs to "QueryZarvoAppID".
inline constexpr uint32_t kVeltrixAppId = 0x3FA60001;
inline constexpr uint32_t kPlindowatchAppId = 0x3FA60002;
inline constexpr uint32_t kFullScreenAppBase = 0x3FA70000;  // + the sensor id
inline constexpr int32_t kGenericSensorId = 65535;          // Quickdeck, for any sensor
inline constexpr int kMaxRunningApps = 8;
// Vendor 0x0945 with products 2, 3, 5 and 6; no serial link.
inline constexpr uint32_t kPlindowatchDeviceMask = 0x6300;
inline constexpr const char16_t* kDigitalInterfaceId = u"{A4CAA30B-6AED-4188-8663-0333188ACA08}";

struct RunningApp {
    uint32_t appId = 0;
    platform::ipc::PeerId peer;
};
using RunningAppList = std::vector<RunningApp>;

// The family's answers kept as FindRunningApp keeps them: at most eight, high word 0x3FA6 or 0x3FA7, only
// `wanted` unless it is 0, and nothing after the first that equals a non-zero `wanted`.
RunningAppList SelectRunningApps(const std::vector<std::pair<uint32_t, platform::ipc::PeerId>>& replies,
                                 uint32_t wanted);

// What the detection asks of the window it runs in.
class DetectionHost {
public:
    virtual ~DetectionHost() = default;
    virtual RunningAppList FindRunningApp(uint32_t wanted) = 0;
    virtual void SetForeground(const RunningApp& app) = 0;
    virtual int StartVeltrix(const WString& workbookPath) = 0;
    virtual int OpenWithFullScreenApp(int32_t sensorId) = 0;
    // Lets the user choose for a sensor: the chooser filled for it, the program buttons shown when
    // hasProgram, the window in front.
    virtual void ShowChooser(int32_t sensorId, bool hasProgram) = 0;
};

// The last status each sender broadcast: Veltrix (or another program saying it acquires) runs while any
// sender's last status is not 0, so one program's 0 does not end another's 1.
class VeltrixStatusBoard {
public:
    // Records a sender's status; answers whether any program runs now.
    bool Update(int senderPid, uint64_t status);
    bool Running() const;

private:
    std::map<int, uint64_t> bySender_;
};

class SensorDetection {
public:
    SensorDetection(DetectionHost& host, const SensorWorkbookMap& map);
    ~SensorDetection();  // closes every link
    SensorDetection(const SensorDetection&) = delete;
    SensorDetection& operator=(const SensorDetection&) = delete;

    // A device notice (DBT_* event; `handle` >= 0 when the notice names an open link handle); 0 scans.
    void OnDeviceChange(uint32_t event, intptr_t handle = -1);
    void ScanInterfaces();
    // A newly attached sensor's id (> 0), 0 for none, -2 when a known sensor went (unless quiet).
    int PollSensorPorts(PlindoDriver* driver);
    // The one-second tick.
    void OnTimer();
    // 0 while quiet, else 1.
    int HandleSensor(int32_t sensorId);
    // A status broadcast from a sender: with no program running any more, quiet is set and a scan runs.
    void OnVeltrixStatus(int senderPid, uint64_t status);

    bool Quiet() const { return quiet_; }
    bool VeltrixRunning() const { return veltrixRunning_; }
    bool DeviceChangePending() const { return pending_; }
    PlindoDriver* Driver(int index) const;
    int32_t KnownId(int index, int port) const;

private:
    struct Slot {
        std::unique_ptr<PlindoDriver> driver;
        int portCount = 0;
    };
    void Empty(int index);
    void NewInterface(int index, uint16_t product);
    bool HoldsLoggedData(PlindoDriver& driver, const PlindoInterfaceInfo& info);
    void WriteLastInterface();

    DetectionHost& host_;
    const SensorWorkbookMap& map_;
    std::array<Slot, kLinkDeviceIndexes> slots_;
    std::array<std::array<int32_t, kPlindoMaxPorts>, kLinkDeviceIndexes> known_{};
    VeltrixStatusBoard status_;
    bool veltrixRunning_ = false;
    bool quiet_ = false;
    bool pending_ = false;
};
