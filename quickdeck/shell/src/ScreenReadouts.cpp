/*
 * Draws the readouts beside the graph: a column gauge with a scale, a number with its units, and a
 * message that can wrap over several lines. Their setters store the new state and mostly repaint
 * at once through the canvas. The gauge repaints just its column when only the value changes, the
 * digits choose their font from the texts of the range limits, and the message is laid out anew on
 * each drawing. Texts are measured apart from drawing, so their layout also works while the canvas
 * gives no context.
 */
#include "quickdeck/shell/ScreenReadouts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "GridValues.h"
#include "QuickdeckTexts.h"
#include "app/PBitmap.h"
#include "platform/gui/dc.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

namespace {

constexpr unsigned kGaugeOverlayPicture = 28911;

// The device context texts are measured on: the window's, or the display's while there is no window.
class MeasuringDc {
public:
    // dc_ may point at this object's own display_, so the object must stay where it was made: a
    // copy would point into the first one.
    explicit MeasuringDc(ScreenCanvas* canvas) : dc_(canvas ? canvas->AcquireWindowDC() : nullptr) {
        if (!dc_) {
            display_ = DeviceContext::CreateDisplay();
            dc_ = &display_;
        }
    }
    DeviceContext* operator->() const { return dc_; }
    DeviceContext& operator*() const { return *dc_; }

private:
    DeviceContext display_;
    DeviceContext* dc_;
};

}  // namespace

ColumnGauge::ColumnGauge(ScreenCanvas* canvas, const platform::Rect& rect)
    : canvas_(canvas),
      rect_(rect),
      overlay_(LoadScreenPicture(kGaugeOverlayPicture)),
      barBrush_(Brush::CreateSolid(RGB(200, 0, 0))),
      gridPen_(Pen::Create(PS_SOLID, 1, RGB(214, 214, 214))),
      tickPen_(Pen::Create(PS_SOLID, 3, RGB(0, 0, 0))),
      font_(CreateScreenFont(nullptr, 100, quickdeck_texts::kTextFaceWidgets)) {}

// The narrow part in which the bar moves; the space to its right is for the labels. For a rect
// from 20, 97 to 125, 494 the column runs from 40 to 40 + int(105 * 0.3) = 71 across and from 97
// to 477 down.
platform::Rect ColumnGauge::ColumnRect() const {
    const int left = rect_.left + 20;
    return {left, rect_.top, left + int(rect_.Width() * 0.3), rect_.bottom - 17};
}

// Counts how often 1 must be divided by ten to be no larger than the step: 0.5 gives one decimal,
// 0.05 gives two. The limit of 20 ends the loop for a step of zero or less.
int ColumnGauge::LabelDecimals(double step) {
    if (step >= 1) return 0;
    int decimals = 0;
    for (double d = 1.0; d > step && decimals < 20; d *= 0.1) ++decimals;
    return decimals;
}

void ColumnGauge::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Redraw(true);
}

void ColumnGauge::SetValue(double value) {
    value_ = value;
    // The quick way repaints the column alone. It declines when the last full drawing cannot be
    // built upon, and then everything is drawn.
    if (!RedrawBar()) Redraw(true);
}

void ColumnGauge::SetPictureHidden(bool hidden) {
    pictureHidden_ = hidden;
    Redraw(true);
}

void ColumnGauge::SetRunning(bool running) {
    running_ = running;
    Redraw(true);
}

// With the column from 97 to 477 and a range of -10 to 10, a unit is -19 pixels and zero lies at
// 287, so a value of 5 fills from 192 to 287. A value that is not finite gives two equal ends and
// so no bar.
void ColumnGauge::DrawBar(DeviceContext* dc, const platform::Rect& col, double pixelsPerUnit, int yOfZero) {
    // From 0 to the value, both ends kept strictly inside the column.
    auto inside = [&](int y) { return std::clamp(y, col.top + 1, std::max(col.top + 1, col.bottom - 1)); };
    const int y0 = inside(yOfZero);
    const int y1 = inside(std::isfinite(value_) ? int(value_ * pixelsPerUnit) + yOfZero : yOfZero);
    dc->FillRect({col.left + 1, std::min(y0, y1), col.right - 1, std::max(y0, y1)}, barBrush_);
}

// Takes the limits in either order. A value equal to a limit is on the scale, and NaN fails both
// comparisons and gives 0.
int ColumnGauge::OffScaleOf(double value, double min, double max) {
    if (value > std::max(min, max)) return 1;
    if (value < std::min(min, max)) return -1;
    return 0;
}

// Puts a triangle at the top for a positive side and at the bottom for a negative one, pointing
// towards that end. A column 31 wide gives half = 10 and a height of 12; it is left out where the
// column is under 30 high, too short for it.
void ColumnGauge::DrawOffScaleMark(DeviceContext* dc, const platform::Rect& column, int side) {
    const int half = (column.Width() - 10) / 2;
    if (side == 0 || half < 2 || column.Height() < 2 * half + 10) return;
    const int mid = (column.left + column.right) / 2, height = half + 2;
    const int tip = side > 0 ? column.top + 4 : column.bottom - 5;
    const int base = side > 0 ? tip + height : tip - height;
    const platform::Point triangle[3] = {{mid, tip}, {mid + half, base}, {mid - half, base}};
    const Pen oldPen = dc->SelectPen(Pen::Stock(BLACK_PEN));
    const Brush oldBrush = dc->SelectBrush(Brush::Stock(WHITE_BRUSH));
    dc->Polygon(triangle);
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
}

// Without labels only the ticks are drawn, which is all RedrawBar needs, since it does not erase
// the labels beside the column.
void ColumnGauge::DrawTicks(DeviceContext* dc, const platform::Rect& col, double pixelsPerUnit, int yOfZero,
                            const TextMetrics* labels) {
    const int decimals = LabelDecimals(step_);
    const Pen old = dc->SelectPen(tickPen_);
    screen_grid::ForEachValue(min_, step_, col.top, col.bottom, pixelsPerUnit, yOfZero, [&](double v, int y) {
        dc->MoveTo((col.left + col.right) / 2, y);
        dc->LineTo(col.right - 3, y);
        if (!labels) return;
        const WString label(v, decimals, false);
        const platform::Size size = dc->GetTextExtent(label.View());
        // Centred on the tick, but the topmost label is held down so that it rises above the
        // column by no more than the font's internal leading.
        const int top = std::max(y - size.cy / 2, col.top - labels->internalLeading);
        const int x = (col.right + rect_.right - size.cx) / 2;
        // RedrawBar clears the column's inside and would cut such a label, so the flag forces full
        // drawings.
        if (x < col.right) drawnWhole_ = false;  // a label reaches into the column
        ScreenCanvas::DrawTextAt(dc, x, top, label.View());
    });
    dc->SelectPen(old);
}

bool ColumnGauge::RedrawBar() {
    // Needs a full drawing of the same range still in the buffer, with no label inside the column.
    if (!drawnWhole_ || !canvas_) return false;
    const platform::Rect col = ColumnRect();
    const double pixelsPerUnit = double(col.top - col.bottom) / (max_ - min_);
    if (!std::isfinite(pixelsPerUnit) || !(pixelsPerUnit < 0)) return false;
    DeviceContext* dc = canvas_->BeginUpdate();
    if (!dc) return false;
    // Inside the column lie only the bar, the ticks, the off-scale mark and the overlay: drawn again in that
    // order over white, they give the pixels a full drawing gives.
    const int yOfZero = col.top - int(max_ * pixelsPerUnit);
    dc->FillRect({col.left + 1, col.top + 1, col.right - 1, col.bottom - 1}, Brush::Stock(WHITE_BRUSH));
    DrawBar(dc, col, pixelsPerUnit, yOfZero);
    DrawTicks(dc, col, pixelsPerUnit, yOfZero, nullptr);
    DrawOffScaleMark(dc, col);
    if (!pictureHidden_ && overlay_)
        DrawBitmap(dc, &overlay_, rect_.left + 20, (rect_.top + rect_.bottom) / 2, 0, 0, true, false);
    platform::Rect changed = col;
    changed.Inflate(1, 1);
    // Only the column and a pixel around it go to the window, cut off at the gauge's own rect.
    canvas_->EndDraw(platform::Rect::Intersect(changed, rect_));
    return true;
}

void ColumnGauge::Redraw(bool full) {
    // Cleared before anything can fail: if drawing is held or has no context, the next SetValue
    // does not build on an outdated picture.
    drawnWhole_ = false;
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    if (full) {
        const Font oldFont = dc->SelectFont(font_);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->SetBkMode(TRANSPARENT);
        TextMetrics tm;
        dc->GetTextMetrics(&tm);
        const Pen oldPen = dc->SelectPen(gridPen_);
        const Brush oldBrush = dc->CurrentBrush();

        const platform::Rect col = ColumnRect();
        const double pixelsPerUnit = double(col.top - col.bottom) / (max_ - min_);
        // False for an empty, reversed or NaN range. The empty column is still drawn then, but
        // without grid, bar, ticks or mark.
        const bool drawable = std::isfinite(pixelsPerUnit) && pixelsPerUnit < 0;
        const int yOfZero = drawable ? col.top - int(max_ * pixelsPerUnit) : col.bottom;

        if (drawable)
            screen_grid::ForEachValue(min_, step_, col.top, col.bottom, pixelsPerUnit, yOfZero, [&](double, int y) {
                dc->MoveTo(rect_.left, y);
                dc->LineTo(rect_.right, y);
            });

        dc->SelectPen(Pen::Stock(BLACK_PEN));
        dc->SelectBrush(Brush::Stock(WHITE_BRUSH));
        // The white filling covers the grid lines that were drawn across the full width, so this
        // has to come after them.
        dc->Rectangle(col);

        // Set before DrawTicks, which may take it back. A printed drawing does not count, as it
        // has a white ground and not the screen's background.
        drawnWhole_ = drawable && !canvas_->IsPrinting();
        if (drawable) {
            DrawBar(dc, col, pixelsPerUnit, yOfZero);
            DrawTicks(dc, col, pixelsPerUnit, yOfZero, &tm);
            DrawOffScaleMark(dc, col);
        }

        if (!pictureHidden_ && overlay_)
            DrawBitmap(dc, &overlay_, rect_.left + 20, (rect_.top + rect_.bottom) / 2, 0, 0, true, false);

        dc->SelectPen(oldPen);
        dc->SelectBrush(oldBrush);
        dc->SelectFont(oldFont);
    }
    canvas_->EndDraw(rect_);
}

DigitsReadout::DigitsReadout(ScreenCanvas* canvas, const platform::Rect& rect) : canvas_(canvas), rect_(rect) {
    FitFont();
}

WString DigitsReadout::Text(double value) const {
    WString text(value, decimals_, false);
    text += u' ';
    text += units_;
    return text;
}

// Looks for the largest font in which the texts of both limits fit the box. A value outside the
// range can be wider than what was measured, so the range, units and decimals setters all come
// through here.
void DigitsReadout::FitFont() {
    MeasuringDc dc(canvas_);
    const int innerW = rect_.Width() - 4, innerH = rect_.Height() - 4;
    const int dpi = std::max(1, dc->GetDeviceCaps(LOGPIXELSY));
    const WString widest = Text(max_), lowest = Text(min_);
    // The same texts in the same box fit as before: an open sets the units, the range and the decimals
    // in turn, and each would measure every size from the largest down again.
    for (const FittedSize& f : fitted_)
        if (f.points > 0 && f.dpi == dpi && f.widest.View() == widest.View() && f.lowest.View() == lowest.View()) {
            points_ = f.points;
            font_ = f.font;
            return;
        }
    const ScreenFonts fonts(&*dc, quickdeck_texts::kTextFaceDigits);
    const Font old = dc->CurrentFont();
    points_ = 1;
    font_ = Font();
    // Starts from the size that fills the height: 56 pixels at 96 dpi give 56 * 72 / 96 = 42
    // points. Size 1 is accepted however wide the text is.
    for (int points = innerH * 72 / dpi; points >= 1; --points) {
        Font font = fonts.Make(points * 10);
        dc->SelectFont(font);
        const int width = std::max(dc->GetTextExtent(widest.View()).cx, dc->GetTextExtent(lowest.View()).cx);
        if (width <= innerW || points == 1) {
            points_ = points;
            font_ = font;
            break;
        }
    }
    // The context may be the window's, which the canvas keeps for later measuring, so its font is
    // put back.
    dc->SelectFont(old);
    // The loop did not run because the box is too low for even one point. The one-point font used
    // then is not remembered.
    if (font_.IsNull()) {
        font_ = fonts.Make(10);
        return;
    }
    // The slots are filled in turn, and once all are taken the oldest fit is overwritten.
    fitted_[nextFit_] = FittedSize{widest, lowest, dpi, points_, font_};
    nextFit_ = (nextFit_ + 1) % fitted_.size();
}

void DigitsReadout::SetUnits(const WString& units) {
    units_ = units;
    FitFont();
    Draw();
}

void DigitsReadout::SetDecimals(int decimals) {
    decimals_ = std::clamp(decimals, 0, 15);
    FitFont();
    Draw();
}

void DigitsReadout::SetRange(double min, double max) {
    min_ = min;
    max_ = max;
    FitFont();
    Draw();
}

void DigitsReadout::SetValue(double value) {
    value_ = value;
    Draw();
}

void DigitsReadout::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const Font old = dc->SelectFont(font_);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(OPAQUE);
    // For NaN the text is left out, and the background put back by BeginDraw leaves the readout
    // blank.
    if (!std::isnan(value_))
        ScreenCanvas::DrawTextInRect(dc, Text(value_).View(), rect_, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    dc->SelectFont(old);
    canvas_->EndDraw(rect_);
}

MessageLabel::MessageLabel(ScreenCanvas* canvas, const platform::Rect& rect, int alignment)
    : canvas_(canvas),
      rect_(rect),
      alignment_(alignment),
      font_(CreateScreenFont(nullptr, 120, quickdeck_texts::kTextFaceWidgets)) {}

void MessageLabel::SetText(const WString& text) {
    text_ = text;
    Draw();
}

// An empty area turns wrapping off. Otherwise the area is widened to contain the label's own rect.
// Nothing is repainted here; the next Draw uses it.
void MessageLabel::SetWrapArea(const platform::Rect& area) {
    wrapArea_ = area.IsEmpty() ? platform::Rect{} : platform::Rect::Union(area, rect_);
}

namespace {

// The text broken at blanks into lines no wider than width as the dc's font draws them; a word wider
// than a line is broken where it reaches the edge.
std::vector<std::u16string> WrapMessageWords(const DeviceContext& dc, std::u16string_view text, int width) {
    const auto fits = [&](std::u16string_view s) { return dc.GetTextExtent(s).cx <= width; };
    std::vector<std::u16string> lines;
    std::u16string line;
    size_t at = 0;
    while (at < text.size()) {
        // Blanks are skipped here and one is put back between joined words, so a run of blanks
        // shrinks to one.
        if (text[at] == u' ') {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(u' ', at), text.size());
        std::u16string_view word = text.substr(at, end - at);
        at = end;
        if (!line.empty() && fits(line + u' ' + std::u16string(word))) {
            line += u' ';
            line += word;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has no specified contents, so it is emptied before it is used again.
        line.clear();
        while (!fits(word)) {
            // At least one character is taken even if it is wider than the line, so the loop moves
            // on. What remains of the word starts the next line, where other words can join it.
            size_t n = 1;
            while (n < word.size() && fits(word.substr(0, n + 1))) ++n;
            lines.emplace_back(word.substr(0, n));
            word.remove_prefix(n);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

// Fills lines_ with texts and their places, and sets the font Draw must use with them. A text that
// fits the label's rect, or has no wrap area, stays one line there; a longer one is wrapped in
// shrinking fonts. An empty text gives no lines.
void MessageLabel::LayOut() {
    lines_.clear();
    drawFont_ = font_;
    points_ = 12;
    if (text_.IsEmpty()) return;
    MeasuringDc dc(canvas_);
    const Font old = dc->CurrentFont();
    dc->SelectFont(font_);
    const int oneLineWidth = dc->GetTextExtent(text_.View()).cx;
    if (wrapArea_.IsEmpty() || oneLineWidth <= rect_.Width()) {
        dc->SelectFont(old);
        lines_.push_back({text_, rect_, oneLineWidth});
        return;
    }
    const int width = wrapArea_.Width();
    std::vector<std::u16string> lines;
    int lineHeight = 0;
    for (int points = 12; points >= kSmallestPoints; --points) {
        Font font = points == 12 ? font_ : CreateScreenFont(nullptr, points * 10, quickdeck_texts::kTextFaceWidgets);
        dc->SelectFont(font);
        TextMetrics tm;
        dc->GetTextMetrics(&tm);
        // Kept at 1 or more because the area's height is divided by it below.
        lineHeight = std::max<int>(1, tm.height);
        lines = WrapMessageWords(*dc, text_.View(), width);
        drawFont_ = font;
        points_ = points;
        // Stops at the first size whose lines fit the height. If none does, the lines of the
        // smallest size remain and are cut down below.
        if (int(lines.size()) * lineHeight <= wrapArea_.Height()) break;
    }
    // Even the smallest font may not take it all: the lines that fit, the last one ending in an ellipsis.
    const size_t room = size_t(std::max(1, wrapArea_.Height() / lineHeight));
    if (lines.size() > room) {
        lines.resize(room);
        std::u16string& last = lines.back();
        while (!last.empty() && dc->GetTextExtent(last + u"\u2026").cx > width) last.pop_back();
        last += u"\u2026";
    }
    // Centres the block: two lines of 20 in an area 60 high start 10 below its top.
    const int top = wrapArea_.top + (wrapArea_.Height() - int(lines.size()) * lineHeight) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int y = top + int(i) * lineHeight;
        lines_.push_back(
            {WString(lines[i]), {wrapArea_.left, y, wrapArea_.right, y + lineHeight}, dc->GetTextExtent(lines[i]).cx});
    }
    dc->SelectFont(old);
}

// Lays the text out first, because the area to erase depends on where the new lines fall.
void MessageLabel::Draw() {
    LayOut();
    platform::Rect covers = rect_;
    for (const Line& line : lines_) covers = platform::Rect::Union(covers, line.rect);
    // The lines of a longer text before this one are erased with it.
    const platform::Rect erase = platform::Rect::Union(covers, drawn_);
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(erase) : nullptr;
    if (!dc) return;
    // Updated only once there is a context: if drawing was held, the old lines are still on screen
    // and the next Draw must erase them.
    drawn_ = covers;
    const Brush oldBrush = dc->SelectBrush(Brush::Stock(WHITE_BRUSH));
    const Pen oldPen = dc->SelectPen(Pen::Stock(BLACK_PEN));
    dc->SelectFont(drawFont_);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    const uint32_t align = alignment_ == kRight ? DT_RIGHT : alignment_ == kCentred ? DT_CENTER : DT_LEFT;
    for (const Line& line : lines_)
        ScreenCanvas::DrawTextInRect(dc, line.text.View(), line.rect, align | DT_VCENTER | DT_SINGLELINE);
    // Leaves a stock font selected, so the context no longer holds drawFont_ when the next layout
    // replaces it.
    dc->SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    canvas_->EndDraw(erase);
}
