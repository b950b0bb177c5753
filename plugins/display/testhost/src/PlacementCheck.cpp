// Reading a display's layout back: texts that meet each other or the data.
#include "display/PlacementCheck.h"

#include <utility>

namespace display_test {
namespace {
// Edges that merely touch do not overlap: boxes spanning x from 0 to 10 and from 10 to 20 are
// apart, because 10 < 10 is false.
bool BoxesOverlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
std::string Words(const platform::Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
}  // namespace

void DrawnLayout::AddText(std::string what, const platform::Rect& box) {
    // Boxes without width or height are dropped, since nothing visible was drawn there.
    if (box.right > box.left && box.bottom > box.top) texts.push_back({std::move(what), box});
}

std::vector<std::string> PlacementFaults(const DrawnLayout& layout) {
    std::vector<std::string> faults;
    const auto& t = layout.texts;
    // Starting j at i + 1 reports each pair of texts once and keeps a text from meeting itself.
    for (size_t i = 0; i < t.size(); ++i) {
        for (size_t j = i + 1; j < t.size(); ++j)
            if (BoxesOverlap(t[i].box, t[j].box))
                faults.push_back(t[i].what + " " + Words(t[i].box) + " meets " + t[j].what + " " + Words(t[j].box));
        for (const platform::Rect& d : layout.data)
            if (BoxesOverlap(t[i].box, d)) {
                faults.push_back(t[i].what + " " + Words(t[i].box) + " covers data at " + Words(d));
                // One data fault per text is enough, however many data boxes it covers. The
                // meetsData test still runs and can add a second.
                break;
            }
        if (layout.meetsData && layout.meetsData(t[i].box))
            faults.push_back(t[i].what + " " + Words(t[i].box) + " covers drawn data");
    }
    return faults;
}

}  // namespace display_test
