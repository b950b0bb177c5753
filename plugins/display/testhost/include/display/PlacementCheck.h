// What a display laid out, read back as boxes: the texts it wrote (tick numbers, axis titles, legends, fit
// boxes) and the data it drew (bars, plotted points), each as the rectangle its pixels cover. A layout is
// sound when no text box meets another text box or any of the data.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace display_test {

struct DrawnLayout {
    struct Text {
        std::string what;
        platform::Rect box;  // left and top inside, right and bottom just outside
    };
    std::vector<Text> texts;
    std::vector<platform::Rect> data;  // the same convention
    // Data known only by a test of where it lies (a ground's record): true when a box meets any.
    std::function<bool(const platform::Rect&)> meetsData;

    void AddText(std::string what, const platform::Rect& box);
    // A point's pixel as a box of one pixel.
    void AddPoint(int x, int y) { data.push_back({x, y, x + 1, y + 1}); }
};

// Every text that meets another text or the data, in words; empty when the layout is sound.
std::vector<std::string> PlacementFaults(const DrawnLayout& layout);

}  // namespace display_test
