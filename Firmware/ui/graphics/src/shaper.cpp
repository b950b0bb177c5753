// Bidirectional levels (explicit, weak, neutral, implicit, whitespace), mirroring, reordering and the Arabic
// joining forms of one line.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "fw/graphics/shaper.h"

namespace fw {

namespace {

// Turns one logical line into visual order with Arabic letters in their joined shapes. SetText
// copies the line and allocates the working arrays; Shape classifies each character, lets the
// Resolve steps turn classes into levels, mirrors brackets, reverses the runs and finally picks
// the letter forms into output. Each step reads what the one before left in classes, levels and
// text, so their order is fixed. Reorder moves the characters of text but not classes or levels,
// so those stay in logical order and Shape needs a fresh SetText before it runs again.
struct ClassRange {
    uint16_t from, to;
    uint8_t cls;
};

// Two rules rest on these values: they stay below 100, because larger block entries mean a table
// index, and RLO to PDF stay consecutive, because ResolveWhitespace tests them as a range.
enum : uint8_t {
    ON = kBidiON,
    L = kBidiL,
    R = kBidiR,
    AN = kBidiAN,
    EN = kBidiEN,
    AL = kBidiAL,
    NSM = kBidiNSM,
    CS = kBidiCS,
    ES = kBidiES,
    ET = kBidiET,
    BN = kBidiBN,
    S = kBidiS,
    WS = kBidiWS,
    B = kBidiB,
    RLO = kBidiRLO,
    RLE = kBidiRLE,
    LRO = kBidiLRO,
    LRE = kBidiLRE,
    PDF = kBidiPDF
};

// The blocks with a class per code; every code not listed in a tabled block is L.
constexpr ClassRange kClassRanges[] = {
    // 00
    {0x0001, 0x0008, BN},
    {0x0009, 0x0009, S},
    {0x000A, 0x000A, B},
    {0x000B, 0x000B, S},
    {0x000C, 0x000C, WS},
    {0x000D, 0x000D, B},
    {0x000E, 0x001B, BN},
    {0x001C, 0x001E, B},
    {0x001F, 0x001F, S},
    {0x0020, 0x0020, WS},
    {0x0021, 0x0022, ON},
    {0x0023, 0x0025, ET},
    {0x0026, 0x002A, ON},
    {0x002B, 0x002B, ES},
    {0x002C, 0x002C, CS},
    {0x002D, 0x002D, ES},
    {0x002E, 0x002F, CS},
    {0x0030, 0x0039, EN},
    {0x003A, 0x003A, CS},
    {0x003B, 0x0040, ON},
    {0x005B, 0x0060, ON},
    {0x007B, 0x007E, ON},
    {0x007F, 0x0084, BN},
    {0x0085, 0x0085, B},
    {0x0086, 0x009F, BN},
    {0x00A0, 0x00A0, CS},
    {0x00A1, 0x00A1, ON},
    {0x00A2, 0x00A5, ET},
    {0x00A6, 0x00A9, ON},
    {0x00AB, 0x00AC, ON},
    {0x00AD, 0x00AD, BN},
    {0x00AE, 0x00AF, ON},
    {0x00B0, 0x00B1, ET},
    {0x00B2, 0x00B3, EN},
    {0x00B4, 0x00B4, ON},
    {0x00B6, 0x00B8, ON},
    {0x00B9, 0x00B9, EN},
    {0x00BB, 0x00BF, ON},
    {0x00D7, 0x00D7, ON},
    {0x00F7, 0x00F7, ON},
    // 03
    {0x0300, 0x036F, NSM},
    {0x0374, 0x0375, ON},
    {0x037E, 0x037E, ON},
    {0x0384, 0x0385, ON},
    {0x0387, 0x0387, ON},
    {0x03F6, 0x03F6, ON},
    // 06
    {0x0600, 0x0603, AL},
    {0x060B, 0x060B, AL},
    {0x060C, 0x060C, CS},
    {0x060D, 0x060D, AL},
    {0x060E, 0x060F, ON},
    {0x0610, 0x0615, NSM},
    {0x061B, 0x061B, AL},
    {0x061E, 0x061F, AL},
    {0x0621, 0x063A, AL},
    {0x0640, 0x064A, AL},
    {0x064B, 0x065E, NSM},
    {0x0660, 0x0669, AN},
    {0x066A, 0x066A, ET},
    {0x066B, 0x066C, AN},
    {0x066D, 0x066F, AL},
    {0x0670, 0x0670, NSM},
    {0x0671, 0x06D5, AL},
    {0x06D6, 0x06DC, NSM},
    {0x06DD, 0x06DD, AL},
    {0x06DE, 0x06E4, NSM},
    {0x06E5, 0x06E6, AL},
    {0x06E7, 0x06E8, NSM},
    {0x06E9, 0x06E9, ON},
    {0x06EA, 0x06ED, NSM},
    {0x06EE, 0x06EF, AL},
    {0x06F0, 0x06F9, EN},
    {0x06FA, 0x06FF, AL},
    // 20
    {0x2000, 0x200A, WS},
    {0x200B, 0x200D, BN},
    {0x200F, 0x200F, R},
    {0x2010, 0x2027, ON},
    {0x2028, 0x2028, WS},
    {0x2029, 0x2029, B},
    {0x202A, 0x202A, LRE},
    {0x202B, 0x202B, RLE},
    {0x202C, 0x202C, PDF},
    {0x202D, 0x202D, LRO},
    {0x202E, 0x202E, RLO},
    {0x202F, 0x202F, CS},
    {0x2030, 0x2034, ET},
    {0x2035, 0x2043, ON},
    {0x2044, 0x2044, CS},
    {0x2045, 0x205E, ON},
    {0x205F, 0x205F, WS},
    {0x2060, 0x2063, BN},
    {0x206A, 0x206F, BN},
    {0x2070, 0x2070, EN},
    {0x2074, 0x2079, EN},
    {0x207A, 0x207B, ES},
    {0x207C, 0x207E, ON},
    {0x2080, 0x2089, EN},
    {0x208A, 0x208B, ES},
    {0x208C, 0x208E, ON},
    {0x20A0, 0x20B5, ET},
    {0x20D0, 0x20EB, NSM},
    // 22
    {0x2200, 0x2211, ON},
    {0x2212, 0x2212, ES},
    {0x2213, 0x2213, ET},
    {0x2214, 0x22FF, ON},
    // 24
    {0x2400, 0x2426, ON},
    {0x2440, 0x244A, ON},
    {0x2460, 0x2487, ON},
    {0x2488, 0x249B, EN},
    {0x24EA, 0x24FF, ON},
    // FB
    {0xFB1D, 0xFB1D, R},
    {0xFB1E, 0xFB1E, NSM},
    {0xFB1F, 0xFB28, R},
    {0xFB29, 0xFB29, ES},
    {0xFB2A, 0xFB36, R},
    {0xFB38, 0xFB3C, R},
    {0xFB3E, 0xFB3E, R},
    {0xFB40, 0xFB41, R},
    {0xFB43, 0xFB44, R},
    {0xFB46, 0xFB4F, R},
    {0xFB50, 0xFBB1, AL},
    {0xFBD3, 0xFBFF, AL},
    // FD
    {0xFD00, 0xFD3D, AL},
    {0xFD3E, 0xFD3F, ON},
    {0xFD50, 0xFD8F, AL},
    {0xFD92, 0xFDC7, AL},
    {0xFDF0, 0xFDFC, AL},
    {0xFDFD, 0xFDFD, ON},
    // FE
    {0xFE00, 0xFE0F, NSM},
    {0xFE10, 0xFE19, ON},
    {0xFE20, 0xFE23, NSM},
    {0xFE30, 0xFE4F, ON},
    {0xFE50, 0xFE50, CS},
    {0xFE51, 0xFE51, ON},
    {0xFE52, 0xFE52, CS},
    {0xFE54, 0xFE54, ON},
    {0xFE55, 0xFE55, CS},
    {0xFE56, 0xFE5E, ON},
    {0xFE5F, 0xFE5F, ET},
    {0xFE60, 0xFE61, ON},
    {0xFE62, 0xFE63, ES},
    {0xFE64, 0xFE66, ON},
    {0xFE68, 0xFE68, ON},
    {0xFE69, 0xFE6A, ET},
    {0xFE6B, 0xFE6B, ON},
    {0xFE70, 0xFE74, AL},
    {0xFE76, 0xFEFC, AL},
    {0xFEFF, 0xFEFF, BN},
};

// A two-step lookup by high and low byte: 256 block entries and nine tables of 256 stand in for
// one entry per 16-bit code.
struct Tables {
    std::array<uint8_t, 256> block{};  // class of a whole block, or 100 + index of its table
    std::array<std::array<uint8_t, 256>, 9> codes{};
    std::array<uint8_t, 256> joining{};
};

constexpr Tables MakeTables() {
    Tables t;
    for (auto& b : t.block) b = L;
    t.block[0x25] = t.block[0x29] = t.block[0x2A] = ON;
    t.block[0xFC] = AL;
    // The position here is the index into codes, so U+06xx gets block value 102 and reads
    // codes[2].
    constexpr uint8_t tabled[9] = {0x00, 0x03, 0x06, 0x20, 0x22, 0x24, 0xFB, 0xFD, 0xFE};
    for (int i = 0; i < 9; ++i) {
        t.block[tabled[i]] = uint8_t(100 + i);
        for (auto& c : t.codes[i]) c = L;
    }
    // A range must stay inside one tabled block: the table is chosen from its first code and only
    // the low byte of each code is used. {0x0660, 0x0669, AN} fills codes[2][0x60] to
    // codes[2][0x69].
    for (const ClassRange& r : kClassRanges) {
        int idx = 0;
        while (tabled[idx] != (r.from >> 8)) ++idx;
        for (int c = r.from; c <= r.to; ++c) t.codes[idx][c & 0xFF] = r.cls;
    }
    struct J {
        uint16_t from, to;
        uint8_t type;
    };
    constexpr J joins[] = {
        {0x622, 0x625, 1}, {0x627, 0x627, 1}, {0x629, 0x629, 1}, {0x62F, 0x632, 1}, {0x648, 0x648, 1},
        {0x671, 0x673, 1}, {0x675, 0x677, 1}, {0x688, 0x699, 1}, {0x6C0, 0x6C0, 1}, {0x6C3, 0x6CB, 1},
        {0x6CD, 0x6CD, 1}, {0x6CF, 0x6CF, 1}, {0x6D2, 0x6D3, 1}, {0x6D5, 0x6D5, 1}, {0x6EE, 0x6EF, 1},
        {0x626, 0x626, 3}, {0x628, 0x628, 3}, {0x62A, 0x62E, 3}, {0x633, 0x63A, 3}, {0x640, 0x647, 3},
        {0x649, 0x64A, 3}, {0x66E, 0x66F, 3}, {0x678, 0x687, 3}, {0x69A, 0x6BF, 3}, {0x6C1, 0x6C2, 3},
        {0x6CC, 0x6CC, 3}, {0x6CE, 0x6CE, 3}, {0x6D0, 0x6D1, 3}, {0x6FA, 0x6FC, 3}, {0x6FF, 0x6FF, 3},
        {0x600, 0x603, 5}, {0x60B, 0x60B, 5}, {0x621, 0x621, 5}, {0x674, 0x674, 5}, {0x6DD, 0x6DD, 5},
    };
    // Codes that no row names keep joining type 0.
    for (const J& j : joins)
        for (int c = j.from; c <= j.to; ++c) t.joining[c & 0xFF] = j.type;
    return t;
}

// Built at compile time, so a range in an untabled block stops the build instead of running past
// the array.
constexpr Tables kTables = MakeTables();

// Presentation forms of U+0621..U+064A: the isolated form and how many forms follow it (1 isolated only,
// 2 isolated and final, 4 isolated, final, initial, medial); 0 where the block has none.
struct FormRow {
    uint16_t isolated;
    uint8_t forms;
};
// Indexed by code minus 0x621, 42 rows in all; U+063B to U+0640 are the rows without forms.
constexpr FormRow kForms[0x64A - 0x621 + 1] = {
    {0xFE80, 1}, {0xFE81, 2}, {0xFE83, 2}, {0xFE85, 2},
    {0xFE87, 2}, {0xFE89, 4}, {0xFE8D, 2}, {0xFE8F, 4},  // 0621-0628
    {0xFE93, 2}, {0xFE95, 4}, {0xFE99, 4}, {0xFE9D, 4},
    {0xFEA1, 4}, {0xFEA5, 4}, {0xFEA9, 2}, {0xFEAB, 2},  // 0629-0630
    {0xFEAD, 2}, {0xFEAF, 2}, {0xFEB1, 4}, {0xFEB5, 4},
    {0xFEB9, 4}, {0xFEBD, 4}, {0xFEC1, 4}, {0xFEC5, 4},  // 0631-0638
    {0xFEC9, 4}, {0xFECD, 4}, {0, 0},      {0, 0},
    {0, 0},      {0, 0},      {0, 0},      {0, 0},  // 0639-0640
    {0xFED1, 4}, {0xFED5, 4}, {0xFED9, 4}, {0xFEDD, 4},
    {0xFEE1, 4}, {0xFEE5, 4}, {0xFEE9, 4}, {0xFEED, 2},  // 0641-0648
    {0xFEEF, 2}, {0xFEF1, 4},                            // 0649-064A
};

// Form rows: 1 final, 2 initial, 3 medial, 5 isolated.
char16_t FormOf(char16_t ch, int row) {
    // ch must lie in U+0621..U+064A; ContextualForms checks this with IsShapedLetter before
    // calling.
    const FormRow& f = kForms[ch - 0x621];
    // For U+0628 with row 3 the result is 0xFE8F + 3 = 0xFE92, its medial form.
    const int offset = row == 5 ? 0 : row;  // isolated, final, initial, medial follow each other
    // A letter that lacks the wanted form stays as it is, for example U+0627 with row 2, as it has
    // two forms only.
    if (f.forms == 0 || offset >= f.forms) return ch;
    return char16_t(f.isolated + offset);
}

bool IsShapedLetter(char16_t c) { return c >= 0x621 && c <= 0x64A; }

// Gives the isolated ligature of lam with this alef; the final form is the next code. 0 means that
// the character forms no ligature.
char16_t LamAlef(char16_t alef) {
    switch (alef) {
        case 0x622: return 0xFEF5;
        case 0x623: return 0xFEF7;
        case 0x625: return 0xFEF9;
        case 0x627: return 0xFEFB;
        default: return 0;
    }
}

// The neutral classification reads S, WS (and a paragraph separator inside the line) as ON.
uint8_t NeutralClass(char16_t ch) {
    const uint8_t c = BidiClassOf(ch);
    return (c == S || c == WS || c == B) ? uint8_t(ON) : c;
}

uint8_t DirectionOf(int level) { return (level & 1) ? uint8_t(R) : uint8_t(L); }

}  // namespace

uint8_t BidiClassOf(char16_t ch) {
    // U+0645 finds 102 in its block entry and then AL in codes[2][0x45]; U+4E00 finds L at once.
    const uint8_t b = kTables.block[ch >> 8];
    return b < 100 ? b : kTables.codes[b - 100][ch & 0xFF];
}

uint8_t JoiningType(char16_t ch) { return (ch >> 8) == 0x06 ? kTables.joining[ch & 0xFF] : 5; }

bool ContainsArabic(const char16_t* text, int n) {
    if (!text) return false;
    for (int i = 0; i < n && text[i]; ++i)
        if (text[i] >= 0x600 && text[i] <= 0x6FF) return true;
    return false;
}

ArabicShaper::~ArabicShaper() { Free(); }

// The pointers are reset because SetText calls this again for every line and Shape takes a null
// text as nothing to do.
void ArabicShaper::Free() {
    delete[] text;
    delete[] output;
    delete[] classes;
    delete[] levels;
    delete[] visualToLogical;
    delete[] logicalToVisual;
    text = output = nullptr;
    classes = levels = nullptr;
    visualToLogical = logicalToVisual = nullptr;
    count = 0;
}

void ArabicShaper::SetText(const char16_t* src, int32_t length) {
    // A null source leaves the previous line in place.
    if (!src) return;
    uint32_t n = 0;
    if (length < 0) {
        while (src[n]) ++n;
    } else {
        n = uint32_t(length);
    }
    // A longer line is shaped from its start rather than left showing the line before it.
    n = std::min(n, kMaxShapedLine);
    // The old text goes before the new one is copied, so src must not point into this object's own
    // arrays.
    Free();
    // One extra element holds the NUL and gives an empty line valid arrays too.
    text = new (std::nothrow) char16_t[n + 1];
    output = new (std::nothrow) char16_t[n + 1];
    classes = new (std::nothrow) uint8_t[n + 1];
    levels = new (std::nothrow) uint8_t[n + 1];
    visualToLogical = new (std::nothrow) uint32_t[n + 1];
    logicalToVisual = new (std::nothrow) uint32_t[n + 1];
    // All six arrays exist or none does, so testing text alone is enough in Shape.
    if (!text || !output || !classes || !levels || !visualToLogical || !logicalToVisual) {
        Free();
        return;
    }
    count = n;
    std::memcpy(text, src, n * sizeof(char16_t));
    text[n] = 0;
    output[n] = 0;
    // Index n is included: the position after the last character maps to itself, and Shape leaves
    // that entry alone.
    for (uint32_t i = 0; i <= n; ++i) {
        visualToLogical[i] = i;
        logicalToVisual[i] = i;
        classes[i] = 0;
        levels[i] = 0;
    }
}

void ArabicShaper::Shape() {
    if (!text) return;
    for (uint32_t i = 0; i < count; ++i) {
        visualToLogical[i] = i;
        classes[i] = NeutralClass(text[i]);
    }
    baseLevel = 0;
    ResolveExplicit();
    ResolveWeakAndNeutral();
    // Implicit levels.
    for (uint32_t i = 0; i < count; ++i) {
        // On an even level R rises by 1 and numbers by 2; on an odd level L and numbers rise by 1.
        // Digits within right-to-left text at level 0 thus reach level 2 and are reversed twice,
        // which keeps them readable from left to right.
        const uint8_t c = classes[i];
        if ((levels[i] & 1) == 0) {
            if (c == R)
                levels[i] += 1;
            else if (c == AN || c == EN)
                levels[i] += 2;
        } else if (c == L || c == AN || c == EN) {
            levels[i] += 1;
        }
    }
    // The resolving steps overwrote the classes, and the whitespace rule needs the original S, WS,
    // B and embedding codes back. This has to happen while text is still in logical order.
    for (uint32_t i = 0; i < count; ++i) classes[i] = BidiClassOf(text[i]);
    ResolveWhitespace();
    // Mirroring of the three bracket pairs in right-to-left characters.
    for (uint32_t i = 0; i < count; ++i) {
        // Runs before Reorder, while text[i] and levels[i] still belong to the same character.
        if ((levels[i] & 1) == 0) continue;
        switch (text[i]) {
            case u'(': text[i] = u')'; break;
            case u')': text[i] = u'('; break;
            case u'<': text[i] = u'>'; break;
            case u'>': text[i] = u'<'; break;
            case u'[': text[i] = u']'; break;
            case u']': text[i] = u'['; break;
            default: break;
        }
    }
    Reorder();
    ContextualForms();
}

// Keeps a stack of embedding levels: an opening code pushes a level, PDF pops one, and every other
// character takes the level on top. The codes themselves become BN, which the later rules skip.
void ArabicShaper::ResolveExplicit() {
    constexpr int kMaxLevel = 61;
    struct Entry {
        uint8_t level;
        uint8_t override;  // 0 none, else the class forced (L or R)
    };
    // Each push raises the level by at least 1 from 0 and none goes past 61, so the stack cannot
    // overflow.
    Entry stack[kMaxLevel + 2];
    int depth = 0;
    stack[0] = {uint8_t(baseLevel), 0};
    // Counts refused openings, so that their PDFs are used up here and do not close an embedding
    // that was really entered.
    int overflow = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = classes[i];
        const uint8_t cur = stack[depth].level;
        if (c == RLE || c == RLO || c == LRE || c == LRO) {
            // The next higher odd level for right-to-left, the next higher even one for
            // left-to-right: from 0 they give 1 and 2, from 1 they give 3 and 2.
            const int next = (c == RLE || c == RLO) ? ((cur + 1) | 1) : ((cur + 2) & ~1);
            classes[i] = BN;
            if (next <= kMaxLevel && overflow == 0) {
                stack[++depth] = {uint8_t(next), uint8_t(c == RLO ? R : c == LRO ? L : 0)};
                levels[i] = uint8_t(next);
            } else {
                ++overflow;
                levels[i] = cur;
            }
            continue;
        }
        if (c == PDF) {
            classes[i] = BN;
            // A closing code belongs to the embedding it ends, so it takes the level from before
            // the pop. A surplus PDF at depth 0 changes nothing.
            levels[i] = cur;
            if (overflow > 0)
                --overflow;
            else if (depth > 0)
                --depth;
            continue;
        }
        levels[i] = cur;
        // An override of 0 can mean none because L and R are both non-zero.
        if (stack[depth].override && c != BN) classes[i] = stack[depth].override;
    }
}

void ArabicShaper::ResolveWeakAndNeutral() {
    if (count == 0) return;
    // BN characters take the level of the run they stand in; the last one before a level change bounds the
    // run like the start or end of a level run: the higher level and that level's direction.
    {
        int prevLevel = baseLevel;
        uint32_t i = 0;
        while (i < count) {
            if (classes[i] != BN) {
                prevLevel = levels[i];
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j < count && classes[j] == BN) ++j;
            for (uint32_t k = i; k < j; ++k) levels[k] = uint8_t(prevLevel);
            // With an L at level 0, an RLE and an R at level 1, the RLE gets level 1 and class R.
            // It then counts as a real character of the higher run, and since its class agrees
            // with its level the implicit step does not raise it.
            if (j < count && levels[j] != prevLevel) {
                const int hi = std::max<int>(prevLevel, levels[j]);
                levels[j - 1] = uint8_t(hi);
                classes[j - 1] = DirectionOf(hi);
            }
            i = j;
        }
    }
    // Working through indices lets the rules see the characters on both sides of a BN as
    // neighbours.
    std::vector<uint32_t> idx;  // the characters of one level run, BN left out
    idx.reserve(count);
    uint32_t start = 0;
    // Handles one stretch of equal level per turn, with every rule applied in full before the next
    // rule starts.
    while (start < count) {
        uint32_t end = start;
        while (end < count && levels[end] == levels[start]) ++end;
        const int level = levels[start];
        // Still the neighbour's embedding level, because Shape raises levels only after all runs
        // are resolved.
        const int prevLevel = start == 0 ? baseLevel : levels[start - 1];
        // The run's edge acts as a strong character in the direction of the higher adjoining
        // level. Between level 0 and level 1 both sides therefore see R.
        const uint8_t sor = DirectionOf(std::max(level, prevLevel));
        // The end of the line counts as the direction of the last character's level.
        const uint8_t eor = end == count ? DirectionOf(level) : DirectionOf(std::max<int>(level, levels[end]));
        idx.clear();
        for (uint32_t i = start; i < end; ++i)
            if (classes[i] != BN) idx.push_back(i);
        const size_t n = idx.size();
        // Returns a reference, so assigning through it changes classes itself.
        auto cls = [&](size_t k) -> uint8_t& { return classes[idx[k]]; };
        // W1: NSM takes the class of what precedes it.
        for (size_t k = 0; k < n; ++k)
            if (cls(k) == NSM) cls(k) = k == 0 ? sor : cls(k - 1);
        // W2, W3: EN after AL becomes AN; AL becomes R.
        uint8_t strong = sor;
        // AL is remembered apart from R, because only after AL do European digits become AN. This
        // is why AL is turned into R in a second pass.
        for (size_t k = 0; k < n; ++k) {
            uint8_t& c = cls(k);
            if (c == L || c == R || c == AL)
                strong = c;
            else if (c == EN && strong == AL)
                c = AN;
        }
        for (size_t k = 0; k < n; ++k)
            if (cls(k) == AL) cls(k) = R;
        // W4: a single separator between two numbers of one type.
        for (size_t k = 1; k + 1 < n; ++k) {
            // In 1,2 the comma becomes EN. In 1,,2 each comma has another comma beside it, so both
            // stay CS and end up neutral. A plus or minus joins European digits only.
            const uint8_t a = cls(k - 1), b = cls(k + 1);
            if (cls(k) == ES && a == EN && b == EN)
                cls(k) = EN;
            else if (cls(k) == CS && a == b && (a == EN || a == AN))
                cls(k) = a;
        }
        // W5: terminators next to European numbers.
        for (size_t k = 0; k < n;) {
            if (cls(k) != ET) {
                ++k;
                continue;
            }
            // The whole run of terminators is decided together: in $5 or 5%% every sign becomes
            // EN, on whichever side the number stands.
            size_t e = k;
            while (e < n && cls(e) == ET) ++e;
            const bool touches = (k > 0 && cls(k - 1) == EN) || (e < n && cls(e) == EN);
            if (touches)
                for (size_t m = k; m < e; ++m) cls(m) = EN;
            k = e;
        }
        // W6: remaining separators and terminators.
        for (size_t k = 0; k < n; ++k)
            if (cls(k) == ES || cls(k) == ET || cls(k) == CS) cls(k) = ON;
        // W7: EN after L (or at the start of an L run) becomes L.
        strong = sor;
        // Digits after Latin text become L and stay on its level. Those after R remain EN and are
        // raised by the implicit step in Shape.
        for (size_t k = 0; k < n; ++k) {
            uint8_t& c = cls(k);
            if (c == L || c == R)
                strong = c;
            else if (c == EN && strong == L)
                c = L;
        }
        // N1, N2: runs of neutrals.
        auto dirOf = [](uint8_t c) -> int { return c == L ? L : (c == R || c == AN || c == EN) ? R : -1; };
        // By now only L, R, AN, EN and ON are left; dirOf counts numbers as R, so a space between
        // an Arabic word and a number goes with both.
        for (size_t k = 0; k < n;) {
            if (dirOf(cls(k)) >= 0) {
                ++k;
                continue;
            }
            size_t e = k;
            while (e < n && dirOf(cls(e)) < 0) ++e;
            const int before = k == 0 ? sor : dirOf(cls(k - 1));
            const int after = e == n ? eor : dirOf(cls(e));
            // Equal sides pass on their direction, otherwise the run's own level decides. At level
            // 0 a space between two R becomes R, while one between R and L becomes L.
            const uint8_t to = before == after ? uint8_t(before) : DirectionOf(level);
            for (size_t m = k; m < e; ++m) cls(m) = to;
            k = e;
        }
        start = end;
    }
}

void ArabicShaper::ResolveWhitespace() {
    // Relies on RLO, RLE, LRO, LRE and PDF being consecutive in BidiClass.
    auto embedding = [](uint8_t c) { return c == BN || (c >= RLO && c <= PDF); };
    // Walking backwards: separators, and runs of whitespace and embedding codes before a separator or the
    // line end, get the base level.
    std::vector<uint8_t> atBase(count, 0);
    // Starts true because the line end counts as a separator. Spaces after a closing right-to-left
    // word thus fall back to level 0 and stay at the right edge.
    bool run = true;
    for (uint32_t i = count; i-- > 0;) {
        const uint8_t c = classes[i];
        if (c == S || c == B)
            run = true;
        else if (!(c == WS || embedding(c)))
            run = false;
        atBase[i] = run ? 1 : 0;
    }
    // A separate forward pass, since an embedding code copies the level of the character before it
    // and that level must be final.
    for (uint32_t i = 0; i < count; ++i) {
        if (atBase[i])
            levels[i] = uint8_t(baseLevel);
        else if (embedding(classes[i]))
            levels[i] = i == 0 ? uint8_t(baseLevel) : levels[i - 1];
    }
}

void ArabicShaper::Reorder() {
    if (count == 0) return;
    // 255 means that no odd level was found; the loop below then does not run, and a line with
    // only even levels keeps its order.
    uint8_t highest = 0, lowestOdd = 255;
    for (uint32_t i = 0; i < count; ++i) {
        highest = std::max(highest, levels[i]);
        if (levels[i] & 1) lowestOdd = std::min(lowestOdd, levels[i]);
    }
    // From the highest level down, each stretch at or above the level is reversed. Levels 1 1 2 2
    // 1 first give the order 0 1 3 2 4 and then 4 2 3 1 0, so the level 2 pair reads forward
    // again.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        uint32_t i = 0;
        while (i < count) {
            // levels stays in logical order, so it is read through the map.
            if (levels[visualToLogical[i]] < level) {
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j < count && levels[visualToLogical[j]] >= level) ++j;
            std::reverse(visualToLogical + i, visualToLogical + j);
            // Reversed together with the map, so that text[v] remains the character whose logical
            // index is visualToLogical[v].
            std::reverse(text + i, text + j);
            i = j;
        }
    }
    // The inverse map, taken once after the last reversal.
    for (uint32_t v = 0; v < count; ++v) logicalToVisual[visualToLogical[v]] = v;
}

// Walks the visual line from right to left, which is reading order for Arabic: the right neighbour
// is the letter before, the left neighbour the letter after. It must run after Reorder, as it
// takes neighbours from text.
void ArabicShaper::ContextualForms() {
    output[count] = 0;
    uint8_t p = 5;          // joining type recorded for the right neighbour
    bool ligature = false;  // the position to the right was a lam that took this alef
    for (uint32_t pos = count; pos-- > 0;) {
        const char16_t ch = text[pos];
        // Anything outside the form table is copied and breaks the joining on both of its sides
        // seen from p.
        if (!IsShapedLetter(ch)) {
            output[pos] = ch;
            p = 5;
            ligature = false;
            continue;
        }
        const uint8_t t = JoiningType(ch);
        // Looks one place ahead in reading order; the left edge of the line counts as a character
        // that does not join.
        const uint8_t n = pos == 0 ? 5 : JoiningType(text[pos - 1]);
        if (ligature) {
            // The ligature already stands in the lam's place to the right. 0xFFFF fills the alef's
            // place, so output keeps one entry per character and the index maps still fit.
            output[pos] = 0xFFFF;
            ligature = false;
        } else if (ch == 0x644 && pos > 0 && LamAlef(text[pos - 1])) {
            // Only a dual-joining letter on the right (p of 3) reaches over to the lam, which
            // calls for the final form: U+0644 with U+0627 gives 0xFEFC there, else 0xFEFB.
            output[pos] = char16_t(LamAlef(text[pos - 1]) + (p == 3 ? 1 : 0));
            ligature = true;
        } else if (t == 1) {
            // A right-joining letter has no link to its left, so its left neighbour does not
            // matter.
            output[pos] = FormOf(ch, p == 3 ? 1 : 5);
        } else if (t == 3) {
            const bool leftJoins = n == 1 || n == 3;
            // Three U+0628 in a row, read from the right, become 0xFE91 (initial), 0xFE92 (medial)
            // and 0xFE90 (final); one alone stays isolated at 0xFE8F.
            output[pos] = FormOf(ch, p == 3 ? (leftJoins ? 3 : 1) : (leftJoins ? 2 : 5));
        } else {
            output[pos] = FormOf(ch, 5);
        }
        // Recorded for a swallowed alef as well: its type 1 makes the letter after a lam-alef
        // start unjoined.
        p = t;
    }
}

}  // namespace fw
