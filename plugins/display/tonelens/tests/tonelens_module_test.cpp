// Tonelens through Tonelens.so: registration under its display name with its class, type library and
// "Programmable" key, creation by class identifier and its own interface, and the module's unloading.
#include <gtest/gtest.h>

#include "TonelensDisplay.h"
#include "display/DisplayTestFixture.h"
#include "platform/com.h"

namespace com = platform::com;

namespace {

// Registers the module through its fixture before each test, then looks at it from outside: what
// registration left behind and what a created object answers through COM. The second test holds
// two references, one from creation and one from QueryInterface, and has to give both back before
// it asks for unused libraries to be freed.
class TonelensModule : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_TONELENS_MODULE, VX_STAGE_LANG)); }
};

TEST_F(TonelensModule, RegistersItsClassWithItsTypeLibrary) {
    ExpectRegistered({u"Tonelens", u"{253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}", u"TonelensDisplay Class",
                      u"Tonelens.TonelensDisplay.1", u"Apartment", u"{253B66A2-F5D7-11D3-8D10-0050DAC7C2BB}"},
                     true);
}
TEST_F(TonelensModule, CreatedByClassIdItAnswersItsOwnInterface) {
    com::IUnknown* object = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_TonelensDisplay, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
              com::S_OK);
    void* face = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IZarvoDisplay, &face), com::E_NOINTERFACE);
    ASSERT_EQ(object->QueryInterface(IID_ITonelensDisplay, &face), com::S_OK);
    auto* display = static_cast<IZarvoDisplay*>(face);
    // The first call takes the only input and answers 0, so the same call again answers -1.
    EXPECT_EQ(display->AddInput(nullptr, nullptr, 0), 0);
    EXPECT_EQ(display->AddInput(nullptr, nullptr, 0), -1);
    int32_t drives = 0, raw = 1;
    EXPECT_EQ(display->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 1);
    display->Release();
    // The last reference goes here, so the count is 0, and only after that can the unload below
    // leave no loaded server.
    EXPECT_EQ(object->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

}  // namespace
