// Resource look-up by (module, type, number). Numbers overlap between modules: each module is its own
// number space. Texts are UTF-16 at run time. Dialog templates and menus load into mutable structures
// that the caller may edit before use.
//
// The resources of a module come from its resource block, made from a resource script by the
// resource compiler `zrc` (format: platform/modules/README.md). A null module finds nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/module.h"

namespace platform::modules {

// Resource types. The numbers are those of the resource block format; keep them stable.
enum class ResourceType : uint16_t {
    Cursor = 1,  // a .cur file's bytes
    Bitmap = 2,  // a .bmp file's bytes, starting with "BM"
    Icon = 3,    // a .ico file's bytes (all images of the icon)
    Menu = 4,
    Dialog = 5,
    String = 6,
    Accelerator = 9,
    RCData = 10,  // raw bytes (a text given in the script is stored as UTF-8 with a closing 0)
    Version = 16,
    Registry = 240,  // registration script text, raw bytes like RCData
};

// Texts are at most this many characters long (the measuring buffer holds one more).
inline constexpr size_t kMaxStringLength = 4095;

// LoadString semantics: copies at most size-1 characters and a closing 0; returns the number of
// characters copied. 0 when the text is missing, size is 0 or buffer is null.
int LoadString(const Module* module, uint32_t id, char16_t* buffer, int size);
// The whole text; false when missing.
bool GetString(const Module* module, uint32_t id, std::u16string* out);
// Length of the text in characters; 0 when missing.
size_t StringLength(const Module* module, uint32_t id);

// Raw bytes of any resource (bitmap, icon, cursor, RCData, registry script); empty when missing. The
// span stays valid while the module is loaded.
std::span<const uint8_t> FindResourceData(const Module* module, ResourceType type, uint32_t id);
bool HasResource(const Module* module, ResourceType type, uint32_t id);

// Dialog templates. Positions and sizes are in dialog units.
struct DialogControl {
    std::u16string className;  // "Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar", or own
    uint32_t id = 0;
    std::u16string text;
    uint32_t imageId = 0;  // icon or bitmap number for picture statics; 0 when none
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};
struct DialogTemplate {
    std::u16string caption;
    std::u16string fontName;
    uint16_t fontSize = 0;  // points; 0 when the template names no font
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::vector<DialogControl> controls;
};
bool LoadDialog(const Module* module, uint32_t id, DialogTemplate* out);

// Menus: a bar (or a context menu) of items; a popup item has children and no command id.
enum MenuFlags : uint16_t {
    kMenuGrayed = 0x0001,
    kMenuChecked = 0x0008,
    kMenuPopup = 0x0010,
    kMenuBarBreak = 0x0020,
    kMenuBreak = 0x0040,
    kMenuSeparator = 0x0800,
    kMenuHelp = 0x4000,  // right-justified in a menu bar
};
struct MenuItem {
    std::u16string text;  // may hold "\t" before the shortcut text and "&" before the mnemonic
    uint32_t id = 0;
    uint16_t flags = 0;
    std::vector<MenuItem> children;
};
struct MenuTemplate {
    std::vector<MenuItem> items;
};
bool LoadMenu(const Module* module, uint32_t id, MenuTemplate* out);

// Accelerator tables.
enum AcceleratorFlags : uint16_t {
    kAccelVirtKey = 0x01,
    kAccelNoInvert = 0x02,
    kAccelShift = 0x04,
    kAccelControl = 0x08,
    kAccelAlt = 0x10,
};
struct Accelerator {
    uint16_t flags = 0;
    uint16_t key = 0;  // virtual-key code with kAccelVirtKey, else a character
    uint32_t command = 0;
};
bool LoadAccelerators(const Module* module, uint32_t id, std::vector<Accelerator>* out);

// Bitmap (.bmp file bytes, "BM" first), icon (.ico file bytes) and cursor (.cur file bytes).
std::span<const uint8_t> LoadBitmapBytes(const Module* module, uint32_t id);
std::span<const uint8_t> LoadIconBytes(const Module* module, uint32_t id);
std::span<const uint8_t> LoadCursorBytes(const Module* module, uint32_t id);

// The version block (number 1 by convention).
struct VersionInfo {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    uint16_t language = 0x0409;  // the string table's language and code page ("040904B0")
    uint16_t codePage = 0x04B0;
    std::vector<std::pair<std::u16string, std::u16string>> strings;  // in script order
};
bool LoadVersionInfo(const Module* module, VersionInfo* out, uint32_t id = 1);
// One string of the version block, e.g. "ProductName", "FileVersion"; false when missing.
bool LoadVersionString(const Module* module, std::u16string_view name, std::u16string* out);

// ---- The resource block itself (used by the module loader, the compiler's tests and the fuzzer) ----

// A checked, read-only view over a resource block. Parse() checks the whole block (header, directory
// and every structured resource) so that the look-ups above never read past it.
class ResourceBlock {
public:
    struct Entry {
        ResourceType type;
        uint32_t id;
        std::span<const uint8_t> data;
    };
    // `origin` names the file in the error text ("/x/Veltrix_enu.so: resource block: ...").
    static bool Parse(std::span<const uint8_t> bytes, std::string_view origin, ResourceBlock* out, std::string* error);
    const Entry* FindEntry(ResourceType type, uint32_t id) const;  // null when missing
    std::span<const uint8_t> Find(ResourceType type, uint32_t id) const;
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;  // sorted by (type, id)
};

// Decoders over one resource's bytes (false on damaged bytes; the error names the field).
bool DecodeDialog(std::span<const uint8_t> data, DialogTemplate* out, std::string* error = nullptr);
bool DecodeMenu(std::span<const uint8_t> data, MenuTemplate* out, std::string* error = nullptr);
bool DecodeAccelerators(std::span<const uint8_t> data, std::vector<Accelerator>* out, std::string* error = nullptr);
bool DecodeVersion(std::span<const uint8_t> data, VersionInfo* out, std::string* error = nullptr);

// The resource block of a module (null when it has none).
const ResourceBlock* ModuleResources(const Module* module);

}  // namespace platform::modules
