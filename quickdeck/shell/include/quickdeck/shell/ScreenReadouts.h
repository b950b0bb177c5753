// The readouts of the full-screen programs: a vertical column gauge that doubles as a value axis, the
// large digital readout and a message line. Each draws into the canvas's back buffer over the
// background and copies only its own rectangle to the window; every setter redraws at once.
#pragma once
#include <array>
#include <vector>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
}

class ColumnGauge {
public:
    ColumnGauge(ScreenCanvas* canvas, const platform::Rect& rect);
    virtual ~ColumnGauge() = default;

    void SetRange(double min, double max, double step);
    // A value that is not a number fills nothing: there is no reading.
    void SetValue(double value);
    void SetPictureHidden(bool hidden);
    // Whether a run is active: kept for screens that draw the gauge their own way.
    void SetRunning(bool running);
    // full: grid, column, bar, ticks, labels and overlay; else the background alone. A screen's own
    // gauge draws its own shape over the same range, value, pens and picture.
    virtual void Redraw(bool full);

    // Decimals of the labels for a grid step: none from 1 up, else the times 1.0 is multiplied by 0.1
    // until it is no more than the step.
    static int LabelDecimals(double step);

    const platform::Rect& GetRect() const { return rect_; }
    // The column inside the gauge (its left 20 pixels in, 0.3 of the width, 17 pixels short of the bottom).
    platform::Rect ColumnRect() const;
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    double Value() const { return value_; }
    bool IsPictureHidden() const { return pictureHidden_; }
    bool IsRunning() const { return running_; }

    // Where the value lies beyond the scale: 1 above the maximum, -1 below the minimum, 0 on it or no value.
    int OffScale() const { return OffScaleOf(value_, min_, max_); }
    static int OffScaleOf(double value, double min, double max);
    // A value beyond the scale is marked inside the end of the column it lies beyond (the bar stops short
    // of it): a white triangle with a black edge pointing out of that end (side as OffScale answers). Every
    // gauge of the full-screen programs marks it so, whether or not it is a column gauge.
    static void DrawOffScaleMark(platform::gui::DeviceContext* dc, const platform::Rect& column, int side);

protected:
    void DrawOffScaleMark(platform::gui::DeviceContext* dc, const platform::Rect& column) const {
        DrawOffScaleMark(dc, column, OffScale());
    }

    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::gui::Bitmap overlay_;
    platform::gui::Brush barBrush_;
    platform::gui::Pen gridPen_;
    platform::gui::Pen tickPen_;
    platform::gui::Font font_;
    double min_ = 0.0;
    double max_ = 1.25;
    double step_ = 0.1;
    double value_ = 0.0;
    bool pictureHidden_ = false;
    bool running_ = false;

private:
    // The bar drawn again inside the column over the last full drawing: the same pixels as a full
    // redraw, for a fraction of its cost. False when that drawing cannot be relied on.
    bool RedrawBar();
    void DrawBar(platform::gui::DeviceContext* dc, const platform::Rect& col, double pixelsPerUnit, int yOfZero);
    void DrawTicks(platform::gui::DeviceContext* dc, const platform::Rect& col, double pixelsPerUnit, int yOfZero,
                   const platform::gui::TextMetrics* labels);

    bool drawnWhole_ = false;  // the back buffer holds the last full drawing, its labels clear of the column
};

class DigitsReadout {
public:
    DigitsReadout(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetUnits(const WString& units);
    void SetDecimals(int decimals);
    void SetRange(double min, double max);
    // A value that is not a number shows nothing: there is no reading.
    void SetValue(double value);
    void Draw();

    const platform::Rect& GetRect() const { return rect_; }
    // The fitted font's size in points: the largest at which "<maximum> <units>" and "<minimum> <units>"
    // fit the rectangle less 2 pixels a side, 1 at the least.
    int FontPoints() const { return points_; }
    double Value() const { return value_; }
    const WString& Units() const { return units_; }
    int Decimals() const { return decimals_; }
    // The value with the decimals, a blank and the units.
    WString Text(double value) const;

private:
    void FitFont();

    // The last few fits in this rectangle: the texts measured, the resolution, the size they took and its
    // font (the program's language, which gives the face, stays while it runs).
    struct FittedSize {
        WString widest, lowest;
        int dpi = 0;
        int points = 0;
        platform::gui::Font font;
    };

    ScreenCanvas* canvas_;
    platform::Rect rect_;
    std::array<FittedSize, 4> fitted_;
    size_t nextFit_ = 0;
    WString units_;
    platform::gui::Font font_;
    int points_ = 1;
    int decimals_ = 1;
    double value_ = 0.0;
    double min_ = 0.0;
    double max_ = 1.0;
};

class MessageLabel {
public:
    enum : int { kLeft = 0, kRight = 1, kCentred = 2 };
    MessageLabel(ScreenCanvas* canvas, const platform::Rect& rect, int alignment);

    // The smallest font a wrapped text is set in, in points (the label's own is 12).
    static constexpr int kSmallestPoints = 8;

    void SetText(const WString& text);
    // Where a text too long for the one line may go: it wraps at blanks into the lines this rectangle
    // (which holds the label's) can take, in a font made smaller point by point until every line fits.
    // Empty (the default): the text stays on the one line, cut at its end.
    void SetWrapArea(const platform::Rect& area);
    void Draw();

    const platform::Rect& GetRect() const { return rect_; }
    const platform::Rect& WrapArea() const { return wrapArea_; }
    const WString& Text() const { return text_; }

    // One line of the last drawing: its text, the rectangle it was drawn in and the text's width there
    // (wider than the rectangle: the text is cut).
    struct Line {
        WString text;
        platform::Rect rect;
        int width = 0;
    };
    const std::vector<Line>& DrawnLines() const { return lines_; }
    // The size of the last drawing's font in points.
    int DrawnPoints() const { return points_; }

private:
    // Lays the text out for the next drawing: lines_, points_ and the font to draw them in.
    void LayOut();

    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::Rect wrapArea_;
    WString text_;
    int alignment_;
    platform::gui::Font font_;
    platform::gui::Font drawFont_;  // font_, or a smaller one for a wrapped text
    std::vector<Line> lines_;
    int points_ = 12;
    platform::Rect drawn_;  // what the last drawing covered, erased by the next
};
