// The pulse signal of a run as a green line on black, in pages of 5 seconds: the plot shows 5.2 s from
// the page start, and a sample beyond 5 s past it turns to the next page. Labels count 0 to 5 on
// every page; no axis lines.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class RunSeries;
class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
}

class SweepGraph {
public:
    SweepGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetRange(double min, double max, double step);
    void SetTitle(const WString& title);
    // The run shown (not owned), or null; back to the first page.
    void SetRun(RunSeries* run);
    void Draw();
    // The sample (already in the run) at `time`: the next page when it lies more than 5 s past the page
    // start, else the newest segment straight onto the window. Always 1.
    int AddPoint(double time, double value);
    // The line from sample index - 1 to sample index; without a context, onto the window.
    void DrawSegment(platform::gui::DeviceContext* dc, int index);

    const platform::Rect& GetRect() const { return rect_; }
    const platform::Rect& PlotRect() const { return plot_; }
    RunSeries* Run() const { return run_; }
    double PageStart() const { return pageStart_; }
    int PlotLeft() const { return plotLeft_; }
    int YOfZero() const { return yOfZero_; }
    double XScale() const { return xScale_; }
    double YScale() const { return yScale_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    const WString& Title() const { return title_; }
    // Where a sample lies on the window.
    platform::Point PointOf(double time, double value) const;

private:
    RunSeries* run_ = nullptr;
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::Rect plot_;
    int plotLeft_ = 0;
    int yOfZero_ = 0;
    double min_ = 0.0;
    double max_ = 40.0;
    double step_ = 2.0;
    WString title_;
    double pageStart_ = 0.0;
    double xScale_ = 1.0;
    double yScale_ = -1.0;
    platform::gui::Pen gridPen_;
    platform::gui::Pen dataPen_;
    platform::gui::Font font_;
};
