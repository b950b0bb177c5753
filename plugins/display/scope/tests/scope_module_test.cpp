// The Scope module through Scope.so: registration, creation by class identifier, its interface, and a
// run paced sweep by sweep through the host's real data manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScopeDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"

namespace com = platform::com;

namespace {

// Loads nothing by itself: SetUp registers the module before each test, and a fatal failure there
// keeps the test body from running against an unregistered class.
class ScopeModule : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_SCOPE_MODULE, VX_STAGE_LANG)); }
    static std::vector<std::string> Entries(display_test::DisplayHost& host, const std::string& start) {
        return display_test::LoggedStartingWith(host.log(), start);
    }
};

TEST_F(ScopeModule, RegistersUnderItsDisplayNameAndClass) {
    ExpectRegistered(
        {u"Scope", u"{9F5096D9-3082-11D2-83C7-006097DF6F3A}", u"ScopeDisplay Class", u"ScopeDisplay.ScopeDisplay.1"},
        true);
}

// Two references are held on one object, one from CoCreateInstance and one from QueryInterface.
// Both must be given back before CoFreeUnusedLibraries, since a reference still held would keep
// the module in use and the loaded count above zero.
TEST_F(ScopeModule, CreatedByClassIdItSizesItselfAndUnloadsAfterTheLastRelease) {
    com::IUnknown* object = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_ScopeDisplay, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
              com::S_OK);
    void* face = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IZarvoDisplay, &face), com::S_OK);
    auto* display = static_cast<IZarvoDisplay*>(face);
    int32_t drives = 0, raw = 0;
    EXPECT_EQ(display->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 1);
    EXPECT_EQ(raw, 1);
    EXPECT_EQ(display->ReservedQuery(0, 0), 3);
    display->Release();
    // The count of 0 shows that the QueryInterface reference released just before was the only
    // other one.
    EXPECT_EQ(object->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

TEST_F(ScopeModule, ARunIsPacedSweepBySweepAndASingleSweepEndsIt) {
    display_test::DisplayHost host({0, 0, 600, 300});
    host.appearance().Initialize();  // the fonts the program's appearance settings give
    ASSERT_EQ(host.Create(CLSID_ScopeDisplay), com::S_OK);
    platform::Rect preferred{}, minimum{};
    host.display()->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(preferred.bottom, 240);
    EXPECT_EQ(minimum.bottom, 76);
    display_test::HostRunControl run(host);
    display_test::LiveSource source(u"Probe", u"Time", u"s", u"Voltage", u"V");
    int32_t id = -1;
    ASSERT_EQ(host.display()->AddInput(source.handle(), &id, 0), 0);
    // AddInput chose the id, and the test copies it into the handle itself before any sample is
    // sent.
    source.handle()->inputId = id;
    source.SetDisplay(host.display());
    // Drops what creation and AddInput logged. The log is not cleared again before the sweeps, so
    // the three requests expected below are all there were since the run was asked for.
    host.log().clear();
    run.manager().RequestSampleRate(-1);
    ASSERT_EQ(run.manager().GetRunState(), kRunRecording);
    EXPECT_EQ(run.manager().CountSamplingDisplays(), 1);
    ASSERT_FALSE(run.rates().empty());
    const double rate = run.rates().back();  // what the source gave
    // Three sweeps of 5 ms per division: each ends with a request for the display's rate.
    const double period = 1 / rate;
    double t = 0;
    // Times start again at 0 for each sweep. The inner loop adds samples only while the next time
    // is below 0.05 s: at 20 a second the first two fall at 0 and 0.05, t is then 0.1 and the loop
    // adds none.
    for (int sweep = 0; sweep < 3; ++sweep) {
        source.AddSample(t, 1), t += period;
        source.AddSample(t, 2), t += period;
        for (int i = 0; i < 5 && t < 0.05; ++i) source.AddSample(t, 1), t += period;
        t = 0;
    }
    std::ostringstream asked;
    // Built from the rate the source gave, so the test holds no fixed number.
    asked << "svc:SetSampleRate(" << rate << ")";
    EXPECT_EQ(Entries(host, "svc:SetSampleRate"), std::vector<std::string>(3, asked.str()));
    EXPECT_EQ(run.manager().GetRunState(), kRunRecording);
    host.Paint(host.displayRect());
    EXPECT_TRUE(host.SavePng(std::string(VX_SCOPE_TEST_OUT) + "/scope_module_run.png"));
    // Single sweep: the next complete sweep stops the run.
    host.display()->ToolBarCommand(13, 0);
    host.log().clear();
    // Two samples one period apart make the complete sweep here, and the request for rate 0 is
    // what stops the run.
    source.AddSample(0, 1);
    source.AddSample(period, 2);
    EXPECT_EQ(Entries(host, "svc:SetSampleRate"), std::vector<std::string>{"svc:SetSampleRate(0)"});
    EXPECT_EQ(run.manager().GetRunState(), kRunStopped);
}

}  // namespace
