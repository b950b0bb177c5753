// Minimal PDF 1.4: catalog, page tree, per page a content stream that paints one image XObject, the page's
// filled shapes and its text; each font a Type 0 font over a TrueType subset with its widths and a character
// map back to Unicode.
#include "platform/imaging/pdf.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace platform::imaging {

namespace {

// Builds a PDF in memory from pages of pixels, shapes and text. AddFont and AddPage check their
// input and store it, AddPage compressing the picture at once in strips on several threads; Finish
// writes the file from what is stored. Fonts must be added before the pages that use them, because
// AddPage rejects unknown numbers. Input coordinates run down from the page's top and PDF's run up
// from the bottom, so the drawing helpers subtract y from the page height. Numbers are formatted
// with to_chars, which ignores the locale and so always writes a decimal point.
std::string Num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// Four decimals for matrix entries and colours, where two would merge neighbouring colour levels
// (1/255 is about 0.0039). Values that would round to zero become plain 0, so a tiny negative sine
// or cosine does not print as "-0.0000".
std::string Num4(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::abs(v) < 5e-5 ? 0.0 : v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fixed width, from the low 16 bits: 0x41 gives "0041". Both the two-byte glyph codes and the
// UTF-16 units rely on the four digits.
std::string Hex4(uint32_t v) {
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(v >> shift) & 15];
    return out;
}

std::string Deflate(const std::string& data) {
    // n goes in as the buffer's capacity and comes back from compress2 as the length used, hence
    // the resize after it.
    uLongf n = compressBound(uLong(data.size()));
    std::string z(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), 6) != Z_OK)
        return {};
    z.resize(n);
    return z;
}

// The subset's name: six capitals from the glyphs it holds, then the font's name.
std::string SubsetName(const std::string& name, const std::set<uint16_t>& glyphs) {
    // The set iterates in ascending order, so the same glyphs give the same tag whatever order the
    // pages used them in, and the output stays reproducible.
    uint32_t h = 2166136261u;
    for (uint16_t g : glyphs) h = (h ^ g) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
    return tag + "+" + name;
}

// Three operands from 0 to 1: 0xFF8000 gives "1.0000 0.5020 0.0000".
std::string ColourOperands(uint32_t rgb) {
    return Num4(((rgb >> 16) & 0xFF) / 255.0) + " " + Num4(((rgb >> 8) & 0xFF) / 255.0) + " " +
           Num4((rgb & 0xFF) / 255.0);
}

// PDF's re operator takes the lower left corner, width and height: the box 10, 20, 110, 70 on an
// 800-point page gives "10.00 730.00 100.00 50.00 re". W n makes it the clip without painting it;
// the clip lasts until the Q that the caller writes.
std::string ClipContent(bool clip, const double (&box)[4], double pageHeightPt) {
    if (!clip) return {};
    return " " + Num(box[0]) + " " + Num(pageHeightPt - box[3]) + " " + Num(box[2] - box[0]) + " " +
           Num(box[3] - box[1]) + " re W n";
}

// The drawing of one run: colour, the clip, a text matrix turning it about its start.
std::string TextContent(const PdfText& t, double pageHeightPt) {
    // The q here and the Q at the end confine the clip and colour to this run.
    std::string c = "\nq" + ClipContent(t.clip, t.clipBox, pageHeightPt);
    const double rad = t.angle * 3.14159265358979323846 / 180.0, cs = std::cos(rad), sn = std::sin(rad);
    // The matrix is cos, sin, -sin, cos and the start point. With PDF's y axis pointing up, this
    // turns anticlockwise: 90 degrees gives 0 1 -1 0.
    c += " BT /F" + std::to_string(t.font) + " " + Num(t.size) + " Tf " + ColourOperands(t.rgb) + " rg " + Num4(cs) +
         " " + Num4(sn) + " " + Num4(-sn) + " " + Num4(cs) + " " + Num(t.x) + " " + Num(pageHeightPt - t.y) + " Tm <";
    // The string holds glyph numbers, not characters, which matches the Identity-H encoding that
    // Finish gives each font.
    for (uint16_t g : t.glyphs) c += Hex4(g);
    c += "> Tj ET Q";
    return c;
}

// Whether a shape's steps are a path (a Move first) and its points, all finite, are the ones they take.
bool ShapeIsPath(const PdfShape& s) {
    if (s.steps.empty() || s.steps.front() != PdfShape::Step::Move) return false;
    size_t n = 0;
    // Move, Line, Curve, Close take 1 + 1 + 3 + 0 points, so 10 doubles. AppendShape indexes
    // points without checks and depends on this count.
    for (PdfShape::Step step : s.steps) n += step == PdfShape::Step::Curve ? 3 : step == PdfShape::Step::Close ? 0 : 1;
    return s.points.size() == 2 * n &&
           std::all_of(s.points.begin(), s.points.end(), [](double v) { return std::isfinite(v); });
}

// Formats like Num but writes straight into out with a leading blank, sparing a temporary string
// for each coordinate of a long path.
void AppendNum(std::string& out, double v) {
    char buf[32];
    buf[0] = ' ';
    auto r = std::to_chars(buf + 1, buf + sizeof buf, v, std::chars_format::fixed, 2);
    out.append(buf, r.ptr);
}

// The drawing of one shape: the clip, colour, then its outlines as a path filled by the nonzero rule.
void AppendShape(std::string& c, const PdfShape& s, double pageHeightPt) {
    c += "\nq" + ClipContent(s.clip, s.clipBox, pageHeightPt) + " " + ColourOperands(s.rgb) + " rg";
    size_t at = 0;
    // Takes the next x, y pair and flips y; the steps must therefore be handled in their stored
    // order.
    auto point = [&] {
        AppendNum(c, s.points[at]);
        AppendNum(c, pageHeightPt - s.points[at + 1]);
        at += 2;
    };
    for (PdfShape::Step step : s.steps) switch (step) {
            case PdfShape::Step::Move: point(), c += " m"; break;
            case PdfShape::Step::Line: point(), c += " l"; break;
            case PdfShape::Step::Curve: point(), point(), point(), c += " c"; break;
            case PdfShape::Step::Close: c += " h"; break;
        }
    // f fills by the nonzero rule and closes subpaths left open.
    c += " f Q";
}

}  // namespace

int PdfWriter::AddFont(const std::string& name, FontTables tables) {
    std::optional<TrueTypeMetrics> m = ReadTrueTypeMetrics(tables);
    if (!m) return -1;
    std::string clean;
    // The name is later written bare after a slash, so blanks, control and non-ASCII characters
    // and the listed PDF syntax characters are dropped: "My Font (Bold)" becomes "MyFontBold".
    for (char c : name)
        if (c > ' ' && c < 127 && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos) clean += c;
    fonts_.push_back(Font{clean.empty() ? "Font" : clean, std::move(tables), std::move(*m)});
    return int(fonts_.size()) - 1;
}

bool PdfWriter::AddPage(std::span<const uint32_t> px, int width, int height, double widthPt, double heightPt, int level,
                        std::vector<PdfText> texts, std::vector<PdfShape> shapes) {
    if (width <= 0 || height <= 0 || px.size() != size_t(width) * size_t(height) || widthPt <= 0 || heightPt <= 0)
        return false;
    // Texts and shapes are checked before any compression starts, so bad input costs no work and
    // leaves the writer unchanged.
    for (const PdfText& t : texts)
        if (t.font < 0 || size_t(t.font) >= fonts_.size()) return false;
    for (const PdfShape& sh : shapes)
        if (!ShapeIsPath(sh)) return false;
    constexpr int kStripRows = 512;
    Page page{width, height, widthPt, heightPt, {}, std::move(texts), std::move(shapes)};
    // 1200 rows give strips of 512, 512 and 176.
    for (int top = 0; top < height; top += kStripRows)
        page.strips.push_back(Strip{top, std::min(kStripRows, height - top), {}});
    // Each strip streams through deflate a few rows at a time: small buffers that stay in cache, and no
    // page-sized scratch memory to allocate and clear.
    auto compressStrip = [&](Strip& st) {
        constexpr int kChunkRows = 8;
        constexpr size_t kOutChunk = size_t(1) << 16;
        // Zeroed fields make zlib use its default allocator; deflateInit requires them to be set
        // beforehand.
        z_stream z{};
        if (deflateInit(&z, level) != Z_OK) return false;
        const size_t rowBytes = size_t(width) * 3;
        std::unique_ptr<unsigned char[]> rgb(new unsigned char[rowBytes * kChunkRows]);
        std::unique_ptr<unsigned char[]> outBuf(new unsigned char[kOutChunk]);
        bool ok = true;
        for (int row = 0; ok && row < st.rows; row += kChunkRows) {
            const int rows = std::min(kChunkRows, st.rows - row);
            const uint32_t* src = px.data() + size_t(st.top + row) * size_t(width);
            unsigned char* d = rgb.get();
            for (size_t i = 0, n = size_t(width) * size_t(rows); i < n; ++i, d += 3) {
                const uint32_t p = src[i];
                d[0] = static_cast<unsigned char>(p >> 16);
                d[1] = static_cast<unsigned char>(p >> 8);
                d[2] = static_cast<unsigned char>(p);
            }
            // Only the strip's last chunk asks deflate to finish; each strip is a complete stream
            // of its own, as each becomes a separate image.
            const bool last = row + rows >= st.rows;
            z.next_in = rgb.get();
            z.avail_in = uInt(rowBytes * size_t(rows));
            int r;
            // A completely filled output buffer may mean more is pending, so the loop goes on
            // until there is room left over. By then the chunk's input is consumed and rgb can be
            // refilled. On the last chunk it also runs on while deflate returns Z_OK, until the
            // stream's end is written.
            do {
                z.next_out = outBuf.get();
                z.avail_out = uInt(kOutChunk);
                r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                // Z_BUF_ERROR is not treated as a failure: it just means that a call had nothing
                // left to do, as when the previous one filled the buffer exactly.
                if (r == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                st.data.append(reinterpret_cast<const char*>(outBuf.get()), kOutChunk - z.avail_out);
            } while (z.avail_out == 0 || (last && r == Z_OK));
        }
        deflateEnd(&z);
        return ok;
    };
    // The strips vector has its final size here, so the references handed to the threads stay
    // valid. Each thread writes only its own Strip and shares px for reading; strip 0 runs on the
    // calling thread.
    std::vector<std::future<bool>> work;
    for (size_t i = 1; i < page.strips.size(); ++i)
        work.push_back(std::async(std::launch::async, compressStrip, std::ref(page.strips[i])));
    bool ok = compressStrip(page.strips[0]);
    // get() stands before ok so that the remaining results are still collected after one strip
    // fails.
    for (auto& w : work) ok = w.get() && ok;
    if (!ok) return false;
    pages_.push_back(std::move(page));
    return true;
}

std::string PdfWriter::Finish(const std::u16string& title) const {
    // The comment line of bytes above 127 marks the file as binary for tools that guess from its
    // start.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // Room for the pictures and a little more, so the file is not copied again each time it grows.
    size_t pictures = 0;
    for (const Page& p : pages_)
        for (const Strip& st : p.strips) pictures += st.data.size() + 256;
    out.reserve(pictures + (size_t(1) << 16));
    std::vector<size_t> offsets;  // of objects 1..n
    // Must be called right before an object's body is written, as it records the current length as
    // that object's offset; object 1 goes to index 0.
    auto begin = [&](size_t n) {
        offsets.resize(std::max(offsets.size(), n));
        offsets[n - 1] = out.size();
        out += std::to_string(n) + " 0 obj\n";
    };
    const size_t n = pages_.size();
    std::vector<size_t> first(n);  // object number of each page; its content and strips follow
    // Objects 1 and 2 are the catalog and the page tree. A first page with 3 strips takes 3 for
    // itself, 4 for its content and 5 to 7 for the images, so the next page starts at 8.
    size_t next = 3;
    for (size_t i = 0; i < n; ++i) {
        first[i] = next;
        next += 2 + pages_[i].strips.size();
    }
    // Each font: the font, its descendant, descriptor, file and character map, after the pages.
    constexpr size_t kFontObjects = 5;
    // All numbers are fixed before anything is written, since pages refer forward to fonts. If the
    // pages end at 7, two fonts take 8 to 12 and 13 to 17, and the document information is 18.
    const size_t firstFont = next;
    next += kFontObjects * fonts_.size();
    std::string fontResources;
    if (!fonts_.empty()) {
        fontResources = " /Font <<";
        // The names /F0, /F1 and so on carry AddFont's numbers, the same ones TextContent writes;
        // each page lists all fonts, used or not.
        for (size_t f = 0; f < fonts_.size(); ++f)
            fontResources += " /F" + std::to_string(f) + " " + std::to_string(firstFont + kFontObjects * f) + " 0 R";
        fontResources += " >>";
    }
    const size_t info = next;
    begin(1);
    out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    out += "<< /Type /Pages /Kids [";
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(first[i]) + " 0 R";
    out += "] /Count " + std::to_string(n) + " >>\nendobj\n";
    for (size_t i = 0; i < n; ++i) {
        const Page& p = pages_[i];
        size_t page = first[i];
        std::string w = Num(p.widthPt), h = Num(p.heightPt);
        begin(page);
        out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject <<";
        for (size_t k = 0; k < p.strips.size(); ++k)
            out += " /Im" + std::to_string(k) + " " + std::to_string(page + 2 + k) + " 0 R";
        out += " >>" + fontResources + " >> /Contents " + std::to_string(page + 1) + " 0 R >>\nendobj\n";
        std::string content;
        for (size_t k = 0; k < p.strips.size(); ++k) {
            const Strip& st = p.strips[k];
            // Strip k covers rows top..top+rows; PDF counts up from the bottom of the page.
            double stripPt = p.heightPt * st.rows / p.height;
            // On a 792-point page of 1200 rows, strip 1 (top 512, 512 rows) is 337.92 points high
            // and starts 116.16 above the bottom.
            double bottomPt = p.heightPt * (p.height - st.top - st.rows) / p.height;
            if (k) content += "\n";
            // PDF paints an image into a unit square, so the matrix stretches it to the page width
            // and strip height and lifts it into place. Q undoes this before the next strip.
            content +=
                "q " + w + " 0 0 " + Num(stripPt) + " 0 " + Num(bottomPt) + " cm /Im" + std::to_string(k) + " Do Q";
        }
        // Later drawing covers earlier drawing, so this order puts shapes over the picture and
        // text over both.
        for (const PdfShape& sh : p.shapes) AppendShape(content, sh, p.heightPt);
        for (const PdfText& t : p.texts)
            if (!t.glyphs.empty()) content += TextContent(t, p.heightPt);
        begin(page + 1);
        // The length excludes the line break written before endstream.
        out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n";
        out += content;
        out += "\nendstream\nendobj\n";
        for (size_t k = 0; k < p.strips.size(); ++k) {
            const Strip& st = p.strips[k];
            begin(page + 2 + k);
            out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                   std::to_string(st.rows) +
                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                   std::to_string(st.data.size()) + " >>\nstream\n";
            out += st.data;
            out += "\nendstream\nendobj\n";
        }
    }
    for (size_t f = 0; f < fonts_.size(); ++f) {
        const Font& font = fonts_[f];
        // What the pages show of it: its glyphs and the character each stands for.
        std::set<uint16_t> used;
        std::map<uint16_t, char16_t> shows;
        for (const Page& p : pages_)
            for (const PdfText& t : p.texts)
                if (t.font == int(f))
                    for (size_t g = 0; g < t.glyphs.size(); ++g) {
                        used.insert(t.glyphs[g]);
                        // emplace keeps the first character seen for a glyph, so one glyph used
                        // for two characters is copied out as the first. Glyphs beyond the text
                        // are embedded without a mapping.
                        if (g < t.text.size()) shows.emplace(t.glyphs[g], t.text[g]);
                    }
        const TrueTypeMetrics& m = font.metrics;
        const std::string name = SubsetName(font.name, used);
        const size_t o = firstFont + kFontObjects * f;
        // PDF measures fonts in thousandths of the em: an advance of 1229 at 2048 units per em
        // becomes 600.
        auto units = [&m](int v) { return std::to_string(int(std::lround(v * 1000.0 / m.unitsPerEm))); };
        begin(o);
        out += "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
               std::to_string(o + 1) + " 0 R] /ToUnicode " + std::to_string(o + 4) + " 0 R >>\nendobj\n";
        begin(o + 1);
        // The identity map uses the codes in the text directly as glyph numbers in the embedded
        // file, so the subset must not renumber glyphs.
        out += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
               std::to_string(o + 2) + " 0 R /CIDToGIDMap /Identity /W [";
        for (uint16_t g : used)
            if (g < m.advances.size()) out += " " + std::to_string(g) + " [" + units(m.advances[g]) + "]";
        out += " ] >>\nendobj\n";
        begin(o + 2);
        // The metrics carry no capital height, so the ascent is written for it too.
        out += "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [" + units(m.xMin) + " " +
               units(m.yMin) + " " + units(m.xMax) + " " + units(m.yMax) + "] /ItalicAngle 0 /Ascent " +
               units(m.ascent) + " /Descent " + units(m.descent) + " /CapHeight " + units(m.ascent) +
               " /StemV 80 /FontFile2 " + std::to_string(o + 3) + " 0 R >>\nendobj\n";
        const std::string file = TrueTypeSubset(font.tables, used);
        const std::string packed = Deflate(file);
        begin(o + 3);
        // Length is the compressed size, Length1 the size of the font file once unpacked.
        out += "<< /Length " + std::to_string(packed.size()) + " /Length1 " + std::to_string(file.size()) +
               " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream\nendobj\n";
        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<uint16_t, char16_t>> pairs(shows.begin(), shows.end());
        // The CMap format allows at most 100 entries in a bfchar block: 250 pairs are written as
        // 100, 100 and 50.
        for (size_t i = 0; i < pairs.size(); i += 100) {
            const size_t count = std::min<size_t>(100, pairs.size() - i);
            cmap += std::to_string(count) + " beginbfchar\n";
            for (size_t k = i; k < i + count; ++k)
                cmap += "<" + Hex4(pairs[k].first) + "> <" + Hex4(pairs[k].second) + ">\n";
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
        begin(o + 4);
        out += "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream\nendobj\n";
    }
    begin(info);
    // FEFF marks the string as big-endian UTF-16. Written in hex, the title needs no escaping of
    // brackets: "Ab" gives <FEFF00410062>.
    out += "<< /Title <FEFF";
    for (char16_t c : title) out += Hex4(c);
    out += "> >>\nendobj\n";
    size_t xref = out.size();
    // Entry 0 is the head of the free list, so the table has one entry more than there are
    // objects; info is the last object number.
    out += "xref\n0 " + std::to_string(info + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        // Readers seek into the table by entry number, so each entry must be exactly 20 bytes,
        // counting the blank before the line break.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // A reader starts at the end of the file: startxref gives the byte offset of the table, and
    // the trailer names the catalog as root.
    out += "trailer\n<< /Size " + std::to_string(info + 1) + " /Root 1 0 R /Info " + std::to_string(info) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace platform::imaging
