// A PDF of page images: each page holds one picture, compressed losslessly (Flate), filling the page.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::imaging {

class PdfWriter {
public:
    // px: width × height pixels 0x00RRGGBB (the high byte is ignored), top row first. The page measures
    // widthPt × heightPt points. False on a bad size.
    bool AddPage(std::span<const uint32_t> px, int width, int height, double widthPt, double heightPt,
                 int compressionLevel = 6);
    size_t PageCount() const { return pages_.size(); }
    // The whole file; title goes into the document information (UTF-16).
    std::string Finish(const std::u16string& title) const;

private:
    // Tall pages are cut into strips of rows, compressed side by side and painted one under the other.
    struct Strip {
        int top = 0, rows = 0;
        std::string data;  // Flate-compressed RGB rows
    };
    struct Page {
        int width = 0, height = 0;
        double widthPt = 0, heightPt = 0;
        std::vector<Strip> strips;
    };
    std::vector<Page> pages_;
};

}  // namespace platform::imaging
