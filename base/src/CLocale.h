// The C locale for number conversions of the formatter and scanner (internal to base): the decimal
// point and digits stay the C locale's whatever the process locale is (a GUI toolkit may have set it
// from the environment).
#pragma once
#include <locale.h>

namespace base_detail {
locale_t CLocale();
}  // namespace base_detail
