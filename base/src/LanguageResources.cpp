/*
 * Decides which language the program speaks and loads the modules that hold its texts and bitmaps.
 * The choice comes from the registry, then from the user's locale; it yields a lower-case code
 * that names both a registry subkey and a folder below the resource folder. LanguageResources
 * keeps one language module and a list of extra modules with id ranges, all loaded and freed
 * through a replaceable source. Load must run before texts can be read, because it sets the
 * languages and the folder from which the module's path is built.
 */
#include "base/LanguageResources.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/FilePath.h"
#include "base/FileSearch.h"
#include "base/Registry.h"
#include "platform/context.h"
#include "platform/locale.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/search.h"

namespace {

constexpr const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";
constexpr const char16_t* kCommonResourcesKey = u"Software\\Zarvo Scientific\\CommonResources";
// Room passed to RegistryReadString for language codes and font names; the resource folder is read
// with kWholePathRoom instead.
constexpr int kNameRoom = 64;

// Stateless adapter from the source interface to the platform's module functions, so one shared
// object can serve every LanguageResources.
class PlatformSource : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString& path) override {
        return platform::modules::LoadModule(platform::ToHostPath(path.View()));
    }
    void Free(ResourceModule* module) override { platform::modules::FreeModule(module); }
    WString ModuleName(ResourceModule* program) override {
        // A null program stands for the running program's own module. The stem drops folder and
        // extension: "/opt/app/viewer.so" gives "viewer", the base name for the language file.
        std::filesystem::path p = platform::modules::ModulePath(program ? program : platform::modules::ProgramModule());
        return WString(std::u16string_view(p.stem().u16string()));
    }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return platform::modules::LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return platform::modules::LoadBitmapBytes(module, id);
    }
};

WString Lower(const WString& s) {
    WString r(s);
    r.MakeLower();
    return r;
}

// A language code read from the store, lower case; empty when missing or unusable.
WString ReadLanguageValue(const char16_t* valueName, HKEY root) {
    WString value;
    if (RegistryReadString(kLanguagesKey, value, kNameRoom, valueName, root) != 0) return WString();
    // The stored value ends up in registry keys and file paths, so it is checked before use.
    if (!IsValidLanguageCode(value.c_str())) return WString();
    return Lower(value);
}

// Registry key with the settings of the current program language, kLanguagesKey plus "\deu" for
// instance. It is empty when no language can be determined, and callers must test for that before
// reading. The language is looked up afresh on each call.
WString LanguageKey() {
    WString language;
    GetProgramLanguage(language);
    if (language.IsEmpty()) return WString();
    WString key(kLanguagesKey);
    key += u'\\';
    key += language;
    return key;
}

// The candidate's file name without extension and its folder below the resource folder: the
// installation's own folder names ("Scientific" holds "en") must not decide the language.
void CandidateParts(const WString& candidate, const WString& resourceFolder, WString& stem, WString& folder) {
    FilePath path(candidate);
    stem = path.GetFileName(false);
    folder = path.GetFolder(false);
    WString root = WithSeparator(resourceFolder);
    int n = root.GetLength();
    // The folder has no trailing separator but root has one, hence n - 1. With root "/opt/res/" (n
    // = 9) and folder "/opt/res/deu", the first 8 characters agree and the text from index 9,
    // "deu", remains.
    if (n > 0 && folder.GetLength() >= n - 1 && folder.Left(n - 1).View() == root.Left(n - 1).View())
        folder = folder.Mid(n, folder.GetLength());  // empty for the resource folder itself
}

// An empty part must count as not held: find would report it at position 0 of every text, and a
// language that was cleared would match each candidate.
bool Holds(const WString& text, const WString& part) {
    return !part.IsEmpty() && text.View().find(part.View()) != std::u16string_view::npos;
}

}  // namespace

// The single process-wide instance. Its address also matters: the LanguageResources destructor
// compares against it to decide whether to free the modules.
ResourceModuleSource& ResourceModuleSource::Platform() {
    static PlatformSource source;
    return source;
}

// Accepts 1 to 16 ASCII letters and refuses null and empty. Since separators, dots and backslashes
// are refused, a code can't add levels to the paths and registry keys built from it.
bool IsValidLanguageCode(const char16_t* code) {
    if (!code || !*code) return false;
    int n = 0;
    for (; code[n]; ++n) {
        char16_t c = code[n];
        // n is the index of the current letter, so the sixteenth (n = 15) passes and a seventeenth
        // fails.
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) || n >= 16) return false;
    }
    return true;
}

// ---------------------------------------------------------------- UserLocale

unsigned UserLocale::PrimaryLanguage() { return platform::UserLocale().languageId & 0x3FFu; }
unsigned UserLocale::SubLanguage() { return (platform::UserLocale().languageId >> 10) & 0x3Fu; }
void UserLocale::LanguageAbbreviation(WString& out) {
    out = std::u16string_view(platform::UserLocale().languageAbbrev);
    out.MakeLower();
}

// ---------------------------------------------------------------- settings

void GetProgramLanguage(WString& out) {
    WString language = ReadLanguageValue(u"ProgramLanguageName", HKEY_CURRENT_USER);
    if (language.IsEmpty()) language = ReadLanguageValue(u"DefaultUILanguage", HKEY_LOCAL_MACHINE);
    if (language.IsEmpty()) {
        UserLocale::LanguageAbbreviation(language);
        if (!IsValidLanguageCode(language.c_str())) language.Empty();
    }
    out = language;
}

// Only stores the setting; modules already loaded stay as they are until Load runs again. An
// invalid code is refused before anything is written. Case is kept here because ReadLanguageValue
// lowers it on reading.
int32_t SetProgramLanguageName(const char16_t* language) {
    if (!IsValidLanguageCode(language)) return kRegistryErrorInvalidParameter;
    return RegistryWriteString(kLanguagesKey, language, u"ProgramLanguageName", HKEY_CURRENT_USER);
}

void GetDefaultUILanguage(WString& out) { out = ReadLanguageValue(u"DefaultUILanguage", HKEY_LOCAL_MACHINE); }

// The machine-wide entry for the program language takes precedence; the locale answers when there
// is no language, no key or no value.
unsigned GetPrimaryLanguageId() {
    WString key = LanguageKey();
    uint32_t v = 0;
    if (!key.IsEmpty() && RegistryReadDword(key.c_str(), v, u"PrimaryLanguageID", HKEY_LOCAL_MACHINE) == 0) return v;
    return UserLocale::PrimaryLanguage();
}

unsigned GetSubLanguageId() {
    WString key = LanguageKey();
    uint32_t v = 0;
    if (!key.IsEmpty() && RegistryReadDword(key.c_str(), v, u"SubLanguageID", HKEY_LOCAL_MACHINE) == 0) return v;
    return UserLocale::SubLanguage();
}

// Builds the key once, so both ids refer to the same language even if the setting changes
// meanwhile. Each id falls back to the locale on its own.
void GetLanguageIds(unsigned& primary, unsigned& sub) {
    const WString key = LanguageKey();
    uint32_t v = 0;
    primary = !key.IsEmpty() && RegistryReadDword(key.c_str(), v, u"PrimaryLanguageID", HKEY_LOCAL_MACHINE) == 0
                  ? v
                  : UserLocale::PrimaryLanguage();
    sub = !key.IsEmpty() && RegistryReadDword(key.c_str(), v, u"SubLanguageID", HKEY_LOCAL_MACHINE) == 0
              ? v
              : UserLocale::SubLanguage();
}

unsigned GetLanguageCharset() {
    WString key = LanguageKey();
    uint32_t v = 0;
    // Only the low byte is returned; a missing language or value gives 0.
    if (!key.IsEmpty() && RegistryReadDword(key.c_str(), v, u"Charset", HKEY_LOCAL_MACHINE) == 0) return v & 0xFFu;
    return 0;
}

static void ReadFontName(const char16_t* valueName, WString& out) {
    // Cleared first, so that every failure below leaves the caller with an empty name rather than
    // an old one.
    out.Empty();
    WString key = LanguageKey();
    if (key.IsEmpty()) return;
    WString name;
    if (RegistryReadString(key.c_str(), name, kNameRoom, valueName, HKEY_LOCAL_MACHINE) == 0) out = name;
}

void GetLanguageFontName(WString& out) { ReadFontName(u"FontName", out); }
void GetLanguageBoldFontName(WString& out) { ReadFontName(u"BoldFontName", out); }

// ---------------------------------------------------------------- LanguageResources

namespace {
// The stamps of every instance's texts, counted process-wide.
uint64_t NextTextsStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}
}  // namespace

// A null source selects the platform's. Nothing is loaded yet; both languages are "enu" until Load
// or SetLanguages replaces them.
LanguageResources::LanguageResources(ResourceModuleSource* source)
    : source_(source ? source : &ResourceModuleSource::Platform()),
      fallbackLanguage_(u"enu"),
      primaryLanguage_(u"enu"),
      textsStamp_(NextTextsStamp()) {
    // Makes the buffer an empty string until StringLength first fills it.
    textBuffer_[0] = 0;
}

LanguageResources::~LanguageResources() {
    // Modules of another source belong to that source, which may be gone by now (a test's table).
    if (source_ == &ResourceModuleSource::Platform()) FreeLibraries();
}

LanguageResources& LanguageResources::Instance() {
    // The program's instance is process context state. The default context lives until exit, when the
    // module layer may already be gone: its instance is never destroyed.
    struct Holder {
        LanguageResources* instance = new LanguageResources();
        ~Holder() { delete instance; }
    };
    // The address of this variable identifies the state, not its value; the one in MissingText has
    // another address and so names a separate state.
    static const char key = 0;
    return *platform::ContextState<Holder>(&key).instance;
}

void LanguageResources::SetSource(ResourceModuleSource* source) {
    // Must come before the switch, because modules have to go back to the source that loaded them.
    // Afterwards no module is loaded until the next Load.
    FreeLibraries();
    source_ = source ? source : &ResourceModuleSource::Platform();
}

// Changes the codes only, without reloading. An invalid code becomes empty, which LoadLanguageDll
// skips and Holds never matches. A later Load overwrites both codes.
void LanguageResources::SetLanguages(const WString& primary, const WString& fallback) {
    primaryLanguage_ = IsValidLanguageCode(primary.c_str()) ? Lower(primary) : WString();
    fallbackLanguage_ = IsValidLanguageCode(fallback.c_str()) ? Lower(fallback) : WString();
}

// Reads the settings first, since LoadLanguageDll builds its path from the languages and the
// resource folder. A null or invalid language means the stored program language. The result is
// null if neither language has a module; otherwise this object still owns it, and the next Load,
// SetSource or FreeLibraries frees it.
ResourceModule* LanguageResources::Load(ResourceModule* program, const char16_t* language) {
    GetDefaultUILanguage(fallbackLanguage_);
    if (IsValidLanguageCode(language))
        primaryLanguage_ = Lower(WString(language));
    else
        GetProgramLanguage(primaryLanguage_);
    WString folder;
    if (RegistryReadString(kLanguagesKey, folder, kWholePathRoom, u"Path", HKEY_LOCAL_MACHINE) == 0)
        resourceFolder_ = folder;
    else
        resourceFolder_.Empty();
    LoadCommonResources();
    LoadLanguageDll(program);
    return languageModule_;
}

// With folder "/opt/res", name "viewer", extension "so" and language "deu" this gives
// "/opt/res/deu/viewer_deu.so", or "/opt/res/deu/viewer.so" without the suffix.
WString LanguageResources::BuildPath(const WString& name, const WString& extension, const WString& language,
                                     bool withSuffix) const {
    WString path = WithSeparator(resourceFolder_);
    path += language;
    path += u'/';
    path += name;
    if (withSuffix) {
        path += u'_';
        path += language;
    }
    path += u'.';
    path += extension;
    return path;
}

bool LanguageResources::LoadLanguageDll(ResourceModule* program) {
    // The old texts are gone even if no new module loads, so the stamp changes in either case.
    textsStamp_ = NextTextsStamp();
    if (languageModule_) {
        source_->Free(languageModule_);
        languageModule_ = nullptr;
    }
    WString name = source_->ModuleName(program);
    // The first module that loads wins, so the fallback is tried only after the primary language
    // failed.
    for (const WString* language : {&primaryLanguage_, &fallbackLanguage_}) {
        if (!IsValidLanguageCode(language->c_str())) continue;
        WString path = BuildPath(name, WString(u"so"), *language, true);
        // Language folders and files are found without regard to case.
        std::filesystem::path host = platform::ToHostPath(path.View());
        // Resolves the language folder inside the resource folder first, then the file inside the
        // folder found, so "deu/viewer_deu.so" also finds "DEU/Viewer_deu.so". If either step
        // finds nothing, the path is tried as it was built.
        if (auto dir =
                platform::ResolveNoCase(host.parent_path().parent_path(), host.parent_path().filename().u16string()))
            if (auto file = platform::ResolveNoCase(*dir, host.filename().u16string()))
                path = std::u16string_view(platform::FromHostPath(*file));
        languageModule_ = source_->Load(path);
        if (languageModule_) break;
    }
    return languageModule_ != nullptr;
}

// Rebuilds the list from the subkeys of the common resources key, one entry per subkey that opens.
// The old modules are released before the key is opened, so a missing key leaves an empty list.
void LanguageResources::LoadCommonResources() {
    for (LanguageModuleEntry& e : extraModules_)
        if (e.module) source_->Free(e.module);
    extraModules_.clear();

    platform::registry::Key root;
    if (platform::registry::Key::Open(platform::registry::Root::LocalMachine, kCommonResourcesKey, &root) !=
        platform::registry::Status::Ok)
        return;
    std::u16string name;
    // Enumeration ends at the first status other than Ok. The order of the subkeys becomes the
    // search order in FindModule.
    for (uint32_t i = 0; root.EnumKey(i, &name) == platform::registry::Status::Ok; ++i) {
        platform::registry::Key sub;
        if (root.OpenSubKey(name, &sub) != platform::registry::Status::Ok) continue;
        LanguageModuleEntry entry;
        std::u16string path;
        // Only a full path is loaded: a bare name would be looked for along the library search path.
        if (sub.GetString(u"Path", &path) == platform::registry::Status::Ok && platform::ToHostPath(path).is_absolute())
            entry.module = source_->Load(WString(std::u16string_view(path)));
        // A missing or unreadable bound leaves the entry's default.
        static_cast<void>(sub.GetDWord(u"StartID", &entry.StartID));
        static_cast<void>(sub.GetDWord(u"StopID", &entry.StopID));
        // Stored even when no module was loaded; FindModule then returns null for ids in this
        // range.
        extraModules_.push_back(entry);
    }
}

// Pointers and list are cleared after freeing, so a second call frees nothing twice. It takes a
// new stamp because texts read earlier no longer have a module behind them.
void LanguageResources::FreeLibraries() {
    textsStamp_ = NextTextsStamp();
    if (languageModule_) source_->Free(languageModule_);
    languageModule_ = nullptr;
    for (LanguageModuleEntry& e : extraModules_)
        if (e.module) source_->Free(e.module);
    extraModules_.clear();
}

namespace {

// Without NDEBUG a missing text stops the program at once; with it the report is ignored.
void DefaultMissingText(unsigned id) {
#ifndef NDEBUG
    std::fprintf(stderr, "text %u is missing from the language module\n", id);
    std::abort();
#else
    (void)id;
#endif
}

// Who hears of a missing text: process context state.
struct MissingTextState {
    // Never null: it starts with the default, and SetMissingTextHandler puts the default in place
    // of null. ReportMissingText relies on this and calls it unchecked.
    MissingTextHandler handler = &DefaultMissingText;
};
MissingTextState& MissingText() {
    static const char key = 0;
    return platform::ContextState<MissingTextState>(&key);
}

}  // namespace

// Returns the previous handler so that a caller can put it back later. The change applies to the
// current context only.
MissingTextHandler SetMissingTextHandler(MissingTextHandler handler) {
    MissingTextHandler old = MissingText().handler;
    MissingText().handler = handler ? handler : &DefaultMissingText;
    return old;
}

void ReportMissingText(unsigned id) { MissingText().handler(id); }

// Gets the length by loading the text into textBuffer_, so each call with a module loaded
// overwrites what the buffer held.
int LanguageResources::StringLength(unsigned id) {
    if (!languageModule_) return 0;
    return source_->LoadString(languageModule_, id, textBuffer_, kTextBufferSize);
}

int LanguageResources::LoadStringTo(unsigned id, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    if (!languageModule_) {
        // Callers get a terminated empty string even when no module is loaded; only a null buffer
        // or a size below 1 leaves the memory untouched.
        buffer[0] = 0;
        return 0;
    }
    return source_->LoadString(languageModule_, id, buffer, size);
}

// Both bounds belong to the range: 100 to 199 covers id 199. Where ranges overlap, the earlier
// entry wins.
ResourceModule* LanguageResources::FindModule(unsigned id) const {
    for (const LanguageModuleEntry& e : extraModules_)
        if (e.StartID <= id && id <= e.StopID) return e.module;
    return nullptr;
}

// The full id selects the extra module, but only its low 16 bits number the bitmap inside a
// module: 0x10005 is looked up in the ranges as it stands and loaded as 5. The language module
// goes first, so it can override a bitmap of an extra module. If given, from receives the module
// that supplied the bytes, or null when none did.
std::span<const uint8_t> LanguageResources::LoadBitmap(unsigned id, ResourceModule** from) {
    unsigned number = id & 0xFFFFu;
    ResourceModule* extra = FindModule(id);
    std::span<const uint8_t> bytes;
    ResourceModule* owner = nullptr;
    if (languageModule_) {
        bytes = source_->LoadBitmap(languageModule_, number);
        if (!bytes.empty()) owner = languageModule_;
    }
    if (bytes.empty() && extra) {
        bytes = source_->LoadBitmap(extra, number);
        if (!bytes.empty()) owner = extra;
    }
    if (from) *from = owner;
    return bytes;
}

// Appends the files found anywhere below the resource folder. For "help" and "txt" the pattern is
// "help_*.txt" with variants and "help.txt" without.
void LanguageResources::CollectFiles(const WString& name, const WString& extension, bool variants,
                                     std::vector<WString>& candidates) {
    if (resourceFolder_.IsEmpty()) return;
    WString pattern(name);
    pattern += variants ? u"_*." : u".";
    pattern += extension;
    FileSearch().FindFiles(WithSeparator(resourceFolder_), pattern, true, candidates);
}

// Ranks by the full primary code, then its first two letters, then the fallback code. With "deu"
// and "enu", "de/help.txt" beats "enu/help.txt", but "deu/help.txt" beats both wherever it stands
// in the list.
void LanguageResources::PickLanguageFile(const std::vector<WString>& candidates, WString& out) const {
    WString prefix = primaryLanguage_.FirstTwo();
    // These point into candidates, which must stay unchanged until the copy at the end.
    const WString* provisional = nullptr;
    const WString* fallback = nullptr;
    for (const WString& candidate : candidates) {
        WString stem, folder;
        CandidateParts(candidate, resourceFolder_, stem, folder);
        // A text holding the full code also holds its first two letters, so this test can't hide
        // an exact match.
        if (Holds(stem, prefix) || Holds(folder, prefix)) {
            if (Holds(stem, primaryLanguage_) || Holds(folder, primaryLanguage_)) {
                out = candidate;
                return;
            }
            // No return here, as an exact match may still follow; among several such candidates
            // the last one is kept.
            provisional = &candidate;
        } else if (Holds(stem, fallbackLanguage_) || Holds(folder, fallbackLanguage_)) {
            fallback = &candidate;
        }
    }
    if (provisional)
        out = *provisional;
    else if (fallback)
        out = *fallback;
    else
        out.Empty();
}

// An empty out means that nothing suitable was found, whatever the caller had in it before.
bool LanguageResources::FindLanguageFile(WString& out, const WString& name, const WString& extension, bool variants) {
    std::vector<WString> candidates;
    CollectFiles(name, extension, variants, candidates);
    PickLanguageFile(candidates, out);
    return !out.IsEmpty();
}

ResourceModule* LoadLanguageResources(ResourceModule* program, const char16_t* language) {
    return LanguageResources::Instance().Load(program, language);
}
