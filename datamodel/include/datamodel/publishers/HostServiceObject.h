// The IUnknown of the services the program hands to plug-ins (data services, appearance services):
// the program owns these objects, so QueryInterface answers IID_IUnknown only and AddRef/Release keep
// a count without ever deleting.
#pragma once
#include <cstdint>

#include "platform/com.h"

template <class Interface>
class HostServiceObject : public Interface {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** object) override {
        if (!object) return platform::com::E_POINTER;
        if (iid == platform::com::IID_IUnknown) {
            *object = static_cast<platform::com::IUnknown*>(static_cast<Interface*>(this));
            AddRef();
            return platform::com::S_OK;
        }
        *object = nullptr;
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refCount_; }
    uint32_t Release() override {
        if (refCount_ > 0) --refCount_;
        return refCount_;
    }
    uint32_t RefCount() const { return refCount_; }

private:
    uint32_t refCount_ = 0;
};
