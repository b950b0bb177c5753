// The host's side: class identifier -> HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32 -> dlopen ->
// DllGetClassObject. Server modules stay loaded until CoFreeUnusedLibraries finds them idle.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace platform::com {
namespace {

namespace mods = platform::modules;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

// A plain buffer: a thread_local with a destructor would keep a plug-in that carries this code from
// ever being unloaded (glibc pins objects that registered thread-exit destructors).
thread_local char tLastError[1024];

void KeepError(const std::string& msg) {
    size_t n = std::min(msg.size(), sizeof tLastError - 1);
    msg.copy(tLastError, n);
    tLastError[n] = 0;
}

HRESULT Fail(HRESULT hr, std::string msg, std::string* error = nullptr) {
    KeepError(msg);
    if (error) *error = std::move(msg);
    return hr;
}

std::string Utf8(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

struct Server {
    mods::Module* module;
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow;  // null: never unloaded
};

std::mutex& ServersMutex() {
    static std::mutex m;
    return m;
}
std::vector<Server>& Servers() {
    static std::vector<Server> s;
    return s;
}

// The module path registered for a class, or an error.
HRESULT ServerPath(REFCLSID clsid, std::filesystem::path* out) {
    std::u16string id = FormatGuid(clsid);
    Key k;
    Status s = Key::Open(Root::ClassesRoot, u"CLSID\\" + id + u"\\InprocServer32", &k);
    std::u16string path;
    if (s == Status::Ok) s = k.GetString(u"", &path);
    if (s == Status::NotFound || (s == Status::Ok && path.empty()))
        return Fail(REGDB_E_CLASSNOTREG, "class " + Utf8(id) + " is not registered");
    if (s != Status::Ok)
        return Fail(REGDB_E_READREGDB, "class " + Utf8(id) + ": settings store: " + platform::registry::StatusText(s));
    std::filesystem::path p(path);
    // Only absolute paths: a bare name would depend on the working folder or the library search path.
    if (!p.is_absolute())
        return Fail(CO_E_DLLNOTFOUND, "class " + Utf8(id) + ": server path is not absolute: " + p.string());
    *out = p;
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() { CoFreeUnusedLibraries(); }

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void*, REFIID iid, void** object) {
    if (!object) return Fail(E_POINTER, "no place for the class object");
    *object = nullptr;
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)))
        return Fail(REGDB_E_CLASSNOTREG, "only in-process servers exist");
    std::filesystem::path path;
    if (HRESULT hr = ServerPath(clsid, &path); FAILED(hr)) return hr;

    std::string err;
    mods::Module* m = mods::LoadModule(path, &err);
    if (!m) return Fail(CO_E_DLLNOTFOUND, err);
    DllGetClassObjectFn get;
    {
        std::lock_guard lock(ServersMutex());
        auto& servers = Servers();
        auto it = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.module == m; });
        if (it != servers.end()) {
            mods::FreeModule(m);  // already held once
            get = it->getClassObject;
        } else {
            get = mods::FindFunction<DllGetClassObjectFn>(m, "DllGetClassObject");
            if (!get) {
                mods::FreeModule(m);
                return Fail(CO_E_ERRORINDLL, path.string() + ": does not export DllGetClassObject");
            }
            servers.push_back({m, get, mods::FindFunction<DllCanUnloadNowFn>(m, "DllCanUnloadNow")});
        }
    }
    HRESULT hr = get(clsid, iid, object);
    if (FAILED(hr)) {
        *object = nullptr;
        return Fail(hr, path.string() + ": DllGetClassObject failed");
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object) {
    if (!object) return Fail(E_POINTER, "no place for the object");
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return Fail(E_UNEXPECTED, "class factory missing");
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr)) {
        *object = nullptr;
        return Fail(hr, "class " + Utf8(FormatGuid(clsid)) + ": CreateInstance failed");
    }
    return hr;
}

void CoFreeUnusedLibraries() {
    std::vector<mods::Module*> idle;
    {
        std::lock_guard lock(ServersMutex());
        auto& servers = Servers();
        for (auto it = servers.begin(); it != servers.end();) {
            if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
                idle.push_back(it->module);
                it = servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto* m : idle) mods::FreeModule(m);
}

size_t LoadedServerCount() {
    std::lock_guard lock(ServersMutex());
    return Servers().size();
}

std::string LastComError() { return tLastError; }

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = GUID_NULL;
    Key k;
    std::u16string text;
    if (progId.empty() || Key::Open(Root::ClassesRoot, std::u16string(progId) + u"\\CLSID", &k) != Status::Ok ||
        k.GetString(u"", &text) != Status::Ok)
        return REGDB_E_CLASSNOTREG;
    return ParseGuid(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CallModuleRegistration(const std::filesystem::path& module, bool unregister, std::string* error) {
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::string err;
    mods::Module* m = mods::LoadModule(module, &err);
    if (!m) return Fail(CO_E_DLLNOTFOUND, err, error);
    auto fn = mods::FindFunction<DllRegisterServerFn>(m, name);
    if (!fn) {
        mods::FreeModule(m);
        return Fail(E_NOTIMPL, module.string() + ": does not export " + name, error);
    }
    HRESULT hr = fn();
    mods::FreeModule(m);
    if (hr == SELFREG_E_CLASS) {
        // The classes could not be written: the store the module writes (the module keeps its own copy of
        // the store code, so its error is not this one's) is named with why, when it refuses this process's
        // write too. The key written to find out (the null class, never a server's) goes again at once.
        constexpr std::u16string_view kProbe = u"CLSID\\{00000000-0000-0000-0000-000000000000}";
        Key probe;
        bool made = false;
        if (Key::Create(Root::ClassesRoot, kProbe, &probe, &made) == Status::StoreError)
            return Fail(hr, module.string() + ": its classes cannot be registered: " + registry::LastStoreError(),
                        error);
        Key classes;
        if (made && Key::Open(Root::ClassesRoot, u"CLSID", &classes) == Status::Ok)
            (void)classes.DeleteKey(kProbe.substr(6));
    }
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
        return Fail(hr, module.string() + ": " + name + " failed with " + code, error);
    }
    return hr;
}

}  // namespace platform::com
