// The plug-in's side: module lock count, class factories and self-registration in HKEY_CLASSES_ROOT.
#include <dlfcn.h>

#include <system_error>

#include "platform/com_server.h"
#include "platform/registry.h"

namespace platform::com::server {
namespace {

// Shared by live objects, live factories and LockServer calls; CanUnloadNow answers S_OK only at
// exactly 0, so each increment needs its matching decrement.
std::atomic<long> gLocks{0};

// One factory per request; it counts as a live object so the module stays while the host holds it.
class ClassFactory final : public IClassFactory {
public:
    // The reference count starts at 0, so whoever creates a factory must call AddRef before
    // handing it on or releasing it.
    explicit ClassFactory(Creator create) : create_(create) { LockModule(); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The new count is kept in a local because refs_ no longer exists once the object is
        // deleted.
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        return create_(outer, iid, object);
    }
    // Changes the module's count, not this factory's: a lock outlives the factory and keeps the
    // module loaded until a matching call with 0.
    HRESULT LockServer(int32_t lock) override {
        if (lock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    // Private, so a factory can be neither placed on the stack nor deleted from outside; Release
    // is the way it ends.
    ~ClassFactory() { UnlockModule(); }
    Creator create_;
    std::atomic<uint32_t> refs_{0};
};

using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

// Creates the subkey when needed and writes its default value, the one with the empty name.
bool SetDefault(const Key& parent, std::u16string_view sub, std::u16string_view value) {
    Key k;
    return parent.CreateSubKey(sub, &k) == Status::Ok && k.SetString(u"", value) == Status::Ok;
}

// Writes one program identifier's key, with the class identifier beneath it. RegisterServer passes
// a null curVer for the versioned name and the versioned name itself for the independent one, so
// only the latter can get CurVer.
bool WriteProgId(std::u16string_view progId, const ClassRegistration& c, const std::u16string& clsid,
                 const char16_t* curVer) {
    Key k;
    if (Key::Create(Root::ClassesRoot, progId, &k) != Status::Ok) return false;
    if (c.description && k.SetString(u"", c.description) != Status::Ok) return false;
    if (!SetDefault(k, u"CLSID", clsid)) return false;
    return !curVer || SetDefault(k, u"CurVer", curVer);
}

// A missing parent or a missing name counts as success, which lets a first registration and a
// repeated removal pass. Any other status is a failure.
bool DeleteTreeIfThere(Root root, std::u16string_view parent, std::u16string_view name) {
    Key k;
    Status s = Key::Open(root, parent, &k);
    if (s == Status::NotFound) return true;
    if (s != Status::Ok) return false;
    s = k.DeleteTree(name);
    return s == Status::Ok || s == Status::NotFound;
}

}  // namespace

void LockModule() { ++gLocks; }
void UnlockModule() { --gLocks; }
long ModuleLockCount() { return gLocks.load(); }

HRESULT GetClassObject(std::span<const ClassRegistration> classes, REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const auto& c : classes) {
        if (!(c.clsid == clsid)) continue;
        // A class listed without a creator is answered like one that is not listed.
        if (!c.create) return CLASS_E_CLASSNOTAVAILABLE;
        auto* f = new (std::nothrow) ClassFactory(c.create);
        if (!f) return E_OUTOFMEMORY;
        // This temporary reference takes the count to 1. A successful QueryInterface makes it 2
        // and Release leaves the caller's 1; a refused interface leaves 1, so Release deletes the
        // factory.
        f->AddRef();
        HRESULT hr = f->QueryInterface(iid, object);
        f->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE also passes SUCCEEDED, so callers have to compare with S_OK, as CoFreeUnusedLibraries
// does.
HRESULT CanUnloadNow() { return gLocks.load() == 0 ? S_OK : S_FALSE; }

std::filesystem::path ModulePathOf(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    // Resolves links and relative parts of the loader's name for the module; if that fails, the
    // name is used as the loader gave it.
    auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : p;
}

// Stops at the first failed write; what was written up to then stays in the store, and a later
// successful run replaces the class keys.
HRESULT RegisterServer(std::span<const ClassRegistration> classes, const void* moduleAddress) {
    std::filesystem::path module = ModulePathOf(moduleAddress);
    // Checked before anything is written, since the host refuses a server path that is not
    // absolute.
    if (module.empty() || !module.is_absolute()) return SELFREG_E_CLASS;
    std::u16string path = module.u16string();
    for (const auto& c : classes) {
        std::u16string id = FormatGuid(c.clsid);
        std::u16string clsidPath = u"CLSID\\" + id;
        // The class key is made anew so no value of an older registration survives.
        if (!DeleteTreeIfThere(Root::ClassesRoot, u"CLSID", id)) return SELFREG_E_CLASS;
        Key k;
        if (Key::Create(Root::ClassesRoot, clsidPath, &k) != Status::Ok) return SELFREG_E_CLASS;
        if (c.description && k.SetString(u"", c.description) != Status::Ok) return SELFREG_E_CLASS;
        if (c.typeLib && k.SetString(u"TypeLib", c.typeLib) != Status::Ok) return SELFREG_E_CLASS;
        if (c.progId && !SetDefault(k, u"ProgID", c.progId)) return SELFREG_E_CLASS;
        if (c.versionIndependentProgId && !SetDefault(k, u"VersionIndependentProgID", c.versionIndependentProgId))
            return SELFREG_E_CLASS;
        Key programmable, server;
        if (k.CreateSubKey(u"Programmable", &programmable) != Status::Ok) return SELFREG_E_CLASS;
        if (k.CreateSubKey(u"InprocServer32", &server) != Status::Ok || server.SetString(u"", path) != Status::Ok)
            return SELFREG_E_CLASS;
        if (c.threadingModel && server.SetString(u"ThreadingModel", c.threadingModel) != Status::Ok)
            return SELFREG_E_CLASS;
        if (c.progId && !WriteProgId(c.progId, c, id, nullptr)) return SELFREG_E_CLASS;
        // c.progId becomes CurVer; when it is null, no CurVer is written.
        if (c.versionIndependentProgId && !WriteProgId(c.versionIndependentProgId, c, id, c.progId))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterServer(std::span<const ClassRegistration> classes) {
    bool ok = true;
    for (const auto& c : classes) {
        // `&=` does not short-circuit, so one failed removal is remembered while the remaining
        // keys and classes are still tried. The empty parent path means the root itself, where the
        // program identifiers live.
        if (c.progId) ok &= DeleteTreeIfThere(Root::ClassesRoot, u"", c.progId);
        if (c.versionIndependentProgId) ok &= DeleteTreeIfThere(Root::ClassesRoot, u"", c.versionIndependentProgId);
        ok &= DeleteTreeIfThere(Root::ClassesRoot, u"CLSID", FormatGuid(c.clsid));
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace platform::com::server
