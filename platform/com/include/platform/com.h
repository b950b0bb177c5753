// In-process plug-ins: result codes, GUIDs and their text, IUnknown and IClassFactory, and the host's
// side (creating objects by class identifier through HKEY_CLASSES_ROOT, registering modules).
//
// Interfaces are abstract classes whose declaration order is the slot order; host and plug-in are
// built by the same compiler. IUnknown's three functions are always slots 0 to 2. Interfaces have no
// virtual destructor (it would take a slot); objects delete themselves in Release.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::com {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = HRESULT(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = HRESULT(0x80040151u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
inline constexpr HRESULT SELFREG_E_TYPELIB = HRESULT(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = HRESULT(0x80040201u);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = HRESULT(0x800401F9u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Class contexts; only in-process servers exist here.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_ALL = 0x17;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": exactly 38 characters, braces and dashes in place, hex
// digits in either case. False (and *out untouched) for anything else.
bool ParseGuid(std::u16string_view text, GUID* out);
// The 38-character text in upper case with braces.
std::u16string FormatGuid(const GUID& guid);
// CLSIDFromString: the text form only (CO_E_CLASSSTRING otherwise, *out set to GUID_NULL).
HRESULT CLSIDFromString(const char16_t* text, CLSID* out);
// StringFromGUID2: writes the text and its closing 0; answers 39, or 0 when `size` is below 39.
int StringFromGUID2(const GUID& guid, char16_t* buffer, int size);
// HKEY_CLASSES_ROOT\<progId>\CLSID (default value) to a class identifier; REGDB_E_CLASSNOTREG when missing.
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* out);

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The exports every server module has, by these names (extern "C").
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// ---- Host side ----

// Kept for the callers' shape; nothing to set up here.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

// Finds the server module through HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (an absolute path),
// loads it (dlopen) and asks its DllGetClassObject. Errors: E_POINTER, REGDB_E_CLASSNOTREG (no entry),
// CO_E_DLLNOTFOUND (the module cannot be loaded), CO_E_ERRORINDLL (no DllGetClassObject), and
// whatever the module answers. The module stays loaded until CoFreeUnusedLibraries.
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object);
// Unloads every server module loaded by CoGetClassObject whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// The number of server modules currently held by CoGetClassObject (tests, diagnostics).
size_t LoadedServerCount();
// Why the last CoGetClassObject/CoCreateInstance/CallModuleRegistration of this thread failed.
std::string LastComError();

// Loads a module, calls its DllRegisterServer (or DllUnregisterServer) and unloads it again.
// Results: the call's result; CO_E_DLLNOTFOUND when it cannot be loaded; E_NOTIMPL when it lacks
// the export. *error (and LastComError) say why in words: for classes that could not be written
// (SELFREG_E_CLASS) the settings store that cannot be written and why.
HRESULT CallModuleRegistration(const std::filesystem::path& module, bool unregister, std::string* error = nullptr);

}  // namespace platform::com
