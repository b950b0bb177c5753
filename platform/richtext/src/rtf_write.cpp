// Canonical RTF writer: one font and colour table entry per face and colour in order of first use, a full
// character format (\plain and what differs from it) wherever the format changes, \pard with the alignment
// wherever it changes, text as ASCII, \'hh for the ANSI code page and \uN? for the rest.
#include <algorithm>

#include "codepage1252.h"
#include "platform/richtext/rtf.h"

namespace platform::richtext {

namespace {

// Digits come out lowest first, so they are collected in buf and copied back in reverse: 937 is
// stored as 7, 3, 9. The do loop runs once even for zero, which therefore prints as "0". The 24
// bytes hold the 20 digits of the largest uint64_t.
void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    int n = 0;
    bool neg = v < 0;
    uint64_t u = neg ? uint64_t(-v) : uint64_t(v);
    do {
        buf[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) out += '-';
    while (n) out += buf[--n];
}

void AppendHexByte(std::string& out, uint8_t b) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\'";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// Gives the index of v and appends it if it is new, so indices follow the order of first use. The
// search is linear, which suits short lists.
template <typename T>
size_t IndexOf(std::vector<T>& list, const T& v) {
    auto it = std::find(list.begin(), list.end(), v);
    if (it != list.end()) return size_t(it - list.begin());
    list.push_back(v);
    return list.size() - 1;
}

// The format as the file can hold it: face cut to its limit, size in whole half-points, colour bits only.
CharFormat Canonical(const CharFormat& in) {
    CharFormat f = in;
    if (f.face.size() > kMaxFaceLength) f.face.resize(kMaxFaceLength);
    // Integer division drops what lies below a half-point: 205 twips become 20 half-points, hence
    // 200 twips. Zero and negative sizes end at 10 twips, and the upper end is 32760.
    f.sizeTwips = std::clamp<int32_t>(f.sizeTwips / 10, 1, 3276) * 10;
    f.color = f.autoColor ? 0 : (f.color & 0xFFFFFFu);
    return f;
}

}  // namespace

// Works in two passes, because the font and colour tables stand before the text in the file. Both
// passes skip empty runs and use Canonical, so the second finds each face and colour already
// listed and never extends a table that has been written.
std::string WriteRtf(const Document& doc) {
    const auto& cp = detail::Cp1252();
    std::vector<std::string> faces;
    std::vector<uint32_t> colors;
    size_t textSize = 0;
    for (const Paragraph& p : doc.paragraphs)
        for (const TextRun& r : p.runs) {
            if (r.text.empty()) continue;
            CharFormat f = Canonical(r.format);
            IndexOf(faces, f.face);
            if (!f.autoColor) IndexOf(colors, f.color);
            textSize += r.text.size();
        }

    std::string out;
    out.reserve(textSize + textSize / 8 + 256);
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < faces.size(); ++i) {
        out += "{\\f";
        AppendInt(out, int64_t(i));
        out += "\\fnil ";
        for (char ch : faces[i]) {
            uint8_t b = uint8_t(ch);
            // A semicolon ends the font name in the table, so one inside a name has to be escaped
            // like the braces and the backslash.
            if (b < 0x20 || b >= 0x80 || ch == '\\' || ch == '{' || ch == '}' || ch == ';')
                AppendHexByte(out, b);
            else
                out += ch;
        }
        out += ";}";
    }
    // The lone semicolon is entry 0, the automatic colour, so the entries of colors count from 1
    // in the file.
    out += "}\n{\\colortbl ;";
    for (uint32_t c : colors) {
        out += "\\red";
        // Red is the low byte: 0x102030 gives \red48\green32\blue16.
        AppendInt(out, c & 0xFF);
        out += "\\green";
        AppendInt(out, (c >> 8) & 0xFF);
        out += "\\blue";
        AppendInt(out, (c >> 16) & 0xFF);
        out += ';';
    }
    out += "}\n";

    bool haveFormat = false;
    CharFormat last;
    for (size_t pi = 0; pi < doc.paragraphs.size(); ++pi) {
        const Paragraph& p = doc.paragraphs[pi];
        if (pi == 0 || p.align != doc.paragraphs[pi - 1].align) {
            out += "\\pard";
            out += p.align == Align::Center ? "\\qc" : p.align == Align::Right ? "\\qr" : "\\ql";
            out += ' ';
        }
        for (const TextRun& r : p.runs) {
            if (r.text.empty()) continue;
            CharFormat f = Canonical(r.format);
            // The last format carries over paragraph ends, since \pard resets paragraph properties
            // and not the character format. After \plain only the attributes that are on need
            // writing.
            if (!haveFormat || !(f == last)) {
                out += "\\plain\\f";
                AppendInt(out, int64_t(IndexOf(faces, f.face)));
                out += "\\fs";
                AppendInt(out, f.sizeTwips / 10);
                if (f.bold) out += "\\b";
                if (f.italic) out += "\\i";
                if (f.underline) out += "\\ul";
                if (!f.autoColor) {
                    out += "\\cf";
                    AppendInt(out, int64_t(IndexOf(colors, f.color)) + 1);
                }
                out += ' ';
                last = std::move(f);
                haveFormat = true;
            }
            for (size_t k = 0; k < r.text.size(); ++k) {
                char16_t c = r.text[k];
                if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'{' && c != u'}') {
                    // A stretch of plain ASCII goes out at once.
                    size_t end = k + 1;
                    while (end < r.text.size() && r.text[end] >= 0x20 && r.text[end] < 0x7F && r.text[end] != u'\\' &&
                           r.text[end] != u'{' && r.text[end] != u'}')
                        ++end;
                    size_t at = out.size();
                    out.resize(at + (end - k));
                    for (size_t j = k; j < end; ++j) out[at + (j - k)] = char(r.text[j]);
                    // The loop's own ++k then steps to the first character behind the stretch.
                    k = end - 1;
                } else if (c >= 0x20 && c < 0x7F) {
                    if (c == u'\\' || c == u'{' || c == u'}') out += '\\';
                    out += char(c);
                } else if (c == u'\t') {
                    // The space ends the control word and is not text; without it a following
                    // letter would be read as part of the word.
                    out += "\\tab ";
                } else if (c == u'\v') {
                    out += "\\line ";
                } else if (c >= 0x80 && cp.fromWide[c] != 0) {
                    AppendHexByte(out, cp.fromWide[c]);
                } else {
                    out += "\\u";
                    AppendInt(out, int16_t(c));
                    out += '?';
                }
            }
        }
        if (pi + 1 < doc.paragraphs.size()) out += "\\par\n";
    }
    out += "}\n";
    return out;
}

}  // namespace platform::richtext
