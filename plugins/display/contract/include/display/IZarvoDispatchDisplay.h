// A display class whose own interface goes on past slot 29 with the four automation (dispatch) methods.
// Veltrix never calls them; they are there for scripting hosts that ask the object about itself.
#pragma once
#include <cstdint>

#include "display/IZarvoDisplay.h"

// What asking for type information answers when the type library cannot be loaded.
inline constexpr platform::com::HRESULT TYPE_E_CANTLOADLIBRARY = platform::com::HRESULT(0x80029C4Au);

class IZarvoDispatchDisplay : public IZarvoDisplay {
public:
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;                              // 30
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** typeInfo) = 0;  // 31
    virtual HRESULT GetIDsOfNames(platform::com::REFIID reserved, const char16_t** names, uint32_t nameCount,
                                  uint32_t locale, int32_t* memberIds) = 0;  // 32
    virtual HRESULT Invoke(int32_t member, platform::com::REFIID reserved, uint32_t locale, uint16_t flags,
                           void* parameters, void* result, void* exception, uint32_t* argumentError) = 0;  // 33

protected:
    ~IZarvoDispatchDisplay() = default;
};

// The dispatch methods of a module that carries no type library (its registration names one all the
// same): one type description is announced, and everything that needs it fails as loading the missing
// library does.
class DispatchWithoutTypeLibrary : public IZarvoDispatchDisplay {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return platform::com::E_POINTER;
        *count = 1;
        return platform::com::S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void** typeInfo) override {
        if (!typeInfo) return platform::com::E_POINTER;
        *typeInfo = nullptr;
        return TYPE_E_CANTLOADLIBRARY;
    }
    HRESULT GetIDsOfNames(platform::com::REFIID, const char16_t**, uint32_t, uint32_t, int32_t*) override {
        return TYPE_E_CANTLOADLIBRARY;
    }
    HRESULT Invoke(int32_t, platform::com::REFIID, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override {
        return TYPE_E_CANTLOADLIBRARY;
    }

protected:
    ~DispatchWithoutTypeLibrary() = default;
};
