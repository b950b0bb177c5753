// A language module for tests and fuzz targets: the program's texts from a table, looked up by number,
// and the call that makes a module the program's English language module.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"

namespace dmtexts {

class TextTable : public ResourceModuleSource {
public:
    TextTable() = default;
    explicit TextTable(std::map<unsigned, std::u16string> initial) : texts(std::move(initial)) {}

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

}  // namespace dmtexts
