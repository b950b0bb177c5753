// A language module for tests and fuzz targets: the program's English texts (the module built from
// resources/enu/Veltrix.zrc) with a test's own wording in place of some, looked up by number, and the
// call that makes a module the program's English language module. A text the program lacks stays
// missing here too, so a test that asks for one fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace testsupport {

// Every text of the English module, read once.
inline const std::map<unsigned, std::u16string>& EnglishTexts() {
    static const std::map<unsigned, std::u16string> texts = [] {
        std::string err;
        // Stays loaded: a fuzz target's coverage counters may live in it.
        static platform::modules::Module* m = platform::modules::LoadModule(VELTRIX_ENU, &err);
        if (!m) {
            std::fprintf(stderr, "the English module cannot be loaded: %s\n", err.c_str());
            std::abort();
        }
        std::map<unsigned, std::u16string> out;
        for (const auto& e : platform::modules::ModuleResources(m)->Entries()) {
            std::u16string s;
            if (e.type == platform::modules::ResourceType::String && platform::modules::GetString(m, e.id, &s))
                out[e.id] = std::move(s);
        }
        return out;
    }();
    return texts;
}

class TextTable : public ResourceModuleSource {
public:
    TextTable() : texts(EnglishTexts()) {}
    // The English texts with `own` in place of some.
    explicit TextTable(const std::map<unsigned, std::u16string>& own) : TextTable() { Override(own); }
    void Override(const std::map<unsigned, std::u16string>& own) {
        for (const auto& [id, text] : own) texts[id] = text;
    }

    ResourceModule* Load(const WString&) override { return reinterpret_cast<ResourceModule*>(this); }
    void Free(ResourceModule*) override {}
    WString ModuleName(ResourceModule*) override { return WString(u"Veltrix"); }
    int LoadString(ResourceModule*, unsigned id, char16_t* buffer, int size) override {
        auto it = texts.find(id);
        if (it == texts.end() || size <= 0) {
            if (size > 0) buffer[0] = 0;
            return 0;
        }
        const int n = std::min(static_cast<int>(it->second.size()), size - 1);
        std::copy_n(it->second.data(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule*, unsigned) override { return {}; }

    std::map<unsigned, std::u16string> texts;
};

// Makes `source` the program's language module (English); `folder` names a resource folder that does
// not exist, so that no module file on the machine is ever found instead.
inline void InstallLanguageModule(ResourceModuleSource& source, const char16_t* folder) {
    LanguageResources& res = LanguageResources::Instance();
    res.SetSource(&source);
    res.SetResourceFolder(WString(folder));
    res.SetLanguages(WString(u"enu"), WString(u"enu"));
    res.LoadLanguageDll(nullptr);
}

}  // namespace testsupport
