/*
 * Checks a block's stated size against its real one, then hands its items to a callback. The nth
 * rectangle belongs to the nth record, so counting both with one number keeps the pairs together.
 */
#include "app/WorkbookItemList.h"

#include <memory>

#include "base/TaggedFile.h"
#include "platform/bytes.h"

namespace {

constexpr uint32_t kListHeaderSize = 5;

}  // namespace

bool ReadWorkbookItemList(const uint8_t* block, uint32_t size,
                          const std::function<bool(int kind, const platform::Rect& rect, TaggedFile& record)>& each) {
    if (!block || size < kListHeaderSize || platform::LoadLe32(block) != size) return false;
    TaggedFile list;
    if (list.OpenMemory(block, size) != 0) return false;
    for (int n = 1;; ++n) {
        int32_t values[4] = {};
        TaggedFile* child = nullptr;
        if (list.ReadArray32(kItemListTagRect, values, 4, n) != 0 ||
            list.ReadRecord(kItemListTagItem, &child, n) != 0 || !child) {
            delete child;
            return true;
        }
        // The record is deleted after each callback, so the callback must not keep a reference to
        // it.
        std::unique_ptr<TaggedFile> owned(child);
        if (!each(child->GetKind(), platform::Rect{values[0], values[1], values[2], values[3]}, *child)) return true;
    }
}
