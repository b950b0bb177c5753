// The GPS receiver and spectrometer drivers against a scripted device: every transfer they make, byte
// for byte, and what they make of the answers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/platform/usb_gps.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_printer.h"
#include "fw/platform/usb_spectrometer.h"
#include "platform/bytes.h"

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

// Records every transfer; IN transfers take the next queued answer of their endpoint (control
// transfers: zeros when none is queued; others: a stall).
class ScriptedDevice : public UsbTransport {
public:
    // One transfer as the driver asked for it. An empty setup means there was no setup packet, and
    // data is kept for OUT transfers only.
    struct Sent {
        uint8_t endpoint;
        Bytes setup;
        bool in;
        Bytes data;
    };
    // The call is recorded before it is answered, so a read that stalls still appears in sent and
    // can be counted.
    int Transfer(int, uint32_t, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data, uint32_t length,
                 uint32_t* count) override {
        // Setup packets are eight bytes by the USB standard. The bytes are copied, since the
        // driver's buffers need not outlive the call.
        sent.push_back({endpoint, setup ? Bytes(setup, setup + 8) : Bytes(), in,
                        in || !data ? Bytes() : Bytes(data, data + length)});
        *count = 0;
        if (!in) {
            *count = length;
            return UsbTransfer::kOk;
        }
        // Requests with a setup packet share queue 0, whichever endpoint was given. Indexing the
        // map creates an empty queue for an endpoint nobody scripted.
        auto& queue = answers[setup ? 0 : endpoint];
        if (queue.empty()) {
            if (!setup) return UsbTransfer::kStall;
            std::memset(data, 0, length);
            *count = length;
            return UsbTransfer::kOk;
        }
        // Copied out before pop_front, which destroys the element. When an answer is longer than
        // the read, its rest is dropped and does not reach the next read.
        const Bytes a = queue.front();
        queue.pop_front();
        *count = std::min<uint32_t>(uint32_t(a.size()), length);
        std::memcpy(data, a.data(), *count);
        return UsbTransfer::kOk;
    }
    // The OUT transfers on one endpoint without a setup packet, in the order sent, so control
    // traffic does not shift the indexes the tests use.
    std::vector<Sent> Outs(uint8_t endpoint) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (!s.in && s.endpoint == endpoint && s.setup.empty()) out.push_back(s);
        return out;
    }
    std::vector<Sent> sent;
    std::map<uint8_t, std::deque<Bytes>> answers;
};

class FwUsbClass : public ::testing::Test {
protected:
    // The transport is a global pointer to a member, so it is set before a test makes a driver and
    // cleared before the member goes.
    FwUsbClass() { SetUsbTransport(&device); }
    ~FwUsbClass() override { SetUsbTransport(nullptr); }

    // Builds a driver with its pipes but does not start it, so a test can set more fields first.
    // maxPacket applies to the default pipe alone; the others get 64.
    template <class Driver>
    std::unique_ptr<Driver> Make(uint16_t vendor, uint16_t product, std::initializer_list<uint8_t> endpoints,
                                 uint16_t maxPacket = 64) {
        auto d = std::make_unique<Driver>();
        d->controller = &UsbController::Sie(1);
        d->vendor = vendor;
        d->product = product;
        d->AddPipe(0, UsbDevice::kControl, maxPacket, 0);
        // Bit 7 of an endpoint address marks the direction to the host. 0x83 is made the interrupt
        // pipe and the others are bulk.
        for (uint8_t e : endpoints) d->AddPipe(e, e == 0x83 ? UsbDevice::kInterrupt : UsbDevice::kBulk, 64, 0);
        return d;
    }
    ScriptedDevice device;
};

using FwUsbGps = FwUsbClass;

// Lays out the eight bytes in the standard's order, words low byte first: (0xC0, 1, 0x8484, 0, 1)
// becomes C0 01 84 84 00 00 01 00.
Bytes SetupPacket(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    Bytes s = {type, request};
    platform::AppendLe16(s, value);
    platform::AppendLe16(s, index);
    platform::AppendLe16(s, length);
    return s;
}

TEST_F(FwUsbGps, BridgeStartUpByteForByte) {
    auto gps = Make<UsbGpsReceiver>(0x067B, 0x2303, {0x83, 0x02, 0x81});
    gps->deviceClass = 0;
    gps->Start();
    EXPECT_EQ(gps->bridgeType(), 2);  // the default pipe's packet is 64
    // The order counts as much as the content, since the comparison goes index by index. Entries
    // 11 and 12 address the two IN endpoints given to Make, and entry 13 is the one whose data is
    // checked below.
    const std::vector<Bytes> expected = {
        SetupPacket(0xC0, 1, 0x8484, 0, 1), SetupPacket(0x40, 1, 0x0404, 0, 0), SetupPacket(0xC0, 1, 0x8484, 0, 1),
        SetupPacket(0xC0, 1, 0x8383, 0, 1), SetupPacket(0xC0, 1, 0x8484, 0, 1), SetupPacket(0x40, 1, 0x0404, 1, 0),
        SetupPacket(0xC0, 1, 0x8484, 0, 1), SetupPacket(0xC0, 1, 0x8383, 0, 1), SetupPacket(0x40, 1, 0, 1, 0),
        SetupPacket(0x40, 1, 1, 0, 0),      SetupPacket(0x40, 1, 2, 0x44, 0),   SetupPacket(0x02, 1, 0, 0x81, 0),
        SetupPacket(0x02, 1, 0, 0x83, 0),   SetupPacket(0x21, 0x20, 0, 0, 7),   SetupPacket(0x21, 0x22, 3, 0, 0),
    };
    // Stops the test on a different count, so the loop and the fixed index 13 below stay within
    // the list.
    ASSERT_EQ(device.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(device.sent[i].setup, expected[i]) << i;
    // The rate is four bytes, low byte first: 4800 is 0x12C0, sent as C0 12 00 00.
    EXPECT_EQ(device.sent[13].data, Bytes({0xC0, 0x12, 0x00, 0x00, 0, 0, 8}));  // 4800, 1 stop, no parity, 8 bits

    // Class 2 gives type 0 even with a 64-byte packet; otherwise a packet of 64 gives type 2, as
    // above. With a smaller packet, classes 0 and 255 give type 1 and class 7 gives type 0.
    struct Case {
        uint16_t deviceClass, maxPacket;
        int type;
    } cases[] = {{2, 64, 0}, {0, 8, 1}, {255, 8, 1}, {7, 8, 0}};
    for (const Case& c : cases) {
        device.sent.clear();
        auto other = Make<UsbGpsReceiver>(0x067B, 0x2303, {0x02, 0x81}, c.maxPacket);
        other->deviceClass = c.deviceClass;
        other->Start();
        EXPECT_EQ(other->bridgeType(), c.type) << c.deviceClass;
        // Entry 10 of the start-up is the one that depends on the type. It comes before the
        // endpoint requests, so leaving out the interrupt pipe does not move it.
        EXPECT_EQ(device.sent[10].setup, SetupPacket(0x40, 1, 2, c.type == 2 ? 0x44 : 0x24, 0));
    }
}

TEST_F(FwUsbGps, SplitterKeepsTheLatestOfEachKind) {
    // One state shared with the driver, and its slots keep their text from line to line, so the
    // checks rely on the order of the feeds.
    GpsSentences& g = GpsState();
    const auto feed = [&](const std::string& bytes) {
        for (char c : bytes) g.Feed(uint8_t(c));
    };
    // Kinds have fixed slots: VTG 0, GSA 1, GGA 2, GSV 3, RMC 4, and 5 for whatever matches none
    // of these. A line feed alone ends a sentence.
    feed("$GPGGA,123519,4807.038,N\n");
    EXPECT_EQ(g.Slot(2), WString(u"$GPGGA,123519,4807.038,N"));
    feed("$GPRMC,1\r\n");  // CR ends it, LF finds nothing
    EXPECT_EQ(g.Slot(4), WString(u"$GPRMC,1"));
    EXPECT_TRUE(g.Slot(5).IsEmpty());
    feed("junk$GPVTG,x\r");  // bytes before the "$" are dropped
    EXPECT_EQ(g.Slot(0), WString(u"$GPVTG,x"));
    feed("noise\n");  // no "$" at all: the sixth slot
    EXPECT_EQ(g.Slot(5), WString(u"noise"));
    // An unknown kind goes to the sixth slot too and replaces the text before it.
    feed("$GPXYZ,1\n");
    EXPECT_EQ(g.Slot(5), WString(u"$GPXYZ,1"));
    const std::string wide = "$GPGSV," + std::string(73, '7');  // 80 characters
    feed(wide + "\n");
    // A slot keeps the first 50 characters, here the 7 of the name and comma and 43 sevens; the
    // rest is cut.
    EXPECT_EQ(g.Slot(3).GetLength(), 50);
    EXPECT_EQ(g.Slot(3), WString(std::u16string(wide.begin(), wide.begin() + 50).c_str()));
    feed("$GPGG\n");  // shorter than a kind's name
    EXPECT_EQ(g.Slot(5), WString(u"$GPGG"));
}

TEST_F(FwUsbGps, PollKeepsTwentyReadsAndFeedsWhatCame) {
    auto gps = Make<UsbGpsReceiver>(0x067B, 0x2303, {0x83, 0x02, 0x81});
    gps->Start();
    // Drops the start-up transfers so that the count below covers this one Poll.
    device.sent.clear();
    // One sentence split over two reads: the splitter has to keep the unfinished "$GPG" until the
    // rest arrives.
    device.answers[0x81] = {{'$', 'G', 'P', 'G'}, {'S', 'A', ',', '3', '\r', '\n'}};
    device.answers[0x83] = {Bytes(10, 0)};
    gps->Poll();
    EXPECT_EQ(GpsState().Slot(1), WString(u"$GPGSA,3"));
    EXPECT_EQ(GpsState().goodReads, 2u);
    EXPECT_EQ(GpsState().failedReads, 18u);  // the device stalled the other 18
    EXPECT_EQ(GpsState().notifications, 1u);
    int reads = 0;
    for (const auto& s : device.sent) reads += s.endpoint == 0x81 ? 1 : 0;
    // Two answered and 18 stalled reads make 20, so a stall does not end the round early.
    EXPECT_EQ(reads, 20);
}

using FwUsbSpectrometer = FwUsbClass;

TEST_F(FwUsbSpectrometer, IntegrationTimeByProduct) {
    struct Case {
        uint16_t product;
        uint8_t commandEndpoint;
        Bytes bytes;
    } cases[] = {
        {0x1002, 0x02, {0x02, 0x64, 0x00}},
        {0x1014, 0x02, {0x02, 0x64, 0x00}},
        {0x1022, 0x01, {0x02, 0xA0, 0x86, 0x01, 0x00}},
        {0x1012, 0x01, {0x02, 0xA0, 0x86, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        device.sent.clear();
        // All products get the same endpoints, so the command endpoint can differ only through the
        // product number.
        auto s = Make<UsbSpectrometer>(0x2457, c.product, {0x01, 0x02, 0x81, 0x82, 0x87});
        s->Start();
        // Start sends commands of its own, which would otherwise be counted with the one under
        // test.
        device.sent.clear();
        ASSERT_TRUE(s->SetIntegrationTime(100000));
        ASSERT_EQ(device.Outs(c.commandEndpoint).size(), 1u);
        // The same time in two forms: two products take 16 bits in units a thousand times larger,
        // 100 = 0x0064, and the other two take all of 100000 = 0x000186A0 in 32 bits, low byte
        // first.
        EXPECT_EQ(device.Outs(c.commandEndpoint)[0].data, c.bytes) << std::hex << c.product;
    }
}

TEST_F(FwUsbSpectrometer, StartInitialisesAndHandsItselfToTheSensor) {
    // The hooks are lambdas without captures, so what they see is kept in statics, which they can
    // reach directly.
    static std::vector<std::u16string> progress;
    static UsbSpectrometer* attached = nullptr;
    static int detached = 0;
    progress.clear();
    PlatformHooks& hooks = Kernel().hooks;
    hooks.beginProgress = [](const char16_t* title, const char16_t* text, int32_t total) {
        progress.push_back(title);
        progress.push_back(text);
        // True only if the driver announces a total of five steps.
        return total == 5;
    };
    hooks.stepProgress = [](int32_t, const char16_t*) { return true; };
    hooks.spectrometerAttached = [](UsbSpectrometer* s) { attached = s; };
    hooks.spectrometerDetached = [] { ++detached; };
    auto s = Make<UsbSpectrometer>(0x2457, 0x1022, {0x01, 0x81, 0x82});
    s->Start();
    EXPECT_EQ(progress, (std::vector<std::u16string>{u"Ocean Optics", u"Initializing..."}));
    const auto commands = device.Outs(0x01);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].data, Bytes({0x01}));
    EXPECT_EQ(commands[1].data, Bytes({0x03, 0x02}));
    EXPECT_EQ(s->pixels(), 3840);
    EXPECT_EQ(attached, s.get());
    EXPECT_EQ(CurrentSpectrometer(), s.get());
    EXPECT_TRUE(SpectrometerLampOn());
    // Detaching clears the current spectrometer and calls the hook at once, while the object
    // itself lives on until the test ends.
    s->Detach();
    EXPECT_EQ(CurrentSpectrometer(), nullptr);
    EXPECT_EQ(detached, 1);
}

// The count is in words, so 512 of them fill a 1024-byte chunk.
Bytes Words(uint32_t count, uint16_t word) {
    Bytes b;
    for (uint32_t i = 0; i < count; ++i) platform::AppendLe16(b, word);
    return b;
}

TEST_F(FwUsbSpectrometer, SpectrumReadOut) {
    auto s = Make<UsbSpectrometer>(0x2457, 0x1012, {0x01, 0x81, 0x82});
    s->Start();
    // Starts at 5 rather than 0 to show whether a read adds to the values already there, as the
    // call with true is expected to do.
    std::vector<float> values(3840, 5.0f);
    device.sent.clear();
    EXPECT_FALSE(s->ReadSpectrum(values.data(), false));  // nothing requested
    EXPECT_TRUE(device.sent.empty());

    ASSERT_TRUE(s->RequestSpectrum());
    EXPECT_EQ(device.Outs(0x01).back().data, Bytes({0x09}));
    EXPECT_EQ(device.Outs(0x01)[1].data, Bytes({0x0A, 0x00, 0x00}));  // trigger mode 0 before it
    // Seven full chunks and a 512-byte one; the first word 0x2000, the second 0x1FFF.
    Bytes first = Words(512, 0x2005);
    platform::StoreLe16(first.data(), 0x2000);
    platform::StoreLe16(first.data() + 2, 0x1FFF);
    device.answers[0x82].push_back(first);
    for (int i = 1; i < 7; ++i) device.answers[0x82].push_back(Words(512, 0x2005));
    // 7 * 512 + 256 = 3840 words, one for each pixel; a single byte after them ends the spectrum.
    device.answers[0x82].push_back(Words(256, 0x2005));
    device.answers[0x82].push_back({0x77});
    ASSERT_TRUE(s->ReadSpectrum(values.data(), true));
    EXPECT_EQ(values[0], 5.0f + 0);
    // For this product the bit 0x2000 comes inverted: 0x2000 reads as 0, 0x1FFF as 0x3FFF and
    // 0x2005 as 5.
    EXPECT_EQ(values[1], 5.0f + 0x3FFF);
    EXPECT_EQ(values[3839], 5.0f + 5);

    // A chunk short of 1024 bytes fails the read, as does a missing end byte.
    device.answers[0x82] = {Words(512, 0x2001), Words(511, 0x2001)};
    EXPECT_FALSE(s->ReadSpectrum(values.data(), false));
    device.answers[0x82].clear();
    // All 3840 words are queued this time, and just the byte after them is left out.
    for (int i = 0; i < 7; ++i) device.answers[0x82].push_back(Words(512, 0x2001));
    device.answers[0x82].push_back(Words(256, 0x2001));
    EXPECT_FALSE(s->ReadSpectrum(values.data(), false));
}

TEST_F(FwUsbSpectrometer, SplitPacketsAndWavelengths) {
    auto s = Make<UsbSpectrometer>(0x2457, 0x1002, {0x02, 0x82, 0x87});
    s->Start();
    ASSERT_TRUE(s->RequestSpectrum());
    // This product sends eight pairs of 64-byte packets in a chunk, first the low bytes of 64
    // pixels and then their high bytes, so a value has to be put together from two places 64 bytes
    // apart.
    Bytes chunk(1024);
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 64; ++i) {
            chunk[p * 128 + i] = uint8_t(i);       // low bytes
            chunk[p * 128 + 64 + i] = uint8_t(p);  // high bytes
        }
    // Four chunks of 512 pixels make the 2048 values.
    for (int i = 0; i < 4; ++i) device.answers[0x82].push_back(chunk);
    device.answers[0x82].push_back({0});
    std::vector<float> values(2048);
    ASSERT_TRUE(s->ReadSpectrum(values.data(), false));
    EXPECT_EQ(values[0], 0.0f);
    // Pixel 65 is entry 1 of pair 1: low byte 1 and high byte 1 give 0x0101. No bit is inverted
    // for this product.
    EXPECT_EQ(values[65], float(0x0101));
    EXPECT_EQ(values[511], float(0x0700 + 63));
    EXPECT_EQ(values[512], 0.0f);

    // Slots 1..4: the text in bytes 2..17.
    const auto slot = [](uint8_t n, const std::string& text) {
        // The answer repeats the command byte and the slot number, then carries the text, padded
        // with zeros to 20 bytes.
        Bytes b = {0x05, n};
        b.insert(b.end(), text.begin(), text.end());
        b.resize(20, 0);
        return b;
    };
    device.sent.clear();
    // The slots hold the coefficients of a cubic in the pixel number, constant term first. Pixel
    // 1000 gives 339.5 + 370 - 15 + 2 = 696.5.
    device.answers[0x87] = {slot(1, "339.5"), slot(2, "0.37"), slot(3, "-1.5e-05"), slot(4, "2e-09")};
    std::vector<float> wavelengths(2048);
    ASSERT_TRUE(s->ReadWavelengths(wavelengths.data()));
    EXPECT_EQ(device.Outs(0x02)[0].data, Bytes({0x05, 0x01}));
    EXPECT_FLOAT_EQ(wavelengths[0], 339.5f);
    const double x = 1000;
    EXPECT_FLOAT_EQ(wavelengths[1000], float(339.5 + 0.37 * x - 1.5e-05 * x * x + 2e-09 * x * x * x));
    // All four coefficients are needed, so one slot without an answer fails the whole read.
    device.answers[0x87] = {slot(1, "1"), slot(2, "1")};
    EXPECT_FALSE(s->ReadWavelengths(wavelengths.data()));  // slot 3 does not answer

    WString text;
    device.answers[0x87] = {slot(9, std::string(18, 'A'))};
    ASSERT_TRUE(s->ReadInfoSlot(9, text));
    EXPECT_EQ(text.GetLength(), 16);  // bytes 2..17
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

using FwUsbPrinter = FwUsbClass;

// Data goes out on the bulk-out pipe, answers come from bulk-in; with a setup packet both use the
// default pipe. The printer made last is current, and one that goes is never left current.
TEST_F(FwUsbPrinter, PipesAndTheCurrentPrinter) {
    auto first = Make<UsbPrinter>(0x04B8, 5, {0x81, 0x02});
    first->Start();
    auto second = Make<UsbPrinter>(0x04B8, 6, {0x82, 0x03});
    second->Start();
    EXPECT_EQ(CurrentPrinter(), second.get());
    // Destroying a printer that is not the current one must leave the current one alone.
    first.reset();
    EXPECT_EQ(CurrentPrinter(), second.get());

    const uint8_t page[3] = {0x1B, 'E', 0x0C};
    ASSERT_TRUE(second->Write(page, sizeof page, nullptr));
    EXPECT_EQ(device.sent.back().endpoint, 0x03);
    EXPECT_EQ(device.sent.back().data, Bytes(page, page + 3));
    // Two bytes wait but one is asked for, so the count has to come back as 1.
    device.answers[0x82] = {{0x18, 0x00}};
    uint8_t answer[8] = {};
    uint16_t got = 0;
    ASSERT_TRUE(second->Read(answer, 1, &got, nullptr));  // at most what was asked
    EXPECT_EQ(got, 1);
    EXPECT_EQ(answer[0], 0x18);
    const uint8_t deviceId[8] = {0xA1, 0, 0, 0, 0, 0, 8, 0};
    // Requests with a setup packet are answered from queue 0. Five bytes come where eight were
    // asked for, and the short answer still counts as success.
    device.answers[0] = {{0, 5, 'M', 'F', 'G'}};
    ASSERT_TRUE(second->Read(answer, sizeof answer, &got, deviceId));
    EXPECT_EQ(device.sent.back().setup, Bytes(deviceId, deviceId + 8));
    EXPECT_EQ(got, 5);
    EXPECT_FALSE(second->Read(answer, sizeof answer, &got, nullptr));  // the device stalls: no answer queued
    EXPECT_EQ(got, 0);

    auto bare = Make<UsbPrinter>(0x04B8, 7, {});
    bare->Start();
    EXPECT_FALSE(bare->Write(page, sizeof page, nullptr));  // no bulk pipe
    // A printer without bulk pipes becomes current all the same; its writes fail.
    EXPECT_EQ(CurrentPrinter(), bare.get());
    bare.reset();
    // The second printer still exists here, so losing the current one does not fall back to an
    // earlier one.
    EXPECT_EQ(CurrentPrinter(), nullptr);
}

}  // namespace
}  // namespace fw
