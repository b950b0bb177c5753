/*
 * Exercises how the language resources choose a language, find and load its module, and serve
 * texts and bitmaps from it. Settings go into a registry store in a temporary folder, module files
 * are one-character stubs, and a fake source replaces the loader and records every path tried.
 * Tests write settings and files first, then load, then check results and attempts. The fixture
 * sets the store folder and the locale process-wide and resets both afterwards. Tests that load
 * texts through WString work on the shared LanguageResources instance, so they detach their local
 * source from it before they end.
 */
#include "base/LanguageResources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char16_t* kLanguages = u"Software\\Zarvo Scientific\\Veltrix\\Languages";
const char16_t* kCommon = u"Software\\Zarvo Scientific\\CommonResources";

// Expected values are compared as UTF-8, so that a failing check prints readable text instead of
// code units.
std::string ResourceU8(const WString& s) { return s.ToUtf8(); }

// Modules by file name; a module loads only when its file exists where the path says.
class FakeSource : public ResourceModuleSource {
public:
    struct Module {
        std::map<unsigned, std::u16string> texts;
        std::map<unsigned, std::vector<uint8_t>> bitmaps;
        bool flaky = false;  // texts measure fine but do not load into a caller's buffer
    };

    // Records the path before deciding, so refused loads show up in attempts too. The lookup by
    // file name is case-sensitive. The handle is the address of a map entry; std::map keeps
    // entries in place, so it stays valid when a test adds other modules later.
    ResourceModule* Load(const WString& path) override {
        attempts.push_back(ResourceU8(path));
        fs::path p(ResourceU8(path));
        auto it = modules.find(p.filename().string());
        if (it == modules.end() || !fs::exists(p)) return nullptr;
        ++loaded;
        return reinterpret_cast<ResourceModule*>(&it->second);
    }
    // Counts and destroys nothing, because the modules belong to the map. Tests compare the count
    // with the number of modules they expect to have been loaded.
    void Free(ResourceModule*) override { ++freed; }
    WString ModuleName(ResourceModule*) override { return WString(u"Prog"); }
    int LoadString(ResourceModule* m, unsigned id, char16_t* buffer, int size) override {
        Module* mod = reinterpret_cast<Module*>(m);
        auto it = mod->texts.find(id);
        // A flaky module answers a buffer of exactly 4096 characters, the size used for measuring,
        // and fails for other sizes. That separates a successful measurement from a failed load. A
        // size of zero or less writes nothing, not even the terminator.
        if (it == mod->texts.end() || size <= 0 || (mod->flaky && size != 4096)) {
            if (size > 0) buffer[0] = 0;
            return 0;
        }
        // One place is kept for the terminator, so a text of 5000 characters read into 4096 places
        // yields 4095.
        int n = std::min(static_cast<int>(it->second.size()), size - 1);
        std::copy_n(it->second.data(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    // The span points into the map entry's vector and is valid as long as that vector is
    // unchanged.
    std::span<const uint8_t> LoadBitmap(ResourceModule* m, unsigned id) override {
        Module* mod = reinterpret_cast<Module*>(m);
        auto it = mod->bitmaps.find(id);
        if (it == mod->bitmaps.end()) return {};
        return it->second;
    }

    std::map<std::string, Module> modules;
    std::vector<std::string> attempts;
    int loaded = 0, freed = 0;
};

class LanguageResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "settings");
        platform::registry::SetStoreFolder(root_ / "settings");
        // The installation folder itself holds a language code: it must not decide the language.
        lang_ = root_ / "install-deu" / "lang";
        fs::create_directories(lang_);
        platform::LocaleInfo loc;
        loc.languageAbbrev = u"FRA";
        // The low ten bits hold the primary language and the bits above them the sublanguage: (1
        // << 10) | 12 is 1036, which splits into 12 and 1. Tests without stored settings expect
        // these two numbers back.
        loc.languageId = (1 << 10) | 12;
        platform::SetUserLocale(loc);
    }
    void TearDown() override {
        platform::registry::SetStoreFolder({});
        platform::ResetLocales();
    }

    // Creates a stub below the language folder, with its parent folders. The content is
    // irrelevant, since the fake source asks only whether the file exists.
    void Touch(const std::string& rel) {
        fs::create_directories((lang_ / rel).parent_path());
        std::ofstream(lang_ / rel) << "x";
    }
    WString LangFolder() const { return WString(std::u16string_view(lang_.u16string() + u"/")); }
    // An ASSERT inside a helper leaves the helper and not the calling test, which goes on after a
    // failed write.
    void SetPath() { ASSERT_EQ(RegistryWriteString(kLanguages, LangFolder().c_str(), u"Path", HKEY_LOCAL_MACHINE), 0); }

    testsupport::TempFolder scratch_{"base-lang"};
    // Must stay behind scratch_: members are initialised in order of declaration, and root_ takes
    // its path from scratch_. lang_ stays empty until SetUp fills it.
    fs::path root_ = scratch_.path(), lang_;
};

TEST_F(LanguageResourcesTest, ChoosesLanguageAndFallsBack) {
    SetPath();
    // Stored in upper case on purpose: the primary language and the paths built from it are
    // expected as "deu".
    ASSERT_EQ(RegistryWriteString(kLanguages, u"DEU", u"ProgramLanguageName", HKEY_CURRENT_USER), 0);
    ASSERT_EQ(RegistryWriteString(kLanguages, u"enu", u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
    Touch("ENU/Prog_enu.so");  // found without regard to case
    FakeSource source;
    source.modules["Prog_enu.so"].texts[7] = u"OK";
    LanguageResources res(&source);
    ResourceModule* m = res.Load(nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ResourceU8(res.GetPrimaryLanguage()), "deu");
    EXPECT_EQ(ResourceU8(res.GetFallbackLanguage()), "enu");
    // Two attempts prove the order: first the primary language, whose file does not exist, then
    // the fallback. The second path carries the spelling found on disk, ENU, although the setting
    // says "enu".
    ASSERT_EQ(source.attempts.size(), 2u);
    EXPECT_EQ(source.attempts[0], lang_.string() + "/deu/Prog_deu.so");
    EXPECT_EQ(source.attempts[1], lang_.string() + "/ENU/Prog_enu.so");
    EXPECT_EQ(res.StringLength(7), 2);
    res.FreeLibraries();
    EXPECT_EQ(source.freed, 1);
    EXPECT_EQ(res.GetLanguageModule(), nullptr);
}

// With an empty store the language comes from the user locale, FRA turned into "fra", while the
// default UI language has no such substitute.
TEST_F(LanguageResourcesTest, LanguageFromLocaleWithoutSettings) {
    WString language;
    GetProgramLanguage(language);
    EXPECT_EQ(ResourceU8(language), "fra");
    // Starts non-empty to show that a missing setting clears the caller's string instead of
    // leaving it.
    WString fallback(u"x");
    GetDefaultUILanguage(fallback);
    EXPECT_TRUE(fallback.IsEmpty());
    FakeSource source;
    LanguageResources res(&source);
    EXPECT_EQ(res.Load(nullptr, u""), nullptr);
    EXPECT_EQ(ResourceU8(res.GetPrimaryLanguage()), "fra");
    EXPECT_TRUE(res.GetFallbackLanguage().IsEmpty());
    EXPECT_EQ(res.StringLength(1), 0);
    EXPECT_EQ(GetPrimaryLanguageId(), 12u);
    EXPECT_EQ(GetSubLanguageId(), 1u);
    unsigned primary = 0, sub = 0;
    GetLanguageIds(primary, sub);
    EXPECT_EQ(primary, 12u);
    EXPECT_EQ(sub, 1u);
    EXPECT_EQ(GetLanguageCharset(), 0u);
}

TEST_F(LanguageResourcesTest, LanguageCodesMustBeLetters) {
    EXPECT_TRUE(IsValidLanguageCode(u"enu"));
    // Covers an empty code, path characters, a blank, a backslash, a digit and a code of 17
    // letters, which is too long although it consists of letters.
    for (const char16_t* bad : {u"", u"../x", u"de u", u"en\\u", u"e1", u"abcdefghijklmnopq"})
        EXPECT_FALSE(IsValidLanguageCode(bad)) << ResourceU8(WString(bad));
    EXPECT_EQ(SetProgramLanguageName(u"..\\..\\evil"), kRegistryErrorInvalidParameter);
    WString stored;
    // The refused name must not reach the store either, so reading it back has to fail.
    EXPECT_NE(RegistryReadString(kLanguages, stored, 64, u"ProgramLanguageName", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(SetProgramLanguageName(u"Deu"), 0);
    WString language;
    GetProgramLanguage(language);
    EXPECT_EQ(ResourceU8(language), "deu");

    // A tampered value in the store is passed over.
    ASSERT_EQ(RegistryWriteString(kLanguages, u"../../x", u"ProgramLanguageName", HKEY_CURRENT_USER), 0);
    GetProgramLanguage(language);
    EXPECT_EQ(ResourceU8(language), "fra");
    SetPath();
    FakeSource source;
    LanguageResources res(&source);
    // A bad code passed as an argument is treated like a bad stored one: the locale decides, and
    // no attempted path may contain the two dots.
    res.Load(nullptr, u"../bad");
    EXPECT_EQ(ResourceU8(res.GetPrimaryLanguage()), "fra");
    for (const std::string& a : source.attempts) EXPECT_EQ(a.find(".."), std::string::npos) << a;
}

TEST_F(LanguageResourcesTest, LanguageSettings) {
    ASSERT_EQ(RegistryWriteString(kLanguages, u"jpn", u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
    // The details of a language sit in a subkey named after its code. Here the default UI
    // language, jpn, selects the subkey, although the user locale is French.
    const std::u16string key = std::u16string(kLanguages) + u"\\jpn";
    ASSERT_EQ(RegistryWriteDword(key.c_str(), 17, u"PrimaryLanguageID", HKEY_LOCAL_MACHINE), 0);
    // Only the low byte counts as the character set: 0x1280 gives 0x80.
    ASSERT_EQ(RegistryWriteDword(key.c_str(), 0x1280, u"Charset", HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(RegistryWriteString(key.c_str(), u"MS Gothic", u"FontName", HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(GetPrimaryLanguageId(), 17u);
    EXPECT_EQ(GetSubLanguageId(), 1u);  // missing: the user locale's
    unsigned primary = 0, sub = 0;
    GetLanguageIds(primary, sub);
    EXPECT_EQ(primary, 17u);
    EXPECT_EQ(sub, 1u);
    EXPECT_EQ(GetLanguageCharset(), 0x80u);
    // Both strings start filled, so the missing bold font has to clear its string while the stored
    // font replaces the other.
    WString font(u"old"), bold(u"old");
    GetLanguageFontName(font);
    GetLanguageBoldFontName(bold);
    EXPECT_EQ(ResourceU8(font), "MS Gothic");
    EXPECT_TRUE(bold.IsEmpty());
}

TEST_F(LanguageResourcesTest, TextsThroughWString) {
    SetPath();
    Touch("enu/Prog_enu.so");
    FakeSource source;
    auto& m = source.modules["Prog_enu.so"];
    m.texts[42] = u"Run %d";
    // Longer than the measuring buffer, so the measured length falls short of the real one.
    m.texts[1] = std::u16string(5000, u'a');
    m.texts[2] = u"";
    LanguageResources& res = LanguageResources::Instance();
    res.SetSource(&source);
    ASSERT_NE(LoadLanguageResources(nullptr, u"enu"), nullptr);

    // A missing or empty text leaves the string as it was and is reported.
    static std::vector<unsigned> missing;
    missing.clear();
    MissingTextHandler previous = SetMissingTextHandler([](unsigned id) { missing.push_back(id); });
    WString s(u"kept");
    EXPECT_FALSE(s.LoadString(999));
    EXPECT_EQ(ResourceU8(s), "kept");
    EXPECT_FALSE(s.LoadString(2));
    EXPECT_EQ(res.StringLength(1), 4095);  // measured in the 4096-character buffer
    EXPECT_TRUE(s.LoadString(1));
    // The measured 4095 plus the growth margin of 128 gives 4223 places. The load then fills them
    // all but the terminator's, hence 4222 characters, more than were measured.
    EXPECT_EQ(s.GetCapacity(), 4095 + 128);
    EXPECT_EQ(s.GetLength(), 4095 + 127);  // loaded into the room that was made
    EXPECT_EQ(ResourceU8(LoadResString(42)), "Run %d");
    EXPECT_TRUE(LoadResString(999).IsEmpty());
    // In order of the requests: 999 through LoadString, the empty text 2, and 999 again through
    // LoadResString. Successful loads add nothing.
    EXPECT_EQ(missing, (std::vector<unsigned>{999, 2, 999}));
    EXPECT_EQ(s.FormatId(42, 3), 5);
    EXPECT_EQ(ResourceU8(s), "Run 3");

    m.flaky = true;  // length known, load fails
    // The six characters of "Run %d" are measured, then the load into the string's own buffer
    // returns 0. The call still reports success and leaves asterisks as a visible mark.
    EXPECT_TRUE(s.LoadString(42));
    EXPECT_EQ(ResourceU8(s), "****");

    // The instance outlives this test while the source is a local variable. Modules are freed
    // while their source is still attached, and then the pointer is dropped; later tests would
    // otherwise reach a destroyed object.
    res.FreeLibraries();
    res.SetSource(nullptr);
    EXPECT_TRUE(LoadResString(42).IsEmpty());
    EXPECT_EQ(missing.size(), 3u);  // without a module there is nothing to miss
    SetMissingTextHandler(previous);
}

#ifndef NDEBUG
// In the test build a missing text stops the program with its number, so the test that asked fails.
TEST_F(LanguageResourcesTest, MissingTextFailsTheTestBuild) {
    SetPath();
    Touch("enu/Prog_enu.so");
    FakeSource source;
    source.modules["Prog_enu.so"].texts[1] = u"there";
    LanguageResources& res = LanguageResources::Instance();
    res.SetSource(&source);
    ASSERT_NE(LoadLanguageResources(nullptr, u"enu"), nullptr);
    EXPECT_EQ(ResourceU8(LoadResString(1)), "there");
    // The statement runs in a child process whose error output must match the text, so this
    // process lives on and can clean up the shared instance below.
    EXPECT_DEATH(LoadResString(4711), "text 4711 is missing from the language module");
    res.FreeLibraries();
    res.SetSource(nullptr);
}
#endif

TEST_F(LanguageResourcesTest, ExtraModulesServeBitmapRanges) {
    SetPath();
    Touch("enu/Prog_enu.so");
    fs::path extra = root_ / "Extra.so";
    std::ofstream(extra) << "x";
    std::u16string a = std::u16string(kCommon) + u"\\A";
    std::u16string b = std::u16string(kCommon) + u"\\B";
    ASSERT_EQ(RegistryWriteString(a.c_str(), extra.u16string().c_str(), u"Path", HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(RegistryWriteDword(a.c_str(), 300, u"StartID", HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(RegistryWriteDword(a.c_str(), 305, u"StopID", HKEY_LOCAL_MACHINE), 0);
    // Not a full path: kept in the list without a module, never looked for along library paths.
    ASSERT_EQ(RegistryWriteString(b.c_str(), u"Extra.so", u"Path", HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(RegistryWriteDword(b.c_str(), 400, u"StartID", HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(RegistryWriteDword(b.c_str(), 410, u"StopID", HKEY_LOCAL_MACHINE), 0);

    FakeSource source;
    source.modules["Prog_enu.so"].bitmaps[300] = {'B', 'M', 1};
    source.modules["Extra.so"].bitmaps[300] = {'B', 'M', 2};
    source.modules["Extra.so"].bitmaps[301] = {'B', 'M', 3};
    // Inside the range of B, but stored in the module that A loads, so a lookup by range must not
    // find it.
    source.modules["Extra.so"].bitmaps[402] = {'B', 'M', 4};
    source.modules["Extra.so"].texts[302] = u"not from here";
    LanguageResources res(&source);
    ASSERT_NE(res.Load(nullptr, u"enu"), nullptr);
    ASSERT_EQ(res.GetExtraModules().size(), 2u);
    EXPECT_NE(res.GetExtraModules()[0].module, nullptr);
    EXPECT_EQ(res.GetExtraModules()[1].module, nullptr);
    EXPECT_EQ(res.GetExtraModules()[1].StartID, 400u);
    // The range of A is 300 to 305: 302 falls inside, and 299 lies just below the start.
    EXPECT_EQ(res.FindModule(302), res.GetExtraModules()[0].module);
    EXPECT_EQ(res.FindModule(299), nullptr);

    ResourceModule* from = nullptr;
    auto bytes = res.LoadBitmap(300, &from);  // the language module first
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(from, res.GetLanguageModule());
    bytes = res.LoadBitmap(301, &from);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(from, res.GetExtraModules()[0].module);
    // 402 belongs to B, which has no module, so the result is empty and A's module is not asked
    // instead.
    EXPECT_TRUE(res.LoadBitmap(402).empty());
    // Cut to 16 bits this number would be 301, which exists; the full value has to be compared
    // with the ranges.
    EXPECT_TRUE(res.LoadBitmap(0x10000 + 301).empty());  // outside every range: language module alone
    EXPECT_EQ(res.StringLength(302), 0);                 // texts come from the language module only

    res.FreeLibraries();
    // The language module and A's module; B never had one to free.
    EXPECT_EQ(source.freed, 2);
    EXPECT_TRUE(res.GetExtraModules().empty());
}

// The flag at the end of BuildPath and FindLanguageFile decides whether the language code is also
// appended to the file name. The folder carries the code in both cases.
TEST_F(LanguageResourcesTest, FindsLanguageVariantOfDataFile) {
    FakeSource source;
    LanguageResources res(&source);
    res.SetResourceFolder(LangFolder());
    EXPECT_EQ(ResourceU8(res.BuildPath(WString(u"QXSensors"), WString(u"qkr"), WString(u"deu"), true)),
              lang_.string() + "/deu/QXSensors_deu.qkr");
    EXPECT_EQ(ResourceU8(res.BuildPath(WString(u"datasheet"), WString(u"lang"), WString(u"deu"), false)),
              lang_.string() + "/deu/datasheet.lang");

    Touch("enu/QXSensors_enu.qkr");
    Touch("fra/QXSensors_fra.qkr");
    Touch("enu/datasheet.lang");
    WString out;
    // Only enu and fra exist: the fallback wins, not a file of another language.
    res.SetLanguages(WString(u"deu"), WString(u"enu"));
    EXPECT_TRUE(res.FindLanguageFile(out, WString(u"QXSensors"), WString(u"qkr"), true));
    EXPECT_EQ(ResourceU8(out), lang_.string() + "/enu/QXSensors_enu.qkr");

    // Once the primary language has the file, it wins over the fallback that was found a moment
    // ago.
    Touch("deu/QXSensors_deu.qkr");
    EXPECT_TRUE(res.FindLanguageFile(out, WString(u"QXSensors"), WString(u"qkr"), true));
    EXPECT_EQ(ResourceU8(out), lang_.string() + "/deu/QXSensors_deu.qkr");

    // Same two letters, other variant: taken provisionally.
    Touch("des/QXSensors_des.qkr");
    // No dea folder exists. A folder sharing the first two letters is preferred to the exact
    // fallback enu.
    res.SetLanguages(WString(u"dea"), WString(u"enu"));
    EXPECT_TRUE(res.FindLanguageFile(out, WString(u"QXSensors"), WString(u"qkr"), true));
    EXPECT_EQ(ResourceU8(out), lang_.string() + "/deu/QXSensors_deu.qkr");  // the last provisional one

    res.SetLanguages(WString(u"deu"), WString(u"enu"));
    // The deu folder exists by now but lacks this file: the choice is made for each file, not once
    // for the folder.
    EXPECT_TRUE(res.FindLanguageFile(out, WString(u"datasheet"), WString(u"lang"), false));
    EXPECT_EQ(ResourceU8(out), lang_.string() + "/enu/datasheet.lang");
    res.SetLanguages(WString(u"jpn"), WString());
    EXPECT_FALSE(res.FindLanguageFile(out, WString(u"datasheet"), WString(u"lang"), false));
    // A failed search clears the path left by the previous success.
    EXPECT_TRUE(out.IsEmpty());
}

}  // namespace

namespace {

// Uses the real platform source. A null module stands for the running program, so the expected
// name is tied to the name of the test executable.
TEST(PlatformModuleSourceTest, NamesTheProgramAndRefusesMissingFiles) {
    ResourceModuleSource& source = ResourceModuleSource::Platform();
    EXPECT_EQ(ResourceU8(source.ModuleName(nullptr)), "base_tests");
    EXPECT_EQ(source.Load(WString(u"/nonexistent/Prog_enu.so")), nullptr);
}

}  // namespace
