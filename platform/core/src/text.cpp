// Collation and character classes through ICU; code-page conversion.
#include "platform/text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/locale.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Collation

namespace {

// ICU collators are used from one thread each, so every thread keeps its own cache.
struct CollatorCache {
    // Owns the collators. A null value records a locale that failed to open, so later lookups fail
    // at once instead of trying ICU again.
    std::map<std::pair<std::string, int>, UCollator*> items;
    ~CollatorCache() {
        for (auto& [key, c] : items)
            if (c) ucol_close(c);
    }
    UCollator* Get(const std::string& locale, UColAttributeValue strength) {
        // Strength is part of the key because it is set on the collator itself; sharing one object
        // between both strengths would make the results depend on the last caller.
        auto key = std::make_pair(locale, static_cast<int>(strength));
        auto it = items.find(key);
        if (it != items.end()) return it->second;
        UErrorCode ec = U_ZERO_ERROR;
        UCollator* c = ucol_open(locale.c_str(), &ec);
        if (U_FAILURE(ec)) {
            if (c) ucol_close(c);
            c = nullptr;
        } else {
            ucol_setStrength(c, strength);
        }
        items.emplace(key, c);
        return c;
    }
};

// The destructor closes the collators when the thread ends, so a pointer from Get must not be kept
// beyond that or handed to another thread.
thread_local CollatorCache t_collators;

}  // namespace

// Gives -1, 0 or 1, or no value when the locale has no collator or a string is too long for ICU's
// 32-bit lengths. Callers have to tell "no value" apart from 0, which means equal.
std::optional<int> Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase, CollationLocale which) {
    const LocaleInfo& loc = which == CollationLocale::User ? UserLocale() : SystemLocale();
    // Ignoring case keeps accents significant, as NORM_IGNORECASE does.
    UCollator* c = t_collators.Get(loc.icuName, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
    if (!c) return std::nullopt;
    if (a.size() > INT32_MAX || b.size() > INT32_MAX) return std::nullopt;
    UCollationResult r =
        ucol_strcoll(c, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Character classes

bool IsAlpha(char16_t c) { return u_isalpha(c); }
// Accepts decimal digits of other scripts too, such as U+0661, so a true result does not mean that
// c - '0' is a digit's value.
bool IsDigit(char16_t c) { return u_isdigit(c); }
bool IsSpace(char16_t c) { return u_isspace(c); }
bool IsUpper(char16_t c) { return u_isupper(c); }
bool IsLower(char16_t c) { return u_islower(c); }

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    if (s.empty()) return out;
    // ICU takes int32_t lengths. Oversized input gives an empty string, the same result as empty
    // input or an ICU failure.
    if (s.size() > INT32_MAX / 2) return out;
    out.resize(s.size());  // never more UTF-16 units than bytes
    int32_t len = 0;
    UErrorCode ec = U_ZERO_ERROR;
    // Malformed bytes become U+FFFD rather than an error. Pure ASCII fills the buffer exactly,
    // leaving no room for a terminator; ICU reports that as a warning, which U_FAILURE does not
    // count.
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s.data(), static_cast<int32_t>(s.size()),
                         0xFFFD, nullptr, &ec);
    if (U_FAILURE(ec)) return {};
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    if (s.empty()) return out;
    if (s.size() > INT32_MAX / 4) return out;
    // For example, one U+20AC takes all 3 bytes reserved for it, while a surrogate pair reserves 6
    // and uses 4. A lone surrogate turns into U+FFFD, which also takes 3. The later resize cuts
    // off the surplus.
    out.resize(s.size() * 3);  // a unit gives at most 3 bytes; a pair of them 4
    int32_t len = 0;
    UErrorCode ec = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &ec);
    if (U_FAILURE(ec)) return {};
    out.resize(static_cast<size_t>(len));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Code pages

namespace {

// One code page. Single-byte pages get their own tables (fast, and undefined bytes pass through as
// U+0080..U+00FF the way Windows does it); multi-byte pages go through an ICU converter.
struct CodePage {
    // Kept so that each multi-byte conversion can open a converter of its own: a UConverter
    // carries state and must not be used by two threads at once.
    std::string icuName;
    bool singleByte = false;
    // Indexed by the byte as an unsigned value; filled for single-byte pages only, like
    // fromUnicode.
    std::array<char16_t, 256> toUnicode{};
    std::unordered_map<char16_t, uint8_t> fromUnicode;
};

// Tries the candidate names in order and returns the first that ICU can open. The open converter
// passes to the caller, who must close it; on failure opened is null and the name empty.
std::string IcuNameFor(unsigned cp, UConverter** opened) {
    std::vector<std::string> names;
    if (cp == 20127) names.push_back("US-ASCII");
    // Page 28592 becomes 28592 - 28590 = 2, so "ISO-8859-2".
    if (cp >= 28591 && cp <= 28606) names.push_back("ISO-8859-" + std::to_string(cp - 28590));
    if (cp == 20866) names.push_back("KOI8-R");
    if (cp == 21866) names.push_back("KOI8-U");
    names.push_back("windows-" + std::to_string(cp));
    names.push_back("ibm-" + std::to_string(cp));
    names.push_back("cp" + std::to_string(cp));
    for (const auto& n : names) {
        UErrorCode ec = U_ZERO_ERROR;
        UConverter* c = ucnv_open(n.c_str(), &ec);
        if (U_SUCCESS(ec) && c) {
            *opened = c;
            return n;
        }
        if (c) ucnv_close(c);
    }
    *opened = nullptr;
    return {};
}

// Guards g_pages. Pages are not changed once they are in the map, so conversions read them through
// their shared_ptr without the lock.
std::mutex g_pagesMutex;
std::map<unsigned, std::shared_ptr<const CodePage>> g_pages;  // nullptr entries: unknown pages
std::atomic<unsigned> g_ansi{1252};

// Builds a page on first use and remembers the outcome, including failure. The lock is held while
// building, so two threads cannot build the same page twice. UTF-8 yields null here, which is why
// callers deal with it before they call.
std::shared_ptr<const CodePage> FindPage(unsigned cp) {
    std::lock_guard lock(g_pagesMutex);
    auto it = g_pages.find(cp);
    if (it != g_pages.end()) return it->second;
    std::shared_ptr<CodePage> page;
    UConverter* conv = nullptr;
    std::string name = cp == kUtf8CodePage ? std::string() : IcuNameFor(cp, &conv);
    if (conv) {
        page = std::make_shared<CodePage>();
        page->icuName = name;
        page->singleByte = ucnv_getMaxCharSize(conv) == 1;
        if (page->singleByte) {
            UErrorCode cbErr = U_ZERO_ERROR;
            // ICU's default would replace an undefined byte with U+FFFD and report success.
            // Stopping instead makes it an error, which is how the loop below recognises such
            // bytes.
            ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &cbErr);
            for (int b = 0; b < 256; ++b) {
                char byte = static_cast<char>(b);
                UChar out[4];
                UErrorCode ec = U_ZERO_ERROR;
                // Clears whatever state a failed byte left behind, so each byte is decoded on its
                // own.
                ucnv_reset(conv);
                int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &ec);
                if (U_SUCCESS(ec) && n == 1) {
                    page->toUnicode[b] = out[0];
                    // emplace keeps the first entry, so when two bytes decode to the same
                    // character the lower byte is used for encoding.
                    page->fromUnicode.emplace(out[0], static_cast<uint8_t>(b));
                } else {
                    page->toUnicode[b] = static_cast<char16_t>(b);
                }
            }
            // Undefined bytes map to themselves; make that round-trip too where no real
            // character claims the code point.
            for (int b = 0; b < 256; ++b) page->fromUnicode.emplace(page->toUnicode[b], static_cast<uint8_t>(b));
        }
        ucnv_close(conv);
    }
    g_pages.emplace(cp, page);
    return page;
}

// Turns the placeholder kAnsiCodePage into the page currently set. This must happen before
// FindPage, which knows nothing of the placeholder.
unsigned Resolve(unsigned cp) { return cp == kAnsiCodePage ? g_ansi.load() : cp; }

struct LossyFlag {
    bool hit = false;
};

// ICU calls this when a character has no form in the target page. It notes the loss in the
// LossyFlag given as context and writes '?'. Other reasons, such as reset and close, fall through
// without effect.
void FromUCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
        // ICU passes the context as const; the flag itself is a plain local in FromWide, so
        // writing to it is valid. The error has to be cleared as well, or the conversion would
        // stop at this character.
        const_cast<LossyFlag*>(static_cast<const LossyFlag*>(context))->hit = true;
        *err = U_ZERO_ERROR;
        ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
        return;
    }
    (void)codeUnits;
    (void)length;
    (void)codePoint;
}

}  // namespace

unsigned AnsiCodePage() { return g_ansi.load(); }

// The placeholder is refused because Resolve would then return the placeholder itself. Pages ICU
// does not know are refused too, and the old setting stays in force.
bool SetAnsiCodePage(unsigned codePage) {
    if (codePage == kAnsiCodePage) return false;
    if (codePage != kUtf8CodePage && !FindPage(codePage)) return false;
    g_ansi.store(codePage);
    return true;
}

std::u16string ToWide(std::string_view bytes, unsigned codePage) {
    unsigned cp = Resolve(codePage);
    if (cp == kUtf8CodePage) return Utf8ToUtf16(bytes);
    auto page = FindPage(cp);
    // An unknown page is read as 1252, and as UTF-8 if even that is not available.
    if (!page) page = FindPage(1252);
    if (!page) return Utf8ToUtf16(bytes);
    std::u16string out;
    if (page->singleByte) {
        out.resize(bytes.size());
        // The cast matters where char is signed: byte 0xE9 would otherwise be index -23.
        for (size_t i = 0; i < bytes.size(); ++i) out[i] = page->toUnicode[static_cast<uint8_t>(bytes[i])];
        return out;
    }
    if (bytes.empty() || bytes.size() > INT32_MAX / 2) return out;
    UErrorCode ec = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(page->icuName.c_str(), &ec);
    if (U_FAILURE(ec)) return out;
    out.resize(bytes.size() * 2 + 2);
    ec = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &ec);
    ucnv_close(conv);
    if (U_FAILURE(ec) && ec != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string FromWide(std::u16string_view text, unsigned codePage, bool* lossy) {
    // Set first so that the early returns below leave a defined value.
    if (lossy) *lossy = false;
    unsigned cp = Resolve(codePage);
    if (cp == kUtf8CodePage) {
        // Lone surrogates are the only thing UTF-8 cannot hold.
        if (lossy) {
            for (size_t i = 0; i < text.size(); ++i) {
                char16_t c = text[i];
                // A lead followed by a trail is a valid pair and is skipped whole, so D83D DE00
                // passes while D83D alone is reported as lost.
                if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
                    ++i;
                } else if (U16_IS_SURROGATE(c)) {
                    *lossy = true;
                    break;
                }
            }
        }
        return Utf16ToUtf8(text);
    }
    auto page = FindPage(cp);
    if (!page) page = FindPage(1252);
    std::string out;
    if (!page) return Utf16ToUtf8(text);
    if (page->singleByte) {
        out.reserve(text.size());
        bool lost = false;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            auto it = page->fromUnicode.find(c);
            // In page 1252, U+20AC is found and gives byte 0x80. A surrogate is kept out even if
            // the table holds its value, since half a pair is not a character.
            if (it != page->fromUnicode.end() && !U16_IS_SURROGATE(c)) {
                out.push_back(static_cast<char>(it->second));
                continue;
            }
            // One '?' per character, a surrogate pair being one character.
            if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) ++i;
            // "A" followed by the pair D83D DE00 comes out as "A?", with lossy set to true.
            out.push_back('?');
            lost = true;
        }
        if (lossy) *lossy = lost;
        return out;
    }
    if (text.empty() || text.size() > INT32_MAX / 4) return out;
    UErrorCode ec = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(page->icuName.c_str(), &ec);
    if (U_FAILURE(ec)) return out;
    // Must outlive the converter, because the callback is also run from ucnv_close.
    LossyFlag flag;
    ec = U_ZERO_ERROR;
    ucnv_setFromUCallBack(conv, FromUCallback, &flag, nullptr, nullptr, &ec);
    // The maximum is in bytes per UTF-16 unit, so a two-byte page with 10 units gets 10 * 2 + 8 =
    // 28 bytes.
    out.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(conv)) + 8);
    ec = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &ec);
    ucnv_close(conv);
    if (U_FAILURE(ec) && ec != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<size_t>(n));
    if (lossy) *lossy = flag.hit;
    return out;
}

}  // namespace platform
