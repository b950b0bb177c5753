// A PDF of pages: each page holds one picture, compressed losslessly (Flate), filling the page, and over it
// filled shapes drawn as paths and the page's text as real text in embedded TrueType fonts (subsets of the
// glyphs shown), so it can be selected and searched.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/truetype.h"

namespace platform::imaging {

// A run of text on a page: glyph numbers of a font added to the writer, each showing one character of
// `text` (glyphs[i] shows text[i]). The baseline starts at (x, y) points from the page's top left; the em
// is `size` points; the run is turned anticlockwise by `angle` degrees. With `clip`, only the part inside the
// rectangle (points, from the top left: left, top, right, bottom) shows.
struct PdfText {
    int font = 0;
    double x = 0, y = 0, size = 0, angle = 0;
    uint32_t rgb = 0;  // 0x00RRGGBB
    std::vector<uint16_t> glyphs;
    std::u16string text;
    bool clip = false;
    double clipBox[4] = {0, 0, 0, 0};
};

// A filled shape on a page: outlines of straight and cubic Bezier segments in points from the page's top left,
// filled in one colour by the nonzero winding rule. A Curve step takes three points (two control points, then
// the end), the others one (Close none). The first step is a Move. With `clip`, only the part inside the
// rectangle (points, from the top left: left, top, right, bottom) shows.
struct PdfShape {
    enum class Step : uint8_t { Move, Line, Curve, Close };
    std::vector<Step> steps;
    std::vector<double> points;  // x, y pairs in the order the steps take them
    uint32_t rgb = 0;            // 0x00RRGGBB
    bool clip = false;
    double clipBox[4] = {0, 0, 0, 0};
};

class PdfWriter {
public:
    // A font for the pages' text, by its TrueType tables; `name` is its PostScript name (no spaces). The
    // font's number, or -1 when the tables are not a TrueType font with outlines.
    int AddFont(const std::string& name, FontTables tables);
    // px: width × height pixels 0x00RRGGBB (the high byte is ignored), top row first. The page measures
    // widthPt × heightPt points; its shapes are drawn over the picture, its text over both. False on a bad
    // size, a run of a font never added or a shape whose points do not match its steps.
    bool AddPage(std::span<const uint32_t> px, int width, int height, double widthPt, double heightPt,
                 int compressionLevel = 6, std::vector<PdfText> texts = {}, std::vector<PdfShape> shapes = {});
    size_t PageCount() const { return pages_.size(); }
    // The whole file; title goes into the document information (UTF-16).
    std::string Finish(const std::u16string& title) const;

private:
    // Tall pages are cut into strips of rows, compressed side by side and painted one under the other.
    struct Strip {
        int top = 0, rows = 0;
        std::string data;  // Flate-compressed RGB rows
    };
    struct Page {
        int width = 0, height = 0;
        double widthPt = 0, heightPt = 0;
        std::vector<Strip> strips;
        std::vector<PdfText> texts;
        std::vector<PdfShape> shapes;
    };
    struct Font {
        std::string name;
        FontTables tables;
        TrueTypeMetrics metrics;
    };
    std::vector<Page> pages_;
    std::vector<Font> fonts_;
};

}  // namespace platform::imaging
