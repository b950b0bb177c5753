// GUID text: the 38-character braced form, checked character by character.
#include "platform/com.h"

namespace platform::com {
namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits starting at `at`, highest first: "FD30" gives 0xFD30. It checks no
// bounds, so ParseGuid settles the length before calling it. *out is written only when every digit
// is valid.
bool Hex(std::u16string_view t, size_t at, size_t digits, uint64_t* out) {
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int h = HexValue(t[at + i]);
        if (h < 0) return false;
        v = (v << 4) | uint64_t(h);
    }
    *out = v;
    return true;
}

}  // namespace

// The length test comes first in the chain, so the fixed positions after it can't run past the
// end. Fields are gathered in a local and copied out only once all have parsed.
bool ParseGuid(std::u16string_view t, GUID* out) {
    if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
        t[24] != u'-')
        return false;
    GUID g{};
    uint64_t v;
    if (!Hex(t, 1, 8, &v)) return false;
    g.Data1 = uint32_t(v);
    if (!Hex(t, 10, 4, &v)) return false;
    g.Data2 = uint16_t(v);
    if (!Hex(t, 15, 4, &v)) return false;
    g.Data3 = uint16_t(v);
    // Text offsets of the eight Data4 bytes; the step from 22 to 25 skips the dash at 24.
    static constexpr size_t kBytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!Hex(t, kBytes[i], 2, &v)) return false;
        g.Data4[i] = uint8_t(v);
    }
    *out = g;
    return true;
}

std::u16string FormatGuid(const GUID& g) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string s;
    s.reserve(38);
    // Pads with leading zeros to `digits`: put(0x1F, 4) appends "001F".
    auto put = [&](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 15]);
    };
    s.push_back(u'{');
    put(g.Data1, 8);
    s.push_back(u'-');
    put(g.Data2, 4);
    s.push_back(u'-');
    put(g.Data3, 4);
    s.push_back(u'-');
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    s.push_back(u'-');
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    s.push_back(u'}');
    return s;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = GUID_NULL;
    // Must precede the string_view, which reads up to the closing 0.
    if (!text) return CO_E_CLASSSTRING;
    return ParseGuid(std::u16string_view(text), out) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) {
    // 38 characters plus the closing 0, which copy() does not write.
    if (!buffer || size < 39) return 0;
    std::u16string s = FormatGuid(guid);
    s.copy(buffer, s.size());
    buffer[38] = 0;
    return 39;
}

}  // namespace platform::com
