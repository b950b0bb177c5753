// A display plug-in module: its one COM class (aggregatable), its self-registration under Veltrix's
// per-user plug-in key and in HKEY_CLASSES_ROOT, and the four exports. A module writes:
//
//   const platform::com::server::ClassRegistration kClasses[] = {{kClsid, u"... Class", u"X.X.1", u"X.X",
//       u"Apartment", &DisplayObject<MyDisplay>::Create}};
//   VX_DISPLAY_MODULE_EXPORTS(kClasses, my_texts::kTextDisplayName)
#pragma once
#include <atomic>
#include <new>
#include <span>

#include "display/DisplayBase.h"
#include "platform/com_server.h"

// The key under which Veltrix lists its display plug-ins (HKEY_CURRENT_USER); the display name follows.
inline constexpr const char16_t* kDisplayPluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\";

// Writes the plug-in key ("Version 1.0", "Location", CLSID) named by text `nameText` of the module's
// language module, then the COM class. Fails (and writes nothing) without a language module or a name;
// fails when the plug-in key could not be written, even though the COM class was registered.
platform::com::HRESULT DisplayRegisterServer(std::span<const platform::com::server::ClassRegistration> classes,
                                             unsigned nameText, const void* moduleAddress);
// Removes the plug-in key of the current language's name and the COM class (HKEY_CLASSES_ROOT\CLSID stays).
// S_OK always; nothing is touched without a language module.
platform::com::HRESULT DisplayUnregisterServer(std::span<const platform::com::server::ClassRegistration> classes,
                                               unsigned nameText);

// The COM object around a display class T (derived from DisplayBase): one interface pointer answering
// IUnknown and the class's own interface identifier; aggregated, its IUnknown slots forward to the outer
// object. A class names its own identifier as `static constexpr platform::com::IID kInterfaceId`; one
// that names none answers the XY graph's (IID_IZarvoDisplay).
template <class T>
class DisplayObject final : public T {
public:
    using HRESULT = platform::com::HRESULT;
    static HRESULT Create(platform::com::IUnknown* outer, platform::com::REFIID iid, void** object) {
        using namespace platform::com;
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* o = new (std::nothrow) DisplayObject(outer);
        if (!o) return E_OUTOFMEMORY;
        o->inner_.AddRef();
        HRESULT hr = o->inner_.QueryInterface(iid, object);
        o->inner_.Release();
        return hr;
    }
    HRESULT QueryInterface(platform::com::REFIID iid, void** object) override {
        return outer_->QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return outer_->AddRef(); }
    uint32_t Release() override { return outer_->Release(); }

    static constexpr const platform::com::IID& InterfaceId() {
        if constexpr (requires { T::kInterfaceId; })
            return T::kInterfaceId;
        else
            return IID_IZarvoDisplay;
    }

private:
    // The object's own reference count and identity (the non-delegating IUnknown of an aggregate).
    struct Inner final : platform::com::IUnknown {
        DisplayObject* self = nullptr;
        std::atomic<uint32_t> refs{0};
        HRESULT QueryInterface(platform::com::REFIID iid, void** object) override {
            using namespace platform::com;
            if (!object) return E_POINTER;
            IUnknown* answer = nullptr;
            if (iid == IID_IUnknown)
                answer = self->aggregated_ ? static_cast<IUnknown*>(this)
                                           : static_cast<IUnknown*>(static_cast<IZarvoDisplay*>(self));
            else if (iid == InterfaceId())
                answer = static_cast<IZarvoDisplay*>(self);
            *object = answer;
            if (!answer) return E_NOINTERFACE;
            answer->AddRef();
            return S_OK;
        }
        uint32_t AddRef() override { return ++refs; }
        uint32_t Release() override {
            uint32_t n = --refs;
            if (n == 0) delete self;
            return n;
        }
    };

    explicit DisplayObject(platform::com::IUnknown* outer) : aggregated_(outer != nullptr) {
        inner_.self = this;
        outer_ = outer ? outer : &inner_;
        platform::com::server::LockModule();
    }
    ~DisplayObject() override { platform::com::server::UnlockModule(); }

    Inner inner_;
    platform::com::IUnknown* outer_ = nullptr;
    bool aggregated_;
};

// The module's language module is freed whenever the module could be unloaded (no object, no lock):
// while the loader unloads a module its table is busy, so it cannot be freed from there.
platform::com::HRESULT DisplayCanUnloadNow();

#define VX_DISPLAY_MODULE_EXPORTS(classes, nameText)                                                        \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllGetClassObject(           \
        ::platform::com::REFCLSID clsid, ::platform::com::REFIID iid, void** object) {                      \
        return ::platform::com::server::GetClassObject(classes, clsid, iid, object);                        \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllCanUnloadNow() {          \
        return DisplayCanUnloadNow();                                                                       \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllRegisterServer() {        \
        return DisplayRegisterServer(classes, nameText, reinterpret_cast<const void*>(&DllRegisterServer)); \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) ::platform::com::HRESULT DllUnregisterServer() {      \
        return DisplayUnregisterServer(classes, nameText);                                                  \
    }
