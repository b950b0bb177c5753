// Reading and writing values of the settings store (the registry) by full key path, and the folders
// that the installation records under HKEY_LOCAL_MACHINE\Software\Zarvo Scientific\Veltrix.
#pragma once
#include <cstdint>
#include <limits>

#include "platform/registry.h"

class WString;

// The roots the system's code names.
using HKEY = platform::registry::Root;
inline constexpr HKEY HKEY_CURRENT_USER = platform::registry::Root::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = platform::registry::Root::LocalMachine;
inline constexpr HKEY HKEY_CLASSES_ROOT = platform::registry::Root::ClassesRoot;

// The system error codes the writers answer.
inline constexpr int32_t kRegistryErrorNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr int32_t kRegistryErrorAccessDenied = 5;       // ERROR_ACCESS_DENIED (key still has subkeys)
inline constexpr int32_t kRegistryErrorInvalidData = 13;       // ERROR_INVALID_DATA (value of another type)
inline constexpr int32_t kRegistryErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr int32_t kRegistryErrorMoreData = 234;         // ERROR_MORE_DATA
inline constexpr int32_t kRegistryErrorBadStore = 1009;        // ERROR_BADDB (store cannot be opened)

// Maps a store status to the system error code (0 for Ok).
int32_t RegistryErrorCode(platform::registry::Status status);

// Keys are full paths below the root ("Software\\Zarvo Scientific\\Veltrix"); a null value name is
// the key's default value.

// Creates or opens the key and writes the text as REG_SZ with its terminating NUL. 0 or an error code.
int32_t RegistryWriteString(const char16_t* key, const char16_t* text, const char16_t* valueName, HKEY root);
// Deletes one value. 0 or an error code (2 when the key or value is missing).
int32_t RegistryDeleteValue(const char16_t* key, const char16_t* valueName, HKEY root);
// Reads a text value of at most `room` characters into out. 0, or -1 when the key or value is missing,
// is not text, or is longer than room (out is then unchanged).
int32_t RegistryReadString(const char16_t* key, WString& out, int room, const char16_t* valueName, HKEY root);
// Reads a 4-byte number (REG_DWORD, or binary of 4 bytes). 0, or -1 when missing or of another kind
// (out unchanged).
int32_t RegistryReadDword(const char16_t* key, uint32_t& out, const char16_t* valueName, HKEY root);
// Writes a REG_DWORD value, creating the key. 0 or an error code.
int32_t RegistryWriteDword(const char16_t* key, uint32_t value, const char16_t* valueName, HKEY root);
// Deletes a key with all its subkeys. 0, or -1 when the key cannot be opened or deleted (the root
// itself is never deleted).
int32_t RegistryDeleteKeyTree(const char16_t* key, HKEY root);

// Why the settings stores cannot be used: one line ("settings store <file>: <why>") for each of the user's and
// the machine's stores that is there and refused (another user's in a folder others can write, damaged, not a
// store); empty when both can be used or are simply not made yet.
WString SettingsStoreProblems();

// The room of a path read from the store: a path is as long as the store holds it (the host refuses one
// past its own limit when it is opened, naming it), never cut or left out for its length.
inline constexpr int kWholePathRoom = std::numeric_limits<int>::max();

// Installation folders (HKEY_LOCAL_MACHINE), read whole.
void GetHelpFolder(WString& out);                                // unchanged when missing
void GetDatasheetsFolder(WString& out);                          // unchanged when missing
void GetPluginsFolder(WString& out, const char16_t* subfolder);  // emptied first; subfolder appended as given
void GetDefaultPath(WString& out);                               // emptied first
