// Build tool: makes the firmware's compiled-in data from the repository and two system font packages.
//   fwassets fonts <unifont.hex> <unifont_jp.hex> <DejaVuSans.ttf> <pages.bin> <table.cpp>
//   fwassets bitmaps <records.bin> <table.cpp> <file.pbm>...      (id = the number the file name starts with)
//   fwassets texts <tables.cpp> <ids.h> <lcid.txt>...              (1033.txt first: it names the ids)
// Big data goes into .bin files that the generated C++ links with .incbin; the tables beside them are small.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fw/graphics/uitext.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fwassets: %s\n", what.c_str());
    std::exit(1);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes only when the content changed, so that an unchanged result does not rebuild what uses it.
void WriteIfChanged(const std::string& path, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == bytes) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) Fail("cannot write " + path);
}

void Put16(std::string& out, size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

std::string IncbinAsm(const std::string& symbol, const std::string& binPath) {
    return "__asm__(\".pushsection .rodata." + symbol + ", \\\"a\\\"\\n.balign 16\\n.globl " + symbol + "\\n.hidden " +
           symbol + "\\n" + symbol + ":\\n.incbin \\\"" + binPath +
           "\\\"\\n.popsection\\n\");\nextern \"C\" const unsigned char " + symbol + "[];\n";
}

// --- Fonts ---------------------------------------------------------------------------------------------

struct Glyph {
    int width = 0;                // advance in pixels
    std::vector<uint8_t> pixels;  // rows x width, 1 = ink
};
using Block = std::map<int, Glyph>;  // low byte -> glyph

// Glyphs of GNU Unifont's .hex format (16 rows; 8 or 16 columns), only the blocks asked for.
std::map<int, Block> ReadHex(const std::string& path, const std::set<int>& blocks) {
    std::map<int, Block> out;
    std::istringstream in(ReadAll(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon != 4) continue;  // beyond the basic plane
        const int code = std::stoi(line.substr(0, 4), nullptr, 16);
        if (!blocks.count(code >> 8)) continue;
        // Control codes have no glyph: they draw nothing.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;
        const std::string hex = line.substr(5);
        const int width = hex.size() == 32 ? 8 : hex.size() == 64 ? 16 : 0;
        if (!width) Fail(path + ": bad glyph " + line.substr(0, 4));
        Glyph g;
        g.width = width;
        g.pixels.resize(size_t(16 * width));
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < width; ++c) {
                const int bit = r * width + c;
                const int nibble = std::stoi(hex.substr(size_t(bit / 4), 1), nullptr, 16);
                g.pixels[size_t(r * width + c)] = (nibble >> (3 - bit % 4)) & 1;
            }
        out[code >> 8][code & 0xFF] = std::move(g);
    }
    return out;
}

// Glyph `g` of `srcRows` rows set `top` rows down in `rows` rows.
Glyph Padded(const Glyph& g, int srcRows, int rows, int top) {
    Glyph out;
    out.width = g.width;
    out.pixels.assign(size_t(rows * g.width), 0);
    for (int r = 0; r < srcRows; ++r)
        if (r + top >= 0 && r + top < rows)
            std::copy_n(g.pixels.begin() + r * g.width, g.width, out.pixels.begin() + (r + top) * g.width);
    return out;
}

// Glyphs of a TrueType face at `xppem` by `ppem` pixels to the em, rasterised without smoothing, the baseline
// `baseline` rows down in `rows` rows. Characters the face has no glyph for are left out.
Block Rasterise(FT_Face face, int block, int xppem, int ppem, int rows, int baseline) {
    if (FT_Set_Pixel_Sizes(face, FT_UInt(xppem), FT_UInt(ppem))) Fail("font size");
    Block out;
    for (int low = 0; low < 256; ++low) {
        const int code = (block << 8) | low;
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.width = int((slot->advance.x + 32) >> 6);
        if (g.width <= 0) continue;
        g.pixels.assign(size_t(rows * g.width), 0);
        const FT_Bitmap& bm = slot->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                if (!(bm.buffer[r * unsigned(bm.pitch) + c / 8] & (0x80 >> (c % 8)))) continue;
                const int x = slot->bitmap_left + int(c), y = baseline - slot->bitmap_top + int(r);
                if (x >= 0 && x < g.width && y >= 0 && y < rows) g.pixels[size_t(y * g.width + x)] = 1;
            }
        out[low] = std::move(g);
    }
    return out;
}

// The large fonts: the face scaled so that `rows` rows hold ascender to descender, its width to `widthPercent`.
Block RasteriseFilling(FT_Face face, int block, int rows, int widthPercent) {
    const double em = double(face->ascender - face->descender) / face->units_per_EM;
    const int ppem = int(rows / em);
    return Rasterise(face, block, ppem * widthPercent / 100, ppem, rows,
                     int(double(face->ascender) * ppem / face->units_per_EM + 0.5));
}

// The text fonts' proportional pages: the face at one size for every text font, so that a text measures the same in
// each, 13 pixels high and a little narrower (11) so that the labels fit the columns the screens give them; its line
// (ascender to descender) centred in the font's rows, an odd row left over going above.
constexpr int kTextPixelSize = 13, kTextPixelWidth = 11;
Block RasteriseText(FT_Face face, int block, int rows) {
    if (FT_Set_Pixel_Sizes(face, kTextPixelWidth, kTextPixelSize)) Fail("font size");
    const int ascender = int((face->size->metrics.ascender + 32) >> 6);
    const int line = ascender + int((-face->size->metrics.descender + 32) >> 6);
    return Rasterise(face, block, kTextPixelWidth, kTextPixelSize, rows, (rows - line + 1) / 2 + ascender);
}

// One page in the compiled-in layout; every glyph has `rows` rows.
std::string MakePage(const Block& glyphs, int rows) {
    int total = 0;
    for (auto& [low, g] : glyphs) total += g.width;
    const int stripWidth = (total + 15) / 16 * 16;
    std::string page(size_t(1092 + rows * stripWidth / 8), '\0');
    Put16(page, 0, uint16_t(stripWidth));
    Put16(page, 2, uint16_t(rows));
    int offset = 0;
    for (auto& [low, g] : glyphs) {
        Put16(page, size_t(68 + 2 * low), uint16_t(g.width));
        Put16(page, size_t(580 + 2 * low), uint16_t(offset));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < g.width; ++c) {
                if (!g.pixels[size_t(r * g.width + c)]) continue;
                const int bit = offset + c;
                const size_t word = size_t(1092 + r * stripWidth / 8 + bit / 16 * 2);
                const uint16_t v =
                    uint16_t(uint8_t(page[word]) | (uint8_t(page[word + 1]) << 8)) | uint16_t(0x8000 >> (bit % 16));
                Put16(page, word, v);
            }
        offset += g.width;
    }
    return page;
}

// Blocks written as "00-01 03 4E-9F": high bytes of the codes, in hex, single or as a range.
std::set<int> Blocks(const char* spec) {
    std::set<int> s;
    std::istringstream in(spec);
    std::string item;
    while (in >> item) {
        const size_t dash = item.find('-');
        const int a = std::stoi(item.substr(0, dash), nullptr, 16);
        const int b = dash == std::string::npos ? a : std::stoi(item.substr(dash + 1), nullptr, 16);
        for (int i = a; i <= b; ++i) s.insert(i);
    }
    return s;
}

int Fonts(char** argv) {
    // The text fonts: their slot, rows and blocks, and whether the CJK blocks are Unifont's Japanese glyphs.
    constexpr const char* kCjkBlocks = "00-01 03 20 22 24-25 30 33 4E-9F FF";
    const struct {
        int index, height;
        const char* blocks;
        bool japanese;
    } textSlots[] = {{1, 18, "00-01 03-04 06 20 22 24-25 30 33 4E-9F FB FE-FF", false},
                     {5, 19, "00-01 03-04 20 22 30 33 4E-9F FF", false},
                     {6, 20, "00-01 03 20 22 24-25 30 33-4D FF", false},
                     {7, 20, kCjkBlocks, true},
                     {8, 20, kCjkBlocks, false},
                     {9, 20, kCjkBlocks, false},
                     {10, 18, kCjkBlocks, false},
                     {11, 18, "00-01 03 06 20 22 30 33 4E-9F FB FE-FF", false}};
    // Latin, Greek, Cyrillic, punctuation and operators are proportional, from the TrueType face; Unifont fills in
    // what the face lacks and draws every other block.
    const std::set<int> proportional = Blocks("00-01 03-04 20 22");
    std::set<int> all;
    for (const auto& s : textSlots) all.merge(Blocks(s.blocks));
    const auto uni = ReadHex(argv[2], all);
    const auto jp = ReadHex(argv[3], Blocks(kCjkBlocks));

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[4], 0, &face)) Fail(std::string("cannot open ") + argv[4]);

    std::string blob;
    std::map<std::string, uint32_t> stored;  // identical pages are stored once
    uint32_t offsets[12][256];
    std::fill(&offsets[0][0], &offsets[0][0] + 12 * 256, 0xFFFFFFFFu);
    auto store = [&](const std::string& page) {
        auto it = stored.find(page);
        if (it != stored.end()) return it->second;
        blob.resize((blob.size() + 15) / 16 * 16, '\0');
        const uint32_t at = uint32_t(blob.size());
        blob += page;
        stored.emplace(page, at);
        return at;
    };
    for (const auto& s : textSlots) {
        const auto& from = s.japanese ? jp : uni;
        for (int b : Blocks(s.blocks)) {
            auto it = from.find(b);
            const Block none;
            const Block& unifont = it == from.end() ? none : it->second;
            if (proportional.count(b)) {
                // Proportional pages have the font's rows, so that they share page 0's baseline.
                Block glyphs = RasteriseText(face, b, s.height);
                for (auto& [low, g] : unifont)
                    if (!glyphs.count(low)) glyphs[low] = Padded(g, 16, s.height, (s.height - 16) / 2);
                if (!glyphs.empty()) offsets[s.index][b] = store(MakePage(glyphs, s.height));
            } else if (!unifont.empty()) {
                // Unifont's pages keep their 16 rows and are centred on the line when drawn.
                offsets[s.index][b] = store(MakePage(unifont, 16));
            }
        }
    }
    // The large fonts: Latin, Arabic, and the dashes and quotes of the punctuation block ("‐‐‐‐" for no value). The
    // largest is narrowed so that the stopwatch's eleven characters with hours fit the screen's width.
    const int large[3][3] = {{2, 30, 100}, {3, 39, 100}, {4, 68, 85}};
    for (auto [index, height, widthPercent] : large)
        for (int b : {0x00, 0x06, 0x20}) {
            const Block glyphs = RasteriseFilling(face, b, height, widthPercent);
            if (!glyphs.empty()) offsets[index][b] = store(MakePage(glyphs, height));
        }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    std::string cpp = "// Generated by fwassets from GNU Unifont and DejaVu Sans; do not edit.\n#include <cstdint>\n\n";
    cpp += IncbinAsm("fw_font_pages", argv[5]);
    cpp += "\nnamespace fw {\nconst unsigned char* FontPagesBlob() { return fw_font_pages; }\n";
    cpp += "extern const uint32_t kFontPageOffsets[12][256] = {\n";
    for (auto& slot : offsets) {
        cpp += "    {";
        for (int b = 0; b < 256; ++b) cpp += std::to_string(slot[b]) + "u,";
        cpp += "},\n";
    }
    cpp += "};\n}  // namespace fw\n";
    WriteIfChanged(argv[5], blob);
    WriteIfChanged(argv[6], cpp);
    return 0;
}

// --- Bitmaps -------------------------------------------------------------------------------------------

// A plain (P1) or raw (P4) PBM file: 1 = black.
std::vector<std::vector<uint8_t>> ReadPbm(const std::string& path, int& width, int& height) {
    const std::string data = ReadAll(path);
    size_t pos = 0;
    auto token = [&]() {
        for (;;) {
            while (pos < data.size() && std::isspace(uint8_t(data[pos]))) ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        const size_t start = pos;
        while (pos < data.size() && !std::isspace(uint8_t(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    const std::string magic = token();
    if (magic != "P1" && magic != "P4") Fail(path + ": not a PBM file");
    width = std::stoi(token());
    height = std::stoi(token());
    if (width <= 0 || height <= 0 || width > 320 || height > 240) Fail(path + ": bad size");
    std::vector<std::vector<uint8_t>> rows(size_t(height), std::vector<uint8_t>(size_t(width), 0));
    if (magic == "P4") {
        ++pos;
        const size_t stride = size_t((width + 7) / 8);
        if (data.size() < pos + stride * size_t(height)) Fail(path + ": short data");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rows[size_t(y)][size_t(x)] =
                    (uint8_t(data[pos + size_t(y) * stride + size_t(x / 8)]) >> (7 - x % 8)) & 1;
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                while (pos < data.size() && data[pos] != '0' && data[pos] != '1') {
                    if (data[pos] == '#')
                        while (pos < data.size() && data[pos] != '\n') ++pos;
                    else
                        ++pos;
                }
                if (pos >= data.size()) Fail(path + ": short data");
                rows[size_t(y)][size_t(x)] = data[pos++] == '1';
            }
    }
    return rows;
}

int Bitmaps(int argc, char** argv) {
    std::map<int, std::string> files;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const int id = std::atoi(name.c_str());
        if (id <= 0 || id > 0x7FFF || files.count(id)) Fail(path + ": no id or a repeated id in its name");
        files[id] = path;
    }
    std::string blob;
    std::vector<uint32_t> offsets;
    for (auto& [id, path] : files) {
        int w = 0, h = 0;
        const auto rows = ReadPbm(path, w, h);
        const int stride = ((w - 1) / 16 + 1) * 2;
        blob.resize((blob.size() + 1) / 2 * 2, '\0');
        offsets.push_back(uint32_t(blob.size()));
        std::string rec(size_t(12 + h * stride), char(0xFF));
        const uint16_t header[6] = {uint16_t(id), 0, 1, uint16_t(w), uint16_t(h), 0};
        for (int i = 0; i < 6; ++i) Put16(rec, size_t(2 * i), header[i]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[size_t(y)][size_t(x)])
                    rec[size_t(12 + y * stride + x / 8)] &= char(~(0x80 >> (x % 8)));  // 0 = ink
        blob += rec;
    }
    std::string cpp = "// Generated by fwassets from bitmaps/*.pbm; do not edit.\n#include <cstdint>\n\n";
    cpp += IncbinAsm("fw_bitmap_records", argv[2]);
    cpp += "\nnamespace fw {\nconst unsigned char* BitmapRecordsBlob() { return fw_bitmap_records; }\n";
    cpp += "extern const uint32_t kBitmapOffsets[] = {";
    for (uint32_t o : offsets) cpp += std::to_string(o) + "u,";
    cpp += "};\nextern const int kBitmapCount = " + std::to_string(offsets.size()) + ";\n}  // namespace fw\n";
    WriteIfChanged(argv[2], blob);
    WriteIfChanged(argv[3], cpp);
    return 0;
}

// --- Texts ---------------------------------------------------------------------------------------------

// The text tables hold one slot per id the firmware may ask for (the library's own count).
constexpr int kTextSlots = static_cast<int>(fw::kUiTextCount);

std::u16string Utf16(const std::string& s, const std::string& where) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        uint32_t cp;
        int n;
        if (b < 0x80)
            cp = b, n = 1;
        else if ((b & 0xE0) == 0xC0)
            cp = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0)
            cp = b & 0x0F, n = 3;
        else
            Fail(where + ": text outside the basic plane or not UTF-8");
        if (i + size_t(n) > s.size()) Fail(where + ": cut UTF-8");
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
        out += char16_t(cp);
        i += size_t(n);
    }
    return out;
}

std::string Literal(const std::u16string& t) {
    std::string s = "u\"";
    char buf[16];
    for (char16_t c : t) {
        if (c == u'"' || c == u'\\')
            s += '\\', s += char(c);
        else if (c >= 0x20 && c < 0x7F)
            s += char(c);
        else if (c < 0xA0)
            std::snprintf(buf, sizeof buf, "\\x%X\"u\"", unsigned(c)), s += buf;
        else
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c)), s += buf;
    }
    return s + "\"";
}

int Texts(int argc, char** argv) {
    std::string cpp =
        "// Generated by fwassets from texts/*.txt; do not edit.\n#include \"fw/graphics/uitext.h\"\n\nnamespace fw "
        "{\n";
    std::string header =
        "// Generated by fwassets from texts/1033.txt; do not edit. Text ids by name.\n#pragma once\n\n"
        "namespace fw::texts {\n\n";
    std::string list = "extern const UiTextSource kUiTextSources[] = {\n";
    std::map<std::string, int> names;
    for (int f = 4; f < argc; ++f) {
        const std::string path = argv[f];
        const std::string file = path.substr(path.find_last_of('/') + 1);
        const int lcid = std::atoi(file.c_str());
        if (lcid <= 0) Fail(path + ": the file name is not an LCID");
        const bool english = lcid == 1033;
        if (english != (f == 4)) Fail("1033.txt must come first");
        std::vector<std::u16string> texts(kTextSlots);
        std::vector<bool> seen(kTextSlots);
        std::istringstream in(ReadAll(path));
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            const std::string where = path + ":" + std::to_string(lineNo);
            if (line.empty() || line[0] == '#') continue;
            const size_t colon = line.find(':'), q0 = line.find('"'), q1 = line.rfind('"');
            if (colon == std::string::npos || q0 == std::string::npos || q1 <= q0 || q0 < colon)
                Fail(where + ": expected id: [kName] \"text\"");
            const int id = std::atoi(line.c_str());
            if (id < 0 || id >= kTextSlots || seen[size_t(id)]) Fail(where + ": id out of range or repeated");
            seen[size_t(id)] = true;
            std::string name = line.substr(colon + 1, q0 - colon - 1);
            name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
            if (english) {
                if (name.empty() || names.count(name)) Fail(where + ": every English text needs a name of its own");
                names[name] = id;
                header += "inline constexpr unsigned " + name + " = " + std::to_string(id) + ";\n";
            } else if (!name.empty() && (!names.count(name) || names[name] != id)) {
                Fail(where + ": " + name + " is not the English name of this id");
            }
            texts[size_t(id)] = Utf16(line.substr(q0 + 1, q1 - q0 - 1), where);
        }
        cpp += "static const UiTextEntry kTexts" + std::to_string(lcid) + "[" + std::to_string(kTextSlots) + "] = {\n";
        for (int id = 0; id < kTextSlots; ++id)
            cpp += "    {" + std::to_string(id) + ", " + Literal(texts[size_t(id)]) + "},\n";
        cpp += "};\n";
        list += "    {" + std::to_string(lcid) + ", kTexts" + std::to_string(lcid) + "},\n";
    }
    cpp += list + "    {0, nullptr},\n};\n}  // namespace fw\n";
    header += "\n}  // namespace fw::texts\n";
    WriteIfChanged(argv[2], cpp);
    WriteIfChanged(argv[3], header);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fonts" && argc == 7) return Fonts(argv);
    if (mode == "bitmaps" && argc >= 5) return Bitmaps(argc, argv);
    if (mode == "texts" && argc >= 5) return Texts(argc, argv);
    std::fprintf(stderr, "usage: fwassets fonts|bitmaps|texts ...\n");
    return 2;
}
