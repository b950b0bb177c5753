// A plug-in module registers itself, is created by class id through the settings store, called through
// its interface slots, released and unloaded; modules that fail give errors.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"
#include "test_adder.h"
#include "testsupport/TempFolder.h"

using namespace platform::com;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

// Checks the module host against real plug-ins: a module writes its class entries, either loaded
// into this program or through the zregsvr process, and the tests read them back with Default
// before creating, using and releasing objects. gStore owns the folder shared by the whole run,
// while ScopedStore switches to one of its own and back again. The current folder is known in two
// places, the environment variable for modules and child processes and SetStoreFolder for this
// program. A module unloads only once its objects and locks are gone and CoFreeUnusedLibraries is
// called.
extern char** environ;

namespace {

// The host rejects relative server paths, so COMTEST_DIR has to be absolute for the tests that
// create objects.
std::filesystem::path Plugin(const char* name) { return std::filesystem::path(COMTEST_DIR) / name; }

// One store folder for the whole program: a loaded plug-in's own copy of the store code reads the
// folder from the environment, so the folder must not change under it.
class StoreEnvironment : public ::testing::Environment {
public:
    // Runs once before the first test. The object itself is made earlier, during static
    // initialisation, so gStore->folder is null until this has run.
    void SetUp() override {
        folder = std::make_unique<testsupport::TempFolder>("comtest");
        setenv("ZARVO_SETTINGS_DIR", folder->str().c_str(), 1);
        platform::registry::SetStoreFolder(folder->path());
    }
    void TearDown() override {
        // Idle modules are dropped first, while the folder their own store code was using still
        // exists.
        CoFreeUnusedLibraries();
        platform::registry::SetStoreFolder({});
        folder.reset();
    }
    std::unique_ptr<testsupport::TempFolder> folder;
};
// GoogleTest owns and deletes the environment; gStore only borrows it.
StoreEnvironment* gStore = static_cast<StoreEnvironment*>(::testing::AddGlobalTestEnvironment(new StoreEnvironment));

std::u16string Default(const std::u16string& path, std::u16string_view name = u"") {
    Key k;
    std::u16string v;
    if (Key::Open(Root::ClassesRoot, path, &k) != Status::Ok || k.GetString(name, &v) != Status::Ok) return u"<none>";
    return v;
}

// RTLD_NOLOAD gives a handle only when the module is already in memory, but that handle counts as
// a reference. Without the dlclose the check itself would keep the module loaded.
bool Loaded(const std::filesystem::path& p) {
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// In-process registration runs the module's own copy of the store code (it stays loaded with its
// connections); such tests use a store folder of their own so the other tests meet a store that only
// this program's copy has opened.
class ScopedStore {
public:
    ScopedStore() : folder_("comtest") { Use(folder_.path()); }
    // The destructor body runs before folder_ is destroyed, so both settings point at the shared
    // folder again before the temporary one ends.
    ~ScopedStore() { Use(gStore->folder->path()); }

private:
    static void Use(const std::filesystem::path& f) {
        setenv("ZARVO_SETTINGS_DIR", f.c_str(), 1);
        platform::registry::SetStoreFolder(f);
    }
    testsupport::TempFolder folder_;
};

// Passes no error string; tests that check the message text call CallModuleRegistration directly.
HRESULT RegisterInProcess(const std::filesystem::path& module, bool unregister) {
    return CallModuleRegistration(module, unregister);
}

// A failed ASSERT leaves only this helper, not the test that called it.
void SetServerPath(const CLSID& clsid, const std::u16string& path) {
    Key k;
    ASSERT_EQ(Key::Create(Root::ClassesRoot, u"CLSID\\" + FormatGuid(clsid) + u"\\InprocServer32", &k), Status::Ok);
    ASSERT_EQ(k.SetString(u"", path), Status::Ok);
}

// Has to spell the same id as comtest::kAdderClsid, in the form FormatGuid writes.
const std::u16string kAdderKey = u"CLSID\\{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}";

// Registration writes the class, its ProgIDs and the server path; unregistration removes them again
// but keeps the CLSID key.
TEST(ComHost, SelfRegistration) {
    ScopedStore store;
    const auto module = Plugin("comtest_selfreg.so");
    ASSERT_EQ(RegisterInProcess(module, false), S_OK);
    EXPECT_EQ(Default(kAdderKey), u"Test Adder");
    EXPECT_EQ(Default(kAdderKey + u"\\InprocServer32"), module.u16string());
    EXPECT_EQ(Default(kAdderKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(Default(kAdderKey + u"\\ProgID"), u"ComTest.Adder.1");
    EXPECT_EQ(Default(kAdderKey + u"\\VersionIndependentProgID"), u"ComTest.Adder");
    // Only the key's presence counts here, so it is opened rather than read through Default.
    Key programmable;
    EXPECT_EQ(Key::Open(Root::ClassesRoot, kAdderKey + u"\\Programmable", &programmable), Status::Ok);
    EXPECT_EQ(Default(u"ComTest.Adder.1\\CLSID"), u"{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}");
    EXPECT_EQ(Default(u"ComTest.Adder\\CLSID"), u"{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}");
    EXPECT_EQ(Default(u"ComTest.Adder\\CurVer"), u"ComTest.Adder.1");
    CLSID viaProgId;
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Adder", &viaProgId), S_OK);
    EXPECT_EQ(viaProgId, comtest::kAdderClsid);

    // A second registration starts the class key afresh: a stray value does not survive.
    Key stray;
    ASSERT_EQ(Key::Create(Root::ClassesRoot, kAdderKey + u"\\Stray", &stray), Status::Ok);
    ASSERT_EQ(RegisterInProcess(module, false), S_OK);
    EXPECT_NE(Key::Open(Root::ClassesRoot, kAdderKey + u"\\Stray", &stray), Status::Ok);

    ASSERT_EQ(RegisterInProcess(module, true), S_OK);
    EXPECT_EQ(Default(kAdderKey + u"\\InprocServer32"), u"<none>");
    EXPECT_EQ(Default(u"ComTest.Adder\\CurVer"), u"<none>");
    EXPECT_EQ(Default(u"ComTest.Adder.1\\CLSID"), u"<none>");
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Adder", &viaProgId), REGDB_E_CLASSNOTREG);
    Key root;
    EXPECT_EQ(Key::Open(Root::ClassesRoot, u"CLSID", &root), Status::Ok);
    EXPECT_EQ(RegisterInProcess(module, true), S_OK);  // nothing left to remove
}

int RunRegsvr(std::vector<std::string> args);

// The installer registers (zregsvr, another process); the program creates by class id, calls by slot,
// releases, and the idle module unloads.
TEST(ComHost, CreateCallReleaseUnload) {
    const auto module = Plugin("comtest_test.so");
    // The tool has exited when this returns, so its entries can be read at once.
    ASSERT_EQ(RunRegsvr({module.string()}), 0);  // inherits ZARVO_SETTINGS_DIR
    ASSERT_EQ(Default(kAdderKey + u"\\InprocServer32"), module.u16string());

    IUnknown* unknown = nullptr;
    ASSERT_EQ(CoCreateInstance(comtest::kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              S_OK)
        << LastComError();
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(Loaded(module));
    // The object was requested as IUnknown and is cast without a QueryInterface. This relies on
    // the module giving the same pointer for both interfaces; Add and LiveObjects then follow the
    // three IUnknown slots.
    auto* adder = static_cast<comtest::ITestAdder*>(unknown);  // the host calls by slot
    int32_t sum = 0;
    EXPECT_EQ(adder->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(adder->LiveObjects(), 1);  // the factory is gone, the object lives

    // A non-null start value proves that a failed call clears the pointer. It is not dereferenced.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(unknown->QueryInterface(comtest::kAdderIid, nullptr), E_POINTER);
    comtest::ITestAdder* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(comtest::kAdderIid, reinterpret_cast<void**>(&again)), S_OK);
    // QueryInterface raised the count from 1 to 2, so this release leaves the one held by unknown.
    EXPECT_EQ(again->Release(), 1u);

    CoFreeUnusedLibraries();  // still in use
    EXPECT_EQ(LoadedServerCount(), 1u);
    // unknown and adder are the same object, so neither may be used after this.
    EXPECT_EQ(unknown->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerCount(), 0u);
    EXPECT_FALSE(Loaded(module));

    // A server lock keeps the module; aggregation is refused.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(comtest::kAdderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    void* obj = reinterpret_cast<void*>(1);
    // Any non-null outer object asks for aggregation; the factory is merely a pointer at hand.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &obj), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(obj, nullptr);
    // An object left behind by this refusal would hold the module and fail the last unload check.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &obj), E_NOINTERFACE);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Loaded(module));
    // The lock belongs to the module, not to the factory that took it, so a newly fetched factory
    // can undo it.
    ASSERT_EQ(CoGetClassObject(comtest::kAdderClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(module));

    // Also clears the shared store: RegistrationTool expects no adder entry there.
    ASSERT_EQ(RunRegsvr({"-u", module.string()}), 0);
    EXPECT_EQ(CoCreateInstance(comtest::kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &obj),
              REGDB_E_CLASSNOTREG);
}

TEST(ComHost, FailuresGiveErrors) {
    // The four ids differ only in their last byte, so a look-up that ignored it would mix up the
    // cases.
    constexpr CLSID kUnknownClass = {0x0BADC0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    constexpr CLSID kMissingFile = {0x0BADC0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
    constexpr CLSID kRelative = {0x0BADC0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 12}};
    constexpr CLSID kNotServed = {0x0BADC0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 13}};
    ScopedStore store;
    SetServerPath(kMissingFile, Plugin("missing.so").u16string());
    SetServerPath(kRelative, u"comtest_test.so");
    // Here the module loads and its own refusal code must reach the caller unchanged.
    SetServerPath(kNotServed, Plugin("comtest_test.so").u16string());  // the module serves another class
    ASSERT_EQ(RegisterInProcess(Plugin("comtest_partial.so"), false), S_OK);

    struct Case {
        const char* name;
        CLSID clsid;
        HRESULT hr;
        const char* message;
    } cases[] = {
        {"unregistered", kUnknownClass, REGDB_E_CLASSNOTREG, "is not registered"},
        {"missing module", kMissingFile, CO_E_DLLNOTFOUND, "missing.so: cannot load: no such file"},
        {"relative path", kRelative, CO_E_DLLNOTFOUND, "not absolute"},
        {"no DllGetClassObject", comtest::kPartialClsid, CO_E_ERRORINDLL, "does not export DllGetClassObject"},
        {"class not served", kNotServed, CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject failed"},
    };
    for (auto& c : cases) {
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &obj), c.hr) << c.name;
        EXPECT_EQ(obj, nullptr) << c.name;
        // The text is read straight after the failing call, before the next case can replace it.
        EXPECT_NE(LastComError().find(c.message), std::string::npos) << c.name << ": " << LastComError();
    }
    // The class is unregistered too, so E_POINTER shows that the null result pointer is reported
    // ahead of that.
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerCount(), 0u);

    std::string error;
    // E_NOTIMPL means the module loaded but lacks the export, unlike CO_E_DLLNOTFOUND below;
    // zregsvr turns the two into exit statuses 4 and 3.
    EXPECT_EQ(CallModuleRegistration(Plugin("comtest_none.so"), false, &error), E_NOTIMPL);
    EXPECT_NE(error.find("does not export DllRegisterServer"), std::string::npos) << error;
    EXPECT_EQ(CallModuleRegistration(Plugin("missing.so"), false, &error), CO_E_DLLNOTFOUND);
    EXPECT_NE(error.find("missing.so"), std::string::npos) << error;
    EXPECT_EQ(RegisterInProcess(Plugin("comtest_partial.so"), true), S_OK);
}

// A module whose classes cannot be written says which store refused them and why (here a damaged machine
// store), not only the registration's code.
TEST(ComHost, ARegistrationTheStoreRefusesNamesTheStoreAndWhy) {
    ScopedStore store;
    const std::filesystem::path machine = platform::registry::StoreFile(Root::ClassesRoot);
    // Written before the module is called, so that the module's own store code meets the damaged
    // file.
    std::FILE* f = std::fopen(machine.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a settings store, only some words written over it", f);
    std::fclose(f);
    const auto module = Plugin("comtest_selfreg.so");
    std::string error;
    EXPECT_EQ(CallModuleRegistration(module, false, &error), SELFREG_E_CLASS);
    // rfind with position 0 matches only at the start, so the message must begin with the module's
    // path.
    EXPECT_EQ(error.rfind(module.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(machine.string() + ": "), std::string::npos) << error;
    // This is the value of SELFREG_E_CLASS; the store's reason has to appear instead of the bare
    // number.
    EXPECT_EQ(error.find("0x80040201"), std::string::npos) << error;
    EXPECT_EQ(LastComError(), error);
}

// Returns the tool's exit status, or -1 when it could not be started or did not exit normally. The
// argv pointers refer to the strings in args, so args must stay unchanged once they are collected.
int RunRegsvr(std::vector<std::string> args) {
    args.insert(args.begin(), ZREGSVR);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Keep the tool's output out of the test log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Passing environ hands the child the current ZARVO_SETTINGS_DIR. The program path is used as
    // given, without a PATH search.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ComHost, RegistrationTool) {
    testsupport::TempFolder otherFolder("comtest");
    const std::filesystem::path& other = otherFolder.path();
    const auto module = Plugin("comtest_test.so").string();
    EXPECT_EQ(RunRegsvr({"--settings", other.string(), module}), 0);
    // Only this program's store moves; the environment still names the shared folder, which shows
    // that --settings overrides it in the tool. The checks are EXPECT, so a failure still reaches
    // the line that switches back.
    platform::registry::SetStoreFolder(other);
    EXPECT_EQ(Default(u"CLSID\\{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}\\InprocServer32"),
              Plugin("comtest_test.so").u16string());
    platform::registry::SetStoreFolder(gStore->folder->path());
    EXPECT_EQ(Default(u"CLSID\\{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}\\InprocServer32"),
              u"<none>");  // other folder only

    EXPECT_EQ(RunRegsvr({"--settings", other.string(), "-u", module}), 0);
    platform::registry::SetStoreFolder(other);
    EXPECT_EQ(Default(u"CLSID\\{5A1C3E10-7B2D-4C8E-9F01-23456789ABCD}\\InprocServer32"), u"<none>");
    platform::registry::SetStoreFolder(gStore->folder->path());

    // The three statuses are for a module that does not load, one without DllRegisterServer, and a
    // command line naming no module.
    EXPECT_EQ(RunRegsvr({"--settings", other.string(), Plugin("missing.so").string()}), 3);
    EXPECT_EQ(RunRegsvr({"--settings", other.string(), Plugin("comtest_none.so").string()}), 4);
    EXPECT_EQ(RunRegsvr({}), 1);
}

}  // namespace
