/*
 * Registers and unregisters a display plugin, both as COM classes and as an entry under the
 * current user's registry key for display plugins, and answers whether the module may be unloaded.
 * The entry is named by a text from the language module, so that module has to be loaded before
 * either operation. It is freed again as soon as the server reports that nothing is in use.
 */
#include "display/DisplayModule.h"

#include "platform/registry.h"

namespace reg = platform::registry;
using namespace platform::com;

namespace {
// Registration loads the language module; it goes again when nothing else of the module is alive.
void FreeLanguageWhenIdle() {
    if (server::CanUnloadNow() == S_OK) DisplayBase::FreeLanguageModule();
}
HRESULT RegisterDisplay(std::span<const server::ClassRegistration> classes, unsigned nameText,
                        const void* moduleAddress);
}  // namespace

// The language module goes only on S_OK; while the server is still busy it stays loaded for the
// objects that take texts from it.
HRESULT DisplayCanUnloadNow() {
    HRESULT hr = server::CanUnloadNow();
    if (hr == S_OK) DisplayBase::FreeLanguageModule();
    return hr;
}

HRESULT DisplayRegisterServer(std::span<const server::ClassRegistration> classes, unsigned nameText,
                              const void* moduleAddress) {
    HRESULT hr = RegisterDisplay(classes, nameText, moduleAddress);
    FreeLanguageWhenIdle();
    return hr;
}

namespace {
// Checks everything it needs before it writes: without language module, classes or name it returns
// SELFREG_E_CLASS and the registry is untouched.
HRESULT RegisterDisplay(std::span<const server::ClassRegistration> classes, unsigned nameText,
                        const void* moduleAddress) {
    if (!DisplayBase::EnsureLanguageModule() || classes.empty()) return SELFREG_E_CLASS;
    WString name = DisplayBase::LoadText(nameText);
    if (name.IsEmpty()) return SELFREG_E_CLASS;
    std::u16string key = std::u16string(kDisplayPluginsKey) + name.ToU16();
    bool written = false;
    reg::Key plugin, clsid;
    if (reg::Key::Create(reg::Root::CurrentUser, key, &plugin) == reg::Status::Ok) {
        written = plugin.SetString(u"", u"Version 1.0") == reg::Status::Ok;
        // The whole path, however long.
        std::u16string path = server::ModulePathOf(moduleAddress).u16string();
        // Each step runs only if the ones before it succeeded, so written ends up true only for a
        // complete entry.
        written = written && !path.empty() && plugin.SetString(u"Location", path) == reg::Status::Ok;
        // The CLSID subkey names the first class only, so the plugin's main class has to lead the
        // list.
        written = written && plugin.CreateSubKey(u"CLSID", &clsid) == reg::Status::Ok &&
                  clsid.SetString(u"", FormatGuid(classes[0].clsid)) == reg::Status::Ok;
    }
    HRESULT hr = server::RegisterServer(classes, moduleAddress);
    if (FAILED(hr)) return hr;
    // An incomplete plugin entry does not stop the COM registration above, but it still makes the
    // whole call fail. A failure of the COM registration itself is returned first.
    return written ? hr : SELFREG_E_CLASS;
}
}  // namespace

HRESULT DisplayUnregisterServer(std::span<const server::ClassRegistration> classes, unsigned nameText) {
    if (!DisplayBase::EnsureLanguageModule()) return S_OK;
    WString name = DisplayBase::LoadText(nameText);
    if (!name.IsEmpty()) {
        // The key path must be built exactly as in RegisterDisplay, or the entry is not found. The
        // CLSID subkey is removed before the key that contains it.
        std::u16string key = std::u16string(kDisplayPluginsKey) + name.ToU16();
        reg::Key root;
        if (reg::Key::Open(reg::Root::CurrentUser, u"", &root) == reg::Status::Ok) {
            // Keys already gone are what unregistering wants.
            (void)root.DeleteKey(key + u"\\CLSID");
            (void)root.DeleteKey(key);
        }
    }
    server::UnregisterServer(classes);
    FreeLanguageWhenIdle();
    return S_OK;
}
