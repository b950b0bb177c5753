// Tonesmith through Tonesmith.so: registration, creation by class identifier (never aggregated), its
// own interface, and a display made by the test host that plays its voice on the simulated device.
#include <gtest/gtest.h>

#include "SoundDisplay.h"
#include "display/DisplayTestFixture.h"
#include "platform/com.h"

namespace com = platform::com;

namespace {

class TonesmithModule : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_TONESMITH_MODULE, VX_STAGE_LANG)); }
};

TEST_F(TonesmithModule, RegistersUnderItsDisplayNameAndClass) {
    ExpectRegistered({u"Tonesmith", u"{E39D67D3-C39A-11D3-849B-006097DF6F3A}", u"Sound Class", u"Sound.Sound.1",
                      u"Apartment", u"{E39D67C5-C39A-11D3-849B-006097DF6F3A}"},
                     true);
}
TEST_F(TonesmithModule, CreatedByClassIdNeverAggregatedAndUnloadsAfterTheLastRelease) {
    com::IUnknown* object = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_Sound, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
              com::S_OK);
    void* face = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IZarvoDisplay, &face), com::E_NOINTERFACE);
    ASSERT_EQ(object->QueryInterface(IID_ISound, &face), com::S_OK);
    auto* display = static_cast<IZarvoDisplay*>(face);
    EXPECT_EQ(display->AddInput(nullptr, nullptr, 0), 3);
    platform::Rect size{}, minimum{};
    EXPECT_EQ(display->GetDefaultSize(&size, &minimum), 0);
    EXPECT_EQ(size.right, 630);
    // After slot 29 the dispatch methods: one type description, which cannot be had (no type library).
    auto* dispatch = static_cast<IZarvoDispatchDisplay*>(display);
    uint32_t count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), com::S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), com::E_POINTER);
    void* info = &count;
    EXPECT_TRUE(com::FAILED(dispatch->GetTypeInfo(0, 0, &info)));
    EXPECT_EQ(info, nullptr);
    const char16_t* names[] = {u"Play"};
    int32_t member = 0;
    EXPECT_TRUE(com::FAILED(dispatch->GetIDsOfNames(com::IID_IUnknown, names, 1, 0, &member)));
    EXPECT_TRUE(com::FAILED(dispatch->Invoke(1, com::IID_IUnknown, 0, 1, nullptr, nullptr, nullptr, nullptr)));
    // An outer object is refused whatever it asks for.
    com::IUnknown* inner = nullptr;
    EXPECT_EQ(com::CoCreateInstance(CLSID_Sound, object, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&inner)),
              com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
    display->Release();
    EXPECT_EQ(object->Release(), 0u);

    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

}  // namespace
