// Editing a rich-text document by character position, the way the rich-text control counts: every
// character of a run is one position and each paragraph end (between paragraphs) is one more.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/richtext/rtf.h"

namespace platform::richtext {

// Which character-format fields an operation sets or a query found uniform.
enum FormatField : uint32_t {
    kFieldFace = 0x1,
    kFieldSize = 0x2,
    kFieldBold = 0x4,
    kFieldItalic = 0x8,
    kFieldUnderline = 0x10,
    kFieldColor = 0x20,
    kAllFormatFields = 0x3F,
};

// Copies the fields named by mask from `from` into `to`.
void MergeFormat(CharFormat& to, const CharFormat& from, uint32_t mask);

// Inserts text at pos (clamped to the length); CR, LF and CR LF end paragraphs, the new ones taking the
// alignment of the paragraph they split. Answers the number of positions inserted.
size_t InsertText(Document& doc, size_t pos, std::u16string_view text, const CharFormat& format);
// Inserts a whole document at pos: its first paragraph joins the one at pos, its last one takes the rest.
size_t InsertDocument(Document& doc, size_t pos, const Document& piece);
// Removes [from, to); removing a paragraph end joins two paragraphs (the first keeps its alignment).
void Erase(Document& doc, size_t from, size_t to);
// A copy of [from, to) as a document of its own.
Document Slice(const Document& doc, size_t from, size_t to);

// Sets the fields of mask on every character of [from, to).
void ApplyFormat(Document& doc, size_t from, size_t to, const CharFormat& value, uint32_t mask);

struct FormatSpan {
    CharFormat format;                    // the first character's
    uint32_t uniform = kAllFormatFields;  // fields equal over the whole range
};
// The format over [from, to). An empty range (or a range without characters) gives the format that
// typing at `from` takes: the character before it, else the one after it, else fallback.
FormatSpan GetFormat(const Document& doc, size_t from, size_t to, const CharFormat& fallback);

// Alignment of every paragraph that [from, to) touches (at least the one holding from).
void SetAlignment(Document& doc, size_t from, size_t to, Align align);
// The alignment of the paragraph holding pos.
Align GetAlignment(const Document& doc, size_t pos);

// Paragraph index and offset inside it of a position (clamped to the length).
struct TextPos {
    size_t paragraph = 0;
    size_t offset = 0;
};
TextPos Locate(const Document& doc, size_t pos);
size_t ParagraphStart(const Document& doc, size_t paragraph);
size_t ParagraphLength(const Paragraph& p);

}  // namespace platform::richtext
