// Putting a graph on the LCD: the background, the incremental plotting step run from the window's idle
// calls (live autoscroll, markers and lines, area and point records), the later layered stages, autoscale.
#include <algorithm>
#include <cmath>

#include "fw/apps/graph_view.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// The values index layers and give the drawing order from bottom to top. Refresh and DrawStages
// compare them with <=, so changing the order changes which stages are redrawn.
enum Layer { kBase = 0, kData = 1, kTools = 2, kLabels = 3, kNotes = 4 };

}  // namespace

// Only marks the background and what lies above it; the drawing happens at the next Refresh.
void GraphView::InvalidateBase() {
    if (layers[kBase]) {
        layers[kBase]->dirty = 1;
        layers[kBase]->MarkFollowersDirty();
    }
}

// Draws all that does not depend on the data, then restarts the data with Replot(false). The curve
// itself follows step by step from OnIdle.
void GraphView::DrawBackground() {
    if (!shown || !canvas) return;
    canvas->FlushLayer(true);
    UpdateAxisThickness();
    if (!layers[kBase]) CreateLayers(rect);
    canvas->SetBackColor(0);
    canvas->SelectLayer(layers[kBase]);
    canvas->EraseRect(rect);
    GraphAxis& X = *panes[0].xAxis;
    GraphAxis& Y = *panes[0].yAxis;
    GraphAxis& Y2 = *panes[1].yAxis;
    const bool two = mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs;
    // The ticks must be worked out before the grid and the labels, which use their count and
    // offsets.
    X.ComputeTicks();
    Y.ComputeTicks();
    if (two) Y2.ComputeTicks();
    GuiRect clip = panes[0].dataRect;
    // Two stacked graphs need one clip from the top of the upper to the bottom of the lower. With
    // Y starting at 10 and Y2 at 60 with length 40, the height is 60 + 40 - 10 = 90.
    if (mode == kGraphTwoGraphs)
        clip = {X.pixelStart, Y.pixelStart, int16_t(X.pixelLength),
                int16_t(Y2.pixelStart + Y2.pixelLength - Y.pixelStart)};
    canvas->ToDeviceRect(clip);
    canvas->SetPenColor(3);
    if (gridStyle == 2) {
        for (const GraphAxis* y : {&Y, mode == kGraphTwoGraphs ? &Y2 : nullptr}) {
            if (!y) continue;
            // One dot for each crossing of an X and a Y tick. Tick 0 counts too, hence <=, and
            // kMaxTicks keeps the index inside the offset arrays. Y offsets are measured upwards
            // from the bottom of the axis.
            for (int i = 0; i <= X.tickCount && i < kMaxTicks; ++i)
                for (int j = 0; j <= y->tickCount && j < kMaxTicks; ++j)
                    canvas->SetPixel(X.pixelStart + X.tickOffsets[i],
                                     y->pixelStart + y->pixelLength - y->tickOffsets[j]);
        }
    } else if (gridStyle == 1) {
        Y.DrawGrid(X, originLines);
        if (mode == kGraphTwoGraphs) Y2.DrawGrid(X, originLines);
    }
    canvas->ResetClip();
    // Axis lines: black where the other axis starts at exactly 0 (the line is then the zero line).
    auto axisLines = [&](const GraphAxis& y, bool fromBand) {
        const int yb = y.pixelStart + y.pixelLength;
        canvas->SetPenColor(y.minimum == 0 ? 3 : 2);
        const int left = fromBand ? y.labelBand.x : X.labelBand.x;
        canvas->DrawLine(left, yb, X.labelBand.x + X.labelBand.width, yb);
        canvas->SetPenColor(X.minimum == 0 ? 3 : 2);
        const int bx = y.labelBand.x + y.labelBand.width;
        canvas->DrawLine(bx, yb, bx, y.pixelStart + 2);
    };
    axisLines(Y, mode == kGraphTwoGraphs);
    if (mode == kGraphTwoGraphs) axisLines(Y2, true);
    if (mode == kGraphTwoMeasurements) {
        canvas->SetPenColor(2);
        canvas->DrawLine(Y2.labelBand.x, Y2.pixelStart + Y2.pixelLength, Y2.labelBand.x, Y2.pixelStart);
    }
    canvas->SetPenColor(3);
    if (showXTickLabels) {
        // Cleared first, so that afterwards it tells whether this drawing of the labels changed
        // the unit and the axis titles need an update.
        X.unitChanged = false;
        X.DrawTickLabels(false, scopeMode);
        if (X.unitChanged) UpdateLabels();
    }
    if (showYTickLabels) {
        Y.DrawTickLabels(false, false);
        if (two) Y2.DrawTickLabels(false, false);
    }
    // The frame lies one pixel outside the graph: x 10 with width 100 gives a box from 9 with
    // width 102.
    if (frame)
        canvas->DrawRect({int16_t(rect.x - 1), int16_t(rect.y - 1), int16_t(rect.width + 2), int16_t(rect.height + 2)});
    canvas->FlushLayer(true);
    Replot(false);
}

// Handles the lowest dirty layer and returns, because redrawing it makes those above it due as
// well. For the upper layers it only sets requests, which DrawStages carries out from a later
// OnIdle.
void GraphView::Refresh() {
    if (!shown || !canvas) return;
    // A missing or dirty background, or one without a saved picture, makes everything above it
    // useless, so the whole graph starts again.
    if (!layers[kBase] || !layers[kBase]->bits || layers[kBase]->dirty) {
        DrawBackground();
        return;
    }
    for (int i = kData; i <= kNotes; ++i) {
        if (!layers[i] || !layers[i]->dirty) continue;
        if (i == kData) {
            Replot(false);
        } else {
            if (i <= kTools) cursorRequest |= 15;
            labelDirty |= 0xFF;
            notesRequest = true;
        }
        return;
    }
    // Nothing dirty: the saved picture goes back on the screen.
    canvas->SelectLayer(layers[kNotes]);
    canvas->FlushLayer(true);
}

// Throws away what the last pass collected and sets the panes back to their first visible row.
// With refreshNow it goes through Refresh, which comes back here with false, so the restart itself
// is done once.
void GraphView::Replot(bool refreshNow) {
    if (layers[kData]) {
        layers[kData]->dirty = 1;
        layers[kData]->MarkFollowersDirty();
    }
    areaColumns.clear();
    points.clear();
    HideNoteMarkers();
    if (refreshNow) {
        Refresh();
        return;
    }
    ReplotData();
    cursorRequest |= 15;
    readoutFlags |= 3;
    labelDirty |= 0xFF;
    notesRequest = true;
}

// Gives the range in rising order. On failure, or if an end is not finite, a and b are left
// untouched and the caller uses its own fallback.
bool GraphView::RangeOf(GraphPane& pane, uint16_t column, uint16_t run, float& a, float& b) {
    if (!pane.source) return false;
    float lo = 0, hi = 0;
    if (!pane.source->GetRange(column, run, lo, hi) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    a = std::min(lo, hi);
    b = std::max(lo, hi);
    return true;
}

// A group's X is not taken as rising with the row, so a point beyond the right edge does not prove
// that the later ones are outside too.
bool GraphView::XGrowsWithIndex(GraphPane& pane) { return pane.source && pane.source->kind() != kSourceGroup; }

// Reads no points; it sets where PlotPane begins and which rows belong to the visible X range.
void GraphView::ReplotData() {
    GraphAxis& X = *panes[0].xAxis;
    for (GraphPane& p : panes) {
        if (!p.source) continue;
        // The third value is the X distance per pixel: a span of 10 over 100 pixels gives 0.1. The
        // lower limit of 1 avoids a division by zero before the axis has a length.
        p.source->SetXRange(X.minimum, X.minimum + X.span, X.span / float(std::max<uint16_t>(X.pixelLength, 1)),
                            X.pixelLength);
        const int32_t first = p.source->FindIndex(p.run, X.minimum);
        const int32_t last = p.source->FindIndex(p.run, X.minimum + X.span);
        // A negative result from FindIndex becomes row 0, since the rows are kept unsigned.
        p.firstVisibleIndex = uint32_t(std::max(0, first));
        p.lastIndex = uint32_t(std::max(0, last));
        p.nextIndex = p.firstVisibleIndex;
        p.firstVisibleFound = false;
        p.receiving = true;
        // atEdge has to be cleared along with finished, or PlotStep would not resume this pane
        // when new samples arrive.
        p.finished = p.atEdge = false;
        p.restart = true;
    }
}

// Leaves background and curve alone and has the tools, labels and notes drawn again. Without
// refreshNow the next OnIdle does the work.
void GraphView::InvalidateTools(bool refreshNow) {
    if (layers[kTools]) {
        layers[kTools]->dirty = 1;
        layers[kTools]->MarkFollowersDirty();
    }
    if (refreshNow) {
        Refresh();
        return;
    }
    cursorRequest |= 15;
    readoutFlags |= 3;
    labelDirty |= 0xFF;
    notesRequest = true;
}

// The panes are told apart by shape as well as shade: the active one gets a filled cross, the
// other four single pixels around an empty centre.
void GraphView::DrawMarker(bool activePane, int px, int py) {
    if (activePane) {
        canvas->DrawLine(px - 1, py, px + 2, py);
        canvas->DrawLine(px, py - 1, px, py + 2);
        canvas->SetPixel(px - 1, py - 1);
    } else {
        canvas->SetPixel(px, py - 1);
        canvas->SetPixel(px - 1, py);
        canvas->SetPixel(px + 1, py);
        canvas->SetPixel(px, py + 1);
    }
}

// Reads and draws one batch of at most kPointsPerStep points and keeps its place in nextIndex for
// the next call. It returns true if points were read, and sets rescaled if an axis had to grow, in
// which case the picture must be started over.
bool GraphView::PlotPane(GraphPane& p, bool& rescaled) {
    if (!p.source || !p.receiving) {
        p.receiving = false;
        return false;
    }
    const bool isActive = &p == active;
    float buffer[2 * kPointsPerStep];
    uint32_t position = p.nextIndex;
    uint16_t got = 0;
    p.source->ReadPoints(position, p.run, buffer, kPointsPerStep, got);
    // The buffer holds two floats for each of kPointsPerStep points; a larger count must not lead
    // the loop past its end.
    got = std::min<uint16_t>(got, kPointsPerStep);
    p.receiving = got > 0;
    if (p.cursorB.visible) p.cursorB.MoveTo(p.cursorB.index, xIsLabel);
    if (!got) {
        p.finished = true;
        // The pass is complete only when neither pane has more to read, so one pane finishing
        // early does not start the later stages.
        if (plottedThisPass && !panes[0].receiving && !panes[1].receiving) passComplete = true;
        return false;
    }
    plottedThisPass = true;
    // The data layer is selected only if it is not already the one being drawn on, so a curve can
    // grow over several steps. If it was dirty, dataRestarted tells the later stages that the
    // curve begins anew.
    if (!canvas->HasActiveLayer(layers[kData]) || !layers[kData]->active) {
        if (layers[kData]->dirty) dataRestarted = true;
        canvas->SelectLayer(layers[kData]);
    }
    canvas->SetPenColor(isActive ? 3 : 2);
    canvas->ToDeviceRect(p.dataRect);
    GraphAxis& X = *p.xAxis;
    GraphAxis& Y = *p.yAxis;
    // Width and height of one pixel in axis units; points closer than this cannot be told apart on
    // the screen.
    const float dx = X.span / float(std::max<uint16_t>(X.pixelLength, 1));
    const float dy = Y.span / float(std::max<uint16_t>(Y.pixelLength, 1));
    float lastX = -1, lastY = -1;
    const GuiRect& area = p.dataRect;
    for (uint16_t i = 0; i < got; ++i) {
        const uint32_t index = p.nextIndex;
        float x = buffer[2 * i];
        const float y = buffer[2 * i + 1];
        // With a text X column the rows are spaced evenly, so row 0 stands at x = 1.
        if (xIsLabel) x = float(index + 1);
        if (std::isnan(x) || std::isnan(y)) {
            // A cell without a value (an empty cell of a typed-in column): a gap in the line.
            p.restart = true;
            // The row must be counted before the continue, or the next step would read the same
            // empty cell again.
            p.nextIndex = index + 1;
            continue;
        }
        bool stop = false;
        // Skips a point less than a pixel from the last one plotted, in both directions. The
        // comparison is not with the last one read, so a slow drift still adds up until it shows.
        // The row is counted and its note marked all the same.
        if (std::fabs(x - lastX) < dx && std::fabs(y - lastY) < dy) {
            MarkRow(p, index, X.ValueToPixel(x), Y.ValueToPixel(y), true);
            p.nextIndex = index + 1;
            continue;
        }
        if (autoscaleWhileSampling) {
            // The run's range is asked only when a point falls outside: it may cost a pass over the run.
            const bool xTests = !scopeMode || p.source->kind() == kSourceGroup;
            float a = 0, b = 0;
            if (xTests && x > X.minimum + X.span) {
                const float xr = RangeOf(p, 0, p.run, a, b) ? b : x;
                // Half the old span is added beyond the largest value. With X from 0 to 10 and a
                // largest value of 12, the new span is 12 + 5 - 0 = 17.
                X.SetRange(X.minimum, xr + X.span / 2 - X.minimum);
                p.restart = rescaled = true;
                stop = true;
            } else if (xTests && x < X.minimum) {
                const float xr = RangeOf(p, 0, p.run, a, b) ? a : x;
                const float maximum = X.minimum + X.span;
                // A third of the span is added below and the right end stays put. With X from 0 to
                // 9 and a smallest value of -3, the new minimum is -6 and the span 15.
                const float m = xr - X.span / 3;
                X.SetRange(m, maximum - m);
                p.restart = rescaled = true;
            }
            if (!stop) {
                if (y > Y.minimum + Y.span) {
                    const float yr = RangeOf(p, 1, p.run, a, b) ? b : y;
                    // Y grows by a third of its span, upwards here and downwards in the branch
                    // below: from 0 to 9 with a largest value of 12, the span becomes 12 + 3 = 15.
                    Y.SetRange(Y.minimum, yr + Y.span / 3 - Y.minimum);
                    stop = true;
                } else if (y < Y.minimum) {
                    const float yr = RangeOf(p, 1, p.run, a, b) ? a : y;
                    const float maximum = Y.minimum + Y.span;
                    const float m = yr - Y.span / 3;
                    Y.SetRange(m, maximum - m);
                    stop = true;
                }
                if (stop) {
                    p.restart = rescaled = true;
                    // Locked Y axes must keep the same range, so the change is copied to the other
                    // pane's axis before anything is redrawn.
                    if (lockY)
                        for (GraphPane& o : panes)
                            if (o.yAxis != &Y) o.yAxis->CopyRange(Y);
                }
            }
            if (stop) break;
        } else if (x > X.minimum + X.span && XGrowsWithIndex(p)) {
            // X rises with the row here, so nothing further can be visible. atEdge keeps PlotStep
            // from waking this pane for each new sample.
            p.receiving = false;
            p.finished = p.atEdge = true;
            break;
        }
        // A scope sweep of a group ends after its 300th index.
        if (scopeMode && sampling && p.source->kind() == kSourceGroup && index >= 300) {
            // The current point is still drawn; the check at the end of the loop then leaves.
            p.receiving = false;
            p.finished = true;
            sweepRefresh = true;
        }
        lastX = x;
        lastY = y;
        const int px = X.ValueToPixel(x), py = Y.ValueToPixel(y);
        // Distances are measured from the last pixel drawn, not from the last point read, and are
        // compared squared to avoid a root.
        const int ddx = px - p.lastPixel[0], ddy = py - p.lastPixel[1];
        const int d2 = ddx * ddx + ddy * ddy;
        const bool inside = px >= area.x && px < area.x + area.width && py >= area.y && py < area.y + area.height;
        if (inside && !p.firstVisibleFound) {
            p.firstVisibleIndex = index;
            p.firstVisibleFound = true;
        }
        bool drawn = false;
        // The first point of a pass, or after a gap, has no predecessor to join. The slope history
        // starts again with this point alone, and -1 marks that no slope has been drawn yet.
        if (p.restart) {
            canvas->SetPixel(px, py);
            p.restart = false;
            drawn = true;
            if (isActive && p.tool == kToolDerivative) {
                derivX[2] = x;
                derivY[2] = y;
                derivCount = 1;
                derivPixel[0] = derivPixel[1] = -1;
            }
        } else if (isActive) {
            if (px != p.lastPixel[0] || py != p.lastPixel[1]) {
                const int lo = std::min<int>(p.lastPixel[0], px), hi = std::max<int>(p.lastPixel[0], px);
                // Records the curve's height at each odd column between the two pixels, for the
                // area shading. From (10, 50) to (14, 58) these are column 11 at 52 and 13 at 56.
                // On a vertical step the loop does not run, so px - lastPixel[0] is never zero in
                // the division.
                for (int j = lo | 1; j < hi; j += 2) {
                    if (j < X.pixelStart) continue;
                    areaColumns.push_back(int16_t(j));
                    areaColumns.push_back(
                        int16_t(p.lastPixel[1] + (py - p.lastPixel[1]) * (j - p.lastPixel[0]) / (px - p.lastPixel[0])));
                }
                if (p.tool == kToolDerivative) ExtendDerivative(p, x, y);
                // Points within 2 pixels get no line, but the point still becomes the new last
                // pixel.
                if (lines && d2 > 4) canvas->DrawLine(p.lastPixel[0], p.lastPixel[1], px, py, false, true);
                drawn = true;
            }
        } else if (d2 > 15) {
            if (lines) canvas->DrawLine(p.lastPixel[0], p.lastPixel[1], px, py, false, true);
            drawn = true;
        }
        if (drawn) {
            p.lastPixel[0] = int16_t(px);
            p.lastPixel[1] = int16_t(py);
            if (markers) DrawMarker(isActive, px, py);
            if (inside) {
                // Only points drawn inside the plot are remembered, each with its row, so a pixel
                // can be traced back to the data.
                points.push_back({int16_t(px), int16_t(py), index});
                MarkRow(p, index, px, py, true);
            }
        }
        if (xIsLabel) DrawRowLabel(p, index, px, py);
        if (sampling && p.receiving) p.lastIndex = index;
        p.nextIndex = index + 1;
        if (!p.receiving) break;
    }
    canvas->ResetClip();
    // While following, cursor A sits on the last row read, hence nextIndex - 1; the test for 0
    // keeps that from wrapping around. After a rescale the move is left to the new pass.
    if (!rescaled && p.index == 0 && followNewest && p.nextIndex > 0) {
        p.cursorA.MoveTo(p.nextIndex - 1, xIsLabel);
        cursorRequest |= 5;
    }
    return true;
}

// A text X column's entry for the row, centred 2 pixels below the point (the group's X member holds it).
void GraphView::DrawRowLabel(const GraphPane& p, uint32_t index, int px, int py) {
    // Both casts give null for other kinds of source, so a pane without a typed-in X column in a
    // group draws nothing here.
    auto* group = dynamic_cast<DataSourceGroup*>(p.source);
    auto* column = group ? dynamic_cast<UserDataSource*>(group->GetMember(int(group->xMember()))) : nullptr;
    if (!column) return;
    const WString text = column->GetEntryText(index);
    if (text.IsEmpty()) return;
    // The 4 extra pixels leave 2 on each side of the text, and half the width to the left of px
    // centres it.
    const int w = canvas->TextWidth(text.c_str()) + 4;
    canvas->DrawText(text.c_str(), {int16_t(px - w / 2), int16_t(py + 2), int16_t(w), int16_t(RowHeight())},
                     kTextCenter | kTextTransparent);
}

// The slope over the last three points, at their middle x on the pane's own Y scale, joined in dark grey.
void GraphView::ExtendDerivative(GraphPane& p, float x, float y) {
    // Moves the last three points down by one place and puts the new one in the third. For (1, 2),
    // (2, 5), (3, 8) the slope is (8 - 2) / (3 - 1) = 3, drawn at x = 2.
    derivX[0] = derivX[1], derivY[0] = derivY[1];
    derivX[1] = derivX[2], derivY[1] = derivY[2];
    derivX[2] = x, derivY[2] = y;
    // The restart counts as the first point, so a slope exists from the second call on. Equal
    // outer x values would divide by zero and are passed over.
    if (++derivCount < 3 || x == derivX[0]) return;
    const float slope = (y - derivY[0]) / (x - derivX[0]);
    const int dx = p.xAxis->ValueToPixel((derivX[0] + x) / 2), dy = p.yAxis->ValueToPixel(slope);
    if (derivPixel[0] > 0) {
        // The previous pen is put back, because PlotPane goes on drawing the curve with it.
        const int pen = canvas->SetPenColor(2);
        canvas->DrawLine(derivPixel[0], derivPixel[1], dx, dy);
        canvas->SetPenColor(pen);
    }
    derivPixel[0] = int16_t(dx);
    derivPixel[1] = int16_t(dy);
}

void GraphView::PlotStep() {
    canvas->SetBackColor(0);
    canvas->SetTextColor(3);
    bool rescaled = false;
    bool read = false;
    // While sampling, a pane that had caught up with its run takes up the points that arrived since.
    if (sampling)
        for (GraphPane& p : panes)
            if (p.source && p.run && !p.receiving && !p.atEdge && uint32_t(p.source->GetCount(p.run)) > p.nextIndex)
                p.receiving = true;
    // Pane 1 goes first, so pane 0's curve lies on top. If pane 1 changes the scale, pane 0 is
    // left out, since the whole graph is drawn again anyway.
    for (int k = 1; k >= 0 && !rescaled; --k) read |= PlotPane(panes[k], rescaled);
    if (read && !rescaled && canvas->HasActiveLayer(layers[kData]) && canvas->FlushLayer(false)) ++dataFlushes;
    if (dataRestarted) labelDirty |= 0xFF;
    lastStepRescaled = rescaled;
}

// One idle call does one batch of points and then whatever later stages are due, so a long run
// does not hold up the window.
void GraphView::OnIdle() {
    if (!shown || !canvas || !layers[kData]) return;
    // The signed difference stays right when the tick counter wraps: a deadline of 0xFFFFFFF0 and
    // a tick of 0x10 give 32, so it has passed.
    if (noteDeadlineSet && int32_t(CurrentTick() - noteDeadline) >= 0) {
        noteDeadlineSet = false;
        if (active->runNotes)
            if (DataNote* n = active->runNotes->FindNote(active->cursorA.index))
                SelectNoteMarker(FindNoteMarker(NoteMarkerKey(active->index, n->number())));
        InvalidateNotes();
    }
    TriggerIdle();
    // Cleared before the step, so DrawStages sees only a restart that happened in this one.
    dataRestarted = false;
    PlotStep();
    DrawStages(lastStepRescaled);
}

// The cheapest request: no other layer is marked, and the next free OnIdle draws the flags again.
void GraphView::InvalidateNotes() {
    if (layers[kNotes]) layers[kNotes]->dirty = 1;
    notesRequest = true;
}

// Draws tools, labels and notes over the finished curve. Outside sampling it waits until both
// panes are read; during sampling it also runs whenever the panes have caught up.
void GraphView::DrawStages(bool rescaled) {
    const bool receiving = panes[0].receiving || panes[1].receiving;
    bool due = false;
    if (sampling) {
        if (dataRestarted) {
            notesRequest = true;
            cursorRequest |= followNewest ? 5 : 15;
        }
        due = !receiving;
    } else if (!receiving && (passComplete || plottedThisPass)) {
        if (layers[kTools]) layers[kTools]->dirty = 1;
        cursorRequest |= 15;
        labelDirty |= 0xFF;
        notesRequest = true;
        due = true;
    }
    // The curve so far was drawn on the old scale, so the later stages are skipped and the graph
    // starts again from the background.
    if (rescaled) {
        canvas->FlushLayer(true);
        InvalidateBase();
        Refresh();
        return;
    }
    if (StatisticsPending() && !(sampling && cursorFollow)) RunStatisticsPass();
    // Without a tool there is no readout, and a leftover flag would cause the tools stage to be
    // redrawn on every idle call.
    if (active->tool == kToolNone) readoutFlags = 0;
    const bool requested = cursorRequest || readoutFlags || labelDirty || notesRequest;
    // Nothing is drawn while points are still coming in, or when nothing was asked for.
    if (!due && (receiving || !requested)) return;
    plottedThisPass = passComplete = false;
    // Tools, labels and notes are redrawn over the saved images of the stages before them: the first stage
    // asked for is drawn again from the one before it, and every later one follows.
    const int first = cursorRequest || readoutFlags ? kTools : labelDirty ? kLabels : kNotes;
    layers[first]->dirty = 1;
    layers[first]->MarkFollowersDirty();
    if (first <= kTools) {
        canvas->SelectLayer(layers[kTools]);
        DrawToolsStage();
        DrawTriggerMarks();
    }
    canvas->SelectLayer(layers[kLabels]);
    labelDirty |= 0xFF;
    RefreshLabelControls();
    canvas->SelectLayer(layers[kNotes]);
    // The notes come after the labels, and the pointer last, so that it is covered by neither.
    DrawNoteMarkers();
    DrawPointerOverlay();
    notesRequest = false;
    canvas->FlushLayer(true);
}

// Uses the column and height pairs that PlotPane collected for the active pane, from x1 to x2
// inclusive. Each line runs from the curve to the pixel of y = 0, which may lie outside the plot,
// so the clip is needed.
void GraphView::DrawAreaShading(int x1, int x2) {
    if (!canvas) return;
    canvas->SetPenColor(2);
    canvas->ToDeviceRect(active->dataRect);
    const int zero = active->yAxis->ValueToPixel(0);
    for (size_t i = 0; i + 1 < areaColumns.size(); i += 2) {
        const int x = areaColumns[i];
        if (x >= x1 && x <= x2) canvas->DrawLine(x, areaColumns[i + 1], x, zero);
    }
    canvas->ResetClip();
}

void GraphView::DrawLegendSamples() {
    if (!window || (mode != kGraphTwoMeasurements && mode != kGraphTwoRuns)) return;
    for (int i = 0; i < 2; ++i) {
        // A sample is drawn only beside a run label that is present in the window.
        if (!window->children.FindById(uint16_t(kLabelRun0 + i + labelIdOffset))) continue;
        const bool isActive = &panes[i] == active;
        const GuiRect box = LegendBox(i);
        canvas->SetPenColor(isActive ? 3 : 2);
        canvas->EraseRect(box);
        canvas->DrawRect(box);
        const int y = box.y + box.height / 2;
        // -1 means there is no sample point yet to draw a line from. Shade, line and marker follow
        // the same settings as the curve, so the sample matches its pane.
        int last = -1;
        for (int x = box.x + 4; x <= box.x + box.width - 4; x += 4) {
            if (lines && last >= 0) canvas->DrawLine(last, y, x, y, false, true);
            if (markers) DrawMarker(isActive, x, y);
            last = x;
        }
    }
    canvas->SetPenColor(3);
}

// Fits the axes to the runs and also turns on growing during sampling. A spectrum is left as it is
// and gives false.
bool GraphView::AutoScale(bool refreshNow) {
    if (mode == kGraphSpectrum) return false;
    autoscaleWhileSampling = true;
    InvalidateBase();
    GraphAxis& X = *panes[0].xAxis;
    // Puts a margin m on each side: 2 to 12 with m = 0.1 gives a minimum of 1 and a span of 12. If
    // the margin alone would take the minimum below zero it stays at 0: 0.5 to 10.5 gives a span
    // of 1.1 * 10.5 = 11.55. Without any range the axis is reset.
    auto apply = [](GraphAxis& axis, bool any, float a, float b, float m) {
        if (!any) {
            axis.Reset();
            return;
        }
        float minimum = a - m * (b - a);
        float span = (1 + 2 * m) * (b - a);
        if (a >= 0 && minimum < 0) {
            minimum = 0;
            span = (1 + m) * b;
        }
        axis.SetRange(minimum, span);
    };
    // The first range replaces a and b instead of being merged, so their starting zeros do not
    // pull the scale towards 0.
    auto widen = [](bool& any, float& a, float& b, float lo, float hi) {
        a = any ? std::min(a, lo) : lo;
        b = any ? std::max(b, hi) : hi;
        any = true;
    };
    // In scope mode the X axis keeps its sweep range; only a group has it fitted.
    if (!scopeMode || (active->source && active->source->kind() == kSourceGroup)) {
        bool any = false;
        float a = 0, b = 0;
        int withRuns = 0;
        for (GraphPane& p : panes)
            if (p.source && p.run) ++withRuns;
        for (int i = 0; i < 2; ++i) {
            GraphPane& p = panes[i];
            if (i == 1 && mode == kGraphSingle) break;
            // When only one of two runs is chosen, the pane without a run must not add a range of
            // its own.
            if (mode == kGraphTwoRuns && withRuns == 1 && !p.run) continue;
            float lo, hi;
            if (RangeOf(p, 0, p.run, lo, hi)) widen(any, a, b, lo, hi);
        }
        // The X margin is a tenth on each side: 0.1 as the "m" of the shared rule, the a ≥ 0 case giving 1.1 b.
        apply(X, any, a, b, 0.1f);
        for (GraphPane& p : panes)
            if (p.source)
                p.source->SetXRange(X.minimum, X.minimum + X.span, X.span / float(std::max<uint16_t>(X.pixelLength, 1)),
                                    X.pixelLength);
    }
    const float margin = mode == kGraphTwoGraphs ? 0.4f : 0.16f;
    {
        bool any = false;
        float a = 0, b = 0, lo, hi;
        if (RangeOf(panes[0], 1, panes[0].run, lo, hi)) widen(any, a, b, lo, hi);
        // Pane 1 takes part in the first Y scale when both runs share it, or when two measurements
        // have their Y axes locked together.
        if ((mode == kGraphTwoRuns || (mode == kGraphTwoMeasurements && lockY)) &&
            RangeOf(panes[1], 1, panes[1].run, lo, hi))
            widen(any, a, b, lo, hi);
        apply(*panes[0].yAxis, any, a, b, margin);
    }
    if (mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs) {
        GraphAxis& Y2 = *panes[1].yAxis;
        // A locked second axis copies the range just set; otherwise it is fitted to its own run
        // with the same margin.
        if (lockY) {
            Y2.CopyRange(*panes[0].yAxis);
        } else {
            bool any = false;
            float a = 0, b = 0, lo, hi;
            if (RangeOf(panes[1], 1, panes[1].run, lo, hi)) widen(any, a, b, lo, hi);
            apply(Y2, any, a, b, margin);
        }
    }
    if (refreshNow) Refresh();
    return true;
}

}  // namespace fw
