// Minimal PDF 1.4: catalog, page tree, per page a content stream that paints one image XObject.
#include "platform/imaging/pdf.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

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
    std::string rgb(size_t(width) * size_t(height) * 3, '\0');
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[3 * i] = char((px[i] >> 16) & 0xFF);
        rgb[3 * i + 1] = char((px[i] >> 8) & 0xFF);
        rgb[3 * i + 2] = char(px[i] & 0xFF);
    }
    uLongf size = compressBound(uLong(rgb.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(rgb.data()),
                  uLong(rgb.size()), level) != Z_OK)
        return false;
    z.resize(size);
    pages_.push_back(Page{width, height, widthPt, heightPt, std::move(z)});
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
    const size_t info = 3 + 3 * n;
    begin(1);
    out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    out += "<< /Type /Pages /Kids [";
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(3 + 3 * i) + " 0 R";
    out += "] /Count " + std::to_string(n) + " >>\nendobj\n";
    for (size_t i = 0; i < n; ++i) {
        const Page& p = pages_[i];
        size_t page = 3 + 3 * i;
        std::string w = Num(p.widthPt), h = Num(p.heightPt);
        begin(page);
        out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
               std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>\nendobj\n";
        std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        begin(page + 1);
        out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
        begin(page + 2);
        out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
               std::to_string(p.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
               std::to_string(p.data.size()) + " >>\nstream\n";
        out += p.data;
        out += "\nendstream\nendobj\n";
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
