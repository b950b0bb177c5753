// The plug-in's side: objects, class factories, the module lock count, self-registration and the four
// exports. A plug-in lists its classes and defines the exports in a few lines:
//
//   class Calc final : public platform::com::server::Object<Calc, ICalc> { ... bool Supports(REFIID); };
//   const platform::com::server::ClassRegistration kClasses[] = {
//       {kCalcClsid, u"Calc Class", u"Calc.Calc.1", u"Calc.Calc", u"Apartment",
//        &platform::com::server::CreateObject<Calc>}};
//   VX_COM_SERVER_EXPORTS(kClasses)
//
// Every copy of this library linked into a module keeps that module's own lock count.
#pragma once
#include <atomic>
#include <new>
#include <span>

#include "platform/com.h"

namespace platform::com::server {

// Live objects plus LockServer locks of this module.
void LockModule();
void UnlockModule();
long ModuleLockCount();

using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

struct ClassRegistration {
    CLSID clsid;
    const char16_t* description;               // default value of the class keys
    const char16_t* progId;                    // e.g. u"DisplayRendering.DisplayRendering.1"; may be null
    const char16_t* versionIndependentProgId;  // e.g. u"DisplayRendering.DisplayRendering"; may be null
    const char16_t* threadingModel;            // u"Apartment", u"Both", ...; null writes none
    Creator create;
    const char16_t* typeLib = nullptr;  // the type library named for the class, in braces; null writes none
};

// Reference counting and QueryInterface for one interface. Derived (final) answers further interface
// ids through `bool Supports(REFIID) const`; IUnknown is always answered.
template <class Derived, class Interface>
class Object : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || static_cast<const Derived*>(this)->Supports(iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t n = --refs_;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

protected:
    Object() { LockModule(); }
    ~Object() { UnlockModule(); }

private:
    std::atomic<uint32_t> refs_{0};
};

// Creates a T: no aggregation; the object is destroyed again when it lacks the interface asked for.
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* t = new (std::nothrow) T();
    if (!t) return E_OUTOFMEMORY;
    t->AddRef();
    HRESULT hr = t->QueryInterface(iid, object);
    t->Release();
    return hr;
}

// The bodies of the four exports.
HRESULT GetClassObject(std::span<const ClassRegistration> classes, REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow();
// Writes HKEY_CLASSES_ROOT: <ProgID>\CLSID, <VersionIndependentProgID>\CLSID and \CurVer, and
// CLSID\{id} (made anew) with ProgID, VersionIndependentProgID, Programmable, InprocServer32 =
// the module's path with ThreadingModel, and the class key's value TypeLib when a type library is named
// (naming it registers no type library). `moduleAddress` is any address inside the module.
// SELFREG_E_CLASS when the store cannot be written.
HRESULT RegisterServer(std::span<const ClassRegistration> classes, const void* moduleAddress);
// Removes what RegisterServer wrote; the CLSID key itself stays. S_OK also when nothing was there.
HRESULT UnregisterServer(std::span<const ClassRegistration> classes);
// The path of the module that holds `address` (empty when unknown).
std::filesystem::path ModulePathOf(const void* address);

}  // namespace platform::com::server

#define VX_COM_EXPORT_CLASS_OBJECT(classes)                                                        \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllGetClassObject(  \
        ::platform::com::REFCLSID clsid, ::platform::com::REFIID iid, void** object) {             \
        return ::platform::com::server::GetClassObject(classes, clsid, iid, object);               \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllCanUnloadNow() { \
        return ::platform::com::server::CanUnloadNow();                                            \
    }

#define VX_COM_EXPORT_REGISTRATION(classes)                                                                         \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllRegisterServer() {                \
        return ::platform::com::server::RegisterServer(classes, reinterpret_cast<const void*>(&DllRegisterServer)); \
    }                                                                                                               \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllUnregisterServer() {              \
        return ::platform::com::server::UnregisterServer(classes);                                                  \
    }

#define VX_COM_SERVER_EXPORTS(classes)  \
    VX_COM_EXPORT_CLASS_OBJECT(classes) \
    VX_COM_EXPORT_REGISTRATION(classes)
