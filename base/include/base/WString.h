// WString: the system's text type. A NUL-terminated array of UTF-16 code units that the object owns
// and grows on demand, with locale-aware comparison, printf/scanf-style formatting and scanning,
// number <-> text conversion with the user's decimal separator and texts loaded by number from the
// language resource module.
//
// Formatting (Format, FormatId) understands the conversions c C d i o u x X e E f g G p s S with the
// flags "-+ #0", width and precision (also '*'), and the size prefixes h, l, w, ll, I32, I64, z, j, t:
//   %s  wide text (const char16_t*)         %S  narrow text (const char*, ANSI code page)
//   %c  wide character (char16_t as int)    %C  narrow character (char as int)
//   %hs / %hc narrow, %ls / %ws / %lc / %wc wide, whatever the conversion letter.
//   d i o u x X read 32 bits, also with 'l' (the formats were written for 32-bit long: pass int32_t);
//   ll, I64, j, z, t read 64 bits; h reads 16 bits. Scan stores the same widths.
//   e E f g G read a double; the decimal point is always '.'; exponents are written as in C99:
//   a sign and at least two digits ("1.500000e+03"); infinity and NaN as "inf"/"nan" ("INF"/"NAN"
//   for E, G).
//   p writes a pointer as 16 upper-case hex digits.
//   %n is refused: the call answers -1 and the string becomes empty.
// The result is measured before it is stored, so nothing is ever written past the buffer.
//
// Scanning (Scan) reads the same conversions with scanf meanings (float by default for e f g,
// double with 'l'); at most 15 conversions. %s without a width is bounded only by the caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/WStringClass.inc"
