// The picture dump's text.
#include "ostro/BitmapDump.h"

#include <cstdio>
#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/resources.h"

namespace ostro {

namespace {

using namespace platform::gui;

constexpr uint32_t kFirstIcon = 1000, kLastIcon = 9011;
constexpr uint32_t kStartPictures = 9000, kSmallIconsBelow = 2000;

// Text past 63 characters would be cut off. When `b` is left out it is 0, which gives names such
// as bm_1000_0.
std::string Format(const char* format, int a, int b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

// Ids with no icon, or with one that can't be read, are skipped. Only ids whose array was written
// go into the closing pointer table, so each entry there has its array.
std::string BitmapDumpText(const platform::modules::Module* module) {
    std::string out = "\n";
    std::vector<uint32_t> written;
    for (uint32_t id = kFirstIcon; id <= kLastIcon; ++id) {
        const auto bytes = platform::modules::LoadIconBytes(module, id);
        if (bytes.empty()) continue;
        // For example, 1000 is 16 x 16, 2000 is 64 x 48 and 9000 is 300 x 200.
        const int w = id >= kStartPictures ? 300 : id < kSmallIconsBelow ? 16 : 64;
        const int h = id >= kStartPictures ? 200 : id < kSmallIconsBelow ? 16 : 48;
        const Icon icon = Icon::ReadIco(bytes, "icon", w);
        if (icon.IsNull()) continue;
        Bitmap picture = Bitmap::Create(w, h, 32);
        {
            DeviceContext dc = DeviceContext::CreateMemory();
            dc.SelectBitmap(picture);
            // Where the icon is transparent the white stays, so those pixels give set bits.
            dc.FillRect({0, 0, w, h}, Brush::CreateSolid(RGB(255, 255, 255)));
            dc.DrawIcon(0, 0, icon);
            dc.SelectBitmap(Bitmap());
        }
        out += Format("const unsigned char bm_%d_%d[] = {\n", int(id));
        // Id and width are split low byte first: 1000 gives 0xe8, 0x03 and 300 gives 0x2c, 0x01.
        // The height has one byte, so it must stay below 256.
        const int header[12] = {int(id & 0xFF), int(id >> 8), 0, 0, 1, 0, w & 0xFF, w >> 8, h, 0, 0, 0};
        out += "\t";
        for (int b : header) out += Format("0x%02x, ", b);
        out.pop_back();
        out += " // id, lang, bpp, xsize, ysize\n";
        // Rows are padded to whole 16-bit words: 300 pixels take 304 bits, or 38 bytes.
        const int rowBits = (w + 15) / 16 * 16;
        for (int y = 0; y < h; ++y) {
            out += "\t";
            for (int x0 = 0; x0 < rowBits; x0 += 8) {
                int byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = x0 + bit;
                    // The leftmost pixel is the top bit; padding bits past the width stay 0.
                    if (x < w && GetGValue(picture.GetPixel(x, y)) != 0) byte |= 0x80 >> bit;
                }
                out += Format("0x%02x, ", byte);
            }
            out += "\n";
        }
        out += "\t0x00, 0x00 };\n\n";
        written.push_back(id);
    }
    out += "\nconst unsigned char *bitmaps[] = {\n";
    for (uint32_t id : written) out += Format("\tbm_%d_%d,\n", int(id));
    out += "\t(const unsigned char *)0 };\n\n";
    return out;
}

}  // namespace ostro
