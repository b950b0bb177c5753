// The family bus between processes: the test binary starts itself in a child mode as the other program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "platform/ipc/single_instance.h"
#include "platform/ipc/wire.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

// Handed to posix_spawn, so a child inherits whatever XDG_RUNTIME_DIR or TMPDIR a test has set at
// that moment and meets its parent in the same folder.
extern char** environ;

namespace {

using namespace platform::ipc;
namespace fs = std::filesystem;

// The peer child answers the app id query with this and quits only on a kill message that carries
// it. The parent's endpoints answer 0x3FA60002 instead, so a reply tells which program gave it.
constexpr int64_t kVeltrixAppId = 0x3FA60001;
// The bound of a wait for anything that should happen at once: only a hang reaches it, however loaded the
// machine.
constexpr uint32_t kWait = testsupport::kHangBoundMs;
// How long a bounded wait may take in the program's own time (a loaded machine does not stretch it).
constexpr uint32_t kAtOnceMs = 5000;

// Path of this test binary, set by main only in the parent; Child starts it again as the other
// program.
std::string g_self;

std::vector<uint8_t> Utf16Bytes(std::u16string_view s) { return TextPayload(s); }

// ---------------------------------------------------------------------------------------------------------
// Child modes

// Returns when the parent closes our stdin (or the child is told to quit), so no child outlives its test.
bool StdinClosed(short revents) { return (revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

// The peer child: an endpoint and an execute server served by one poll loop. Exit code 0 means a
// valid kill message arrived, 2 that something could not be opened, 3 that poll failed and 4 that
// stdin closed, so a test can tell a requested end from the others.
int RunPeer() {
    const uint32_t status = RegisterMessage(kVeltrixStatusMessage);
    const uint32_t echo = RegisterMessage(u"TestEcho");
    const uint32_t opened = RegisterMessage(u"TestOpened");
    const uint32_t openDoc = RegisterMessage(kOpenDocMessage);
    const uint32_t kill = RegisterMessage(kKillAppMessage);
    // The parent registers this name before the open and kill messages, so ids that were merely
    // counted up within each process would not agree here.
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);  // registered after the others on purpose
    const uint32_t askBack = RegisterMessage(u"TestAskBack");
    bool quit = false;
    // The returned value is what a sender gets back from Send; for posted messages nobody receives
    // it.
    auto endpoint = Endpoint::Open([&](const Message& m) -> int64_t {
        if (m.id == query) return kVeltrixAppId;
        if (m.id == askBack) {
            // Post to the asker, then ask it something while it is still waiting for us.
            for (const PeerId& p : ListPeers())
                if (p.pid == m.senderPid) {
                    // The post goes out before the question, so the asker has it waiting while it
                    // answers the query. Its nested wait handles sent messages only, and the test
                    // checks that the post is kept for later.
                    Post(p, echo, 7, 0);
                    // Adding 1 proves the value passed through this process: 0x3FA60002 comes back
                    // as 0x3FA60003. A failed Send gives -2 + 1 = -1, the same as an asker that is
                    // not on the bus.
                    return Send(p, query, 0, 0, kWait).value_or(-2) + 1;
                }
            return -1;
        }
        // Answers a posted status with a broadcast: wParam 1 becomes 101, and lParam carries the
        // sender's pid as this process saw it. A status that was sent rather than posted causes no
        // echo.
        if (m.id == status && !m.wantsReply) Broadcast(echo, m.wParam + 100, m.senderPid);
        // Returns the payload size in bytes, or -1 when the payload is not valid text.
        if (m.id == openDoc) return PayloadText(m.payload) ? int64_t(m.payload.size()) : -1;
        // Only sets a flag; the loop ends after Dispatch has returned, so the endpoint is not
        // destroyed from within its own handler.
        if (m.id == kill && m.wParam == uint64_t(kVeltrixAppId)) quit = true;
        return 0;
    });
    // Broadcasts the file name it understood, so the parent can compare it with what was asked,
    // then accepts. A command that does not parse is refused and broadcasts nothing.
    auto server = ExecuteServer::Open(u"Veltrix", u"System", [&](std::u16string_view command) {
        auto file = ParseOpenCommand(command);
        if (file) Broadcast(opened, 0, 0, Utf16Bytes(*file));
        return file.has_value();
    });
    if (!endpoint || !server) return 2;
    std::printf("ready %s\n", endpoint->Id().name.c_str());
    // Stdout is a pipe here and therefore fully buffered; without the flush the parent would wait
    // for the ready line until its time-out.
    std::fflush(stdout);
    while (!quit) {
        // The wait has no time-out, so stdin has to be in the set: the parent closing it is what
        // wakes and ends a child that gets no more messages.
        pollfd fds[3] = {{endpoint->Fd(), POLLIN, 0}, {server->Fd(), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) return 3;
        if (StdinClosed(fds[2].revents)) return 4;
        endpoint->Dispatch();
        server->Dispatch();
    }
    return 0;
}

// An execute server whose program ends while it handles a request, before it answers.
int RunDropping() {
    // _exit runs no destructors and sends no reply: the client sees its connection close, and the
    // socket file stays behind without a listener.
    auto server = ExecuteServer::Open(u"Veltrix", u"System", [](std::u16string_view) -> bool { _exit(0); });
    if (!server) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) server->WaitAndDispatch(1000);
}

// An endpoint whose program never looks at its messages.
int RunHung() {
    // Never dispatches, yet the socket is open and listening. A connection and its message can
    // still queue up there, so a post succeeds while a send gets no answer and times out. The read
    // loop holds the process until the parent closes stdin.
    auto endpoint = Endpoint::Open([](const Message&) -> int64_t { return 1; });
    if (!endpoint) return 2;
    std::printf("ready %s\n", endpoint->Id().name.c_str());
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}

// Reports whether this copy is the first. The first then keeps its lock until stdin closes or it
// is killed; a second copy skips the loop and ends at once.
int RunInstance(const char* name) {
    // Widens byte by byte, which is right for ASCII names only.
    std::u16string program(name, name + std::strlen(name));
    SingleInstance instance(program);
    std::printf("%s\n", instance.IsFirst() ? "first" : "second");
    std::fflush(stdout);
    char c;
    while (instance.IsFirst() && read(0, &c, 1) > 0) {
    }
    return 0;
}

// Prints one decimal id per name, in argument order, 0 for a name that was refused.
int RunIds(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::u16string name(argv[i], argv[i] + std::strlen(argv[i]));
        std::printf("%u\n", RegisterMessage(name));
    }
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The parent's side

class Child {
public:
    // Starts this binary in the child mode given by args, with pipes as its stdin and stdout.
    // Nothing is thrown on failure: pid_ stays -1 and ReadLine yields an empty line, so the test
    // fails at its first expectation.
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of every child. If a later child inherited the
        // write end of this one's stdin, closing it here would not signal end of input. The copies
        // made by dup2 do not carry the flag and stay open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // {"instance", "Veltrix"} becomes g_self, --ipc-child, instance, Veltrix, which is why
        // main finds the mode in argv[2] and its arguments from argv[3].
        args.insert(args.begin(), {g_self, "--ipc-child"});
        std::vector<char*> argv;
        // The pointers refer to the strings inside args, which must not be changed from here until
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, g_self.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to let go of the child's ends too: while it held the write end of the
        // output pipe, ReadLine and Wait could never see the child's output end.
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    // Closing stdin comes first because it is the child's signal to leave; waiting before that
    // would only run into the time-out. A child already reaped is left alone, since its pid may by
    // then belong to another process.
    ~Child() {
        CloseStdin();
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0 && !reaped_) {
            if (!Wait(kWait)) Kill();
        }
    }
    // One line of the child's output, within the time-out.
    std::string ReadLine(uint32_t timeoutMs = kWait) {
        // On a time-out or at the end of output it returns what has arrived so far, possibly
        // nothing. There is no error flag, so callers compare the text.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count());
            pollfd p{fromChild_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return line;
            char c;
            // Reads one byte at a time so that nothing beyond the newline is taken; the next call
            // starts exactly at the next line.
            if (read(fromChild_, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }
    // May be called again, as the destructor does after a test: the -1 prevents a second close of
    // a number that could since be in use elsewhere.
    void CloseStdin() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
    }
    // SIGKILL lets no clean-up run in the child, which is how the tests imitate a crash. The child
    // is reaped before returning, so its process entry is gone when the test looks at what it
    // left.
    void Kill() {
        kill(pid_, SIGKILL);
        Wait(kWait);
    }
    // True when the child ended in time; reaps it.
    bool Wait(uint32_t timeoutMs, int* code = nullptr) {
        // Once reaped, the pid must not be waited for again. In that case *code is left as it was.
        if (reaped_) return true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The child's stdout closes when it ends: wait for that instead of polling waitpid.
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                // An exit code is passed through; death by a signal is reported as 128 plus its
                // number, so SIGKILL gives 137.
                if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count());
            if (left <= 0) return false;
            pollfd p{fromChild_, POLLIN, 0};
            // Sleeps at most 20 ms before asking waitpid again, so an exit is noticed even when
            // the pipe does not report it. Output that turns up here is thrown away: lines a test
            // needs must be read before it calls Wait.
            if (poll(&p, 1, std::min(left, 20)) > 0) {
                char buffer[256];
                if (read(fromChild_, buffer, sizeof buffer) <= 0) {
                    // End of output: the child has ended or is about to; let waitpid block briefly.
                    if (waitpid(pid_, &status, 0) == pid_) {
                        reaped_ = true;
                        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                        return true;
                    }
                }
            }
        }
    }
    int pid() const { return pid_; }

private:
    // -1 when no child was started.
    pid_t pid_ = -1;
    // Write end of the child's stdin; the child may stay as long as this is open.
    int toChild_ = -1;
    int fromChild_ = -1;
    // Once true, pid_ must not be signalled or waited for.
    bool reaped_ = false;
};

// Starts a peer and returns its endpoint's id once it is listening.
PeerId PeerOf(Child& child) {
    // The child prints "ready <name>" after its endpoint is open, so the name must already be on
    // the bus when the line arrives. The prefix is 6 characters long.
    std::string line = child.ReadLine();
    EXPECT_TRUE(line.starts_with("ready ")) << line;
    std::string name = line.size() > 6 ? line.substr(6) : "";
    // Takes the id from the bus listing instead of building it from the name, which also proves
    // that this process can see the peer. If it is missing, the failure is recorded and an empty
    // id returned.
    for (const PeerId& p : ListPeers())
        if (p.name == name) return p;
    ADD_FAILURE() << "peer " << name << " not on the bus";
    return {};
}

// Dispatches the endpoint until `done` holds or the time-out passes.
template <typename Done>
bool DispatchUntil(Endpoint& endpoint, Done done, uint32_t timeoutMs = kWait) {
    // The condition is checked before the clock, so a result that arrives with the very last
    // dispatch still counts. Each wait gets only the time that remains, which keeps the total
    // within timeoutMs however many messages arrive.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        endpoint.WaitAndDispatch(uint32_t(left));
    }
    return true;
}

std::string BusPath(const PeerId& peer) { return BusFolder() + "/" + peer.name; }

// A raw connection to an endpoint's socket, for bytes the bus itself would never send.
int RawConnect(const std::string& path) {
    // Sequenced packets keep message boundaries: one send here is one message to the endpoint.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; as addr starts zeroed, the path always
    // ends in a zero.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A frame that DecodeFrame accepts when the id is in the registered range; tests change its kind
// or payload to get the others.
Frame MakeSend(uint32_t id, uint64_t w, int64_t l) {
    Frame f;
    f.kind = FrameKind::Send;
    f.message = id;
    f.wParam = w;
    f.lParam = l;
    return f;
}

// ---------------------------------------------------------------------------------------------------------
// Wire format

TEST(IpcWire, HeaderBytesAreFixed) {
    // Compares with bytes written out by hand, because a round trip alone would still pass if
    // encoder and decoder changed together. The fields start at 0 magic, 4 version, 6 kind, 8
    // message, 12 length, 16 wParam, 24 lParam and 32 payload; -2 appears as FE followed by seven
    // FF.
    Frame f = MakeSend(0xC123, 0x0102030405060708ull, -2);
    f.payload = {0xAA, 0xBB};
    const std::vector<uint8_t> expected = {'Z',  'V',  'B',  'S',  1,    0,    2,    0,    0x23, 0xC1, 0, 0,
                                           2,    0,    0,    0,    8,    7,    6,    5,    4,    3,    2, 1,
                                           0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB};
    EXPECT_EQ(EncodeFrame(f), expected);
    Frame back;
    ASSERT_EQ(DecodeFrame(expected, &back), DecodeError::None);
    EXPECT_EQ(back.kind, FrameKind::Send);
    EXPECT_EQ(back.message, 0xC123u);
    EXPECT_EQ(back.wParam, 0x0102030405060708ull);
    EXPECT_EQ(back.lParam, -2);
    EXPECT_EQ(back.payload, f.payload);
}

TEST(IpcWire, ExecutePayloadRoundTrip) {
    Frame f;
    f.kind = FrameKind::Execute;
    f.payload = EncodeExecutePayload(u"veltrix", u"system", u"[open(\"/tmp/a b\")");
    EXPECT_EQ(f.payload.size(), 4u + 2 * (7 + 6 + 17));
    // Bytes 0 and 2 are the low halves of the two name lengths, counted in characters and not in
    // bytes.
    EXPECT_EQ(f.payload[0], 7);
    EXPECT_EQ(f.payload[2], 6);
    Frame back;
    ASSERT_EQ(DecodeFrame(EncodeFrame(f), &back), DecodeError::None);
    ExecuteRequest r;
    ASSERT_TRUE(DecodeExecutePayload(back.payload, &r));
    EXPECT_EQ(r.service, u"veltrix");
    EXPECT_EQ(r.topic, u"system");
    EXPECT_EQ(r.command, u"[open(\"/tmp/a b\")");
}

TEST(IpcWire, MalformedMessagesAreRejected) {
    // The lowest valid id and no payload, so one changed byte is enough to leave a range: 0xBF at
    // offset 9 gives 0xBF00, 1 at offset 10 gives 0x1C000.
    auto good = [] { return EncodeFrame(MakeSend(0xC000, 1, 2)); };
    auto with = [&](size_t offset, uint8_t value) {
        auto b = good();
        b[offset] = value;
        return b;
    };
    auto execute = [](std::vector<uint8_t> payload) {
        Frame f;
        f.kind = FrameKind::Execute;
        f.payload = std::move(payload);
        return EncodeFrame(f);
    };
    auto replyWithPayload = [] {
        Frame f = MakeSend(0xC000, 0, 0);
        f.kind = FrameKind::Reply;
        f.payload = {1};
        return EncodeFrame(f);
    };
    // The length field is truthful here, so the only thing wrong is the size itself.
    auto oversize = [] {
        Frame f = MakeSend(0xC000, 0, 0);
        f.payload.assign(kMaxPayload + 1, 0);
        return EncodeFrame(f);
    };
    // The good message is a bare header, so dropping one byte makes it shorter than a header, and
    // adding one makes it longer than its length field says.
    auto truncated = good();
    truncated.pop_back();
    auto extra = good();
    extra.push_back(0);
    // Each row spoils one thing in an otherwise valid message, so the expected error can only come
    // from the check that is meant.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        DecodeError error;
    } cases[] = {
        {"empty", {}, DecodeError::TooShort},
        {"short header", truncated, DecodeError::TooShort},
        {"magic", with(0, 'z'), DecodeError::BadMagic},
        {"version", with(4, 2), DecodeError::BadVersion},
        {"kind 0", with(6, 0), DecodeError::BadKind},
        {"kind 6", with(6, 6), DecodeError::BadKind},
        {"length field above the limit", with(13, 0x80), DecodeError::TooLong},
        {"oversize payload", oversize(), DecodeError::TooLong},
        {"length field larger than the bytes", with(12, 1), DecodeError::LengthMismatch},
        {"bytes beyond the payload", extra, DecodeError::LengthMismatch},
        {"message id below 0xC000", with(9, 0xBF), DecodeError::BadMessageId},
        {"message id above 0xFFFF", with(10, 1), DecodeError::BadMessageId},
        {"reply with payload", replyWithPayload(), DecodeError::BadPayload},
        {"execute without names", execute({}), DecodeError::BadPayload},
        {"execute with odd size", execute({1, 0, 1, 0, 'a', 0, 'b', 0, 0}), DecodeError::BadPayload},
        {"execute service longer than the payload", execute({9, 0, 1, 0, 'a', 0, 'b', 0}), DecodeError::BadPayload},
        {"execute empty topic", execute({1, 0, 0, 0, 'a', 0}), DecodeError::BadPayload},
    };
    for (const auto& c : cases) {
        Frame out;
        // A marker value: it must survive, as DecodeFrame may not write to its output before every
        // check has passed.
        out.message = 77;
        EXPECT_EQ(DecodeFrame(c.bytes, &out), c.error) << c.what;
        EXPECT_EQ(out.message, 77u) << c.what << ": output touched";
    }
}

// ---------------------------------------------------------------------------------------------------------
// Registered messages

TEST(IpcRegisteredMessages, SameNameSameIdInEveryProcess) {
    // Ids belong to names, not to processes or to the order of registration, and case does not
    // count. The child registers the same names in another spelling and order, plus one the parent
    // has not seen yet.
    uint32_t status = RegisterMessage(u"ZarvoVeltrixStatus");
    uint32_t query = RegisterMessage(u"QueryZarvoAppID");
    EXPECT_GE(status, kFirstRegisteredMessage);
    EXPECT_LE(status, kLastRegisteredMessage);
    EXPECT_NE(status, query);
    EXPECT_EQ(RegisterMessage(u"zarvoveltrixSTATUS"), status);
    EXPECT_EQ(RegisterMessage(u"queryzarvoappid"), query);

    Child child({"ids", "QUERYZARVOAPPID", "NewNameFromChild", "zarvoveltrixstatus"});
    EXPECT_EQ(child.ReadLine(), std::to_string(query));
    // The leading 0 turns an empty line into the number 0, so a child that printed nothing fails
    // the checks below instead of making stoul throw. The value is still read as decimal.
    uint32_t fresh = uint32_t(std::stoul("0" + child.ReadLine()));
    EXPECT_EQ(child.ReadLine(), std::to_string(status));
    EXPECT_GE(fresh, kFirstRegisteredMessage);
    // The child created this name; the parent must find that entry and not add one.
    EXPECT_EQ(RegisterMessage(u"newnamefromchild"), fresh);

    // Refused with id 0: an empty name, one a character too long, a line break (the table holds
    // one name per line), an embedded zero, for which the explicit length 3 is needed, and a lone
    // surrogate.
    for (std::u16string bad : {std::u16string(), std::u16string(kMaxNameChars + 1, u'x'), std::u16string(u"a\nb"),
                               std::u16string(u"a\0b", 3), std::u16string(1, char16_t(0xD800))})
        EXPECT_EQ(RegisterMessage(bad), 0u);
}

TEST(IpcRegisteredMessages, LineCutShortByACrashIsNotAnEntry) {
    testsupport::TempFolder folder("torn", std::getenv("XDG_RUNTIME_DIR"));
    const std::string runtime = folder.str();
    fs::create_directory(runtime + "/vx-bus");
    fs::permissions(runtime + "/vx-bus", fs::perms::owner_all, fs::perm_options::replace);
    // The table file holds one name per line, and the position gives the id: First is 0xC000,
    // second 0xC001. The last line has no line break, as if its writer had died halfway.
    std::ofstream(runtime + "/vx-bus/messages") << "First\nsecond\nThirdButCutSh";
    {
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        // Found on the second line in spite of the different case. The unfinished line does not
        // count, so the next new name takes 0xC002, and even the cut text itself, registered
        // afterwards, gets a fresh entry at 0xC003.
        EXPECT_EQ(RegisterMessage(u"SECOND"), 0xC001u);
        EXPECT_EQ(RegisterMessage(u"Another"), 0xC002u);
        EXPECT_EQ(RegisterMessage(u"ThirdButCutSh"), 0xC003u);
    }
    std::ifstream in(runtime + "/vx-bus/messages");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unfinished text was removed before the new line was written; otherwise it would have run
    // together with "Another".
    EXPECT_EQ(text, "First\nsecond\nAnother\nThirdButCutSh\n");
}

TEST(IpcRegisteredMessages, BusFolderMustBePrivateAndOurs) {
    testsupport::TempFolder folder("private", std::getenv("XDG_RUNTIME_DIR"));
    const std::string runtime = folder.str();
    // Declared after the folder, so the variable is restored before the folder is deleted.
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());

    // A folder left too open is tightened.
    fs::create_directory(runtime + "/vx-bus");
    fs::permissions(runtime + "/vx-bus", fs::perms::all, fs::perm_options::replace);
    // Any registration has to use the bus folder, and with that its mode goes from 0777 to 0700.
    EXPECT_NE(RegisterMessage(u"Anything"), 0u);
    EXPECT_EQ(fs::status(runtime + "/vx-bus").permissions() & fs::perms::all, fs::perms::owner_all);

    // A link in its place is never followed.
    fs::remove_all(runtime + "/vx-bus");
    // The link leads to a perfectly usable folder, so a refusal can only be due to the link. That
    // the target is still empty at the end shows that nothing was written through it.
    fs::create_directory(runtime + "/elsewhere");
    fs::create_directory_symlink(runtime + "/elsewhere", runtime + "/vx-bus");
    std::string error;
    EXPECT_FALSE(Endpoint::Open([](const Message&) -> int64_t { return 0; }, &error));
    EXPECT_NE(error.find("vx-bus"), std::string::npos) << error;
    EXPECT_EQ(RegisterMessage(u"SomethingNew"), 0u);
    EXPECT_TRUE(fs::is_empty(runtime + "/elsewhere"));
}

// ---------------------------------------------------------------------------------------------------------
// Two programs on the bus

TEST(IpcBus, BroadcastSendAndExecuteBetweenTwoProcesses) {
    // Walks through the whole exchange with one peer child: broadcast, send, send to all, execute
    // and kill. The steps build on each other, as the same child serves them all and ends only at
    // the last one.
    const uint32_t status = RegisterMessage(kVeltrixStatusMessage);
    const uint32_t echo = RegisterMessage(u"TestEcho");
    const uint32_t opened = RegisterMessage(u"TestOpened");
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    const uint32_t openDoc = RegisterMessage(kOpenDocMessage);
    const uint32_t kill = RegisterMessage(kKillAppMessage);

    // Filled by the handler, which runs in this thread while it dispatches or waits for an answer,
    // so no lock is needed.
    std::vector<Message> got;
    auto self = Endpoint::Open([&](const Message& m) -> int64_t {
        got.push_back(m);
        return m.id == query ? 0x3FA60002 : 0;
    });
    ASSERT_TRUE(self);
    Child child({"peer"});
    PeerId peer = PeerOf(child);
    ASSERT_EQ(peer.pid, child.pid());

    // Broadcast reaches the child (which answers with a broadcast of its own) and ourselves.
    EXPECT_EQ(Broadcast(status, 1, 0), 2);
    auto has = [&](uint32_t id) {
        return std::find_if(got.begin(), got.end(), [&](const Message& m) { return m.id == id; }) != got.end();
    };
    // The order in which the echo and our own copy of the status arrive is not fixed, so both are
    // waited for.
    ASSERT_TRUE(DispatchUntil(*self, [&] { return has(echo) && has(status); }));
    for (const Message& m : got) {
        EXPECT_FALSE(m.wantsReply);
        if (m.id == echo) {
            EXPECT_EQ(m.wParam, 101u);
            EXPECT_EQ(m.lParam, getpid());  // the sender the child saw was us
            EXPECT_EQ(m.senderPid, child.pid());
        }
    }

    // Send with a reply, with and without payload.
    EXPECT_EQ(Send(peer, query, 0, 0, kWait), kVeltrixAppId);
    // The text has 15 characters, and the peer returns the size in bytes: 30.
    EXPECT_EQ(Send(peer, openDoc, 0, 0, kWait, Utf16Bytes(u"/data/run 1.qdk")), 30);

    // Asking everyone: both programs answer, ourselves directly.
    auto replies = SendToAll(query, 0, 0, kWait);
    // Our own endpoint answers without a dispatch here, although this thread is the one that is
    // waiting.
    ASSERT_EQ(replies.size(), 2u);
    for (const Reply& r : replies) EXPECT_EQ(r.result, r.peer == self->Id() ? 0x3FA60002 : kVeltrixAppId);

    // The execute service, under any case of its names, with and without the closing bracket.
    got.clear();
    // got was emptied just before, so a TestOpened message found now belongs to this request and
    // not to an earlier one.
    EXPECT_EQ(Execute(u"VELTRIX", u"system", u"[open(\"/data/run 1.qdk\")", kWait), ExecuteResult::Accepted);
    ASSERT_TRUE(DispatchUntil(*self, [&] { return has(opened); }));
    EXPECT_EQ(got.back().payload, Utf16Bytes(u"/data/run 1.qdk"));
    // Some callers count the terminating zero as part of the command; it must not become part of
    // the file name.
    EXPECT_EQ(Execute(u"veltrix", u"System", MakeOpenCommand(u"/x.vx") + u'\0', kWait), ExecuteResult::Accepted);
    // Refused is the server's own answer to a command it does not know. The two requests after it
    // differ in the topic or in the service alone, and each must end as NoServer, so both names
    // have to match.
    EXPECT_EQ(Execute(u"veltrix", u"system", u"[close()]", kWait), ExecuteResult::Refused);
    EXPECT_EQ(Execute(u"veltrix", u"other", u"[open(\"/x\")]", kWait), ExecuteResult::NoServer);
    EXPECT_EQ(Execute(u"quickdeck", u"system", u"[open(\"/x\")]", kWait), ExecuteResult::NoServer);

    // Kill with the wrong id is ignored; with the right one the child ends.
    EXPECT_TRUE(Post(peer, kill, 0x3FA60002, 0));
    // An answer to a send made after the post shows that the child has not ended.
    EXPECT_EQ(Send(peer, query, 0, 0, kWait), kVeltrixAppId);
    EXPECT_TRUE(Post(peer, kill, kVeltrixAppId, 0));
    int code = -1;
    ASSERT_TRUE(child.Wait(kWait, &code));
    // Code 0 comes only from the kill message; a child ended by closed stdin would return 4.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Send(peer, query, 0, 0, kWait).has_value());
    EXPECT_EQ(Execute(u"veltrix", u"system", u"[open(\"/x\")]", kWait), ExecuteResult::NoServer);
    EXPECT_EQ(ListPeers(), std::vector<PeerId>{self->Id()});
}

// In a runtime folder of any depth too: a socket's address holds about a hundred bytes of path.
TEST(IpcBus, ProgramsSendingToEachOtherAtOnceBothAnswer) {
    testsupport::TempFolder deep("deep", std::getenv("XDG_RUNTIME_DIR"));
    // A file name may have at most 255 bytes, so the depth is made of two parts. Together they
    // exceed the 108 bytes of sun_path, so the bus cannot simply put the full path into the
    // address.
    const fs::path deepRuntime = deep.path() / std::string(100, 'd') / std::string(100, 'e');
    fs::create_directories(deepRuntime);
    for (const fs::path& p : {deepRuntime.parent_path(), deepRuntime})
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
    // Runs the same exchange in the normal folder and in the deep one; each round opens its own
    // endpoint and child, because both look up the folder through the environment.
    for (const std::string& runtime : {std::string(std::getenv("XDG_RUNTIME_DIR")), deepRuntime.string()}) {
        SCOPED_TRACE(runtime);
        testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        const uint32_t query = RegisterMessage(kQueryAppIdMessage);
        const uint32_t askBack = RegisterMessage(u"TestAskBack");
        const uint32_t echo = RegisterMessage(u"TestEcho");
        std::vector<Message> got;
        std::string error;
        auto self = Endpoint::Open(
            [&](const Message& m) -> int64_t {
                got.push_back(m);
                return m.id == query ? 0x3FA60002 : 0;
            },
            &error);
        ASSERT_TRUE(self) << error;
        Child child({"peer"});
        PeerId peer = PeerOf(child);
        // While we wait, our endpoint answers the child's question; its post waits for our next dispatch.
        EXPECT_EQ(Send(peer, askBack, 0, 0, kWait), 0x3FA60003);
        // Only the child's question has reached the handler, although its post was sent earlier.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, query);
        EXPECT_TRUE(got[0].wantsReply);
        ASSERT_TRUE(DispatchUntil(*self, [&] { return got.size() == 2; }));
        EXPECT_EQ(got[1].id, echo);
        EXPECT_EQ(got[1].wParam, 7u);
        EXPECT_FALSE(got[1].wantsReply);
        // Nothing is left over: neither the question nor the kept post is delivered twice.
        EXPECT_EQ(self->Dispatch(), 0);
    }
}

TEST(IpcBus, HungPeerIsSkippedAfterTheTimeOutAndCleanedUpWhenDead) {
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    auto self = Endpoint::Open([&](const Message&) -> int64_t { return 7; });
    ASSERT_TRUE(self);
    Child peerChild({"peer"});
    PeerId peer = PeerOf(peerChild);
    Child hungChild({"hung"});
    PeerId hung = PeerOf(hungChild);

    testsupport::ProcessorChance chance;
    // The message is queued in the hung program, but no reply comes, so Send gives up after 100
    // ms.
    EXPECT_FALSE(Send(hung, query, 0, 0, 100).has_value());
    auto replies = SendToAll(query, 0, 0, 200);
    // The time-outs asked for are 100 and 200 ms; the limit is far above them, so it catches only
    // a wait that ignores them.
    EXPECT_LT(chance.Sample(), kAtOnceMs) << "bounded, not waited on for ever: " << chance.Said();
    ASSERT_EQ(replies.size(), 2u);
    for (const Reply& r : replies) EXPECT_NE(r.peer, hung);
    // Posting to it still works (the message just waits in its queue).
    EXPECT_TRUE(Post(hung, query, 0, 0));

    hungChild.Kill();
    // Checked before ListPeers, because listing is what removes the socket files of processes that
    // have gone.
    EXPECT_TRUE(fs::exists(BusPath(hung)));
    auto peers = ListPeers();
    EXPECT_EQ(std::count(peers.begin(), peers.end(), hung), 0);
    EXPECT_FALSE(fs::exists(BusPath(hung)));
    EXPECT_TRUE(std::count(peers.begin(), peers.end(), peer));
}

// A server that ends before it answers dropped the request: not one it holds to answer later (a caller
// would wait for ever for it to act), and not a time-out.
TEST(IpcExecute, AServerThatEndsBeforeAnsweringDroppedTheRequest) {
    Child dropping({"dropping"});
    // This child runs no endpoint, so its line carries no name and PeerOf cannot be used.
    ASSERT_EQ(dropping.ReadLine(), "ready");
    // The request was delivered and the connection then closed without a reply, which sets this
    // apart from NoServer below, where nobody takes the request.
    EXPECT_EQ(Execute(u"veltrix", u"system", MakeOpenCommand(u"/x.vx"), kWait), ExecuteResult::Dropped);
    int code = -1;
    // Wait for the end first, so that the next request meets a server that is certainly gone.
    ASSERT_TRUE(dropping.Wait(kWait, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Execute(u"veltrix", u"system", MakeOpenCommand(u"/x.vx"), kWait), ExecuteResult::NoServer);
}

// A server busy with something of its own holds a request and answers it later: the client waiting gets
// that answer (accepted or refused); one that stopped waiting hears nothing and does no harm; a request
// still held when the server goes ends without an answer.
TEST(IpcExecute, AHeldRequestIsAnsweredLater) {
    // Holds the ticket of each request the handler sees, including those it answers at once.
    // Handlers run in this thread; the clients need threads of their own because Execute blocks
    // until the answer.
    std::vector<uint64_t> tickets;
    auto server = ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view command, uint64_t ticket) {
        tickets.push_back(ticket);
        return command == u"now" ? ExecuteAnswer::Accept : ExecuteAnswer::Later;
    });
    ASSERT_TRUE(server);
    auto ask = [&](std::u16string command, uint32_t timeoutMs, ExecuteResult* result) {
        // Captures by copy, since the thread outlives this call's parameters. The result is
        // written through the pointer, so it must stay alive and be read only after join.
        return std::thread([=] { *result = Execute(u"veltrix", u"system", command, timeoutMs); });
    };
    auto handleOne = [&] {
        // Loops because one wake-up need not bring a request as far as the handler.
        const size_t before = tickets.size();
        while (tickets.size() == before) server->WaitAndDispatch(kWait);
    };
    for (const bool accepted : {true, false}) {
        ExecuteResult result = ExecuteResult::NoServer;
        // The client waits four times as long as one wait of the server, so it does not give up
        // before the answer is sent.
        std::thread client = ask(u"later", kWait * 4, &result);
        handleOne();
        ASSERT_NE(tickets.back(), 0u);
        EXPECT_TRUE(server->Answer(tickets.back(), accepted));
        client.join();
        EXPECT_EQ(result, accepted ? ExecuteResult::Accepted : ExecuteResult::Refused);
        // A ticket is used up by its first answer.
        EXPECT_FALSE(server->Answer(tickets.back(), true));  // answered once
    }
    // Answered at once, as before.
    ExecuteResult now = ExecuteResult::NoServer;
    // No Answer call is needed here: the handler's own return value is the reply.
    std::thread client = ask(u"now", kWait, &now);
    handleOne();
    client.join();
    EXPECT_EQ(now, ExecuteResult::Accepted);
    // The client gave up before the answer.
    ExecuteResult late = ExecuteResult::NoServer;
    // The thread object is reused; that is allowed only because it was joined before, as assigning
    // to a running one would terminate the program.
    client = ask(u"later", 50, &late);
    handleOne();
    // Joining first makes sure the client has given up before the answer is tried, so Answer must
    // report that it reached nobody.
    client.join();
    EXPECT_EQ(late, ExecuteResult::Timeout);
    EXPECT_FALSE(server->Answer(tickets.back(), true));  // the answer reached nobody
    // Held when the server goes.
    ExecuteResult ended = ExecuteResult::NoServer;
    client = ask(u"later", kWait * 4, &ended);
    handleOne();
    // Destroying the server ends the connections it still holds, and the client hears Dropped long
    // before its own time-out.
    server.reset();
    client.join();
    EXPECT_EQ(ended, ExecuteResult::Dropped);
}

// A conversation kept open beside the caller's own loop: looking without waiting says nothing while the
// server holds the request, the answer given much later (a refusal here) arrives whenever the caller looks
// next, and a conversation given up leaves the server's answer undelivered, which the server hears.
TEST(IpcExecute, AConversationHearsAnAnswerGivenLongAfterItsRequest) {
    // Unlike Execute, Send returns while the request is still open, so client and server can share
    // this one thread.
    std::vector<uint64_t> tickets;
    auto server = ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view, uint64_t ticket) {
        tickets.push_back(ticket);
        return ExecuteAnswer::Later;
    });
    ASSERT_TRUE(server);
    auto held = [&](ExecuteConversation& c) {
        const size_t before = tickets.size();
        while (tickets.size() == before) server->WaitAndDispatch(kWait);
        // A wait of 0 only looks. No value means the request is still open, which must not be
        // mistaken for a refusal or a time-out.
        EXPECT_FALSE(c.Wait(0).has_value());
        EXPECT_FALSE(c.Outcome().has_value());
        return tickets.back();
    };
    ExecuteConversation refused = ExecuteConversation::Send(u"veltrix", u"system", MakeOpenCommand(u"/x.qd"), kWait);
    const uint64_t first = held(refused);
    EXPECT_TRUE(server->Answer(first, false));
    EXPECT_EQ(refused.Wait(kWait), ExecuteResult::Refused);
    EXPECT_EQ(refused.Wait(0), ExecuteResult::Refused);  // kept

    ExecuteConversation givenUp = ExecuteConversation::Send(u"veltrix", u"system", MakeOpenCommand(u"/y.qd"), kWait);
    const uint64_t second = held(givenUp);
    // Replacing the conversation gives up the old one and its connection, so the server's later
    // answer finds nobody.
    givenUp = ExecuteConversation();
    EXPECT_FALSE(server->Answer(second, false));

    ExecuteConversation ended = ExecuteConversation::Send(u"veltrix", u"system", MakeOpenCommand(u"/z.qd"), kWait);
    held(ended);
    server.reset();
    EXPECT_EQ(ended.Wait(kWait), ExecuteResult::Dropped);
    // With no server there is nothing to wait for: the outcome is known as soon as Send returns.
    EXPECT_EQ(ExecuteConversation::Send(u"veltrix", u"system", u"[open(\"/z\")]", kWait).Outcome(),
              ExecuteResult::NoServer);
}

TEST(IpcBus, SocketOfAGoneListenerIsRemovedOnContact) {
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    // A socket file whose process still lives (ours) but which nobody listens on any more.
    std::string folder = BusFolder();
    // Carries our own pid, so a listing that removes only the sockets of dead processes keeps this
    // one.
    std::string name = "ep-" + std::to_string(getpid()) + "-999999";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (folder + "/" + name).c_str(), sizeof addr.sun_path - 1);
    // bind creates the socket file; it never listens, and close does not remove the file.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    PeerId ghost{name, getpid()};
    auto peers = ListPeers();
    EXPECT_EQ(std::count(peers.begin(), peers.end(), ghost), 1);
    // Only the attempt to connect shows that nobody listens, and that is when the file is removed.
    EXPECT_FALSE(Send(ghost, query, 0, 0, kWait).has_value());
    EXPECT_FALSE(fs::exists(folder + "/" + name));
}

TEST(IpcBus, OwnEndpointIsAnsweredDirectlyAndPostsQueue) {
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    int posted = 0;
    auto self = Endpoint::Open([&](const Message& m) -> int64_t {
        if (!m.wantsReply) ++posted;
        return int64_t(m.wParam) * 2;
    });
    ASSERT_TRUE(self);
    // With a time-out of 0 the handler must be called directly inside Send: 21 * 2 = 42.
    EXPECT_EQ(Send(self->Id(), query, 21, 0, 0), 42);  // no dispatch needed, no time-out
    EXPECT_TRUE(Post(self->Id(), query, 1, 0));
    EXPECT_TRUE(Post(self->Id(), query, 2, 0));
    // Posts to our own endpoint are queued like those of others; the handler has not run yet.
    EXPECT_EQ(posted, 0);
    ASSERT_TRUE(DispatchUntil(*self, [&] { return posted == 2; }));
    // An endpoint may go away from inside its own handler.
    std::unique_ptr<Endpoint> doomed = Endpoint::Open([&](const Message&) -> int64_t {
        // Destroys the endpoint whose Dispatch is still on the stack. Two posts are sent so that
        // one may still be waiting at that moment; Dispatch must stop after the first and touch
        // nothing of the endpoint afterwards.
        doomed.reset();
        return 0;
    });
    ASSERT_TRUE(doomed);
    PeerId doomedId = doomed->Id();
    EXPECT_TRUE(Post(doomedId, query, 0, 0));
    EXPECT_TRUE(Post(doomedId, query, 0, 0));
    pollfd p{doomed->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, int(kWait)), 1);
    EXPECT_EQ(doomed->Dispatch(), 1);
    EXPECT_FALSE(doomed);
    EXPECT_FALSE(fs::exists(BusPath(doomedId)));

    // Ids outside the registered range never leave.
    EXPECT_FALSE(Post(self->Id(), 0x0400, 0, 0));
    EXPECT_FALSE(Send(self->Id(), 0x10000, 0, 0, 0).has_value());
    EXPECT_FALSE(Post(self->Id(), query, 0, 0, std::vector<uint8_t>(kMaxPayload + 1)));
}

TEST(IpcBus, MalformedAndOversizeMessagesNeverReachTheHandler) {
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    int calls = 0;
    auto self = Endpoint::Open([&](const Message& m) -> int64_t {
        ++calls;
        return int64_t(m.wParam) + 1;
    });
    ASSERT_TRUE(self);
    const std::string path = BusPath(self->Id());
    std::vector<uint8_t> badMagic = EncodeFrame(MakeSend(query, 1, 0));
    badMagic[0] = 'X';
    std::vector<uint8_t> oversize = EncodeFrame(MakeSend(query, 1, 0));
    oversize.resize(kMaxFrame + 1);
    std::vector<uint8_t> reply = EncodeFrame(MakeSend(query, 1, 0));
    // Offset 6 is the kind. The result is a well-formed frame that DecodeFrame accepts, so this
    // case shows that an endpoint does not take a reply for a request.
    reply[6] = uint8_t(FrameKind::Reply);
    for (const auto& bytes : {std::vector<uint8_t>{1, 2, 3}, badMagic, oversize, reply}) {
        int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        // The endpoint hangs up without an answer.
        pollfd p[2] = {{fd, POLLIN, 0}, {self->Fd(), POLLIN, 0}};
        while (p[0].revents == 0 && poll(p, 2, int(kWait)) > 0) self->Dispatch();
        uint8_t answer[64];
        // 0 means the other side closed the connection; had it merely stayed silent, recv would
        // give -1 here.
        EXPECT_EQ(recv(fd, answer, sizeof answer, MSG_DONTWAIT), 0);
        close(fd);
    }
    EXPECT_EQ(calls, 0);

    // A well-formed request on the same socket is answered with the exact reply bytes.
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    auto request = EncodeFrame(MakeSend(query, 41, 0));
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_EQ(self->WaitAndDispatch(kWait), 1);
    // Larger than a reply, so surplus bytes would show up in the count.
    std::vector<uint8_t> answer(64);
    ssize_t n = recv(fd, answer.data(), answer.size(), 0);
    ASSERT_EQ(n, ssize_t(kHeaderSize));
    answer.resize(size_t(n));
    // A reply repeats the message id and carries the handler's result in lParam, here 41 + 1, with
    // wParam 0.
    Frame expected = MakeSend(query, 0, 42);
    expected.kind = FrameKind::Reply;
    EXPECT_EQ(answer, EncodeFrame(expected));
    close(fd);
}

TEST(IpcBus, SilentConnectionsCannotShutOutOtherSenders) {
    const uint32_t query = RegisterMessage(kQueryAppIdMessage);
    // Restores the limits in a destructor because a failed ASSERT leaves the test at once, and the
    // limits are shared by the whole process.
    struct RestoreLimits {
        detail::ServerLimits saved = detail::Limits();
        ~RestoreLimits() { detail::Limits() = saved; }
    } restore;
    detail::Limits().maxConnections = 4;
    detail::Limits().idleGrace = std::chrono::milliseconds(20);
    detail::Limits().lifetime = std::chrono::milliseconds(100);
    int posted = 0;
    auto self = Endpoint::Open([&](const Message&) -> int64_t { return ++posted; });
    ASSERT_TRUE(self);
    std::vector<int> silent;
    // Ten connections that never send anything, against a table of 4. The post comes after them,
    // so it gets through only if silent connections are dropped to make room.
    for (int i = 0; i < 10; ++i) silent.push_back(RawConnect(BusPath(self->Id())));
    ASSERT_TRUE(Post(self->Id(), query, 0, 0));
    ASSERT_TRUE(DispatchUntil(*self, [&] { return posted == 1; }));
    for (int fd : silent) {
        pollfd p[2] = {{fd, POLLIN, 0}, {self->Fd(), POLLIN, 0}};  // the endpoint wakes on its own timer
        while (p[0].revents == 0 && poll(p, 2, int(kWait)) > 0) self->Dispatch();
        uint8_t byte;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);  // hung up on
        close(fd);
    }
    // The handler counts its calls: the post was the first and this is the second, so no silent
    // connection ever reached it.
    EXPECT_EQ(Send(self->Id(), query, 0, 0, 0), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Single instance

TEST(IpcSingleInstance, SecondCopyIsRefusedAndADeadFirstCopyDoesNotBlock) {
    {
        // The block ends the lives of all three objects, and with them their locks, so the name is
        // free again right after it.
        SingleInstance first(u"Plindowatch");
        ASSERT_TRUE(first.IsFirst()) << first.error();
        SingleInstance second(u"PLINDOWATCH");
        EXPECT_FALSE(second.IsFirst());
        // A lock held by another copy is a normal answer and not an error, so the text stays
        // empty.
        EXPECT_TRUE(second.error().empty());
        SingleInstance other(u"Veltrix");
        EXPECT_TRUE(other.IsFirst());
    }
    EXPECT_TRUE(SingleInstance(u"plindowatch").IsFirst());

    Child holder({"instance", "Veltrix"});
    ASSERT_EQ(holder.ReadLine(), "first");
    // A temporary object gives up what it holds at the end of the statement, so such checks leave
    // no lock behind for the next step.
    EXPECT_FALSE(SingleInstance(u"veltrix").IsFirst());
    {
        Child refused({"instance", "VELTRIX"});
        EXPECT_EQ(refused.ReadLine(), "second");
    }
    // The lock file stays, but the kernel drops the lock with its holder, so the file alone blocks
    // nobody.
    holder.Kill();  // a crash: no clean-up runs
    EXPECT_TRUE(SingleInstance(u"Veltrix").IsFirst());
    Child next({"instance", "veltrix"});
    EXPECT_EQ(next.ReadLine(), "first");
}

// Another local user can create "<temp>/zarvo-<uid>" first (or put a link there): the bus and the
// instance check move to a private folder of their own, and copies started later find the same one.
TEST(IpcSingleInstance, APlantedFolderLeavesTheProgramWorking) {
    testsupport::TempFolder planted("planted-temp", std::getenv("XDG_RUNTIME_DIR"));
    const std::string temp = planted.str();
    const std::string expected = temp + "/zarvo-" + std::to_string(getuid());
    // The first folder name is taken by a link and the second, ending in .1, by a plain file, so
    // the program has to go on to the one ending in .2.
    fs::create_directory_symlink(temp, expected);  // a link to a folder others may enter
    std::ofstream(temp + "/zarvo-" + std::to_string(getuid()) + ".1") << "planted";
    {
        testsupport::ScopedEnv tmpEnv("TMPDIR", temp.c_str());
        // Unset, so that the folder under TMPDIR is used at all.
        testsupport::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", nullptr);
        std::string error;
        auto endpoint = Endpoint::Open([](const Message&) -> int64_t { return 0; }, &error);
        EXPECT_NE(endpoint, nullptr) << error;
        EXPECT_NE(RegisterMessage(u"TestPlanted"), 0u);
        SingleInstance first(u"Quickdeck");
        EXPECT_TRUE(first.IsFirst()) << first.error();
        // Inherits the changed environment and has to arrive at the same folder by itself; in
        // another one it would find no lock and print "first".
        Child second({"instance", "QUICKDECK"});
        EXPECT_EQ(second.ReadLine(), "second");
    }
    EXPECT_TRUE(fs::is_symlink(expected));  // left alone
    EXPECT_TRUE(fs::is_directory(expected + ".2"));
    EXPECT_EQ(fs::status(expected + ".2").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(IpcSingleInstance, AnUnusableLockFolderIsNotASecondCopy) {
    // Copied into a string before setenv, because the pointer getenv returns may not survive a
    // change of the variable; it is needed again at the end to restore it.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string other = runtime + "/unusable";
    fs::create_directories(other);
    std::ofstream(other + "/vx-instance") << "not a folder";
    setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    SingleInstance instance(u"Probeview");
    // Without a lock there is no evidence of another copy, so the program may run; the error text
    // tells why the check failed.
    EXPECT_TRUE(instance.IsFirst());
    EXPECT_NE(instance.error().find("vx-instance"), std::string::npos) << instance.error();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

TEST(IpcSingleInstance, ProgramNamesCannotLeaveTheLockFolder) {
    SingleInstance a(u"../../etc/x");
    ASSERT_TRUE(a.IsFirst()) << a.error();
    // A dot is escaped only as the first character, so the name starts with %2E and the second dot
    // stays; each slash becomes %2F. What is left is a single file name inside the folder.
    EXPECT_TRUE(fs::exists(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/vx-instance/%2E.%2F..%2Fetc%2Fx.lock"));
    EXPECT_FALSE(SingleInstance(u"").IsFirst());
}

// ---------------------------------------------------------------------------------------------------------
// The open command

TEST(IpcOpenCommand, ParserTable) {
    // Rows with a file are accepted forms, those with nullopt are refused as a whole. A quote
    // inside the name is kept, while a missing quote or parenthesis, an empty name, a line break
    // inside the name or a second command spoils the request.
    const struct {
        std::u16string command;
        std::optional<std::u16string> file;
    } cases[] = {
        {u"[open(\"/home/a/run.vx\")]", u"/home/a/run.vx"},
        {u"[open(\"/home/a/run.vx\")", u"/home/a/run.vx"},  // the full-screen programs' form
        {u"[OPEN(\"/tmp/x\")]", u"/tmp/x"},
        {u"  [open(\"/tmp/with blank.qdk\")]\r\n", u"/tmp/with blank.qdk"},
        {std::u16string(u"[open(\"/tmp/x\")\0", 15), u"/tmp/x"},
        {u"[open(\"C:\\Temp\\a;b$(c).qdk\")]", u"C:\\Temp\\a;b$(c).qdk"},  // just a name, never run
        {u"[open(\"/a\"b\")]", u"/a\"b"},
        {u"[open(\"\")]", std::nullopt},
        {u"[open(/tmp/x)]", std::nullopt},
        {u"[open(\"/tmp/x\"]", std::nullopt},
        {u"[open(\"/tmp/x", std::nullopt},
        {u"[open(\"/tmp/x\")]]", std::nullopt},
        {u"[open(\"/a\")][open(\"/b\")]", std::nullopt},
        {u"[print(\"/tmp/x\")]", std::nullopt},
        {u"open(\"/tmp/x\")", std::nullopt},
        {u"[open(\"/tmp/\nx\")]", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseOpenCommand(c.command), c.file);
    EXPECT_EQ(ParseOpenCommand(MakeOpenCommand(u"/p q/r.vx")), u"/p q/r.vx");
}

}  // namespace

// One binary, two roles: with --ipc-child it is the other program of a test, otherwise it runs the
// tests.
int main(int argc, char** argv) {
    // Decided before the test framework starts and before a runtime folder is made, because a
    // child must use the folder it inherits from its parent.
    if (argc >= 3 && std::strcmp(argv[1], "--ipc-child") == 0) {
        std::string mode = argv[2];
        if (mode == "peer") return RunPeer();
        if (mode == "hung") return RunHung();
        if (mode == "dropping") return RunDropping();
        if (mode == "instance" && argc >= 4) return RunInstance(argv[3]);
        if (mode == "ids") return RunIds(argc - 3, argv + 3);
        // An unknown mode or a missing argument; no child mode returns this code itself.
        return 64;
    }
    // The link gives an absolute path, so starting children does not depend on the current folder
    // or on argv[0].
    g_self = fs::read_symlink("/proc/self/exe").string();
    // A private runtime folder for this test process and the children it starts.
    testsupport::TempFolder folder("vx-ipc", "/tmp");
    // Must be set before the first test: the bus, the instance locks and the children all find
    // their folder through it. Declared after the folder, it is restored before the folder is
    // removed.
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.str().c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
