// Feeds bytes to the RTF reader. Whatever it accepts must write, read back and write again to the same bytes;
// cutting a piece out and putting it back (as cut and paste do) must give the same document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/richtext/edit.h"
#include "platform/richtext/rtf.h"

using namespace platform::richtext;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Document doc;
    if (!ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size), doc).ok) return 0;
    if (doc.paragraphs.empty()) __builtin_trap();
    std::string first = WriteRtf(doc);
    Document back;
    if (!ReadRtf(first, back).ok) __builtin_trap();
    if (WriteRtf(back) != first) __builtin_trap();

    // Edits at positions taken from the input.
    const size_t len = back.TextLength();
    size_t a = size > 0 ? data[0] * 7919u % (len + 1) : 0, b = size > 1 ? data[1] * 104729u % (len + 1) : len;
    if (a > b) std::swap(a, b);
    Document piece = Slice(back, a, b);
    if (piece.TextLength() != b - a) __builtin_trap();
    Document cut = back;
    Erase(cut, a, b);
    if (cut.TextLength() != len - (b - a)) __builtin_trap();
    InsertDocument(cut, a, piece);
    if (cut.PlainText() != back.PlainText()) __builtin_trap();
    CharFormat bold;
    bold.bold = true;
    ApplyFormat(cut, a, b, bold, kFieldBold);
    if (a < b && !(GetFormat(cut, a, b, CharFormat{}).uniform & kFieldBold)) __builtin_trap();
    if (cut.TextLength() != len) __builtin_trap();
    return 0;
}
