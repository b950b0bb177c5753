/*
 * Implements a growable, NUL-terminated UTF-16 string, with free functions for comparing, copying,
 * classifying and scanning text. The methods share three fields: the buffer, its capacity in code
 * units including the NUL, and a cached length that is negative while unknown. Capacity zero marks
 * a static fallback buffer that the string does not own. Assignments go through AssignN and
 * Reserve, and appends through GrowFor, which enlarges the buffer while keeping the text.
 * VX_WSTRING_FIRMWARE selects other default sizes, comparisons and character tests, and leaves out
 * resource loading.
 */
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>

#include "CLocale.h"
#include "WStringBuild.h"
#include "base/LanguageResources.h"
#include "platform/locale.h"
#include "platform/text.h"

using base_detail::CLocale;

#if !VX_WSTRING_FIRMWARE
// Created on the first call and then reused. ParseDouble hands it to strtod_l so that the point is
// the decimal mark whatever locale the process has set.
locale_t base_detail::CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
#endif

VX_WSTRING_BEGIN

namespace {

#if VX_WSTRING_FIRMWARE
constexpr int kDefaultRoom = 31;  // the firmware's strings start with room for 31 characters
#else
constexpr int kDefaultRoom = 255;
#endif
// Spare code units that Reserve adds beyond the request, so that a run of short appends does not
// reallocate each time.
constexpr int kGrowMargin = 127;
// Beyond this many characters appends grow the buffer geometrically; below it the growth margin
// alone applies, as it always has for short texts.
constexpr int kGeometricFrom = 4096;
// Low enough that doubling a capacity or adding the growth margin still fits in an int.
constexpr int kMaxRoom = 1 << 29;

// Only a to z change; accented and other letters pass through. One unit maps to one unit, so
// changing case never alters a length.
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t DecimalSeparator() {
    const std::u16string& sep = platform::UserLocale().decimalSeparator;
    // Only the first code unit of the user's separator is used, with a point as the fallback.
    return sep.empty() ? u'.' : sep[0];
}

#if !VX_WSTRING_FIRMWARE
// Reduces a collation result to -1, 0 or 1. The caller chooses what an absent result means, and
// the callers below choose differently.
int Compare3(std::optional<int> r, int onFailure) {
    if (!r) return onFailure;
    return *r < 0 ? -1 : (*r > 0 ? 1 : 0);
}
#endif

}  // namespace

// Counts code units, so a surrogate pair counts as two. Null counts as empty.
int TextLength(const char16_t* text) {
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return static_cast<int>(p - text);
}

// ---------------------------------------------------------------- construction and capacity

bool WString::AllocBuffer(int capacity) {
    // The previous buffer is not released here, so call this only while the string owns none, as
    // the constructors do. The capacity must include room for the NUL.
    buffer_ = new (std::nothrow) char16_t[static_cast<size_t>(capacity)];
    if (!buffer_) {
        // Keep the invariant (a NUL-terminated buffer) even when memory is short.
        static char16_t emergency[1];
        emergency[0] = 0;
        buffer_ = emergency;
        // Zero records that the buffer is not owned; the destructor, Reserve and Allocate test for
        // it before delete[].
        capacity_ = 0;
        length_ = 0;
        return false;
    }
    buffer_[0] = 0;
    capacity_ = capacity;
    length_ = 0;
    return true;
}

int WString::KnownLength() {
    // LoadString leaves the length at -1 after outside code has filled the buffer, and the first
    // call here counts it.
    if (length_ < 0) length_ = TextLength(buffer_);
    return length_;
}

// Room for n characters for an append: doubling once the text is long, so a text built from many
// pieces costs time in proportion to its length.
bool WString::GrowFor(int n) {
    if (capacity_ - 1 >= n) return true;
    // With a capacity of 5000 and n of 5000, the doubled size of 10000 is requested and Reserve
    // makes it 10128. For n of 300 no doubling applies, and the result is 428.
    int want = n;
    if (n > kGeometricFrom) {
        int doubled = capacity_ > kMaxRoom / 2 ? kMaxRoom : capacity_ * 2;
        if (doubled > want) want = doubled;
    }
    if (want > kMaxRoom) want = n;
    return Reserve(want, true);
}

WString::WString() { AllocBuffer(kDefaultRoom + 1); }

WString::WString(const char16_t* text) {
    // Assign returns at once on a null text, so the string must already be valid and empty by
    // then.
    AllocBuffer(kDefaultRoom + 1);
    Assign(text);
}

WString::WString(const char* text) {
    AllocBuffer(kDefaultRoom + 1);
    Assign(text);
}

WString::WString(char16_t ch) {
    AllocBuffer(kDefaultRoom + 1);
    Assign(ch);
}

WString::WString(std::u16string_view text) {
    int n = static_cast<int>(text.size());
    AllocBuffer((n > kDefaultRoom ? n : kDefaultRoom) + 1);
    // A failed allocation leaves the capacity at zero, so this one test also keeps the copy out of
    // the fallback buffer.
    if (capacity_ > n) {
        std::memcpy(buffer_, text.data(), static_cast<size_t>(n) * 2);
        buffer_[n] = 0;
        length_ = n;
    }
}

WString::WString(const WString& other) {
    // The copy takes over the source's capacity as well as its text. A source on the fallback
    // buffer has capacity zero, so the default size is used instead.
    if (AllocBuffer(other.capacity_ > 0 ? other.capacity_ : kDefaultRoom + 1)) {
        int n = other.GetLength();
        std::memcpy(buffer_, other.buffer_, static_cast<size_t>(n + 1) * 2);
        length_ = n;
    }
}

WString::WString(WString&& other) noexcept {
    // The buffer changes owner without copying. The length may be -1 at this point, and the new
    // owner counts it later.
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    // The source stays a valid empty string.
    other.AllocBuffer(kDefaultRoom + 1);
}

WString::WString(int capacity) { AllocBuffer((capacity > kDefaultRoom ? capacity : kDefaultRoom) + 1); }

WString::WString(double value, int decimals, bool autoExponent) {
    AllocBuffer(kDefaultRoom + 1);
    SetDouble(value, decimals, autoExponent);
}

#if VX_WSTRING_FIRMWARE
WString::WString(const char16_t* text, int length) {
    // Copying ends at the given length or at a NUL, whichever comes first; a null text gives an
    // empty string.
    int n = 0;
    while (text && n < length && text[n]) ++n;
    AllocBuffer(n > 30 ? n + 1 : kDefaultRoom + 1);
    if (capacity_ > n && n > 0) {
        std::memcpy(buffer_, text, static_cast<size_t>(n) * 2);
        buffer_[n] = 0;
        length_ = n;
    }
}

WString::WString(char ch) {
    AllocBuffer(kDefaultRoom + 1);
    const char text[2] = {ch, 0};
    if (ch) Assign(text);
}
#endif

WString::~WString() {
    // The fallback buffer is static and must not be deleted.
    if (capacity_ > 0) delete[] buffer_;
}

// Ensures room for n characters plus the NUL and never shrinks. With keep false the old text is
// lost if a new buffer is needed but stays if the present one suffices, so the caller must write
// the new text itself. On failure the string is unchanged.
bool WString::Reserve(int n, bool keep) {
    if (n <= 0 || capacity_ - 1 >= n) return true;
    if (n > kMaxRoom) return false;
    char16_t* fresh = new (std::nothrow) char16_t[static_cast<size_t>(n) + kGrowMargin + 1];
    if (!fresh) return false;
    fresh[0] = 0;
    // The length has to be settled while the old buffer still exists, since an unknown length is
    // found by scanning it.
    int kept = keep ? KnownLength() : 0;
    if (keep) std::memcpy(fresh, buffer_, static_cast<size_t>(kept + 1) * 2);
    if (capacity_ > 0) delete[] buffer_;
    buffer_ = fresh;
    capacity_ = n + kGrowMargin + 1;
    length_ = kept;
    return true;
}

// Unlike Reserve, this takes exactly n characters plus the NUL, drops the text even when the
// buffer was already large enough, and may shrink it. For n of zero or less nothing changes, and
// the result tells whether the string owns a buffer.
bool WString::Allocate(int n) {
    if (n <= 0) return capacity_ > 0;
    if (n > kMaxRoom) return false;
    char16_t* fresh = new (std::nothrow) char16_t[static_cast<size_t>(n) + 1];
    if (!fresh) return false;
    fresh[0] = 0;
    if (capacity_ > 0) delete[] buffer_;
    buffer_ = fresh;
    capacity_ = n + 1;
    length_ = 0;
    return true;
}

// ---------------------------------------------------------------- assignment

WString& WString::operator=(const WString& other) {
    if (this != &other) {
        // AssignN ignores a length of zero, so an empty source needs its own branch or the old
        // text would remain.
        if (other.IsEmpty())
            Empty();
        else
            AssignN(other.buffer_, other.GetLength());
    }
    return *this;
}

WString& WString::operator=(WString&& other) noexcept {
    if (this != &other) {
        // The strings trade buffers, so the source ends up with this string's former text, whereas
        // the move constructor leaves it empty. The old buffer is freed when the source is
        // destroyed.
        std::swap(buffer_, other.buffer_);
        std::swap(capacity_, other.capacity_);
        std::swap(length_, other.length_);
    }
    return *this;
}

WString& WString::operator=(const char16_t* text) {
    Assign(text);
    return *this;
}

WString& WString::operator=(const char* text) {
    Assign(text);
    return *this;
}

WString& WString::operator=(char16_t ch) {
    Assign(ch);
    return *this;
}

WString& WString::operator=(std::u16string_view text) {
    if (text.empty())
        Empty();
    else
        AssignN(text.data(), static_cast<int>(text.size()));
    return *this;
}

// Null and empty differ: a null text leaves the string as it was, an empty one clears it.
void WString::Assign(const char16_t* text) {
    if (!text) return;
    int n = TextLength(text);
    if (n == 0) {
        Empty();
        return;
    }
    AssignN(text, n);
}

void WString::Assign(const char* text) {
    if (!text) return;
    // The converted text must stay alive in this local, because the assignment below only sees a
    // view of it.
    std::u16string wide = platform::ToWide(text);
    *this = std::u16string_view(wide);
}

void WString::Assign(char16_t ch) {
    if (ch == 0) {
        Empty();
        return;
    }
    if (!Reserve(1, false)) return;
    buffer_[0] = ch;
    buffer_[1] = 0;
    length_ = 1;
}

// The caller guarantees that n units can be read from text. If memory runs out, the old text
// stays.
void WString::AssignN(const char16_t* text, int n) {
    if (!text || n <= 0) return;
    // Covers assigning a tail of the string to itself. Reserve might free the very buffer that
    // text points into.
    if (IsOwnText(text)) {
        // Shorter than our own text, so no growth: move it down in place.
        int avail = capacity_ - 1 - static_cast<int>(text - buffer_);
        if (n > avail) n = avail;
        // Source and target can overlap here, which memcpy does not allow.
        std::memmove(buffer_, text, static_cast<size_t>(n) * 2);
        buffer_[n] = 0;
        length_ = n;
        return;
    }
    if (!Reserve(n, false)) return;
    std::memcpy(buffer_, text, static_cast<size_t>(n) * 2);
    buffer_[n] = 0;
    length_ = n;
}

// The buffer and its capacity are kept for reuse.
void WString::Empty() {
    buffer_[0] = 0;
    length_ = 0;
}

WString WString::ConstructLower(const WString& other) {
    WString s(other);
    s.MakeLower();
    return s;
}

void WString::AssignLower(const WString& other) {
    *this = other;
    MakeLower();
}

// ---------------------------------------------------------------- appending

void WString::Append(const char16_t* text) {
    if (!text || !*text) return;
    int len = KnownLength();
    // Counted before any copying, because appending the string's own text overwrites the NUL that
    // ends it. The new NUL is written last.
    int n = TextLength(text);
    // Written as a subtraction so that the sum of the lengths cannot overflow. A text that would
    // pass the limit is not appended at all.
    if (n > kMaxRoom - len) return;
    if (IsOwnText(text) && capacity_ - 1 < len + n) {
        // The text lives in the buffer that is about to be replaced.
        std::u16string copy(text, static_cast<size_t>(n));
        if (!GrowFor(len + n)) return;
        std::memcpy(buffer_ + len, copy.data(), static_cast<size_t>(n) * 2);
    } else {
        if (!GrowFor(len + n)) return;
        std::memmove(buffer_ + len, text, static_cast<size_t>(n) * 2);
    }
    buffer_[len + n] = 0;
    length_ = len + n;
}

void WString::Append(char16_t ch) {
    // A NUL would end the text early for the scanning loops while still counting in the length.
    if (ch == 0) return;
    int len = KnownLength();
    if (!GrowFor(len + 1)) return;
    buffer_[len] = ch;
    buffer_[len + 1] = 0;
    length_ = len + 1;
}

void WString::Append(const WString& other) {
    if (&other == this) {
        WString copy(other);
        Append(copy.buffer_);
    } else {
        // This passes through the pointer overload, so the other text is taken up to its first
        // NUL.
        Append(other.buffer_);
    }
}

WString& WString::operator+=(const WString& other) {
    Append(other);
    return *this;
}

WString& WString::operator+=(const char16_t* text) {
    Append(text);
    return *this;
}

WString& WString::operator+=(char16_t ch) {
    Append(ch);
    return *this;
}

WString operator+(const WString& a, const WString& b) {
    WString s(a);
    s.Append(b);
    return s;
}

WString operator+(const WString& a, const char16_t* b) {
    WString s(a);
    s.Append(b);
    return s;
}

WString operator+(const char16_t* a, const WString& b) {
    WString s(a);
    s.Append(b);
    return s;
}

WString operator+(const WString& a, char16_t b) {
    WString s(a);
    s.Append(b);
    return s;
}

// ---------------------------------------------------------------- inspection and search

std::string WString::ToUtf8() const { return platform::Utf16ToUtf8(View()); }

int WString::Find(const char16_t* text, int start) const {
    if (!text || !IsValidIndex(start)) return -1;
    std::u16string_view hay = View();
    // The result counts from the beginning of the string, not from start: searching abcabc for b
    // from 2 gives 4.
    size_t pos = hay.find(std::u16string_view(text), static_cast<size_t>(start));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int WString::FindChar(char16_t ch, int start) const {
    if (!IsValidIndex(start)) return -1;
    size_t pos = View().find(ch, static_cast<size_t>(start));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int WString::ReverseFindChar(char16_t ch) const {
    if (ch == 0) return GetLength();  // as wcsrchr: the terminating NUL
    size_t pos = View().rfind(ch);
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int WString::LeadingSpan(const char16_t* set) const {
    // Counts the leading units that occur in the set: two blanks followed by ab, with a blank as
    // the set, give 2.
    if (!set) return 0;
    std::u16string_view s(set);
    int i = 0;
    while (buffer_[i] && s.find(buffer_[i]) != std::u16string_view::npos) ++i;
    return i;
}

#if VX_WSTRING_FIRMWARE
int WString::SpanExcluding(const char16_t* set) const {
    // With a null or empty set nothing can stop the scan, so the result is the whole length.
    std::u16string_view s(set ? set : u"");
    int i = 0;
    while (buffer_[i] && s.find(buffer_[i]) == std::u16string_view::npos) ++i;
    return i;
}
#endif

int WString::MatchLength(const char16_t* text) const {
    if (!text) return 0;
    // Counts how many leading units agree, ignoring the case of ASCII letters only: Hello against
    // HELP gives 3.
    int i = 0;
    while (buffer_[i] && text[i] && UpperAscii(buffer_[i]) == UpperAscii(text[i])) ++i;
    return i;
}

// ---------------------------------------------------------------- comparison

#if VX_WSTRING_FIRMWARE
namespace {
// The C library's wcscmp and wcsicmp over UTF-16 code units: ordinal, case folded per character.
int OrdinalCompare(const char16_t* a, const char16_t* b, bool noCase) {
    // Null compares as empty text. The first differing unit decides, and since the NUL is the
    // lowest value, a prefix sorts before the longer text.
    a = a ? a : u"";
    b = b ? b : u"";
    for (;; ++a, ++b) {
        wint_t x = *a, y = *b;
        if (noCase) {
            x = std::towlower(x);
            y = std::towlower(y);
        }
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}
}  // namespace

int WString::Compare(const char16_t* text) const { return OrdinalCompare(buffer_, text, false); }
int WString::CompareNoCase(const char16_t* text) const { return OrdinalCompare(buffer_, text, true); }
int CompareText(const char16_t* a, const char16_t* b) { return OrdinalCompare(a, b, false); }
int CompareTextNoCase(const char16_t* a, const char16_t* b) { return OrdinalCompare(a, b, true); }

#else
int WString::Compare(const char16_t* text) const {
    std::u16string_view other = text ? std::u16string_view(text) : std::u16string_view();
    std::u16string_view self = View();
    if (self == other) return 0;  // identical code units always collate equal
    // The texts are known to differ here, so a failed collation reports an order and never
    // equality.
    return Compare3(platform::Collate(self, other, false, platform::CollationLocale::System), other.empty() ? -1 : 1);
}

int WString::CompareNoCase(const char16_t* text) const {
    std::u16string_view other = text ? std::u16string_view(text) : std::u16string_view();
    // There is no shortcut for identical text, and a failed collation counts as equal, unlike in
    // Compare.
    return Compare3(platform::Collate(View(), other, true, platform::CollationLocale::System), 0);
}

int CompareText(const char16_t* a, const char16_t* b) {
    std::u16string_view x = a ? std::u16string_view(a) : std::u16string_view();
    std::u16string_view y = b ? std::u16string_view(b) : std::u16string_view();
    if (x == y) return 0;
    return Compare3(platform::Collate(x, y, false, platform::CollationLocale::System), 0);
}

int CompareTextNoCase(const char16_t* a, const char16_t* b) {
    std::u16string_view x = a ? std::u16string_view(a) : std::u16string_view();
    std::u16string_view y = b ? std::u16string_view(b) : std::u16string_view();
    // Collates by the user's locale, while CompareNoCase uses the system's, so the two may order
    // the same pair differently.
    return Compare3(platform::Collate(x, y, true, platform::CollationLocale::User), 0);
}
#endif

// Equality means that Compare returns 0. Outside the firmware build that follows collation rules,
// not just identical units. A null pointer equals an empty string.
bool operator==(const WString& a, const WString& b) { return a.Compare(b.c_str()) == 0; }
bool operator==(const WString& a, const char16_t* b) { return a.Compare(b) == 0; }
bool operator==(const char16_t* a, const WString& b) { return b.Compare(a) == 0; }
bool operator!=(const WString& a, const WString& b) { return !(a == b); }
bool operator!=(const WString& a, const char16_t* b) { return !(a == b); }
bool operator!=(const char16_t* a, const WString& b) { return !(a == b); }

// ---------------------------------------------------------------- pieces and editing

WString WString::Left(int n) const {
    int len = GetLength();
    // Asking for at least the whole length returns a full copy; zero or a negative count returns
    // an empty string.
    if (n >= len) return *this;
    WString s;
    if (n > 0) s.AssignN(buffer_, n);
    return s;
}

WString WString::Right(int n) const {
    int len = GetLength();
    if (n >= len) return *this;
    WString s;
    // The count is taken back from the end: the last 2 of hello start at 5 - 2 and give lo.
    if (n > 0) s.AssignN(buffer_ + len - n, n);
    return s;
}

WString WString::Mid(int start, int n) const {
    WString s;
    if (!IsValidIndex(start)) return s;
    int len = GetLength();
    // Comparing with the remaining length avoids computing start + n, which could overflow for a
    // very large n.
    if (n >= len - start) {
        s.AssignN(buffer_ + start, len - start);
        return s;
    }
    if (n <= 0) return s;
    s.AssignN(buffer_ + start, n);
    return s;
}

// For hello and 2 this becomes Right(3), giving llo. A start past the end makes the count negative
// and gives an empty string; a negative start gives the whole text.
WString WString::MidToEnd(int start) const { return Right(GetLength() - start); }

void WString::Tokenize(const char16_t* delimiters, std::vector<WString>& list) const {
    // Own splitter: no hidden state, so tokenizations may interleave.
    std::u16string_view delims = delimiters ? std::u16string_view(delimiters) : std::u16string_view();
    // Tokens are added after whatever list already holds. Runs of delimiters produce no empty
    // tokens, so a,,b split at commas gives a and b. Null delimiters make the whole text one
    // token.
    std::u16string_view text = View();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delims.find(text[i]) != std::u16string_view::npos) ++i;
        size_t j = i;
        while (j < text.size() && delims.find(text[j]) == std::u16string_view::npos) ++j;
        // i and j are equal only when trailing delimiters have used up the text.
        if (j > i) list.emplace_back(text.substr(i, j - i));
        i = j;
    }
}

int WString::ParseNumbers(double* out, int max) const {
    std::vector<WString> tokens;
    Tokenize(u" \t", tokens);
    int count = 0;
    for (const WString& t : tokens) {
        // Tokens beyond max are not examined: 1 2 x with max 2 returns 2, but with max 3 the bad
        // token makes the result 0.
        if (count >= max) break;
        bool bad = false;
        double v = t.ToDouble(&bad);
        // One bad token voids the whole result, though earlier values have already been stored in
        // out. Callers must go by the count.
        if (bad || t.IsEmpty()) return 0;
        out[count++] = v;
    }
    return count;
}

int WString::Remove(char16_t ch) {
    if (ch == 0) return 0;
    // The text is compacted in place. The write index never passes the read index, so no unread
    // unit is overwritten.
    int w = 0, removed = 0;
    for (int r = 0; buffer_[r]; ++r) {
        if (buffer_[r] == ch)
            ++removed;
        else
            buffer_[w++] = buffer_[r];
    }
    buffer_[w] = 0;
    length_ = w;
    return removed;
}

void WString::MakeUpper() {
    for (char16_t* p = buffer_; *p; ++p) *p = UpperAscii(*p);
}

void WString::MakeLower() {
    for (char16_t* p = buffer_; *p; ++p) *p = LowerAscii(*p);
}

void WString::TrimLeft() {
    // Only blanks and tabs are trimmed; line breaks stay.
    int i = 0;
    while (IsBlankOrTab(buffer_[i])) ++i;
    if (i == 0) return;
    int len = GetLength();
    // The extra unit moves the terminating NUL along with the text.
    std::memmove(buffer_, buffer_ + i, static_cast<size_t>(len - i + 1) * 2);
    length_ = len - i;
}

void WString::TrimRight() {
    int len = GetLength();
    while (len > 0 && IsBlankOrTab(buffer_[len - 1])) --len;
    buffer_[len] = 0;
    length_ = len;
}

// ---------------------------------------------------------------- copying out

void CopyText(char16_t* buffer, int n, const char16_t* text) {
    if (!buffer || n <= 0) return;
    int len = TextLength(text);
    // n is the full size of the buffer including the NUL, so longer text is cut: hello into 4
    // units becomes hel. A null text stores an empty string.
    if (len > n - 1) len = n - 1;
    if (len > 0) std::memmove(buffer, text, static_cast<size_t>(len) * 2);
    buffer[len] = 0;
}

void AppendText(char16_t* buffer, int n, const char16_t* text) {
    if (!buffer || !text || n <= 0) return;
    // Here n limits the units added, not the size of the buffer as in CopyText. The buffer must
    // hold its present text, up to n more units and a NUL.
    int at = TextLength(buffer);
    int i = 0;
    while (i < n && text[i]) {
        buffer[at + i] = text[i];
        ++i;
    }
    buffer[at + i] = 0;
}

void WString::CopyTo(char16_t* buffer, int n) const { CopyText(buffer, n, buffer_); }
void WString::AppendTo(char16_t* buffer, int n) const { AppendText(buffer, n, buffer_); }

std::string WString::ToAnsiString() const { return platform::FromWide(View()); }

char* WString::ToAnsi(char* buffer, int size) const {
    std::string bytes = ToAnsiString();
    if (!buffer) {
        // With no buffer given, size is ignored and the caller receives a new array to release
        // with delete[]. The text in it ends with two NUL bytes.
        buffer = new (std::nothrow) char[bytes.size() + 2];
        if (!buffer) return nullptr;
        std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
        buffer[bytes.size() + 1] = 0;
        return buffer;
    }
    // Nothing is written when there is no room even for the NUL.
    if (size <= 0) return buffer;
    size_t n = bytes.size() < static_cast<size_t>(size - 1) ? bytes.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, bytes.data(), n);
    buffer[n] = 0;
    return buffer;
}

// ---------------------------------------------------------------- character classes

#if VX_WSTRING_FIRMWARE
// The firmware classifies characters with the C library's wide tests.
bool IsAlphaChar(char16_t ch) { return std::iswalpha(ch) != 0; }
// Underscore does not count here, while the other build accepts it.
bool IsIdentifierChar(char16_t ch) { return std::iswalnum(ch) != 0; }
bool IsDigitChar(char16_t ch) { return std::iswdigit(ch) != 0; }
bool IsSpaceChar(char16_t ch) { return std::iswspace(ch) != 0; }
#else
bool IsAlphaChar(char16_t ch) { return platform::IsAlpha(ch); }
bool IsIdentifierChar(char16_t ch) { return ch == u'_' || platform::IsAlpha(ch) || platform::IsDigit(ch); }
// The C runtime's decimal digits are 0-9 only.
bool IsDigitChar(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
bool IsSpaceChar(char16_t ch) {
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. The platform
    // is asked only about characters above 127.
    if (ch == u' ' || (ch >= 9 && ch <= 13)) return true;
    return ch > 127 && platform::IsSpace(ch);
}
#endif
bool IsNaN(double v) { return std::isnan(v); }
bool IsFinite(double v) { return std::isfinite(v); }

// ---------------------------------------------------------------- conversion scanner

int FormatSpec::Parse(const char16_t* format, int index) {
    // The result fields are reset first, so a failed search leaves no values from an earlier
    // match.
    type = kNone;
    start = end = -1;
    if (!format || index < 0) return -1;
    int len = TextLength(format);
    int i = index;
    while (i < len) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        if (i + 1 >= len) return -1;
        // A doubled percent sign is literal text, and both characters are skipped together.
        if (format[i + 1] == u'%') {
            i += 2;
            continue;
        }
        // The first character found in kConversions ends the specification, whatever stands before
        // it, such as flags or a width. In a%%b%5d, with d in that table, start is 4 and end is 7.
        for (int j = i + 1; j < len; ++j) {
            for (int k = 0; kConversions[k]; ++k) {
                if (format[j] == kConversions[k]) {
                    // The type is the position in kConversions counted from one.
                    type = k + 1;
                    start = i;
                    end = j + 1;
                    return end;
                }
            }
        }
        // The inner loop has already searched to the end of the text, so a later percent sign
        // could not succeed either.
        return -1;
    }
    return -1;
}

bool FormatSpecScanner::Next(FormatSpec& spec) {
    // Each search resumes just behind the previous match. After a failure the index stays put, so
    // calling again fails again.
    int behind = spec.Parse(format_, index_);
    if (behind < 0) return false;
    index_ = behind;
    return true;
}

// ---------------------------------------------------------------- numbers

void WString::SetDouble(double value, int decimals, bool autoExponent) {
    Empty();
    if (decimals > 50) decimals = 50;
    if (decimals < 0) decimals = 0;
    if (std::isnan(value)) {
        Assign(u"NAN");
        return;
    }
    bool negative = value < 0;
    double m = std::fabs(value);
    // The largest finite double is written as infinity too.
    if (m >= 1.7976931348623157e308) {
        Assign(negative ? u"-INF" : u"INF");
        return;
    }

    bool hasExponent = false;
    int exponent = 0;
    if (autoExponent && m > 0 && m < 0.001) {
        // Small values are scaled up to one leading digit: 0.00025 becomes 2.5 with exponent -4
        // and is written 2.5000e-4 when the separator is a point.
        while (m < 1) {
            m *= 10;
            --exponent;
        }
        // Anything this small is written as plain zero with the decimals asked for.
        if (exponent < -307) {
            m = 0;
            exponent = 0;
        } else {
            decimals = 4;
            hasExponent = true;
        }
    }

    int n = 0;
    // Scales the value to a single leading digit, with n counting the tens taken out: 1234.5
    // becomes 1.2345 with n of 3, hence four integer digits.
    while (m >= 10 && n < 308) {
        m /= 10;
        ++n;
    }
    int roundDigits = n;
    int intDigits = n + 1;
    // Exponent form starts at ten million with autoExponent and at a thousand million without. It
    // fixes four decimals, so 25000000 becomes 2.5000e7 in the first case.
    if ((autoExponent && n > 6) || (!autoExponent && n > 8)) {
        hasExponent = true;
        exponent = n;
        decimals = 4;
        roundDigits = 1;  // half a unit of the fifth decimal
        intDigits = 1;
    }

    // The digits are later cut off, not rounded, so the rounding amount is added first, scaled
    // down by the tens taken out. For 12.346 with 2 decimals, 1.2346 + 0.0005 is 1.2351, which
    // prints 12.35.
    m += 0.5 * std::pow(10.0, -(roundDigits + decimals));
    // Rounding can carry into a new leading digit: 9.996 with 2 decimals becomes 10.001, is
    // rescaled, and gets a second integer digit to print 10.00.
    if (m >= 10) {
        m /= 10;
        if (hasExponent)
            ++exponent;
        else
            ++intDigits;
    }

    std::u16string text;
    bool allZero = true;
    auto digit = [&]() {
        // Takes the leading digit and moves the next one up. The limits guard against
        // floating-point drift giving something outside 0 to 9.
        int d = static_cast<int>(m);
        if (d < 0) d = 0;
        if (d > 9) d = 9;
        if (d != 0) allZero = false;
        text += static_cast<char16_t>(u'0' + d);
        m = (m - d) * 10;
    };
    for (int i = 0; i < intDigits; ++i) digit();
    if (decimals > 0) {
        text += DecimalSeparator();
        for (int i = 0; i < decimals; ++i) digit();
    }
    if (hasExponent) {
        text += u'e';
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", exponent);
        for (const char* p = buf; *p; ++p) text += static_cast<char16_t>(*p);
    }
    // The sign is dropped when only zeros are shown, so -0.001 with 2 decimals prints as 0.00.
    if (negative && !allZero) text.insert(text.begin(), u'-');
    *this = std::u16string_view(text);
}

// Every int is exact as a double, but the exponent rule of SetDouble still applies: 2000000000
// becomes 2.0000e9.
void WString::SetInt(int value) { SetDouble(value, 0, false); }
void WString::SetUInt(unsigned value) { SetDouble(value, 0, false); }

// Rebuilds the text as a plain number for strtod_l, checking the grammar on the way. Scanning
// stops at the first misplaced character, yet the part read so far is still converted: 12x returns
// 12 with bad set. Leading white space is skipped, but trailing white space makes the text bad.
double WString::ParseDouble(bool* bad, int* decimals, bool* exponent) const {
    bool isBad = false;
    int decimalCount = 0;
    bool sawExponent = false;
    const char16_t sep = DecimalSeparator();

    int i = 0;
    while (buffer_[i] && IsSpaceChar(buffer_[i])) ++i;

    // The leading zero makes .5 readable and turns an empty text into 0 without marking it bad.
    std::string mantissa = "0";
    bool negative = false, inFraction = false, inExponent = false;
    bool mantissaStarted = false, exponentDigits = false, exponentNegative = false;
    long exponentValue = 0;
    for (; buffer_[i]; ++i) {
        char16_t c = buffer_[i];
        // The user's separator is treated as a point, and a real point is accepted as well.
        if (c == sep) c = u'.';
        if (c == u'+' || c == u'-') {
            // A sign belongs in front of the mantissa or of the exponent's digits only.
            if (inExponent ? exponentDigits : mantissaStarted) {
                isBad = true;
                break;
            }
            if (c == u'-') (inExponent ? exponentNegative : negative) = true;
        } else if (c == u'.') {
            // A second point, or a point in the exponent, makes the text no number.
            if (inFraction || inExponent) {
                isBad = true;
                break;
            }
            inFraction = true;
            mantissaStarted = true;
            mantissa += '.';
        } else if (c >= u'0' && c <= u'9') {
            int d = c - u'0';
            if (inExponent) {
                exponentDigits = true;
                // Stops collecting digits before the value could overflow; it is limited to 308
                // below anyway.
                if (exponentValue < 100000) exponentValue = exponentValue * 10 + d;
            } else {
                mantissaStarted = true;
                mantissa += static_cast<char>('0' + d);
                if (inFraction) ++decimalCount;
            }
        } else if (c == u'e' || c == u'E') {
            if (inExponent) {  // a second exponent mark
                isBad = true;
                break;
            }
            inExponent = true;
            sawExponent = true;
            ++decimalCount;
        } else {
            isBad = true;
            break;
        }
    }

    if (exponentNegative) exponentValue = -exponentValue;
    if (exponentValue > 308) exponentValue = 308;
    if (exponentValue < -308) exponentValue = -308;
    if (exponentValue != 0) mantissa += "e" + std::to_string(exponentValue);
    // With a comma as separator, -2,5e3 arrives here as 02.5e3, becomes 2500, and gets its sign
    // back on the next line.
    double value = strtod_l(mantissa.c_str(), nullptr, CLocale());
    if (negative) value = -value;

    if (bad) *bad = isBad;
    if (decimals) *decimals = decimalCount;
    if (exponent) *exponent = sawExponent;
    return value;
}

double WString::ToDouble(bool* bad) const { return ParseDouble(bad, nullptr, nullptr); }

// ---------------------------------------------------------------- resource texts

#if !VX_WSTRING_FIRMWARE
bool WString::LoadString(unsigned id) {
    LanguageResources& res = LanguageResources::Instance();
    int length = res.StringLength(id);
    if (length < 1) {
        // A missing text is reported only when a language module is present. The string keeps its
        // former content in either case.
        if (res.GetLanguageModule()) ReportMissingText(id);
        return false;
    }
    if (!Reserve(length, false)) return false;
    length_ = -1;  // written by the resource reader
    // If the text has a length but cannot be read, a visible placeholder takes its place and the
    // call still returns true.
    if (res.LoadStringTo(id, buffer_, capacity_) <= 0) Assign(u"****");
    return true;
}

WString LoadResString(unsigned id) {
    WString s;
    // The result is ignored on purpose of the signature: an id without text simply yields an empty
    // string.
    s.LoadString(id);
    return s;
}
#endif

VX_WSTRING_END
