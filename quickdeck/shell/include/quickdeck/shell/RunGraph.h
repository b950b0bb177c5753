// What every graph of a run on the full-screen screens shares: its place and plot, the value range and
// title, the run shown, where a sample lies on the window, the drawing into the back buffer (font and
// grid pen chosen, text transparent and black, all given back after) and the newest segment drawn
// straight onto the window. Each graph draws its own plot on top.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class RunSeries;
class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
}

class RunGraph {
public:
    virtual ~RunGraph();
    RunGraph(const RunGraph&) = delete;
    RunGraph& operator=(const RunGraph&) = delete;

    // Each redraws.
    void SetRange(double min, double max, double step);
    void SetTitle(const WString& title);
    // The run shown (not owned), or null.
    void SetRun(RunSeries* run);
    void Draw();
    // The line from sample index - 1 to sample index; without a context, onto the window.
    void DrawSegment(platform::gui::DeviceContext* dc, int index);
    // Where a sample lies on the window.
    platform::Point PointOf(double time, double value) const;

    const platform::Rect& GetRect() const { return rect_; }
    const platform::Rect& PlotRect() const { return plot_; }
    RunSeries* Run() const { return run_; }
    int PlotLeft() const { return plotLeft_; }
    int YOfZero() const { return yOfZero_; }
    double XScale() const { return xScale_; }
    double YScale() const { return yScale_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    const WString& Title() const { return title_; }

protected:
    // The plot's left edge stands plotInset pixels right of the plot's.
    RunGraph(ScreenCanvas* canvas, const platform::Rect& rect, const platform::Rect& plot, int plotInset,
             platform::gui::Pen gridPen, platform::gui::Pen dataPen, platform::gui::Font font);

    // Once the back buffer is had, before anything is chosen into it.
    virtual void BeginPlot() {}
    virtual void DrawPlot(platform::gui::DeviceContext* dc, const platform::gui::TextMetrics& tm) = 0;
    // Once the back buffer went to the window.
    virtual void EndPlot() {}
    // The run changed; the graph is redrawn next.
    virtual void RunChanged() {}

    // The vertical scale for the range from the plot's top down to bottom (-1 for an empty or
    // upside-down range); with placeZero, the row of 0 follows from the maximum at the plot's top.
    void ScaleValues(int bottom, bool placeZero);
    // The rectangle the run's line (one pixel inside it) and what is drawn onto the window are clipped to.
    platform::Rect LineClip() const;

    ScreenCanvas* canvas_;
    RunSeries* run_ = nullptr;
    platform::Rect rect_;
    platform::Rect plot_;
    int plotLeft_ = 0, yOfZero_ = 0;
    double min_ = 0.0, max_ = 40.0, step_ = 2.0;
    WString title_;
    double xScale_ = 1.0, yScale_ = -1.0;
    // x counts seconds from timeOrigin_; PointOf moves by pointShift_, a drawn segment further by lineShift_.
    double timeOrigin_ = 0.0;
    platform::Point pointShift_{0, 0};
    platform::Point lineShift_{0, 0};
    // The line is clipped to the plot, else to the whole graph.
    bool clipToPlot_ = false;
    platform::gui::Pen gridPen_;
    platform::gui::Pen dataPen_;
    platform::gui::Font font_;
};
