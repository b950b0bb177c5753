// The interface of the test plug-in, shared by the plug-in and the host test.
#pragma once
#include "platform/com.h"

namespace comtest {

using platform::com::HRESULT;

// {5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}
inline constexpr platform::com::CLSID kAdderClsid = {
    0x5A1C3E10, 0x7B2D, 0x4C8E, {0x9F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}};
// {5A1C3E0F-7B2D-4C8E-9F01-23456789ABCD}: the class id with the last digit of its first group lowered.
inline constexpr platform::com::IID kAdderIid = {
    0x5A1C3E0F, 0x7B2D, 0x4C8E, {0x9F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}};
// {5A1C3E20-...}: registered by the partial module, which has no DllGetClassObject.
inline constexpr platform::com::CLSID kPartialClsid = {
    0x5A1C3E20, 0x7B2D, 0x4C8E, {0x9F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}};

class ITestAdder : public platform::com::IUnknown {
public:
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;  // slot 3
    virtual int32_t LiveObjects() = 0;                            // slot 4: the module's lock count

protected:
    ~ITestAdder() = default;
};

}  // namespace comtest
