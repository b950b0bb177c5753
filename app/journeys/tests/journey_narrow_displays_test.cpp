// Four displays side by side: a live sensor on Digits and on Meter, with an FFT and a Histogram beside them,
// the program's window 1280 x 1024, Window > Tile Vertically. Read off the pictures: the Digits value is
// wholly inside its window (its ink neither touches the edges nor is cut by them), and no two of the
// Meter's scale numbers overlap.
#include <algorithm>
#include <string>
#include <vector>

#include "app/ChildFrame.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// A box of ink found in a picture.
struct InkBox {
    int left, top, right, bottom;  // inclusive
    int pixels;
};

// The connected boxes of dark ink (all three channels below `dark`) inside `area`, eight-connected.
std::vector<InkBox> DarkInk(const gui::Bitmap& picture, const platform::Rect& area, int dark) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<int> seen(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), 0);
    auto inkAt = [&](int x, int y) {
        const uint32_t c = picture.GetPixel(area.left + x, area.top + y);
        return int(c & 0xFF) < dark && int((c >> 8) & 0xFF) < dark && int((c >> 16) & 0xFF) < dark;
    };
    std::vector<InkBox> boxes;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !inkAt(x, y)) continue;
            InkBox b{x, y, x, y, 0};
            stack.push_back({x, y});
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                ++b.pixels;
                b.left = std::min(b.left, px), b.right = std::max(b.right, px);
                b.top = std::min(b.top, py), b.bottom = std::max(b.bottom, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx] || !inkAt(nx, ny))
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        stack.push_back({nx, ny});
                    }
            }
            boxes.push_back(b);
        }
    return boxes;
}

class JourneyNarrowDisplays : public Journey {};

TEST_F(JourneyNarrowDisplays, FourDisplaysTiledSideBySideKeepTheirTextWholeAndApart) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    CMainFrame* frame = driver.Frame();
    frame->Move({0, 0, 1280, 1024});
    driver.Pump();
    // The XY graph the sensor opened by itself is closed: these four share the width.
    gui::MDIChildWnd* graph = DefaultGraph();
    ASSERT_NE(graph, nullptr);
    CloseWindow(graph);
    ASSERT_EQ(WindowTitled(frame, "XY Graph"), nullptr);

    struct Opened {
        const char16_t* name;
        gui::MDIChildWnd* window = nullptr;
    } displays[] = {{u"Digits"}, {u"Meter"}, {u"FFT"}, {u"Histogram"}};
    // The sensor on Digits and Meter, a run recorded; then the FFT and the Histogram beside them.
    for (Opened& d : displays) {
        d.window = OpenDisplay(d.name);
        ASSERT_NE(d.window, nullptr) << Shown();
        if (d.name[0] == u'D' || d.name[0] == u'M') {
            ASSERT_TRUE(DropSensor(sensor, d.window->GetActiveView()));
        }
        if (d.name[0] == u'M') {
            ASSERT_NE(RecordRun(sensor, 5000, 9), nullptr) << Shown();
        }
    }
    ASSERT_TRUE(driver.Menu(cmd::kTileVertically));
    driver.Pump();
    for (Opened& d : displays) {
        d.window->GetActiveView()->Invalidate(false);
        driver.Pump();
    }
    // Side by side: each about a quarter of the width, the full height.
    for (Opened& d : displays) {
        const platform::Rect r = d.window->GetWindowRect();
        EXPECT_LT(r.Width(), 1280 / 3) << WString(d.name).ToUtf8();
        EXPECT_GT(r.Height(), 600) << WString(d.name).ToUtf8();
        driver.SavePng(d.window, "journey_narrow_" + WString(d.name).ToUtf8());
    }

    // Digits: the value's digits are whole. Its ink (dark pixels) lies inside the view with a margin, and the
    // tallest ink (the digits) is at least as wide as two digits are high apart: not a unit alone.
    {
        gui::Window* view = displays[0].window->GetActiveView();
        const platform::Rect area = view->GetClientRect();
        const gui::Bitmap picture = view->GetBackingImage();
        std::vector<InkBox> ink;
        // The frame's lines are not text: ink as tall or as wide as half the view is left aside.
        for (const InkBox& b : DarkInk(picture, {0, 0, area.Width(), area.Height()}, 96))
            if (b.bottom - b.top < area.Height() / 2 && b.right - b.left < area.Width() / 2) ink.push_back(b);
        ASSERT_FALSE(ink.empty());
        int glyphTop = area.Height(), glyphBottom = 0, left = area.Width(), right = 0, tallest = 0;
        for (const InkBox& b : ink) tallest = std::max(tallest, b.bottom - b.top + 1);
        int glyphs = 0;
        for (const InkBox& b : ink) {
            if (b.bottom - b.top + 1 < tallest * 3 / 4) continue;  // the value's glyphs, not titles or units
            ++glyphs;
            glyphTop = std::min(glyphTop, b.top), glyphBottom = std::max(glyphBottom, b.bottom);
            left = std::min(left, b.left), right = std::max(right, b.right);
        }
        EXPECT_GE(glyphs, 2) << "the value shows at least two glyphs";
        EXPECT_GT(left, 2);
        EXPECT_LT(right, area.Width() - 3);
        EXPECT_GT(glyphTop, 2);
        EXPECT_LT(glyphBottom, area.Height() - 3);
        EXPECT_GE(tallest, 12) << "the digits are readable";
    }

    // Meter: the dial is the widest ink (its arc with the marks); the scale numbers are the ink inside its box.
    // Each number is a line of text sized by the dial (at most a third of its radius high: numbers sized by
    // the window instead pile into taller blots), and no two of them touch or overlap.
    {
        gui::Window* view = displays[1].window->GetActiveView();
        const platform::Rect area = view->GetClientRect();
        const gui::Bitmap picture = view->GetBackingImage();
        std::vector<InkBox> ink;
        for (const InkBox& b : DarkInk(picture, {0, 0, area.Width(), area.Height()}, 64))
            if (b.bottom - b.top < area.Height() / 2) ink.push_back(b);  // not the frame's sides
        ASSERT_FALSE(ink.empty());
        const auto dial = std::max_element(ink.begin(), ink.end(), [](const InkBox& a, const InkBox& b) {
            return a.right - a.left < b.right - b.left;
        });
        ASSERT_GT(dial->right - dial->left, area.Width() / 3) << "no dial";
        const int radius = (dial->right - dial->left) / 2;
        std::vector<InkBox> numbers;
        for (auto it = ink.begin(); it != ink.end(); ++it) {
            const int cx = (it->left + it->right) / 2, cy = (it->top + it->bottom) / 2;
            if (it != dial && cx > dial->left && cx < dial->right && cy > dial->top && cy < dial->bottom)
                numbers.push_back(*it);
        }
        ASSERT_GE(numbers.size(), 3u) << "the scale has numbers";
        for (const InkBox& b : numbers) EXPECT_LE(b.bottom - b.top, radius / 3) << "ink at " << b.left << "," << b.top;
        for (size_t i = 0; i < numbers.size(); ++i)
            for (size_t j = i + 1; j < numbers.size(); ++j) {
                const InkBox &a = numbers[i], &b = numbers[j];
                const bool overlap = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
                EXPECT_FALSE(overlap) << "ink at " << a.left << "," << a.top << " and " << b.left << "," << b.top;
            }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
