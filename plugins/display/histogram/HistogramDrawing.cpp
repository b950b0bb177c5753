// The histogram's painting: the whole display in Draw, each pane's grid, the bars in their three styles,
// the axes with ticks, labels and titles, the legend, the run marker and the focus frame.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "HistogramDisplay.h"
#include "HistogramTexts.h"
#include "display/DisplayCore.h"
#include "display/FreeGround.h"

namespace ht = histogram_texts;
using platform::Rect;
namespace gui = platform::gui;

namespace {
bool Overlaps(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}

// Writes a text with its top-left corner at a point, transparent, whatever alignment the context keeps.
void WriteAt(gui::DeviceContext* dc, int x, int y, const WString& text) {
    dc->SetBkMode(gui::TRANSPARENT);
    const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
    dc->TextOut(x, y, text.View());
    dc->SetTextAlign(align);
}

Rect Common(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
}  // namespace

WString HistogramDisplay::ColumnName(const HistogramInput& in) {
    const WString column(in.sourceInfo.name);
    if (in.sourceInfo.editable && !column.IsEmpty()) return column;
    return WString(in.xInfo.name);
}

WString HistogramDisplay::NumberText(double v, const HistogramTicks& ticks) const {
    return AxisValueText(v, ticks.digits, ticks.step);
}

HistogramDisplay::HRESULT HistogramDisplay::Draw(Rect* invalid) {
    if (busy) return 0;
    LockDC();
    const Rect area = invalid ? *invalid : displayRect;
    if (!rendering) PaintOffscreenIfNeeded(true, &area);
    SetClipRect(area);
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(area);
    paintClip = Common({area.left, area.top, area.right + 1, area.bottom + 1},
                       {displayRect.left, displayRect.top, displayRect.right + 1, displayRect.bottom + 1});
    SetClipRect(paintClip);
    auto backToFront = [&](auto fn) {
        for (int k = kMaxHistogramInputs - 1; k >= 0; --k)
            if (zOrder[k] >= 0 && zOrder[k] < inputCount) fn(inputs[zOrder[k]]);
    };
    if (services && dc) {
        const bool wasActive = runActive;
        runActive = false;
        const bool decorations = !(quickRedraw && dragMode >= 3 && dragMode <= 8);
        backToFront([&](HistogramInput& in) {
            if (!in.hasBins && in.dataHandle) CountStored(in);
        });
        // Each pane's ground is noted anew: its bars, then its numbers, titles and legend as they are
        // written. The legends find their places first (a legend that finds no free corner takes a
        // column beside the plot, which lays the pane out again).
        backToFront([&](HistogramInput& in) {
            if (in.showsAxes) in.ground.Begin(in.plotRect);
        });
        if (decorations)
            backToFront([&](HistogramInput& in) {
                if (ShowsLegend(in) && Overlaps(in.paneRect, paintClip)) PlaceLegend(in);
            });
        backToFront([&](HistogramInput& in) {
            if (in.showsAxes && Overlaps(in.plotRect, paintClip)) DrawGrid(in);
        });
        if (decorations)
            backToFront([&](HistogramInput& in) {
                if (!Overlaps(in.plotRect, paintClip)) return;
                if (!in.hasBins && in.dataHandle)
                    Replay(in);
                else
                    DrawBars(in);
            });
        backToFront([&](HistogramInput& in) {
            if (in.showsAxes && Overlaps(in.xAxisRect, paintClip)) DrawXAxis(in);
        });
        backToFront([&](HistogramInput& in) {
            if (in.showsAxes && Overlaps(in.yAxisRect, paintClip)) DrawYAxis(in);
        });
        if (decorations) {
            backToFront([&](HistogramInput& in) {
                if (!in.settings.notesShown || !in.notes || !Overlaps(in.plotRect, paintClip)) return;
                ApplyAppearance(15);
                SelectTextColor(black);
                for (GraphNote* n = in.notes; n; n = n->next) DrawNote(n, in.plotRect);
            });
            backToFront([&](HistogramInput& in) {
                if (ShowsLegend(in) && Overlaps(in.paneRect, paintClip)) DrawLegend(in);
            });
        }
        backToFront([&](HistogramInput& in) {
            if (in.toolActive && Overlaps(in.plotRect, paintClip)) DrawTool(in);
        });
        if (dragMode == 9 && hitInput && bandRect.left != kNotPlaced) {
            SetClipRect(hitInput->plotRect);
            SelectDrawStyle(toolLineStyle);
            const Rect band{std::min(bandRect.left, bandRect.right), std::min(bandRect.top, bandRect.bottom),
                            std::max(bandRect.left, bandRect.right), std::max(bandRect.top, bandRect.bottom)};
            const platform::Point corners[5] = {{band.left, band.top},
                                                {band.right, band.top},
                                                {band.right, band.bottom},
                                                {band.left, band.bottom},
                                                {band.left, band.top}};
            dc->Polyline(corners);
            SetClipRect(paintClip);
        }
        for (int i = 0; i < inputCount; ++i) ResetSavedBackground(inputs[i].backgrounds[0]);
        runActive = wasActive;
        if (paneCount > 1) DrawFocusFrame();
    } else if (dc) {
        HistogramInput& in = inputs[0];
        in.ground.Begin(in.plotRect);
        if (in.settings.legendShown) PlaceLegend(in);
        DrawGrid(in);
        DrawXAxis(in);
        DrawYAxis(in);
        if (in.settings.legendShown) DrawLegend(in);
    }
    if (IsOffscreenActive()) CopyBufferToWindow();
    if (!rendering) PaintOffscreenIfNeeded(false, &area);
    paintClip = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    UnlockDC();
    return 0;
}

void HistogramDisplay::DrawGrid(HistogramInput& in) {
    if (!dc) return;
    const Rect& r = in.plotRect;
    const HistogramSettings& s = in.settings;
    SetClipRect(paintClip.left != kNotPlaced ? Common(r, paintClip) : r);
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    const HistogramTicks& yt = in.yTicks;
    const double yMinor = yt.minor > 0 ? yt.step / yt.minor : yt.step;
    const bool lineGridWithBins = s.grid && !s.dottedGrid && s.binLines;
    if (s.grid && in.binWidth > 0 && in.xScale > 0 && yt.step > 0) {
        if (s.dottedGrid) {
            // From the bin-aligned first x tick, one column per bin.
            HistogramInput aligned = in;
            PlaceOrigin(aligned, in.xTicks.first);
            const double x0 = aligned.binOrigin;
            const int columns = int(std::min(4000.0, (in.xMax - x0) / in.binWidth + 1));
            const int rows = (yt.minor + 1) * yt.count + 1;
            for (int c = 0; c < columns; ++c) {
                const double vx = x0 + c * in.binWidth;
                if (std::fabs(vx) < 0.001) continue;
                const int px = XPixel(in, vx);
                for (int k = 0; k < rows && k < 2000; ++k) {
                    const double vy = yt.first + k * yMinor;
                    if (std::fabs(vy) < 0.001) continue;
                    const int py = YPixel(in, vy);
                    if (yt.minor > 0 && k % yt.minor == 0) {
                        SelectDrawStyle(gridMajorStyle);
                        line(px - 3, py, px + 4, py);
                    } else {
                        dc->SetPixel(px, py, 0x00C8C8C8);
                    }
                }
            }
        } else {
            if (s.binLines) {
                SelectDrawStyle(gridMinorStyle);
                const int edges = int(std::min(4000.0, (in.xMax - in.binOrigin) / in.binWidth + 1));
                for (int k = 0; k < edges; ++k) {
                    const int px = XPixel(in, in.binOrigin + k * in.binWidth);
                    line(px, r.top, px, r.bottom + 1);
                }
                for (int k = 1; k < 4000; ++k) {
                    const double vx = in.binOrigin - k * in.binWidth;
                    if (vx < in.xMin) break;
                    const int px = XPixel(in, vx);
                    line(px, r.top, px, r.bottom + 1);
                }
                for (int t = 0; t <= yt.count; ++t)
                    for (int m = 1; m < yt.minor; ++m) {
                        const int py = YPixel(in, yt.first + t * yt.step + m * yMinor);
                        line(r.left, py, r.right + 1, py);
                    }
            }
            SelectDrawStyle(gridMajorStyle);
            for (int t = 0; t <= yt.count; ++t) {
                const double v = yt.first + t * yt.step;
                if (std::fabs(v) < yt.step * 1e-9) continue;
                const int py = YPixel(in, v);
                line(r.left, py, r.right + 1, py);
            }
        }
    }
    if (!lineGridWithBins) {
        SelectDrawStyle(gridMinorStyle);
        dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
        dc->Rectangle(r.left, r.top, r.right + 1, r.bottom + 1);
    }
    // Zero inside a range: a black line across the plot (the count's down to the zero line only), under
    // the bars that stand on it.
    SelectDrawStyle(blackLineStyle);
    if (in.xAxisOnZero && in.yScale > 0) {
        const int zy = YPixel(in, 0);
        line(r.left, zy, r.right + 1, zy);
    }
    if (in.yAxisOnZero && in.xScale > 0) {
        const int zx = XPixel(in, 0);
        line(zx, r.top, zx, std::min(r.bottom, YPixel(in, 0)) + 1);
    }
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
}

void HistogramDisplay::DrawBars(HistogramInput& in) {
    if (!in.hasBins) return;
    for (int i = 0; i <= in.lastBin; ++i) DrawBar(in, i);
}

bool HistogramDisplay::BarRect(const HistogramInput& in, int bin, Rect& out, double* topValue) const {
    if (!in.hasBins || bin < 0 || bin > kTopBin) return false;
    const double count = BinCount(in, bin);
    const HistogramSettings& s = in.settings;
    const double lowEdge = in.binOrigin + bin * in.binWidth;
    // A bin wholly outside the x range has no bar (at the plot's edge it would stand where other bins are).
    if (!(lowEdge + in.binWidth > in.xMin && lowEdge < in.xMax)) return false;
    // A bar that the axis start cuts keeps its true left edge (left of the plot, clipped away), so that its
    // visible part is painted.
    const int left = XPixel(in, lowEdge);
    const int right = left + int(std::clamp(std::trunc(in.xScale * in.binWidth), 0.0, 1e6));
    int barLeft = left, barRight = right, top = 0, bottom = YPixelClamped(in, 0);
    double stackTop = count;
    if (s.overlapped) {
        if (count == 0) return false;
        top = YPixelClamped(in, count);
    } else if (s.stacked) {
        const double centre = lowEdge + in.binWidth / 2;
        double sum = 0;
        const int* pane = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)];
        bool reached = false;
        for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && !reached; ++k) {
            if (pane[k] >= inputCount) break;
            const HistogramInput& other = inputs[pane[k]];
            const double c = &other == &in ? count : (other.hasBins ? [&] {
                const int j = LookUpBin(other, centre);
                return j >= 0 ? BinCount(other, j) : 0.0;
            }()
                                                                        : 0.0);
            sum += c;
            stackTop = sum;
            top = YPixelClamped(in, sum);
            if (&other == &in) {
                if (count == 0) return false;
                reached = true;
            } else if (c != 0) {
                bottom = top - 1;
            }
        }
        if (!reached) return false;
    } else if (s.sideBySide) {
        if (count == 0) return false;
        const int* pane = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)];
        int n = 0, j = 0;
        for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k) {
            if (pane[k] == in.index) j = n;
            ++n;
        }
        const int part = (right - left) / std::max(1, n);
        barLeft = left + j * part;
        barRight = barLeft + part;
        if (barRight < in.plotRect.left || barLeft > in.plotRect.right) return false;  // its part of the bin is out
        top = YPixelClamped(in, count);
    } else {
        return false;
    }
    out = {barLeft, top, barRight, bottom};
    if (topValue) *topValue = s.stacked && !s.overlapped && !s.sideBySide ? stackTop : count;
    return true;
}

void HistogramDisplay::DrawBar(HistogramInput& in, int bin) {
    Rect bar;
    double topValue = 0;
    if (!dc || !BarRect(in, bin, bar, &topValue)) return;
    const int barLeft = bar.left, barRight = bar.right, top = bar.top, bottom = bar.bottom;
    SetClipRect(paintClip.left != kNotPlaced ? Common(in.plotRect, paintClip) : in.plotRect);
    SelectLineColor(*in.colour);
    SelectFillColor(*in.colour);
    if (bottom - top <= 1) {
        dc->MoveTo(barLeft, bottom);
        dc->LineTo(barRight, bottom);
    } else if (barRight - barLeft <= 1) {
        dc->MoveTo(barRight, top);
        dc->LineTo(barRight, bottom);
    } else {
        FillRectangle(bar);
        if (barRight - barLeft > 3 && bottom - top > 3) {
            SelectLineColor(black);
            FrameRectangle(bar);
        }
    }
    // A bar taller than the count axis (zoomed in) is cut at the top, one lower than its start is hidden
    // below: either is marked at that edge, over the bar's middle.
    const int middle = barLeft + (barRight - barLeft) / 2;
    if (middle >= in.plotRect.left && middle <= in.plotRect.right && (topValue > in.yMax || topValue < in.yMin)) {
        SelectLineColor(black);
        SetPenWidth(1);
        const bool up = topValue > in.yMax;
        DrawEdgeMark(*dc, middle, up ? in.plotRect.top + 1 : in.plotRect.bottom - 1, up);
    }
    // One that the zoom's left or right edge cuts is marked at that side, level with the middle of what
    // shows of it.
    const bool cutLeft = barLeft<in.plotRect.left, cutRight = barRight> in.plotRect.right;
    if (cutLeft || cutRight) {
        const int row = (std::max(top, in.plotRect.top) + std::min(bottom, in.plotRect.bottom)) / 2;
        SelectLineColor(black);
        SetPenWidth(1);
        if (cutLeft) DrawSideEdgeMark(*dc, row, in.plotRect.left + 1, true);
        if (cutRight) DrawSideEdgeMark(*dc, row, in.plotRect.right - 1, false);
    }
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
    // A bar grown live (outside a paint) into a legend that finds its own place: the pane is painted
    // again, which places the legend clear of the bars as they now are.
    if (paintClip.left != kNotPlaced) return;
    const Rect shown = Common(bar, in.plotRect);
    for (int i = 0; i < inputCount; ++i) {
        const HistogramInput& other = inputs[i];
        if (other.plotRect == in.plotRect && ShowsLegend(other) && !LegendMovedByUser(other.settings) &&
            Overlaps(shown, other.settings.legendRect)) {
            InvalidateRect(PaneMain(in).paneRect);
            return;
        }
    }
}

bool HistogramDisplay::LegendMovedByUser(const HistogramSettings& s) {
    return !(std::fabs(s.legendRight - 0.9) < 1e-9 && std::fabs(s.legendTop - 0.1) < 1e-9);
}

// The x axis in its band below the plot: ticks and numbers under the plot's bottom edge, the title at
// the band's bottom.
void HistogramDisplay::DrawXAxis(HistogramInput& in) {
    if (!dc || in.xScale <= 0) return;
    const Rect band = in.xAxisRect;
    const int y = band.top;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    SetClipRect(paintClip.left != kNotPlaced ? Common(in.paneRect, paintClip) : in.paneRect);
    ApplyAppearance(15);
    const HistogramTicks& t = in.xTicks;
    const double minor = t.minor > 0 ? t.step / t.minor : t.step;
    dc->SetBkMode(gui::TRANSPARENT);
    in.xLabelCount = 0;
    const int fh = GetFontHeight();
    if (in.settings.xTickLabels && t.step > 0) {
        const bool coloured = singlePane == 1 && inputCount > 1;
        int lastRight = INT32_MIN;
        for (int k = 0; k <= t.count + 1; ++k) {
            const double v = t.first + k * t.step;
            const int px = XPixel(in, v);
            if (px < band.left - 2 || px > band.right + 2) continue;
            SelectDrawStyle(lightLineStyle);
            line(px, y, px, y + 6);
            for (int m = 1; m < t.minor; ++m) {
                const int mx = XPixel(in, v + m * minor);
                if (mx <= band.right) line(mx, y, mx, y + 4);
            }
            const WString text = NumberText(std::fabs(v) <= in.minXRange / std::max(1, t.count) ? 0.0 : v, t);
            const int w = GetTextWidth(text);
            // Centred under its tick, held inside the band (the pane's left edge for the first), never on
            // the number before it.
            const int lx = std::clamp(px - w / 2 + 1, in.paneRect.left, std::max(in.paneRect.left, band.right - w));
            if (lx <= lastRight + 2) continue;
            lastRight = lx + w;
            SelectTextColor(coloured ? *in.colour : black);
            const int ly = y + 8;
            WriteAt(dc, lx, ly, text);
            const Rect box{lx, ly, lx + w, ly + fh};
            PaneMain(in).ground.NoteText(box);
            if (in.xLabelCount < HistogramInput::kLabelCache) in.xLabels[in.xLabelCount++] = box;
        }
    }
    SelectDrawStyle(in.yMin == 0 ? blackLineStyle : lightLineStyle);
    line(band.left, y, band.right + 1, y);
    // The title: the pane's measurement names (each once, in its input's colour) with a box holding each
    // input's run marker, then the unit; its pieces measured first, then written one after the other.
    if (in.settings.xNames || in.settings.xUnit) {
        struct Piece {
            HistogramInput* input;  // a marker box when no text
            WString text;
            const ColorEntry* colour;
            int width;
        };
        std::vector<Piece> pieces;
        const int* pane = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)];
        const HistogramInput* previous = nullptr;
        if (in.settings.xNames)
            for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k) {
                HistogramInput& member = inputs[pane[k]];
                if (!previous || ColumnName(*previous) != ColumnName(member)) {
                    if (previous) {
                        const WString separator = LoadText(ht::kTextNameSeparator);
                        pieces.push_back({nullptr, separator, &black, GetTextWidth(separator)});
                    }
                    const WString name = ColumnName(member);
                    pieces.push_back({nullptr, name, member.colour, GetTextWidth(name) + 5});
                }
                if (member.dataHandle)
                    pieces.push_back({&member, WString(), member.colour, 2 * member.markerHalfWidth + 4});
                previous = &member;
            }
        if (in.settings.xUnit) {
            WString unit;
            DecorateLabel(WString(in.xInfo.units), unit);
            if (!unit.IsEmpty()) pieces.push_back({nullptr, unit, &black, GetTextWidth(unit)});
        }
        int w = 0;
        for (const Piece& p : pieces) w += p.width;
        // Centred under the plot, held inside the pane.
        const int tx = std::clamp(band.left + (band.right - band.left - w) / 2, in.paneRect.left,
                                  std::max(in.paneRect.left, in.paneRect.right - w));
        const int ty = band.bottom - fh;
        const bool rtl = rightToLeft == 1;
        int at = rtl ? tx + w : tx;
        for (Piece& p : pieces) {
            const int left = rtl ? at - p.width : at;
            if (p.input) {
                const Rect box{left, ty, left + p.width - 1, ty + fh - 1};
                p.input->markerRect = box;
                const bool filled = inputCount > 1 && p.input == activeInput && !rendering;
                if (filled) {
                    SelectFillColor(yellow);
                    SelectLineColor(yellow);
                    FillRectangle(box);
                }
                DrawRunMarker(*p.input, left + p.width / 2, ty, false);
            } else {
                SelectTextColor(*p.colour);
                WriteAt(dc, left, ty, p.text);
            }
            at = rtl ? at - p.width : at + p.width;
        }
        in.xTitleRect = {tx, ty, tx + w, ty + fh};
        if (w > 0) PaneMain(in).ground.NoteText(in.xTitleRect);
    }
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
}

// The y axis in its band left of the plot: ticks and numbers left of the plot's left edge (from zero up),
// the title turned at the band's left edge.
void HistogramDisplay::DrawYAxis(HistogramInput& in) {
    if (!dc || in.yScale <= 0) return;
    const Rect band = in.yAxisRect;
    const int x = band.right;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    SetClipRect(paintClip.left != kNotPlaced ? Common(in.paneRect, paintClip) : in.paneRect);
    ApplyAppearance(15);
    dc->SetBkMode(gui::TRANSPARENT);
    const HistogramTicks& t = in.yTicks;
    const double minor = t.minor > 0 ? t.step / t.minor : t.step;
    in.yLabelCount = 0;
    const bool titled = in.settings.yName || in.settings.yUnit;
    const Rect& plot = in.plotRect;
    if (in.settings.yTickLabels && t.step > 0) {
        const double start = std::max(t.first, 0.0);
        int lastTop = INT32_MAX;
        for (int k = 0; k <= t.count + 1; ++k) {
            const double v = start + k * t.step;
            const int py = YPixel(in, v);
            if (py < band.top - 2) break;
            if (py > band.bottom + 2) continue;
            SelectDrawStyle(lightLineStyle);
            line(x, py, x - 6, py);
            for (int m = 1; m < t.minor; ++m) {
                const int my = YPixel(in, v + m * minor);
                if (my >= band.top) line(x, my, x - 4, my);
            }
            const WString text = NumberText(std::fabs(v) <= in.minYRange / std::max(1, t.count) ? 0.0 : v, t);
            const int w = GetTextWidth(text), h = GetFontHeight();
            SelectTextColor(black);
            Rect at;
            // Centred on the tick, but never past the pane's top or the plot's bottom, where it would be cut,
            // nor onto the number below it.
            auto inside = [&](int top, int extent) {
                return std::max(in.paneRect.top, std::min(top, plot.bottom + h / 2 - extent));
            };
            if (in.settings.horizontalYLabels) {
                // Right-aligned 9 pixels from the line.
                const int lx = x - 9 - w;
                const int top = inside(py - h / 2, h);
                at = {lx, top, lx + w, top + h};
                if (at.bottom > lastTop - 1) continue;
                WriteAt(dc, lx, at.top, text);
            } else {
                // Turned by 90 degrees (font 16), read upwards.
                const int lx = x - 9 - h;
                const int top = inside(py - w / 2, w);
                at = {lx, top, lx + h, top + w};
                if (at.bottom > lastTop - 1) continue;
                ApplyAppearance(16);
                WriteAt(dc, lx, at.bottom, text);
                ApplyAppearance(15);
            }
            lastTop = at.top;
            PaneMain(in).ground.NoteText(at);
            if (in.yLabelCount < HistogramInput::kLabelCache) in.yLabels[in.yLabelCount++] = at;
        }
    }
    SelectDrawStyle(in.xMin == 0 ? blackLineStyle : lightLineStyle);
    line(x, band.top, x, std::min(band.bottom, YPixel(in, 0)) + 1);
    if (titled) {
        WString title;
        if (in.settings.yName) title = WString(in.yInfo.name);
        if (in.settings.yUnit) {
            WString unit;
            DecorateLabel(WString(in.yInfo.units), unit);
            title += title.IsEmpty() ? unit : WString(u" ") + unit;
        }
        const int w = GetTextWidth(title);
        // At the band's outer edge, centred along the plot, held inside the pane.
        const int tx = band.left;
        const int ty = std::clamp(band.top + (band.bottom - band.top + w) / 2,
                                  std::min(in.paneRect.top + w, in.paneRect.bottom), in.paneRect.bottom);
        SelectTextColor(black);
        // The turned font (16), written transparent over whatever lies beneath.
        ApplyAppearance(16);
        WriteAt(dc, tx, ty, title);  // from its top-left corner, so that it fills its stored rectangle
        ApplyAppearance(15);
        in.yTitleRect = {tx, ty - w, tx + GetFontHeight(), ty};
        if (w > 0) PaneMain(in).ground.NoteText(in.yTitleRect);
    }
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
}

void HistogramDisplay::DrawRunMarker(HistogramInput& in, int x, int y, bool highlight) {
    if (!dc) return;
    ApplyAppearance(21);
    SelectTextColor(*in.colour);
    if (highlight) {
        SelectFillColor(yellow);
        FillRectangle({x - in.markerHalfWidth, y, x + in.markerHalfWidth, y + in.markerHeight - 1});
    }
    WriteAt(dc, x - int(in.markerHalfWidth * AppearanceScale() + 0.5), y, in.markerText);
    dc->SetBkMode(gui::TRANSPARENT);
    ApplyAppearance(15);
}

bool HistogramDisplay::ShowsLegend(const HistogramInput& in) const {
    if (!in.settings.legendShown) return false;
    if (singlePane == 1) return zOrder[0] >= 0 && &inputs[zOrder[0]] == &in;
    return singlePane == 0 && in.showsAxes;
}

std::vector<HistogramInput*> HistogramDisplay::LegendRows(const HistogramInput& in) {
    std::vector<HistogramInput*> rows;
    for (int i = 0; i < inputCount; ++i) {
        // An input of the whole source with nothing in it (a monitor run not kept) names no run.
        const bool runGone = inputs[i].runHeader.symbol == u'@' && inputs[i].sampleCount == 0;
        if (inputs[i].dataHandle && !runGone && (singlePane == 1 || inputs[i].paneNumber == in.paneNumber))
            rows.push_back(&inputs[i]);
    }
    return rows;
}

WString HistogramDisplay::LegendRowText(const HistogramInput& r, int number) {
    WString t;
    if (r.settings.legendSource) t += WString(NumberedName(r.sourceInfo.name, number).c_str()) + WString(u" ");
    if (r.settings.legendRun) t += WString(r.runHeader.name) + WString(u" ");
    if (r.settings.legendUnit) {
        WString unit;
        DecorateLabel(WString(r.yInfo.units), unit);
        t += unit + WString(u" ");
    }
    return t;
}

HistogramDisplay::LegendLines HistogramDisplay::MeasureLegendLines(HistogramInput& in) {
    ApplyAppearance(15);
    LegendLines l;
    l.scale = AppearanceScale();
    l.line = GetFontHeight() + l.Scaled(2);
    l.rows = LegendRows(in);
    // One data set shown twice reads alike in both rows ("Temperature Run 1"): the rows are named apart.
    for (const std::u16string& text : NameApart(l.rows.size(), [&](size_t i, int number) {
             return std::u16string(LegendRowText(*l.rows[i], number).View());
         }))
        l.texts.emplace_back(text.c_str());
    return l;
}

platform::Size HistogramDisplay::LegendSize(HistogramInput& in) {
    const LegendLines l = MeasureLegendLines(in);
    auto scaled = [&l](int d) { return l.Scaled(d); };
    const int line = l.line;
    const std::vector<HistogramInput*>& rows = l.rows;
    const HistogramSettings& s = in.settings;
    if (rows.empty() && !s.legendTitle) return {0, 0};
    int width = 0;
    for (const WString& text : l.texts) width = std::max(width, scaled(24) + GetTextWidth(text) + scaled(3));
    width += scaled(12);
    if (s.legendTitle) width = std::max(width, GetTextWidth(s.title) + scaled(3));
    // With overlaying on, the rows of different panes are parted by a grey line and 2 pixels.
    int groups = 0;
    for (size_t k = 1; k < rows.size(); ++k)
        groups += overlayMode != 0 && rows[k]->paneNumber != rows[k - 1]->paneNumber;
    return {width, int(rows.size()) * line + (s.legendTitle ? line : 0) + scaled(2) * groups};
}

// Where the legend goes. Moved by the user, it stays at its fractions of the plot. Otherwise it keeps its
// last place while that covers no bar (so that it stays put through OK, zooms and new bars), else takes
// the first corner of the plot (the usual place first) that covers none; with none free it gets a column
// of its own beside the plot, or, where the plot would be too narrow then, a band above it; only where
// neither leaves a plot does it cover bars at its usual place. The bars come from the pane's ground,
// noted here.
void HistogramDisplay::PlaceLegend(HistogramInput& in) {
    const platform::Size size = LegendSize(in);
    if (size.cx <= 0 || size.cy <= 0) {
        in.settings.legendRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        return;
    }
    const int width = size.cx, height = size.cy;
    const HistogramSettings& s = in.settings;
    HistogramInput& main = PaneMain(in);
    const int column = main.legendColumn, band = main.legendBand;
    auto layOut = [&](int wantedColumn, int wantedBand) {
        if (main.legendColumn == wantedColumn && main.legendBand == wantedBand) return;
        main.legendColumn = wantedColumn, main.legendBand = wantedBand;
        const int* pane = paneTable[std::clamp(main.paneNumber, 0, kMaxHistogramInputs - 1)];
        for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k)
            LayoutInput(inputs[pane[k]]);
        if (singlePane == 1)
            for (int i = 0; i < inputCount; ++i) LayoutInput(inputs[i]);
    };
    const bool moved = LegendMovedByUser(s);
    layOut(0, 0);
    const Rect& plot = in.plotRect;
    Rect box;
    box.right = plot.left + int(s.legendRight * (plot.right - plot.left));
    box.top = plot.top + int(s.legendTop * (plot.bottom - plot.top));
    box.left = box.right - width;
    box.bottom = box.top + height;
    MoveRectInside(box, plot);
    if (!moved) {
        MarkBars(in);
        std::vector<Rect> candidates;
        const Rect last = in.settings.legendRect;
        if (last.left != kNotPlaced && last.Width() == width && last.Height() == height && last.left >= plot.left &&
            last.right <= plot.right && last.top >= plot.top && last.bottom <= plot.bottom)
            candidates.push_back(last);
        for (const Rect& r : FreeGround::CornerPlaces(plot, width, height, &box)) candidates.push_back(r);
        Rect free{};
        const int gap = 8;
        if (main.ground.PlaceFree(candidates, &free)) {
            box = free;
        } else if (plot.right - plot.left - (width + gap) >= std::max(width, 100)) {
            // A column of its own at the pane's right, level with the plot's top.
            layOut(width + gap, 0);
            box = {in.paneRect.right - width, in.plotRect.top, in.paneRect.right, in.plotRect.top + height};
            MarkBars(in);
        } else if (plot.bottom - plot.top - (height + gap) >= std::max(height, 100)) {
            // A band of its own at the pane's top, its right edge at the plot's.
            layOut(0, height + gap);
            box = {std::max(in.plotRect.right - width, in.paneRect.left), in.paneRect.top, in.plotRect.right,
                   in.paneRect.top + height};
            MarkBars(in);
        }
    }
    in.settings.legendRect = box;
    // A changed room moved the whole pane: the part of it not in this paint is painted again.
    if (main.legendColumn != column || main.legendBand != band) InvalidateRect(main.paneRect);
}

// The bars of the pane (of every pane sharing the plot), noted on its ground.
void HistogramDisplay::MarkBars(HistogramInput& in) {
    HistogramInput& main = PaneMain(in);
    const Rect& plot = in.plotRect;
    main.ground.Begin(plot);
    for (int i = 0; i < inputCount; ++i) {
        const HistogramInput& other = inputs[i];
        if (!other.hasBins || !(other.plotRect == plot)) continue;
        Rect bar;
        for (int b = 0; b <= other.lastBin; ++b)
            if (BarRect(other, b, bar)) main.ground.MarkBox(Common(bar, plot));
    }
}

void HistogramDisplay::DrawLegend(HistogramInput& in) {
    if (!dc) return;
    const Rect box = in.settings.legendRect;
    if (box.left == kNotPlaced) return;
    // Distances follow the print scale; in right-to-left layouts the marker column is at the right edge.
    const LegendLines l = MeasureLegendLines(in);
    auto scaled = [&l](int d) { return l.Scaled(d); };
    const int line = l.line;
    const std::vector<HistogramInput*>& rows = l.rows;
    const HistogramSettings& s = in.settings;
    PaneMain(in).ground.NoteText(box);
    SetClipRect(paintClip.left != kNotPlaced ? Common(in.paneRect, paintClip) : in.paneRect);
    if (s.legendFilled) {
        SelectFillColor(white);
        SelectLineColor(white);
        FillRectangle(box);
    }
    if (s.legendFramed) {
        SelectLineColor(black);
        FrameRectangle(box);
    }
    dc->SetBkMode(gui::TRANSPARENT);
    int y = box.top + 1;
    if (s.legendTitle) {
        SelectTextColor(black);
        WriteAt(dc, CenteredTextPos(box.left, box.right, s.title, false), y, s.title);
        y += line;
        if (s.legendFramed) {
            SelectDrawStyle(blackLineStyle);
            dc->MoveTo(box.left, y - 1);
            dc->LineTo(box.right, y - 1);
        }
    }
    const HistogramInput* previousRow = nullptr;
    for (size_t k = 0; k < rows.size(); ++k) {
        HistogramInput* r = rows[k];
        if (previousRow && overlayMode != 0 && r->paneNumber != previousRow->paneNumber) {
            SelectLineColor(lightGray);
            dc->SelectPen(r->greyPens.pens[0]);
            dc->MoveTo(box.left, y);
            dc->LineTo(box.right, y);
            y += scaled(2);
        }
        previousRow = r;
        r->legendRow = {box.left + scaled(3), y, box.right - scaled(3), y + line - 1};
        if (rows.size() > 1 && r == activeInput && !rendering) {
            SelectFillColor(yellow);
            SelectLineColor(yellow);
            FillRectangle(r->legendRow);
        }
        const WString& text = l.texts[k];
        DrawRunMarker(*r, rightToLeft ? box.right - scaled(12) : box.left + scaled(12), y, false);
        SelectTextColor(*r->colour);
        WriteAt(dc, rightToLeft ? box.right - scaled(24) - GetTextWidth(text) : box.left + scaled(24), y, text);
        y += line;
    }
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
}

void HistogramDisplay::MoveWaitingMarker(HistogramInput& in, double v, int bin) {
    if (!dc || in.xScale <= 0) return;
    SavedBackground& mark = in.backgrounds[0];
    if (mark.saved) RestoreBackground(mark);
    const int px = XPixelClamped(in, v), py = YPixelClamped(in, BinCount(in, bin));
    const Rect around = Common({px - 10, py - 10, px + 10, py + 10}, in.plotRect);
    if (around.right < around.left || around.bottom < around.top) return;
    mark.area = around;
    if (SaveBackground(mark, in.plotRect) != 0) return;
    SetClipRect(around);
    DrawRunMarker(in, px, py - in.markerHeight / 2, false);
    SetClipRect(displayRect);
}

// The measuring tool from its bottom layer up: the crosshair through the first point with its bracket box,
// the differences to the second point, and the readout beside the second point.
void HistogramDisplay::DrawTool(HistogramInput& in) {
    PlaceToolPixels(in);
    SetClipRect(in.plotRect);
    const platform::Point a = in.toolPx[0], b = in.toolPx[1];
    const Rect& plot = in.plotRect;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    for (int layer = 4; layer >= 0; --layer) {
        switch (in.toolLayers[layer]) {
            case 0: {
                SelectDrawStyle(toolDotStyle);
                line(plot.left, a.y, plot.right + 1, a.y);
                line(a.x, plot.top, a.x, plot.bottom + 1);
                // Brackets at the corners of the 13 x 13 box around the point.
                SelectDrawStyle(blackLineStyle);
                for (int sx : {-1, 1})
                    for (int sy : {-1, 1}) {
                        const int cx = a.x + 6 * sx, cy = a.y + 6 * sy;
                        line(cx, cy, cx - 4 * sx, cy);
                        line(cx, cy, cx, cy - 4 * sy);
                    }
                break;
            }
            case 1:
                SelectDrawStyle(toolLineStyle);
                line(a.x, a.y, b.x, a.y);
                break;
            case 2:
                SelectDrawStyle(toolLineStyle);
                line(b.x, a.y, b.x, b.y);
                break;
            case 3:
                SelectDrawStyle(toolLineStyle);
                line(a.x, a.y, b.x, b.y);
                break;
            default: break;
        }
    }
    if (in.secondPointSet) {
        const WString text = FormatDeltaText(in.toolPoints[2] - in.toolPoints[0], in.xFormat,
                                             in.toolPoints[3] - in.toolPoints[1], in.yFormat, in.deltaKind, 0);
        ApplyAppearance(15);
        SelectTextColor(black);
        const int w = GetTextWidth(text);
        int x = b.x + 12, y = b.y - 6 - GetFontHeight();
        if (x + w > plot.right) x = b.x - 12 - w;
        if (y < plot.top) y = b.y + 6;
        WriteAt(dc, x, y, text);
    }
    SetClipRect(paintClip);
}

void HistogramDisplay::DrawFocusFrame() {
    if (!dc || paneCount < 2 || !activeInput || rendering) return;
    const Rect& r = activeInput->plotRect;
    const COLORREF colour = hasFocus ? 0x000000 : 0x00F0F0F0;
    SetClipRect(displayRect);
    dc->SelectPen(gui::Pen::Create(gui::PS_SOLID, 2, colour));
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(r.left - 2, r.top - 2, r.right + 3, r.bottom + 3);
    SetClipRect(paintClip.left != kNotPlaced ? paintClip : displayRect);
}
