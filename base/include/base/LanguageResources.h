// The language resource module of the program: texts, bitmaps and language variants of data files by
// number, the extra common resource modules that serve ranges of numbers, and the language settings
// kept in the settings store. Used from the UI thread only (one shared text buffer).
//
// Language codes are three-letter abbreviations ("enu"), held in lower case. A code that comes from
// the command line or the settings store becomes part of a file path and a key path, so only codes
// made of ASCII letters are used; any other is treated as missing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/WString.h"

namespace platform::modules {
struct Module;
}

using ResourceModule = platform::modules::Module;

// Where LanguageResources gets its modules from. The default works on platform/modules (shared objects
// made by the resource compiler); tests put their own in its place.
class ResourceModuleSource {
public:
    virtual ~ResourceModuleSource() = default;
    // Loads the module file; null when it cannot be loaded.
    virtual ResourceModule* Load(const WString& path) = 0;
    virtual void Free(ResourceModule* module) = 0;
    // The file name of the program's module without folder and extension (null: the running program).
    virtual WString ModuleName(ResourceModule* program) = 0;
    // LoadString rules: at most size - 1 characters and a NUL; answers the characters copied.
    virtual int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) = 0;
    // The bitmap's file bytes ("BM" first), owned by the module; empty when it has none.
    virtual std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) = 0;

    // The source on platform/modules.
    static ResourceModuleSource& Platform();
};

// One extra resource module (CommonResources): the module (null when loading failed) and the numbers
// it serves.
struct LanguageModuleEntry {
    ResourceModule* module = nullptr;
    uint32_t StartID = 0;
    uint32_t StopID = 0;
};

class LanguageResources {
public:
    explicit LanguageResources(ResourceModuleSource* source = nullptr);  // null: the platform's
    virtual ~LanguageResources();
    LanguageResources(const LanguageResources&) = delete;
    LanguageResources& operator=(const LanguageResources&) = delete;

    // The program's one instance (it keeps its modules until FreeLibraries).
    static LanguageResources& Instance();

    // Start-up: languages, resource folder, extra modules, language module. Answers the language
    // module or null. An empty (or invalid) language means the one the settings store names.
    ResourceModule* Load(ResourceModule* program, const char16_t* language);

    // Length of the text with that number (at most 4095); 0 when there is none or no module.
    int StringLength(unsigned id);
    // Copies at most size - 1 characters and a NUL; answers the characters copied, 0 without a module.
    int LoadStringTo(unsigned id, char16_t* buffer, int size);
    // The bitmap with that number (low 16 bits): from the language module, else from the extra module
    // whose range holds the number. Empty when there is none. *from (when given) names the module.
    std::span<const uint8_t> LoadBitmap(unsigned id, ResourceModule** from = nullptr);
    // The first extra module whose StartID <= id <= StopID (null also when that module did not load).
    ResourceModule* FindModule(unsigned id) const;

    // The language variant of a data file below the resource folder; out is empty when none is found.
    bool FindLanguageFile(WString& out, const WString& name, const WString& extension, bool variants);
    void CollectFiles(const WString& name, const WString& extension, bool variants, std::vector<WString>& candidates);
    void PickLanguageFile(const std::vector<WString>& candidates, WString& out) const;

    bool LoadLanguageDll(ResourceModule* program);
    void LoadCommonResources();
    // folder + language + "/" + name + ("_" + language) + "." + extension
    WString BuildPath(const WString& name, const WString& extension, const WString& language, bool withSuffix) const;
    void FreeLibraries();

    ResourceModule* GetLanguageModule() const { return languageModule_; }
    // Changes whenever the texts may have changed (a language module loaded or freed, another source):
    // what is built from texts holds while the stamp is the same. No two instances share a stamp.
    uint64_t TextsStamp() const { return textsStamp_; }
    const WString& GetResourceFolder() const { return resourceFolder_; }
    const WString& GetPrimaryLanguage() const { return primaryLanguage_; }
    const WString& GetFallbackLanguage() const { return fallbackLanguage_; }
    const std::vector<LanguageModuleEntry>& GetExtraModules() const { return extraModules_; }
    void SetResourceFolder(const WString& folder) { resourceFolder_ = folder; }
    void SetLanguages(const WString& primary, const WString& fallback);
    void SetSource(ResourceModuleSource* source);  // null: the platform's

private:
    static constexpr int kTextBufferSize = 4096;

    ResourceModuleSource* source_;
    char16_t textBuffer_[kTextBufferSize];
    ResourceModule* languageModule_ = nullptr;
    WString resourceFolder_;
    WString fallbackLanguage_;
    WString primaryLanguage_;
    std::vector<LanguageModuleEntry> extraModules_;
    uint64_t textsStamp_;
};

// Questions about the user's default language (the locale provider).
class UserLocale {
public:
    virtual ~UserLocale() = default;
    static unsigned PrimaryLanguage();               // low 10 bits of the language identifier
    static unsigned SubLanguage();                   // the next 6 bits
    static void LanguageAbbreviation(WString& out);  // e.g. "enu", lower case
};

// True for a usable language code: 1 to 16 ASCII letters.
bool IsValidLanguageCode(const char16_t* code);

// A text the code asks for that the language module lacks (or holds empty) is a programming error:
// every id the code names comes from the module's script through its generated header. The handler
// hears of each one. By default a build with assertions (the test build) stops with the id on stderr,
// so the test that asked fails; a release build goes on, and the message box shows "text <id>".
// Without any language module nothing is reported: then no text is there to be asked for.
using MissingTextHandler = void (*)(unsigned id);
// Installs `handler` (null: the default) and answers the one it replaces.
MissingTextHandler SetMissingTextHandler(MissingTextHandler handler);
void ReportMissingText(unsigned id);

// LanguageResources::Instance().Load(program, language).
ResourceModule* LoadLanguageResources(ResourceModule* program, const char16_t* language);
// "ProgramLanguageName" (HKEY_CURRENT_USER), else "DefaultUILanguage", else the user locale's
// abbreviation; lower case; read from the settings store each time.
void GetProgramLanguage(WString& out);
// Writes "ProgramLanguageName"; an invalid code is refused (87, nothing written). 0 or an error code.
int32_t SetProgramLanguageName(const char16_t* language);
// "DefaultUILanguage" in lower case; empty when missing or invalid.
void GetDefaultUILanguage(WString& out);
// Settings of the current language (HKEY_LOCAL_MACHINE ...\Languages\<language>).
unsigned GetPrimaryLanguageId();
unsigned GetSubLanguageId();
// Both of the above from one look-up of the current language.
void GetLanguageIds(unsigned& primary, unsigned& sub);
unsigned GetLanguageCharset();
void GetLanguageFontName(WString& out);
void GetLanguageBoldFontName(WString& out);
