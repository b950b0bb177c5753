// SCSI: ports "\\.\Scsi0:" ... "\\.\Scsi9:" (one per host adapter) with their inquiry data and a
// pass-through for single commands, and the two entry points of the ASPI layer on the same targets.
//
// Back ends: SG_IO on the /dev/sg* devices (a port is a host number), and simulated targets in-process
// (ScsiSimBackend). ASPI exists only while switched on (SetAspiAvailable); otherwise the library counts
// as absent.
//
// Inquiry data (the answer of ScsiGetInquiryData), all offsets from the start of the buffer:
//   u8 bus count, 3 bytes padding, then per bus 8 bytes: u8 logical units, u8 initiator id, 2 bytes
//   padding, u32 offset of the bus's first inquiry entry (0: none).
//   An entry: u8 path id, u8 target id, u8 lun, u8 claimed, u32 inquiry length, u32 offset of the next
//   entry on the bus (0: last), then the inquiry bytes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::devices {

constexpr int kScsiPortCount = 10;
// How long a call waits for a target's answer at most; a target silent for longer is taken as gone.
constexpr uint32_t kScsiReplyLimitMs = 2000;
constexpr uint32_t kScsiInquiryBusSize = 8;
constexpr uint32_t kScsiInquiryEntryHeader = 12;

enum : uint32_t {
    kScsiErrorFileNotFound = 2,
    kScsiErrorInvalidHandle = 6,
    kScsiErrorGenFailure = 31,
    kScsiErrorInvalidParameter = 87,
    kScsiErrorSemTimeout = 121,
    kScsiErrorInsufficientBuffer = 122,
};

using ScsiHandle = intptr_t;
constexpr ScsiHandle kInvalidScsi = -1;

// One command for a target of the port.
struct ScsiCommand {
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    bool dataIn = true;  // data from the device (else to it)
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint8_t* sense = nullptr;
    uint8_t senseLength = 0;
    uint32_t timeoutSeconds = 1;
    // Out.
    uint8_t scsiStatus = 0;  // 0 good, 2 check condition
    uint32_t transferred = 0;
};

// One device as a simulated target answers commands.
class ScsiTargetModel {
public:
    virtual ~ScsiTargetModel() = default;
    // The device's standard inquiry data (36 bytes or more).
    virtual std::vector<uint8_t> Inquiry() = 0;
    // Answers a command: fills data (at most dataLength) and returns the SCSI status. The default
    // answers INQUIRY and refuses everything else with check condition.
    virtual uint8_t Execute(ScsiCommand& command);
};

// A port as a back end serves it.
class ScsiPortChannel {
public:
    virtual ~ScsiPortChannel() = default;
    virtual uint32_t GetInquiryData(uint8_t* buffer, uint32_t size, uint32_t* returned) = 0;
    virtual uint32_t PassThrough(ScsiCommand& command) = 0;
};

class ScsiBackend {
public:
    virtual ~ScsiBackend() = default;
    // Opens port 0..9; 0 or kScsiErrorFileNotFound.
    virtual uint32_t Open(int port, std::shared_ptr<ScsiPortChannel>* out) = 0;
    // The host adapters and targets ASPI sees: adapter i is the i-th port that opens.
    virtual std::vector<int> Ports();
};

// Simulated targets: (port, path, target) -> model. A port exists while it has a target.
class ScsiSimBackend : public ScsiBackend {
public:
    void Attach(int port, uint8_t pathId, uint8_t targetId, std::shared_ptr<ScsiTargetModel> model);
    void Detach(int port, uint8_t pathId, uint8_t targetId);
    uint32_t Open(int port, std::shared_ptr<ScsiPortChannel>* out) override;

private:
    struct Port;
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Port>> ports_;
};

// The inquiry data of a port's devices, in the layout above (the simulated port's answer; also for
// tests). Entries that do not fit into size are left out.
std::vector<uint8_t> BuildScsiInquiryData(
    const std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>>>& devices, uint32_t size);

// The port number of "\\.\Scsi<N>:" (N 0..9, "/" accepted for "\"), or -1.
int ScsiPortFromPath(std::u16string_view path);

uint32_t ScsiOpen(std::u16string_view path, ScsiHandle* handle);
uint32_t ScsiGetInquiryData(ScsiHandle handle, uint8_t* buffer, uint32_t size, uint32_t* returned);
uint32_t ScsiPassThroughDirect(ScsiHandle handle, ScsiCommand* command);
void ScsiClose(ScsiHandle handle);

// Installs a back end for ports opened from now on (the caller keeps it); nullptr restores SG_IO.
void SetScsiBackend(ScsiBackend* backend);
ScsiBackend& ScsiSgBackend();

// ---- ASPI ----
enum : uint8_t {
    kAspiPending = 0,
    kAspiCompleted = 1,
    kAspiAborted = 2,
    kAspiError = 4,
    kAspiInvalidHostAdapter = 0x81,
    kAspiNoAdapters = 0xE8,
};
enum : uint8_t { kAspiHostAdapterInquiry = 0, kAspiExecuteScsi = 2, kAspiAbort = 3 };
enum : uint8_t { kAspiFlagEventNotify = 0x40, kAspiFlagDataIn = 0x08, kAspiFlagDataOut = 0x10 };

// A request completes by setting status and signalling its event.
class AspiEvent {
public:
    void Signal();
    // True when signalled within the time.
    bool Wait(uint32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

struct AspiRequest {
    uint8_t command = 0;
    uint8_t status = kAspiPending;
    uint8_t adapter = 0;
    uint8_t flags = 0;
    // Host adapter inquiry: the adapter count and the 16-character identifiers of the adapter and of the
    // ASPI manager (blank-padded, not zero-terminated).
    uint8_t adapterCount = 0;
    char adapterId[16] = {};
    char managerId[16] = {};
    // Execute: target, lun, data, sense, command block, statuses.
    uint8_t target = 0;
    uint8_t lun = 0;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint8_t senseLength = 0;
    uint8_t cdbLength = 0;
    uint8_t hostStatus = 0;
    uint8_t targetStatus = 0;
    uint8_t cdb[16] = {};
    uint8_t sense[32] = {};
    AspiEvent* event = nullptr;
    AspiRequest* toAbort = nullptr;  // abort
};

// The loaded ASPI layer; null when absent.
struct AspiLibrary {
    uint32_t (*getSupportInfo)();
    uint32_t (*sendCommand)(AspiRequest* request);
};
const AspiLibrary* LoadAspi();
void FreeAspi(const AspiLibrary* library);
void SetAspiAvailable(bool on);
// How many libraries are loaded now (tests check that a probe unloaded it).
int AspiLoadCount();

}  // namespace platform::devices
