// Settings keys that more than one program of the family reads or writes.
#pragma once

// HKEY_CURRENT_USER, default value: the interface Veltrix connects to at its next start. Each data source
// writes it on connecting; Plindowatch writes its digital interface there.
inline constexpr const char16_t* kLastInterfaceKey = u"Software\\Zarvo Scientific\\Veltrix\\LastInterface";
