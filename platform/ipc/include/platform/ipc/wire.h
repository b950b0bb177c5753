// The bytes of one bus message. Every message is a 32-byte little-endian header, optionally followed by a
// small payload; one message per connection (SOCK_SEQPACKET keeps its bounds).
//
//   offset size
//     0     4   magic "ZVBS" (0x5A 0x56 0x42 0x53)
//     4     2   version (1)
//     6     2   kind (FrameKind)
//     8     4   message id (registered message for Post/Send/Reply, 0 for Execute/ExecuteReply)
//    12     4   payload length in bytes (at most kMaxPayload)
//    16     8   wParam
//    24     8   lParam (two's complement; the reply's result for Reply)
//    32     n   payload
//
// Execute payload: u16 service length, u16 topic length (in UTF-16 units, at most kMaxNameChars each),
// then service, topic and command as UTF-16LE. ExecuteReply: wParam 1 = accepted, 0 = refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ipc {

constexpr uint32_t kFrameMagic = 0x5342565Au;  // bytes "ZVBS"
constexpr uint16_t kFrameVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr size_t kMaxPayload = 16384;
constexpr size_t kMaxFrame = kHeaderSize + kMaxPayload;
constexpr size_t kMaxNameChars = 255;  // message names, DDE service and topic names

// Registered message ids, as RegisterWindowMessage hands them out.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

enum class FrameKind : uint16_t { Post = 1, Send = 2, Reply = 3, Execute = 4, ExecuteReply = 5 };

struct Frame {
    FrameKind kind = FrameKind::Post;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::vector<uint8_t> payload;
};

enum class DecodeError {
    None,
    TooShort,  // fewer than kHeaderSize bytes
    BadMagic,
    BadVersion,
    BadKind,
    TooLong,         // payload length above kMaxPayload
    LengthMismatch,  // payload length field differs from the bytes received
    BadMessageId,    // not a registered message id (or not 0 where 0 is required)
    BadPayload,      // payload where none belongs, or an Execute payload of the wrong form
};
const char* DecodeErrorText(DecodeError e);

std::vector<uint8_t> EncodeFrame(const Frame& f);
// Checks the whole message and fills *out only when it is well-formed.
DecodeError DecodeFrame(std::span<const uint8_t> bytes, Frame* out);

// Text in a message payload (e.g. the path of ZarvoOpenDoc): UTF-16LE without a terminator.
std::vector<uint8_t> TextPayload(std::u16string_view text);
// Empty when the payload is not a whole number of UTF-16 units or holds a NUL.
std::optional<std::u16string> PayloadText(std::span<const uint8_t> payload);

struct ExecuteRequest {
    std::u16string service;
    std::u16string topic;
    std::u16string command;
};
std::vector<uint8_t> EncodeExecutePayload(std::u16string_view service, std::u16string_view topic,
                                          std::u16string_view command);
// The payload of a frame that DecodeFrame accepted as Execute (which has already checked its form).
bool DecodeExecutePayload(std::span<const uint8_t> payload, ExecuteRequest* out);

}  // namespace platform::ipc
