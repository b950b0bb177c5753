// The readouts of the full-screen programs: a vertical column gauge that doubles as a value axis, the
// large digital readout and a one-line message. Each draws into the canvas's back buffer over the
// background and copies only its own rectangle to the window; every setter redraws at once.
#pragma once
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

protected:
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

    ScreenCanvas* canvas_;
    platform::Rect rect_;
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

    void SetText(const WString& text);
    void Draw();

    const platform::Rect& GetRect() const { return rect_; }
    const WString& Text() const { return text_; }

private:
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    WString text_;
    int alignment_;
    platform::gui::Font font_;
};
