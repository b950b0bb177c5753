/*
 * Turns requests, replies and control texts into framed byte vectors and back. The encoders all go
 * through Encode, which puts one little-endian header before the payload. The decoders go through
 * Split for the header checks, then test their own fields and lengths, and fill the result only
 * once everything has passed. Nothing is kept between calls, so whoever decodes a reply must bring
 * the code and output length of its request.
 */
#include "platform/devices/usb_link_wire.h"

#include <cstring>

#include "platform/devices/usb_link.h"
#include "platform/bytes.h"

namespace platform::devices::usbwire {
namespace {

// The meaning of a and b depends on the kind: input size and output length in a request, returned
// count and data size in a reply, text size and zero in a control frame. The payload is a view
// into the caller's bytes and lives no longer than they do.
struct Header {
    Kind kind;
    uint32_t code, status, a, b;
    std::span<const uint8_t> payload;
};

std::vector<uint8_t> Encode(Kind kind, uint32_t code, uint32_t status, uint32_t a, uint32_t b,
                            std::span<const uint8_t> p1, std::span<const uint8_t> p2 = {}) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + p1.size() + p2.size());
    AppendLe32(out, kMagic);
    AppendLe16(out, kVersion);
    AppendLe16(out, uint16_t(kind));
    AppendLe32(out, code);
    AppendLe32(out, status);
    AppendLe32(out, a);
    AppendLe32(out, b);
    out.insert(out.end(), p1.begin(), p1.end());
    out.insert(out.end(), p2.begin(), p2.end());
    return out;
}

// Checks the size first because the loads below read fixed header offsets. On an error *h is left
// unwritten.
WireError Split(std::span<const uint8_t> bytes, Kind want, Header* h) {
    if (bytes.size() < kHeaderSize) return WireError::TooShort;
    const uint8_t* p = bytes.data();
    if (LoadLe32(p) != kMagic) return WireError::BadMagic;
    if (LoadLe16(p + 4) != kVersion) return WireError::BadVersion;
    if (LoadLe16(p + 6) != uint16_t(want)) return WireError::BadKind;
    if (bytes.size() > kMaxFrame) return WireError::TooLong;
    *h = {want, LoadLe32(p + 8), LoadLe32(p + 12), LoadLe32(p + 16), LoadLe32(p + 20), bytes.subspan(kHeaderSize)};
    return WireError::None;
}

}  // namespace

const char* WireErrorText(WireError e) {
    switch (e) {
        case WireError::None: return "no error";
        case WireError::TooShort: return "frame shorter than its header";
        case WireError::BadMagic: return "bad magic";
        case WireError::BadVersion: return "unknown version";
        case WireError::BadKind: return "unexpected frame kind";
        case WireError::TooLong: return "length above its limit";
        case WireError::LengthMismatch: return "lengths do not match the frame size";
        case WireError::BadField: return "field out of range";
    }
    return "unknown error";
}

// Zero stands for anything that is not a frame of kinds 1 to 4; the payload is not examined.
uint16_t PeekKind(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || LoadLe32(bytes.data()) != kMagic || LoadLe16(bytes.data() + 4) != kVersion)
        return 0;
    uint16_t kind = LoadLe16(bytes.data() + 6);
    return kind >= 1 && kind <= 4 ? kind : 0;
}

std::vector<uint8_t> EncodeRequest(const Request& r) {
    // The output length always travels, the output bytes only for codes that send them. For those
    // codes outLength must equal output.size(), or DecodeRequest answers LengthMismatch.
    return Encode(Kind::Request, r.code, 0, uint32_t(r.input.size()), r.outLength, r.input,
                  UsbIoctlSendsOutput(r.code) ? std::span<const uint8_t>(r.output) : std::span<const uint8_t>());
}

WireError DecodeRequest(std::span<const uint8_t> bytes, Request* out) {
    Header h;
    if (WireError e = Split(bytes, Kind::Request, &h); e != WireError::None) return e;
    if (h.status != 0) return WireError::BadField;
    if (h.a > kMaxData || h.b > kMaxData) return WireError::TooLong;
    // With a = 8 and b = 64, the payload must be 72 bytes if the code sends output, otherwise 8.
    size_t expected = size_t(h.a) + (UsbIoctlSendsOutput(h.code) ? size_t(h.b) : 0);
    if (h.payload.size() != expected) return WireError::LengthMismatch;
    // A null out makes the call a pure check.
    if (out) {
        out->code = h.code;
        out->input.assign(h.payload.begin(), h.payload.begin() + h.a);
        out->outLength = h.b;
        out->output.assign(h.payload.begin() + h.a, h.payload.end());
    }
    return WireError::None;
}

std::vector<uint8_t> EncodeReply(const Reply& r) {
    return Encode(Kind::Reply, r.code, r.status, r.returned, uint32_t(r.data.size()), r.data);
}

WireError DecodeReply(std::span<const uint8_t> bytes, uint32_t code, uint32_t outLength, Reply* out) {
    Header h;
    if (WireError e = Split(bytes, Kind::Reply, &h); e != WireError::None) return e;
    if (h.code != code) return WireError::BadField;
    if (h.b != h.payload.size()) return WireError::LengthMismatch;
    // Both the data and the returned count must fit the caller's buffer: with outLength 16, a
    // count of 20 is refused even if only 4 bytes came.
    if (h.b > outLength || h.a > outLength) return WireError::TooLong;
    if (out) {
        out->code = h.code;
        out->status = h.status;
        out->returned = h.a;
        out->data.assign(h.payload.begin(), h.payload.end());
    }
    return WireError::None;
}

std::vector<uint8_t> EncodeControl(const Control& c) {
    auto text = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    return Encode(c.answer ? Kind::ControlAnswer : Kind::Control, 0, c.status, uint32_t(c.text.size()), 0, text);
}

WireError DecodeControl(std::span<const uint8_t> bytes, Control* out) {
    // Split wants one exact kind, so the kind is peeked first. A wrong magic or version peeks as 0
    // and is therefore reported as BadKind here.
    uint16_t kind = PeekKind(bytes);
    if (kind != uint16_t(Kind::Control) && kind != uint16_t(Kind::ControlAnswer))
        return bytes.size() < kHeaderSize ? WireError::TooShort : WireError::BadKind;
    Header h;
    if (WireError e = Split(bytes, Kind(kind), &h); e != WireError::None) return e;
    // Only an answer may carry status 1.
    if (h.code != 0 || h.b != 0 || h.status > 1 || (kind == uint16_t(Kind::Control) && h.status != 0))
        return WireError::BadField;
    if (h.a > kMaxText) return WireError::TooLong;
    if (h.a != h.payload.size()) return WireError::LengthMismatch;
    // A zero byte inside the text is refused; the empty check keeps memchr from getting a null
    // pointer.
    if (!h.payload.empty() && std::memchr(h.payload.data(), 0, h.payload.size())) return WireError::BadField;
    if (out) {
        out->answer = kind == uint16_t(Kind::ControlAnswer);
        out->status = h.status;
        out->text.assign(reinterpret_cast<const char*>(h.payload.data()), h.payload.size());
    }
    return WireError::None;
}

}  // namespace platform::devices::usbwire
