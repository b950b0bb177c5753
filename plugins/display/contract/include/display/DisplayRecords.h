// Records that cross between Veltrix's display items and the display plug-ins. They live inside one
// process only, so the pointer fields are native pointers; text fields keep their sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "datamodel/store/Records.h"

namespace platform::gui {
class Bitmap;
}

// Kinds of a DataDropRecord.
namespace DataDropKind {
inline constexpr int32_t Accepted = 1;  // accepted by drag-over, ignored by every drop
inline constexpr int32_t Display = 2;
inline constexpr int32_t Data = 3;
inline constexpr int32_t Workbook = 5;
}  // namespace DataDropKind

// Dragged data or displays; also what the data-source menu of the display services hands back.
struct DataDropRecord {
    int32_t kind;
    char16_t text[128];    // at most 127 characters and a NUL
    Publisher* publisher;  // kind 3: the dragged publisher
    void* target;          // kind 3: the DataStore* (null: the whole publisher); kind 2: the display window
    uint8_t reserved[1168];
};
static_assert(offsetof(DataDropRecord, text) == 4);

// The text a data-source answer carries when time was chosen instead of a publisher.
inline constexpr const char16_t* kDropTextTime = u"@TIME@";
inline constexpr const char16_t* kDropTextPublisher = u"*BOGUS*";

// One button of a display's tool bar (AddToolBarButton). The bitmaps are owned by the button once added.
struct ToolBarButtonRecord {
    int32_t key;        // passed back in ToolBarCommand
    int32_t type;       // ToolBarButton type; 3 data button, 4 curve-fit button
    char16_t name[64];  // at most 63 characters
    int32_t state;      // initial image selection
    char16_t tip[128];  // at most 127 characters; empty: no tip
    uint8_t reserved[4];
    platform::gui::Bitmap* normalImage;
    platform::gui::Bitmap* disabledImage;
};
static_assert(offsetof(ToolBarButtonRecord, name) == 8);
static_assert(offsetof(ToolBarButtonRecord, state) == 136);
static_assert(offsetof(ToolBarButtonRecord, tip) == 140);
static_assert(offsetof(ToolBarButtonRecord, reserved) == 396);

// One entry of a button's drop-down menu (AddToolBarMenuItem): itemId > 0 a command, < 0 a separator.
struct ToolBarMenuItemRecord {
    int32_t itemId;
    char16_t text[64];
    int32_t checked;
};
static_assert(sizeof(ToolBarMenuItemRecord) == 136);

// The run header of a data set (GetRunInfo) is the data store's DataSetStyle (268 bytes).
using RunHeader = DataSetStyle;
static_assert(sizeof(RunHeader) == 268);

// InputRequest records: type 1 asks about a publisher's measurements, type 2 moves a subscription.
struct InputRequestPublisher {
    Publisher** publisher;
    int32_t result;
};
struct InputRequestTarget {
    Publisher* publisher;
    DataStore* dataSet;
};
struct InputRequestMove {
    DataHandle* entry;
    InputRequestTarget* target;
};
