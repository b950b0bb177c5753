// Character classes, collation (ICU) and code-page conversion.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// CompareString-style comparison of whole strings, answered as -1, 0 or 1; empty on failure.
enum class CollationLocale { System, User };
std::optional<int> Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase,
                           CollationLocale which = CollationLocale::System);

// Character classes of the Unicode database (C1_ALPHA, C1_DIGIT, C1_SPACE, C1_UPPER, C1_LOWER).
bool IsAlpha(char16_t c);
bool IsDigit(char16_t c);
bool IsSpace(char16_t c);
bool IsUpper(char16_t c);
bool IsLower(char16_t c);

// Code pages. 0 means "the ANSI code page" (1252 unless set); 65001 is UTF-8. Characters that the
// target code page cannot hold become '?'; *lossy (when given) tells whether that happened.
constexpr unsigned kAnsiCodePage = 0;
constexpr unsigned kUtf8CodePage = 65001;
unsigned AnsiCodePage();
// Returns false (and keeps the old one) when ICU knows no converter for the code page.
bool SetAnsiCodePage(unsigned codePage);
std::u16string ToWide(std::string_view bytes, unsigned codePage = kAnsiCodePage);
std::string FromWide(std::u16string_view text, unsigned codePage = kAnsiCodePage, bool* lossy = nullptr);

// UTF-8 <-> UTF-16; ill-formed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace platform
