// A display plug-in as the registration sees it: its classes in HKEY_CLASSES_ROOT and its display key
// (CLSID and Location) under HKEY_CURRENT_USER. DMTEST_NAME and DMTEST_CLSID tell the copies apart.
#include <string>

#include "platform/com_server.h"
#include "platform/registry.h"

namespace {
// Parses the identifier text at run time, so kClasses is filled while the module's static objects
// are initialised.
platform::com::GUID Clsid() {
    platform::com::GUID g{};
    platform::com::ParseGuid(DMTEST_CLSID, &g);
    return g;
}
// One table serves the class object export, registration and unregistration, so all three name the
// same class.
const platform::com::server::ClassRegistration kClasses[] = {
    {Clsid(), DMTEST_NAME, nullptr, nullptr, u"Apartment", nullptr},
};
}  // namespace

VX_COM_EXPORT_CLASS_OBJECT(kClasses)

extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllRegisterServer() {
    namespace reg = platform::registry;
    // An address inside this module tells which file it was loaded from, so each built copy
    // records its own path.
    const void* self = reinterpret_cast<const void*>(&DllRegisterServer);
    // Classes go first: if this fails, no display key is written.
    platform::com::HRESULT hr = platform::com::server::RegisterServer(kClasses, self);
    if (platform::com::FAILED(hr)) return hr;
    std::u16string key = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\";
    key += DMTEST_NAME;
    reg::Key display, clsid;
    // The CLSID subkey is created only once the display key is open, since || stops at the first
    // failure.
    if (reg::Key::Create(reg::Root::CurrentUser, key, &display) != reg::Status::Ok ||
        display.CreateSubKey(u"CLSID", &clsid) != reg::Status::Ok)
        return platform::com::SELFREG_E_CLASS;
    // The empty value name stands for the key's default value; Location holds this module's path.
    if (clsid.SetString(u"", DMTEST_CLSID) != reg::Status::Ok ||
        display.SetString(u"Location", platform::com::server::ModulePathOf(self).u16string()) != reg::Status::Ok)
        return platform::com::SELFREG_E_CLASS;
    return platform::com::S_OK;
}

extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllUnregisterServer() {
    return platform::com::server::UnregisterServer(kClasses);
}
