// The Plindo request protocol byte for byte, the frame parser, and the reader thread on scripted
// stream reads (in-process device).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/SensorDataSheet.h"
#include "base/WString.h"
#include "platform/clock.h"
#include "platform/devices/usb_link.h"
#include "platform/locale.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// Holds one vendor request as unpacked by Control, copied before a handler runs. The size of data
// is therefore the length the driver asked for or sent, whatever the handler answers.
struct Sent {
    bool in;
    uint8_t code;
    uint16_t value, index;
    Bytes data;  // out: the bytes sent; in: as many zeros as asked for
};

// A device that records every vendor request and answers from per-code handlers; its stream hands
// out scripted blocks, then answers "nothing yet" (or a scripted failure).
class ScriptedPlindo : public dev::UsbDeviceModel {
public:
    using Handler = std::function<uint32_t(const Sent&, Bytes& out, uint32_t* returned)>;
    // Keyed by request code. A code without an entry still succeeds: an out request counts as
    // fully sent, an in request returns 0 bytes.
    std::map<uint8_t, Handler> handlers;
    // Vendor requests in order of arrival, including those whose handler then fails. Pipe queries,
    // pipe resets and stream reads are not recorded.
    std::vector<Sent> sent;
    // One element answers exactly one stream read, so the block boundaries are the read boundaries
    // the driver sees. A block must fit the buffer of the read that takes it.
    std::deque<Bytes> stream;
    bool failWhenDrained = false;
    // Counts the stream reads that found the script empty, also those answered with a failure. It
    // only grows, so WaitDrained compares it with an earlier value, not with 0.
    int emptyReads = 0;
    // Guards the script, the record and the counter against the reader thread. It is held while a
    // handler runs, so a handler must not call Sent_ or WaitDrained.
    std::mutex m;
    std::condition_variable cv;

    // Plays the device side of each driver call. The result is 0 or a USB error code, and
    // *returned starts at 0 so that a branch which sets nothing reports an empty answer.
    uint32_t Control(uint32_t code, const Bytes& in, Bytes& out, uint32_t* returned) override {
        std::unique_lock lock(m);
        *returned = 0;
        if (code == dev::kIoctlPipeQuery) {
            out.assign(out.size(), 0);
            out[0] = in[1] == 8 ? 2 : 1;
            *returned = 4;
            return 0;
        }
        if (code == dev::kIoctlResetPipe) return 0;
        if (code == dev::kIoctlReadStream) {
            // An empty script is a success with 0 bytes, which the driver must take as "nothing
            // yet" and ask again. The waiter is woken on each such read.
            if (stream.empty()) {
                ++emptyReads;
                cv.notify_all();
                return failWhenDrained ? uint32_t(dev::kUsbErrorGenFailure) : 0u;
            }
            Bytes b = stream.front();
            stream.pop_front();
            std::copy(b.begin(), b.end(), out.begin());
            *returned = uint32_t(b.size());
            return 0;
        }
        if (code != dev::kIoctlVendorRequest) return dev::kUsbErrorInvalidFunction;
        // The request head has the direction in byte 0 (1 is in), the code in byte 4, and value
        // and index in bytes 6-7 and 8-9, low byte first: 0x34, 0x12 gives 0x1234.
        Sent s{in[0] == 1, in[4], uint16_t(in[6] | in[7] << 8), uint16_t(in[8] | in[9] << 8), out};
        sent.push_back(s);
        auto it = handlers.find(s.code);
        if (it == handlers.end()) {
            if (!s.in) *returned = uint32_t(out.size());
            return 0;
        }
        return it->second(s, out, returned);
    }

    // Waits until the reader thread asked for more after the script ran out (so every block was
    // handled) or the stream ended.
    bool WaitDrained(PlindoDriver& d) {
        // Returns false only when the hang bound has passed; a stream that ended counts as
        // drained, so callers check IsStreaming or the error themselves.
        std::unique_lock lock(m);
        // The script must be filled before this count is taken. Under the lock no read can slip in
        // between, so the next empty read can only come after the last block was taken and
        // handled.
        int start = emptyReads;
        testsupport::HangBound hang;
        // A stream that ends makes no further read and so never signals cv; the 2 ms timeout is
        // what lets the loop look at IsStreaming again.
        while (emptyReads == start && d.IsStreaming())
            if (cv.wait_for(lock, std::chrono::milliseconds(2)) == std::cv_status::timeout && hang.Passed())
                return false;
        return true;
    }
    // Hands out a copy, since the reader thread may append to the record while a test walks
    // through it.
    std::vector<Sent> Sent_() {
        std::lock_guard lock(m);
        return sent;
    }
};

// Links whose stream reads can be held on the way to the device: while `closed`, a read waits
// (`parked`); let through, it answers nothing, or fails when `fail`. Other calls pass meanwhile.
class GatedLinks : public dev::UsbLinkBackend {
public:
    // Keeps a reference, so the wrapped backend must outlive this object, and this object must
    // outlive every channel it opened.
    explicit GatedLinks(dev::UsbLinkBackend& inner) : inner_(inner) {}
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    bool parked = false;
    bool fail = false;

    // Wraps the channel only when the inner open succeeds; on an error *out stays as it was and
    // the code goes back unchanged.
    uint32_t Open(int index, std::shared_ptr<dev::UsbLinkChannel>* out) override {
        std::shared_ptr<dev::UsbLinkChannel> channel;
        uint32_t e = inner_.Open(index, &channel);
        if (!e) *out = std::make_shared<Channel>(*this, std::move(channel));
        return e;
    }

private:
    class Channel : public dev::UsbLinkChannel {
    public:
        Channel(GatedLinks& gate, std::shared_ptr<dev::UsbLinkChannel> inner) : gate_(gate), inner_(std::move(inner)) {}
        uint32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                           uint32_t* returned) override {
            // Only stream reads look at the gate. Control requests go straight through, which is
            // what lets a test stop and restart the stream while a read is held.
            if (code == dev::kIoctlReadStream) {
                std::unique_lock lock(gate_.m);
                if (gate_.closed) {
                    gate_.parked = true;
                    gate_.cv.notify_all();
                    // Waiting releases the gate's mutex, so the test can see `parked`, set `fail`
                    // and open the gate. The loop condition covers spurious wakeups.
                    gate_.cv.wait(lock, [this] { return !gate_.closed; });
                    gate_.parked = false;
                    *returned = 0;
                    // A read that was held never reaches the device: it takes no scripted block
                    // and does not count in emptyReads. `fail` is looked at only now, so it may be
                    // set while the read waits.
                    return gate_.fail ? uint32_t(dev::kUsbErrorGenFailure) : 0u;
                }
            }
            return inner_->IoControl(code, in, inLength, out, outLength, returned);
        }
        // Does not wake a read held at the gate; only clearing `closed` and notifying does.
        void Cancel() override { inner_->Cancel(); }

    private:
        GatedLinks& gate_;
        std::shared_ptr<dev::UsbLinkChannel> inner_;
    };
    dev::UsbLinkBackend& inner_;
};

// Answers an in request with as much of `bytes` as fits: 10 bytes into a buffer of 8 report 8, and
// 2 bytes into 8 report 2 and leave the other 6 alone.
uint32_t Reply(const Bytes& bytes, Bytes& out, uint32_t* returned) {
    size_t n = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), n, out.begin());
    *returned = uint32_t(n);
    return 0;
}

// Gives each test a fresh device at index 1 and a manual clock. Link state, clock and backend are
// global, so they are set up before and undone after each test.
class PlindoDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        platform::SetClock(&clock_);
        dev::SetUsbLinkBackend(&backend_);
        backend_.Plug(1, device_);
    }
    // A test's local drivers are already destroyed here. Clearing the backend also drops a pointer
    // to a backend local to the test, such as the gate.
    void TearDown() override {
        dev::SetUsbLinkBackend(nullptr);
        platform::SetClock(nullptr);
        ResetLinkStateForTests();
    }
    // A device with `ports` ports, opened, buffers allocated.
    void Prepare(PlindoDriver& d, uint16_t ports) {
        // Bytes 0-1 of the reply are the port count and bytes 2-3 the shortest period, low byte
        // first. The count is cut to one byte, so `ports` must stay below 256.
        device_->handlers[132] = [ports](const Sent&, Bytes& out, uint32_t* r) {
            return Reply({uint8_t(ports), 0, 1, 0, 1, 0, 0, 0, 0, 0}, out, r);
        };
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(d.Open(1));
        ASSERT_TRUE(d.GetInterfaceInfo(nullptr, 3, true));
    }
    // Filters the record by code, keeping the order. The result is a temporary copy, so
    // `Requests(x).back()` is good only within its own expression and needs at least one match.
    std::vector<Sent> Requests(uint8_t code) {
        std::vector<Sent> out;
        for (const Sent& s : device_->Sent_())
            if (s.code == code) out.push_back(s);
        return out;
    }
    // Asks for the whole buffer capacity at once so that nothing stays behind. The return value is
    // ignored because it is also false for an ended stream with nothing left; `got` then gives an
    // empty result.
    Bytes Drain(PlindoDriver& d, int port) {
        Bytes out(kPlindoRingBufferSize);
        int got = 0;
        d.ReadChannelData(port, out.data(), int(out.size()), 1, &got);
        out.resize(size_t(got));
        return out;
    }

    platform::ManualClock clock_;
    dev::UsbLinkModelBackend backend_;
    std::shared_ptr<ScriptedPlindo> device_ = std::make_shared<ScriptedPlindo>();
};

TEST(PlindoDriverRecords, BytesOfEachRecord) {
    PlindoFileRecord record;
    record.parameter1 = 100;
    record.parameter2 = 100;
    record.write = 1;
    std::copy_n(u"\\a", 2, record.name);
    uint8_t bytes[kPlindoFileRecordSize];
    record.Encode(bytes);
    // Offsets in the record: parameter1 at 0, parameter2 at 4, size at 12, the write flag at 16
    // and the name from 28 in 16-bit units, all low byte first.
    EXPECT_EQ(Bytes(bytes, bytes + 34), (Bytes{100, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0,    0, 0,   0, 0, 1,
                                               0,   0, 0, 0, 0,   0, 0, 0, 0, 0, 0, '\\', 0, 'a', 0, 0, 0}));
    // 28 bytes before the name, then two units and the final 0: 28 + 2 * 3 = 34. An open request
    // sends only this much, not the whole record.
    EXPECT_EQ(record.OpenRequestLength(), 34u);
    // A name of 300 units keeps 255 and its last unit 0; decoding stops there too.
    std::fill_n(record.name, kPlindoFilePathChars, u'x');
    record.Encode(bytes);
    // 255 units and the final 0 make 512 bytes. Unit 255 lies at 28 + 2 * 255 = 538, hence the two
    // bytes checked next.
    EXPECT_EQ(record.OpenRequestLength(), 28u + 512u);
    EXPECT_EQ(bytes[538], 0);
    EXPECT_EQ(bytes[539], 0);
    bytes[12] = 0x34;
    bytes[13] = 0x12;
    bytes[538] = 'y';  // a corrupt record without its final 0
    PlindoFileRecord back = PlindoFileRecord::Decode(bytes, sizeof bytes);
    EXPECT_EQ(back.size, 0x1234u);
    EXPECT_EQ(back.NameLength(), 255);
    // 30 bytes hold just the first name unit, at 28 and 29.
    EXPECT_EQ(PlindoFileRecord::Decode(bytes, 30).NameLength(), 1);  // a short record reads as zeros beyond

    uint8_t config[8];
    EncodePlindoPortConfiguration(0x1234, 6, true, false, true, 9, config);
    // The first number fills bytes 0-1 low byte first, 6 follows in byte 2, the three flags take a
    // byte each from 4 to 6, and the last argument is byte 7.
    EXPECT_EQ(Bytes(config, config + 8), (Bytes{0x34, 0x12, 6, 0, 1, 0, 1, 9}));
    uint8_t clockBlock[12];
    EncodePlindoClockBlock(0x01020304, clockBlock);
    // Only the first four bytes depend on the time, low byte first; the other eight are fixed.
    EXPECT_EQ(Bytes(clockBlock, clockBlock + 12), (Bytes{4, 3, 2, 1, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    const uint8_t info[10] = {3, 0, 10, 0, 1, 1, 0, 1, 1, 0};
    // Bytes 6 and 9 are the only zero ones among the flag bytes 4 to 9, and accordingly flag6 and
    // flag9 are the only flags expected false.
    PlindoInterfaceInfo i = PlindoInterfaceInfo::Decode(info, 6);
    EXPECT_EQ(i.portCount, 3);
    EXPECT_EQ(i.shortestPeriod, 10);
    EXPECT_TRUE(i.periodInMilliseconds && i.calibrationRecords && i.logFiles && i.clock && i.datalogger);
    EXPECT_FALSE(i.flag6 || i.flag9);
}

TEST(PlindoDriverRecords, RegionalSettingsFromTheLocale) {
    struct Case {
        const char16_t* decimal;
        const char16_t* date;
        const char16_t* time;
        std::vector<uint16_t> want;
    };
    // The fields are decimal, time and date separator, then the date order (0 month first, 1 day
    // first, 2 year first) and 1 for a 24-hour clock. For "M/d/yyyy" with "h:mm:ss tt" that gives
    // '/' and 0, 0; an empty decimal separator falls back to '.'.
    const Case cases[] = {
        {u",", u"dd.MM.yyyy", u"HH:mm:ss", {u',', u':', u'.', 1, 1}},
        {u".", u"M/d/yyyy", u"h:mm:ss tt", {u'.', u':', u'/', 0, 0}},
        {u"", u"yyyy-MM-dd", u"HH.mm", {u'.', u'.', u'-', 2, 1}},
        {u".", u"", u"", {u'.', u':', u'/', 0, 0}},  // nothing to go by: the defaults
    };
    for (const Case& c : cases) {
        platform::LocaleInfo loc;
        loc.decimalSeparator = c.decimal;
        loc.shortDateFormat = c.date;
        loc.timeFormat = c.time;
        platform::SetUserLocale(loc);
        uint16_t fields[5];
        BuildPlindoRegionalSettings(fields);
        EXPECT_EQ(std::vector<uint16_t>(fields, fields + 5), c.want) << std::u16string(c.date).size();
    }
    // The locale is global, so the last case would otherwise leak into later tests.
    platform::ResetLocales();
}

// The parser alone, fed block by block.
TEST(PlindoDriverParser, FramesSplitAnywhere) {
    // `error` is what the last Parse call made must return, and `want` has one entry for each of
    // the `ports` buffers.
    struct Case {
        const char* name;
        int ports;
        std::vector<Bytes> blocks;
        int32_t error;
        std::vector<Bytes> want;  // per port
    };
    // A frame is C3, the port, the payload length low byte first, then the payload. In "cut in the
    // length" the first block ends after the low byte 2, the next brings the high byte 0 and the
    // sample 7, the third the sample 8, so the parser has to carry its position over from call to
    // call.
    const Case cases[] = {
        {"header then payload", 2, {{0xC3, 1, 5, 0}, {1, 2, 3, 4, 5, 0xC3}}, 0, {{}, {1, 2, 3, 4, 5}}},
        {"cut in the length", 2, {{0xC3, 0, 2}, {0, 7}, {8, 0xC3, 1, 1, 0, 9}}, 0, {{7, 8}, {9}}},
        {"empty frame", 2, {{0xC3, 0, 0, 0, 0xC3, 1, 1, 0, 4}}, 0, {{}, {4}}},
        {"port without buffer", 2, {{0xC3, 0, 1, 0, 6, 0xC3, 3, 1, 0, 7, 0xC3}}, kPlindoStreamBadPort, {{6}, {}}},
        {"lost sync", 2, {{0x00, 0xC3, 0, 1, 0, 6}}, kPlindoStreamLostSync, {{}, {}}},
        {"sync lost later", 3, {{0xC3, 2, 1, 0, 5, 0xC4}}, kPlindoStreamLostSync, {{}, {}, {5}}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<RingBuffer>> owned;
        // Entries from c.ports up stay null, which is how port 3 of "port without buffer" comes to
        // be refused. 64 bytes are more than any case stores, so no overrun can occur.
        RingBuffer* buffers[kPlindoMaxPorts] = {};
        for (int p = 0; p < c.ports; ++p) {
            owned.push_back(std::make_unique<RingBuffer>(64));
            buffers[p] = owned.back().get();
        }
        // A new parser for each case, because it keeps the state of an unfinished frame.
        PlindoFrameParser parser;
        int32_t error = 0;
        for (const Bytes& b : c.blocks) {
            // The callback stores a payload piece in its port's buffer. Pieces of one frame can
            // come from different calls and must arrive in order.
            error = parser.Parse(b.data(), int(b.size()), c.ports, buffers, [&](int port, const uint8_t* x, int n) {
                return buffers[port]->Write(x, n) ? 0 : kPlindoStreamOverrun;
            });
            if (error) break;
        }
        EXPECT_EQ(error, c.error) << c.name;
        for (int p = 0; p < c.ports; ++p) {
            // Reads up to the full capacity and compares the exact result, so a header byte or a
            // sample after the error that got stored would show.
            Bytes got(64);
            int n = 0;
            buffers[p]->Read(got.data(), 64, &n, 1);
            got.resize(size_t(n));
            EXPECT_EQ(got, c.want[size_t(p)]) << c.name << " port " << p;
        }
    }
}

TEST_F(PlindoDriverTest, ReaderThreadSplitsScriptedReads) {
    PlindoDriver d(true);
    Prepare(d, 2);
    {
        std::lock_guard lock(device_->m);
        // The script cuts one frame between header and payload and the next inside its payload,
        // with the higher port first. It is in place before the start, so the first read already
        // finds it.
        device_->stream = {{0xC3, 1, 5, 0}, {1, 2, 3, 4, 5}, {0xC3, 0, 2, 0, 9}, {8}};
    }
    const uint16_t starts[2] = {100, 200};
    ASSERT_TRUE(d.StartStreaming(starts));
    ASSERT_TRUE(device_->WaitDrained(d));
    EXPECT_TRUE(d.IsStreaming());
    EXPECT_EQ(Drain(d, 1), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(Drain(d, 0), (Bytes{9, 8}));
    // The start request carried both start frames.
    auto start = Requests(130);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].value, 0);
    // One 16-bit start frame per port in port order, low byte first. With several ports they
    // travel as data and the request's value stays 0.
    EXPECT_EQ(start[0].data, (Bytes{100, 0, 200, 0}));

    // A frame for port 3 ends the stream; what came before stays readable, the rest is not parsed.
    {
        std::lock_guard lock(device_->m);
        // The reader is running now, so the lock is essential. 7 is stored for port 0, port 3 has
        // no buffer, and the sample 2 behind it must not turn up.
        device_->stream = {{0xC3, 0, 1, 0, 7, 0xC3, 3, 1, 0, 1, 0xC3, 0, 1, 0, 2}};
    }
    ASSERT_TRUE(device_->WaitDrained(d));
    EXPECT_FALSE(d.IsStreaming());
    EXPECT_EQ(d.GetStreamError(), kPlindoStreamBadPort);
    // Starts at -1 so that a call which leaves the count alone cannot pass for one that reported a
    // number.
    int count = -1;
    uint8_t byte = 0;
    // Succeeds although the stream has ended, because a stored byte is still there.
    EXPECT_TRUE(d.ReadChannelData(0, &byte, 1, 1, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(byte, 7);
    EXPECT_FALSE(d.ReadChannelData(0, &byte, 1, 1, &count));  // nothing more, and the stream ended
    EXPECT_FALSE(d.ReadChannelData(5, &byte, 1, 1, &count));

    // A new start clears the error; a first byte other than C3 ends it with -2.
    {
        std::lock_guard lock(device_->m);
        device_->stream = {{0x00, 0xC3}};
    }
    ASSERT_TRUE(d.StartStreaming(starts));
    ASSERT_TRUE(device_->WaitDrained(d));
    EXPECT_EQ(d.GetStreamError(), kPlindoStreamLostSync);
}

TEST_F(PlindoDriverTest, FullRingBufferAndFailedReadsEndTheStream) {
    PlindoDriver d(true);
    Prepare(d, 1);
    // One port: bare samples; more than the buffer holds is an overrun, the stored bytes stay.
    {
        std::lock_guard lock(device_->m);
        // One block more than the buffer holds. Each block is filled with its own number, so the
        // first and last stored bytes show which blocks got in.
        for (int i = 0; i < kPlindoRingBufferSize / 4096 + 1; ++i) device_->stream.push_back(Bytes(4096, uint8_t(i)));
    }
    // Reaches above the 11 bits the request carries: 0x1234 & 0x7FF = 0x234.
    const uint16_t start = 0x1234;
    ASSERT_TRUE(d.StartStreaming(&start));
    ASSERT_TRUE(device_->WaitDrained(d));
    EXPECT_EQ(d.GetStreamError(), kPlindoStreamOverrun);
    Bytes all = Drain(d, 0);
    ASSERT_EQ(all.size(), size_t(kPlindoRingBufferSize));
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all.back(), kPlindoRingBufferSize / 4096 - 1);
    EXPECT_EQ(Requests(130).back().value, 0x234);  // one port: the start frame's 11 bits, no data
    EXPECT_TRUE(Requests(130).back().data.empty());

    // A failed read asks for the status: its byte 0 becomes the error, else -1.
    for (auto [statusByte, want] : {std::pair<int, int32_t>{5, 5}, {-1, kPlindoStreamNoStatus}}) {
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by name.
        device_->handlers[241] = [status = statusByte](const Sent&, Bytes& out, uint32_t* r) -> uint32_t {
            if (status < 0) return dev::kUsbErrorGenFailure;
            return Reply({uint8_t(status)}, out, r);
        };
        {
            std::lock_guard lock(device_->m);
            // The overrun run took every block, so the script is empty and the first read after
            // the start fails. The flag stays set for the second round.
            device_->failWhenDrained = true;
        }
        ASSERT_TRUE(d.StartStreaming(&start));
        ASSERT_TRUE(device_->WaitDrained(d));
        // WaitDrained returns as soon as the failing read is counted, which is before the driver
        // has fetched the status. The error may be checked only after the streaming flag has
        // fallen.
        testsupport::HangBound hang;
        while (d.IsStreaming() && !hang.Passed()) std::this_thread::yield();
        // The reader sets the error before it clears the flag.
        EXPECT_EQ(d.GetStreamError(), want);
    }
}

TEST_F(PlindoDriverTest, StartRightAfterStopKeepsTheNewStream) {
    // The reader is inside a read while the user stops and starts again; that read's outcome belongs
    // to the stopped stream and must not end the new one.
    GatedLinks gate(backend_);
    // Has to happen before the driver opens its link, since only channels opened through the gate
    // can be held. The gate is declared outside the loop and so outlives each driver.
    dev::SetUsbLinkBackend(&gate);
    for (bool readFails : {false, true}) {
        SCOPED_TRACE(readFails ? "the pending read fails" : "the pending read answers nothing");
        PlindoDriver d(true);
        Prepare(d, 1);
        const uint16_t start = 10;
        ASSERT_TRUE(d.StartStreaming(&start));
        {
            std::unique_lock lock(gate.m);
            // Closing the gate only after the start and then waiting for `parked` makes sure that
            // the reader is inside a read, not between two, when the stop comes.
            gate.closed = true;
            gate.fail = readFails;
            ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate.parked; }));
        }
        // Both calls have to return while the read is still held, as the gate opens only after
        // them. A stop that waited for the pending read would hang here.
        ASSERT_TRUE(d.StopStreaming(0, 0));
        ASSERT_TRUE(d.StartStreaming(&start));
        {
            std::lock_guard lock(gate.m);
            gate.closed = false;
            gate.cv.notify_all();
        }
        // The released read never reached the device, so the empty read counted here is a later
        // one, made for the new stream. WaitDrained is also content with an ended stream, hence
        // the IsStreaming check below.
        ASSERT_TRUE(device_->WaitDrained(d));
        {
            std::lock_guard lock(device_->m);
            // With one port there are no frame headers; the three bytes are samples as they stand.
            device_->stream = {{4, 5, 6}};
        }
        ASSERT_TRUE(device_->WaitDrained(d));
        EXPECT_TRUE(d.IsStreaming());
        EXPECT_EQ(d.GetStreamError(), 0);
        EXPECT_EQ(Drain(d, 0), (Bytes{4, 5, 6}));
        ASSERT_TRUE(d.StopStreaming(0, 0));
    }
}

TEST_F(PlindoDriverTest, StartStopAndBuffers) {
    PlindoDriver d(false);
    Prepare(d, 3);
    // 0xFFFF leaves a port out. With all three left out the start succeeds without sending
    // anything and no stream runs, whereas a null array is refused.
    const uint16_t none[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_TRUE(d.StartStreaming(none));
    EXPECT_TRUE(Requests(130).empty());
    EXPECT_FALSE(d.IsStreaming());
    EXPECT_FALSE(d.StartStreaming(nullptr));
    EXPECT_EQ(d.GetStreamPipe(), 1);

    ASSERT_TRUE(d.ConfigurePort(2, 50, 2, true, true, true, 0));
    // The port travels in the request's index, the settings in the 8-byte block.
    EXPECT_EQ(Requests(129).back().data, (Bytes{50, 0, 2, 0, 1, 1, 1, 0}));
    EXPECT_EQ(Requests(129).back().index, 2);
    EXPECT_EQ(d.GetAlternativePipeFlag(), 1);
    EXPECT_TRUE(d.StopStreaming(1, 0x0FFF));
    // The stop frame is cut to 11 bits as well, 0x0FFF & 0x7FF = 0x7FF, and the first argument
    // becomes the index.
    EXPECT_EQ(Requests(131).back().value, 0x7FF);
    EXPECT_EQ(Requests(131).back().index, 1);

    EXPECT_NE(d.GetRingBuffer(2), nullptr);
    EXPECT_EQ(d.GetRingBuffer(2)->GetCapacity(), kPlindoRingBufferSize);
    // Allocating for fewer ports takes the buffers above the new count away: GetRingBuffer(1)
    // gives null while port 0 still has one.
    EXPECT_TRUE(d.AllocateChannelBuffers(1));
    EXPECT_EQ(d.GetRingBuffer(1), nullptr);
    EXPECT_NE(d.GetRingBuffer(0), nullptr);

    // The simple links are not asked.
    size_t before = Requests(132).size();
    for (uint16_t type : {2, 7}) {
        PlindoInterfaceInfo info;
        ASSERT_TRUE(d.GetInterfaceInfo(&info, type, false));
        EXPECT_EQ(info.portCount, 1);
        EXPECT_EQ(info.shortestPeriod, 1);
        EXPECT_FALSE(info.calibrationRecords || info.logFiles || info.clock || info.datalogger);
    }
    EXPECT_EQ(Requests(132).size(), before);
    EXPECT_EQ(d.GetChannelCount(), 1);
}

TEST_F(PlindoDriverTest, SensorIdAndDataSheet) {
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(1));
    Bytes header;
    // `header` is captured by reference, so assigning to it changes the next answer. It is padded
    // with zeros or cut to the length asked for, which lets one handler serve both the short head
    // and a whole sheet.
    device_->handlers[1] = [&header](const Sent& s, Bytes& out, uint32_t* r) {
        Bytes b = header;
        b.resize(s.data.size(), 0);
        return Reply(b, out, r);
    };
    // Counts the reads of exactly `length` bytes since the start of the test, not since the last
    // call.
    auto reads = [&](size_t length) {
        size_t n = 0;
        for (const Sent& s : Requests(1)) n += s.data.size() == length;
        return n;
    };
    WString message;
    // Not 0, so that a call which has to set the id to 0 is seen to do so.
    uint16_t id = 1;
    struct Case {
        Bytes header;
        uint16_t sensorId;  // of ReadSensorId
        uint16_t sheetId;
        const char16_t* message;
    };
    // The head holds four 16-bit words, low byte first: id, largest size, size and extended size.
    // 0x7000 gives no sensor id but is reported as the sheet's id without a message; a largest
    // size of 3 clears the sheet id, while a size of 0x2001 against a largest size of 0x1000 keeps
    // it.
    const Case cases[] = {
        {{0x00, 0x70, 0x00, 0x10, 50, 0, 0, 0}, 0, 0x7000, u""},
        {{0x01, 0x70, 0x00, 0x10, 50, 0, 0, 0}, 0, 0, u"Read invalid sensor id: 0x7001"},
        {{0x12, 0x00, 3, 0, 50, 0, 0, 0}, 0x12, 0, u"Read invalid maximum datasheet size: 0x0003"},
        {{0x12, 0x00, 0, 0x10, 0x01, 0x20, 0, 0}, 0x12, 0x12, u"Read invalid datasheet size: 0x2001"},
        {{0x12, 0x00, 0, 0x10, 40, 0, 3, 0}, 0x12, 0x12, u""},  // extended below 4 does not count: 40
    };
    for (const Case& c : cases) {
        header = c.header;
        // Cleared each time so that a case expecting no message cannot see the text of the
        // previous one.
        message = u"";
        EXPECT_EQ(d.ReadSensorId(1), c.sensorId);
        EXPECT_EQ(d.ReadSensorDataSheet(1, &id, message), nullptr);
        EXPECT_EQ(id, c.sheetId);
        EXPECT_EQ(message.ToU16(), std::u16string(c.message));
    }
    // 50 in all (46 + 4) is not read; 51 is, once: a sheet that does not parse is retried by the caller.
    header = {0x12, 0x00, 0, 0x10, 46, 0, 4, 0};
    EXPECT_EQ(d.ReadSensorDataSheet(1, &id, message), nullptr);
    // Also covers the cases above: the first two have a size word of 50 and no extension, and no
    // read of 50 bytes was made for them either.
    EXPECT_EQ(reads(50), 0u);
    header = {0x12, 0x00, 0, 0x10, 47, 0, 4, 0};
    EXPECT_EQ(d.ReadSensorDataSheet(1, &id, message), nullptr);
    EXPECT_EQ(reads(51), 1u);
    EXPECT_EQ(message.ToU16(), u"Failed to parse the sensor data sheet.");
    header = {0x12, 0x00, 0, 0x10, 0, 6, 0, 0};  // size word 1536 that does not parse
    // Here a sheet comes back together with a message, so a message alone does not mean failure;
    // the pointer decides.
    EXPECT_NE(d.ReadSensorDataSheet(1, &id, message), nullptr);
    EXPECT_EQ(message.ToU16(), u"Early pilot-run Plindo sensor datasheet error.");
    device_->handlers[1] = [](const Sent&, Bytes&, uint32_t*) { return uint32_t(dev::kUsbErrorGenFailure); };
    EXPECT_EQ(d.ReadSensorDataSheet(1, &id, message), nullptr);
    EXPECT_EQ(message.ToU16(), u"Failed to read the sensor id and data sheet size.");
    EXPECT_EQ(id, 0);
}

TEST_F(PlindoDriverTest, FileRequests) {
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(1));
    // All file requests share code 144 and the value picks the operation. Opening takes two: value
    // 1 sends the record, then value 14 fetches the 16-bit handle.
    device_->handlers[144] = [](const Sent& s, Bytes& out, uint32_t* r) -> uint32_t {
        switch (s.value) {
            case 14: return Reply({0x34, 0x12}, out, r);
            case 10: return s.index == 7 ? Reply({9, 0}, out, r) : Reply({5}, out, r);  // one byte: no more
            // 30 bytes is the shortest record FindFile accepts, the 28 before the name and one
            // name unit; 29 makes it fail.
            case 9: return Reply(Bytes(s.index == 9 ? 30 : 29, 1), out, r);
            default: *r = uint32_t(out.size()); return 0;
        }
    };
    // The next open counts up to 65535, so the two opens below cover the last number and the step
    // after it.
    SetPlindoOpenCounterForTests(65534);
    EXPECT_EQ(d.FileOpen(u"\\settings\\x", 100, 100, true), 0x1234);
    EXPECT_EQ(d.FileOpen(u"ab", 0, 0, false), 0x1234);
    auto opens = Requests(144);
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0].value, 1);
    EXPECT_EQ(opens[0].index, 65535);
    // The path has 11 characters, which with the final 0 makes 12 units of 2 bytes.
    EXPECT_EQ(opens[0].data.size(), 28u + 2 * 12);
    EXPECT_EQ(opens[1].value, 14);
    // The handle is fetched under the same index as the open it belongs to.
    EXPECT_EQ(opens[1].index, 65535);
    EXPECT_EQ(opens[2].index, 1);  // after 65535 the counter goes on at 1
    EXPECT_EQ(opens[2].data, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0,   0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}));

    EXPECT_EQ(d.NextDirectoryEntry(7), 9);
    EXPECT_EQ(d.NextDirectoryEntry(8), 0);
    uint8_t record[kPlindoFileRecordSize];
    EXPECT_TRUE(d.FindFile(9, record));
    EXPECT_FALSE(d.FindFile(8, record));  // 29 bytes
    EXPECT_FALSE(d.FindFile(9, nullptr));
    EXPECT_TRUE(d.FileDelete(u"\\a"));
    // Deleting sends only the name and its final 0, without the record around it.
    EXPECT_EQ(Requests(144).back().data, (Bytes{'\\', 0, 'a', 0, 0, 0}));

    // The marker file: opened for reading, closed, deleted when asked.
    size_t before = Requests(144).size();
    EXPECT_TRUE(d.CheckNewFileMarker(true));
    auto marker = Requests(144);
    // Four requests: open, fetch the handle, close, delete. The close names the handle in its
    // index.
    ASSERT_EQ(marker.size(), before + 4);
    EXPECT_EQ(marker[before].data.size(), 28u + 2 * 22);
    EXPECT_EQ(marker[before + 2].value, 2);
    EXPECT_EQ(marker[before + 2].index, 0x1234);
    EXPECT_EQ(marker[before + 3].value, 15);
    // A handle of 0 means the file was not opened, so the marker counts as absent.
    device_->handlers[144] = [](const Sent& s, Bytes& out, uint32_t* r) -> uint32_t {
        return s.value == 14 ? Reply({0, 0}, out, r) : 0;
    };
    EXPECT_FALSE(d.CheckNewFileMarker(true));
}

TEST_F(PlindoDriverTest, SmallRequests) {
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(1));
    // Version text: min(asked, received) from byte 2, zeros past the reply.
    device_->handlers[242] = [](const Sent&, Bytes& out, uint32_t* r) { return Reply({2, 0xFF, 'F', 'x'}, out, r); };
    int8_t major = 0, minor = 0;
    char text[8];
    std::fill_n(text, 8, 'z');
    ASSERT_TRUE(d.GetVersionBlock(&major, &minor, text, 8));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, -1);
    // The length is passed explicitly because the expected text contains zero bytes, at which a
    // plain literal would end.
    EXPECT_EQ(std::string(text, 8), std::string("Fx\0\0zzzz", 8));  // 4 received: 4 bytes from byte 2

    // Program memory: an Ostro gives no answer; otherwise blank while 0x10000000 reads all 0xFF.
    Bytes memory(64, 0xFF);
    device_->handlers[160] = [&memory](const Sent&, Bytes& out, uint32_t* r) { return Reply(memory, out, r); };
    bool blank = false;
    ASSERT_TRUE(d.IsProgramMemoryBlank(&blank));
    EXPECT_TRUE(blank);
    EXPECT_EQ(Requests(160).back().value, 0);
    // The address 0x10000000 is split: its upper 16 bits, 0x1000, are the index and its lower 16
    // bits, 0, the value.
    EXPECT_EQ(Requests(160).back().index, 0x1000);
    // Changing only the last of the 64 bytes shows that the whole reply is compared, not just its
    // head.
    memory[63] = 0;
    ASSERT_TRUE(d.IsProgramMemoryBlank(&blank));
    EXPECT_FALSE(blank);
    // With a major version of 1 the call itself returns false, which differs from the answer "not
    // blank" above.
    device_->handlers[242] = [](const Sent&, Bytes& out, uint32_t* r) { return Reply({1, 0, 'G'}, out, r); };
    EXPECT_FALSE(d.IsProgramMemoryBlank(&blank));

    // Clock: a 6- or 12-byte reply only.
    for (auto [replySize, ok] : {std::pair<size_t, bool>{6, true}, {12, true}, {8, false}}) {
        device_->handlers[139] = [size = replySize](const Sent& s, Bytes& out, uint32_t* r) -> uint32_t {
            // Setting and reading the clock share code 139, so the handler has to tell them apart.
            // The last one installed also serves the SetClock below.
            if (!s.in) return 0;
            return Reply(Bytes(size, 1), out, r);
        };
        uint32_t time = 0;
        EXPECT_EQ(d.GetClock(&time), ok) << replySize;
    }
    ASSERT_TRUE(d.SetClock(0x0FFF, 0x01020304));
    EXPECT_EQ(Requests(139).back().value, 0x7FF);
    EXPECT_EQ(Requests(139).back().data, (Bytes{4, 3, 2, 1, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Calibration values: 16.16, truncated toward zero.
    const double values[2] = {1.5, -0.00001};
    ASSERT_TRUE(d.WriteCalibrationValues(2, 3, values, 2));
    // 1.5 * 65536 = 98304 = 0x18000, low byte first. -0.00001 * 65536 is about -0.66 and becomes
    // 0; rounding down would give -1, four bytes of 0xFF.
    EXPECT_EQ(Requests(142).back().data, (Bytes{0, 0x80, 1, 0, 0, 0, 0, 0}));
    // Read as a signed number 0xFFFE8000 is -98304, and divided by 65536 that is -1.5.
    device_->handlers[142] = [](const Sent&, Bytes& out, uint32_t* r) { return Reply({0, 0x80, 0xFE, 0xFF}, out, r); };
    double back = 0;
    ASSERT_TRUE(d.ReadCalibrationValues(2, 3, &back, 1));
    EXPECT_EQ(back, -1.5);
    EXPECT_FALSE(d.ReadCalibrationRecord(0, nullptr));

    // Writing a datasheet with id and largest size patches the image's head.
    const uint8_t image[8] = {9, 9, 9, 9, 9, 9, 7, 7};
    ASSERT_TRUE(d.WriteSensorMemory(0, image, 8, 0x101, 0x200));
    // Id, largest size and length replace the first six bytes, low byte first; the rest of the
    // image is sent unchanged. The caller's array is const and stays as it was.
    EXPECT_EQ(Requests(2).back().data, (Bytes{1, 1, 0, 2, 8, 0, 7, 7}));

    // Loader addresses: bits 0-15 in the value, the sub-command and bits 16-23 in the index.
    uint8_t header[8];
    d.LoaderRequestIn(0x04, 0x10000, header, 8);
    EXPECT_EQ(Requests(251).back().value, 0);
    // 0x10000 has 0 in its low 16 bits and 1 in bits 16-23, so the value is 0 and the index 0x04
    // followed by 0x01.
    EXPECT_EQ(Requests(251).back().index, 0x0401);
    device_->handlers[251] = [](const Sent&, Bytes& out, uint32_t* r) {
        // Each version is a pair of bytes, the first in the low half and the second in the high
        // half: 1, 2 becomes 0x00020001.
        return Reply({0x01, 0x02, 0x03, 0x04, 5, 6}, out, r);
    };
    uint32_t firmware = 0, fpga = 0, power = 0;
    ASSERT_TRUE(d.GetComponentVersions(&firmware, &fpga, &power));
    EXPECT_EQ(firmware, 0x20001u);
    EXPECT_EQ(fpga, 0x40003u);
    uint16_t number = 0;
    ASSERT_TRUE(d.ReadLoaderNumber(0, &number));
    EXPECT_EQ(number, 0x0102);  // high byte first
    ASSERT_TRUE(d.HoldController(true));
    EXPECT_EQ(Requests(160).back().value, 0x7F92);
    // The handler for code 160 is still the memory one and writes into the buffer, but the record
    // was taken before it ran and shows the byte the driver sent.
    EXPECT_EQ(Requests(160).back().data, (Bytes{1}));
}

TEST_F(PlindoDriverTest, JtagShiftInPasses) {
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(1));
    // TDO echoes the pass number in every bit of its first byte.
    int pass = 0;
    // Code 246 fetches the captured bits once per pass, so counting its calls tells the passes
    // apart.
    device_->handlers[246] = [&pass](const Sent&, Bytes& out, uint32_t* r) {
        ++pass;
        Bytes b(out.size(), 0);
        b[0] = pass == 3 ? 0x05 : 0x01;
        return Reply(b, out, r);
    };
    // 300 bits need 37.5 bytes, hence 38. The two inputs share no value (0 to 37 and 0x80 to
    // 0xA5), so a swapped or shifted copy would show.
    Bytes first(38), second(38);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = uint8_t(i);
        second[i] = uint8_t(0x80 + i);
    }
    Bytes capture(38, 0xEE);
    ASSERT_TRUE(d.JtagShift(300, first.data(), second.data(), capture.data()));
    auto shifts = Requests(245);
    ASSERT_EQ(shifts.size(), 3u);
    // A pass takes at most 128 clocks: 128 + 128 + 44 = 300. The last one needs 44 / 8 = 5.5,
    // rounded up to 6 bytes.
    const uint16_t clocks[3] = {128, 128, 44};
    const size_t offsets[3] = {0, 16, 32};
    const size_t lengths[3] = {16, 16, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shifts[size_t(i)].value, clocks[i]);
        // The packet keeps its 32 bytes even for a short pass: the first input from byte 0, the
        // second from byte 16, zeros in between and after.
        ASSERT_EQ(shifts[size_t(i)].data.size(), 32u);
        Bytes want(32, 0);
        std::copy_n(first.begin() + long(offsets[i]), lengths[i], want.begin());
        std::copy_n(second.begin() + long(offsets[i]), lengths[i], want.begin() + 16);
        EXPECT_EQ(shifts[size_t(i)].data, want) << i;
        EXPECT_EQ(Requests(246)[size_t(i)].data.size(), lengths[i]);
    }
    // Captured bits one by one: bit 0 of each pass at bits 0, 128, 256; bit 2 of the last at 258.
    EXPECT_EQ(capture[0], 0x01);
    EXPECT_EQ(capture[16], 0x01);
    EXPECT_EQ(capture[32], 0x05);
    // The shift ends in the middle of byte 37: its low four bits become 0 while the high four keep
    // the E of the 0xEE filled in before.
    EXPECT_EQ(capture[37], 0xE0);  // bits 296..299 captured as 0; bits past the shift untouched
    EXPECT_FALSE(d.JtagShift(0, first.data(), second.data(), nullptr));
    EXPECT_FALSE(d.JtagShift(8, nullptr, second.data(), nullptr));
}

}  // namespace
