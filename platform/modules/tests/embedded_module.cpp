// A plug-in that carries its own resources and finds them through its own module.
#include "platform/module.h"
#include "platform/resources.h"

extern "C" __attribute__((visibility("default"))) int EmbeddedText(unsigned id, char16_t* buffer, int size) {
    using namespace platform::modules;
    Module* self = ModuleFromAddress(reinterpret_cast<const void*>(&EmbeddedText));
    int n = LoadString(self, id, buffer, size);
    FreeModule(self);
    return n;
}
