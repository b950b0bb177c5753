// Rich-text documents (paragraphs of runs with character formats) and their RTF form.
// The writer is canonical: writing, reading back and writing again gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::richtext {

// Faces are 8-bit (ANSI code page) names of at most this many characters.
inline constexpr size_t kMaxFaceLength = 31;
// Deepest group nesting the reader accepts.
inline constexpr int kMaxNesting = 200;

struct CharFormat {
    std::string face = "Arial";  // ANSI bytes
    int32_t sizeTwips = 200;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool autoColor = true;
    uint32_t color = 0;  // 0x00BBGGRR, used when !autoColor
    bool operator==(const CharFormat&) const = default;
};

enum class Align : uint8_t { Left, Center, Right };

struct TextRun {
    std::u16string text;  // U+0009 tab, U+000B line break; never a paragraph mark
    CharFormat format;
    bool operator==(const TextRun&) const = default;
};

struct Paragraph {
    Align align = Align::Left;
    std::vector<TextRun> runs;
    bool operator==(const Paragraph&) const = default;
};

// Never empty: a document holds at least one (possibly empty) paragraph.
struct Document {
    std::vector<Paragraph> paragraphs{Paragraph{}};
    bool operator==(const Document&) const = default;

    // Text with paragraphs joined by U+000D, the way the control counts characters.
    std::u16string PlainText() const;
    size_t TextLength() const;
    // Merges neighbouring runs of one format and drops empty runs.
    void Normalize();
};

// Builds a document from plain UTF-16 text (CR, LF or CR LF end paragraphs), all in one format.
Document FromPlainText(std::u16string_view text, const CharFormat& format);

struct ReadResult {
    bool ok = false;
    std::string error;  // what was wrong and at which byte offset
};

// Reads RTF. defaultFormat is what \plain falls back to (its face is replaced by the \deff font when the
// font table names one). On failure doc is left untouched.
ReadResult ReadRtf(std::string_view bytes, Document& doc, const CharFormat& defaultFormat = CharFormat{});
std::string WriteRtf(const Document& doc);

}  // namespace platform::richtext
