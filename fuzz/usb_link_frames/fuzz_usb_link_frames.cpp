// The USB link socket frames on arbitrary bytes: the server's request decoder, the client's reply decoder
// (against the request it answers) and the control decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/devices/usb_link_wire.h"

namespace wire = platform::devices::usbwire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    // What a decoder accepts, its encoder writes back byte for byte.
    wire::Request request;
    if (wire::DecodeRequest(bytes, &request) == wire::WireError::None) {
        if (request.input.size() > wire::kMaxData || request.outLength > wire::kMaxData) std::abort();
        std::vector<uint8_t> again = wire::EncodeRequest(request);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    }
    // A reply is judged against the call it answers: the first 8 bytes choose code and output length.
    if (size >= 8) {
        uint32_t code = uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24);
        uint32_t outLength = uint32_t(data[4] | data[5] << 8 | data[6] << 16) % (wire::kMaxData + 1);
        wire::Reply reply;
        if (wire::DecodeReply(bytes.subspan(8), code, outLength, &reply) == wire::WireError::None) {
            if (reply.data.size() > outLength || reply.returned > outLength || reply.code != code) std::abort();
            std::vector<uint8_t> again = wire::EncodeReply(reply);
            if (!std::equal(again.begin(), again.end(), bytes.begin() + 8, bytes.end())) std::abort();
        }
    }
    wire::Control control;
    if (wire::DecodeControl(bytes, &control) == wire::WireError::None) {
        if (control.text.size() > wire::kMaxText || control.text.find('\0') != std::string::npos) std::abort();
        std::vector<uint8_t> again = wire::EncodeControl(control);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    }
    wire::PeekKind(bytes);
    return 0;
}
