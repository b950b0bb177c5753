// Which build of the string class a source of it is compiled for: the desktop's (base, global
// namespace) or, with VX_WSTRING_FIRMWARE set by the fw_string library, the firmware's (namespace fw).
#pragma once

#if VX_WSTRING_FIRMWARE
#include "fw/string/wstring.h"
#define VX_WSTRING_BEGIN namespace fw {
#define VX_WSTRING_END }
#else
#include "base/WString.h"
#define VX_WSTRING_BEGIN
#define VX_WSTRING_END
#endif
