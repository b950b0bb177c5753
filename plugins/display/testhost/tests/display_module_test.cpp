// Display plug-in modules: self-registration into a private settings folder, creation by class
// identifier through the test host, the QueryInterface and aggregation rules, and unloading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../plotcast/Plotcast.h"
#include "../probe/ProbeDisplay.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include <fstream>
#include "platform/registry.h"
#include "testsupport/Sandbox.h"
#include "testsupport/Waits.h"

namespace reg = platform::registry;
namespace com = platform::com;
using display_test::DisplayHost;
using display_test::RegistryText;
using testsupport::SettingsSandbox;

namespace {

// Each module leaves one key below this one, named with its display name in the current language.
const char16_t* kPlugins = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display";

// Any status but Ok counts as absent, so a key that can't be opened looks the same as one that
// isn't there.
bool KeyExists(reg::Root root, const std::u16string& key) {
    reg::Key k;
    return reg::Key::Open(root, key, &k) == reg::Status::Ok;
}

std::vector<std::u16string> PluginKeys() {
    std::vector<std::u16string> names;
    reg::Key k;
    // The parent key may not exist before the first registration; the empty list then means that
    // nothing is registered.
    if (reg::Key::Open(reg::Root::CurrentUser, kPlugins, &k) != reg::Status::Ok) return names;
    std::u16string name;
    // Enumeration ends at the first index that is not Ok. The names come back in the order the
    // registry gives them, and the tests compare that order too.
    for (uint32_t i = 0; k.EnumKey(i, &name) == reg::Status::Ok; ++i) names.push_back(name);
    return names;
}

class DisplayModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The private settings folder has to be there before a module registers itself, as the
        // registration writes into it.
        sandbox = std::make_unique<SettingsSandbox>();
        display_test::SetUserLanguage(u"enu");
    }
    void TearDown() override {
        // Modules that are no longer used are unloaded while the sandbox still exists, so the next
        // test begins with its own folder and does not meet a module left over from this one.
        com::CoFreeUnusedLibraries();
        sandbox.reset();
    }
    static com::HRESULT Register(const char* module, bool unregister = false) {
        std::string error;
        com::HRESULT hr = com::CallModuleRegistration(module, unregister, &error);
        // An error text is accepted only together with a failing result, so a module that reports
        // success and still complains fails the test. The result itself is left to the caller,
        // since some tests expect a failure.
        EXPECT_TRUE(error.empty() || com::FAILED(hr)) << error;
        return hr;
    }
    std::unique_ptr<SettingsSandbox> sandbox;
};

TEST_F(DisplayModule, PlotcastRegistersBothPlacesAndTwiceLeavesOneKey) {
    display_test::SetLanguageFolder(VX_STAGE_LANG);
    ASSERT_EQ(Register(VX_PLOTCAST_MODULE), com::S_OK);
    // The second registration finds the keys of the first and must write over them without failing
    // or adding another.
    ASSERT_EQ(Register(VX_PLOTCAST_MODULE), com::S_OK);

    ASSERT_EQ(PluginKeys(), std::vector<std::u16string>{u"XY Graph"});
    const std::u16string key = std::u16string(kPlugins) + u"\\XY Graph";
    EXPECT_EQ(RegistryText(reg::Root::CurrentUser, key), u"Version 1.0");
    EXPECT_EQ(RegistryText(reg::Root::CurrentUser, key, u"Location"),
              std::filesystem::path(VX_PLOTCAST_MODULE).u16string());
    // The plug-in key leads to the class: a host reads this identifier by display name and finds
    // the module through the class entries checked below.
    EXPECT_EQ(RegistryText(reg::Root::CurrentUser, key + u"\\CLSID"), u"{31B7B559-FD30-11D0-835B-006097DF6F3A}");

    const std::u16string clsid = u"CLSID\\{31B7B559-FD30-11D0-835B-006097DF6F3A}";
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, u"DisplayRendering.DisplayRendering.1"), u"DisplayRendering Class");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, u"DisplayRendering.DisplayRendering.1\\CLSID"),
              u"{31B7B559-FD30-11D0-835B-006097DF6F3A}");
    // The name without a version points to the current versioned one, and both lead to the same
    // class identifier.
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, u"DisplayRendering.DisplayRendering\\CurVer"),
              u"DisplayRendering.DisplayRendering.1");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid), u"DisplayRendering Class");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid + u"\\ProgID"), u"DisplayRendering.DisplayRendering.1");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid + u"\\VersionIndependentProgID"),
              u"DisplayRendering.DisplayRendering");
    EXPECT_TRUE(KeyExists(reg::Root::ClassesRoot, clsid + u"\\Programmable"));
    // Tells COM that the object expects its calls on the thread of the apartment in which it was
    // created.
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");

    ASSERT_EQ(Register(VX_PLOTCAST_MODULE, true), com::S_OK);
    EXPECT_TRUE(PluginKeys().empty());
    // The CLSID parent is shared by all registered classes, so unregistering may remove only this
    // class's own branch from it.
    EXPECT_TRUE(KeyExists(reg::Root::ClassesRoot, u"CLSID"));
    EXPECT_FALSE(KeyExists(reg::Root::ClassesRoot, clsid));
    EXPECT_FALSE(KeyExists(reg::Root::ClassesRoot, u"DisplayRendering.DisplayRendering.1"));
    EXPECT_FALSE(KeyExists(reg::Root::ClassesRoot, u"DisplayRendering.DisplayRendering"));
}

// The key is named with the display's name in the user's language, so a change of language between
// two registrations leaves both keys. Unregistering looks up the name in the same way and reaches
// just the current one: with German set, the English key stays.
TEST_F(DisplayModule, TwoLanguagesLeaveTwoKeysAndUnregisteringRemovesTheCurrentOne) {
    display_test::SetLanguageFolder(VX_DISPLAY_TESTLANG);
    ASSERT_EQ(Register(VX_PROBE_MODULE), com::S_OK);
    display_test::SetUserLanguage(u"deu");
    ASSERT_EQ(Register(VX_PROBE_MODULE), com::S_OK);
    EXPECT_EQ(PluginKeys(), (std::vector<std::u16string>{u"Probe Display", u"Sondenanzeige"}));

    ASSERT_EQ(Register(VX_PROBE_MODULE, true), com::S_OK);
    EXPECT_EQ(PluginKeys(), std::vector<std::u16string>{u"Probe Display"});
}

TEST_F(DisplayModule, WithoutLanguageModuleRegistrationFailsAndWritesNothing) {
    // A folder with no language module in it. The display name can't be loaded, so registration
    // has to fail before its first write, in the plug-in folder as well as under the classes.
    display_test::SetLanguageFolder(sandbox->dir() / "nolang");
    EXPECT_TRUE(com::FAILED(Register(VX_PROBE_MODULE)));
    EXPECT_TRUE(PluginKeys().empty());
    EXPECT_FALSE(KeyExists(reg::Root::ClassesRoot, u"ProbeDisplay.ProbeDisplay.1"));
    // Unregistering without a language module touches nothing and reports success.
    EXPECT_EQ(Register(VX_PROBE_MODULE, true), com::S_OK);
}

class DisplayModuleCreated : public DisplayModule {
protected:
    // Plotcast must be registered before a test can create it by class identifier. If the ASSERT
    // fails here, the test body is not run.
    void SetUp() override {
        DisplayModule::SetUp();
        display_test::SetLanguageFolder(VX_STAGE_LANG);
        ASSERT_EQ(Register(VX_PLOTCAST_MODULE), com::S_OK);
    }
};

TEST_F(DisplayModuleCreated, HostCreatesByClassIdentifierInCallOrderAndModuleUnloadsAfterLastRelease) {
    {
        // The block ends the host's life before the unload check below. The window starts at 100
        // by 100, but the display's rectangle comes from its own default size, 550 by 300.
        DisplayHost host({0, 0, 100, 100});
        ASSERT_EQ(host.Create(CLSID_Plotcast), com::S_OK);
        // The host's calls in order (the graph fills its tool bar from Initialize meanwhile).
        std::vector<std::string> hostCalls;
        for (const std::string& e : host.log())
            if (e.rfind("host:", 0) == 0) hostCalls.push_back(e);
        EXPECT_EQ(hostCalls, (std::vector<std::string>{"host:CoCreateInstance", "host:Initialize",
                                                       "host:GetDefaultSize", "host:SetRect"}));
        EXPECT_EQ(host.displayRect(), (platform::Rect{0, 0, 550, 300}));
        // Asking to unload has no effect while the host still holds the display; the module has to
        // count its live objects for this.
        com::CoFreeUnusedLibraries();
        EXPECT_EQ(com::LoadedServerCount(), 1u);  // an object is alive
        // Returns the references left. Zero shows that neither the host nor the window kept one.
        EXPECT_EQ(host.Destroy(), 0u);
    }
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

TEST_F(DisplayModuleCreated, QueryInterfaceAnswersOnePointerAndRefusesOthers) {
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_Plotcast, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&unknown)),
              com::S_OK);
    void* asDisplay = nullptr;
    void* asUnknown = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IZarvoDisplay, &asDisplay), com::S_OK);
    ASSERT_EQ(static_cast<IZarvoDisplay*>(asDisplay)->QueryInterface(com::IID_IUnknown, &asUnknown), com::S_OK);
    // Without an outer object a single pointer serves both interfaces. Tests that ask for the
    // unknown and use the result as a display depend on this.
    EXPECT_EQ(asDisplay, static_cast<void*>(unknown));
    EXPECT_EQ(asUnknown, static_cast<void*>(unknown));
    // Starts as something other than null, so the check shows that a refused query clears the
    // caller's pointer.
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unknown->QueryInterface(com::IID_IClassFactory, &other), com::E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Creation gave one reference and the two successful queries one each, three in all. The
    // refused query must not add any, or these counts would be one too high.
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
}

// An outer object that counts what the aggregated display forwards to it.
class Outer final : public com::IUnknown {
public:
    // The display's own unknown, filled in by CreateInstance. The test releases it at the end;
    // this class does not.
    com::IUnknown* inner = nullptr;
    // The first reference is the test's own. The object lives on the stack, so Release only counts
    // and never deletes.
    uint32_t refs = 1;
    int queries = 0;
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        ++queries;
        if (iid == com::IID_IUnknown) {
            *object = this;
            AddRef();
            return com::S_OK;
        }
        // Goes to the display's own unknown, which answers by itself. Through an interface that
        // forwards its queries here, the two objects would call each other without end.
        return inner->QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
};

TEST_F(DisplayModuleCreated, AggregatedDisplayForwardsItsUnknownToTheOuterObject) {
    com::IClassFactory* factory = nullptr;
    ASSERT_EQ(com::CoGetClassObject(CLSID_Plotcast, com::CLSCTX_INPROC_SERVER, nullptr, com::IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
              com::S_OK);
    Outer outer;
    void* refused = nullptr;
    // An aggregated object may be created only through its unknown, because the outer object needs
    // that one to control it. Any other interface is refused even though the display has it.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IZarvoDisplay, &refused), com::CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, com::IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), com::S_OK);
    factory->Release();

    IZarvoDisplay* display = nullptr;
    // Asked directly on the inner unknown, so it does not pass through Outer and is not counted in
    // queries.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IZarvoDisplay, reinterpret_cast<void**>(&display)), com::S_OK);
    // Unlike a display created on its own, the aggregated one has two pointers: the inner unknown
    // keeps its own count, and the display interface forwards to the outer object.
    EXPECT_NE(static_cast<void*>(display), static_cast<void*>(outer.inner));
    EXPECT_EQ(outer.refs, 2u);  // the display's AddRef went to the outer object
    void* unknown = nullptr;
    display->QueryInterface(com::IID_IUnknown, &unknown);
    // The outer object's identity has to come back, so a client can't tell that two objects are
    // involved. This is the one query counted, and it adds a reference: 3.
    EXPECT_EQ(unknown, static_cast<void*>(&outer));
    EXPECT_EQ(outer.queries, 1);
    // Goes to the outer count, 3 to 2, and the next line gives back the reference from the unknown
    // query, leaving the 1 it began with. Only then is the inner object released through its own
    // count.
    display->Release();
    outer.Release();
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(DisplayModuleCreated, XyGraphOneLineSlotsAndNullServices) {
    DisplayHost host({0, 0, 600, 400});
    ASSERT_EQ(host.Create(CLSID_Plotcast), com::S_OK);
    IZarvoDisplay* d = host.display();
    EXPECT_EQ(d->ReservedQuery(7, -1), 3);
    // Filled with other numbers first, so that the default size must really be written.
    platform::Rect preferred{5, 5, 9, 9}, minimum{};
    EXPECT_EQ(d->GetDefaultSize(&preferred, &minimum), 0);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 550, 300}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 60, 20}));
    EXPECT_EQ(d->ExportData(u"/nonexistent/x.txt"), 0);  // no input: nothing to export
    EXPECT_EQ(d->OnTimer(3), 0);
    EXPECT_EQ(d->ReservedMouseEvent(1, 2, 3, 4, 5), 0);
    int32_t drives = 5, raw = 5;
    EXPECT_EQ(d->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 0);
    EXPECT_EQ(raw, 0);

    // A sampling-rate change asks for a repaint of the plot without erasing.
    platform::gui::testing::RunUntilIdle();
    ASSERT_FALSE(host.window()->HasUpdate());
    EXPECT_EQ(d->SampleRateChanged(100.0), 0);
    platform::Rect update{};
    EXPECT_TRUE(host.window()->GetUpdateRect(&update));
    // The area is the display's rectangle and not the whole 600 by 400 window.
    EXPECT_EQ(update, (platform::Rect{0, 0, 550, 300}));
}

TEST_F(DisplayModuleCreated, EveryCallIsAcceptedWithoutServicesAndPreferencesUseTheStub) {
    IZarvoDisplay* d = nullptr;
    // Asks for the unknown but stores it as a display pointer, which works because this object,
    // created without an outer one, answers both with the same pointer.
    ASSERT_EQ(com::CoCreateInstance(CLSID_Plotcast, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&d)),
              com::S_OK);
    display_test::PreferenceStubServices stub;
    EXPECT_EQ(d->EditPreferences(nullptr, &stub), 2);  // no record to write the defaults into
    // Everything is null from here on, as in a display that was created but never connected. Each
    // call has to check for its services and its input itself.
    EXPECT_EQ(d->Initialize(nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    platform::Rect r{0, 0, 10, 10};
    int32_t id = -1;
    EXPECT_EQ(d->AddInput(nullptr, &id, 0), 0);
    EXPECT_EQ(d->ReceiveData(0, nullptr, 0), -1);  // an input without data is reported
    EXPECT_EQ(d->Draw(&r), 0);
    EXPECT_EQ(d->SetRect(&r), 0);
    EXPECT_EQ(d->MouseButton(1, 1, 0, 3, 3), 0);
    EXPECT_EQ(d->KeyDown(0, 'a', 0), 0);
    EXPECT_EQ(d->DragDrop(1, 1, DragPhase::Drop, nullptr), 0);
    EXPECT_EQ(d->SaveState(nullptr), 0);
    EXPECT_EQ(d->Render(nullptr, 0, 0, 10, 10), 0);
    EXPECT_EQ(d->SampleRateChanged(5.0), 0);
    // Zero here means that each reference taken during EditPreferences was given back.
    EXPECT_EQ(stub.RefCount(), 0u);
    d->Release();
}

TEST_F(DisplayModuleCreated, InputReachesTheDisplayAsTheDisplayItemForwardsIt) {
    namespace gt = platform::gui::testing;
    DisplayHost host({0, 0, 600, 400});
    ASSERT_EQ(host.Create(CLSID_Plotcast), com::S_OK);
    // Drops the calls made while creating, so the list below starts with the first button.
    host.log().clear();
    // The flags reach the display in its own numbering: control and shift together arrive as 6 and
    // shift alone as 4, and the left button itself is not part of the number.
    host.ButtonDown(platform::gui::MK_LBUTTON | platform::gui::MK_CONTROL | platform::gui::MK_SHIFT, 10, 10);
    host.ButtonDown(platform::gui::MK_LBUTTON, 590, 390);  // outside the display area: not passed on
    // The point is in the window but beyond the 550 by 300 display. A press there is dropped, yet
    // a release must get through, or a drag that ends outside would never be finished.
    host.ButtonUp(platform::gui::MK_SHIFT, 590, 390);      // a release goes on wherever it is
    host.KeyDown(0, u'x');
    host.KeyDown(0x25, 0);  // left arrow
    EXPECT_EQ(host.log(), (std::vector<std::string>{"host:MouseButton(1,6)", "host:MouseButton(0,4)",
                                                    "host:KeyDown(0,120,0)", "host:KeyDown(37,0,0)"}));
    host.log().clear();
    // This goes through the window's message queue, unlike the direct calls above, so it also
    // covers the way from a window message to the display.
    gt::InjectMouse(host.window(), platform::gui::WM_MOUSEMOVE, {20, 20});
    gt::RunUntilIdle();
    // Looks for single entries and does not compare the whole list, as further calls may lie
    // between them.
    EXPECT_NE(std::find(host.log().begin(), host.log().end(), "host:MouseMove"), host.log().end());
    EXPECT_NE(std::find(host.log().begin(), host.log().end(), "host:Draw"), host.log().end());
}

TEST_F(DisplayModuleCreated, ZdisplayhostDrawsADataFileIntoAPicture) {
    const std::filesystem::path data = sandbox->dir() / "samples.txt";
    const std::filesystem::path picture = sandbox->dir() / "graph.png";
    // Spaces, a tab and an empty line are all accepted. The stream is a temporary, so the file is
    // closed and complete before the program starts.
    std::ofstream(data) << "0 1.5\n0.5 2.0\n\n1.0\t2.5\n";
    // The program runs as a process of its own and finds the registered class only if it is
    // pointed at the same sandbox.
    const std::vector<std::string> env = {"ZARVO_SETTINGS_DIR=" + sandbox->dir().string()};
    auto run = [&](std::vector<std::string> args) {
        std::optional<platform::Process> p = platform::Process::Start(VX_ZDISPLAYHOST, args, env);
        // Stays at -1 if the program can't be started, which matches none of the exit codes
        // expected below.
        int code = -1;
        EXPECT_TRUE(p && testsupport::Ended(*p, "the display host", &code));
        return code;
    };
    EXPECT_EQ(run({"{31B7B559-FD30-11D0-835B-006097DF6F3A}", data.string(), picture.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(picture));

    // Replaces the earlier content. The first line is still good, so the second one, with words
    // for numbers, is what makes the run end with 1.
    std::ofstream(data) << "0 1\nzero one\n";
    EXPECT_EQ(run({"{31B7B559-FD30-11D0-835B-006097DF6F3A}", data.string(), picture.string()}), 1);
    // The data file is still the bad one, so the 2 shows that an unusable class identifier is
    // reported ahead of bad data.
    EXPECT_EQ(run({"not-a-class", data.string(), picture.string()}), 2);
}

}  // namespace
