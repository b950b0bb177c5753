// The workbook's item list as any program may put it on the clipboard: arbitrary bytes through the list
// reader that a page's paste uses, and each picture item's record through the picture store, as the
// picture item loads it (its nested picture record, or the older bitmap field).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/PBitmap.h"
#include "app/WorkbookItemList.h"
#include "base/TaggedFile.h"

namespace {

constexpr int kPictureItemKind = 2;
// The picture item's record tags.
constexpr uint16_t kPictureOldBitmap = 1, kPicturePicture = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    size_t items = 0;
    ReadWorkbookItemList(data, static_cast<uint32_t>(size), [&](int kind, const platform::Rect&, TaggedFile& record) {
        // Every pair takes at least a rectangle field and a record field of the block.
        if (++items * (8 + 16 + 8 + 5) > size) std::abort();
        if (kind != kPictureItemKind) return true;
        TaggedFile* nested = nullptr;
        if (record.ReadRecord(kPicturePicture, &nested) == 0 && nested) {
            PBitmap picture;
            if (picture.Load(*nested) == 0) {
                std::vector<uint8_t> rows;
                picture.GetRows(rows);
            }
        } else {
            record.SetError(0);
            DibImage image;
            record.ReadBitmap(kPictureOldBitmap, &image);
        }
        delete nested;
        return true;
    });
    return 0;
}
