// The SCSI socket wire from both ends: arbitrary bytes as a request the server decodes and answers on a
// simulated box, and as the reply a client reads into its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/devices/scsi_socket.h"

namespace dev = platform::devices;

namespace {

class Box : public dev::ScsiTargetModel {
public:
    std::vector<uint8_t> Inquiry() override {
        std::vector<uint8_t> d(36, ' ');
        std::memcpy(&d[8], "VEDOVoza", 8);
        std::memcpy(&d[16], "QX-1180", 7);
        return d;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dev::ScsiSimBackend* targets = [] {
        auto* t = new dev::ScsiSimBackend();
        t->Attach(0, 0, 3, std::make_shared<Box>());
        return t;
    }();
    const std::vector<uint8_t> bytes(data, data + size);
    if (auto request = dev::DecodeScsiRequest(bytes)) {
        std::shared_ptr<dev::ScsiPortChannel> port;
        if (targets->Open(0, &port) == 0) {
            const std::vector<uint8_t> reply = dev::AnswerScsiRequest(*port, *request);
            if (reply.size() < 4) __builtin_trap();
        }
    }
    uint8_t buffer[64] = {};
    uint8_t sense[14] = {};
    dev::ScsiCommand command;
    command.data = buffer;
    command.dataLength = sizeof buffer;
    command.sense = sense;
    command.senseLength = sizeof sense;
    dev::DecodeScsiPassThroughReply(bytes, command);
    if (command.transferred > sizeof buffer) __builtin_trap();
    uint32_t returned = 0;
    if (dev::DecodeScsiInquiryReply(bytes, buffer, sizeof buffer, &returned) == 0 && returned > sizeof buffer)
        __builtin_trap();
    return 0;
}
