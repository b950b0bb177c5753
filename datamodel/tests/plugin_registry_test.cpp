// Plug-in registration at start-up: the plug-in keys are rebuilt from the modules of the plug-ins
// folder (real test modules), display plug-ins get their image index and offer flag, shortcuts are
// resolved safely, and the classic sensors get their pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "VeltrixTexts.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

const char16_t* kIconicClsid = u"{0B5D2A1C-1111-4A2B-9C3D-00AA00BB00CC}";
const char16_t* kPlainClsid = u"{0B5D2A1C-2222-4A2B-9C3D-00AA00BB00CC}";

// Records the texts shown (by number or as text).
class RegistryRecordingUi : public UiServices {
public:
    std::vector<std::u16string> texts;
    std::vector<unsigned> ids;
    int ShowMessage(const WString& text, int, MessageOptions*, const void*) override {
        texts.push_back(text.ToU16());
        return 1;
    }
    int ShowMessageById(unsigned id, int, MessageOptions*, const void*) override {
        ids.push_back(id);
        return 1;
    }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

std::u16string ReadRegistryValue(const std::u16string& key, const char16_t* value) {
    reg::Key k;
    std::u16string out;
    if (reg::Key::Open(reg::Root::CurrentUser, key, &k) != reg::Status::Ok) return u"<no key>";
    if (k.GetString(value ? value : u"", &out) != reg::Status::Ok) return u"<no value>";
    return out;
}

bool KeyExists(reg::Root root, const std::u16string& key) {
    reg::Key k;
    return reg::Key::Open(root, key, &k) == reg::Status::Ok;
}

std::u16string RegistryDisplayKey(const char16_t* name) { return std::u16string(kDisplayPluginsKey) + u"\\" + name; }

class PluginRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "store");
        fs::create_directories(plugins());
        fs::create_directories(dir_ / "elsewhere");
        reg::SetStoreFolder(dir_ / "store");
        SetUiServices(&ui_);
        registry_.SetPluginsFolder(WString(std::u16string_view(plugins().u16string())));
    }
    void TearDown() override {
        SetUiServices(nullptr);
        reg::SetStoreFolder({});
    }
    fs::path plugins() const { return dir_ / "plugins"; }
    static fs::path Built(const char* name) { return fs::path(DMTEST_PLUGINS) / name; }
    void CopyIn(const char* name, const fs::path& to) { fs::copy_file(Built(name), to / name); }
    // A registration message naming that file: "<text kTextRegistering>: <file>" (the text itself comes from the
    // language module, which these tests do not load).
    bool Shown(const std::u16string& file) const {
        const std::u16string tail = u": " + file;
        for (const auto& t : ui_.texts)
            if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    }

    testsupport::TempFolder scratch_{"dm-plugins"};
    fs::path dir_ = scratch_.path();
    RegistryRecordingUi ui_;
    CountingImageLists lists_;
    PluginRegistry registry_{&lists_};
};

TEST_F(PluginRegistryTest, RebuildsThePluginKeysFromTheModulesOfTheFolder) {
    CopyIn("dmtest_iconic.so", plugins());
    CopyIn("dmtest_plain.so", plugins());
    CopyIn("dmtest_noreg.so", plugins());
    std::ofstream(plugins() / "junk.so") << "not a module";
    // Keys of an earlier start, all to go.
    for (const char16_t* stale : {u"Interface\\Old", u"Sensors\\Old\\Deep", u"DataSources", u"Display\\Gone"})
        RegistryWriteString((std::u16string(kPluginsKey) + u"\\" + stale).c_str(), u"x", u"v", HKEY_CURRENT_USER);

    registry_.ClearPluginKeys();
    for (const char16_t* sub : {u"\\Interface", u"\\Sensors", u"\\DataSources", u"\\Display"})
        EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, std::u16string(kPluginsKey) + sub));

    EXPECT_EQ(registry_.LoadDisplayPlugins(), 0);

    // Only the modules with a registration of their own are named; the junk and the bare module are
    // skipped without a word.
    EXPECT_TRUE(Shown(u"dmtest_iconic.so"));
    EXPECT_TRUE(Shown(u"dmtest_plain.so"));
    EXPECT_EQ(ui_.texts.size(), 2u);
    EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, RegistryDisplayKey(u"Gone")));

    // Images 0 and 1 are the lists' own; then one per plug-in in enumeration order ("Plain Display"
    // before "Test Display"); the plain plug-in has no picture of its own and shows icon 195.
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"Plain Display"), u"ID"), u"2");
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"Test Display"), u"ID"), u"3");
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"Test Display"), u"SHOW_DISPLAY"), u"1");
    EXPECT_EQ(lists_.displayCount, 4);
    EXPECT_EQ(ui_.ids, (std::vector<unsigned>{veltrix_texts::kTextDisplays, veltrix_texts::kTextSensorIcons}));

    // The classes are registered for CoCreateInstance too.
    EXPECT_TRUE(KeyExists(reg::Root::ClassesRoot, std::u16string(u"CLSID\\") + kIconicClsid + u"\\InprocServer32"));

    WString clsid, name;
    int index = -1;
    EXPECT_EQ(registry_.FindDisplayPlugin(kIconicClsid, &clsid, &index, &name), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(name.ToU16(), u"Test Display");
    EXPECT_EQ(clsid.ToU16(), kIconicClsid);
    EXPECT_EQ(registry_.FindDisplayPlugin(u"{0B5D2A1C-3333-4A2B-9C3D-00AA00BB00CC}", &clsid, &index, &name), -1);
    EXPECT_TRUE(FindDisplayPluginName(kPlainClsid, name));
    EXPECT_EQ(name.ToU16(), u"Plain Display");
}

TEST_F(PluginRegistryTest, AnEmptyFolderLeavesNoDisplayKeyAndTheTwoOwnImages) {
    registry_.ClearPluginKeys();
    EXPECT_EQ(registry_.LoadDisplayPlugins(), 0);
    EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, kDisplayPluginsKey));
    EXPECT_EQ(lists_.displayCount, 2);
    EXPECT_TRUE(ui_.texts.empty());
}

TEST_F(PluginRegistryTest, ShortcutsRegisterTheirTargetsAndBadLinksAreSkipped) {
    CopyIn("dmtest_iconic.so", dir_ / "elsewhere");
    CopyIn("dmtest_plain.so", dir_ / "elsewhere");
    fs::create_symlink(dir_ / "elsewhere" / "dmtest_iconic.so", plugins() / "Iconic.lnk");
    fs::create_symlink(fs::path("..") / "elsewhere" / "dmtest_plain.so", plugins() / "alias.so");  // relative
    fs::create_symlink("loop.so", plugins() / "loop.so");                                          // loops
    fs::create_symlink("a.lnk", plugins() / "b.lnk");
    fs::create_symlink("b.lnk", plugins() / "a.lnk");
    fs::create_symlink(dir_ / "nowhere.so", plugins() / "gone.lnk");   // dangles
    fs::create_symlink(dir_ / "elsewhere", plugins() / "folder.lnk");  // not a file

    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 2);
    // The message names the shortcut, not its target.
    EXPECT_TRUE(Shown(u"Iconic.lnk"));
    EXPECT_TRUE(Shown(u"alias.so"));
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"Test Display"), u"Location"),
              fs::canonical(dir_ / "elsewhere" / "dmtest_iconic.so").u16string());

    WString target;
    using platform::com::E_FAIL;
    using platform::com::S_OK;
    EXPECT_EQ(ResolveShortcut(WString(std::u16string_view((plugins() / "alias.so").u16string())), target), S_OK);
    EXPECT_EQ(target.ToU16(), fs::canonical(dir_ / "elsewhere" / "dmtest_plain.so").u16string());
    for (const char* bad : {"loop.so", "a.lnk", "gone.lnk", "folder.lnk", "missing.lnk"}) {
        EXPECT_EQ(ResolveShortcut(WString(std::u16string_view((plugins() / bad).u16string())), target), E_FAIL) << bad;
        EXPECT_TRUE(target.IsEmpty());
    }
    // A plain file is no shortcut.
    EXPECT_EQ(
        ResolveShortcut(WString(std::u16string_view((dir_ / "elsewhere" / "dmtest_plain.so").u16string())), target),
        E_FAIL);
}

// Code another user could change is not loaded: a plug-ins folder others can write registers nothing, a module
// or a shortcut's target others can write (or in such a folder), or another user's, is left out; each is named
// with why, and the other modules register as ever.
TEST_F(PluginRegistryTest, PluginsOthersCouldChangeAreNotLoadedAndAreNamed) {
    const std::string byOthers =
        ": others can write it: code is loaded only from files and folders no one else can write";
    auto refused = [&] {
        std::vector<std::string> out;
        for (const WString& line : registry_.Refused()) out.push_back(line.ToUtf8());
        return out;
    };
    CopyIn("dmtest_iconic.so", plugins());
    ASSERT_EQ(::chmod(plugins().c_str(), 0777), 0);
    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 0);
    EXPECT_EQ(refused(), std::vector<std::string>{plugins().string() + byOthers});
    EXPECT_FALSE(Shown(u"dmtest_iconic.so"));
    EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, RegistryDisplayKey(u"Test Display")));
    ASSERT_EQ(::chmod(plugins().c_str(), 0755), 0);

    // A module others can write, and a shortcut to one in a folder others can write; the plain module
    // beside them registers.
    ASSERT_EQ(::chmod((plugins() / "dmtest_iconic.so").c_str(), 0777), 0);
    CopyIn("dmtest_plain.so", dir_ / "elsewhere");
    ASSERT_EQ(::chmod((dir_ / "elsewhere").c_str(), 0777), 0);
    fs::create_symlink(dir_ / "elsewhere" / "dmtest_plain.so", plugins() / "Plain.lnk");
    CopyIn("dmtest_noreg.so", plugins());
    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 0);
    EXPECT_EQ(refused(), (std::vector<std::string>{(plugins() / "dmtest_iconic.so").string() + byOthers,
                                                   (dir_ / "elsewhere").string() + byOthers}));
    EXPECT_TRUE(ui_.texts.empty());
    ASSERT_EQ(::chmod((dir_ / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((plugins() / "dmtest_iconic.so").c_str(), 0755), 0);
    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 2);
    EXPECT_TRUE(registry_.Refused().empty());

    if (::geteuid() != 0) GTEST_SKIP() << "giving a module to another user needs root";
    ASSERT_EQ(::chown((plugins() / "dmtest_iconic.so").c_str(), 65534, 65534), 0);
    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 1);
    EXPECT_EQ(refused(), std::vector<std::string>{
                             (plugins() / "dmtest_iconic.so").string() +
                             ": another user's: code is loaded only from files and folders of the user or root"});
}

// A module of the plug-ins folder that cannot be loaded (not a shared object, or cut short) is named with why;
// the others register as ever.
TEST_F(PluginRegistryTest, AModuleThatCannotBeLoadedIsNamedWithWhy) {
    CopyIn("dmtest_iconic.so", plugins());
    testsupport::WriteFile(plugins() / "damaged.so", "not a shared object");
    EXPECT_EQ(registry_.RegisterModules(WString(std::u16string_view(plugins().u16string()))), 1);
    EXPECT_TRUE(registry_.Refused().empty());
    ASSERT_EQ(registry_.Failed().size(), 1u);
    const std::string said = registry_.Failed()[0].ToUtf8();
    EXPECT_EQ(said.rfind((plugins() / "damaged.so").string() + ": cannot load: ", 0), 0u) << said;
    EXPECT_TRUE(KeyExists(reg::Root::CurrentUser, RegistryDisplayKey(u"Test Display")));
}

TEST_F(PluginRegistryTest, ADisplayWhoseModuleCannotBeLoadedStillGetsAnImageAndItsValues) {
    // Registered by hand: a relative Location, a missing module, no Location at all.
    RegistryWriteString(RegistryDisplayKey(u"A Relative").c_str(), u"relative/x.so", u"Location", HKEY_CURRENT_USER);
    RegistryWriteString(RegistryDisplayKey(u"B Missing").c_str(), (dir_ / "none.so").u16string().c_str(), u"Location",
                        HKEY_CURRENT_USER);
    RegistryWriteString(RegistryDisplayKey(u"C Bare").c_str(), u"x", u"Other", HKEY_CURRENT_USER);
    EXPECT_EQ(registry_.LoadDisplayPlugins(), 0);
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"A Relative"), u"ID"), u"2");
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"B Missing"), u"ID"), u"3");
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"C Bare"), u"ID"), u"4");
    EXPECT_EQ(ReadRegistryValue(RegistryDisplayKey(u"C Bare"), u"SHOW_DISPLAY"), u"1");
    EXPECT_EQ(lists_.displayCount, 5);
}

TEST_F(PluginRegistryTest, FindDisplayPluginChecksTextsBeforeUsingThem) {
    // Not a class identifier: -1, and the registry is not touched (the key is not even created).
    for (const char16_t* bad : {u"", u"Veltrix Workbook GUID", u"{0B5D2A1C-1111-4A2B-9C3D-00AA00BB00C}",
                                u"0B5D2A1C-1111-4A2B-9C3D-00AA00BB00CCXX", u"{..\\..\\Software}"}) {
        EXPECT_EQ(registry_.FindDisplayPlugin(bad, nullptr, nullptr, nullptr), -1);
    }
    EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, kDisplayPluginsKey));

    // A damaged entry before the wanted one (no `ID`, a `CLSID` that is no class identifier, an `ID` that is
    // no number, no `CLSID` at all) is passed over and the search goes on to the plug-in asked for.
    RegistryWriteString(RegistryDisplayKey(u"Good").c_str(), u"5", u"ID", HKEY_CURRENT_USER);
    RegistryWriteString((RegistryDisplayKey(u"Good") + u"\\CLSID").c_str(), kPlainClsid, nullptr, HKEY_CURRENT_USER);
    const struct {
        const char16_t* id;     // null: no `ID`
        const char16_t* clsid;  // null: no `CLSID` key
    } damaged[] = {{nullptr, kIconicClsid}, {u"2", u"{not-a-guid}"}, {u"x", kPlainClsid}, {u"3", nullptr}};
    for (const auto& d : damaged) {
        SCOPED_TRACE(WString(d.id ? d.id : u"no ID").ToUtf8());
        if (d.id) RegistryWriteString(RegistryDisplayKey(u"A Broken").c_str(), d.id, u"ID", HKEY_CURRENT_USER);
        if (d.clsid)
            RegistryWriteString((RegistryDisplayKey(u"A Broken") + u"\\CLSID").c_str(), d.clsid, nullptr,
                                HKEY_CURRENT_USER);
        else
            RegistryWriteString(RegistryDisplayKey(u"A Broken").c_str(), u"x", u"Location", HKEY_CURRENT_USER);
        int index = -1;
        WString clsid, name;
        EXPECT_EQ(registry_.FindDisplayPlugin(kPlainClsid, &clsid, &index, &name), 0);
        EXPECT_EQ(index, 5);
        EXPECT_EQ(name.ToU16(), u"Good");
        ASSERT_EQ(DeleteKeyTree(WString(std::u16string_view(RegistryDisplayKey(u"A Broken")))), 0);
    }
    // The wanted plug-in itself damaged: not found.
    RegistryWriteString(RegistryDisplayKey(u"Good").c_str(), u"x", u"ID", HKEY_CURRENT_USER);
    EXPECT_EQ(registry_.FindDisplayPlugin(kPlainClsid, nullptr, nullptr, nullptr), -1);
}

TEST_F(PluginRegistryTest, DeleteKeyTree) {
    EXPECT_EQ(DeleteKeyTree(u"Software\\Zarvo Scientific\\Nothing"), -1);
    RegistryWriteString(u"Software\\T\\A\\B\\C", u"1", u"v", HKEY_CURRENT_USER);
    RegistryWriteString(u"Software\\T\\D", u"1", nullptr, HKEY_CURRENT_USER);
    EXPECT_EQ(DeleteKeyTree(u"Software\\T"), 0);
    EXPECT_FALSE(KeyExists(reg::Root::CurrentUser, u"Software\\T"));
    EXPECT_TRUE(KeyExists(reg::Root::CurrentUser, u"Software"));
}

// A classic sensor index held in memory.
class FakeSensorIndex : public SensorIconIndex {
public:
    struct Entry {
        std::u16string module;
        uint16_t icon;
        int image = -1;
    };
    std::vector<Entry> entries;
    bool buildOk = true;
    std::u16string builtFrom;
    bool Build(const WString& path, WString* why) override {
        builtFrom = path.ToU16();
        if (!buildOk && why) *why = u"it is not one";
        return buildOk;
    }
    int GetCount() override { return static_cast<int>(entries.size()); }
    WString GetModuleName(int i) override { return WString(std::u16string_view(entries[i].module)); }
    uint16_t GetIconId(int i) override { return entries[i].icon; }
    void SetImageIndex(int i, int index) override { entries[i].image = index; }
};

TEST_F(PluginRegistryTest, SensorIconsComeFromTheirModulesInsideThePluginsFolder) {
    LanguageResources& lang = LanguageResources::Instance();
    const WString oldFolder = lang.GetResourceFolder();
    const WString oldPrimary = lang.GetPrimaryLanguage(), oldFallback = lang.GetFallbackLanguage();
    lang.SetResourceFolder(WString(std::u16string_view((dir_ / "res").u16string())));
    lang.SetLanguages(u"enu", u"enu");

    FakeSensorIndex index;
    PluginRegistry registry(&lists_, &index);
    registry.SetPluginsFolder(WString(std::u16string_view(plugins().u16string())));
    EXPECT_EQ(registry.LoadSensorIcons(), 7);  // no sensor database for the language

    fs::create_directories(dir_ / "res" / "enu");
    std::ofstream(dir_ / "res" / "enu" / "QXSensors_enu.qkr") << "x";
    index.buildOk = false;
    EXPECT_EQ(registry.LoadSensorIcons(), 200);
    EXPECT_EQ(registry.SensorDatabaseProblem().ToU16(),
              (dir_ / "res" / "enu" / "QXSensors_enu.qkr").u16string() + u": it is not one");

    CopyIn("dmtest_iconic.so", plugins());
    CopyIn("dmtest_plain.so", plugins());
    CopyIn("dmtest_iconic.so", dir_);
    index.buildOk = true;
    index.entries = {
        {u"dmtest_iconic.so", 1000},     // 3
        {u"dmtest_iconic.so", 1000},     // 4: same module, kept loaded
        {u"dmtest_plain.so", 1000},      // the module has no such icon: skipped
        {u"../dmtest_iconic.so", 1000},  // outside the plug-ins folder: never loaded
        {u"missing.so", 1000},           // cannot be loaded
        {u"dmtest_iconic.so", 0},        // no icon named
        {u"", 1000},                     // no module named
        {u"dmtest_iconic.so", 1000},     // 5: loaded again after the others
    };
    EXPECT_EQ(registry.LoadSensorIcons(), 0);
    EXPECT_EQ(index.builtFrom, (dir_ / "res" / "enu" / "QXSensors_enu.qkr").u16string());
    std::vector<int> images;
    for (const auto& e : index.entries) images.push_back(e.image);
    EXPECT_EQ(images, (std::vector<int>{3, 4, -1, -1, -1, -1, -1, 5}));
    EXPECT_EQ(lists_.sensorCount, 6);

    lang.SetResourceFolder(oldFolder);
    lang.SetLanguages(oldPrimary, oldFallback);
}

}  // namespace
