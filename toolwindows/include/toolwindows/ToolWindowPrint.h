// The page of the calculator's and the curve-fit window's printouts: a page in points with 36-point
// margins, the header (file name, title, date and time, rule, page number) and body items placed one
// below the other, indented 36 points, each left for the next page when it does not fit.
#pragma once
#include <string>
#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/docview.h"

class ToolPrintPage {
public:
    static constexpr int kMargin = 36, kIndent = 36, kGap = 8;
    static constexpr int kMaxPages = 9;

    // Maps the context to points and draws the header; y is then the body's start.
    ToolPrintPage(platform::gui::DeviceContext& dc, const platform::gui::PrintInfo& info, const std::u16string& title);

    // A heading at the left margin, 4 points below y; y moves down by the height of "X" plus 8. False (and
    // nothing drawn) when asked to check the room and one line does not fit.
    bool Heading(const std::u16string& text, bool checkRoom);
    // One item: drawn and true when it fits; false when it is left for the next page. An item taller than
    // a whole page body is drawn alone on its page, cut at the bottom margin (true: it is done).
    bool Item(const std::u16string& text);

    int bodyTop = 0;
    int y = 0;
    int bottom = 0;
    int right = 0;
    // What the page holds, in order (headings and items).
    std::vector<std::u16string> placed;

private:
    platform::gui::DeviceContext& dc_;
    bool empty_ = true;  // no item on the page yet
};

// Told what the tool windows print: Started as a printout is prepared, then each page's contents (the
// headings and items placed, in order). None is installed in the program; null removes it.
class ToolPrintListener {
public:
    virtual ~ToolPrintListener() = default;
    virtual void Started() = 0;
    virtual void Printed(const std::vector<std::u16string>& placed) = 0;
};
void SetToolPrintListener(ToolPrintListener* listener);
ToolPrintListener* GetToolPrintListener();
