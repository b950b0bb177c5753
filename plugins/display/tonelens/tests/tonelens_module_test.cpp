// Tonelens through Tonelens.so: registration under its display name with its class, type library and
// "Programmable" key, creation by class identifier and its own interface, and the module's unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TonelensDisplay.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace {

const std::u16string kTonelensKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Tonelens";
const std::u16string kTonelensClassKey = u"CLSID\\{253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}";

std::u16string Value(reg::Root root, const std::u16string& key, const char16_t* name = u"") {
    reg::Key k;
    std::u16string value;
    if (reg::Key::Open(root, key, &k) != reg::Status::Ok) return u"<no key>";
    if (k.GetString(name, &value) != reg::Status::Ok) return u"<no value>";
    return value;
}

class TonelensModule : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        display_test::SetUserLanguage(u"enu");
        display_test::SetLanguageFolder(VX_STAGE_LANG);
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_TONELENS_MODULE, false, &error), com::S_OK) << error;
    }
    void TearDown() override {
        com::CoFreeUnusedLibraries();
        sandbox.reset();
    }
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
};

TEST_F(TonelensModule, RegistersItsClassWithItsTypeLibrary) {
    EXPECT_EQ(Value(reg::Root::CurrentUser, kTonelensKey), u"Version 1.0");
    EXPECT_EQ(Value(reg::Root::CurrentUser, kTonelensKey, u"Location"),
              std::filesystem::path(VX_TONELENS_MODULE).u16string());
    EXPECT_EQ(Value(reg::Root::CurrentUser, kTonelensKey + u"\\CLSID"), u"{253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}");
    EXPECT_EQ(Value(reg::Root::ClassesRoot, u"Tonelens.TonelensDisplay.1"), u"TonelensDisplay Class");
    EXPECT_EQ(Value(reg::Root::ClassesRoot, u"Tonelens.TonelensDisplay\\CurVer"), u"Tonelens.TonelensDisplay.1");
    EXPECT_EQ(Value(reg::Root::ClassesRoot, kTonelensClassKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(Value(reg::Root::ClassesRoot, kTonelensClassKey, u"TypeLib"), u"{253B66A2-F5D7-11D3-8D10-0050DAC7C2BB}");
    EXPECT_NE(Value(reg::Root::ClassesRoot, kTonelensClassKey + u"\\Programmable"), u"<no key>");
    std::string error;
    ASSERT_EQ(com::CallModuleRegistration(VX_TONELENS_MODULE, true, &error), com::S_OK) << error;
    EXPECT_EQ(Value(reg::Root::CurrentUser, kTonelensKey), u"<no key>");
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
    EXPECT_EQ(display->AddInput(nullptr, nullptr, 0), 0);
    EXPECT_EQ(display->AddInput(nullptr, nullptr, 0), -1);
    int32_t drives = 0, raw = 1;
    EXPECT_EQ(display->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 1);
    display->Release();
    EXPECT_EQ(object->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

}  // namespace
