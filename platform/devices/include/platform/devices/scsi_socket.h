// SCSI ports served over Unix sockets by a device simulator: the folder that $ZARVO_SCSI_DIR names holds
// one socket per port, "zvscsi-<port>" (0..9); a port exists while its socket answers. While the
// variable is set and no other back end is installed, ScsiOpen uses these ports instead of SG_IO.
//
// Wire (one SOCK_SEQPACKET message each way per call, little-endian):
//   request  u8 op: 1 inquiry data: u32 buffer size
//                   2 pass-through: u8 path, target, lun, cdb length, cdb[16], u8 data in, u32 data length,
//                     u8 sense length, u32 time-out seconds, then the data when it goes to the device
//   reply    u32 result; op 1: the inquiry data; op 2: u8 status, u32 transferred, the data that came from
//            the device (transferred bytes), the sense bytes (sense length)
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/scsi.h"

namespace platform::devices {

inline constexpr const char* kScsiDirVariable = "ZARVO_SCSI_DIR";
inline constexpr uint32_t kScsiWireMaxData = 65536;

// The socket back end (folder from $ZARVO_SCSI_DIR at each open).
ScsiBackend& ScsiSocketBackend();

struct ScsiWireRequest {
    uint8_t op = 0;
    uint32_t size = 0;    // op 1
    ScsiCommand command;  // op 2 (data and sense point into the owner's buffers)
    std::vector<uint8_t> data;
};
std::vector<uint8_t> EncodeScsiRequest(const ScsiWireRequest& request);
// Null for a malformed request (unknown op, lengths beyond the limits or the message).
std::optional<ScsiWireRequest> DecodeScsiRequest(const std::vector<uint8_t>& bytes);
// Runs a decoded request on a port and encodes the reply.
std::vector<uint8_t> AnswerScsiRequest(ScsiPortChannel& port, ScsiWireRequest& request);
// Reads a reply into the caller's command (op 2) or buffer (op 1): the result, or kScsiErrorGenFailure
// when the reply does not fit the request.
uint32_t DecodeScsiInquiryReply(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t size, uint32_t* returned);
uint32_t DecodeScsiPassThroughReply(const std::vector<uint8_t>& bytes, ScsiCommand& command);

// The serving side: a socket for every port the targets have, answered from the caller's loop.
class ScsiSocketServer {
public:
    ScsiSocketServer() = default;
    ~ScsiSocketServer();
    ScsiSocketServer(const ScsiSocketServer&) = delete;
    ScsiSocketServer& operator=(const ScsiSocketServer&) = delete;

    // The folder (made private) and the targets (not owned). False with *error.
    bool Open(const std::string& folder, ScsiBackend* targets, std::string* error);
    // Sockets for ports that gained targets, none for ports that lost them.
    void Refresh();
    // The descriptors to wait on.
    std::vector<int> Fds() const;
    // Accepts and answers what is waiting, without blocking.
    void Serve();
    void Close();

private:
    struct Listener {
        int port;
        int fd;
    };
    std::string folder_;
    ScsiBackend* targets_ = nullptr;
    std::vector<Listener> listeners_;
    std::vector<std::pair<int, int>> clients_;  // fd, port
};

}  // namespace platform::devices
