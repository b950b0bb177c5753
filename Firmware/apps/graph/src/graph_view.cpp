// The graph view's object, panes, layout, label controls, source binding and modes.
#include <algorithm>

#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// A measurement of a sensor that is no longer on the unit.
bool OfSensorGone(LoggerDataSource* s) {
    // A null source, a source of another kind and a column without a sensor all count as not gone;
    // only a column whose sensor reports itself inactive gives true.
    auto* column = s && s->kind() == kSourceSensor ? dynamic_cast<SensorDataSource*>(s) : nullptr;
    return column && column->sensor() && !column->sensor()->IsActive();
}

// The application's default source (a sensor's first listed measurement first); else the first other
// column that no sensor measures, as a sensor's hidden and raw measurements are not listed either.
LoggerDataSource* FirstMeasurement(LoggerDataSource* skip) {
    if (LoggerDataSource* s = App().FindDefaultDataSource(skip, nullptr, false)) return s;
    for (LoggerDataSource* s : DataSourceList()) {
        // A pane plots column 1 against column 0, so a source with fewer than two columns cannot
        // fill it. Groups are passed over whatever they hold.
        if (s == skip || s->kind() == kSourceGroup || s->GetColumnCount() < 2) continue;
        if (auto* column = dynamic_cast<SensorDataSource*>(s); column && column->sensor()) continue;
        return s;
    }
    return nullptr;
}

}  // namespace

// Reads the single point at this index from the pane's source and run. If there is no pane, source
// or point, the cursor falls back to index 0 with both values 0 and the result is false, so it
// never keeps values from an earlier source.
bool GraphCursor::MoveTo(uint32_t at, bool xIsLabel) {
    float row[2] = {0, 0};
    uint16_t got = 0;
    uint32_t position = at;
    LoggerDataSource* s = pane ? pane->source : nullptr;
    if (!s || !s->ReadPoints(position, pane->run, row, 1, got) || got == 0) {
        index = 0;
        x = y = 0;
        return false;
    }
    index = at;
    // Text in the X column has no numeric value, so the point's ordinal counted from 1 stands in
    // for it: index 0 gives 1, index 4 gives 5.
    x = xIsLabel ? float(at + 1) : row[0];
    y = row[1];
    return true;
}

// The two flags decide ownership. Pane 1 borrows pane 0's X axis and, while two runs are shown,
// can borrow its Y axis too; deleting a borrowed axis here would free it twice.
GraphPane::~GraphPane() {
    if (ownsX) delete xAxis;
    if (ownsY) delete yAxis;
}

// Can be called again on a pane in use, as ResetPane does. A null sharedX makes the pane own its X
// axis; otherwise it borrows the given one, which must outlive it. A newly made axis has no
// canvas, window or title yet, so the caller has to supply them.
void GraphPane::Init(uint16_t paneIndex, GraphAxis* sharedX) {
    index = paneIndex;
    // An axis this pane owns is reset in place, so that pointers to it stay good.
    if (sharedX) {
        if (ownsX) delete xAxis;
        xAxis = sharedX;
        ownsX = false;
    } else {
        if (!ownsX) xAxis = new GraphAxis;
        ownsX = true;
        xAxis->horizontal = true;
        xAxis->SetPixels(0, 100);
        xAxis->Reset();
    }
    // A pane that was borrowing its Y axis gets one of its own again here. The borrowed axis is
    // only let go, as its owner still uses it.
    if (!ownsY) yAxis = new GraphAxis;
    ownsY = true;
    yAxis->horizontal = false;
    yAxis->SetPixels(0, 100);
    yAxis->Reset();
    // The cursors reach the source and run through this back pointer, so the pane has to stay at
    // its address once it is initialised.
    for (GraphCursor* c : {&cursorA, &cursorB, &noteCursor, &markerCursor}) c->pane = this;
    cursorA.icon = 1009;
    cursorB.icon = 1054;
    noteCursor.icon = 1086;
    noteCursor.hotX = 3;
    noteCursor.hotY = 12;
    markerCursor.icon = 1116;
}

// Derives both rectangles from the axes' pixel ranges, so it must run after SetPixels; Layout
// calls it last for that reason. The box is centred over the plot: with a start of 24, a length of
// 200 and a box 100 wide, its left edge is 24 + 100 - 50 = 74.
void GraphPane::RecomputeRects(const GuiCanvas* canvas) {
    dataRect = {xAxis->pixelStart, yAxis->pixelStart, int16_t(xAxis->pixelLength + 1), int16_t(yAxis->pixelLength + 1)};
    // The sample text stands for the widest readout expected and sets the width. Without a canvas
    // the box is only 2 wide and 18 high until the rectangles are computed again.
    const int w = (canvas ? canvas->TextWidth(u"(00.0000, 00.0000)") : 0) + 2;
    const int h = (canvas ? canvas->GetFontHeight() : 16) + 2;
    smartBox = {int16_t(xAxis->pixelStart + (xAxis->pixelLength + 1) / 2 - w / 2), yAxis->pixelStart, int16_t(w),
                int16_t(h)};
}

// One value shared by every view, returned by reference so that Attach can replace the starting 11
// with the height of the font in use.
int16_t& GraphView::RowHeight() {
    static int16_t height = 11;
    return height;
}

// Returns a reference to the one function pointer all views share, so assigning to the result
// changes how each view picks its default source. EnsureSources calls it with the source to avoid,
// or null when nothing is to be skipped.
LoggerDataSource* (*&GraphView::DefaultSource())(LoggerDataSource*) {
    static LoggerDataSource* (*choose)(LoggerDataSource*) = FirstMeasurement;
    return choose;
}

GraphView::GraphView(bool showCursor) : showDataCursor(showCursor) {
    panes[0].Init(0, nullptr);
    // Pane 0 has to be initialised first, because its X axis is the one pane 1 borrows.
    panes[1].Init(1, panes[0].xAxis);
    panes[0].xAxis->title = GetUiText(texts::kTextX55);
    panes[0].yAxis->title = GetUiText(texts::kTextY);
    panes[1].yAxis->title = GetUiText(texts::kTextY2);
    active = &panes[0];
    // Without a data cursor the view is the calculator's graph, which carries its title.
    if (!showCursor) title = GetUiText(texts::kTextCalculatorGraph);
    readoutFormat.SetNotation(NotationSignificant);
    readoutFormat.SetSignificantDigits(3);
    ResetSpectrometerSettings();
}

GraphView::~GraphView() {
    // The notes are unbound while the panes still hold their sources, before any group is deleted
    // below.
    UnbindRunNotes(0);
    UnbindRunNotes(1);
    // The groups a pane holds are the view's own (pane 1 may share pane 0's).
    for (int i = 0; i < 2; ++i) {
        LoggerDataSource* s = panes[i].source;
        // The listing test comes before kind(), since a source that is no longer listed has been
        // deleted and its pointer must not be followed. Sources that are not groups belong to
        // others and are left alone.
        if (s && LoggerDataSource::IsListed(s) && s->kind() == kSourceGroup && (i == 0 || s != panes[0].source))
            delete s;
        panes[i].source = nullptr;
    }
    DestroyLayers();
    // An open spectrometer panel: the window gets its own menu back and loses the panel's tabs.
    if (window && panelMenu) {
        // The saved menu goes back only if the panel's menu is still the one in place. This must
        // happen before panelMenu is deleted, or the window would be left pointing at a deleted
        // menu.
        if (window->menu == panelMenu) window->menu = savedWindowMenu;
        window->RemoveControl(kSpectroTabs);
    }
    delete panelMenu;
    // Relies on the label ids being consecutive from the first run legend to the second Y axis's
    // units. A page that is not shown removes nothing, as the controls then belong to another
    // page.
    if (window && shown)
        for (uint16_t id = kLabelRun0; id <= kLabelY2Units; ++id) window->RemoveControl(uint16_t(id + labelIdOffset));
}

// Links the view to its window and lays it out at once. The window is not owned, yet the
// destructor still removes controls from it, so it must outlive the view. Layout creates no labels
// as long as the view is not shown, because SetLabel returns early.
void GraphView::Attach(GuiWindow* owner) {
    window = owner;
    canvas = &owner->canvas;
    for (GraphPane& p : panes) {
        p.xAxis->canvas = p.yAxis->canvas = canvas;
        p.xAxis->window = p.yAxis->window = owner;
    }
    RowHeight() = int16_t(GetFontHeightById(1));
    owner->defaultFocusId = uint16_t(kLabelYTitle + labelIdOffset);
    Layout(owner->GetClientRect());
}

// Builds five layers as a chain, each appended to the one before it. Any earlier set is deleted
// first, and without a canvas all five pointers stay null, so users of the layers must allow for
// that.
void GraphView::CreateLayers(const GuiRect& r) {
    DestroyLayers();
    if (!canvas) return;
    unlinkedLayers = window && window->printing;
    if (unlinkedLayers) {
        // Printing: records without images, so that every stage draws straight into the print buffer.
        for (DrawLayer*& l : layers) l = new DrawLayer;
        return;
    }
    layers[0] = canvas->CreateLayer(r);
    for (int i = 1; i < 5; ++i) layers[i] = canvas->AppendLayer(layers[i - 1]);
    layers[0]->SetFlushInterval(0);
    layers[1]->SetFlushInterval(kDataFlushMs);
    layers[2]->SetFlushInterval(0);
}

void GraphView::DestroyLayers() {
    // Deletes from the last layer to the first, since each was appended to its predecessor.
    // Clearing the pointers makes a repeated call harmless.
    for (int i = 4; i >= 0; --i) {
        delete layers[i];
        layers[i] = nullptr;
    }
}

// Sets the room the axes need beside the plot, which Layout reads straight afterwards. With a row
// of 11 pixels the X band is 0, 11 or 22 high depending on title and tick labels, and a Y band is
// 22 wide with tick labels or 11 without. Only pane 0's X axis is sized because both panes use it.
void GraphView::UpdateAxisThickness() {
    const int16_t H = rowHeight();
    GraphAxis& x = *panes[0].xAxis;
    x.bandThickness = uint16_t((showXTitle ? H : 0) + (showXTickLabels ? H : 0));
    for (GraphPane& p : panes) {
        p.yAxis->bandThickness = uint16_t(showYTickLabels ? 2 * H : H);
        p.xAxis->rowHeight = p.yAxis->rowHeight = H;
    }
}

// Number of text rows the tool's readout takes from the plot. Layout subtracts them from the
// height, and SelectPane compares the old and new counts to decide whether a new layout is needed.
int GraphView::ReadoutRows(int32_t tool) const {
    switch (tool) {
        case kToolLinearFit: return 2;
        case kToolStatistics:
        case kToolSlope:
        case kToolArea:
        case kToolDerivative: return 1;
        default: return 0;
    }
}

// Divides the rectangle into plots and label bands for the current mode and the active pane's
// tool, both of which must be set before the call. For 320 by 240 at the origin with 22-pixel
// bands and no readout, the plot is 216 high and the X axis starts at 24 and is 296 long.
void GraphView::Layout(const GuiRect& r) {
    UpdateAxisThickness();
    // Kept so that a change of mode or tool can lay the view out again by passing this same
    // rectangle back in.
    rect = r;
    int h = r.height;
    h -= rowHeight() * ReadoutRows(active->tool);
    GraphAxis& X = *panes[0].xAxis;
    GraphAxis& Y = *panes[0].yAxis;
    GraphAxis& Y2 = *panes[1].yAxis;
    const int TX = X.bandThickness, TY = Y.bandThickness, TY2 = Y2.bandThickness;
    const int x0 = r.x, y0 = r.y, w = r.width;
    // The minimum of 2 here and in the lengths below keeps a very small window from giving an axis
    // a zero or negative length, which would wrap in the unsigned cast.
    const int plotH = std::max(2, h - TX - 2);
    if (mode == kGraphTwoMeasurements) {
        // The second Y axis stands on the right, so the band width is taken off twice: a width of
        // 320 with bands of 22 leaves 274 for X.
        X.SetPixels(int16_t(x0 + TY + 2), uint16_t(std::max(2, w - 2 * TY - 2)));
        Y.SetPixels(int16_t(y0), uint16_t(plotH));
        Y2.SetPixels(int16_t(y0), uint16_t(plotH));
    } else if (mode == kGraphTwoGraphs) {
        X.SetPixels(int16_t(x0 + TY + 2), uint16_t(std::max(2, w - TY - 2)));
        // The plots are stacked with a gap of 2 pixels. From a height of 216 the upper one gets
        // 108, the lower starts at 110 and takes the remaining 106, so rounding never pushes it
        // past the common bottom.
        const unsigned upper = unsigned(plotH) / 2;
        Y.SetPixels(int16_t(y0), uint16_t(upper));
        const int lowerStart = y0 + int(upper) + 2;
        Y2.SetPixels(int16_t(lowerStart), uint16_t(std::max(2, y0 + plotH - lowerStart)));
    } else {
        X.SetPixels(int16_t(x0 + TY + 2), uint16_t(std::max(2, w - TY - 2)));
        Y.SetPixels(int16_t(y0), uint16_t(plotH));
    }
    // The X labels go under the lowest plot, which is pane 1's only when two graphs are stacked.
    const int bottom = mode == kGraphTwoGraphs ? Y2.pixelStart + Y2.pixelLength : Y.pixelStart + Y.pixelLength;
    X.labelBand = {X.pixelStart, int16_t(bottom), int16_t(X.pixelLength), int16_t(TX + 2)};
    Y.labelBand = {int16_t(x0), Y.pixelStart, int16_t(TY + 2), int16_t(Y.pixelLength)};
    if (mode == kGraphTwoGraphs)
        Y2.labelBand = {int16_t(x0), Y2.pixelStart, int16_t(TY2 + 2), int16_t(Y2.pixelLength)};
    else if (mode == kGraphTwoMeasurements)
        Y2.labelBand = {int16_t(x0 + w - TY2), Y2.pixelStart, int16_t(TY2 + 2), int16_t(Y2.pixelLength)};
    // The y of this rectangle is the bottom edge of the plot, not the top: an axis from 0 with
    // length 216 gives y 216 and height 216.
    for (GraphAxis* a : {&Y, &Y2})
        a->dataArea = {X.pixelStart, int16_t(a->pixelStart + a->pixelLength), int16_t(X.pixelLength),
                       int16_t(a->pixelLength)};
    for (GraphPane& p : panes) p.RecomputeRects(canvas);
    rect = r;
    UpdateLabels();
}

WString GraphView::MeasurementUnits(const GraphAxis& axis, const WString& units) const {
    // A horizontal time axis ignores the units passed in and uses seconds or milliseconds
    // according to its state. Empty units stay empty, so no bare brackets are shown.
    WString u = units;
    if (axis.timeAxis && axis.horizontal)
        u = GetUiText(axis.unitState == kUnitMilliseconds ? texts::kTextMs : texts::kTextS);
    WString out;
    if (!u.IsEmpty()) out.Format(GetUiText(texts::kTextSymbol565), u.c_str());
    return out;
}

// Places a pane's legend box 2 pixels inside the plot's top right corner. With two measurements
// pane 0's box moves to the left, beside its own axis; with two runs pane 1's box goes below pane
// 0's.
GuiRect GraphView::LegendBox(int pane) const {
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    const int right = X.pixelStart + X.pixelLength;
    const int H = rowHeight();
    const int rightX = right - kLegendBoxWidth - 2;
    int x = rightX, y = Y.pixelStart + 2;
    if (mode == kGraphTwoMeasurements && pane == 0) x = X.pixelStart + 2;
    // Skips pane 0's box and the run label under it, with a pixel of space on either side of that
    // label.
    if (mode == kGraphTwoRuns && pane == 1) y += kLegendBoxHeight + H + 2;
    return {int16_t(x), int16_t(y), kLegendBoxWidth, kLegendBoxHeight};
}

// Creates, updates or removes one label control so that it matches the text. Empty text removes
// the control, which is how unused labels disappear on a mode change. The ids must be reserved for
// text fields, because the control found is cast without a check.
void GraphView::SetLabel(uint16_t id, const WString& text, uint16_t style, const GuiRect& r) {
    // The pages of a window share its label controls: only the page shown owns them.
    if (!window || !shown) return;
    const uint16_t cid = uint16_t(id + labelIdOffset);
    if (text.IsEmpty()) {
        window->RemoveControl(cid);
        return;
    }
    auto* field = static_cast<TextField*>(window->children.FindById(cid));
    if (!field) {
        field = new TextField(r, cid, 0, text.c_str(), style, canvas);
        window->AddControl(field);
    } else {
        field->SetRect(r);
        field->SetText(text.c_str());
    }
    // Applied to reused controls as well, since one created earlier may carry another style, such
    // as the grey of a pane that has since become active.
    field->focusable = (style & kFieldFocusable) ? 1 : 0;
    field->styleBit1 = (style & kFieldHorizontal) ? 1 : 0;
    field->styleBit4 = 0;
    field->plainTextColor = (style & kFieldGreyText) ? 2 : 3;
    // The bit is the label's distance from the first run legend; RefreshLabelControls uses the
    // same numbering to redraw only what was set here.
    labelDirty |= 1u << (id - kLabelRun0);
}

// Rebuilds every label from the panes' and axes' present state. It reads pixel positions, so the
// axes must have been laid out first, and it may be called freely because SetLabel reuses existing
// controls.
void GraphView::UpdateLabels() {
    if (!window || !canvas) return;
    const int16_t H = rowHeight();
    GraphAxis& X = *panes[0].xAxis;
    const int right = X.pixelStart + X.pixelLength;
    // Run legends.
    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        const bool used = i == 0 || mode == kGraphTwoMeasurements || mode == kGraphTwoRuns || mode == kGraphTwoGraphs;
        WString text = used && mode != kGraphSpectrum && p.source ? p.runLabel : WString();
        const int w = canvas->TextWidth(text.c_str()) + 4;
        // Right-aligned 2 pixels inside the plot: with the right edge at 320 and a text of 40, the
        // width is 44 and x is 274.
        GuiRect r{int16_t(right - w - 2), int16_t(p.yAxis->pixelStart + 2), int16_t(w), H};
        if (mode == kGraphTwoRuns || mode == kGraphTwoMeasurements) {
            const GuiRect box = LegendBox(i);
            r.y = int16_t(box.y + box.height + 1);
            // A label wider than its legend box is moved left so that it still ends inside the
            // plot. Pane 0's label in the left corner keeps the box's left edge instead, as it has
            // room to grow rightwards.
            r.x = int16_t(std::min<int>(box.x, right - 2 - w));
            if (mode == kGraphTwoMeasurements && i == 0) r.x = box.x;
        } else if (mode != kGraphTwoGraphs && i == 1) {
            text = WString();
        }
        uint16_t style = kFieldHorizontal | kFieldFocusable;
        if (&p != active) style |= kFieldGreyText;
        SetLabel(uint16_t(kLabelRun0 + i), text, style, r);
    }
    // X title and units along the X axis, one row below the tick labels.
    // The time axis's units follow its seconds or milliseconds; other units were put in brackets once, when
    // the source was set.
    if (X.timeAxis) X.units = MeasurementUnits(X, WString());
    // The start and widths read below are the result of this call, so the title and units must be
    // final before it.
    X.LayoutTitle();
    const int xRow = X.labelBand.y + (showXTickLabels ? H : 0);
    const bool spectrometer = false;
    if (showXTitle) {
        SetLabel(kLabelXTitle, X.title, uint16_t(kFieldHorizontal | (spectrometer ? 0 : kFieldFocusable)),
                 {int16_t(X.titleStart), int16_t(xRow), int16_t(X.titleWidth), H});
        // The X units can be focused only when a group supplies the X measurement.
        const bool chosenX = panes[0].source && panes[0].source->kind() == kSourceGroup;
        SetLabel(kLabelXUnits, X.units, uint16_t(kFieldHorizontal | (chosenX ? kFieldFocusable : 0)),
                 {int16_t(X.titleStart + X.titleWidth), int16_t(xRow), int16_t(X.unitsWidth), H});
    } else {
        SetLabel(kLabelXTitle, WString(), 0, {});
        SetLabel(kLabelXUnits, WString(), 0, {});
    }
    // Y titles reading upward, title nearest the bottom.
    for (int i = 0; i < 2; ++i) {
        GraphAxis& Y = *panes[i].yAxis;
        const bool used = i == 0 || mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs;
        const uint16_t titleId = i == 0 ? kLabelYTitle : kLabelY2Title;
        const uint16_t unitsId = i == 0 ? kLabelYUnits : kLabelY2Units;
        if (!used) {
            SetLabel(titleId, WString(), 0, {});
            SetLabel(unitsId, WString(), 0, {});
            continue;
        }
        Y.LayoutTitle();
        // The second measurement's title goes to the right of the plot, beyond one row for tick
        // labels; the other titles stand two rows left of it, so a plot starting at 24 with rows
        // of 11 gives x 2.
        const int x = (mode == kGraphTwoMeasurements && i == 1) ? right + H : X.pixelStart - 2 * H;
        // The text runs upward, so titleStart is its lower end. With a start of 150, a title of 60
        // and units of 30, the title covers 90 to 150 and the units 60 to 90.
        SetLabel(titleId, Y.title, kFieldFocusable,
                 {int16_t(x), int16_t(Y.titleStart - Y.titleWidth), H, int16_t(Y.titleWidth)});
        SetLabel(unitsId, Y.units, kFieldFocusable,
                 {int16_t(x), int16_t(Y.titleStart - Y.titleWidth - Y.unitsWidth), H, int16_t(Y.unitsWidth)});
    }
}

// Draws only the labels flagged as changed and then clears the flags. A flagged label whose
// control has been removed is simply passed over.
void GraphView::RefreshLabelControls() {
    if (!window) return;
    for (uint16_t k = 0; k < 8; ++k) {
        if (!(labelDirty & (1u << k))) continue;
        if (GuiControl* c = window->children.FindById(uint16_t(kLabelRun0 + k + labelIdOffset))) {
            c->SetCanvas(canvas);
            c->Draw();
        }
    }
    labelDirty = 0;
    DrawLegendSamples();
}

// Empties a pane without deleting its source. Pane 0 keeps its axes as they are; pane 1 is
// initialised again, which ends any borrowing of pane 0's Y axis and calls for setting canvas,
// window and title anew.
void GraphView::ResetPane(int index) {
    GraphPane& p = panes[index];
    p.source = nullptr;
    p.run = 0;
    p.runLabel = WString();
    p.tool = kToolNone;
    GraphAxis* sharedX = panes[0].xAxis;
    if (index == 1) {
        p.Init(1, sharedX);
        p.yAxis->canvas = canvas;
        p.yAxis->window = window;
        p.yAxis->title = GetUiText(texts::kTextY2);
    }
}

// Gives a pane a new Y measurement, or with asMeasurementX a new X measurement, which needs a
// group of two columns. False means the request was refused and the pane keeps its source. On
// success the run, titles, units, cursors and notes are brought into line with the new source.
bool GraphView::SetPaneSource(int pane, GraphAxis* yAxis, LoggerDataSource* source, bool asMeasurementX) {
    if (pane < 0 || pane > 1) return false;
    GraphPane& p = panes[pane];
    labelDirty |= pane == 0 ? 0x80u : 0xA0u;
    LoggerDataSource* old = p.source;
    auto* group = old && old->kind() == kSourceGroup ? static_cast<DataSourceGroup*>(old) : nullptr;
    // The pane's chosen run wins; otherwise the new source's current run is used, and 0 when there
    // is neither.
    const uint16_t run = p.run ? p.run : (source ? source->GetCurrentRun() : 0);
    if (group) {
        if (asMeasurementX && !source) {
            // Dissolved: the Y measurement stays, against time when it is time-based.
            source = group->GetMember(1);
        } else {
            // An existing group is kept and only one member is exchanged: member 0 is X, member 1
            // is Y.
            if (!group->SetMember(asMeasurementX ? 0 : 1, source, 0, run)) return false;
            source = group;
        }
    } else if (asMeasurementX && source) {
        if (!old) return false;
        // A measurement chosen as X pairs with the plotted one in a group the view owns.
        auto* made = new DataSourceGroup(2);
        if (!made->SetMember(0, source, 0, run) || !made->SetMember(1, old, 0, run)) {
            delete made;
            return false;
        }
        source = made;
    } else if (asMeasurementX) {
        return false;
    }
    // Reached when the group was dissolved. The other pane may share it, so its pointer is cleared
    // before the group is deleted.
    if (group && source != group) {
        if (panes[1 - pane].source == group) panes[1 - pane].source = nullptr;
        delete group;
    }
    const bool hadNone = p.source == nullptr;
    p.source = source;
    if (mode == kGraphTwoRuns && pane == 0) panes[1].source = source;
    GraphAxis& X = *p.xAxis;
    GraphAxis& Y = yAxis ? *yAxis : *p.yAxis;
    xIsLabel = false;
    if (source) {
        const bool isGroup = source->kind() == kSourceGroup;
        // Only a group can have a text column as X. The cursors then show ordinals instead of
        // values.
        xIsLabel = isGroup && source->IsText(0);
        X.timeAxis = !isGroup && source->IsTimeBased(p.run ? p.run : source->GetCurrentRun());
        // The pane stays on its run if the new source has it too, otherwise it moves to the
        // source's current run.
        if (!p.run || !source->HasRun(p.run)) p.run = source->GetCurrentRun();
        p.runLabel = source->GetRunLabel(1, p.run);
        if (p.runLabel.IsEmpty()) p.runLabel.Format(GetUiText(texts::kTextRun), int(p.run));
        if (mode == kGraphTwoRuns && pane == 0) {
            GraphPane& q = panes[1];
            // Pane 1 keeps its run if it can, else takes the one before pane 0's: beside run 3
            // that is run 2. With no such run it becomes 0 and the legend says there is no data.
            if (!q.run || !source->HasRun(q.run)) q.run = source->HasRun(uint16_t(p.run - 1)) ? uint16_t(p.run - 1) : 0;
            q.runLabel = q.run ? source->GetRunLabel(1, q.run) : WString(GetUiText(texts::kTextNoData));
        }
        if (mode == kGraphTwoMeasurements && panes[0].source && panes[1].source)
            lockY = panes[0].source->GetColumnUnits(1, panes[0].run).View() ==
                    panes[1].source->GetColumnUnits(1, panes[1].run).View();
        X.title = source->GetColumnName(0, p.run);
        X.units = MeasurementUnits(X, source->GetColumnUnits(0, p.run));
        Y.title = source->GetColumnName(1, p.run);
        Y.units = MeasurementUnits(Y, source->GetColumnUnits(1, p.run));
        X.numberFormat = source->GetNumberFormat(0);
        Y.numberFormat = source->GetNumberFormat(1);
        // The units above were formatted before this state was set; UpdateLabels formats a time
        // axis's units again from it.
        X.unitState = X.timeAxis ? kUnitSeconds : kUnitNone;
        // The cursors are read again at the same index in the new data; one that lies past its end
        // drops back to index 0.
        p.cursorA.MoveTo(p.cursorA.index, xIsLabel);
        p.cursorB.MoveTo(p.cursorB.index, xIsLabel);
        // A pane that had no source hid its data cursor: with data again the active pane shows it.
        if (hadNone && showDataCursor && &p == active) p.cursorA.visible = true;
        BindRunNotes(pane, false);
    } else {
        UnbindRunNotes(pane);
        p.run = 0;
        p.runLabel = WString();
        X.title = GetUiText(texts::kTextX55);
        Y.title = GetUiText(pane == 0 ? texts::kTextY : texts::kTextY2);
        X.units = WString();
        Y.units = WString();
        p.cursorA.index = 0;
        p.cursorA.visible = false;
    }
    UpdateLabels();
    return true;
}

bool GraphView::SetActivePaneSource(LoggerDataSource* source, bool asMeasurementX) {
    return SetPaneSource(active->index, active->yAxis, source, asMeasurementX);
}

// Makes another pane the active one and moves the data cursor to it. Single mode and indexes of 2
// or more select pane 0, and choosing the pane already active does nothing.
void GraphView::SelectPane(int index) {
    if (mode == kGraphSingle || index >= 2) index = 0;
    GraphPane* next = &panes[index];
    if (next == active) return;
    const int oldRows = ReadoutRows(active->tool);
    active->cursorA.visible = active->cursorB.visible = false;
    active = next;
    StartStatistics();
    if (showDataCursor) active->cursorA.visible = true;
    // Flags both run legends, because the grey colour changes from one to the other.
    labelDirty |= 3;
    if (shown) {
        // A full layout is needed only if the readout height differs, for example from linear fit
        // with two rows to a tool with none.
        if (oldRows != ReadoutRows(active->tool)) {
            InvalidateBase();
            Layout(rect);
        }
        UpdateLabels();
        Replot(false);
        if (active->runNotes && active->runNotes->FindNote(active->cursorA.index)) {
            noteDeadlineSet = true;
            noteDeadline = CurrentTick() + 500;
        }
        UpdateMenuState();
    }
}

// Switches the arrangement of the panes. Asking for the mode already shown returns to the single
// graph, so one menu item turns a mode on and off; the spectrum mode is the exception. The panes
// are rearranged before the mode is stored, and the layout follows it because it depends on the
// mode.
void GraphView::SetGraphMode(int32_t newMode, bool ensureSources, bool autoscale) {
    if (newMode == mode && newMode != kGraphSpectrum) newMode = kGraphSingle;
    const int32_t old = mode;
    // Two measurements or two graphs show pane 0's Y measurement against time: a group there is dissolved.
    if ((newMode == kGraphTwoMeasurements || newMode == kGraphTwoGraphs) && panes[0].source &&
        panes[0].source->kind() == kSourceGroup)
        SetPaneSource(0, panes[0].yAxis, nullptr, true);
    if (old == kGraphTwoRuns && newMode != kGraphTwoRuns) ResetPane(1);
    if (newMode == kGraphTwoRuns && old != kGraphTwoRuns) {
        ResetPane(1);
        panes[1].source = panes[0].source;
        // The pane's own Y axis is freed before the pointer is replaced, and the flag then keeps
        // pane 1 from deleting pane 0's axis.
        if (panes[1].ownsY) delete panes[1].yAxis;
        panes[1].yAxis = panes[0].yAxis;
        panes[1].ownsY = false;
    }
    if ((old == kGraphTwoMeasurements || old == kGraphTwoGraphs) && newMode != old) {
        ResetPane(1);
        active = &panes[0];
    }
    mode = newMode;
    showXTitle = showXTickLabels = newMode != kGraphSpectrum;
    if (newMode == kGraphSingle || newMode == kGraphSpectrum) active = &panes[0];
    InvalidateBase();
    Layout(rect);
    if (ensureSources) EnsureSources();
    UpdateLabels();
    if (autoscale) AutoScale(true);
}

// Fills the panes the current mode needs and leaves existing choices in pane 0 alone. The second
// measurement is picked with pane 0's source excluded, so the two panes do not get the same
// default.
void GraphView::EnsureSources() {
    GraphPane& p0 = panes[0];
    if (!p0.source) {
        if (LoggerDataSource* s = DefaultSource()(nullptr)) SetPaneSource(0, p0.yAxis, s, false);
    } else if (!p0.run) {
        // Setting the same source again picks up its current run, for a pane that was bound before
        // there was any data.
        SetPaneSource(0, p0.yAxis, p0.source, false);
    }
    GraphPane& p1 = panes[1];
    if ((mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs) && !p1.source) {
        if (LoggerDataSource* s = DefaultSource()(p0.source)) SetPaneSource(1, p1.yAxis, s, false);
    } else if (mode == kGraphTwoRuns && p0.source) {
        p1.source = p0.source;
        // The neighbouring run is chosen at each call: beside run 3 it is run 2, else run 4, else
        // 0 with the no-data text.
        if (p0.source->HasRun(uint16_t(p0.run - 1)))
            p1.run = uint16_t(p0.run - 1);
        else if (p0.source->HasRun(uint16_t(p0.run + 1)))
            p1.run = uint16_t(p0.run + 1);
        else
            p1.run = 0;
        p1.runLabel = p1.run ? p0.source->GetRunLabel(1, p1.run) : WString(GetUiText(texts::kTextNoData));
        BindRunNotes(1, false);
        UpdateLabels();
    }
    Refresh();
}

// Checks both panes after sources, sensors or runs may have gone. A pane whose source is lost is
// unbound and then given a default one; a pane that has lost only its run keeps its source and
// shows that there is no data.
void GraphView::ValidateSources() {
    bool changed = false;
    // A pane left without a source takes the default one, the sensors still on the unit, as at the start.
    bool unbound = false;
    auto unbindGroup = [&](int i, DataSourceGroup* g) {
        UnbindRunNotes(i);
        if (panes[1 - i].source == g) panes[1 - i].source = nullptr;
        // Cleared before SetPaneSource is called, which would otherwise take the deleted group for
        // the pane's old source and use it.
        panes[i].source = nullptr;
        delete g;
        SetPaneSource(i, panes[i].yAxis, nullptr, false);
        changed = unbound = true;
    };
    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        if (!p.source) continue;
        // A source no longer listed has been deleted (a spectrometer pulled out under a closed panel's pane):
        // only its pointer is left, which is not asked anything.
        const bool listed = LoggerDataSource::IsListed(p.source);
        auto* group = listed && p.source->kind() == kSourceGroup ? static_cast<DataSourceGroup*>(p.source) : nullptr;
        // A group is unusable as soon as one of its two members has been deleted, even if the
        // group itself is still listed.
        if (group &&
            !(LoggerDataSource::IsListed(group->GetMember(0)) && LoggerDataSource::IsListed(group->GetMember(1)))) {
            unbindGroup(i, group);
            continue;
        }
        if (!listed) {
            p.source = nullptr;
            SetPaneSource(i, p.yAxis, nullptr, false);
            labelDirty |= i == 0 ? 0x80u : 0xA0u;
            changed = unbound = true;
            continue;
        }
        // A sensor that has left the unit (a spectrometer pulled out keeps its measurements while they hold
        // runs) brings no run back: a pane left without one of its runs goes back to the sensors left.
        const bool runGone = p.run && !p.source->HasRun(p.run);
        const bool gone =
            (!p.run || runGone) &&
            (group ? OfSensorGone(group->GetMember(0)) || OfSensorGone(group->GetMember(1)) : OfSensorGone(p.source));
        if (gone && group) {
            unbindGroup(i, group);
        } else if (gone) {
            SetPaneSource(i, p.yAxis, nullptr, false);
            changed = unbound = true;
        } else if (runGone) {
            UnbindRunNotes(i);
            p.run = 0;
            p.runLabel = GetUiText(texts::kTextNoData);
            labelDirty |= i == 0 ? 1u : 2u;
            changed = true;
        }
    }
    // Run after both panes have been checked, so that pane 1's default is chosen against pane 0's
    // final source.
    if (unbound) EnsureSources();
    UpdateLabels();
    if (changed)
        AutoScale(true);
    else
        Replot(true);
}

void GraphView::OnActivate() {
    // Must come first, since SetLabel ignores a view that is not shown.
    shown = true;
    UpdateLabels();
    // The scale is fitted only the first time a run is shown. On a later return the replot keeps
    // the scale the view was left with; leaving without a run stores 0, so the next run is fitted
    // again.
    if (rememberedRun || !active->run) {
        Replot(true);
    } else {
        AutoScale(true);
        rememberedRun = active->run;
    }
    PlaceToolCursors(active->tool, false);
}

void GraphView::OnDeactivate() {
    shown = false;
    rememberedRun = active->run;
}

void GraphView::OnSamplingStarted() {
    SelectPane(0);
    if (mode == kGraphTwoRuns) panes[1].run = panes[0].run;
    // Panes without a source get one before the loop below moves each bound pane to the current
    // run.
    EnsureSources();
    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        if (!p.source) continue;
        p.run = p.source->GetCurrentRun();
        p.runLabel = p.source->GetRunLabel(1, p.run);
        if (p.runLabel.IsEmpty()) p.runLabel.Format(GetUiText(texts::kTextRun), int(p.run));
        BindRunNotes(i, false);
    }
    sampling = true;
    readoutFlags |= 0xFF;
    UpdateLabels();
    Replot(false);
    CursorsToEnds(true);
    followNewest = true;
    // In scope mode the view neither follows the newest point nor rescales during sampling.
    if (scopeMode) {
        followNewest = false;
        autoscaleWhileSampling = false;
    } else {
        autoscaleWhileSampling = true;
        cursorFollow = true;
    }
}

void GraphView::OnSamplingStopped() {
    // With this cleared, pending statistics count as busy again in IsBusy.
    sampling = false;
    followNewest = cursorFollow = false;
    StartStatistics();
    if (active->tool) readoutFlags |= 0xFF;
}

bool GraphView::IsBusy() const {
    // Passes wait while the cursor follows sampling: they do not keep the view busy then.
    return panes[0].receiving || panes[1].receiving || (readoutFlags & 0x80000000u) ||
           (StatisticsPending() && !(sampling && cursorFollow));
}

}  // namespace fw

namespace fw {

namespace {

// Icons of the tools (the Tools key shows the active one's) and of the two-data modes.
uint16_t ToolIcon(int32_t tool) {
    switch (tool) {
        case kToolLinearFit: return 1006;
        case kToolStatistics: return 1008;
        case kToolSlope: return 1004;
        case 25: return 1005;
        case 26: return 1003;
        case kToolArea: return 1056;
        case kToolDerivative: return 1069;
        case 29: return 1073;
        case kToolCoordinateMarker: return 1116;
        default: return 0;
    }
}

// Zero means a mode without two sets of data. UpdateMenuState relies on that to decide whether a
// mode item is checked.
uint16_t ModeIcon(int32_t mode) {
    switch (mode) {
        case kGraphTwoMeasurements: return 1012;
        case kGraphTwoRuns: return 1011;
        case kGraphTwoGraphs: return 1010;
        default: return 0;
    }
}

}  // namespace

// Carries out a menu command and then refreshes the menu, as most commands change what is offered
// or checked. An id not handled here, or a pane switch with only one pane, returns false and
// leaves the menu untouched.
bool GraphView::OnMenuCommand(uint16_t id) {
    switch (id) {
        case 54: AutoScale(true); break;
        case kGraphTwoMeasurements:
        case kGraphTwoRuns:
        // The mode constants double as menu ids, so the id is passed on as the mode; the tools
        // below work the same way.
        case kGraphTwoGraphs: SetGraphMode(id, true, true); break;
        case 60:
            showDataCursor = !showDataCursor;
            InvalidateTools(false);
            break;
        case 61:
            lines = !lines;
            Replot(false);
            break;
        case 64:
            if (mode == kGraphSingle || mode == kGraphSpectrum) return false;
            SelectPane(active == &panes[0] ? 1 : 0);
            break;
        case kToolLinearFit:
        case kToolStatistics:
        case kToolSlope:
        case 25:
        case 26:
        case kToolArea:
        case kToolDerivative:
        case 29:
        case 63:
        case kToolCoordinateMarker: SetTool(int32_t(id), true); break;
        case 57: SwapCursors(); break;
        case 65: CreateCalculationFromFit(); break;
        default: return false;
    }
    UpdateMenuState();
    return true;
}

// Works by reset and release: the optional items are all hidden first, then each is shown again if
// its condition holds, so nothing lingers from an earlier tool or mode. A view without a window or
// menu does nothing.
void GraphView::UpdateMenuState() {
    GuiMenu* menu = window ? window->menu : nullptr;
    if (!menu) return;
    // Hidden items are left out of the soft-key lists (the toolkit's disabled bit).
    for (uint16_t id : {57, 58, 62, 64, 65, 66}) menu->SetItemFlags(id, kItemDisabled);
    menu->ClearItemFlags(66, kItemChecked);
    const int32_t tool = active->tool;
    if (tool == kToolLinearFit || tool == kToolStatistics || tool == 25 || tool == kToolArea)
        menu->ClearItemFlags(57, kItemDisabled);
    if (tool == 29 && (scopeMode || !sampling)) menu->ClearItemFlags(58, kItemDisabled);
    const bool beersLaw = spectro.scanMode == kScanBeersLaw && mode != kGraphSpectrum;
    // A fit needs more than one point in the run; it is offered for the linear fit tool or for a
    // Beer's law scan outside the spectrum mode.
    if (active->source && active->run && active->source->GetCount(active->run) > 1 &&
        (tool == kToolLinearFit || beersLaw))
        menu->ClearItemFlags(65, kItemDisabled);
    if (spectrometer) menu->ClearItemFlags(kGraphSpectrum, kItemDisabled);
    if (mode == kGraphTwoMeasurements || mode == kGraphTwoRuns || mode == kGraphTwoGraphs)
        menu->ClearItemFlags(64, kItemDisabled);
    auto check = [menu](uint16_t id, bool on) {
        if (on)
            menu->SetItemFlags(id, kItemChecked);
        else
            menu->ClearItemFlags(id, kItemChecked);
    };
    check(60, showDataCursor);
    check(61, lines);
    check(59, scopeMode);
    // Each id is compared with the active tool, so at most one of these items is checked.
    for (uint16_t id : {22, 23, 24, 25, 26, 27, 28, 29, 67}) check(id, id == tool);
    menu->SetItemValue(18, ToolIcon(tool));
    // Cleared before the current mode's own item is checked at the end; a mode without an icon
    // gets no check.
    for (uint16_t id : {19, 20, 21, 62}) check(id, false);
    menu->SetItemValue(56, ModeIcon(mode));
    if (ModeIcon(mode)) check(uint16_t(mode), true);
}

}  // namespace fw
