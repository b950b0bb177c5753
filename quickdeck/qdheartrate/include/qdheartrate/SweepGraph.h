// The pulse signal of a run as a green line on black, in pages of 5 seconds: the plot shows 5.2 s from
// the page start, and a sample beyond 5 s past it turns to the next page. Labels count 0 to 5 on
// every page; no axis lines.
#pragma once
#include "quickdeck/shell/RunGraph.h"

class SweepGraph : public RunGraph {
public:
    SweepGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    // The sample (already in the run) at `time`: the next page when it lies more than 5 s past the page
    // start, else the newest segment straight onto the window. Always 1.
    int AddPoint(double time, double value);

    double PageStart() const { return timeOrigin_; }

protected:
    // Back to the first page.
    void RunChanged() override { timeOrigin_ = 0.0; }
    void DrawPlot(platform::gui::DeviceContext* dc, const platform::gui::TextMetrics& tm) override;
};
