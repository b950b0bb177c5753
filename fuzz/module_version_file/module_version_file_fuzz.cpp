// The search for a module's resource block in an arbitrary file and the version read from it: any bytes
// give a version text or none, and the text gives three numbers or an invalid version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "probeview/Versions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    if (probeview::FindFileVersionText({data, size}, &text)) {
        probeview::LibraryVersion v;
        probeview::ParseFileVersion(text, &v);
        const std::u16string shown = probeview::FormatVersion(v, true);
        if (shown.empty()) std::abort();
    }
    std::u16string any;
    probeview::FindVersionString({data, size}, u"ProductName", &any);
    return 0;
}
