// TrueType fonts as tables: reading what a PDF needs to embed one (metrics, advance widths) and writing a
// subset that keeps only the outlines of the glyphs a document shows (glyph numbers unchanged).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::imaging {

// Tag ("head", "glyf", "OS/2" ...) to the table's bytes.
using FontTables = std::map<std::string, std::string>;

struct TrueTypeMetrics {
    int unitsPerEm = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // font box, font units
    int ascent = 0, descent = 0;                 // from hhea, font units (descent negative)
    int glyphCount = 0;
    std::vector<uint16_t> advances;  // per glyph, font units
};

// Metrics of a font with TrueType outlines (head, hhea, hmtx, maxp, loca, glyf present and sound).
std::optional<TrueTypeMetrics> ReadTrueTypeMetrics(const FontTables& tables);

// A font file (sfnt) holding the outlines of `glyphs` (and of the glyphs their composites use, and glyph 0);
// every other glyph is empty. The hinting tables come along; names, character maps and the rest do not.
// Empty when the tables are not a sound TrueType font.
std::string TrueTypeSubset(const FontTables& tables, const std::set<uint16_t>& glyphs);

}  // namespace platform::imaging
