// The Histogram module through Histogram.so: registration, creation by class identifier, its interfaces,
// aggregation and unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "HistogramDisplay.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace {

// Returns 0 when the key can't be opened or counted as well as when it has no subkeys, so a result
// of 0 doesn't tell a missing key from an empty one.
uint32_t DisplayPluginCount() {
    reg::Key k;
    uint32_t n = 0;
    if (reg::Key::Open(reg::Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display", &k) !=
        reg::Status::Ok)
        return 0;
    return k.CountSubKeys(&n) == reg::Status::Ok ? n : 0;
}

class HistogramModule : public display_test::DisplayModuleFixture {
protected:
    // A fatal failure inside RegisterModule would otherwise only return from that helper. The
    // macro ends SetUp too, and gtest then skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_HISTOGRAM_MODULE, VX_STAGE_LANG)); }
};

TEST_F(HistogramModule, RegisteringTwiceLeavesOneKeyAndUnregisteringKeepsTheClassRoot) {
    std::string error;
    // SetUp has already registered the module, so this is the second registration. The count must
    // still be 1, not 2.
    ASSERT_EQ(com::CallModuleRegistration(VX_HISTOGRAM_MODULE, false, &error), com::S_OK) << error;
    EXPECT_EQ(DisplayPluginCount(), 1u);
    // The count is 1 before this call and must be 0 after it, with no other step between, so the
    // helper also does the unregistering. Checks that need the module registered belong above it.
    ExpectRegistered({u"Histogram", u"{C502E651-1B9E-11D2-83C3-006097DF6F3A}", u"HistogramDisplay Class",
                      u"HistogramDisplay.HistogramDisplay.1"},
                     true);
    EXPECT_EQ(DisplayPluginCount(), 0u);
    reg::Key root;
    // CLSID is shared by every COM class, so unregistering may remove the module's own entries but
    // not this parent key.
    EXPECT_EQ(reg::Key::Open(reg::Root::ClassesRoot, u"CLSID", &root), reg::Status::Ok);
}

TEST_F(HistogramModule, CreatedByClassIdAnswersItsOwnInterfaceAndUnloadsAfterTheLastRelease) {
    com::IUnknown* object = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_HistogramDisplay, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
              com::S_OK);
    ASSERT_NE(object, nullptr);
    void* own = nullptr;
    // Adds a second reference to the one from creation, so two releases are needed below.
    ASSERT_EQ(object->QueryInterface(IID_IHistogramDisplay, &own), com::S_OK);
    EXPECT_EQ(own, static_cast<void*>(object));
    // Starts non-null so that the null check proves the failed query cleared the pointer. The
    // class identifier is not accepted as an interface identifier.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(CLSID_HistogramDisplay, &other), com::E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    auto* display = static_cast<IZarvoDisplay*>(own);
    platform::Rect preferred{}, minimum{};
    EXPECT_EQ(display->GetDefaultSize(&preferred, &minimum), 0);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 450, 300}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 60, 20}));
    EXPECT_EQ(display->ReservedQuery(0, 0), 3);
    // Gives back the QueryInterface reference only. The creation reference still holds the object,
    // so the server must survive the next cleanup with a count of 1.
    display->Release();
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

TEST_F(HistogramModule, RefusesAggregationWithAnyInterfaceButIUnknown) {
    // Lives on the stack, so its reference count is a constant 1 and nothing deletes it.
    struct Outer final : com::IUnknown {
        com::HRESULT QueryInterface(com::REFIID, void** o) override {
            *o = nullptr;
            return com::E_NOINTERFACE;
        }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
    } outer;
    void* object = reinterpret_cast<void*>(1);
    // COM lets an outer object ask only for IUnknown at creation, because it needs the inner
    // object's own, non-delegating one to control its lifetime.
    EXPECT_EQ(com::CoCreateInstance(CLSID_HistogramDisplay, &outer, com::CLSCTX_INPROC_SERVER, IID_IHistogramDisplay,
                                    &object),
              com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_HistogramDisplay, &outer, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown, &object),
        com::S_OK);
    auto* inner = static_cast<com::IUnknown*>(object);
    // The 0 shows that the inner object counts for itself: a call passed on to the outer object
    // would return 1.
    EXPECT_EQ(inner->Release(), 0u);
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

}  // namespace
