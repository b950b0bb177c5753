// The Graph app's record in the experiment file: the page list, each page with its mode, panes (source
// and run), axes, tools, cursors, options and trigger settings. Records come from files, so every value
// read is checked: unknown modes and tools read as none, counts are bounded by the records present, and
// spans and marker values that are not finite keep the page's defaults.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fw/apps/graph_app.h"
#include "fw/apps/graph_axis.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

constexpr uint32_t kGraphItemKind = 4;

// App record.
enum : int16_t { kTagCurrentPage = 0, kTagPageCount = 1, kTagPage = 2 };
// Page record.
enum : int16_t {
    kTagName = 0,
    kTagMode = 1,
    kTagTool0 = 2,
    kTagConnected = 3,
    kTagDataCursor = 4,
    kTagCursorA0 = 5,
    kTagCursorB0 = 6,
    kTagPaneCount = 7,
    kTagPane = 8,
    kTagAxisCount = 9,
    kTagAxis = 10,
    kTagScope = 11,
    kTagTriggerOn = 12,
    kTagTriggerEdge = 13,
    kTagTriggerLevel = 14,
    kTagStopCondition = 15,
    kTagCursorA1 = 16,
    kTagCursorB1 = 17,
    kTagActivePane = 18,
    kTagTool1 = 19,
    kTagStopValue = 20,
    kTagMarkerX = 21,
    kTagMarkerY = 22
};
// Pane record and axis record.
enum : int16_t { kTagPaneSource = 0, kTagPaneRun = 1 };
enum : int16_t { kTagOrigin = 0, kTagMinimum = 1, kTagSpan = 2 };

constexpr int kAxisRecords = 3;

bool Missing(int code) { return FirmwareTaggedFile::IsNotFound(code); }

// Reads one field; a missing field leaves the value and clears the not-found error. True when read.
template <class T, class Read>
bool Take(FirmwareTaggedFile* s, Read read, int16_t tag, T* value, uint32_t occurrence = 1) {
    T v = *value;
    const int code = (s->*read)(tag, &v, occurrence);
    if (code == 0) {
        *value = v;
        return true;
    }
    if (Missing(code)) s->SetError(0);
    return false;
}

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A stored float; a value that is not finite keeps `*value`.
void TakeFloat(FirmwareTaggedFile* s, int16_t tag, float* value, uint32_t occurrence = 1) {
    uint32_t bits = BitsOf(*value);
    if (Take(s, &FirmwareTaggedFile::ReadValue20, tag, &bits, occurrence) && std::isfinite(FloatOf(bits)))
        *value = FloatOf(bits);
}

bool KnownMode(int32_t mode) {
    return mode == kGraphSingle || mode == kGraphTwoMeasurements || mode == kGraphTwoRuns || mode == kGraphTwoGraphs;
}
bool KnownTool(int32_t tool) {
    return tool == kToolNone || (tool >= kToolLinearFit && tool <= kToolTrigger) || tool == kToolZoom ||
           tool == kToolCoordinateMarker;
}

// Opens occurrence `occurrence` of a nested record as a sink; null when there is none or it cannot be
// opened (a missing record's error is cleared; a damaged stream's stays and stops later reads).
std::unique_ptr<RecordSink> OpenNested(FirmwareTaggedFile* s, int16_t tag, uint32_t occurrence, bool* absent) {
    FirmwareTaggedFile* raw = nullptr;
    const int code = s->ReadRecord(tag, &raw, occurrence);
    if (absent) *absent = Missing(code);
    if (code != 0 || !raw) {
        delete raw;
        if (!FirmwareTaggedFile::IsSticky(s->GetError())) s->SetError(0);
        return nullptr;
    }
    return std::make_unique<RecordSink>(raw);
}

}  // namespace

// ---- Axis ----

int GraphAxis::Save(RecordSink& sink) const {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (!HeadersOnlySave()) {
        s->WriteDouble(kTagOrigin, double(origin));
        s->WriteDouble(kTagMinimum, double(minimum));
        s->WriteDouble(kTagSpan, double(span));
    }
    return sink.GetError();
}

int GraphAxis::Load(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    double o = origin, dm = minimum, dw = span;
    Take(s, &FirmwareTaggedFile::ReadDouble, kTagOrigin, &o);
    Take(s, &FirmwareTaggedFile::ReadDouble, kTagMinimum, &dm);
    Take(s, &FirmwareTaggedFile::ReadDouble, kTagSpan, &dw);
    // Narrowed to the axis's floats. A range is taken only as a whole, and only when the axis can work
    // with it: finite, a positive span that reaches a pixel scale and stands out of the rounding of its
    // values (else ticks and pixels overflow).
    if (std::isfinite(float(o))) origin = float(o);
    const float m = std::isfinite(float(dm)) ? float(dm) : minimum;
    const float w = std::isfinite(float(dw)) && float(dw) > 0 ? float(dw) : span;
    if (w >= 1e-30f && std::isfinite(m + w) && w >= std::fabs(m) * 1e-5f) {
        minimum = m;
        span = w;
    }
    UpdateScale();
    return sink.GetError();
}

// ---- Pane ----

int GraphPane::SaveRecord(RecordSink& sink, const LoggerDataSource* source, uint16_t run) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (!HeadersOnlySave()) {
        s->WriteLong(kTagPaneSource, source ? int32_t(source->handle()) : -1);
        s->WriteLong(kTagPaneRun, int32_t(run));
    }
    return sink.GetError();
}

int GraphPane::Save(RecordSink& sink) const { return SaveRecord(sink, source, run); }

int GraphPane::Load(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    int32_t id = -1;
    source =
        Take(s, &FirmwareTaggedFile::ReadLong, kTagPaneSource, &id) ? LoggerDataSource::Lookup(uint32_t(id)) : nullptr;
    int32_t stored = run;
    if (Take(s, &FirmwareTaggedFile::ReadLong, kTagPaneRun, &stored)) run = uint16_t(stored);
    if (source && run) {
        runLabel = source->GetRunLabel(1, run);
        if (runLabel.IsEmpty()) runLabel = WString(GetUiText(texts::kTextNoData));
    }
    restart = true;
    return sink.GetError();
}

// ---- Page ----

WString GraphView::StateLabel() const {
    const WString& y = panes[0].yAxis->title;
    const WString& x = panes[0].xAxis->title;
    WString label;
    switch (mode) {
        case kGraphSingle:
        case kGraphTwoRuns: label.Format(u"%s v. %s", y.c_str(), x.c_str()); break;
        case kGraphTwoMeasurements:
        case kGraphTwoGraphs: label.Format(u"%s, %s v. %s", y.c_str(), panes[1].yAxis->title.c_str(), x.c_str()); break;
        default: label = WString(u"[Empty]"); break;
    }
    return label;
}

uint32_t GraphView::StateIcon() const {
    switch (mode) {
        case kGraphSingle: return 1061;
        case kGraphTwoMeasurements: return 1012;
        case kGraphTwoRuns: return 1011;
        case kGraphTwoGraphs: return 1010;
        default: return 0;
    }
}

int GraphView::Save(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    const bool data = !HeadersOnlySave();
    // The live spectrum is never stored: its panel closes (the page back to a single graph) first.
    if (data && panelKind == 1) CloseSpectrometerPanel();
    if (mode == kGraphSpectrum && data) SetGraphMode(kGraphSingle, false, false);
    ObjectHeader header;
    header.version = kGraphItemKind;
    header.name = name;
    header.label = StateLabel();
    header.classId = StateIcon();
    sink.WriteObjectHeader(header);

    // The pane records: a measurement plotted against another is stored as its two members, Y first.
    const LoggerDataSource* sources[2] = {panes[0].source, panes[1].source};
    uint16_t runs[2] = {panes[0].run, panes[1].run};
    int32_t n = 0;
    if ((mode == kGraphSingle || mode == kGraphTwoRuns) && panes[0].source && panes[0].source->kind() == kSourceGroup) {
        const auto* group = static_cast<const DataSourceGroup*>(panes[0].source);
        sources[0] = group->GetMember(1);
        sources[1] = group->GetMember(0);
        runs[1] = mode == kGraphSingle ? panes[0].run : panes[1].run;
        n = 2;
    } else {
        n = int32_t(panes[0].source != nullptr) + int32_t(panes[1].source != nullptr);
    }

    if (data) {
        s->WriteString(kTagName, name);
        s->WriteLong(kTagMode, mode == kGraphSpectrum ? kGraphSingle : mode);
        s->WriteLong(kTagTool0, panes[0].tool);
        s->WriteLong(kTagTool1, panes[1].tool);
        s->WriteBool(kTagConnected, lines);
        s->WriteBool(kTagDataCursor, showDataCursor);
        s->WriteHandle(kTagCursorA0, panes[0].cursorA.index);
        s->WriteHandle(kTagCursorB0, panes[0].cursorB.index);
        s->WriteHandle(kTagCursorA1, panes[1].cursorA.index);
        s->WriteHandle(kTagCursorB1, panes[1].cursorB.index);
        for (const GraphPane& p : panes) {
            s->WriteValue20(kTagMarkerX, BitsOf(p.markerCursor.x));
            s->WriteValue20(kTagMarkerY, BitsOf(p.markerCursor.y));
        }
        s->WriteBool(kTagScope, scopeMode);
        s->WriteBool(kTagTriggerOn, triggerEnabled);
        s->WriteBool(kTagTriggerEdge, risingEdge);
        s->WriteValue20(kTagTriggerLevel, BitsOf(triggerLevel));
        s->WriteInt(kTagStopCondition, savedStopCondition);
        s->WriteValue20(kTagStopValue, BitsOf(stopValue));
        s->WriteLong(kTagPaneCount, n);
    }
    for (int i = 0; i < n; ++i) {
        RecordSink child;
        if (GraphPane::SaveRecord(child, sources[i], runs[i]) == 0) sink.WriteNested(kTagPane, child);
    }
    if (data) {
        s->WriteUShort(kTagActivePane, active ? active->index : 0);
        s->WriteLong(kTagAxisCount, kAxisRecords);
    }
    const GraphAxis* axes[kAxisRecords] = {panes[0].xAxis, panes[0].yAxis, panes[1].yAxis};
    for (const GraphAxis* axis : axes) {
        RecordSink child;
        if (axis->Save(child) == 0) sink.WriteNested(kTagAxis, child);
    }
    return sink.GetError();
}

int GraphView::Load(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    using F = FirmwareTaggedFile;
    Take(s, &F::ReadString, kTagName, &name);
    int32_t storedMode = kGraphSingle, tools[2] = {kToolNone, kToolNone};
    Take(s, &F::ReadLong, kTagMode, &storedMode);
    Take(s, &F::ReadLong, kTagTool0, &tools[0]);
    Take(s, &F::ReadLong, kTagTool1, &tools[1]);
    if (!KnownMode(storedMode)) storedMode = kGraphSingle;
    for (int32_t& t : tools)
        if (!KnownTool(t)) t = kToolNone;
    Take(s, &F::ReadBool, kTagConnected, &lines);
    Take(s, &F::ReadBool, kTagDataCursor, &showDataCursor);
    bool scope = false, triggerOn = false, rising = false;
    float level = 0;
    int32_t stop = kStopNone;
    Take(s, &F::ReadBool, kTagScope, &scope);
    Take(s, &F::ReadBool, kTagTriggerOn, &triggerOn);
    Take(s, &F::ReadBool, kTagTriggerEdge, &rising);
    TakeFloat(s, kTagTriggerLevel, &level);
    Take(s, &F::ReadInt, kTagStopCondition, &stop);
    if (stop != kStopAtValue && stop != kStopSweep) stop = kStopNone;
    TakeFloat(s, kTagStopValue, &stopValue);
    uint32_t cursors[4] = {};  // pane 0 A, B; pane 1 A, B
    Take(s, &F::ReadHandle, kTagCursorA0, &cursors[0]);
    Take(s, &F::ReadHandle, kTagCursorB0, &cursors[1]);
    Take(s, &F::ReadHandle, kTagCursorA1, &cursors[2]);
    Take(s, &F::ReadHandle, kTagCursorB1, &cursors[3]);
    float markers[2][2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        TakeFloat(s, kTagMarkerX, &markers[i][0], i + 1);
        TakeFloat(s, kTagMarkerY, &markers[i][1], i + 1);
    }

    // The panes start empty; a group they held is the page's own and goes (the records rebuild it).
    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        UnbindRunNotes(i);
        if (p.source && LoggerDataSource::IsListed(p.source) && p.source->kind() == kSourceGroup &&
            (i == 0 || p.source != panes[0].source))
            delete p.source;
        p.source = nullptr;
    }
    ResetPane(0);
    ResetPane(1);
    if (mode != kGraphSingle) SetGraphMode(kGraphSingle, false, false);
    if (storedMode != kGraphSingle) SetGraphMode(storedMode, false, false);

    // Pane records into scratch panes: at most two, and never more than the file holds.
    GraphPane scratch[2];
    int32_t count = 0;
    Take(s, &F::ReadLong, kTagPaneCount, &count);
    int records = 0;
    for (int i = 0; i < std::clamp<int32_t>(count, 0, 2); ++i) {
        bool absent = false;
        std::unique_ptr<RecordSink> child = OpenNested(s, kTagPane, uint32_t(i + 1), &absent);
        if (absent) break;
        if (child && scratch[records].Load(*child) == 0) ++records;
    }

    // Axis records: pane 0's X and Y, pane 1's Y.
    int32_t axisCount = 0;
    Take(s, &F::ReadLong, kTagAxisCount, &axisCount);
    GraphAxis* axes[kAxisRecords] = {panes[0].xAxis, panes[0].yAxis, panes[1].yAxis};
    for (int i = 0; i < std::clamp<int32_t>(axisCount, 0, kAxisRecords); ++i) {
        bool absent = false;
        std::unique_ptr<RecordSink> child = OpenNested(s, kTagAxis, uint32_t(i + 1), &absent);
        if (absent) break;
        if (child) axes[i]->Load(*child);
    }

    uint16_t activeIndex = 0;
    Take(s, &F::ReadUShort, kTagActivePane, &activeIndex);
    if (activeIndex >= 2) activeIndex = 0;
    SelectPane(activeIndex);
    Layout(rect);

    // The stored sources in the roles of the mode.
    GraphPane* r1 = records > 0 && scratch[0].source ? &scratch[0] : nullptr;
    GraphPane* r2 = records > 1 && scratch[1].source ? &scratch[1] : nullptr;
    switch (mode) {
        case kGraphSingle:
            if (r1) {
                panes[0].run = r1->run;
                SetPaneSource(0, panes[0].yAxis, r1->source, false);
                if (r2) SetPaneSource(0, panes[0].yAxis, r2->source, true);
            }
            break;
        case kGraphTwoMeasurements:
        case kGraphTwoGraphs:
            if (r1) SetPaneSource(0, panes[0].yAxis, r1->source, false);
            if (r2) SetPaneSource(1, panes[1].yAxis, r2->source, false);
            break;
        case kGraphTwoRuns:
            if (r1) {
                panes[0].run = r1->run;
                if (r2) panes[1].run = r2->run;
                SetPaneSource(0, panes[0].yAxis, r1->source, false);
                if (r2 && r2->source != r1->source) SetPaneSource(0, panes[0].yAxis, r2->source, true);
                if (r2 && panes[0].source) {
                    panes[1].run = r2->run;
                    panes[1].runLabel = panes[0].source->GetRunLabel(1, r2->run);
                    if (panes[1].runLabel.IsEmpty()) panes[1].runLabel = WString(GetUiText(texts::kTextNoData));
                }
            }
            break;
        default: break;
    }
    for (GraphPane& p : panes)
        if (p.source) p.restart = true;

    // Trigger settings: the live ones and the stored copy of the stop condition.
    scopeMode = scope;
    triggerEnabled = triggerOn;
    risingEdge = rising;
    triggerLevel = level;
    stopCondition = savedStopCondition = stop;

    for (int i = 0; i < 2; ++i)
        if (tools[i] != kToolNone) SetTool(tools[i], false, i);
    if (panes[0].tool == kToolTrigger) ConfigureTriggerSampling();

    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        MoveCursor(cursors[2 * i + 1], p.cursorB);
        MoveCursor(cursors[2 * i], p.cursorA);
        p.markerCursor.index = 0;
        p.markerCursor.x = markers[i][0];
        p.markerCursor.y = markers[i][1];
    }

    rememberedRun = panes[0].run;
    autoscaleWhileSampling = false;
    UpdateLabels();
    UpdateMenuState();
    return sink.GetError();
}

// ---- App ----

int GraphApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (!HeadersOnlySave()) {
        s->WriteLong(kTagCurrentPage, int32_t(currentIndex));
        s->WriteLong(kTagPageCount, int32_t(pages.size()));
    }
    for (GraphView* page : pages) {
        RecordSink child;
        if (page->Save(child) == 0) sink.WriteNested(kTagPage, child);
    }
    SetModified(false);
    return sink.GetError();
}

int GraphApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (current) current->OnDeactivate();
    for (GraphView* p : pages) delete p;
    pages.clear();
    current = nullptr;
    currentIndex = rememberedIndex = 0;

    int32_t saved = 0, count = 0;
    Take(s, &FirmwareTaggedFile::ReadLong, kTagCurrentPage, &saved);
    Take(s, &FirmwareTaggedFile::ReadLong, kTagPageCount, &count);
    // Never more pages than the records the file holds.
    for (int32_t i = 0; i < count; ++i) {
        bool absent = false;
        std::unique_ptr<RecordSink> child = OpenNested(s, kTagPage, uint32_t(i + 1), &absent);
        if (absent || FirmwareTaggedFile::IsSticky(s->GetError())) break;
        if (!child) continue;
        auto page = std::make_unique<GraphView>(true);
        page->name.Format(GetUiText(texts::kTextGraph81), int(pages.size() + 1));
        page->Attach(this);
        if (page->Load(*child) != 0) continue;
        pages.push_back(page.release());
        if (i == saved) {
            current = pages.back();
            currentIndex = rememberedIndex = uint16_t(pages.size() - 1);
        }
    }
    if (!current && !pages.empty()) {
        current = pages[0];
        currentIndex = rememberedIndex = 0;
    }
    RebuildGraphsMenu();
    // Shown while it loads: the current page takes the screen as when the user picks it.
    if (CurrentWindow() == this && current) {
        GraphApp::OnActivate();
        GraphApp::Draw();
    }
    SetSaveState(true);
    SetModified(false);
    return sink.GetError();
}

}  // namespace fw
