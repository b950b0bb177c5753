// Minimal PDF 1.4: catalog, page tree, per page a content stream that paints one image XObject.
#include "platform/imaging/pdf.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <memory>

namespace platform::imaging {

namespace {

std::string Num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

}  // namespace

bool PdfWriter::AddPage(std::span<const uint32_t> px, int width, int height, double widthPt, double heightPt,
                        int level) {
    if (width <= 0 || height <= 0 || px.size() != size_t(width) * size_t(height) || widthPt <= 0 || heightPt <= 0)
        return false;
    constexpr int kStripRows = 512;
    Page page{width, height, widthPt, heightPt, {}};
    for (int top = 0; top < height; top += kStripRows)
        page.strips.push_back(Strip{top, std::min(kStripRows, height - top), {}});
    // Each strip streams through deflate a few rows at a time: small buffers that stay in cache, and no
    // page-sized scratch memory to allocate and clear.
    auto compressStrip = [&](Strip& st) {
        constexpr int kChunkRows = 8;
        constexpr size_t kOutChunk = size_t(1) << 16;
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
            const bool last = row + rows >= st.rows;
            z.next_in = rgb.get();
            z.avail_in = uInt(rowBytes * size_t(rows));
            int r;
            do {
                z.next_out = outBuf.get();
                z.avail_out = uInt(kOutChunk);
                r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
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
    std::vector<std::future<bool>> work;
    for (size_t i = 1; i < page.strips.size(); ++i)
        work.push_back(std::async(std::launch::async, compressStrip, std::ref(page.strips[i])));
    bool ok = compressStrip(page.strips[0]);
    for (auto& w : work) ok = w.get() && ok;
    if (!ok) return false;
    pages_.push_back(std::move(page));
    return true;
}

std::string PdfWriter::Finish(const std::u16string& title) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;  // of objects 1..n
    auto begin = [&](size_t n) {
        offsets.resize(std::max(offsets.size(), n));
        offsets[n - 1] = out.size();
        out += std::to_string(n) + " 0 obj\n";
    };
    const size_t n = pages_.size();
    std::vector<size_t> first(n);  // object number of each page; its content and strips follow
    size_t next = 3;
    for (size_t i = 0; i < n; ++i) {
        first[i] = next;
        next += 2 + pages_[i].strips.size();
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
        out += " >> >> /Contents " + std::to_string(page + 1) + " 0 R >>\nendobj\n";
        std::string content;
        for (size_t k = 0; k < p.strips.size(); ++k) {
            const Strip& st = p.strips[k];
            // Strip k covers rows top..top+rows; PDF counts up from the bottom of the page.
            double stripPt = p.heightPt * st.rows / p.height;
            double bottomPt = p.heightPt * (p.height - st.top - st.rows) / p.height;
            if (k) content += "\n";
            content +=
                "q " + w + " 0 0 " + Num(stripPt) + " 0 " + Num(bottomPt) + " cm /Im" + std::to_string(k) + " Do Q";
        }
        begin(page + 1);
        out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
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
    begin(info);
    out += "<< /Title <FEFF";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char16_t c : title)
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    out += "> >>\nendobj\n";
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(info + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(info + 1) + " /Root 1 0 R /Info " + std::to_string(info) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace platform::imaging
