// The staged ArdixInterface.so as Veltrix meets it: registered by the plug-in folder scan, created by
// class identifier, unloaded after its last release, unregistered; no registration without its
// language module.
#include <gtest/gtest.h>

#include <algorithm>

#include "ardix_test_support.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace {

// Takes the staged driver module through its whole registration life and checks the registry and
// the loaded-server count at each stage. The first test scans the plug-in folder, reads the keys
// back, creates and releases an object, then unregisters; each stage builds on the one before, so
// their order matters. The second test expects a registration that fails for want of a language
// module to leave neither key behind. Both read keys through one helper and share the fixture's
// language folder and module path.
constexpr const char16_t* kModelKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface\\Ardix";

// Reads the key's unnamed value. False means either that the key could not be opened or that it
// has no such value, so the negative checks below accept both.
bool KeyText(reg::Root root, const std::u16string& path, std::u16string* value) {
    reg::Key key;
    if (reg::Key::Open(root, path, &key) != reg::Status::Ok) return false;
    return key.GetString(u"", value) == reg::Status::Ok;
}

class DriverContract : public ::testing::Test {
protected:
    void SetUp() override { ardix_test::UseLanguageFolder(VX_STAGE_LANG); }
    void TearDown() override { com::CoFreeUnusedLibraries(); }
    // As a member it exists before SetUp runs and outlives TearDown, so it spans every registry
    // access of a test.
    testsupport::SettingsSandbox sandbox;
    const std::filesystem::path module = std::filesystem::path(VX_DRIVER_PLUGINS) / "ArdixInterface.so";
};

TEST_F(DriverContract, TheFolderScanRegistersOnceAndTheClassIsCreated) {
    PluginRegistry registry;
    const WString folder(std::u16string_view(std::filesystem::path(VX_DRIVER_PLUGINS).u16string()));
    EXPECT_GE(registry.RegisterModules(folder), 1);
    EXPECT_GE(registry.RegisterModules(folder), 1);  // again: still one key
    std::u16string value;
    ASSERT_TRUE(KeyText(reg::Root::CurrentUser, kModelKey, &value));
    EXPECT_EQ(value, u"Version 1.0");
    ASSERT_TRUE(KeyText(reg::Root::CurrentUser, std::u16string(kModelKey) + u"\\CLSID", &value));
    EXPECT_EQ(value, kArdixDriverClsid);
    reg::Key interfaces;
    ASSERT_EQ(
        reg::Key::Open(reg::Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface", &interfaces),
        reg::Status::Ok);
    std::vector<std::u16string> names;
    std::u16string name;
    // Subkeys are numbered from 0, and the first status other than Ok ends the list.
    for (uint32_t i = 0; interfaces.EnumKey(i, &name) == reg::Status::Ok; ++i) names.push_back(name);
    // Other models' modules share the folder: Ardix is listed once among them.
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Ardix"), 1);
    ASSERT_TRUE(KeyText(reg::Root::ClassesRoot, u"ArdixInterface.ArdixInterface.1", &value));
    EXPECT_EQ(value, u"ArdixInterface Class");

    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_ArdixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK)
        << com::LastComError();
    // Only IUnknown is answered; the host calls the object by slot.
    void* other = nullptr;
    // A class identifier is passed here as an interface identifier the object does not know.
    EXPECT_EQ(unknown->QueryInterface(CLSID_ArdixInterface, &other), com::E_NOINTERFACE);
    auto* driver = static_cast<IZarvoInterfaceDriver*>(unknown);
    int32_t count = 0;
    EXPECT_EQ(driver->GetAnalogChannelCount(&count), 0);
    EXPECT_EQ(count, 3);
    char16_t description[kDriverDescriptionChars] = {};
    ASSERT_EQ(driver->GetDescription(description), 0);
    EXPECT_EQ(std::u16string(description), u"Ardix");
    EXPECT_EQ(com::LoadedServerCount(), 1u);
    // Freeing unused libraries must not unload code that an object still needs, so the count stays
    // at 1. Release then returns 0, the last reference is gone, and the next call brings the count
    // to 0.
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 1u);  // an object is alive
    EXPECT_EQ(unknown->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);

    // True asks for unregistration. Both keys must disappear, and creating the class must then
    // fail.
    EXPECT_EQ(com::CallModuleRegistration(module, true), com::S_OK);
    EXPECT_FALSE(KeyText(reg::Root::CurrentUser, kModelKey, &value));
    EXPECT_FALSE(KeyText(reg::Root::ClassesRoot, u"ArdixInterface.ArdixInterface.1", &value));
    EXPECT_NE(
        com::CoCreateInstance(CLSID_ArdixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK);
}

TEST_F(DriverContract, NoRegistrationWithoutTheLanguageModule) {
    testsupport::TempFolder empty("zlang");
    // Replaces the folder chosen in SetUp with an empty one, so the module finds no language
    // module when it is asked to register.
    ardix_test::UseLanguageFolder(empty.path());
    EXPECT_NE(com::CallModuleRegistration(module, false), com::S_OK);
    std::u16string value;
    EXPECT_FALSE(KeyText(reg::Root::CurrentUser, kModelKey, &value));
    EXPECT_FALSE(KeyText(reg::Root::ClassesRoot, u"ArdixInterface.ArdixInterface.1", &value));
}

}  // namespace
