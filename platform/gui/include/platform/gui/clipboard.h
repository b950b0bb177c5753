// The clipboard and the data objects that paste and drop code read. Blocks are plain bytes: CF_TEXT holds
// ANSI text with its NUL, CF_UNICODETEXT UTF-16 with its NUL, registered formats whatever the program put
// there. CF_BITMAP travels as a Bitmap. Formats registered by name are shared with the family's other
// programs through a private MIME type; text, rich text and pictures also reach any other program.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gdi.h"

namespace platform::gui {

class Window;

inline constexpr uint32_t CF_TEXT = 1, CF_BITMAP = 2, CF_UNICODETEXT = 13;
inline constexpr uint32_t WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302;

using Block = std::vector<uint8_t>;

// The same number (0xC000 and up) for the same name, compared without case; 0 for an empty name.
uint32_t RegisterClipboardFormat(std::u16string_view name);
// The registered name; empty for standard and unknown formats.
std::u16string GetClipboardFormatName(uint32_t format);

// Formats and blocks: what the clipboard or a drag offers. A format may carry several blocks (drags).
class DataObject {
public:
    void Add(uint32_t format, Block block) { blocks_[format].push_back(std::move(block)); }
    void SetBitmap(Bitmap b) { bitmap_ = std::move(b); }
    bool IsAvailable(uint32_t format) const;
    std::vector<uint32_t> Formats() const;  // ascending, CF_BITMAP included when present
    // The first block of a format; nothing when absent.
    std::optional<Block> Get(uint32_t format) const;
    // Every block of a format, in the order added.
    const std::vector<Block>& All(uint32_t format) const;
    Bitmap GetBitmap() const { return bitmap_; }
    // Text from CF_UNICODETEXT, else CF_TEXT; nothing when neither is there.
    std::optional<std::u16string> Text() const;
    bool Empty() const { return blocks_.empty() && bitmap_.IsNull(); }

private:
    std::map<uint32_t, std::vector<Block>> blocks_;
    Bitmap bitmap_;
};

// Blocks for text formats.
Block UnicodeTextBlock(std::u16string_view text);
Block AnsiTextBlock(std::u16string_view text);
// Text of a CF_UNICODETEXT / CF_TEXT block, up to its NUL.
std::u16string TextFromBlock(uint32_t format, const Block& block);

// Open with an owner window or none. Fails while open already. Opening without emptying keeps what the
// clipboard holds: data set then adds to it.
bool OpenClipboard(Window* owner);
bool CloseClipboard();
// Requires the clipboard open; drops everything and makes the opener the owner.
bool EmptyClipboard();
// Requires the clipboard open. Ownership of the block passes to the clipboard. CF_TEXT and
// CF_UNICODETEXT each also answer for the other.
bool SetClipboardData(uint32_t format, Block block);
bool SetClipboardBitmap(Bitmap bitmap);
// Reading does not need the clipboard open.
std::optional<Block> GetClipboardData(uint32_t format);
Bitmap GetClipboardBitmap();
bool IsClipboardFormatAvailable(uint32_t format);
// Formats in ascending order: 0 starts, 0 ends.
uint32_t EnumClipboardFormats(uint32_t format);
Window* GetClipboardOwner();
// What the clipboard holds, as a data object (paste code).
DataObject ClipboardDataObject();

}  // namespace platform::gui
