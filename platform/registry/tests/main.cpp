// Test entry; "--registry-writer <folder> <index> <count>" turns the program into one writer of the
// multi-process test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/registry.h"

namespace reg = platform::registry;

namespace {

// Stops at the first failure, with the reason on stderr, and answers 1, so the parent need only
// look at the exit code. Names and numbers carry the writer's index: writer 3, key 7 makes P3K7
// holding 3007, and numbers stay distinct between writers while count is at most 1000.
int RunWriter(const char* folder, int index, int count) {
    reg::SetStoreFolder(folder);
    reg::Key shared;
    for (int j = 0; j < count; ++j) {
        std::string name = "P" + std::to_string(index) + "K" + std::to_string(j);
        std::u16string wname(name.begin(), name.end());
        reg::Key k;
        reg::Status s = reg::Key::Create(reg::Root::CurrentUser, u"Stress\\Keys\\" + wname, &k);
        if (s == reg::Status::Ok) s = k.SetDWord(u"v", uint32_t(index * 1000 + j));
        // Everyone also writes values into one key, so that writers meet on the same rows.
        if (s == reg::Status::Ok && !shared.IsOpen())
            s = reg::Key::Create(reg::Root::CurrentUser, u"Stress\\Shared", &shared);
        if (s == reg::Status::Ok) s = shared.SetString(wname, wname);
        if (s != reg::Status::Ok) {
            std::fprintf(stderr, "writer %d key %d: %s %s\n", index, j, reg::StatusText(s),
                         reg::LastStoreError().c_str());
            return 1;
        }
    }
    return 0;
}

// Reads a machine store this process may not write; 77 when it cannot take another user's identity.
int RunReader(const char* folder) {
    // The group goes first, because a process that has given up root may no longer change its
    // group.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    // The new user may be unable to reach the folder at all, which says nothing about the store,
    // so this too answers 77.
    if (::access(folder, R_OK | X_OK) != 0) return 77;
    reg::SetStoreFolder(folder);
    int bad = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "reader: %s (%s)\n", what, reg::LastStoreError().c_str());
            ++bad;
        }
    };
    reg::Key k;
    check(reg::Key::Open(reg::Root::LocalMachine, u"Software\\Zarvo", &k) == reg::Status::Ok, "open");
    std::u16string s;
    check(k.GetString(u"Path", &s) == reg::Status::Ok && s == u"/opt/zarvo", "read");
    reg::Key again;
    // Creating a key that exists needs no write, so it succeeds here, even when spelled in another
    // case.
    check(reg::Key::Create(reg::Root::LocalMachine, u"software\\zarvo", &again) == reg::Status::Ok, "create existing");
    check(k.SetString(u"Path", u"x") == reg::Status::StoreError, "write refused");
    check(reg::LastStoreError().find(std::string(folder) + "/machine.settings: read-only") != std::string::npos,
          "message");
    check(reg::Key::Create(reg::Root::LocalMachine, u"Software\\New", &again) == reg::Status::StoreError,
          "create refused");
    // Failures are folded into 1, so that their number cannot be taken for the 77 above.
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both child modes are handled before GoogleTest starts, so a child in either mode returns
    // without running the tests.
    if (argc == 5 && std::string(argv[1]) == "--registry-writer")
        return RunWriter(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && std::string(argv[1]) == "--registry-reader") return RunReader(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
