// Position-based editing of rich-text documents: runs are split at the edges of a range, changed, and
// merged again, so the document stays in the canonical layout the writer expects.
#include "platform/richtext/edit.h"

#include <algorithm>

namespace platform::richtext {

namespace {

// Splits the run that straddles offset; answers the index of the first run at or after offset.
size_t SplitAt(Paragraph& p, size_t offset) {
    // at is the offset where run i begins, so an existing boundary is caught by the equality test
    // and nothing is cut.
    size_t at = 0;
    for (size_t i = 0; i < p.runs.size(); ++i) {
        size_t n = p.runs[i].text.size();
        if (offset == at) return i;
        // With runs "abc" and "de" and offset 4, the second run is cut into "d" and "e" and 2 is
        // returned. Both halves keep one format, so the paragraph is not canonical again until
        // NormalizeParagraph has run.
        if (offset < at + n) {
            TextRun tail{p.runs[i].text.substr(offset - at), p.runs[i].format};
            p.runs[i].text.resize(offset - at);
            p.runs.insert(p.runs.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return i + 1;
        }
        at += n;
    }
    // An offset at or past the paragraph's length gives runs.size(), which callers use as an end
    // index.
    return p.runs.size();
}

// Restores the canonical layout of one paragraph: no empty runs and no neighbours of equal format.
// The vector is replaced, so indexes and references into p.runs are stale afterwards.
void NormalizeParagraph(Paragraph& p) {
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

}  // namespace

// The paragraph end is not counted here; code that walks document positions adds 1 for it.
size_t ParagraphLength(const Paragraph& p) {
    size_t n = 0;
    for (const TextRun& r : p.runs) n += r.text.size();
    return n;
}

size_t ParagraphStart(const Document& doc, size_t paragraph) {
    size_t at = 0;
    // With paragraphs "ab" and "cd", paragraph 1 starts at 3: two characters plus one paragraph
    // end.
    for (size_t i = 0; i < paragraph && i < doc.paragraphs.size(); ++i) at += ParagraphLength(doc.paragraphs[i]) + 1;
    return at;
}

TextPos Locate(const Document& doc, size_t pos) {
    size_t at = 0;
    for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
        size_t n = ParagraphLength(doc.paragraphs[i]);
        // A position just before a paragraph end belongs to the paragraph it closes: for "ab" and
        // "cd", 2 gives {0, 2} and 3 gives {1, 0}. The last paragraph takes whatever is left, with
        // the offset cut to its length.
        if (pos <= at + n || i + 1 == doc.paragraphs.size()) return {i, std::min(pos - std::min(pos, at), n)};
        at += n + 1;
    }
    // Reached only when there are no paragraphs. Index 0 is then invalid too, so callers rule out
    // an empty document before indexing.
    return {};
}

void MergeFormat(CharFormat& to, const CharFormat& from, uint32_t mask) {
    if (mask & kFieldFace) to.face = from.face.substr(0, kMaxFaceLength);
    if (mask & kFieldSize) to.sizeTwips = from.sizeTwips;
    if (mask & kFieldBold) to.bold = from.bold;
    if (mask & kFieldItalic) to.italic = from.italic;
    if (mask & kFieldUnderline) to.underline = from.underline;
    if (mask & kFieldColor) {
        to.autoColor = from.autoColor;
        // An automatic colour is stored as 0, so two automatic formats compare equal and their
        // runs can merge.
        to.color = from.autoColor ? 0 : from.color;
    }
}

// Cuts the host paragraph at pos, sets its rest aside, appends the piece's first paragraph, places
// the others behind it and hangs the rest on the last one.
size_t InsertDocument(Document& doc, size_t pos, const Document& piece) {
    if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
    if (piece.paragraphs.empty()) return 0;
    TextPos tp = Locate(doc, pos);
    Paragraph& host = doc.paragraphs[tp.paragraph];
    size_t cut = SplitAt(host, tp.offset);
    // The rest is moved out before the resize below drops the emptied runs from the host.
    std::vector<TextRun> tail(std::make_move_iterator(host.runs.begin() + std::ptrdiff_t(cut)),
                              std::make_move_iterator(host.runs.end()));
    host.runs.resize(cut);
    // Copied because inserting paragraphs below may reallocate the vector and leave host dangling;
    // from there on paragraphs are reached by index.
    const Align hostAlign = host.align;
    host.runs.insert(host.runs.end(), piece.paragraphs.front().runs.begin(), piece.paragraphs.front().runs.end());
    std::vector<Paragraph> added(piece.paragraphs.begin() + 1, piece.paragraphs.end());
    size_t last = tp.paragraph;
    if (!added.empty()) {
        // The inserted paragraph ends keep the piece's alignments; the split paragraph's rest ends the last
        // inserted paragraph, which keeps its own alignment when it brings text, else the host's.
        doc.paragraphs.insert(doc.paragraphs.begin() + std::ptrdiff_t(tp.paragraph) + 1, added.begin(), added.end());
        // added.size() paragraphs now follow the host, so the old rest belongs at the end of this
        // one.
        last = tp.paragraph + added.size();
        if (doc.paragraphs[last].runs.empty()) doc.paragraphs[last].align = hostAlign;
    }
    Paragraph& end = doc.paragraphs[last];
    end.runs.insert(end.runs.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    // Only the paragraphs from the host to the last inserted one were changed, and new equal
    // neighbours can meet at both seams.
    for (size_t i = tp.paragraph; i <= last; ++i) NormalizeParagraph(doc.paragraphs[i]);
    // Counted on the piece, not on the source text: "a\r\nb" passed to InsertText gives 3, since
    // CR LF became one paragraph end.
    return piece.TextLength();
}

size_t InsertText(Document& doc, size_t pos, std::u16string_view text, const CharFormat& format) {
    Document piece = FromPlainText(text, format);
    Align a = doc.paragraphs.empty() ? Align::Left : doc.paragraphs[Locate(doc, pos).paragraph].align;
    for (Paragraph& p : piece.paragraphs) p.align = a;
    return InsertDocument(doc, pos, piece);
}

void Erase(Document& doc, size_t from, size_t to) {
    if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
    size_t len = doc.TextLength();
    to = std::min(to, len);
    // Covers an empty or reversed range and, after the clamp, a from beyond the end.
    if (from >= to) return;
    TextPos a = Locate(doc, from), b = Locate(doc, to);
    Paragraph& first = doc.paragraphs[a.paragraph];
    if (a.paragraph == b.paragraph) {
        // The lower edge is split first. Splitting at b.offset then inserts only behind i, so i
        // stays valid; the other order could shift j.
        size_t i = SplitAt(first, a.offset);
        size_t j = SplitAt(first, b.offset);
        first.runs.erase(first.runs.begin() + std::ptrdiff_t(i), first.runs.begin() + std::ptrdiff_t(j));
        NormalizeParagraph(first);
        return;
    }
    // Keeps what lies before the range; the part of the last paragraph behind the range is
    // appended next.
    first.runs.resize(SplitAt(first, a.offset));
    Paragraph& lastP = doc.paragraphs[b.paragraph];
    size_t j = SplitAt(lastP, b.offset);
    first.runs.insert(first.runs.end(), std::make_move_iterator(lastP.runs.begin() + std::ptrdiff_t(j)),
                      std::make_move_iterator(lastP.runs.end()));
    // Removes the paragraphs after the first up to and including the last, whose remaining runs
    // have been moved out. Erasing [2, 3) from "ab" and "cd" thus leaves "abcd".
    doc.paragraphs.erase(doc.paragraphs.begin() + std::ptrdiff_t(a.paragraph) + 1,
                         doc.paragraphs.begin() + std::ptrdiff_t(b.paragraph) + 1);
    NormalizeParagraph(doc.paragraphs[a.paragraph]);
}

Document Slice(const Document& doc, size_t from, size_t to) {
    Document out = doc;
    size_t len = out.TextLength();
    to = std::min(to, len);
    from = std::min(from, to);
    // The end goes first: erasing the front would shift the positions to and len.
    Erase(out, to, len);
    Erase(out, 0, from);
    return out;
}

void ApplyFormat(Document& doc, size_t from, size_t to, const CharFormat& value, uint32_t mask) {
    to = std::min(to, doc.TextLength());
    // A document without paragraphs also leaves here, because its length of 0 makes to 0.
    if (from >= to || !mask) return;
    TextPos a = Locate(doc, from), b = Locate(doc, to);
    for (size_t pi = a.paragraph; pi <= b.paragraph; ++pi) {
        Paragraph& p = doc.paragraphs[pi];
        size_t lo = pi == a.paragraph ? a.offset : 0;
        size_t hi = pi == b.paragraph ? b.offset : ParagraphLength(p);
        // Nothing to format in an empty paragraph, or in one the range touches only at its edge;
        // paragraph ends carry no format.
        if (lo >= hi) continue;
        // After both splits, runs i up to j cover exactly the range, so whole runs can be changed.
        size_t i = SplitAt(p, lo);
        size_t j = SplitAt(p, hi);
        for (size_t k = i; k < j; ++k) MergeFormat(p.runs[k].format, value, mask);
        NormalizeParagraph(p);
    }
}

FormatSpan GetFormat(const Document& doc, size_t from, size_t to, const CharFormat& fallback) {
    FormatSpan out;
    to = std::min(to, doc.TextLength());
    bool any = false;
    if (from < to) {
        TextPos a = Locate(doc, from), b = Locate(doc, to);
        for (size_t pi = a.paragraph; pi <= b.paragraph; ++pi) {
            const Paragraph& p = doc.paragraphs[pi];
            size_t lo = pi == a.paragraph ? a.offset : 0;
            size_t hi = pi == b.paragraph ? b.offset : ParagraphLength(p);
            size_t at = 0;
            for (const TextRun& r : p.runs) {
                size_t s = at, e = at + r.text.size();
                at = e;
                // Run [s, e) and range [lo, hi) are half-open, so a run that merely touches an
                // edge is left out.
                if (e <= lo || s >= hi) continue;
                const CharFormat& f = r.format;
                if (!any) {
                    // The first run found is the reference; later runs only clear bits in uniform,
                    // and a cleared bit is never set again.
                    out.format = f;
                    any = true;
                    continue;
                }
                const CharFormat& g = out.format;
                if (f.face != g.face) out.uniform &= ~uint32_t(kFieldFace);
                if (f.sizeTwips != g.sizeTwips) out.uniform &= ~uint32_t(kFieldSize);
                if (f.bold != g.bold) out.uniform &= ~uint32_t(kFieldBold);
                if (f.italic != g.italic) out.uniform &= ~uint32_t(kFieldItalic);
                if (f.underline != g.underline) out.uniform &= ~uint32_t(kFieldUnderline);
                if (f.autoColor != g.autoColor || f.color != g.color) out.uniform &= ~uint32_t(kFieldColor);
            }
        }
    }
    // Still false for an empty range, or one holding nothing but paragraph ends.
    if (any) return out;
    // Typing position: the character before, else the one after, else the fallback.
    out.format = fallback;
    if (doc.paragraphs.empty()) return out;
    TextPos tp = Locate(doc, from);
    const Paragraph& p = doc.paragraphs[tp.paragraph];
    size_t at = 0;
    const TextRun* after = nullptr;
    for (const TextRun& r : p.runs) {
        // Finds the run holding the character before the position. With "ab" bold and "cd" plain,
        // offset 2 gives bold, since 2 > 0 and 2 <= 2.
        if (tp.offset > at && tp.offset <= at + r.text.size()) {
            out.format = r.format;
            return out;
        }
        // Matters only at offset 0, where no character precedes; the search does not leave the
        // paragraph.
        if (!after && at >= tp.offset && !r.text.empty()) after = &r;
        at += r.text.size();
    }
    if (after) out.format = after->format;
    return out;
}

void SetAlignment(Document& doc, size_t from, size_t to, Align align) {
    if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
    // The max turns a reversed range into an empty one at from, so the loop still sets one
    // paragraph.
    TextPos a = Locate(doc, from), b = Locate(doc, std::max(from, to));
    for (size_t i = a.paragraph; i <= b.paragraph; ++i) doc.paragraphs[i].align = align;
}

Align GetAlignment(const Document& doc, size_t pos) {
    if (doc.paragraphs.empty()) return Align::Left;
    return doc.paragraphs[Locate(doc, pos).paragraph].align;
}

}  // namespace platform::richtext
