// Module files loaded by the platform's loader, each answering to the name "Veltrix" (or the name
// given): a staged Veltrix_enu.so (or <name>_enu.so) then serves as the language module of any test or
// benchmark program, whatever the program is called.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "base/LanguageResources.h"

namespace testsupport {

class VeltrixModuleSource : public ResourceModuleSource {
public:
    explicit VeltrixModuleSource(std::u16string_view name = u"Veltrix") : name_(name) {}
    ResourceModule* Load(const WString& path) override { return Platform().Load(path); }
    void Free(ResourceModule* module) override { Platform().Free(module); }
    WString ModuleName(ResourceModule*) override { return name_; }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return Platform().LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return Platform().LoadBitmap(module, id);
    }

private:
    WString name_;
};

}  // namespace testsupport
