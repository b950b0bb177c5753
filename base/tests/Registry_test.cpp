/*
 * Checks the registry helpers that read, write and delete values and key trees, and the functions
 * that look up installation folders in the same store. A fixture points the process-wide store at
 * a scratch folder before each test, so values written by one test are not met by the next. Most
 * tests write through a helper, read back through its counterpart and compare both result code and
 * output. Where the raw type or bytes matter, they open the key through platform::registry
 * instead.
 */
#include "base/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/WString.h"
#include "testsupport/TempFolder.h"

namespace {

// No test creates this key first: the first write in an empty store has to do that itself.
const char16_t* kKey = u"Software\\Zarvo Scientific\\Veltrix\\Test";

// Each test gets its own settings folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { platform::registry::SetStoreFolder(folder_); }
    // The store folder is global state that outlives the fixture object. TearDown runs before the
    // members are destroyed, so the store has stopped pointing at the scratch folder by the time
    // scratch_ goes.
    void TearDown() override { platform::registry::SetStoreFolder({}); }
    testsupport::TempFolder scratch_{"base-registry"};
    // Must stay declared after scratch_: members are initialised in declaration order, and this
    // one calls scratch_.path().
    std::filesystem::path folder_ = scratch_.path();
};

TEST_F(RegistryTest, StringsRoundTripWithTheirTerminator) {
    ASSERT_EQ(RegistryWriteString(kKey, u"C:\\Data", u"UserPath", HKEY_CURRENT_USER), 0);
    // A null name addresses the key's default value, which lives beside UserPath without either
    // overwriting the other.
    ASSERT_EQ(RegistryWriteString(kKey, u"default text", nullptr, HKEY_CURRENT_USER), 0);
    WString out;
    EXPECT_EQ(RegistryReadString(kKey, out, 255, u"userpath", HKEY_CURRENT_USER), 0);  // names ignore case
    EXPECT_EQ(out.ToU16(), u"C:\\Data");
    EXPECT_EQ(RegistryReadString(kKey, out, 255, nullptr, HKEY_CURRENT_USER), 0);
    EXPECT_EQ(out.ToU16(), u"default text");

    // Stored as REG_SZ including the NUL.
    platform::registry::Key k;
    ASSERT_EQ(platform::registry::Key::Open(platform::registry::Root::CurrentUser, kKey, &k),
              platform::registry::Status::Ok);
    platform::registry::ValueType type{};
    std::vector<uint8_t> data;
    ASSERT_EQ(k.QueryValue(u"UserPath", &type, &data), platform::registry::Status::Ok);
    EXPECT_EQ(type, platform::registry::ValueType::String);
    // u"C:\\Data" has 7 UTF-16 units; with the terminator that is 8 units of 2 bytes, 16 in all.
    // Bytes 14 and 15 are therefore the NUL.
    EXPECT_EQ(data.size(), (7u + 1u) * 2u);
    EXPECT_EQ(data[14], 0);
    EXPECT_EQ(data[15], 0);

    // The two roots are separate stores.
    EXPECT_EQ(RegistryReadString(kKey, out, 255, u"UserPath", HKEY_LOCAL_MACHINE), -1);
}

TEST_F(RegistryTest, ReadsAreLimitedToTheRoom) {
    ASSERT_EQ(RegistryWriteString(kKey, u"12345", u"V", HKEY_CURRENT_USER), 0);
    WString out(u"before");
    // The room counts characters without the terminator: five characters are refused at 4 and fit
    // exactly at 5.
    EXPECT_EQ(RegistryReadString(kKey, out, 4, u"V", HKEY_CURRENT_USER), -1);
    EXPECT_EQ(out.ToU16(), u"before");  // unchanged when it does not fit
    EXPECT_EQ(RegistryReadString(kKey, out, 5, u"V", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(out.ToU16(), u"12345");

    // Missing key, missing value, a value that is not text.
    WString keep(u"keep");
    // These failing reads share one non-empty string, so the single comparison at the end shows
    // that none of them cleared or changed it.
    EXPECT_EQ(RegistryReadString(u"Software\\Nothing", keep, 255, u"V", HKEY_CURRENT_USER), -1);
    EXPECT_EQ(RegistryReadString(kKey, keep, 255, u"Missing", HKEY_CURRENT_USER), -1);
    ASSERT_EQ(RegistryWriteDword(kKey, 7, u"N", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(RegistryReadString(kKey, keep, 255, u"N", HKEY_CURRENT_USER), -1);
    EXPECT_EQ(keep.ToU16(), u"keep");
}

TEST_F(RegistryTest, DwordsAndDeletes) {
    ASSERT_EQ(RegistryWriteDword(kKey, 0x12345678u, u"Charset", HKEY_LOCAL_MACHINE), 0);
    uint32_t v = 0;
    EXPECT_EQ(RegistryReadDword(kKey, v, u"Charset", HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(v, 0x12345678u);
    // A text value is not 4 bytes long: refused, out unchanged.
    ASSERT_EQ(RegistryWriteString(kKey, u"x", u"Text", HKEY_LOCAL_MACHINE), 0);
    // With its terminator u"x" is stored as (1 + 1) * 2 = 4 bytes, as long as a DWORD. The value's
    // type has to decide here; a check of length alone would let it through.
    EXPECT_EQ(RegistryReadDword(kKey, v, u"Text", HKEY_LOCAL_MACHINE), -1);
    EXPECT_EQ(RegistryReadDword(kKey, v, u"Missing", HKEY_LOCAL_MACHINE), -1);
    EXPECT_EQ(v, 0x12345678u);
    // Four binary bytes are a number too.
    platform::registry::Key k;
    ASSERT_EQ(platform::registry::Key::Open(platform::registry::Root::LocalMachine, kKey, &k),
              platform::registry::Status::Ok);
    const uint8_t four[] = {1, 2, 3, 4};
    ASSERT_EQ(k.SetBinary(u"Bin", four, 4), platform::registry::Status::Ok);
    EXPECT_EQ(RegistryReadDword(kKey, v, u"Bin", HKEY_LOCAL_MACHINE), 0);
    // The bytes 1, 2, 3, 4 are taken low byte first, giving 0x04030201.
    EXPECT_EQ(v, 0x04030201u);

    EXPECT_EQ(RegistryDeleteValue(kKey, u"Charset", HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(RegistryReadDword(kKey, v, u"Charset", HKEY_LOCAL_MACHINE), -1);
    // A value already deleted and a key that never existed answer with the same code.
    EXPECT_EQ(RegistryDeleteValue(kKey, u"Charset", HKEY_LOCAL_MACHINE), kRegistryErrorNotFound);
    EXPECT_EQ(RegistryDeleteValue(u"Software\\Nothing", u"Charset", HKEY_LOCAL_MACHINE), kRegistryErrorNotFound);
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesEverythingBelow) {
    const char16_t* display = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display";
    // Nothing is written to Display itself; it exists only as the parent of these keys.
    // Plotcast\\CLSID lies two levels below it, so the delete has to recurse.
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Plotcast\\CLSID", u"{1}",
                                  nullptr, HKEY_CURRENT_USER),
              0);
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Table", u"x", u"Location",
                                  HKEY_CURRENT_USER),
              0);
    // This value sits in the parent of the deleted key and must survive.
    ASSERT_EQ(
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins", u"keep", u"Other", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(RegistryDeleteKeyTree(display, HKEY_CURRENT_USER), 0);
    platform::registry::Key k;
    EXPECT_EQ(platform::registry::Key::Open(platform::registry::Root::CurrentUser, display, &k),
              platform::registry::Status::NotFound);
    WString out;
    EXPECT_EQ(
        RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins", out, 255, u"Other", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(RegistryDeleteKeyTree(display, HKEY_CURRENT_USER), -1);  // gone
    EXPECT_EQ(RegistryDeleteKeyTree(u"", HKEY_CURRENT_USER), -1);      // never the root
    EXPECT_EQ(RegistryDeleteKeyTree(nullptr, HKEY_CURRENT_USER), -1);
}

TEST_F(RegistryTest, InstallationFolders) {
    // Non-empty starting texts tell an output left alone from one that was emptied: help and
    // sheets keep theirs, plugins and defaults lose theirs.
    WString help(u"old help"), sheets(u"old sheets"), plugins(u"old"), defaults(u"old");
    GetHelpFolder(help);
    GetDatasheetsFolder(sheets);
    GetPluginsFolder(plugins, u"Display");
    GetDefaultPath(defaults);
    EXPECT_EQ(help.ToU16(), u"old help");  // missing: unchanged
    EXPECT_EQ(sheets.ToU16(), u"old sheets");
    EXPECT_EQ(plugins.ToU16(), u"Display");  // emptied, then the subfolder
    EXPECT_EQ(defaults.ToU16(), u"");

    const char16_t* veltrix = u"Software\\Zarvo Scientific\\Veltrix";
    ASSERT_EQ(
        RegistryWriteString((std::u16string(veltrix) + u"\\Help").c_str(), u"/opt/help/", u"Path", HKEY_LOCAL_MACHINE),
        0);
    // The datasheets folder is a second value of the Plugins key, next to Path, not a key of its
    // own.
    ASSERT_EQ(RegistryWriteString((std::u16string(veltrix) + u"\\Plugins").c_str(), u"/opt/sheets/", u"DatasheetsPath",
                                  HKEY_LOCAL_MACHINE),
              0);
    ASSERT_EQ(RegistryWriteString((std::u16string(veltrix) + u"\\Plugins").c_str(), u"/opt/plugins/", u"Path",
                                  HKEY_LOCAL_MACHINE),
              0);
    ASSERT_EQ(RegistryWriteString((std::u16string(veltrix) + u"\\Options").c_str(), u"/home/u/data", u"DefaultPath",
                                  HKEY_LOCAL_MACHINE),
              0);
    GetHelpFolder(help);
    GetDatasheetsFolder(sheets);
    GetPluginsFolder(plugins, u"Display");
    GetDefaultPath(defaults);
    EXPECT_EQ(help.ToU16(), u"/opt/help/");
    EXPECT_EQ(sheets.ToU16(), u"/opt/sheets/");
    // The subfolder is appended as it is, so the separator comes from the stored path's trailing
    // slash. The earlier u"Display" is replaced, not extended.
    EXPECT_EQ(plugins.ToU16(), u"/opt/plugins/Display");
    EXPECT_EQ(defaults.ToU16(), u"/home/u/data");
    // A null subfolder yields the stored path alone.
    GetPluginsFolder(plugins, nullptr);
    EXPECT_EQ(plugins.ToU16(), u"/opt/plugins/");

    // A deep folder is taken whole: no fixed room cuts it or leaves it out.
    const std::u16string deep = u"/" + std::u16string(600, u'a') + u"/";
    // Replaces the short path stored above with one of 1 + 600 + 1 = 602 characters, well beyond
    // the room of 255 the string reads in these tests pass.
    ASSERT_EQ(RegistryWriteString((std::u16string(veltrix) + u"\\Plugins").c_str(), deep.c_str(), u"DatasheetsPath",
                                  HKEY_LOCAL_MACHINE),
              0);
    GetDatasheetsFolder(sheets);
    EXPECT_EQ(sheets.ToU16(), deep);
}

}  // namespace
