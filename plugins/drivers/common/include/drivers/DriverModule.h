// What every interface driver module shares: its own language module (<module>_<language>.so, loaded
// on demand and freed when the module may unload), self-registration under the Veltrix interface key,
// the module-wide stop flag, the key-state query, and firmware text from a file beside the module or
// from the module's own RCDATA.
//
// A driver module lists its class and defines the exports in one line:
//   VX_DRIVER_MODULE_EXPORTS(kClasses, u"Ardix")
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "base/WString.h"
#include "platform/com_server.h"

// HKEY_CURRENT_USER key below which each driver lists itself by model.
inline constexpr const char16_t* kInterfacePluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface";

namespace driver_module {

// Loads the language module when it is not yet loaded; true when one is loaded.
bool EnsureLanguage();
void FreeLanguage();
// A text of the language module ("" when missing).
WString Text(unsigned id);
// That text into a buffer of `size` characters (cut to fit).
void CopyText(char16_t* out, int size, unsigned id);
// A bitmap's file bytes from the language module (empty when missing).
std::span<const uint8_t> Bitmap(unsigned id);

// Keeps the module mapped for the rest of the process. The link code linked into the module keeps its
// tables as state blocks of the process context, whose clean-up code lives in this module; a driver
// calls this before it first uses the link layer, so that clean-up can still run after the host has
// let the module go.
void KeepModuleMapped();

// The module-wide stop flag: StopSampling sets it, a parse loop in ProcessData ends when it is set.
std::atomic<int>& StopFlag();

// Whether a key (a virtual-key code: 'A', 'S', 0x10 Shift) is held. Without a query installed: never.
using KeyStateQuery = bool (*)(int virtualKey);
void SetKeyStateQuery(KeyStateQuery query);
bool IsKeyDown(int virtualKey);

// Firmware text: the file `fileName` in `folder` when it exists (at most maxBytes read; an empty file
// is an error), else RCDATA `resourceId` of the module holding `moduleAddress`. False when neither.
bool LoadFirmwareText(const std::u16string& folder, const std::u16string& fileName, unsigned resourceId,
                      size_t maxBytes, const void* moduleAddress, std::string* out);
// The folder of the module holding that address (empty when unknown).
std::u16string ModuleFolder(const void* moduleAddress);
// The folder of the loaded language module (empty when none is loaded).
std::u16string LanguageFolder();

}  // namespace driver_module

// Registers the model key ("Version 1.0", subkey "CLSID") and the COM class. Fails, leaving nothing
// registered, when the language module cannot be loaded or a key cannot be written.
platform::com::HRESULT DriverRegisterServer(std::span<const platform::com::server::ClassRegistration> classes,
                                            const char16_t* model, const void* moduleAddress);
// Removes the model's CLSID subkey, the model key and the COM class. S_OK.
platform::com::HRESULT DriverUnregisterServer(std::span<const platform::com::server::ClassRegistration> classes,
                                              const char16_t* model);
// S_OK (and the language module freed) when no object or lock of the module is alive.
platform::com::HRESULT DriverCanUnloadNow();

#define VX_DRIVER_MODULE_EXPORTS(classes, model)                                                        \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllGetClassObject(       \
        ::platform::com::REFCLSID clsid, ::platform::com::REFIID iid, void** object) {                  \
        return ::platform::com::server::GetClassObject(classes, clsid, iid, object);                    \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllCanUnloadNow() {      \
        return DriverCanUnloadNow();                                                                    \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllRegisterServer() {    \
        return DriverRegisterServer(classes, model, reinterpret_cast<const void*>(&DllRegisterServer)); \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllUnregisterServer() {  \
        return DriverUnregisterServer(classes, model);                                                  \
    }
