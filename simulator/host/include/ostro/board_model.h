// The board of a unit as its power manager answers device commands: the simulator in the unit's role
// (headless tests, the unit program) answers the firmware's DeviceCommand here instead of on a real
// unit. Each command leaves the 6-byte state and the reply the pass-through reads after it (status word
// 1 when the command was taken). The 128-byte information memory is kept in the unit's data folder; a
// new one reads 0xFF throughout.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostro {

// The device commands of the unit's board (request 251 of the computer's link, kinds 26 and 28).
enum UnitCommand : uint16_t {
    kRestart = 256,
    kPowerManagerVersion = 257,
    kProgramDone = 263,
    kProgramStart = 264,
    kSetClock = 272,
    kChargeEnable = 273,
    kWakeReason = 276,
    kDisconnectBattery = 278,
    kInfoRead = 279,
    kInfoWrite = 280,
    kInfoErase = 281,
};

class BoardModel {
public:
    static constexpr uint16_t kInfoMemoryBytes = 128;
    static constexpr const char* kInfoMemoryFile = "infomemory.bin";
    enum Restart : uint8_t { kNoRestart, kRestartNormal, kRestartBootLoader };

    // Reads the information memory from the folder (0xFF throughout when it has none).
    explicit BoardModel(std::filesystem::path dataFolder);

    // The power manager's firmware version as the board comes (its upgrade image carries the same).
    static constexpr uint8_t kPowerManagerMajor = 1, kPowerManagerMinor = 3;
    // The power manager's version reply: 'M' its own firmware, 'B' its boot loader.
    void SetVersion(uint8_t major, uint8_t minor, uint8_t kind) {
        version_[0] = major, version_[1] = minor, version_[2] = kind;
    }
    // The next `count` commands of this code are refused (a scenario's faults).
    void FailNext(uint16_t code, int count = 1) { failures_[code] += count; }
    void SetWakeReason(uint8_t reason) { wakeReason_ = reason; }

    // One command as the unit takes it; false (status word 0) when it is refused.
    bool Execute(uint16_t code, const uint8_t* data, uint16_t length);
    const uint8_t* State() const { return state_; }
    const std::vector<uint8_t>& Reply() const { return reply_; }
    // Execute and, with `wait`, the state check and the reply, as the firmware's pass-through gives them.
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got);

    const uint8_t* InfoMemory() const { return info_; }
    // The information memory's file could not be read at the start (its message: the board started blank),
    // empty when it was read or there was none.
    const std::string& LoadError() const { return loadError_; }
    // The last save of the information memory's file failed (its message), empty when none did.
    const std::string& SaveError() const { return saveError_; }
    // What the board was told.
    Restart restart() const { return restart_; }
    // The restart asked for since the last call (kNoRestart when none); any thread.
    Restart TakeRestart() { return Restart(pendingRestart_.exchange(kNoRestart)); }
    bool chargeEnabled() const { return chargeEnabled_; }
    bool batteryDisconnected() const { return batteryDisconnected_; }
    const std::vector<uint8_t>& clock() const { return clock_; }
    int commandCount(uint16_t code) const;

private:
    bool Take(uint16_t code, const uint8_t* data, uint16_t length);
    void SaveInfoMemory();

    std::filesystem::path folder_;
    uint8_t info_[kInfoMemoryBytes];
    uint8_t version_[3] = {kPowerManagerMajor, kPowerManagerMinor, 'M'};
    uint8_t wakeReason_ = 0;
    uint8_t state_[6] = {};
    std::vector<uint8_t> reply_;
    std::map<uint16_t, int> failures_;
    std::map<uint16_t, int> counts_;
    Restart restart_ = kNoRestart;
    std::atomic<uint8_t> pendingRestart_{kNoRestart};
    bool chargeEnabled_ = false;
    bool batteryDisconnected_ = false;
    bool powerManagerProgramming_ = false;
    std::vector<uint8_t> clock_;
    std::string loadError_;
    std::string saveError_;
};

}  // namespace ostro
