// Text helpers of the settings store: UTF conversions, the case-folded lookup form, name checks.
#include "internal.h"

#include <unicode/uchar.h>

namespace platform::registry::detail {
namespace {

// Picks the shortest form by range: U+20AC falls in the third and becomes E2 82 AC. Surrogates and
// values above 0x10FFFF are not checked, so callers must not pass them.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Next code point of UTF-16 text; lone surrogates come back as U+FFFD.
char32_t NextCodePoint(std::u16string_view s, size_t* i) {
    // Needs *i below s.size(). Moves *i on by one unit, or by two for a surrogate pair, so loops
    // over it need no increment.
    char16_t c = s[(*i)++];
    if (c >= 0xD800 && c <= 0xDBFF && *i < s.size() && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
        char16_t d = s[(*i)++];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (d - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

}  // namespace

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) AppendUtf8(out, NextCodePoint(s, &i));
    return out;
}

// An ill-formed sequence costs one byte and yields one U+FFFD, then decoding resumes at the next
// byte. E2 41 becomes U+FFFD and "A", so a broken lead byte does not swallow the text after it.
std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            size_t need = 0;
            char32_t min = 0;
            // C0 and C1 are left out because they could begin overlong forms only; a stray
            // continuation byte matches no branch and leaves need at 0.
            if (b >= 0xC2 && b <= 0xDF)
                need = 1, cp = b & 0x1F, min = 0x80;
            else if (b >= 0xE0 && b <= 0xEF)
                need = 2, cp = b & 0x0F, min = 0x800;
            else if (b >= 0xF0 && b <= 0xF4)
                need = 3, cp = b & 0x07, min = 0x10000;
            bool ok = need > 0;
            for (size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= s.size()) {
                    ok = false;
                    break;
                }
                unsigned char n = static_cast<unsigned char>(s[i + k]);
                if ((n & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (n & 0x3F);
            }
            // Needs the whole sequence: E0 80 80 decodes to 0, below min, F4 90 80 80 to 0x110000,
            // and ED A0 80 to the surrogate D800. All three are refused.
            if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
            if (ok)
                len = need + 1;
            else
                cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

bool IsWellFormed(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            // Steps over the low half, which would be taken for a lone surrogate on the next pass.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Maps one code point to one code point, so "ß" does not become "SS". Lookups compare the result
// with the stored fold column, so a change to this mapping would make existing names unfindable.
std::string FoldName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        char32_t cp = NextCodePoint(name, &i);
        AppendUtf8(out, static_cast<char32_t>(u_toupper(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT))));
    }
    return out;
}

// The limit counts UTF-16 units, so a character outside the basic plane uses two of the 255.
bool ValidKeyName(std::u16string_view name) {
    if (name.empty() || name.size() > 255 || !IsWellFormed(name)) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'\\') return false;
    return true;
}

// Looser than key names: the empty name is the default value, and backslashes and tabs are
// allowed.
bool ValidValueName(std::u16string_view name) {
    if (name.size() > 16383 || !IsWellFormed(name)) return false;
    return name.find(u'\0') == std::u16string_view::npos;
}

// The parts are views into the caller's text, which must outlive them. On failure the list may
// still hold the names before the bad one.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* parts) {
    parts->clear();
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(u'\\', start);
        std::u16string_view name =
            path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        // Also catches empty names: "\A", "A\\B" and "A\\" are refused, while "A\" passes because
        // one trailing backslash was removed above.
        if (!ValidKeyName(name)) return false;
        parts->push_back(name);
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace platform::registry::detail
