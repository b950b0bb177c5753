// The serial instruments: the Ohaus balance and the Spectronic 20D against devicesim's instrument
// models on pseudo-terminals listed as COM ports, their lines, conversions and time-outs, and the
// port lock they share with other programs.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <thread>

#include "VeltrixTexts.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/sources/Spectronic20D.h"
#include "devicesim/serial_instruments.h"
#include "platform/devices/pty.h"
#include "platform/devices/serial_port.h"
#include "plindo_fixture.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

using namespace plindotest;
namespace dev = platform::devices;

namespace {

// Waits for a worker thread's work (not for time): true once cond holds; bounded only against a hang.
::testing::AssertionResult WaitFor(const std::function<bool()>& cond) {
    return testsupport::WaitFor("the worker's work", cond);
}

// An instrument model served on a pty listed as COM2 (or another port), on a thread of its own; its clock is
// the test's.
// It answers what it heard before a driver's read counts time, however long its thread waits for a processor.
template <class Model>
class ServedInstrument {
public:
    explicit ServedInstrument(const char16_t* port = u"COM2") {
        std::string error;
        EXPECT_TRUE(pty_.Open(&error)) << error;
        pty_.HoldReadersWhileAnswering();
        EXPECT_EQ(dev::RegisterSerialPort(port, pty_.SlavePath()), dev::CommError::None);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ServedInstrument() {
        stop_ = true;
        thread_.join();
    }
    template <class F>
    auto With(F f) {
        std::lock_guard lock(mutex_);
        return f(model_);
    }
    void SetTime(uint64_t us) { nowUs_ = us; }
    // The speed a program set on the port (0 before any did).
    uint32_t Baud() const {
        uint32_t baud = 0;
        bool twoStopBits = false;
        return pty_.LineSettings(&baud, &twoStopBits) ? baud : 0;
    }
    void WriteRaw(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        pty_.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{pty_.MasterFd(), POLLIN, 0};
            ::poll(&p, 1, 2);
            std::lock_guard lock(mutex_);
            uint8_t buf[256];
            while (size_t n = pty_.Read(buf, sizeof buf)) {
                std::vector<uint8_t> out = model_.Receive(std::span<const uint8_t>(buf, n));
                if (!out.empty()) pty_.Write(out.data(), out.size());
            }
            if constexpr (requires(Model m) { m.Advance(uint64_t(0)); }) {
                std::vector<uint8_t> out = model_.Advance(nowUs_.load());
                if (!out.empty()) pty_.Write(out.data(), out.size());
            }
        }
    }
    Model model_;
    dev::PseudoTerminal pty_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> nowUs_{0};
    std::thread thread_;
};

// Named port locks live in a runtime folder of each test's own, so parallel tests do not share them.
class InstrumentTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        runtime_ = dir_ / "run";
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        env_ = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str());
    }
    void TearDown() override {
        env_.reset();
        HostFixture::TearDown();
    }
    std::vector<double> Values(MeasurementManager* m, int id) {
        std::vector<double> out;
        for (const SampleRecord& s : Samples(m->FindMeasurement(uint16_t(id)))) out.push_back(s.values[1]);
        return out;
    }
    std::vector<double> Times(MeasurementManager* m, int id) {
        std::vector<double> out;
        for (const SampleRecord& s : Samples(m->FindMeasurement(uint16_t(id)))) out.push_back(s.values[0]);
        return out;
    }
    void BeginRun(MeasurementManager* m) {
        int32_t run = 0;
        ASSERT_EQ(m->BeginDataSets(&run, u"", 0.0), 0);
    }
    std::filesystem::path runtime_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
};

// ---- Balance -------------------------------------------------------------------------------------

TEST(OhausLineTest, NumbersUnitsAndConversions) {
    struct Case {
        const char* line;
        double value;
        int unit;
        double grams, ounces;
    } cases[] = {
        {"    12.34 g\r\n", 12.34, 0, 12.34, 0.4352807},
        {"-5.0 oz\r\n", -5.0, 1, -141.747615, -5.0},
        {"  1.5 ozt\r\n", 1.5, 2, 46.6552155, 1.6457145},
        {"  2.0 dwt\r\n", 2.0, 3, 3.110348, 0.1097142},
        {"  0.5 lb\r\n", 0.5, 5, 226.796185, 8.0},
        {"  7 Pcs\r\n", 7.0, 4, 0.0, 0.0},
        {"ES\r\n", 0.0, 999, 0.0, 0.0},
        {"- 3.0 oz\r\n", 3.0, 1, 85.048569, 3.0},  // a '-' not at the digits is no sign
    };
    for (const Case& c : cases) {
        OhausReading r = OhausBalance::ParseLine(c.line);
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.line;
        EXPECT_EQ(r.unit, c.unit) << c.line;
        EXPECT_NEAR(OhausBalance::Convert(r.value, r.unit, false), c.grams, 5e-7) << c.line;
        EXPECT_NEAR(OhausBalance::Convert(r.value, r.unit, true), c.ounces, 5e-7) << c.line;
    }
}

class BalanceTest : public InstrumentTest {
protected:
    // A balance found on COM2 and connected.
    OhausBalance* Connected() {
        auto* b = static_cast<OhausBalance*>(host_->AddBalance(0));
        EXPECT_FALSE(b->IsReady());
        clock_.Advance(501);
        EXPECT_FALSE(b->PollConnection());  // wakes the search
        EXPECT_TRUE(WaitFor([&] { return b->Driver().State() == OhausBalanceDriver::kFound; }));
        EXPECT_TRUE(b->PollConnection());
        EXPECT_TRUE(b->Driver().IsConnected());
        return b;
    }
    std::vector<std::string> Commands() {
        return balance_->With([](devicesim::BalanceModel& m) {
            std::vector<std::string> out;
            for (auto& c : m.Commands()) out.push_back(c.second);
            return out;
        });
    }
    void SetUp() override {
        InstrumentTest::SetUp();
        balance_ = std::make_unique<ServedInstrument<devicesim::BalanceModel>>();
    }
    void TearDown() override {
        host_->DeleteAllBalances();
        balance_.reset();
        InstrumentTest::TearDown();
    }
    std::unique_ptr<ServedInstrument<devicesim::BalanceModel>> balance_;
};

TEST_F(BalanceTest, FoundBalancePrintsReadingsInGramsAndOunces) {
    OhausBalance* b = Connected();
    // The gram unit of the enabled mass.
    EXPECT_TRUE(WaitFor([&] { return Commands() == std::vector<std::string>{"0A", "XYZ", "0M"}; }));
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(-1), 0);
    EXPECT_TRUE(WaitFor([&] { return Commands().back() == "1A"; }));
    clock_.Advance(1000);
    balance_->SetTime(1000000);
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_EQ(b->Poll(-1), 0);
        return b->Driver().LineCount() == 1;
    }));
    EXPECT_EQ(Values(b, 0), std::vector<double>{12.34});
    ASSERT_EQ(Values(b, 1).size(), 1u);
    EXPECT_NEAR(Values(b, 1)[0], 0.4352807, 5e-8);
    EXPECT_DOUBLE_EQ(Times(b, 0)[0], 1.0);  // no run clock token: the balance's own stop watch
    EXPECT_EQ(b->StopSampling(-1), 0);
    EXPECT_TRUE(WaitFor([&] { return Commands().back() == "0A"; }));
    EXPECT_FALSE(b->IsAutoPrinting());
    EXPECT_EQ(b->Poll(-1), 704);

    b->EnableMeasurement(1, true);
    EXPECT_TRUE(WaitFor([&] { return Commands().back() == "1M"; }));
}

TEST_F(BalanceTest, AReadingReadButNotYetDeliveredAtTheStopIsKept) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    EXPECT_TRUE(WaitFor([&] { return Commands().back() == "1A"; }));
    clock_.Advance(1000);
    balance_->SetTime(1000000);
    // Read from the port (as a poll does) but not yet handed on when the stop comes.
    ASSERT_TRUE(WaitFor([&] {
        b->Driver().ReadPending();
        return b->Driver().LineCount() == 1;
    }));
    EXPECT_TRUE(Values(b, 0).empty());
    EXPECT_EQ(host_->InterfaceManager::StopSampling(), 0);
    EXPECT_EQ(Values(b, 0), std::vector<double>{12.34});
    EXPECT_DOUBLE_EQ(Times(b, 0)[0], 1.0);
    EXPECT_TRUE(IsAcquisitionStopping());  // the interfaces' flag is left as the stop set it
}

TEST_F(BalanceTest, CommandsAreSentAtLeast200MsApart) {
    OhausBalance* b = Connected();
    OhausBalanceDriver& d = b->Driver();
    clock_.Advance(1000);
    ASSERT_TRUE(d.Lock());
    const uint32_t start = clock_.TickCount();
    EXPECT_TRUE(d.SendCommand("1M"));
    clock_.Advance(50);
    EXPECT_TRUE(d.SendCommand("0M"));
    EXPECT_EQ(clock_.TickCount() - start, 200u);
    d.Unlock();
    EXPECT_TRUE(WaitFor([&] { return Commands().back() == "0M"; }));
}

TEST_F(BalanceTest, ReadingTimesFollowTheRunClockTokensAcrossTheirWrap) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(2040), 0);
    EXPECT_EQ(b->Poll(2046), 0);
    EXPECT_EQ(b->Poll(5), 0);  // the 11-bit frame number wrapped: 13 ms in all
    b->OnReading(u"  1.00 g\r\n");
    EXPECT_EQ(b->Poll(5), 0);
    b->OnReading(u"  2.00 g\r\n");
    EXPECT_EQ(b->Poll(5), 0);
    ASSERT_EQ(Times(b, 0).size(), 2u);
    EXPECT_NEAR(Times(b, 0)[0], 0.013, 1e-9);
    EXPECT_NEAR(Times(b, 0)[1], 0.013, 1e-9);
    EXPECT_EQ(b->StopSampling(5), 0);

    // The interfaces start 70 frames after the frame they were told at: polls before then are behind the
    // start token and give time 0, not nearly a whole wrap of the frame number.
    ASSERT_EQ(b->StartSampling(1070), 0);
    EXPECT_EQ(b->Poll(1000), 0);
    b->OnReading(u"  1.50 g\r\n");
    EXPECT_EQ(b->Poll(1000), 0);
    EXPECT_EQ(b->Poll(1100), 0);
    b->OnReading(u"  1.60 g\r\n");
    EXPECT_EQ(b->Poll(1100), 0);
    ASSERT_EQ(Times(b, 0).size(), 4u);
    EXPECT_NEAR(Times(b, 0)[2], 0.0, 1e-9);
    EXPECT_NEAR(Times(b, 0)[3], 0.030, 1e-9);
    EXPECT_EQ(b->StopSampling(1100), 0);

    // Tokens that never move (a link that answers frame 0): the stop watch.
    ASSERT_EQ(b->StartSampling(0), 0);
    clock_.Advance(1500);
    EXPECT_EQ(b->Poll(0), 0);
    b->OnReading(u"  3.00 g\r\n");
    EXPECT_EQ(b->Poll(0), 0);
    ASSERT_EQ(Times(b, 0).size(), 5u);
    EXPECT_NEAR(Times(b, 0)[4], 1.5, 1e-9);
}

// Polls seconds apart (a program stalled under load): the frame number wrapped twice or more between them,
// and the readings that waited keep their time in the run instead of losing 2.048 s a wrap.
TEST_F(BalanceTest, ReadingTimesKeepTheRunClockThroughAStallOfSeveralWraps) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(100), 0);
    clock_.Advance(50);
    EXPECT_EQ(b->Poll(150), 0);
    const struct {
        uint32_t stallMs;  // between two polls, on the program's clock and the frame number alike
        double time;       // of a reading at the poll after it
    } cases[] = {{4100, 4.150}, {1300, 5.450}, {900, 6.350}, {2048, 8.398}, {10, 8.408}};
    int frame = 150;
    for (const auto& c : cases) {
        clock_.Advance(c.stallMs);
        frame = (frame + int(c.stallMs)) & 0x7FF;
        EXPECT_EQ(b->Poll(frame), 0);
        b->OnReading(u"  1.00 g\r\n");
        EXPECT_EQ(b->Poll(frame), 0);
    }
    const std::vector<double> times = Times(b, 0);
    ASSERT_EQ(times.size(), std::size(cases));
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], cases[i].time, 1e-9) << cases[i].stallMs;
    EXPECT_EQ(b->StopSampling(frame), 0);
}

// Polls about a second apart: the program's clock and the frames can lie on either side of half a wrap of the
// frame number by a few milliseconds; each reading still keeps the frames' time.
TEST_F(BalanceTest, ReadingTimesKeepTheRunClockWithPollsAboutASecondApart) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(100), 0);
    const struct {
        uint32_t clockMs;  // between two polls on the program's clock
        int frames;        // and on the frame number
        double time;       // of a reading at the poll after it
    } cases[] = {{1020, 1030, 1.030}, {1030, 1020, 2.050}, {1000, 1040, 3.090}, {1050, 1010, 4.100}};
    int frame = 100;
    for (const auto& c : cases) {
        clock_.Advance(c.clockMs);
        frame = (frame + c.frames) & 0x7FF;
        EXPECT_EQ(b->Poll(frame), 0);
        b->OnReading(u"  1.00 g\r\n");
        EXPECT_EQ(b->Poll(frame), 0);
    }
    const std::vector<double> times = Times(b, 0);
    ASSERT_EQ(times.size(), std::size(cases));
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], cases[i].time, 1e-9) << i;
    EXPECT_EQ(b->StopSampling(frame), 0);
}

// The program held between reading the interface's frame and polling the balance (the other interfaces'
// deliveries and requests come between): each frame counts with the tick it was read at, so a reading keeps the
// frames' time at the held poll and after it, for a hold shorter or longer than half a wrap of the frame number.
TEST_F(BalanceTest, ReadingTimesKeepTheRunClockWhenThePollIsHeldAfterItsFrame) {
    OhausBalance* b = Connected();
    BeginRun(b);
    constexpr int kStartFrame = 100;
    const uint32_t start = clock_.TickCount();
    ASSERT_EQ(b->StartSampling(kStartFrame, start), 0);
    // Between reading the frame and the poll; a reading comes at the end of the hold, taken in by that poll.
    const uint32_t heldMs[] = {0, 1500, 0, 700, 0, 2500, 0};
    std::vector<double> expected;
    int frame = kStartFrame;
    for (const uint32_t held : heldMs) {
        clock_.Advance(1000);
        const uint32_t frameTick = clock_.TickCount();
        frame = int((kStartFrame + frameTick - start) & 0x7FF);
        clock_.Advance(held);
        EXPECT_EQ(b->Poll(frame, frameTick), 0);
        b->OnReading(u"  1.00 g\r\n");
        expected.push_back((clock_.TickCount() - start) * 0.001);
        EXPECT_EQ(b->Poll(frame, frameTick), 0);
    }
    const std::vector<double> times = Times(b, 0);
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-9) << i << " held " << heldMs[i];
    EXPECT_EQ(b->StopSampling(frame, clock_.TickCount()), 0);
}

// The program held for a moment: a reading polled late keeps the time its line came (the balance's own reader
// takes each line as it comes), not the poll's; on the balance's own stop watch and on the frames beside an
// interface alike.
TEST_F(BalanceTest, AReadingPolledLateKeepsTheTimeItsLineCame) {
    OhausBalance* b = Connected();
    BeginRun(b);
    const struct {
        uint32_t printMs;  // the balance prints (on its clock and the program's alike)
        int pollLateMs;    // the poll after it comes this much later; -1: none before the next print
    } prints[] = {{1000, 0}, {2000, -1}, {3000, 400}, {4000, 900}, {5000, 300}};
    uint64_t balanceMs = 0;  // the balance's clock when its printing starts
    for (const bool framed : {false, true}) {
        constexpr int kStartFrame = 100;
        ASSERT_EQ(b->StartSampling(framed ? kStartFrame : -1), 0);
        EXPECT_TRUE(WaitFor([&] { return Commands().back() == "1A"; }));
        const size_t before = Times(b, 0).size();
        uint32_t now = 0;  // since the start, on the program's clock
        int waiting = 0;
        for (const auto& p : prints) {
            clock_.Advance(p.printMs - now);
            now = p.printMs;
            balance_->SetTime((balanceMs + p.printMs) * 1000);
            ++waiting;
            ASSERT_TRUE(WaitFor([&] { return b->Driver().ArrivedLines() == waiting; })) << p.printMs;
            if (p.pollLateMs < 0) continue;
            clock_.Advance(uint32_t(p.pollLateMs));
            now += uint32_t(p.pollLateMs);
            EXPECT_EQ(b->Poll(framed ? int((kStartFrame + now) & 0x7FF) : -1), 0);
            waiting = 0;
        }
        const std::vector<double> times = Times(b, 0);
        ASSERT_EQ(times.size(), before + std::size(prints)) << framed;
        for (size_t i = 0; i < std::size(prints); ++i)
            EXPECT_NEAR(times[before + i], prints[i].printMs * 0.001, 1e-9) << framed << " " << i;
        EXPECT_EQ(b->StopSampling(framed ? int((kStartFrame + now) & 0x7FF) : -1), 0);
        EXPECT_TRUE(WaitFor([&] { return Commands().back() == "0A"; }));
        balanceMs += prints[std::size(prints) - 1].printMs;
    }
    EXPECT_EQ(Values(b, 0), std::vector<double>(2 * std::size(prints), 12.34));
}

TEST_F(BalanceTest, ALineLongerThanTheBufferIsDroppedWhole) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(-1), 0);
    balance_->WriteRaw(std::string(300, '7') + " g\r\n  2.50 g\r\n");
    ASSERT_TRUE(WaitFor([&] {
        b->Poll(-1);
        return b->Driver().LineCount() >= 1;
    }));
    EXPECT_EQ(Values(b, 0), std::vector<double>{2.5});
}

TEST_F(BalanceTest, AFloodingBalanceGivesEachPollABoundedNumberOfLines) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(b->StartSampling(-1), 0);
    std::string flood;
    for (int i = 0; i < 100; ++i) flood += "  1.00 g\r\n";
    balance_->WriteRaw(flood);
    int most = 0;
    ASSERT_TRUE(WaitFor([&] {
        const int before = b->Driver().LineCount();
        b->Poll(-1);
        most = std::max(most, b->Driver().LineCount() - before);
        return b->Driver().LineCount() >= 100;
    }));
    EXPECT_LE(most, OhausBalanceDriver::kMaxLinesPerRead);
    EXPECT_EQ(Values(b, 0).size(), 100u);  // every line comes, none lost between polls
}

TEST_F(BalanceTest, SilenceStopsTheRunAfterSixAndAHalfIntervalsAndTheSearchStartsAgain) {
    OhausBalance* b = Connected();
    BeginRun(b);
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);  // starts the ready balance
    ASSERT_TRUE(b->IsAutoPrinting());
    balance_->With([](devicesim::BalanceModel& m) {
        m.SetSilent(true);
        return 0;
    });
    // The message names the port, and says the run stopped and what came before is kept.
    WString silent;
    silent.FormatId(veltrix_texts::kTextBalanceSilent, u"COM2");
    ASSERT_NE(silent.View().find(u"balance on COM2"), std::u16string_view::npos);
    clock_.Advance(6500);
    EXPECT_EQ(host_->InterfaceManager::Poll(), 0);
    EXPECT_FALSE(host_->Shown(silent.c_str()));
    clock_.Advance(1);
    EXPECT_EQ(host_->InterfaceManager::Poll(), 704);
    EXPECT_TRUE(host_->Shown(silent.c_str()));
    EXPECT_EQ(b->Driver().State(), OhausBalanceDriver::kLost);
    EXPECT_TRUE(b->PollConnection());
    EXPECT_EQ(b->Driver().State(), OhausBalanceDriver::kSearching);
    EXPECT_FALSE(b->IsReady());
}

// The other process of the next test: this program again, holding the port lock until told.
TEST(OhausPortLockHolder, HoldsTheLockWhenAsked) {
    const char* fds = std::getenv("VX_OHAUS_LOCK_HOLDER");
    if (!fds) GTEST_SKIP() << "run by the port lock test";
    int ready = -1, release = -1;
    ASSERT_EQ(std::sscanf(fds, "%d,%d", &ready, &release), 2);
    platform::NamedMutex lock(OhausBalanceDriver::kPortLockName);
    char c = lock.Lock(0) == platform::WaitResult::Signaled ? 'y' : 'n';
    ASSERT_EQ(::write(ready, &c, 1), 1);
    ASSERT_EQ(::read(release, &c, 1), 1);
    lock.Unlock();
}

// The port lock held by another process (this program again) for the helper's lifetime.
class PortLockHeldElsewhere {
public:
    PortLockHeldElsewhere() {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        const std::string fds = std::to_string(ready_[1]) + "," + std::to_string(release_[0]);
        testsupport::ScopedEnv holder("VX_OHAUS_LOCK_HOLDER", fds.c_str());
        child_ = ::fork();
        if (child_ == 0) {
            ::execl("/proc/self/exe", "holder", "--gtest_filter=OhausPortLockHolder.HoldsTheLockWhenAsked", nullptr);
            ::_exit(127);
        }
        char c = 0;
        held_ = child_ > 0 && ::read(ready_[0], &c, 1) == 1 && c == 'y';
    }
    ~PortLockHeldElsewhere() {
        if (child_ > 0) {
            EXPECT_EQ(::write(release_[1], "x", 1), 1);
            int status = 0;
            ::waitpid(child_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
            if (fd >= 0) ::close(fd);
    }
    PortLockHeldElsewhere(const PortLockHeldElsewhere&) = delete;
    PortLockHeldElsewhere& operator=(const PortLockHeldElsewhere&) = delete;
    bool Held() const { return held_; }

private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

TEST_F(BalanceTest, AnotherProcessHoldingThePortLockMakesStepsWaitASecondAndSkip) {
    OhausBalance* b = Connected();
    {
        // What the connection sent is heard first: it may still be crossing the line when Connected returns.
        ASSERT_TRUE(WaitFor([&] { return Commands() == std::vector<std::string>{"0A", "XYZ", "0M"}; }));
        PortLockHeldElsewhere other;
        ASSERT_TRUE(other.Held());
        const size_t before = Commands().size();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(b->Driver().SetUnit(1));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(990));
        EXPECT_EQ(Commands().size(), before);  // the step was skipped
    }
    EXPECT_TRUE(b->Driver().SetUnit(1));
}

// A ready balance that cannot be told to print makes the start of the run fail (the run is then stopped),
// instead of a run that records nothing from it.
TEST_F(BalanceTest, ABalanceThatDoesNotStartMakesTheStartFail) {
    OhausBalance* b = Connected();
    BeginRun(b);
    {
        PortLockHeldElsewhere other;
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(host_->InterfaceManager::StartSampling(), -1);
        EXPECT_FALSE(b->IsAutoPrinting());
    }
    EXPECT_EQ(host_->InterfaceManager::StartSampling(), 0);
    EXPECT_TRUE(b->IsAutoPrinting());
}

// ---- Both instruments -----------------------------------------------------------------------------

// The balance's search is at the spectrophotometer's port when the spectrophotometer's search starts, so
// each search meets the other at its own instrument's port: each waits there for its turn, and each finds
// its instrument in its first search (passed by, the balance's port would be busy again when the
// balance's search came to it).
TEST_F(InstrumentTest, TwoSearchesMeetingAtEachOthersPortsEachFindTheirInstrument) {
    ServedInstrument<devicesim::Spec20DModel> spec(u"COM2");  // listed first: both searches start there
    ServedInstrument<devicesim::BalanceModel> balance(u"COM3");
    auto* b = static_cast<OhausBalance*>(host_->AddBalance(0));
    clock_.Advance(501);
    EXPECT_FALSE(b->PollConnection());                          // the balance's one search: it is not woken again
    ASSERT_TRUE(WaitFor([&] { return spec.Baud() == 2400; }));  // the balance's setting: its search is there
    auto* s = static_cast<Spectronic20D*>(host_->AddSpectrophotometer(0, 0));
    EXPECT_TRUE(WaitFor([&] { return s->Service() == 1; }));
    EXPECT_TRUE(s->IsReady());
    EXPECT_TRUE(WaitFor([&] { return b->Driver().State() == OhausBalanceDriver::kFound; }));
    EXPECT_TRUE(b->PollConnection());
    EXPECT_TRUE(b->Driver().IsConnected());
    host_->DeleteAllBalances();
    host_->DeleteAllSpectrophotometers();
}

// ---- Spectrophotometer ---------------------------------------------------------------------------

TEST(Spec20DLineTest, ReadingsByModeAndOutOfRangeMarks) {
    struct Case {
        const char16_t* line;
        int wavelength;
        int mode;
        double absorbance, transmittance;
    } cases[] = {
        {u"540NM    50.0T\r\n", 540, 0, 0.30103, 50.0},
        {u"540NM     1.0A\r\n", 540, 1, 1.0, 10.0},
        {u"600NM    12.0C\r\n", 600, 2, 0.0, 0.0},
        {u"600NM  1999.0T\r\n", 600, 0, 2.0, 200.0},
        {u"600NM -1999.0A\r\n", 600, 1, -0.3, 0.0},
        {u"600NM     0.0T\r\n", 600, 0, 2.0, 0.0},  // no light: the largest absorbance, not infinity
        {u"540NM    50.0T\n", 0, -1, 0.0, 0.0},     // 15 characters: zeros
    };
    for (const Case& c : cases) {
        Spec20DReading r = Spectronic20D::ParseLine(c.line);
        EXPECT_EQ(r.wavelength, c.wavelength);
        EXPECT_EQ(r.mode, c.mode);
        double a = -1, t = -1;
        Spectronic20D::Convert(r, &a, &t);
        EXPECT_NEAR(a, c.absorbance, 1e-5);
        EXPECT_NEAR(t, c.transmittance, 1e-9);
    }
    EXPECT_TRUE(Spec20DDriver::IdentifiesInstrument("540NM    50.0T\r\n"));
    EXPECT_FALSE(Spec20DDriver::IdentifiesInstrument("540NM    50.0\r\n"));
    EXPECT_FALSE(Spec20DDriver::IdentifiesInstrument("540NX    50.0T\r\n"));
    EXPECT_FALSE(Spec20DDriver::IdentifiesInstrument("540NM    50.0Q\r\n"));
}

class SpectroTest : public InstrumentTest {
protected:
    Spectronic20D* Connected() {
        auto* s = static_cast<Spectronic20D*>(host_->AddSpectrophotometer(0, 0));
        EXPECT_EQ(std::u16string(s->GetName().c_str()), u"Spectronic20D");
        clock_.Advance(501);
        EXPECT_TRUE(WaitFor([&] { return s->Service() == 1; }));
        EXPECT_TRUE(s->IsReady());
        return s;
    }
    // A request-mode run: the run's clock moves by each step once the reading before has been delivered;
    // answers the absorbance readings' times.
    std::vector<double> RunWithSteps(Spectronic20D* s, const std::vector<uint32_t>& steps) {
        BeginRun(s);
        EXPECT_EQ(s->StartSampling(), 0);
        for (size_t k = 0; k <= steps.size(); ++k) {
            if (!WaitFor([&] {
                    EXPECT_EQ(s->Poll(), 0);
                    return Times(s, 1).size() > k;
                }))
                break;
            if (k < steps.size()) clock_.Advance(steps[k]);
        }
        return Times(s, 1);
    }
    void SetUp() override {
        InstrumentTest::SetUp();
        spec_ = std::make_unique<ServedInstrument<devicesim::Spec20DModel>>();
    }
    void TearDown() override {
        host_->DeleteAllSpectrophotometers();
        spec_.reset();
        InstrumentTest::TearDown();
    }
    std::unique_ptr<ServedInstrument<devicesim::Spec20DModel>> spec_;
};

TEST_F(SpectroTest, ConnectsSwitchesModeAndTimesRequestModeLinesByNumber) {
    Spectronic20D* s = Connected();
    // The first enabled measurement other than the wavelength is the absorbance.
    EXPECT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Mode() == 'A'; }); }));
    spec_->With([](auto& m) {
        m.SetValue(0.5);
        return 0;
    });
    const std::vector<double> times = RunWithSteps(s, {500, 500});
    EXPECT_EQ(times, (std::vector<double>{0.0, 0.5, 1.0}));  // the third line: 500 ms x line number 2
    EXPECT_EQ(Values(s, 0)[0], 540.0);
    EXPECT_DOUBLE_EQ(Values(s, 1)[0], 0.5);
    s->StopSampling();
    EXPECT_FALSE(s->IsSampling());
    EXPECT_EQ(s->Poll(), 704);
}

TEST_F(SpectroTest, RequestsGoOnTheRunClocksDeadlinesAndEachReadingKeepsItsRequestsTime) {
    Spectronic20D* s = Connected();
    // How far the run's clock moves after each request has reached the instrument, and the times the
    // readings get: each request goes at the first deadline n x 500 ms that the clock has reached, not a
    // period after the one before, and one late by several periods skips the deadlines it missed.
    struct Case {
        const char* name;
        std::vector<uint32_t> steps;
        std::vector<double> times;
    } cases[] = {
        {"on time", {500, 500, 500}, {0.0, 0.5, 1.0, 1.5}},
        {"one late by 20 ms, the next on its deadline", {520, 480}, {0.0, 0.5, 1.0}},
        {"three periods without a look", {1700, 300}, {0.0, 1.5, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = spec_->With([](auto& m) { return m.Requests(); });
        EXPECT_EQ(RunWithSteps(s, c.steps), c.times);
        s->StopSampling();
        EXPECT_EQ(spec_->With([](auto& m) { return m.Requests(); }) - before, int(c.times.size()))
            << "one request per deadline reached";
    }
}

TEST_F(SpectroTest, EveryReadingAnsweredBeforeTheStopIsDelivered) {
    Spectronic20D* s = Connected();
    EXPECT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Mode() == 'A'; }); }));
    spec_->With([](auto& m) {
        m.SetValue(0.7);
        return 0;
    });
    BeginRun(s);
    const int before = spec_->With([](auto& m) { return m.Requests(); });
    ASSERT_EQ(s->StartSampling(), 0);
    // Two readings answered, none delivered by a poll yet: the stop delivers both.
    ASSERT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Requests(); }) == before + 1; }));
    clock_.Advance(500);
    ASSERT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Requests(); }) == before + 2; }));
    s->StopSampling();
    EXPECT_FALSE(s->IsSampling());
    EXPECT_EQ(Times(s, 1), (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(Values(s, 1), (std::vector<double>{0.7, 0.7}));
    EXPECT_EQ(Values(s, 0), (std::vector<double>{540.0, 540.0}));
}

TEST_F(SpectroTest, ReadyOnlyOnceTheServiceHasSwitchedItsMeasurementsOn) {
    auto* s = static_cast<Spectronic20D*>(host_->AddSpectrophotometer(0, 0));
    EXPECT_EQ(s->Service(), 0);  // the first service asks at once
    ASSERT_TRUE(WaitFor([&] { return s->Driver().IsConnected(); }));
    // Found by the driver, not yet taken by the service: a run started now leaves it out.
    EXPECT_FALSE(s->IsReady());
    EXPECT_EQ(host_->StartSampling(), 0);
    EXPECT_FALSE(s->IsSampling());
    host_->StopSampling();
    EXPECT_EQ(s->Service(), 1);
    EXPECT_TRUE(s->IsReady());
}

TEST_F(SpectroTest, ACompleteLineWaitsWhileAnotherHoldsTheQueueLock) {
    Spectronic20D* s = Connected();
    BeginRun(s);
    platform::NamedMutex queue(Spec20DDriver::kQueueLockName);
    ASSERT_EQ(queue.Lock(0), platform::WaitResult::Signaled);
    const int before = spec_->With([](auto& m) { return m.Requests(); });
    ASSERT_EQ(s->StartSampling(), 0);
    // Two requests answered while the queue cannot be taken: the first line waits in the buffer, the
    // second in the port.
    ASSERT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Requests(); }) == before + 1; }));
    clock_.Advance(500);
    ASSERT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Requests(); }) == before + 2; }));
    EXPECT_TRUE(Times(s, 0).empty());
    queue.Unlock();
    ASSERT_TRUE(WaitFor([&] {
        s->Poll();
        return Times(s, 0).size() >= 2;
    }));
    EXPECT_EQ(Times(s, 0)[0], 0.0);  // each at its own request's time: none was lost or shifted
    EXPECT_EQ(Times(s, 0)[1], 0.5);
    s->StopSampling();
}

TEST_F(SpectroTest, NoLineForMoreThan275SecondsStopsTheRun) {
    Spectronic20D* s = Connected();
    spec_->With([](auto& m) {
        m.SetSilent(true);
        return 0;
    });
    ASSERT_EQ(s->StartSampling(), 0);
    clock_.Advance(2750);
    EXPECT_EQ(s->Poll(), 0);
    clock_.Advance(1);
    EXPECT_EQ(s->Poll(), 704);
    WString silent;
    silent.FormatId(veltrix_texts::kTextSpectrophotometerSilent, u"COM2");
    ASSERT_NE(silent.View().find(u"spectrophotometer on COM2"), std::u16string_view::npos);
    EXPECT_TRUE(host_->Shown(silent.c_str()));
}

TEST_F(SpectroTest, AFifteenCharacterReplyDoesNotIdentifyTheInstrument) {
    spec_->With([](auto& m) {
        m.SetLineLength(15);
        return 0;
    });
    auto* s = static_cast<Spectronic20D*>(host_->AddSpectrophotometer(1, 0));
    EXPECT_EQ(std::u16string(s->GetName().c_str()), u"Spectronic20D+");
    // Two probes answered with the short line (the tick keeps asking while disconnected).
    EXPECT_TRUE(WaitFor([&] {
        clock_.Advance(501);
        EXPECT_EQ(s->Service(), 0);
        return spec_->With([](auto& m) { return m.Requests() >= 2; });
    }));
    EXPECT_EQ(s->Driver().LinkState(), Spec20DDriver::kDisconnected);
    EXPECT_FALSE(s->IsReady());
}

TEST_F(SpectroTest, DestroyedWhileProbingItsThreadsEndFirst) {
    spec_->With([](auto& m) {
        m.SetSilent(true);
        return 0;
    });
    auto* s = static_cast<Spectronic20D*>(host_->AddSpectrophotometer(0, 0));
    EXPECT_EQ(s->Service(), 0);
    // The connect thread waits for the reply of its request; the driver goes meanwhile.
    ASSERT_TRUE(WaitFor([&] { return spec_->With([](auto& m) { return m.Requests() >= 1; }); }));
    host_->RemoveSpectrophotometer(s);
    EXPECT_EQ(host_->SpectrophotometerCount(), 0);
}

}  // namespace
