// The unit's side of the computer link: the vendor control requests the computer sends on endpoint 0
// while SIE 1 is a peripheral (sensor ports, sampling, clock, identification, memory windows, the
// remote-control family of request 251) and the remote file server of request 144. Replies go out on
// endpoint 0 through UsbSie::SendOnEndpoint. Firmware thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/volume.h"

namespace fw {

// The sensor ports as the link sees them, installed by the layer that owns them; without them the port
// requests are refused. Sampling's start and stop go through the platform's hooks.
class ComputerLinkPorts {
public:
    virtual ~ComputerLinkPorts() = default;
    // The port's raw data (ports 0..7) and writes to it (ports 0..3).
    virtual bool ReadPortData(int port, uint8_t* buffer, uint16_t length) = 0;
    virtual bool WritePortData(int port, const uint8_t* data, uint16_t length) = 0;
    // The port's value read into a zeroed buffer.
    virtual bool ReadValue(int port, uint8_t* buffer, uint16_t length) = 0;
    // The sample period of the sensor on the port, in seconds; false when no sensor sits there.
    virtual bool SetSensorPeriod(int port, double seconds) = 0;
    virtual void SetPresence(int port, bool present, uint16_t sensorId) = 0;
    virtual bool IsPresent(int port) = 0;
    // The period the port stores, in microseconds.
    virtual uint32_t StoredPeriod(int port) = 0;
    virtual bool IsPortBusy(int port) = 0;
    // Sensor command pass-through on ports 0..3: the command bytes (none when count is 0), then reads or
    // writes the data stage.
    virtual bool SensorCommand(int port, const uint8_t* command, int count) = 0;
    virtual bool SensorRead(int port, uint8_t* buffer, uint16_t length) = 0;
    virtual bool SensorWrite(int port, const uint8_t* data, uint16_t length) = 0;
};

// The last setup packet of SIE 1 and the data that came with it.
struct LinkRequest {
    uint8_t requestType = 0;  // bit 7: IN, the unit answers
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool in = false;
    const uint8_t* data = nullptr;  // OUT: the bytes received (the SIE's receive buffer)
    uint32_t received = 0;
};

class UsbSie;

class ComputerLink {
public:
    static constexpr uint32_t kReceiveBytes = 8192;
    static constexpr uint32_t kMaxPortBytes = 8192;
    static constexpr uint32_t kFileReadBytes = 16384;
    static constexpr uint32_t kOpenBlockBytes = 540;
    static constexpr uint32_t kPathOffset = 28;
    static constexpr uint32_t kMaxPathChars = 256;
    static constexpr size_t kMaxOpenEntries = 256;  // the slot is the handle's low byte
    static constexpr uint16_t kReplyBytes = 528;
    static constexpr uint16_t kInfoBlockBytes = 512;
    static constexpr uint32_t kPassThroughTimeoutMs = 2000;
    static constexpr uint32_t kFrameBufferWindow = 19200;
    static constexpr uint32_t kPointerBlockWindow = kPointerBlockBytes;
    static constexpr uint8_t kModelLetter = 'G';

    // Requests.
    enum : uint8_t {
        kPortRead = 1,
        kPortWrite = 2,
        kPortBlockRead = 33,
        kPortSetup = 129,
        kStart = 130,
        kStop = 131,
        kInterfaceInfo = 132,
        kConnection = 138,
        kClock = 139,
        kFileRequest = 144,
        kMemory = 160,
        kSensorCommandByLength = 195,
        kSensorCommand = 198,
        kPortStatus = 241,
        kIdentification = 242,
        kRemoteControl = 251,
    };
    // Kinds of request 251 (the index's high byte).
    enum : uint8_t {
        kKindDeviceCommand = 26,
        kKindCommandReply = 28,
        kKindPrinter = 29,
        kKindVersions = 30,
        kKindPipe = 31,
        kKindInfoBlock = 32,
    };
    // Operations of request 144.
    enum : uint16_t {
        kFileOpen = 1,
        kFileClose = 2,
        kFileRead = 4,
        kFileWrite = 5,
        kFileSeek = 6,
        kFileEntry = 9,
        kFileFindNext = 10,
        kFileHandle = 14,
        kFileDelete = 15,
        kFileVolume = 17,
        kFileEntryPath = 18,
        kFileEntryFullPath = 19,
    };
    static constexpr uint16_t kComputerConnectionEvent = 15;

    ComputerLink();
    ~ComputerLink();
    ComputerLink(const ComputerLink&) = delete;
    ComputerLink& operator=(const ComputerLink&) = delete;

    // Runs the handler of the request's bRequest; false (a stall for the computer) for an unknown request,
    // a missing direction, a value out of range or a failed step.
    bool Dispatch(const LinkRequest& request);

    // The computer went away: every remote file entry is closed.
    void CloseAllFiles();
    size_t OpenFileCount() const;
    uint16_t InterfaceSequence() const { return sequence_; }

    // The sensor ports the port requests reach (the caller keeps them; nullptr: none).
    void SetPorts(ComputerLinkPorts* ports) { ports_ = ports; }

private:
    struct FileEntry {
        FileStream stream;
        uint32_t word = 0;
        uint16_t requestNumber = 0;
        uint16_t handle = 0;
        uint16_t child = 0;
        std::unique_ptr<VolumeFindState> find;
        // The end of what the computer wrote: a flash file's length is fixed from it when the entry goes
        // (flash keeps no length of its own until one is written, and would report whole pages).
        uint32_t writtenEnd = 0;
        bool written = false;

        FileEntry() = default;
        FileEntry(const FileEntry&) = delete;
        FileEntry& operator=(const FileEntry&) = delete;
        ~FileEntry() { FixWrittenLength(); }
        void FixWrittenLength();
    };

    bool Reply(const uint8_t* data, uint32_t length);
    bool ReplyBytes(const std::vector<uint8_t>& bytes) { return Reply(bytes.data(), uint32_t(bytes.size())); }

    bool PortRead(const LinkRequest& r);
    bool PortWrite(const LinkRequest& r);
    bool PortBlockRead(const LinkRequest& r);
    bool PortSetup(const LinkRequest& r);
    bool Clock(const LinkRequest& r);
    bool MemoryAccess(const LinkRequest& r);
    bool SensorPassThrough(const LinkRequest& r);
    bool PortStatus(const LinkRequest& r);
    bool RemoteControl(const LinkRequest& r);
    bool PrinterPassThrough(const LinkRequest& r);
    bool PipePassThrough(const LinkRequest& r);
    bool FileRequest(const LinkRequest& r);

    bool FileOpenOp(const LinkRequest& r);
    bool FileEntryOp(const LinkRequest& r, FileEntry& entry);
    bool FileFindNextOp(const LinkRequest& r, FileEntry& entry);
    bool FileVolumeOp(const LinkRequest& r, FileEntry& entry);
    FileEntry* Lookup(uint16_t handle);
    // A fresh entry in the first free slot (or appended); null when the table is full.
    FileEntry* NewEntry();
    void AssignHandle(FileEntry& entry, size_t slot);
    void Free(uint16_t handle);

    ComputerLinkPorts* ports_ = nullptr;
    std::vector<std::unique_ptr<FileEntry>> files_;
    uint16_t sequence_ = 0;

    // Port set-up kept per port: the period code and the flag.
    uint16_t periodCode_[8] = {};
    uint8_t periodFlag_[8] = {};

    // Clock.
    uint32_t clockExtra_ = 0;
    uint8_t clockFlag_ = 0;

    // Device commands (kinds 26 and 28).
    uint16_t commandResult_ = 0;
    uint16_t commandStatus_ = 0;
    uint16_t commandReplyLength_ = 0;
    uint8_t commandReply_[kReplyBytes] = {};

    // The stored setup packets of the printer and the pipe pass-through.
    uint8_t printerSetup_[8] = {};
    bool printerSetupStored_ = false;
    uint8_t pipeSetup_[8] = {};
    bool pipeSetupStored_ = false;

    uint8_t infoBlock_[kInfoBlockBytes] = {};
    uint32_t replyLimit_ = 0;
    std::vector<uint8_t> reply_;  // what went out on endpoint 0 last; lives until the next reply
};

// The firmware's one dispatcher (made on first use in the current process context).
ComputerLink& Link();

// Splits a setup packet (8 bytes, little-endian words) into a request record without data.
LinkRequest ParseSetupPacket(const uint8_t setup[8]);

}  // namespace fw
