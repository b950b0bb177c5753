// PBitmap: a picture of a workbook page held as a device-independent bitmap (information header, colour
// table, pixel rows), optionally run-length coded (RLECompressor), saved into and loaded from its picture
// item's tagged record. The record and the coding need no window system; turning the picture into a
// bitmap for drawing, drawing it scaled or transparent, and reading picture files are defined with the
// picture item (app/workbook), which is where they are used.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/WString.h"
#include "platform/geometry.h"

class TaggedFile;
namespace platform::gui {
class Bitmap;
class DeviceContext;
class Window;
}  // namespace platform::gui

// The 40-byte information header of a device-independent bitmap.
struct PBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// The header and its colour table (4 bytes per entry: blue, green, red, 0).
struct PBitmapInfo {
    PBitmapInfoHeader bmiHeader;
    std::vector<uint32_t> bmiColors;
};

// Record tags of a picture.
enum PBitmapTag : uint16_t {
    kPicTagSize = 0,
    kPicTagWidth = 1,
    kPicTagHeight = 2,
    kPicTagPlanes = 3,
    kPicTagBitCount = 4,
    kPicTagCompression = 5,
    kPicTagSizeImage = 6,
    kPicTagXPels = 7,
    kPicTagYPels = 8,
    kPicTagClrUsed = 9,
    kPicTagClrImportant = 10,
    kPicTagColors = 11,
    kPicTagByteCount = 12,
    kPicTagBits = 13,
    kPicTagCompressed = 14,
};

class PBitmap {
public:
    // Largest side a record may give, either sign.
    static constexpr int kMaxSide = 4096;
    static constexpr uint32_t kMaxColors = 256;

    PBitmap() = default;
    ~PBitmap();
    PBitmap(const PBitmap&) = delete;
    PBitmap& operator=(const PBitmap&) = delete;

    // ---- The record and the coding (no window system) ----
    // (width, height); (0, 0) without a header.
    platform::Size GetSize() const;
    void Compress();
    int CompressedSize() const;
    // Another picture with the same header and rows, coded as this one (no drawing bitmap).
    std::unique_ptr<PBitmap> Copy() const;
    // The plain rows' length; -1 for a stream that does not decode.
    int ExpandedSize() const;
    // The plain rows (decoded when compressed); false when they cannot be made whole.
    bool GetRows(std::vector<uint8_t>& rows) const;
    int Save(TaggedFile& record);
    int Load(TaggedFile& record);
    // Takes a header and plain rows (biSizeImage bytes); false when the layout does not hold together.
    bool SetRows(const PBitmapInfoHeader& info, std::vector<uint32_t> colors, const uint8_t* rows);
    // Colour-table entries of a header.
    static uint32_t ColorEntries(const PBitmapInfoHeader& h);
    // Whether a header describes plain rows this store can code and draw (sizes, bit count, stride).
    static bool IsSoundHeader(const PBitmapInfoHeader& h);

    // ---- Drawing (app_picture_draw, with the window system) ----
    // A BMP, JPEG or GIF file through the layer's image readers; false for anything else.
    bool LoadFromFile(const WString& path);
    bool SetFromBitmap(const platform::gui::Bitmap& bitmap, platform::gui::Window* window);
    // A bitmap for drawing made from the rows; null when none can be made.
    std::unique_ptr<platform::gui::Bitmap> CreateGdiBitmap(platform::gui::DeviceContext* dc) const;
    void CacheBitmap(platform::gui::DeviceContext* dc);
    void FreeCachedBitmap();
    bool Draw(platform::gui::DeviceContext* dc, const platform::Rect& r, bool stretch, bool transparent);

    // ---- Fields, in order ----
    std::unique_ptr<PBitmapInfo> header;
    std::unique_ptr<uint8_t[]> bits;
    int byteCount = 0;
    int compressed = 0;
    // Owned; a shared pointer only so that this file needs no drawing types.
    std::shared_ptr<platform::gui::Bitmap> cachedBitmap;

private:
    void Coder(int* rows, int* rowBytes, int* unitSize, int* unitsPerRow) const;
};

// Draws a bitmap into (x, y, width, height): width and height 0 mean its own size; stretched with
// COLORONCOLOR when asked; transparent: the colour of its top-left pixel shows what lies beneath.
void DrawBitmap(platform::gui::DeviceContext* dc, const platform::gui::Bitmap* bitmap, int x, int y, int width,
                int height, bool transparent, bool stretch);
