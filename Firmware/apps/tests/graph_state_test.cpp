// The Graph app's record: its bytes beside records built by hand with the tagged writer (whole and
// headers only), older and damaged page records, the current page after dropped pages, and pages saved
// and opened again through the experiment file of the running application.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/measurement/group.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/experiment.h"
#include "readout_fixture.h"

namespace {

using namespace fw;

// Copies the float's bit pattern unchanged, so 1.0f gives 0x3F800000 and a NaN or infinity can be
// put into a record exactly. memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A page record as the tagged writer states it.
struct Page {
    std::u16string name, label;
    // Becomes classId in the object header. The tests expect 1061 for a page stored as a single
    // graph and 1011 for the Two Runs page.
    uint32_t icon = 1061;
    int32_t mode = kGraphSingle, tool0 = kToolNone, tool1 = kToolNone;
    bool lines = true, cursor = true;
    uint32_t cursors[4] = {};  // pane 0 A, B, pane 1 A, B
    float markers[4] = {};     // pane 0 X, Y, pane 1 X, Y
    bool scope = false, trigger = false, rising = true;
    float level = 0;
    int32_t stop = 0;
    float stopValue = 1.0f;
    std::vector<std::pair<int32_t, int32_t>> panes;  // source id, run
    uint16_t active = 0;
    // The rows are the shared X axis, pane 0's Y axis and pane 1's Y axis. The values here are
    // those the loader keeps when a record gives no usable range.
    double axes[3][3] = {{0, -1, 10}, {0, -0.5, 3}, {0, -0.5, 3}};  // origin, minimum, span
};

// The result is compared byte for byte with what the app saves, so the order of the writes counts
// as much as the values. Tags are not in numeric order: 19 follows 2, 16 and 17 follow 6, and 7
// comes before the nested records of tag 8. With `data` false only the object header and the empty
// nested records remain.
void WritePage(RecordSink& sink, const Page& p, bool data) {
    ObjectHeader h;
    // The experiment test picks the graph pages out of a file's headers by this version number.
    h.version = 4;
    h.name = fw::WString(p.name.c_str());
    h.label = fw::WString(p.label.c_str());
    h.classId = p.icon;
    sink.WriteObjectHeader(h);
    FirmwareTaggedFile* s = sink.GetStore();
    if (data) {
        s->WriteString(0, fw::WString(p.name.c_str()));
        s->WriteLong(1, p.mode);
        s->WriteLong(2, p.tool0);
        s->WriteLong(19, p.tool1);
        s->WriteBool(3, p.lines);
        s->WriteBool(4, p.cursor);
        s->WriteHandle(5, p.cursors[0]);
        s->WriteHandle(6, p.cursors[1]);
        s->WriteHandle(16, p.cursors[2]);
        s->WriteHandle(17, p.cursors[3]);
        // Tags 21 and 22 are each written twice. Nothing in the record names the pane, so the
        // first pair belongs to pane 0 and the second to pane 1 by order alone.
        for (int i = 0; i < 2; ++i) {
            s->WriteValue20(21, Bits(p.markers[2 * i]));
            s->WriteValue20(22, Bits(p.markers[2 * i + 1]));
        }
        s->WriteBool(11, p.scope);
        s->WriteBool(12, p.trigger);
        s->WriteBool(13, p.rising);
        s->WriteValue20(14, Bits(p.level));
        s->WriteInt(15, p.stop);
        s->WriteValue20(20, Bits(p.stopValue));
        s->WriteLong(7, int32_t(p.panes.size()));
    }
    // Runs even without data, because a headers-only save keeps the nesting and leaves just the
    // contents of each nested record empty.
    for (const auto& [id, run] : p.panes) {
        RecordSink pane;
        if (data) {
            pane.GetStore()->WriteLong(0, id);
            pane.GetStore()->WriteLong(1, run);
        }
        sink.WriteNested(8, pane);
    }
    if (data) {
        s->WriteUShort(18, p.active);
        // The axis count is 3 in any mode, so a single graph still stores pane 1's Y axis.
        s->WriteLong(9, 3);
    }
    for (const auto& a : p.axes) {
        RecordSink axis;
        if (data)
            for (int16_t t = 0; t < 3; ++t) axis.GetStore()->WriteDouble(t, a[t]);
        sink.WriteNested(10, axis);
    }
}

// Tag 0 holds the index of the current page, tag 1 the page count, and each page follows as a
// nested record under tag 2. Without data both numbers are left out, so `current` has no effect
// then.
std::vector<uint8_t> AppRecord(int32_t current, const std::vector<Page>& pages, bool data = true) {
    RecordSink sink;
    if (data) {
        sink.GetStore()->WriteLong(0, current);
        sink.GetStore()->WriteLong(1, int32_t(pages.size()));
    }
    for (const Page& p : pages) {
        RecordSink page;
        WritePage(page, p, data);
        sink.WriteNested(2, page);
    }
    return fwtest::StoreBytes(sink.GetStore());
}

// Gives each test a created app with one page, plus helpers that turn an app into bytes and bytes
// into an app. Loading goes into a second GraphApp, so that nothing left over in `app` can make a
// load look right.
class FwGraphState : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        ASSERT_TRUE(app.Create(AppClientRect(), false));
    }
    // Saving is not a pure read: the tests below see it clear `modified` and turn a spectrum page
    // into a single graph.
    std::vector<uint8_t> Saved(GraphApp& a) {
        RecordSink sink;
        EXPECT_EQ(a.SaveState(sink), 0);
        return Bytes(sink.GetStore());
    }
    // A fresh app loaded from bytes; the load's result.
    int Load(GraphApp& into, const std::vector<uint8_t>& bytes) {
        fwtest::RecordReader reader(bytes);
        // Create comes before the load, so LoadState meets an app that already has its first page
        // and has to replace it. The count of -5 in a later test shows that page gone.
        EXPECT_TRUE(into.Create(AppClientRect(), false));
        return into.LoadState(reader.sink);
    }
    // One page record (with the app record around it) loaded into `loaded`.
    GraphView* LoadPage(GraphApp& loaded, const std::function<void(FirmwareTaggedFile&)>& fields) {
        // Wraps one page record in an app record with current page 0 and count 1. `fields` writes
        // straight into the page's store and no object header is added, so the page must load
        // without one. The result is null unless exactly one page loaded, and it points into
        // `loaded`, so it is good only while that app lives.
        RecordSink sink;
        sink.GetStore()->WriteLong(0, 0);
        sink.GetStore()->WriteLong(1, 1);
        RecordSink page;
        fields(*page.GetStore());
        sink.WriteNested(2, page);
        EXPECT_EQ(Load(loaded, Bytes(sink.GetStore())), 0);
        return loaded.pages.size() == 1 ? loaded.pages[0] : nullptr;
    }
    static void KeepSeed(const std::vector<uint8_t>& bytes, const std::string& name) {
        fwtest::KeepFuzzSeed(bytes, "fw_graph_state", name);
    }

    // The sources outlive the app, whose pages may hold groups of them.
    fwtest::FilledSource temperature{u"Temperature", u"°C"};
    fwtest::FilledSource pressure{u"Pressure", u"kPa"};
    GraphApp app;
};

TEST_F(FwGraphState, TwoPagesSaveAsTheHandBuiltRecordAndLoadBackToTheSameBytes) {
    for (int i = 0; i < 5; ++i) {
        temperature.Add(1, float(i), 20.0f + float(i));
        temperature.Add(2, float(i), 25.0f - float(i));
        pressure.Add(1, float(i), 100.0f + float(i));
    }
    // With run 2 current, page 2 takes run 2 in pane 0 without being told, and Two Runs then puts
    // run 1 in pane 1. Page 1 sets its run explicitly instead.
    temperature.current = 2;
    pressure.current = 1;

    // Page 1: temperature against pressure in a single graph, with Statistics between two cursors.
    GraphView* one = app.pages[0];
    ASSERT_TRUE(one->SetPaneSource(0, one->panes[0].yAxis, &temperature, false));
    one->panes[0].run = 1;
    // The last argument adds pressure beside temperature instead of replacing it, which turns the
    // pane's source into a group. The record then holds two entries under tag 8 for this one pane.
    ASSERT_TRUE(one->SetPaneSource(0, one->panes[0].yAxis, &pressure, true));
    ASSERT_EQ(one->panes[0].source->kind(), kSourceGroup);
    one->SetTool(kToolStatistics, false, 0);
    // Cursor A is put to the right of B on purpose: the record must keep 3 and 1 as they are, not
    // sorted.
    one->MoveCursor(3, one->panes[0].cursorA);
    one->MoveCursor(1, one->panes[0].cursorB);
    one->panes[0].xAxis->SetRange(0, 50);
    // SetRange takes a minimum and a span, not a maximum: -5 and 30 show values from -5 to 25.
    one->panes[0].yAxis->SetRange(-5, 30);

    // Page 2: "Two Runs" of temperature, pane 1 active with Delta, a coordinate marker and a trigger.
    ASSERT_TRUE(app.OnMenuCommand(kCommandNewGraphPage, false));
    GraphView* two = app.pages[1];
    ASSERT_TRUE(two->SetPaneSource(0, two->panes[0].yAxis, &temperature, false));
    two->SetGraphMode(kGraphTwoRuns, true, false);
    ASSERT_EQ(two->panes[1].run, 1);
    two->SelectPane(1);
    two->SetTool(kToolDelta, false, 1);
    two->MoveCursor(4, two->panes[1].cursorA);
    two->MoveCursor(2, two->panes[1].cursorB);
    // The markers are set on pane 0 while the only tool is on pane 1, so this checks that they are
    // stored whatever tool is in use.
    two->panes[0].markerCursor.x = 3.25f;
    two->panes[0].markerCursor.y = -1.5f;
    two->triggerEnabled = true;
    two->triggerLevel = 1.5f;
    // The save takes the stop condition from this field and writes it under tag 15. After loading
    // it is checked in `stopCondition`.
    two->savedStopCondition = kStopAtValue;
    two->stopValue = 2.5f;
    two->lines = false;
    two->panes[0].xAxis->SetRange(0, 10);
    two->panes[0].yAxis->SetRange(0, 40);
    ASSERT_EQ(app.currentIndex, 1);
    // Set so that the check after the save proves that saving clears the flag.
    app.SetModified(true);

    Page p1;
    p1.name = u"Graph 1";
    p1.label = u"Temperature v. Pressure";
    p1.tool0 = kToolStatistics;
    p1.cursors[0] = 3;
    p1.cursors[1] = 1;
    // The group is stored member by member with Y first. In the group itself the order is the
    // other way round: pressure is member 0 and temperature member 1.
    p1.panes = {{int32_t(temperature.handle()), 1}, {int32_t(pressure.handle()), 1}};
    p1.axes[0][1] = 0, p1.axes[0][2] = 50, p1.axes[1][1] = -5, p1.axes[1][2] = 30;
    Page p2;
    p2.name = u"Graph 2";
    p2.label = u"Temperature v. Time";
    p2.icon = 1011;
    p2.mode = kGraphTwoRuns;
    p2.tool1 = kToolDelta;
    p2.lines = false;
    p2.cursors[2] = 4;
    p2.cursors[3] = 2;
    p2.markers[0] = 3.25f;
    p2.markers[1] = -1.5f;
    p2.trigger = true;
    p2.level = 1.5f;
    p2.stop = kStopAtValue;
    p2.stopValue = 2.5f;
    p2.panes = {{int32_t(temperature.handle()), 2}, {int32_t(temperature.handle()), 1}};
    p2.active = 1;
    // Two Runs panes share one Y axis, so the range 0, 40 set once above appears in both Y rows.
    p2.axes[0][1] = 0, p2.axes[0][2] = 10, p2.axes[1][1] = 0, p2.axes[1][2] = 40, p2.axes[2][1] = 0, p2.axes[2][2] = 40;

    const std::vector<uint8_t> saved = Saved(app);
    EXPECT_EQ(saved, AppRecord(1, {p1, p2}));
    EXPECT_FALSE(app.modified);
    // The fuzz target's sensor gives its two measurements ids 1 and 2.
    Page q1 = p1, q2 = p2;
    // Handles given out during this test mean nothing to the fuzz target, so the seed uses its ids
    // 1 and 2 in their place.
    q1.panes = {{1, 1}, {2, 1}};
    q2.panes = {{1, 1}, {1, 0}};
    KeepSeed(AppRecord(1, {q1, q2}), "two-pages");

    SetHeadersOnlySave(true);
    const std::vector<uint8_t> headers = Saved(app);
    // The setting stays on until it is turned off. Left on, later saves would hold no data.
    SetHeadersOnlySave(false);
    EXPECT_EQ(headers, AppRecord(1, {p1, p2}, false)) << "headers, markers and nesting only";
    std::vector<ObjectHeader> listed;
    {
        fwtest::RecordReader reader(headers);
        reader.sink.CollectObjectHeaders(listed);
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].label.ToUtf8(), "Temperature v. Time");

    // Loaded into another app: the same pages in the same roles, and saved again byte for byte.
    GraphApp loaded;
    ASSERT_EQ(Load(loaded, saved), 0);
    ASSERT_EQ(loaded.pages.size(), 2u);
    EXPECT_EQ(loaded.current, loaded.pages[1]);
    EXPECT_EQ(loaded.currentIndex, 1);
    EXPECT_TRUE(loaded.saveState);
    EXPECT_FALSE(loaded.modified);
    const GraphView& a = *loaded.pages[0];
    ASSERT_NE(a.panes[0].source, nullptr);
    ASSERT_EQ(a.panes[0].source->kind(), kSourceGroup);
    const auto* group = static_cast<const DataSourceGroup*>(a.panes[0].source);
    EXPECT_EQ(group->GetMember(1), &temperature) << "Y stays Y";
    EXPECT_EQ(group->GetMember(0), &pressure);
    EXPECT_EQ(a.panes[0].tool, kToolStatistics);
    EXPECT_EQ(a.panes[0].cursorA.index, 3u);
    EXPECT_EQ(a.panes[0].cursorB.index, 1u);
    const GraphView& b = *loaded.pages[1];
    EXPECT_EQ(b.mode, kGraphTwoRuns);
    EXPECT_EQ(b.active, &b.panes[1]);
    EXPECT_EQ(b.panes[0].run, 2);
    EXPECT_EQ(b.panes[1].run, 1);
    EXPECT_EQ(b.panes[1].yAxis, b.panes[0].yAxis) << "two runs share the Y axis";
    EXPECT_EQ(b.rememberedRun, 2);
    EXPECT_FALSE(b.autoscaleWhileSampling);
    EXPECT_TRUE(b.triggerEnabled);
    EXPECT_EQ(b.stopCondition, kStopAtValue);
    EXPECT_FLOAT_EQ(b.panes[0].markerCursor.x, 3.25f);
    // Saving the loaded app again also covers the fields not checked one by one above: one that
    // was lost or changed in loading would alter the bytes.
    EXPECT_EQ(Saved(loaded), saved);
}

TEST_F(FwGraphState, ASpectrumPageIsStoredAsASingleGraph) {
    GraphView* page = app.pages[0];
    page->SetGraphMode(kGraphSpectrum, false, false);
    ASSERT_EQ(page->mode, kGraphSpectrum);
    // The headers-only pass leaves the page as it is; the real save ends the spectrum first.
    SetHeadersOnlySave(true);
    Saved(app);
    SetHeadersOnlySave(false);
    EXPECT_EQ(page->mode, kGraphSpectrum);
    const std::vector<uint8_t> saved = Saved(app);
    EXPECT_EQ(page->mode, kGraphSingle);
    fwtest::RecordReader reader(saved);
    std::unique_ptr<FirmwareTaggedFile> record;
    ASSERT_EQ(reader.record.ReadRecord(2, &record), 0);
    // Starts at a value that is no expected mode, so a read that leaves it untouched cannot pass
    // the check below.
    int32_t mode = -1;
    EXPECT_EQ(record->ReadLong(1, &mode), 0);
    EXPECT_EQ(mode, kGraphSingle);
    ObjectHeader header;
    ASSERT_EQ(RecordSink::ReadObjectHeader(record.get(), &header), 0);
    // The header must agree with the stored mode, so the spectrum has to end before the header is
    // written and not just before the fields are.
    EXPECT_EQ(header.classId, 1061u);
}

// Pages written before some fields existed, and damaged ones: each loads, keeping the defaults where the
// stored value cannot be used.
TEST_F(FwGraphState, OlderAndDamagedPageRecordsLoadWithTheirDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Two points in run 1 make cursor indices 0 and 1 both valid, as the first case needs.
    temperature.Add(1, 0, 1);
    temperature.Add(1, 1, 2);
    const int32_t id = int32_t(temperature.handle());
    struct Case {
        const char* what;
        std::function<void(FirmwareTaggedFile&)> fields;
        std::function<void(const GraphView&)> check;
    };
    auto pane = [](FirmwareTaggedFile& s, int32_t source, int32_t run) {
        RecordSink child;
        child.GetStore()->WriteLong(0, source);
        child.GetStore()->WriteLong(1, run);
        // The short under tag -100 carries the tag of the nested record that follows it. The
        // helpers write this pair themselves because they get only the tagged file and no
        // RecordSink.
        s.WriteShort(-100, 8);
        s.WriteRecord(8, *child.GetStore());
    };
    auto axis = [](FirmwareTaggedFile& s, double minimum, double span) {
        RecordSink child;
        // Only tags 1 and 2 are written. The origin under tag 0 is left out, and the range must
        // load without it.
        child.GetStore()->WriteDouble(1, minimum);
        child.GetStore()->WriteDouble(2, span);
        s.WriteShort(-100, 10);
        s.WriteRecord(10, *child.GetStore());
    };
    const Case cases[] = {
        {"no tags 16, 17 and 18",
         [&](FirmwareTaggedFile& s) {
             // Two panes but only the first pair of cursors: pane 0 gets index 1 from tags 5 and
             // 6, pane 1 stays at 0, and without tag 18 pane 0 is active.
             s.WriteLong(1, kGraphTwoGraphs);
             s.WriteHandle(5, 1);
             s.WriteHandle(6, 1);
             s.WriteLong(7, 2);
             pane(s, id, 1);
             pane(s, id, 1);
         },
         [](const GraphView& v) {
             EXPECT_EQ(v.mode, kGraphTwoGraphs);
             EXPECT_EQ(v.panes[0].cursorA.index, 1u);
             EXPECT_EQ(v.panes[1].cursorA.index, 0u);
             EXPECT_EQ(v.panes[1].cursorB.index, 0u);
             EXPECT_EQ(v.active, &v.panes[0]);
         }},
        {"active pane 2",
         [](FirmwareTaggedFile& s) {
             s.WriteLong(1, kGraphTwoMeasurements);
             // Only panes 0 and 1 exist, so index 2 falls back to pane 0.
             s.WriteUShort(18, 2);
         },
         [](const GraphView& v) { EXPECT_EQ(v.active, &v.panes[0]); }},
        {"active pane 1 of two graphs",
         [](FirmwareTaggedFile& s) {
             s.WriteLong(1, kGraphTwoGraphs);
             s.WriteUShort(18, 1);
         },
         [](const GraphView& v) { EXPECT_EQ(v.active, &v.panes[1]); }},
        {"unknown mode and tools",
         [](FirmwareTaggedFile& s) {
             // A spectrum is never saved as such, so the loader treats this mode like an unknown
             // one and shows a single graph.
             s.WriteLong(1, kGraphSpectrum);
             s.WriteLong(2, 30);
             s.WriteLong(19, kToolZoom);
         },
         [](const GraphView& v) {
             EXPECT_EQ(v.mode, kGraphSingle);
             EXPECT_EQ(v.panes[0].tool, kToolNone);
         }},
        {"a tool outside the list", [](FirmwareTaggedFile& s) { s.WriteLong(2, 21); },
         [](const GraphView& v) { EXPECT_EQ(v.panes[0].tool, kToolNone); }},
        {"a known tool", [](FirmwareTaggedFile& s) { s.WriteLong(2, kToolCoordinateMarker); },
         [](const GraphView& v) { EXPECT_EQ(v.panes[0].tool, kToolCoordinateMarker); }},
        {"spans not above 0 or not finite, a minimum out of float range",
         [&](FirmwareTaggedFile& s) {
             s.WriteLong(9, 3);
             // 1e300 does not fit in a float and the span is NaN, so the X axis keeps both
             // defaults, -1 and 10. In the next two records only the span is refused: minimums 2
             // and 3 are kept beside the default span of 3.
             axis(s, 1e300, double(nan));
             axis(s, 2, -4);
             axis(s, 3, 0);
         },
         [](const GraphView& v) {
             EXPECT_FLOAT_EQ(v.panes[0].xAxis->minimum, -1.0f);
             EXPECT_FLOAT_EQ(v.panes[0].xAxis->span, 10.0f);
             EXPECT_FLOAT_EQ(v.panes[0].yAxis->minimum, 2.0f);
             EXPECT_FLOAT_EQ(v.panes[0].yAxis->span, 3.0f);
             EXPECT_FLOAT_EQ(v.panes[1].yAxis->minimum, 3.0f);
             EXPECT_FLOAT_EQ(v.panes[1].yAxis->span, 3.0f);
         }},
        {"spans too small for their values",
         [&](FirmwareTaggedFile& s) {
             s.WriteLong(9, 2);
             // Neighbouring floats near 3e38 are about 2e31 apart, so adding a span of 1 changes
             // nothing and the axis would have no width. Likewise 1 + 1e-40 is still 1. Unlike the
             // case above, a range like this is dropped whole, minimum included.
             axis(s, 3e38, 1);
             axis(s, 1, 1e-40);
         },
         [](const GraphView& v) {
             EXPECT_FLOAT_EQ(v.panes[0].xAxis->minimum, -1.0f);
             EXPECT_FLOAT_EQ(v.panes[0].xAxis->span, 10.0f);
             EXPECT_FLOAT_EQ(v.panes[0].yAxis->minimum, -0.5f);
             EXPECT_FLOAT_EQ(v.panes[0].yAxis->span, 3.0f);
         }},
        {"marker values not finite",
         [&](FirmwareTaggedFile& s) {
             // A value that is not finite becomes 0 but still takes its turn. The NaN uses up pane
             // 0's X, so 7.5 lands in pane 1 and does not move up to pane 0.
             s.WriteValue20(21, Bits(nan));
             s.WriteValue20(22, Bits(inf));
             s.WriteValue20(21, Bits(7.5f));
             s.WriteValue20(22, Bits(-inf));
             s.WriteValue20(14, Bits(nan));
         },
         [](const GraphView& v) {
             EXPECT_EQ(v.panes[0].markerCursor.x, 0.0f);
             EXPECT_EQ(v.panes[0].markerCursor.y, 0.0f);
             EXPECT_EQ(v.panes[1].markerCursor.x, 7.5f);
             EXPECT_EQ(v.panes[1].markerCursor.y, 0.0f);
             EXPECT_EQ(v.triggerLevel, 0.0f);
         }},
        {"counts far beyond the records present",
         [&](FirmwareTaggedFile& s) {
             // The largest int32 as a count. Loading must end when the records run out and still
             // keep the one pane and one axis that are there.
             s.WriteLong(7, 0x7FFFFFFF);
             pane(s, id, 1);
             s.WriteLong(9, 0x7FFFFFFF);
             axis(s, 5, 20);
         },
         [&](const GraphView& v) {
             EXPECT_EQ(v.panes[0].source, &temperature);
             EXPECT_FLOAT_EQ(v.panes[0].xAxis->minimum, 5.0f);
         }},
        {"a source id no longer registered",
         [&](FirmwareTaggedFile& s) {
             s.WriteLong(7, 1);
             // No source has this handle. The pane stays empty, and its run goes back to 0
             // although the record says 1.
             pane(s, id + 1000, 1);
         },
         [](const GraphView& v) {
             EXPECT_EQ(v.panes[0].source, nullptr);
             EXPECT_EQ(v.panes[0].run, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new app for each case, so a value loaded by one cannot pass for a default in the next.
        GraphApp loaded;
        const GraphView* page = LoadPage(loaded, c.fields);
        ASSERT_NE(page, nullptr);
        c.check(*page);
    }
}

TEST_F(FwGraphState, TheCurrentPageIsFoundAmongThePagesThatLoaded) {
    // Page "A" does not load (its mode has the wrong type); "B" and "C" do.
    auto record = [](int32_t current, int32_t count) {
        RecordSink sink;
        sink.GetStore()->WriteLong(0, current);
        // The count is written as given, while three page records always follow, so the two can
        // disagree.
        sink.GetStore()->WriteLong(1, count);
        for (const char16_t* name : {u"A", u"B", u"C"}) {
            RecordSink page;
            page.GetStore()->WriteString(0, fw::WString(name));
            if (name[0] == u'A')
                page.GetStore()->WriteDouble(1, 19);
            else
                page.GetStore()->WriteLong(1, kGraphSingle);
            sink.WriteNested(2, page);
        }
        return fwtest::StoreBytes(sink.GetStore());
    };
    struct Case {
        // `current` counts the stored pages and `index` those that loaded. Stored page 2 is "C";
        // with "A" dropped it is found at 1, and stored page 1, "B", at 0.
        int32_t current, count;
        std::vector<std::string> names;
        int index;
    } const cases[] = {
        {0, 3, {"B", "C"}, 0},     // the current page was dropped: the first loaded one
        {2, 3, {"B", "C"}, 1},     // a later page after a dropped one
        {1, 1000, {"B", "C"}, 0},  // never more pages than records
        {7, 3, {"B", "C"}, 0},     // an index past the pages
        {0, -5, {}, 0},
    };
    KeepSeed(record(2, 3), "dropped-page");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        GraphApp loaded;
        // A dropped page does not make the load fail: the result is 0 in every case, even when no
        // page is left.
        EXPECT_EQ(Load(loaded, record(c.current, c.count)), 0);
        std::vector<std::string> names;
        for (GraphView* p : loaded.pages) names.push_back(p->name.ToUtf8());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(loaded.currentIndex, c.index);
        // With no pages at all `current` must be null while `currentIndex` stays 0, so the index
        // alone does not tell whether there is a page.
        EXPECT_EQ(loaded.current, loaded.pages.empty() ? nullptr : loaded.pages[size_t(c.index)]);
    }
}

// The Graph app in the running application: its pages go into the experiment file and come back.
class FwGraphStateExperiment : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        InitFlashDriver();
        ReadoutTest::SetUp();
        App().InstallExperiment();
        RegisterGraphApp();
        // Home stands in for any other application the user may be in.
        RegisterAppWindow(kAppHome, {.create = []() -> GuiWindow* { return new fwtest::RecordingWindow; }});
        App().NewExperiment(false);
        CurrentWindow() = nullptr;  // the fixture's base window is not the application's to release
    }
    // The application object is shared by all tests, so what SetUp registered or installed is
    // taken out again here, before the base fixture's own TearDown.
    void TearDown() override {
        App().NewExperiment(false);
        GuiWindow* current = CurrentWindow();
        App().DropKeptWindows();
        // The current window is deleted here unless it is the fixture's own. The kept windows are
        // forgotten first, so that the application holds no pointer to the deleted one. If no app
        // was opened the pointer is null, and deleting null does nothing.
        if (current != &base) {
            App().ForgetKeptWindows();
            delete current;
        }
        RegisterAppWindow(kAppGraph, {});
        RegisterAppWindow(kAppHome, {});
        ExperimentHooks() = {};
        App().experiment = {};
        ReadoutTest::TearDown();
    }
    // Null when no Graph window is kept. Starting or opening an experiment can drop or replace the
    // window, so the tests ask again afterwards and do not reuse an older pointer.
    static GraphApp* Graph() { return static_cast<GraphApp*>(App().KeptWindow(kAppGraph)); }
};

TEST_F(FwGraphStateExperiment, ThreePagesRoundTripThroughTheExperimentFile) {
    ASSERT_TRUE(App().SwitchToApp(kAppGraph));
    GraphApp* graph = Graph();
    ASSERT_NE(graph, nullptr);
    // New, new, delete the second, new: "Graph 1", "Graph 3", "Graph 3".
    ASSERT_TRUE(graph->OnMenuCommand(kCommandNewGraphPage, false));
    ASSERT_TRUE(graph->OnMenuCommand(kCommandNewGraphPage, false));
    // Selects the second page, which the next command deletes. Two pages remain, so the new one is
    // named "Graph 3" although that name is taken. Names may repeat, and the checks below tell
    // pages apart by position.
    ASSERT_TRUE(graph->OnMenuCommand(kCommandFirstPage + 1, false));
    ASSERT_TRUE(graph->OnMenuCommand(kCommandDeleteGraphPage, false));
    ASSERT_TRUE(graph->OnMenuCommand(kCommandNewGraphPage, false));
    graph->pages[2]->SetGraphMode(kGraphTwoGraphs, false, false);
    graph->pages[2]->panes[1].yAxis->SetRange(-2, 8);
    // Makes the middle page current, so that a load falling back to the first or the last page
    // would be noticed.
    ASSERT_TRUE(graph->OnMenuCommand(kCommandFirstPage + 1, false));
    ASSERT_TRUE(App().IsExperimentModified());

    App().SetExperimentName(fw::WString(u"Pages.ostro"));
    ASSERT_TRUE(App().SaveExperiment(false));
    EXPECT_FALSE(App().IsExperimentModified());
    // The file lists the pages as the Data Files app shows an experiment's items.
    {
        // Stream, record and sink are destroyed in reverse order at the end of this block, so the
        // record does not outlive its stream, and both are gone before the experiment is opened
        // again.
        FileStream stream;
        ASSERT_TRUE(stream.Open(u"\\experiments\\Pages.ostro"));
        FirmwareTaggedFile record;
        ASSERT_EQ(record.Attach(&stream, FirmwareTaggedFile::kModeRead, 0), 0);
        RecordSink sink(&record);
        // The record is a local variable, so the sink must not delete it.
        sink.SetOwner(false);
        std::vector<ObjectHeader> headers;
        sink.CollectObjectHeaders(headers);
        std::vector<std::string> graphs;
        for (const ObjectHeader& h : headers)
            if (h.version == 4) graphs.push_back(h.name.ToUtf8() + ": " + h.label.ToUtf8());
        EXPECT_EQ(graphs, (std::vector<std::string>{"Graph 1: Y v. X", "Graph 3: Y v. X", "Graph 3: Y, Y2 v. X"}));
    }

    App().NewExperiment(false);
    ASSERT_NE(Graph(), nullptr);
    // Graph is the application in use, so its window stays and goes back to one page. The next
    // test shows the window being dropped when another app is in front.
    EXPECT_EQ(Graph()->pages.size(), 1u);
    ASSERT_TRUE(App().OpenExperimentByName(fw::WString(u"Pages.ostro")));
    graph = Graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->pages.size(), 3u);
    EXPECT_EQ(graph->pages[0]->name.ToUtf8(), "Graph 1");
    EXPECT_EQ(graph->pages[1]->name.ToUtf8(), "Graph 3");
    EXPECT_EQ(graph->pages[2]->name.ToUtf8(), "Graph 3");
    EXPECT_EQ(graph->currentIndex, 1);
    EXPECT_EQ(graph->current, graph->pages[1]);
    EXPECT_EQ(graph->pages[2]->mode, kGraphTwoGraphs);
    EXPECT_FLOAT_EQ(graph->pages[2]->panes[1].yAxis->minimum, -2.0f);
    EXPECT_FLOAT_EQ(graph->pages[2]->panes[1].yAxis->span, 8.0f);
    EXPECT_FALSE(graph->modified);
    EXPECT_FALSE(App().IsExperimentModified());
    // The Graphs menu lists the loaded pages, the current one checked.
    GuiMenu* g = graph->GraphsMenu();
    ASSERT_NE(g, nullptr);
    // One more item stands between the fixed ones and the three pages, which makes four. Page n is
    // at kFixedGraphsItems + 1 + n, so the current page 1 is at + 2.
    ASSERT_EQ(g->GetCount(), kFixedGraphsItems + 4);
    EXPECT_TRUE(g->items[size_t(kFixedGraphsItems + 2)].flags & kItemChecked);
}

// Opened from another application: the Graph window is made for the record and shows the pages later.
TEST_F(FwGraphStateExperiment, PagesOpenIntoAGraphWindowMadeForThem) {
    ASSERT_TRUE(App().SwitchToApp(kAppGraph));
    ASSERT_TRUE(Graph()->OnMenuCommand(kCommandNewGraphPage, false));
    Graph()->pages[1]->SetGraphMode(kGraphTwoRuns, false, false);
    App().SetExperimentName(fw::WString(u"Runs.ostro"));
    ASSERT_TRUE(App().SaveExperiment(false));
    // Graph must not be the current app when the new experiment starts, or its window would be
    // emptied and not dropped.
    ASSERT_TRUE(App().SwitchToApp(kAppHome));
    App().NewExperiment(false);
    ASSERT_EQ(Graph(), nullptr) << "a new experiment drops the kept Graph window";

    ASSERT_TRUE(App().OpenExperimentByName(fw::WString(u"Runs.ostro")));
    GraphApp* graph = Graph();
    ASSERT_NE(graph, nullptr);
    // Opening the experiment makes the Graph window in the background and leaves the user in Home.
    EXPECT_EQ(App().currentAppType, kAppHome);
    ASSERT_EQ(graph->pages.size(), 2u);
    EXPECT_EQ(graph->current, graph->pages[1]);
    EXPECT_EQ(graph->pages[1]->mode, kGraphTwoRuns);
    EXPECT_FALSE(App().IsExperimentModified());
    ASSERT_TRUE(App().SwitchToApp(kAppGraph));
    // The switch must bring up the window that already holds the loaded pages. A newly made one
    // would show none of them.
    EXPECT_EQ(CurrentWindow(), graph);
    EXPECT_TRUE(graph->current->shown);
}

}  // namespace
