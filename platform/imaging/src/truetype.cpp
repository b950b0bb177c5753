// TrueType subsetting for embedded PDF fonts: big-endian tables read with bounds checks; the subset keeps the
// glyph numbering (so a document's glyph ids stay valid) and empties the outlines nobody shows.
#include "platform/imaging/truetype.h"

#include <algorithm>

namespace platform::imaging {

namespace {

// Reads the tables of a TrueType font, derives its metrics and builds a smaller font file from
// them. ReadLoca checks the glyph offsets once, and both public functions rely on that check when
// they index the tables. Subsetting follows composite glyphs to the parts they use, rewrites glyf
// and loca with the other glyphs empty, then lays out a directory and the padded tables. The
// checksum in head depends on all the other bytes, so it is written last.
uint16_t TtBe16(const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }
uint32_t TtBe32(const std::string& s, size_t at) { return (uint32_t(TtBe16(s, at)) << 16) | TtBe16(s, at + 2); }
void TtPut16(std::string& s, uint16_t v) {
    s += char(v >> 8);
    s += char(v & 0xFF);
}
void TtPut32(std::string& s, uint32_t v) {
    TtPut16(s, uint16_t(v >> 16));
    TtPut16(s, uint16_t(v));
}
// Overwrites four bytes in place, where TtPut32 appends; at + 3 must lie inside the string.
void TtSet32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

// The pointer refers into the map, so it holds only while that entry exists; a missing table gives
// null.
const std::string* Table(const FontTables& t, const char* tag) {
    auto it = t.find(tag);
    return it == t.end() ? nullptr : &it->second;
}

// The outline of each glyph as a range of the glyf table.
struct Outlines {
    int glyphCount = 0;
    std::vector<uint32_t> offsets;  // glyphCount + 1
};

std::optional<Outlines> ReadLoca(const FontTables& t) {
    const std::string *head = Table(t, "head"), *maxp = Table(t, "maxp"), *loca = Table(t, "loca"),
                      *glyf = Table(t, "glyf");
    if (!head || !maxp || !loca || !glyf || head->size() < 54 || maxp->size() < 6) return std::nullopt;
    Outlines o;
    o.glyphCount = TtBe16(*maxp, 4);
    // Short offsets are stored halved: a glyph starting at byte 12 has the entry 6.
    const bool longOffsets = TtBe16(*head, 50) != 0;
    const size_t n = size_t(o.glyphCount) + 1;
    if (loca->size() < n * (longOffsets ? 4 : 2)) return std::nullopt;
    o.offsets.resize(n);
    for (size_t i = 0; i < n; ++i)
        o.offsets[i] = longOffsets ? TtBe32(*loca, 4 * i) : uint32_t(TtBe16(*loca, 2 * i)) * 2;
    // Offsets that never fall and stay within glyf let later code subtract neighbours without
    // wrapping. Equal neighbours mean an empty glyph.
    for (size_t i = 0; i + 1 < n; ++i)
        if (o.offsets[i] > o.offsets[i + 1] || o.offsets[i + 1] > glyf->size()) return std::nullopt;
    return o;
}

// The glyphs a composite glyph is made of.
void AddComponents(const std::string& glyf, uint32_t from, uint32_t to, std::vector<uint16_t>* out) {
    // A negative contour count marks a composite. Ranges shorter than the 10-byte glyph header,
    // empty glyphs included, have no components.
    if (to - from < 10 || int16_t(TtBe16(glyf, from)) >= 0) return;
    size_t at = from + 10;
    constexpr uint16_t kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40, kTwoByTwo = 0x80;
    for (;;) {
        if (at + 4 > to) return;
        const uint16_t flags = TtBe16(glyf, at);
        out->push_back(TtBe16(glyf, at + 2));
        // A record is flags and glyph index, then two arguments as words or bytes, then an
        // optional transform. Flags 0x21 step 4 + 4 = 8 bytes and go on to another record.
        at += 4 + ((flags & kWords) ? 4 : 2);
        if (flags & kScale)
            at += 2;
        else if (flags & kXYScale)
            at += 4;
        else if (flags & kTwoByTwo)
            at += 8;
        if (!(flags & kMore)) return;
    }
}

// Adds big-endian words modulo 2^32. Bytes missing from the last word count as 0, so a table sums
// the same with or without its padding.
uint32_t CheckSum(const std::string& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? uint8_t(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

}  // namespace

std::optional<TrueTypeMetrics> ReadTrueTypeMetrics(const FontTables& tables) {
    const std::string *head = Table(tables, "head"), *hhea = Table(tables, "hhea"), *hmtx = Table(tables, "hmtx");
    const std::optional<Outlines> outlines = ReadLoca(tables);
    // ReadLoca has already shown that head exists and has at least 54 bytes, which covers the
    // reads from it below.
    if (!outlines || !hhea || !hmtx || hhea->size() < 36) return std::nullopt;
    TrueTypeMetrics m;
    m.unitsPerEm = TtBe16(*head, 18);
    m.xMin = int16_t(TtBe16(*head, 36));
    m.yMin = int16_t(TtBe16(*head, 38));
    m.xMax = int16_t(TtBe16(*head, 40));
    m.yMax = int16_t(TtBe16(*head, 42));
    m.ascent = int16_t(TtBe16(*hhea, 4));
    m.descent = int16_t(TtBe16(*hhea, 6));
    m.glyphCount = outlines->glyphCount;
    const size_t metrics = TtBe16(*hhea, 34);
    // A zero count must be refused here because metrics - 1 would wrap. With 2 metrics and 4
    // glyphs, glyphs 2 and 3 reuse entry 1.
    if (m.unitsPerEm <= 0 || metrics == 0 || hmtx->size() < metrics * 4) return std::nullopt;
    m.advances.resize(size_t(m.glyphCount));
    for (size_t g = 0; g < m.advances.size(); ++g)
        m.advances[g] = TtBe16(*hmtx, 4 * std::min(g, metrics - 1));  // the last advance repeats
    return m;
}

std::string TrueTypeSubset(const FontTables& tables, const std::set<uint16_t>& glyphs) {
    const std::optional<Outlines> o = ReadLoca(tables);
    // The metrics are read only as a check that hhea and hmtx are usable; their values are
    // dropped.
    if (!o || !ReadTrueTypeMetrics(tables)) return {};
    const std::string& glyf = *Table(tables, "glyf");
    // The glyphs kept: glyph 0, those asked for, and what their composites use.
    std::vector<bool> keep(size_t(o->glyphCount), false);
    std::vector<uint16_t> todo(glyphs.begin(), glyphs.end());
    todo.push_back(0);
    while (!todo.empty()) {
        const uint16_t g = todo.back();
        todo.pop_back();
        // keep also serves as the visited mark, so composites that refer to each other can't loop
        // for ever. Numbers past the glyph count are skipped.
        if (g >= keep.size() || keep[g]) continue;
        keep[g] = true;
        AddComponents(glyf, o->offsets[g], o->offsets[g + 1], &todo);
    }
    std::string newGlyf, newLoca;
    for (size_t g = 0; g < keep.size(); ++g) {
        // Written for dropped glyphs too, which keeps the numbering: keeping glyphs of 12, 16 and
        // 16 bytes and dropping a fourth gives 0, 12, 28, 44, 44.
        TtPut32(newLoca, uint32_t(newGlyf.size()));
        if (!keep[g]) continue;
        newGlyf.append(glyf, o->offsets[g], o->offsets[g + 1] - o->offsets[g]);
        while (newGlyf.size() % 4) newGlyf += '\0';
    }
    TtPut32(newLoca, uint32_t(newGlyf.size()));

    FontTables out;
    for (const char* tag : {"cvt ", "fpgm", "prep", "hhea", "hmtx", "maxp", "OS/2"})
        if (const std::string* t = Table(tables, tag)) out[tag] = *t;
    out["glyf"] = newGlyf;
    out["loca"] = newLoca;
    std::string head = *Table(tables, "head");
    // Must be zero before the checksums are taken, both for the directory entry and for the whole
    // file.
    TtSet32(head, 8, 0);         // checkSumAdjustment, set below
    head[50] = 0, head[51] = 1;  // long offsets
    out["head"] = head;

    // The file: the table directory (tags in order), then each table padded to four bytes.
    const uint16_t count = uint16_t(out.size());
    // Finds the largest power of two within count for the directory's search fields: 6 tables give
    // 4 and 2, so 64, 2 and 32 are written.
    uint16_t power = 1, log2 = 0;
    while (power * 2 <= count) power = uint16_t(power * 2), ++log2;
    std::string file;
    TtPut32(file, 0x00010000);
    TtPut16(file, count);
    TtPut16(file, uint16_t(power * 16));
    TtPut16(file, log2);
    TtPut16(file, uint16_t(count * 16 - power * 16));
    size_t offset = 12 + 16 * size_t(count), headAt = 0;
    std::string body;
    for (const auto& [tag, data] : out) {
        file += tag;
        TtPut32(file, CheckSum(data));
        TtPut32(file, uint32_t(offset));
        // The directory records the unpadded length, while offset advances by the padded one.
        TtPut32(file, uint32_t(data.size()));
        if (tag == "head") headAt = offset;
        std::string padded = data;
        while (padded.size() % 4) padded += '\0';
        body += padded;
        offset += padded.size();
    }
    file += body;
    // The field is still 0 in this sum and sits on a word boundary, so adding the difference
    // brings the whole file's sum to 0xB1B0AFBA.
    TtSet32(file, headAt + 8, 0xB1B0AFBAu - CheckSum(file));
    return file;
}

}  // namespace platform::imaging
