/*
 * Turns frames into little-endian bytes and back, and packs the UTF-16 text and execute requests
 * they carry. EncodeFrame writes whatever it is given; the rules are enforced on the receiving
 * side, where DecodeFrame checks the header first, then what each kind allows, and fills the
 * caller's frame last. An execute payload is checked by one function that both DecodeFrame and
 * DecodeExecutePayload call. No state is kept between calls.
 */
#include "platform/ipc/wire.h"
#include "platform/bytes.h"

namespace platform::ipc {
namespace {

bool IsRegistered(uint32_t id) { return id >= kFirstRegisteredMessage && id <= kLastRegisteredMessage; }

// The form of an Execute payload: both name lengths in range and the rest a whole number of UTF-16 units.
bool ExecutePayloadWellFormed(std::span<const uint8_t> p) {
    // The size test comes first because the two length fields are read from the first four bytes
    // right after it.
    if (p.size() < 4 || p.size() % 2 != 0) return false;
    size_t service = LoadLe16(p.data()), topic = LoadLe16(p.data() + 2);
    if (service == 0 || service > kMaxNameChars || topic == 0 || topic > kMaxNameChars) return false;
    // Lengths count UTF-16 units. Service 9 and topic 1 need 4 + 2 * 10 = 24 bytes, so an 8-byte
    // payload is refused; an exact fit means an empty command.
    return 4 + 2 * (service + topic) <= p.size();
}

// The caller must have checked that 2 * chars bytes are there.
std::u16string ReadUtf16(const uint8_t* p, size_t chars) {
    std::u16string s(chars, u'\0');
    for (size_t i = 0; i < chars; ++i) s[i] = char16_t(LoadLe16(p + 2 * i));
    return s;
}

}  // namespace

const char* DecodeErrorText(DecodeError e) {
    switch (e) {
        case DecodeError::None: return "no error";
        case DecodeError::TooShort: return "message shorter than its header";
        case DecodeError::BadMagic: return "bad magic";
        case DecodeError::BadVersion: return "unknown version";
        case DecodeError::BadKind: return "unknown message kind";
        case DecodeError::TooLong: return "payload too long";
        case DecodeError::LengthMismatch: return "payload length does not match the message size";
        case DecodeError::BadMessageId: return "message id out of range";
        case DecodeError::BadPayload: return "payload of the wrong form";
    }
    return "unknown error";
}

std::vector<uint8_t> EncodeFrame(const Frame& f) {
    std::vector<uint8_t> b;
    b.reserve(kHeaderSize + f.payload.size());
    AppendLe32(b, kFrameMagic);
    AppendLe16(b, kFrameVersion);
    AppendLe16(b, uint16_t(f.kind));
    AppendLe32(b, f.message);
    // The limit is not applied here: a payload above kMaxPayload is encoded with its true length,
    // and DecodeFrame refuses it.
    AppendLe32(b, uint32_t(f.payload.size()));
    AppendLe64(b, f.wParam);
    AppendLe64(b, uint64_t(f.lParam));
    b.insert(b.end(), f.payload.begin(), f.payload.end());
    return b;
}

DecodeError DecodeFrame(std::span<const uint8_t> bytes, Frame* out) {
    if (bytes.size() < kHeaderSize) return DecodeError::TooShort;
    const uint8_t* h = bytes.data();
    if (LoadLe32(h) != kFrameMagic) return DecodeError::BadMagic;
    if (LoadLe16(h + 4) != kFrameVersion) return DecodeError::BadVersion;
    uint16_t kind = LoadLe16(h + 6);
    if (kind < uint16_t(FrameKind::Post) || kind > uint16_t(FrameKind::ExecuteReply)) return DecodeError::BadKind;
    uint32_t message = LoadLe32(h + 8);
    uint32_t length = LoadLe32(h + 12);
    // Tested before the size comparison, so an over-long payload is reported as TooLong even when
    // its length field is truthful.
    if (length > kMaxPayload) return DecodeError::TooLong;
    // Must match exactly: both missing and surplus bytes are refused.
    if (bytes.size() != kHeaderSize + length) return DecodeError::LengthMismatch;
    uint64_t wParam = LoadLe64(h + 16);
    std::span<const uint8_t> payload = bytes.subspan(kHeaderSize);

    switch (FrameKind(kind)) {
        case FrameKind::Post:
        case FrameKind::Send:
            if (!IsRegistered(message)) return DecodeError::BadMessageId;
            break;
        case FrameKind::Reply:
            if (!IsRegistered(message)) return DecodeError::BadMessageId;
            if (!payload.empty()) return DecodeError::BadPayload;
            break;
        case FrameKind::Execute:
            if (message != 0) return DecodeError::BadMessageId;
            if (!ExecutePayloadWellFormed(payload)) return DecodeError::BadPayload;
            break;
        case FrameKind::ExecuteReply:
            if (message != 0) return DecodeError::BadMessageId;
            if (!payload.empty() || wParam > 1) return DecodeError::BadPayload;
            break;
    }
    // Reached only when every check has passed, so a refused message leaves *out untouched; a null
    // out just validates.
    if (out) {
        out->kind = FrameKind(kind);
        out->message = message;
        out->wParam = wParam;
        out->lParam = int64_t(LoadLe64(h + 24));
        out->payload.assign(payload.begin(), payload.end());
    }
    return DecodeError::None;
}

std::vector<uint8_t> TextPayload(std::u16string_view text) {
    std::vector<uint8_t> b;
    b.reserve(2 * text.size());
    for (char16_t c : text) AppendLe16(b, uint16_t(c));
    return b;
}

std::optional<std::u16string> PayloadText(std::span<const uint8_t> payload) {
    // An odd byte count or an embedded zero gives nullopt; an empty payload is valid, empty text.
    if (payload.size() % 2 != 0) return std::nullopt;
    std::u16string text = ReadUtf16(payload.data(), payload.size() / 2);
    if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
    return text;
}

std::vector<uint8_t> EncodeExecutePayload(std::u16string_view service, std::u16string_view topic,
                                          std::u16string_view command) {
    std::vector<uint8_t> b;
    b.reserve(4 + 2 * (service.size() + topic.size() + command.size()));
    // Name lengths are not checked here; DecodeExecutePayload refuses an empty name or one above
    // kMaxNameChars.
    AppendLe16(b, uint16_t(service.size()));
    AppendLe16(b, uint16_t(topic.size()));
    for (auto part : {service, topic, command})
        for (char16_t c : part) AppendLe16(b, uint16_t(c));
    return b;
}

bool DecodeExecutePayload(std::span<const uint8_t> payload, ExecuteRequest* out) {
    if (!ExecutePayloadWellFormed(payload)) return false;
    size_t service = LoadLe16(payload.data()), topic = LoadLe16(payload.data() + 2);
    const uint8_t* p = payload.data() + 4;
    // The command has no length field and takes what is left: a 64-byte payload with names of 7
    // and 6 units leaves 30 - 13 = 17.
    size_t command = (payload.size() - 4) / 2 - service - topic;
    out->service = ReadUtf16(p, service);
    out->topic = ReadUtf16(p + 2 * service, topic);
    out->command = ReadUtf16(p + 2 * (service + topic), command);
    return true;
}

}  // namespace platform::ipc
