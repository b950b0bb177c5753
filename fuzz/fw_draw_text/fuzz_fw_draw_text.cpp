// Any text, flags, rectangle, clip, font, language and number format through the canvas's text layout and
// measuring: nothing is written outside the screen image (the image is allocated to its exact size).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fw/graphics/canvas.h"
#include "platform/bytes.h"

namespace {

// Flags take bytes 0-3, two rectangles of four signed 16-bit values bytes 4-19, and four
// single-byte choices bytes 20-23; text starts at 24.
constexpr size_t kHeader = 24;
constexpr uint16_t kLcids[8] = {1033, 1031, 1041, 2052, 1028, 1055, 3073, 1049};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const uint32_t flags = platform::LoadLe32(data);
    const fw::GuiRect rect{platform::LoadLeI16(data + 4), platform::LoadLeI16(data + 6), platform::LoadLeI16(data + 8),
                           platform::LoadLeI16(data + 10)};
    const fw::GuiRect clip{platform::LoadLeI16(data + 12), platform::LoadLeI16(data + 14),
                           platform::LoadLeI16(data + 16), platform::LoadLeI16(data + 18)};
    const int font = data[20] % 13;
    // The low three bits index the eight languages and bit 3 picks the number format: 0x0A gives
    // 1041 and format 2.
    fw::SetLanguageId(kLcids[data[21] & 7]);
    fw::SetNumberFormat(data[21] & 8 ? 2 : 0);
    // Signed, so widths run from -512 to 508 and negative ones are tried too.
    const int maxWidth = int8_t(data[22]) * 4;
    const int index = int8_t(data[23]);
    // The extra element stays zero and ends the text; an odd last byte is dropped: 29 input bytes
    // give two characters plus the terminator.
    std::vector<char16_t> text((size - kHeader) / 2 + 1, 0);
    std::memcpy(text.data(), data + kHeader, (size - kHeader) / 2 * 2);

    auto screen = std::make_unique<uint8_t[]>(fw::kLcdBytes);
    fw::GuiCanvas canvas;
    canvas.Attach(screen.get(), fw::kLcdWidth, fw::kLcdHeight);
    canvas.SetClipRect(clip);
    canvas.SelectFont(font);
    // Bytes 22 and 23 are reused here, so these arguments vary together with maxWidth and index.
    canvas.DrawText(text.data(), rect, flags, uint16_t(data[22] & 1 ? 1018 : 0), data[23] & 3);
    int total = 0;
    (void)canvas.TextWidth(text.data(), index);
    (void)canvas.CaretOffset(text.data(), index, &total, int(data[20]));
    (void)canvas.WrapPoint(text.data(), maxWidth);
    (void)canvas.CharsThatFit(text.data(), maxWidth);
    return 0;
}
