// Document helpers: plain text in and out, and the canonical run layout the writer relies on.
#include "platform/richtext/rtf.h"

namespace platform::richtext {

std::u16string Document::PlainText() const {
    std::u16string out;
    out.reserve(TextLength());
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        // The separator goes before each paragraph but the first, so the result has exactly
        // TextLength() units.
        if (i) out += u'\r';
        for (const TextRun& r : paragraphs[i].runs) out += r.text;
    }
    return out;
}

size_t Document::TextLength() const {
    // Ends lie between paragraphs, hence one fewer than paragraphs; the test keeps the unsigned
    // subtraction from wrapping when there are none.
    size_t n = paragraphs.empty() ? 0 : paragraphs.size() - 1;
    for (const Paragraph& p : paragraphs)
        for (const TextRun& r : p.runs) n += r.text.size();
    return n;
}

void Document::Normalize() {
    // Restores the rule that a document holds at least one paragraph.
    if (paragraphs.empty()) paragraphs.emplace_back();
    for (Paragraph& p : paragraphs) {
        std::vector<TextRun> merged;
        merged.reserve(p.runs.size());
        for (TextRun& r : p.runs) {
            if (r.text.empty()) continue;
            if (!merged.empty() && merged.back().format == r.format)
                merged.back().text += r.text;
            else
                merged.push_back(std::move(r));
        }
        p.runs = std::move(merged);
    }
}

Document FromPlainText(std::u16string_view text, const CharFormat& format) {
    Document doc;
    doc.paragraphs.clear();
    doc.paragraphs.emplace_back();
    std::u16string cur;
    auto endParagraph = [&] {
        // At most one run per paragraph and never an empty one, so the result is already
        // canonical.
        if (!cur.empty()) doc.paragraphs.back().runs.push_back(TextRun{std::move(cur), format});
        // A moved-from string has unspecified content, so it is cleared before reuse.
        cur.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            endParagraph();
            // Opened at once, so "a\r\n" gives "a" followed by an empty paragraph.
            doc.paragraphs.emplace_back();
        } else {
            cur += c;
        }
    }
    endParagraph();
    return doc;
}

}  // namespace platform::richtext
