// Shared pieces of the XY graph's tests: data sources on real publishers and data sets, and a graph
// made in-process with recording services and an offscreen window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Plotcast.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/gui/window.h"
#include "testsupport/Sandbox.h"

namespace plotcast_test {

using Axis = display_test::Axis;
using Source = display_test::StoredSource;

inline const Axis kTime{u"Time", u"s", 0.01, 1};
inline const Axis kTemperature{u"Temperature", u"C"};
inline const Axis kPressure{u"Pressure", u"kPa"};

// Concrete graph for tests: it supplies the COM methods and lets tests read two of the graph's
// fields.
class TestPlotcast final : public Plotcast {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    // The count is fixed at 1 and Release never deletes, so the owner in the test, a unique_ptr or
    // the stack, alone ends the graph's life.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int MarkerHalfWidth() const { return markerGlyphHalfWidth; }
    bool MappedOutput() const { return mappedOutput; }
    // Paints, counted.
    HRESULT Draw(platform::Rect* r) override {
        // Counted before the call is passed on, so a paint that returns an error counts too.
        ++draws;
        return Plotcast::Draw(r);
    }
    int draws = 0;
};

// A graph made in-process on a 550 x 300 window.
class GraphFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_PLOTCAST_TESTLANG, 550, 300));
        graph = std::make_unique<TestPlotcast>();
        platform::Rect area{0, 0, 550, 300};
        ASSERT_EQ(graph->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
        services.display = graph.get();
    }
    void TearDown() override {
        // The services' pointer is cleared before the graph it names is destroyed, and the graph
        // goes before the window it was initialized with.
        services.display = nullptr;
        graph.reset();
        CloseWindow();
    }
    // Returns the new input's id, or -1 when AddInput returns nonzero. The handle gets the id in
    // both cases.
    int Add(Source& s) {
        int32_t id = -1;
        int r = graph->AddInput(&s.handle, &id, 0);
        s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    // Matches whole entries: "svc:SetInputID(0)" does not count "svc:SetInputID(1)".
    int Count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
    // Members of one axis, sorted.
    std::vector<int> Members(int g, int a) const {
        std::vector<int> m;
        // Negative slots hold no input and are skipped: 1, -1, 0 gives 0, 1.
        for (int id : graph->layout.members[g][a])
            if (id >= 0) m.push_back(id);
        std::sort(m.begin(), m.end());
        return m;
    }

    // Declared before services, which keeps its address, so it is destroyed after them.
    std::vector<std::string> log;
    display_test::RecordingServices services{&log};
    std::unique_ptr<TestPlotcast> graph;
};

}  // namespace plotcast_test
