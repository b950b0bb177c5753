// Any "datasheet.lang" and any short sheet file in the datasheet store: the index is built, the sheet
// loads or is refused, and translating it in each of four languages ends.
// Input: byte 0 picks the language, bytes 1..2 the length of the language file, then the language file,
// then the sheet file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/ram_volume.h"

namespace {

bool TryPut(const char16_t* name, const uint8_t* bytes, size_t size) {
    fw::WString path = fw::DataSheetFolder(true);
    path += name;
    fw::FileStream s;
    if (!s.Create(path.c_str(), 4, 0, true)) return false;
    for (size_t done = 0; done < size;) {
        const auto piece = uint16_t(size - done > 1024 ? 1024 : size - done);
        if (!s.Write(bytes + done, piece)) return false;
        done += piece;
    }
    return true;
}

// Many runs wear the flash disk's free pages out: a fresh format gives them back.
void Put(const char16_t* name, const uint8_t* bytes, size_t size) {
    if (TryPut(name, bytes, size)) return;
    fw::FlashDisk()->Format();
    if (!TryPut(name, bytes, size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool mounted = [] {
        fw::InitFlashDriver();
        return fw::CreateRamDisk() && fw::CreateFlashDisk();
    }();
    if (!mounted) std::abort();
    if (size < 3) return 0;
    static const uint16_t kLanguages[] = {0x0409, 0x0407, 0x0401, 0x040C};
    const uint16_t lcid = kLanguages[data[0] % 4];
    size_t langSize = size_t(data[1] | data[2] << 8);
    data += 3, size -= 3;
    if (langSize > size) langSize = size;
    fw::FlashDisk()->DeletePath(u"\\datasheets", true);
    Put(u"datasheet.lang", data, langSize);
    Put(u"Fuzz.sds", data + langSize, size - langSize);
    fw::SetLanguageId(lcid);
    fw::RebuildDataSheetIndex();
    std::vector<fw::DataSheetIndexEntry> offered;
    fw::ListAvailableDataSheets(offered);
    for (const auto& e : fw::DataSheetIndex()) {
        auto sheet = fw::LoadDataSheetById(e.sensorId);
        if (!sheet) continue;
        for (uint16_t language : kLanguages) {
            fw::SetLanguageId(language);
            fw::LocalizeDataSheet(sheet.get());
        }
    }
    fw::ClearDataSheetIndex();
    return 0;
}
