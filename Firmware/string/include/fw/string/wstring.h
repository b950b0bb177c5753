// The firmware's own build of the string class (base's sources compiled again into namespace fw by the
// fw_string library), so the firmware's strings never meet the desktop's ::WString that the link code
// uses. Where it differs from the desktop's: a default capacity of 32 characters (the capacity
// constructor takes at least that), ordinal comparison (the C library's wcscmp; CompareNoCase as its
// wcsicmp), the C library's character tests, constructors from text and a length and from one 8-bit
// character, SpanExcluding beside LeadingSpan, and no texts from a language module (the firmware has
// its own text tables).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#define VX_WSTRING_FIRMWARE_API 1
namespace fw {
#include "base/WStringClass.inc"
}  // namespace fw
#undef VX_WSTRING_FIRMWARE_API
