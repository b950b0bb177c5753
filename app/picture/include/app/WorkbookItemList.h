// The workbook's item list as the clipboard carries it between pages and programs: a record whose
// fields are pairs of an item's rectangle (four 32-bit numbers) and the item's own record, in order.
// Any program can put these bytes on the clipboard, so the reader trusts nothing of them; it needs no
// window system (the fuzz and sanitizer builds run it).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/geometry.h"

class TaggedFile;

// The list's field tags: those of a page record's items.
enum WorkbookItemListTag : uint16_t {
    kItemListTagItem = 10,
    kItemListTagRect = 11,
};

// Walks the list in block: each item's kind (its record's kind byte), rectangle and record, in order,
// up to the first incomplete pair or until `each` answers false. False when the block is no list: its
// stated size must be the block's own and its fields must lie within it.
bool ReadWorkbookItemList(const uint8_t* block, uint32_t size,
                          const std::function<bool(int kind, const platform::Rect& rect, TaggedFile& record)>& each);
