// What the graph draws for its analysis tools on the tools layer: cursor icons, dotted guides that stop
// short of the cursors, the coordinate box, values written into the axis bands, the slope's tangent, the
// fitted line, the area hatch, the boxes around the data between the cursors, and the text rows below.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"

namespace fw {

namespace {

// Guides and box edges stop this far from a cursor point, so the 16 x 16 cursor icons are not crossed.
constexpr int kGap = 8;
constexpr int kTangentLength = 120;
constexpr uint32_t kRowTextFlags = kTextErase | kTextCenter;  // 258

// A readout's number; three significant digits of a number of three whole digits leave no decimals, so
// the separator that would end it ("204.") is left out.
WString ReadoutText(const ::NumberFormat& format, double v) {
    ::NumberFormat f = format;
    ::WString out;
    f.FormatValue(out, v);
    std::u16string text = out.c_str();
    const size_t lastDigit = text.find_last_of(u"0123456789");
    if (lastDigit != std::u16string::npos && lastDigit + 1 < text.size() &&
        (text[lastDigit + 1] == u'.' || text[lastDigit + 1] == u',') &&
        text.find_first_of(u"0123456789", lastDigit + 2) == std::u16string::npos &&
        text.find_first_of(u".,", lastDigit + 2) == std::u16string::npos)
        text.erase(lastDigit + 1, 1);
    return WString(text.c_str());
}

// The parts of a readout text, one after the other.
template <class... Parts>
WString Cat(const Parts&... parts) {
    WString out;
    ((out += parts), ...);
    return out;
}

// A dotted line from (x1, y1) towards (x2, y2), left out within the gap of the given points.
void GappedLine(GuiCanvas& c, int x1, int y1, int x2, int y2, std::initializer_list<std::pair<int, int>> cursors) {
    const bool horizontal = y1 == y2;
    int a = horizontal ? std::min(x1, x2) : std::min(y1, y2);
    const int b = horizontal ? std::max(x1, x2) : std::max(y1, y2);
    const int fixed = horizontal ? y1 : x1;
    std::vector<std::pair<int, int>> holes;
    for (const auto& [cx, cy] : cursors) {
        const int across = horizontal ? cy : cx, along = horizontal ? cx : cy;
        if (std::abs(across - fixed) <= 1) holes.push_back({along - kGap, along + kGap});
    }
    std::sort(holes.begin(), holes.end());
    auto line = [&](int from, int to) {
        if (to <= from) return;
        if (horizontal)
            c.DrawLine(from, fixed, to, fixed, true);
        else
            c.DrawLine(fixed, from, fixed, to, true);
    };
    for (const auto& [lo, hi] : holes) {
        line(a, std::min(lo, b));
        a = std::max(a, hi);
    }
    line(a, b);
}

}  // namespace

WString& GraphView::ReadoutRow(int row) {
    static WString rows[2];
    return rows[row == 0 ? 0 : 1];
}

void GraphView::DrawToolsStage() {
    // The tools layer is drawn again from the data layer's image: everything on it is drawn anew.
    readoutFlags |= 7;
    cursorRequest |= 15;
    DrawToolReadouts();
    DrawCursors();
}

bool GraphView::DrawToolReadouts() {
    GraphPane& p = *active;
    const int32_t tool = p.tool;
    if (!canvas || tool == kToolNone || tool == kToolTrigger || tool == kToolZoom) {
        readoutFlags = 0;
        return false;
    }
    // While the cursor follows arriving data, no overlay is drawn and the rows keep their text.
    const bool following = sampling && cursorFollow;
    GuiCanvas& c = *canvas;
    GraphAxis& X = *p.xAxis;
    GraphAxis& Y = *p.yAxis;
    const int16_t H = rowHeight();
    WString& row1 = ReadoutRow(0);
    WString& row2 = ReadoutRow(1);
    const bool stale = !following && (readoutFlags & kReadoutStale);
    if (stale) {
        row1 = GetUiText(texts::kTextNoData);
        row2 = WString();
    }
    const int ink = cursorDragged ? 1 : 3;
    c.SetBackColor(0);
    c.SetPenColor(ink);
    c.SetTextColor(ink);

    // Units: Xu as the X axis shows them, Xs with seconds for time, Yu of the Y member.
    const bool haveSource = p.source && p.run;
    WString Xu, Xs, Yu;
    if (haveSource) {
        Yu = p.source->GetColumnUnits(1, p.run);
        Xu = Xs = p.source->GetColumnUnits(0, p.run);
        if (X.timeAxis) {
            Xs = GetUiText(texts::kTextS);
            Xu = GetUiText(X.unitState == kUnitMilliseconds ? texts::kTextMs : texts::kTextS);
        }
    }
    const GraphCursor& A = p.cursorA;
    const GraphCursor& B = p.cursorB;
    const int ax = X.ValueToPixel(A.x), ay = Y.ValueToPixel(A.y);
    const int bx = X.ValueToPixel(B.x), by = Y.ValueToPixel(B.y);
    const int xRight = X.pixelStart + X.pixelLength, yBottom = Y.pixelStart + Y.pixelLength;
    bool drew = false;

    // A text in the X tick-label row centred on px, kept inside the X band.
    auto xBandText = [&](const WString& text, int px) {
        const int w = c.TextWidth(text.c_str()) + 4;
        const GuiRect& band = X.labelBand;
        const int x = std::clamp(px - w / 2, int(band.x), std::max(int(band.x), band.x + band.width - w));
        c.DrawText(text.c_str(), {int16_t(x), int16_t(band.y + 1), int16_t(w), H}, kRowTextFlags);
    };
    // A text rotated in the Y band's tick column, centred on py and not above the top of the axis.
    auto yBandText = [&](const WString& text, int py) {
        const int w = c.TextWidth(text.c_str()) + 4;
        const GuiRect& band = Y.labelBand;
        const bool rightBand = band.x > X.pixelStart;
        const int x = rightBand ? band.x + band.width - H : band.x + band.width - H - 2;
        const int top = std::max(int(Y.pixelStart), py - w / 2);
        c.DrawText(text.c_str(), {int16_t(x), int16_t(top), H, int16_t(w)}, kTextVertical | kTextErase);
    };
    // Guides from the axes to a cursor point, clipped to the data area.
    auto guides = [&](int px, int py, bool toRight, bool toTop) {
        c.ToDeviceRect(p.dataRect);
        c.DrawLine(X.pixelStart, py, px - kGap, py, true);
        if (toRight) c.DrawLine(px + kGap, py, xRight, py, true);
        c.DrawLine(px, yBottom, px, py + kGap, true);
        if (toTop) c.DrawLine(px, py - kGap, px, Y.pixelStart, true);
        c.ResetClip();
    };

    const bool overlay = readoutFlags & 1;
    switch (following ? kToolNone : tool) {
        case kToolSmart:
        case kToolSlope:
        case kToolDerivative: {
            if (overlay) {
                guides(ax, ay, true, true);
                if (tool != kToolDerivative) {
                    xBandText(Cat(ReadoutText(X.numberFormat, X.DisplayValue(A.x, false)), u" ", Xu), ax);
                    yBandText(Cat(ReadoutText(Y.numberFormat, A.y), u" ", Yu), ay);
                }
                drew = true;
            }
            if (tool == kToolSmart) break;
            double slope = 0;
            const SlopeKind kind = SlopeAtCursor(slope);
            if (stale) {
                const WString value = kind == kSlopeZero       ? WString(GetUiText(texts::kTextN0))
                                      : kind == kSlopeInfinite ? WString(GetUiText(texts::kTextSymbol545))
                                                               : ReadoutText(readoutFormat, slope);
                row1 = Cat(GetUiText(texts::kTextSlope), u" = ", value, u" ", Yu, u"/", Xs);
            }
            if (overlay && tool == kToolSlope) {
                // The tangent through A at the angle the curve is drawn with.
                double dx = kTangentLength / 2.0, dy = 0;
                if (kind == kSlopeInfinite) {
                    dx = 0;
                    dy = kTangentLength / 2.0;
                } else if (kind == kSlopeValue) {
                    const double angle = std::atan(slope * double(Y.scale) / double(X.scale));
                    dx = std::cos(angle) * kTangentLength / 2;
                    dy = std::sin(angle) * kTangentLength / 2;
                }
                c.ToDeviceRect(p.dataRect);
                c.DrawLine(int(std::lround(ax - dx)), int(std::lround(ay + dy)), int(std::lround(ax + dx)),
                           int(std::lround(ay - dy)));
                c.ResetClip();
            }
            break;
        }
        case kToolDelta:
            if (overlay) {
                c.ToDeviceRect(p.dataRect);
                GappedLine(c, X.pixelStart, ay, ax, ay, {{ax, ay}});
                GappedLine(c, X.pixelStart, by, bx, by, {{bx, by}});
                GappedLine(c, ax, yBottom, ax, ay, {{ax, ay}});
                GappedLine(c, bx, yBottom, bx, by, {{bx, by}});
                // A and B joined, short of both.
                const double len = std::hypot(double(bx - ax), double(by - ay));
                if (len > 2 * kGap) {
                    const double ux = (bx - ax) / len, uy = (by - ay) / len;
                    c.DrawLine(int(std::lround(ax + ux * kGap)), int(std::lround(ay + uy * kGap)),
                               int(std::lround(bx - ux * kGap)), int(std::lround(by - uy * kGap)), true);
                }
                c.ResetClip();
                const double dx = X.DisplayValue(A.x, false) - X.DisplayValue(B.x, false);
                xBandText(Cat(ReadoutText(X.numberFormat, dx), u" ", Xu), (ax + bx) / 2);
                yBandText(Cat(ReadoutText(Y.numberFormat, double(A.y) - double(B.y)), u" ", Yu), (ay + by) / 2);
                drew = true;
            }
            break;
        case kToolLinearFit:
        case kToolStatistics:
        case kToolArea: {
            const Statistics& s = stats;
            if (StatisticsPending()) {
                if (tool != kToolArea) DrawCursorBox(A, B, ax, ay, bx, by);
                if (stale) row1 = GetUiText(texts::kTextCalculating);
                drew = true;
                break;
            }
            const int minX = X.ValueToPixel(float(s.xMin)), maxX = X.ValueToPixel(float(s.xMax));
            const int minY = Y.ValueToPixel(float(s.yMin)), maxY = Y.ValueToPixel(float(s.yMax));
            if (tool == kToolStatistics) {
                if (overlay && s.n) DrawCursorBox(A, B, minX, maxY, maxX, minY);
                if (stale) {
                    const double mean = s.Mean(), sigma = s.StandardDeviation();
                    row1 = Cat(GetUiText(texts::kTextMin), u"=", ReadoutText(Y.numberFormat, s.n ? s.yMin : 0), u"  ",
                               GetUiText(texts::kTextMax), u"=", ReadoutText(Y.numberFormat, s.n ? s.yMax : 0), u"  ",
                               GetUiText(texts::kTextAvg), u"=", ReadoutText(Y.numberFormat, mean), u"  ",
                               GetUiText(texts::kTextSymbol549), u"=", ReadoutText(readoutFormat, sigma));
                }
            } else if (tool == kToolArea) {
                if (overlay && s.n) DrawAreaShading(std::min(minX, maxX), std::max(minX, maxX));
                if (stale) {
                    row1 = Cat(GetUiText(texts::kTextArea), u" = ", ReadoutText(readoutFormat, s.area), u" ", Yu, u" ",
                               Xs);
                }
            } else {
                if (stale) {
                    const FitQuality q = ComputeFitQuality();
                    const auto value = [&](double v) { return ReadoutText(readoutFormat, v); };
                    row1 = Cat(GetUiText(texts::kTextSlope), u"=", value(s.slope), u"±", value(q.slopeError), u" ", Yu,
                               u"/", Xs, u"   ", GetUiText(texts::kTextYInt), u"=", value(s.intercept), u"±",
                               value(q.interceptError), u" ", Yu);
                    row2 = Cat(GetUiText(texts::kTextR), u"=", value(q.r), u"   ", GetUiText(texts::kTextMse), u"=",
                               value(q.mse), u"   √", GetUiText(texts::kTextMse), u"=", value(std::sqrt(q.mse)));
                }
                if (s.n > 1) {
                    fitLine[0] = int16_t(Y.ValueToPixel(float(s.slope * double(X.minimum) + s.intercept)));
                    fitLine[1] = int16_t(Y.ValueToPixel(float(s.slope * double(X.minimum + X.span) + s.intercept)));
                    if (overlay) {
                        DrawCursorBox(A, B, minX, maxY, maxX, minY);
                        c.SetPenColor(cursorDragged ? 1 : 2);
                        c.ToDeviceRect(p.dataRect);
                        c.DrawLine(X.pixelStart, fitLine[0], xRight, fitLine[1]);
                        c.ResetClip();
                        c.SetPenColor(ink);
                    }
                }
            }
            drew = true;
            break;
        }
        default: break;
    }

    const int rows = ReadoutRows(tool);
    if (rows && (readoutFlags & 2)) {
        const int top = rect.y + rect.height - H * rows;
        c.SetPenColor(cursorDragged ? 1 : 2);
        c.DrawLine(rect.x, top - 1, rect.x + rect.width, top - 1);
        c.SetBackColor(0);
        c.SetTextColor(cursorDragged ? 1 : 2);
        for (int i = 0; i < rows; ++i)
            c.DrawText(ReadoutRow(i).c_str(), {rect.x, int16_t(top + i * H), rect.width, H}, kRowTextFlags);
        c.SetTextColor(3);
        drew = true;
    }
    c.SetPenColor(3);
    readoutFlags = 0;
    return drew;
}

void GraphView::DrawCursorBox(const GraphCursor& a, const GraphCursor& b, int x1, int y1, int x2, int y2) {
    if (!canvas) return;
    GuiCanvas& c = *canvas;
    const GraphAxis& X = *active->xAxis;
    const GraphAxis& Y = *active->yAxis;
    const std::pair<int, int> pa{X.ValueToPixel(a.x), Y.ValueToPixel(a.y)};
    const std::pair<int, int> pb{X.ValueToPixel(b.x), Y.ValueToPixel(b.y)};
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), u = std::max(y1, y2);
    c.ToDeviceRect(active->dataRect);
    GappedLine(c, l, t, r, t, {pa, pb});
    GappedLine(c, l, u, r, u, {pa, pb});
    GappedLine(c, l, t, l, u, {pa, pb});
    GappedLine(c, r, t, r, u, {pa, pb});
    c.ResetClip();
}

void GraphView::DrawCoordinateBox() {
    GraphPane& p = *active;
    if (!canvas || p.tool == kToolSlope || p.tool == kToolSmart) return;
    GuiCanvas& c = *canvas;
    const GraphCursor& A = p.tool == kToolCoordinateMarker ? p.markerCursor : p.cursorA;
    WString text = u"(";
    text += ReadoutText(p.xAxis->numberFormat, p.xAxis->DisplayValue(A.x, false));
    text += u", ";
    text += ReadoutText(p.yAxis->numberFormat, A.y);
    text += u")";
    const int w = c.TextWidth(text.c_str()) + 4;
    const GuiRect box{int16_t(p.smartBox.x + p.smartBox.width / 2 - w / 2), p.smartBox.y, int16_t(w),
                      p.smartBox.height};
    c.SetBackColor(0);
    c.SetTextColor(3);
    c.DrawText(text.c_str(), box, kRowTextFlags);
    c.SetPenColor(3);
    c.DrawRect(box);
}

void GraphView::DrawCursors() {
    if (!shown || !canvas || !cursorRequest) return;
    GraphPane& p = *active;
    // The trigger has its own marks, and a scope sweep shows no cursor.
    if (p.tool == kToolTrigger || (scopeMode && sampling)) {
        cursorRequest = 0;
        return;
    }
    GuiCanvas& c = *canvas;
    uint32_t bits = cursorRequest;
    if (bits & 2) bits |= 5;
    GraphCursor& primary = p.tool == kToolCoordinateMarker ? p.markerCursor : p.cursorA;
    const bool shownCursor = p.tool != kToolNone || primary.visible || (showDataCursor && primary.pane == active);
    auto insideAt = [&](const GraphCursor& cur, int& px, int& py) {
        // A cursor shows a point of the run: none without data.
        if (!p.source || !p.run || int64_t(cur.index) >= int64_t(p.source->GetCount(p.run))) return false;
        px = p.xAxis->ValueToPixel(cur.x);
        py = p.yAxis->ValueToPixel(cur.y);
        const GuiRect& d = p.dataRect;
        return px >= d.x && px < d.x + d.width && py >= d.y && py < d.y + d.height;
    };
    auto icon = [&](const GraphCursor& cur, int px, int py, int colour) {
        c.DrawBitmap(cur.icon, px - cur.hotX, py - cur.hotY, false, false, colour);
    };
    int px = 0, py = 0;
    const bool inside = shownCursor && insideAt(primary, px, py);
    if ((bits & 4) && inside) DrawCoordinateBox();
    if (bits & 1) {
        if (inside) icon(primary, px, py, cursorDragged ? 1 : 3);
        int qx = 0, qy = 0;
        if ((bits & 2) && IsTwoCursorTool(p.tool) && insideAt(p.cursorB, qx, qy)) icon(p.cursorB, qx, qy, 3);
    }
    if ((bits & 8) && p.noteCursor.visible) {
        int nx = 0, ny = 0;
        if (insideAt(p.noteCursor, nx, ny)) icon(p.noteCursor, nx, ny, 3);
    }
    cursorRequest = 0;
}

}  // namespace fw
