// UTF-8 <-> UTF-16 for file names and script texts (invalid bytes become U+FFFD).
#pragma once
#include <string>
#include <string_view>

namespace platform::modules::utf {

// Converts text between UTF-8 and UTF-16, putting U+FFFD in place of whatever cannot be decoded.
// ToUtf16 can also report through valid whether it replaced anything, while ToUtf8 replaces
// unpaired surrogates silently. A round trip is therefore exact only for well-formed input.
inline std::u16string ToUtf16(std::string_view s, bool* valid = nullptr) {
    std::u16string out;
    bool ok = true;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            out.push_back(u'\xFFFD');
            ok = false;
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text is bad at once, and the loop below then reads
        // nothing.
        bool bad = i + n > s.size();
        for (size_t k = 1; !bad && k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                bad = true;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each sequence length, indexed by n. It refuses overlong forms:
        // C0 80 decodes to 0, below the 0x80 that two bytes require.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (bad || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\xFFFD');
            ok = false;
            // Only the lead byte is skipped, so decoding resumes at the next byte: E2 82 41 gives
            // U+FFFD twice, then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, giving D83D
            // and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    if (valid) *valid = ok;
    return out;
}

inline std::string ToUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low surrogate was consumed together with the high one.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80)
            out.push_back(char(cp));
        else if (cp < 0x800) {
            // The lead byte takes the bits above the low six: U+00E9 becomes C3 A9.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform::modules::utf
