// Frames between the USB link's socket back end and a device server. One frame per SOCK_SEQPACKET
// message, a 24-byte little-endian header and a payload:
//
//   offset size
//     0     4   magic "ZVUL" (0x5A 0x56 0x55 0x4C)
//     4     2   version (1)
//     6     2   kind: 1 request, 2 reply, 3 control command, 4 control answer
//     8     4   I/O control code (request, reply; 0 for control frames)
//    12     4   status: a Windows error (reply), 0 or 1 = refused (control answer), else 0
//    16     4   a: input length (request), bytes returned (reply), text length (control)
//    20     4   b: output length (request), data length (reply), 0 (control)
//    24     n   request: the input, then the output buffer when the code sends it (UsbIoctlSendsOutput);
//               reply: the data the device wrote into the output buffer; control: UTF-8 text
//
// Every length is checked against the message size and its limit before anything is copied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::devices::usbwire {

constexpr uint32_t kMagic = 0x4C55565Au;  // bytes "ZVUL"
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr uint32_t kMaxData = 65536;
constexpr uint32_t kMaxText = 4096;
constexpr size_t kMaxFrame = kHeaderSize + 2 * size_t(kMaxData);

enum class Kind : uint16_t { Request = 1, Reply = 2, Control = 3, ControlAnswer = 4 };

struct Request {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outLength = 0;
    std::vector<uint8_t> output;  // outLength bytes when the code sends its output, else empty
};

struct Reply {
    uint32_t code = 0;
    uint32_t status = 0;
    uint32_t returned = 0;
    std::vector<uint8_t> data;
};

struct Control {
    bool answer = false;  // a control answer, not a command
    uint32_t status = 0;  // answers: 0 done, 1 refused
    std::string text;
};

enum class WireError { None, TooShort, BadMagic, BadVersion, BadKind, TooLong, LengthMismatch, BadField };
const char* WireErrorText(WireError e);

// The kind of a frame whose header is well-formed enough to tell it; 0 otherwise.
uint16_t PeekKind(std::span<const uint8_t> bytes);

std::vector<uint8_t> EncodeRequest(const Request& r);
WireError DecodeRequest(std::span<const uint8_t> bytes, Request* out);
std::vector<uint8_t> EncodeReply(const Reply& r);
// Also checks the reply against its request: same code, data and count within the output length.
WireError DecodeReply(std::span<const uint8_t> bytes, uint32_t code, uint32_t outLength, Reply* out);
std::vector<uint8_t> EncodeControl(const Control& c);
// Text without NUL bytes and at most kMaxText bytes.
WireError DecodeControl(std::span<const uint8_t> bytes, Control* out);

}  // namespace platform::devices::usbwire
