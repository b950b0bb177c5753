// The computer-link dispatcher as the computer sees it: each request's reply bytes on endpoint 0 (or the
// stall), the ports behind a recording double, the remote file server on the mounted disks, and this
// firmware's own vendor requests looped back into it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/platform/address_space.h"
#include "fw/platform/computer_link.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_printer.h"
#include "mounted_disks.h"
#include "platform/bytes.h"

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

class RecordingSink : public UsbEndpointSink {
public:
    void OnEndpointData(int endpoint, const uint8_t* data, uint32_t length) override {
        sent[endpoint].push_back(data ? Bytes(data, data + length) : Bytes());
    }
    std::map<int, std::vector<Bytes>> sent;
};

// The sensor ports as a table the test sets, and every call the link makes.
class FakePorts : public ComputerLinkPorts {
public:
    bool ReadPortData(int port, uint8_t* buffer, uint16_t length) override {
        for (uint16_t i = 0; i < length; ++i) buffer[i] = uint8_t(port + i);
        return true;
    }
    bool WritePortData(int port, const uint8_t* data, uint16_t length) override {
        written[port].assign(data, data + length);
        return true;
    }
    bool ReadValue(int port, uint8_t* buffer, uint16_t length) override {
        if (length) buffer[0] = uint8_t(0xA0 + port);
        return true;
    }
    bool SetSensorPeriod(int port, double seconds) override {
        if (!sensor[port]) return false;
        period[port] = seconds;
        return true;
    }
    void SetPresence(int port, bool present, uint16_t id) override { presence[port] = present ? id : 0; }
    bool IsPresent(int port) override { return sensor[port]; }
    uint32_t StoredPeriod(int port) override { return stored[port]; }
    bool IsPortBusy(int port) override { return busy[port]; }
    bool SensorCommand(int port, const uint8_t* command, int count) override {
        commands.push_back({uint8_t(port)});
        commands.back().insert(commands.back().end(), command, command + count);
        return true;
    }
    bool SensorRead(int, uint8_t* buffer, uint16_t length) override {
        for (uint16_t i = 0; i < length; ++i) buffer[i] = uint8_t(0x50 + i);
        return true;
    }
    bool SensorWrite(int port, const uint8_t* data, uint16_t length) override {
        written[port].assign(data, data + length);
        return true;
    }

    bool sensor[8] = {};
    bool busy[8] = {};
    uint32_t stored[8] = {};
    double period[8] = {};
    uint16_t presence[8] = {};
    std::map<int, Bytes> written;
    std::vector<Bytes> commands;
};

// A real unit that answers device commands from a table of codes.
class CommandHost : public FirmwareHost {
public:
    bool HasRealUnit() override { return true; }
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got) override {
        calls.push_back({wait, code, Bytes(data, data + length)});
        if (code != 500) return false;
        const uint8_t answer[3] = {7, 8, 9};
        const uint16_t n = std::min<uint16_t>(replyLength, 3);
        if (reply) std::memcpy(reply, answer, n);
        if (got) *got = n;
        return true;
    }
    struct Call {
        int wait;
        uint16_t code;
        Bytes data;
    };
    std::vector<Call> calls;
};

// The sensor manager as the hooks reach it.
struct SensorManagerState {
    static inline bool sampling = false;
    static inline int starts = 0;
};

class FwComputerLink : public ::testing::Test {
protected:
    FwComputerLink() {
        UsbController::Sie(0).SetEndpointSink(&sink);
        Link().SetPorts(&ports);
        SensorManagerState::sampling = false;
        SensorManagerState::starts = 0;
        PlatformHooks& hooks = Kernel().hooks;
        hooks.isSampling = [] { return SensorManagerState::sampling; };
        hooks.startSampling = [] {
            ++SensorManagerState::starts;
            SensorManagerState::sampling = true;
        };
        hooks.stopSampling = [] { SensorManagerState::sampling = false; };
    }
    ~FwComputerLink() override { UsbController::Sie(0).SetEndpointSink(nullptr); }

    // An IN request: the reply on endpoint 0, or none when it stalled.
    std::optional<Bytes> In(uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
        LinkRequest r{.requestType = 0xC0, .request = request, .value = value, .index = index, .length = length};
        sink.sent[0].clear();
        if (!Link().Dispatch(r)) return std::nullopt;
        return sink.sent[0].empty() ? Bytes() : sink.sent[0].back();
    }
    bool Out(uint8_t request, uint16_t value, uint16_t index, const Bytes& data = {}) {
        LinkRequest r{.requestType = 0x40,
                      .request = request,
                      .value = value,
                      .index = index,
                      .length = uint16_t(data.size()),
                      .data = data.data(),
                      .received = uint32_t(data.size())};
        return Link().Dispatch(r);
    }

    RecordingSink sink;
    FakePorts ports;
};

TEST_F(FwComputerLink, FixedAnswersAndUnknownRequests) {
    EXPECT_EQ(In(132, 0, 0, 64), Bytes({0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01}));
    const std::string name = "Wayvin Ostro";
    Bytes identity = {0x01, 0x2C, 'G'};
    identity.insert(identity.end(), name.begin(), name.end());
    EXPECT_EQ(In(242, 0, 0, 64), identity);
    EXPECT_EQ(In(242, 0, 0, 3), Bytes({0x01, 0x2C, 'G'}));  // never more than asked
    EXPECT_FALSE(Out(242, 0, 0));                           // IN only
    for (uint8_t request : {0, 3, 140, 250, 255}) EXPECT_FALSE(In(request, 0, 0, 8)) << int(request);
}

// The version words the computer reads to decide on upgrades: firmware, programmable logic and power
// manager, each little-endian major × 256 + minor, never more than asked.
TEST_F(FwComputerLink, VersionWordsAreTheInstalledOnes) {
    fw::Startup().logicVersion = 0x0100;
    fw::Startup().powerManagerVersion = 0x0103;
    EXPECT_EQ(In(251, 0, 0x1E00, 6), Bytes({0x2C, 0x01, 0x00, 0x01, 0x03, 0x01}));
    EXPECT_EQ(In(251, 0, 0x1E00, 64), Bytes({0x2C, 0x01, 0x00, 0x01, 0x03, 0x01}));
    EXPECT_EQ(In(251, 0, 0x1E00, 2), Bytes({0x2C, 0x01}));
    EXPECT_TRUE(Out(251, 0, 0x1E00));  // a write of the kind is taken and does nothing
}

TEST_F(FwComputerLink, StartSendsTheEmptyPacketAndStartsSamplingOnce) {
    EXPECT_TRUE(Out(130, 0, 0));
    EXPECT_TRUE(Out(130, 0, 0));  // already sampling: the packet again, no second start
    EXPECT_EQ(SensorManagerState::starts, 1);
    ASSERT_EQ(sink.sent[2].size(), 2u);
    EXPECT_TRUE(sink.sent[2][0].empty());
    EXPECT_TRUE(Out(131, 0, 0));
    EXPECT_FALSE(SensorManagerState::sampling);

    EXPECT_TRUE(Out(138, 1, 0));
    EXPECT_TRUE(Out(138, 0, 0));
    GuiEvent e;
    ASSERT_TRUE(Kernel().events.Get(e));
    EXPECT_EQ(e.type, 15);
    EXPECT_EQ(e.code, 1);
    ASSERT_TRUE(Kernel().events.Get(e));
    EXPECT_EQ(e.code, 0);
}

// Twelve bytes: sampling, the period code kept from set-up, the stored period in ms or /1000, presence.
TEST_F(FwComputerLink, PortStatusBytes) {
    ports.sensor[3] = true;
    ports.stored[3] = 20000;
    ASSERT_TRUE(Out(129, 0, 3, {0x10, 0x27, 0x34, 0x12, 0, 1, 0}));  // 10000 us, code 0x1234, flag
    EXPECT_DOUBLE_EQ(ports.period[3], 0.01);
    SensorManagerState::sampling = true;
    EXPECT_EQ(In(241, 0, 3, 12), Bytes({0, 1, 0, 0, 0, 4, 0x34, 0x12, 20, 0, 1, 0}));
    SensorManagerState::sampling = false;
    ports.stored[2] = 1000;
    EXPECT_EQ(In(241, 0, 2, 12), Bytes({0, 0, 0, 0, 0, 4, 0, 0, 0xE8, 0x03, 0, 1}));
    EXPECT_FALSE(In(241, 0, 8, 12));
    EXPECT_FALSE(In(241, 0, 0x0108, 12));  // only the low byte names the port
}

TEST_F(FwComputerLink, PortSetupPeriodsAndTheInternalPort) {
    ports.sensor[1] = true;
    ASSERT_TRUE(Out(129, 0, 1, {0xF4, 0x01, 0, 0, 0, 0, 1}));  // 500 in milliseconds
    EXPECT_DOUBLE_EQ(ports.period[1], 0.5);
    EXPECT_FALSE(Out(129, 0, 2, {0xF4, 0x01, 0, 0, 0, 0, 1}));  // no sensor on port 2
    EXPECT_FALSE(Out(129, 0, 1, {0xF4, 0x01, 0}));              // short data

    ASSERT_TRUE(Out(129, 0, 7, {0, 0, 0xD1, 0x07, 0, 0, 0}));  // 2001
    EXPECT_EQ(ports.presence[7], 2001);
    ASSERT_TRUE(Out(129, 0, 7, {0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ports.presence[7], 0);
    EXPECT_FALSE(Out(129, 0, 7, {0, 0, 0xD2, 0x07, 0, 0, 0}));  // 2002: an ordinary port without a sensor
}

TEST_F(FwComputerLink, PortReadsAndWritesAreBoundedAndWaitForSampling) {
    EXPECT_EQ(In(1, 0, 7, 3), Bytes({7, 8, 9}));
    EXPECT_EQ(In(1, 0, 0, 8192)->size(), 8192u);
    EXPECT_FALSE(In(1, 0, 0, 8193));
    EXPECT_FALSE(In(1, 0, 8, 1));
    EXPECT_TRUE(Out(2, 0, 3, {1, 2}));
    EXPECT_EQ(ports.written[3], Bytes({1, 2}));
    EXPECT_FALSE(Out(2, 0, 4, {1}));

    // The block read: a zeroed buffer the port's value read fills, capped like 1 and 2.
    const auto block = In(33, 0, 5, 4);
    EXPECT_EQ(block, Bytes({0xA5, 0, 0, 0}));
    EXPECT_EQ(In(33, 0, 5, 8192)->size(), 8192u);
    EXPECT_FALSE(In(33, 0, 5, 8193));
    EXPECT_FALSE(In(33, 0, 5, 0));

    SensorManagerState::sampling = true;
    EXPECT_FALSE(In(1, 0, 0, 1));
    EXPECT_FALSE(Out(2, 0, 0, {1}));
    EXPECT_TRUE(In(33, 0, 5, 1));  // the value read goes on while sampling
}

TEST_F(FwComputerLink, SensorCommandBytesByRule) {
    struct Case {
        uint8_t request;
        bool in;
        uint16_t value, index, length;
        Bytes command;
    } cases[] = {
        {198, false, 0x0203, 0x0401, 0, {1, 4, 2, 3}},  // index high set: three bytes
        {198, false, 0x0203, 0x0001, 0, {1, 2, 3}},
        {198, false, 0x0041, 0x0002, 0, {2, 0x41}},
        {198, false, 0x0000, 0x0003, 0, {3}},  // no command at all
        {195, true, 0x0009, 0x0000, 0x0102, {0, 0xCB, 0x09, 0x02, 0x01}},
        {195, false, 0x0009, 0x0001, 2, {1, 0xC3, 0x09, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        ports.commands.clear();
        const bool ok = c.in ? In(c.request, c.value, c.index, c.length).has_value()
                             : Out(c.request, c.value, c.index, Bytes(c.length, 0x77));
        EXPECT_TRUE(ok) << int(c.request) << " " << c.value;
        ASSERT_EQ(ports.commands.size(), 1u);
        EXPECT_EQ(ports.commands[0], c.command) << int(c.request) << " " << c.value;
    }
    EXPECT_EQ(In(198, 0x40, 1, 2), Bytes({0x50, 0x51}));
    EXPECT_FALSE(In(198, 0x40, 4, 2));
    ports.busy[1] = true;
    EXPECT_FALSE(In(198, 0x40, 1, 2));
}

TEST_F(FwComputerLink, ClockReadAndSet) {
    CommandHost host;
    SetHost(&host);
    Bytes set;
    for (uint32_t w : {0x12345678u, 0x000102F3u, 0xCAFEu}) {
        const Bytes b = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        set.insert(set.end(), b.begin(), b.end());
    }
    ASSERT_TRUE(Out(139, 0, 0, set));
    EXPECT_EQ(Kernel().systemSeconds.load(), 0x12345678u);
    EXPECT_EQ(Kernel().millisecondInSecond.load(), 0x2F3u);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].code, 272);
    EXPECT_EQ(host.calls[0].data, Bytes(set.begin(), set.begin() + 6));
    // Word 1 above 0xFFFF set the flag; word 2 is kept.
    EXPECT_EQ(In(139, 0, 0, 12), Bytes({0x78, 0x56, 0x34, 0x12, 0xF3, 0x02, 1, 0, 0xFE, 0xCA, 0, 0}));
    EXPECT_EQ(In(139, 0, 0, 8)->size(), 6u);
    EXPECT_FALSE(Out(139, 0, 0, {1, 2, 3}));
    SetHost(nullptr);
}

// Only the frame buffer and the pointer block answer; every other address, and a range running out of
// a window, is refused both ways.
TEST_F(FwComputerLink, MemoryRequestsReachOnlyTheTwoWindows) {
    FrameBuffer()[19199] = 0x5A;
    EXPECT_EQ(In(160, 0x0000 + 19199, 1, 1), Bytes({0x5A}));
    EXPECT_TRUE(Out(160, 0x5000, 1, {1, 2, 3}));
    EXPECT_EQ(PointerLayer()[0], 1);
    EXPECT_EQ(In(160, 0x5000, 1, 3), Bytes({1, 2, 3}));
    // The whole pointer block: the layer, then its top row and the key held (bit 8 is KeyCode 9).
    Kernel().inputs.pointerLayerRow = 100;
    Kernel().inputs.keyWord = 0x100;
    const auto block = In(160, 0x5000, 1, kPointerBlockBytes);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 1284u);
    EXPECT_EQ((*block)[0], 1);
    EXPECT_EQ(Bytes(block->begin() + 1280, block->end()), Bytes({100, 9, 0, 0}));
    Kernel().inputs.keyWord = 0;
    EXPECT_EQ((*In(160, 0x5000 + 1281, 1, 1))[0], 0) << "no key held";
    struct Case {
        uint16_t value, index, length;
    } refused[] = {
        {0x0000, 0, 16},        // the firmware's low memory
        {0x4B00 - 1, 1, 2},     // runs past the frame buffer
        {0x0000, 1, 19201},     // larger than the frame buffer
        {0x5000 + 1284, 1, 1},  // after the pointer block
        {0x0000, 0x10, 16},     // the disk blocks
        {0xFFFF, 0xFFFF, 2},    // wraps
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(In(160, c.value, c.index, c.length)) << c.index << ":" << c.value;
        if (c.length <= 16) {
            EXPECT_FALSE(Out(160, c.value, c.index, Bytes(c.length, 0xEE)));
        }
    }
}

TEST_F(FwComputerLink, DeviceCommandReplyOnceAfterSuccess) {
    CommandHost host;
    SetHost(&host);
    ASSERT_TRUE(Out(251, 400, 0x1A01, {1, 2}));  // refused by the unit
    EXPECT_EQ(host.calls.back().wait, 3000);
    EXPECT_EQ(In(251, 0, 0x1C00, 6), Bytes({0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(In(251, 1, 0x1C00, 64));

    ASSERT_TRUE(Out(251, 500, 0x1A00));
    EXPECT_EQ(host.calls.back().wait, 0);
    EXPECT_EQ(In(251, 0, 0x1C00, 6), Bytes({1, 0, 1, 0, 3, 0}));
    EXPECT_EQ(In(251, 1, 0x1C00, 2), Bytes({7, 8}));
    EXPECT_FALSE(In(251, 1, 0x1C00, 64));  // once
    EXPECT_FALSE(In(251, 0, 0x1A00, 6));   // the command kind is OUT only
    SetHost(nullptr);
}

TEST_F(FwComputerLink, InformationBlockIsFiveHundredTwelveBytes) {
    Bytes block(512);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    EXPECT_FALSE(Out(251, 0, 0x2000, Bytes(511)));
    ASSERT_TRUE(Out(251, 0, 0x2000, block));
    EXPECT_EQ(In(251, 0, 0x2000, 512), block);
    EXPECT_FALSE(In(251, 0, 0x2000, 128));
}

// A transport for the device on SIE 2 whose OUT transfers fail and whose IN transfers give fixed bytes.
class FailingOutTransport : public UsbTransport {
public:
    int Transfer(int, uint32_t, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data, uint32_t length,
                 uint32_t* count) override {
        seen.push_back({endpoint, setup ? Bytes(setup, setup + 8) : Bytes()});
        if (!in) return UsbTransfer::kStall;
        for (uint32_t i = 0; i < length && i < 4; ++i) data[i] = uint8_t(0x90 + i);
        *count = std::min<uint32_t>(length, 4);
        return UsbTransfer::kOk;
    }
    std::vector<std::pair<uint8_t, Bytes>> seen;
};

TEST_F(FwComputerLink, PipePassThroughReportsRealResults) {
    EXPECT_FALSE(Out(251, 1, 0x1F00, Bytes(8)));  // nothing on SIE 2
    FailingOutTransport transport;
    SetUsbTransport(&transport);
    auto device = std::make_unique<UsbDevice>();
    device->controller = &UsbController::Sie(1);
    device->AddPipe(0, UsbDevice::kControl, 64, 0);
    UsbController::Sie(1).SetAttachedDevice(std::move(device));

    ASSERT_TRUE(Out(251, 1, 0x1F00, {0xA1, 0x06, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(In(251, 2, 0x1F00, 18), Bytes({0x90, 0x91, 0x92, 0x93}));
    // The stored packet's first six bytes, this request's length.
    EXPECT_EQ(transport.seen.back().second, Bytes({0xA1, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0}));
    EXPECT_EQ(In(251, 3, 0x1F82, 64), Bytes({0x90, 0x91, 0x92, 0x93}));
    EXPECT_EQ(transport.seen.back().first, 0x82);
    // A write the device refuses is a failure the computer hears of.
    EXPECT_FALSE(Out(251, 3, 0x1F02, {1, 2, 3}));
    EXPECT_FALSE(Out(251, 2, 0x1F00, {1, 2, 3}));
    EXPECT_FALSE(In(251, 3, 0x1F02, 8));  // an OUT endpoint read IN
    UsbController::Sie(1).SetAttachedDevice(nullptr);
    SetUsbTransport(nullptr);
}

// The printer pass-through reaches the current printer only while its driver lives.
TEST_F(FwComputerLink, PrinterPassThroughFollowsTheCurrentPrinter) {
    FailingOutTransport transport;
    SetUsbTransport(&transport);
    const auto makePrinter = [] {
        auto p = std::make_unique<UsbPrinter>();
        p->controller = &UsbController::Sie(1);
        p->AddPipe(0, UsbDevice::kControl, 64, 0);
        p->AddPipe(0x81, UsbDevice::kBulk, 64, 0);
        p->AddPipe(0x02, UsbDevice::kBulk, 64, 0);
        p->Start();
        return p;
    };
    EXPECT_FALSE(In(251, 3, 0x1D00, 8));
    auto first = makePrinter();
    auto second = makePrinter();
    EXPECT_EQ(CurrentPrinter(), second.get());
    first.reset();
    EXPECT_EQ(CurrentPrinter(), second.get());
    EXPECT_EQ(In(251, 3, 0x1D00, 8), Bytes({0x90, 0x91, 0x92, 0x93}));
    EXPECT_EQ(transport.seen.back().first, 0x81);
    ASSERT_TRUE(Out(251, 1, 0x1D00, {0xA1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(In(251, 2, 0x1D00, 8), Bytes({0x90, 0x91, 0x92, 0x93}));
    EXPECT_EQ(transport.seen.back().first, 0);
    second.reset();
    EXPECT_EQ(CurrentPrinter(), nullptr);
    EXPECT_FALSE(In(251, 3, 0x1D00, 8));
    SetUsbTransport(nullptr);
}

// ---- The remote file server ----

Bytes OpenBlock(const std::u16string& path, bool create, size_t cut = 0) {
    Bytes block(28, 0);
    block[16] = create ? 1 : 0;
    block[17] = 0xAB;  // kept with the entry, reported back in the entry blocks
    for (char16_t c : path) platform::AppendLe16(block, c);
    platform::AppendLe16(block, 0);
    if (cut) block.resize(cut);
    return block;
}

class FwComputerLinkFiles : public FwComputerLink {
protected:
    uint16_t Open(const std::u16string& path, bool create, uint16_t requestNumber = 1) {
        if (!Out(144, 1, requestNumber, OpenBlock(path, create))) return 0;
        const auto handle = In(144, 14, requestNumber, 2);
        return handle && handle->size() == 2 ? platform::LoadLe16(handle->data()) : 0;
    }
    static std::u16string NameAt28(const Bytes& block) {
        std::u16string name;
        for (size_t at = 28; at + 1 < block.size(); at += 2) {
            const char16_t c = char16_t(platform::LoadLe16(block.data() + at));
            if (!c) break;
            name.push_back(c);
        }
        return name;
    }
    MountedDisks disks;
};

TEST_F(FwComputerLinkFiles, WriteListAndReadBack) {
    FileStream folder;
    ASSERT_TRUE(folder.Create(u"\\\\__ram\\experiments", kEntryTypeFolder, 0, false));
    folder.Close();

    const uint16_t h = Open(u"\\\\__ram\\experiments\\a.ostro", true, 7);
    ASSERT_NE(h, 0);
    Bytes data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    ASSERT_TRUE(Out(144, 5, h, Bytes(data.begin(), data.begin() + 8192)));
    ASSERT_TRUE(Out(144, 5, h, Bytes(data.begin() + 8192, data.begin() + 16384)));
    ASSERT_TRUE(Out(144, 5, h, Bytes(data.begin() + 16384, data.end())));
    EXPECT_FALSE(Out(144, 5, h, Bytes(8193, 0)));  // more than the receive buffer holds: refused, not cut
    ASSERT_TRUE(Out(144, 6, h, {0, 0, 0, 0}));
    const auto first = In(144, 4, h, 20000);  // at most 16384 a read
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Bytes(data.begin(), data.begin() + 16384));
    EXPECT_EQ(*In(144, 4, h, 20000), Bytes(data.begin() + 16384, data.end()));
    EXPECT_EQ(*In(144, 4, h, 100), Bytes());  // at the end

    const auto entry = In(144, 9, h, 540);
    ASSERT_TRUE(entry);
    EXPECT_EQ(platform::LoadLe32(entry->data() + 12), 20000u);
    EXPECT_EQ(platform::LoadLe32(entry->data() + 16), 0xAB01u);
    EXPECT_EQ(entry->size(), 30u + 2 * 7);
    EXPECT_EQ(NameAt28(*entry), u"a.ostro");
    EXPECT_EQ(NameAt28(*In(144, 18, h, 540)), u"\\experiments\\a.ostro");
    EXPECT_EQ(NameAt28(*In(144, 19, h, 540)), u"\\\\__ram\\experiments\\a.ostro");
    ASSERT_TRUE(Out(144, 2, h));
    EXPECT_FALSE(In(144, 4, h, 10));  // closed

    // Listing: the block form, then the child handle form that opens the entry.
    const uint16_t dir = Open(u"\\\\__ram\\experiments", false, 8);
    ASSERT_NE(dir, 0);
    const auto listed = In(144, 10, dir, 540);
    ASSERT_TRUE(listed);
    EXPECT_EQ(NameAt28(*listed), u"a.ostro");
    EXPECT_EQ(platform::LoadLe32(listed->data() + 12), 20000u);
    EXPECT_FALSE(In(144, 10, dir, 540));  // no more
    ASSERT_TRUE(Out(144, 2, dir));

    const uint16_t dir2 = Open(u"\\\\__ram\\experiments", false, 9);
    const auto child = In(144, 10, dir2, 2);
    ASSERT_TRUE(child);
    const uint16_t c = platform::LoadLe16(child->data());
    EXPECT_EQ(In(144, 4, c, 4), Bytes(data.begin(), data.begin() + 4));
    EXPECT_EQ(Link().OpenFileCount(), 2u);
    ASSERT_TRUE(Out(144, 2, dir2));  // takes its child along
    EXPECT_EQ(Link().OpenFileCount(), 0u);

    // Volume information and delete.
    const uint16_t root = Open(u"\\\\__ram", false, 10);
    const auto volume = In(144, 17, root, 56);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->size(), 56u);
    EXPECT_EQ(platform::LoadLe32(volume->data() + 4), RamDisk()->TotalKB());
    EXPECT_EQ(platform::LoadLe32(volume->data() + 12), 1024u);
    Bytes path;
    for (char16_t ch : std::u16string(u"\\\\__ram\\experiments\\a.ostro")) platform::AppendLe16(path, ch);
    platform::AppendLe16(path, 0);
    EXPECT_TRUE(Out(144, 15, 0, path));
    EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\a.ostro"));
    EXPECT_FALSE(Out(144, 15, 0, Bytes(path.begin(), path.begin() + 6)));  // under seven bytes
}

TEST_F(FwComputerLinkFiles, OpenRules) {
    EXPECT_EQ(Open(u"\\\\__ram\\missing", false), 0);
    const uint16_t h = Open(u"\\\\__ram\\f", true);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(Out(144, 5, h, {1, 2, 3}));
    ASSERT_TRUE(Out(144, 2, h));
    // Opened again with create: truncated.
    const uint16_t again = Open(u"\\\\__ram\\f", true, 2);
    ASSERT_NE(again, 0);
    EXPECT_EQ(platform::LoadLe32(In(144, 9, again, 540)->data() + 12), 0u);
    // Fewer than 28 bytes; the handle of an unknown or zero request number.
    EXPECT_FALSE(Out(144, 1, 3, Bytes(27)));
    EXPECT_FALSE(In(144, 14, 99, 2));
    EXPECT_FALSE(In(144, 14, 0, 2));
    for (uint16_t op : {3, 7, 8, 11, 16, 20}) EXPECT_FALSE(In(144, op, again, 8)) << op;
}

// A path is taken only from the bytes that came, at most 256 characters, up to its NUL.
TEST_F(FwComputerLinkFiles, PathsAreBoundedByTheData) {
    // "\\__ram\abc" cut after "\\__ram\ab": the file is "ab".
    ASSERT_TRUE(Out(144, 1, 1, OpenBlock(u"\\\\__ram\\abc", true, 28 + 2 * 10)));
    EXPECT_TRUE(PathExists(u"\\\\__ram\\ab"));
    EXPECT_FALSE(PathExists(u"\\\\__ram\\abc"));
    // An odd last byte is no character.
    ASSERT_TRUE(Out(144, 1, 2, OpenBlock(u"\\\\__ram\\xyz", true, 28 + 2 * 10 + 1)));
    EXPECT_TRUE(PathExists(u"\\\\__ram\\xy"));
    // 300 characters: the 257th and later are not read.
    std::u16string longPath = u"\\\\__ram\\";
    longPath += std::u16string(247, u'q') + u"\\tail_name";
    ASSERT_GT(longPath.size(), 256u);
    EXPECT_FALSE(Out(144, 1, 3, OpenBlock(longPath, false)));
}

TEST_F(FwComputerLinkFiles, HandlesWrapAndStaleOnesAreRefused) {
    ASSERT_TRUE(FileStream().Create(u"\\\\__ram\\h", 0, 0, false));
    uint16_t last = 0;
    for (int i = 1; i <= 254; ++i) {
        last = Open(u"\\\\__ram\\h", false, uint16_t(i));
        ASSERT_EQ(last, uint16_t((i << 8) | 0)) << i;
        ASSERT_TRUE(Out(144, 2, last));
    }
    const uint16_t wrapped = Open(u"\\\\__ram\\h", false, 255);
    EXPECT_EQ(wrapped, 0x0100);  // the 255th open: sequence 1 again, slot 0
    EXPECT_FALSE(In(144, 9, last, 540));
    EXPECT_FALSE(Out(144, 2, last));
    EXPECT_TRUE(In(144, 9, wrapped, 540));
    EXPECT_FALSE(In(144, 9, 0x0105, 540));  // a slot that holds nothing
}

// At most 256 entries (the slot is 8 bits); all of them close when the computer goes.
TEST_F(FwComputerLinkFiles, TableIsBoundedAndEmptiedOnDisconnect) {
    ASSERT_TRUE(FileStream().Create(u"\\\\__ram\\h", 0, 0, false));
    std::vector<uint16_t> handles;
    for (int i = 0; i < 256; ++i) {
        handles.push_back(Open(u"\\\\__ram\\h", false, uint16_t(i + 1)));
        ASSERT_NE(handles.back(), 0) << i;
        EXPECT_EQ(handles.back() & 0xFF, i);
    }
    EXPECT_FALSE(Out(144, 1, 999, OpenBlock(u"\\\\__ram\\h", false)));
    EXPECT_EQ(Link().OpenFileCount(), 256u);
    ASSERT_TRUE(Out(138, 0, 0));
    EXPECT_EQ(Link().OpenFileCount(), 0u);
    EXPECT_FALSE(In(144, 9, handles[0], 540));
    EXPECT_NE(Open(u"\\\\__ram\\h", false, 1000), 0);
}

// Without a real unit this firmware's own vendor requests as host reach its own dispatcher.
TEST_F(FwComputerLinkFiles, VendorRequestsLoopBack) {
    UsbSie& host = UsbController::Sie(1);
    uint8_t reply[16] = {};
    uint16_t got = 0;
    ASSERT_TRUE(host.VendorRequestIn(242, 0, 0, reply, 5, &got));
    EXPECT_EQ(got, 5);
    EXPECT_EQ(Bytes(reply, reply + 5), Bytes({0x01, 0x2C, 'G', 'W', 'a'}));
    const Bytes block = OpenBlock(u"\\\\__ram\\loop", true);
    ASSERT_TRUE(host.VendorRequestOut(144, 1, 42, block.data(), uint16_t(block.size())));
    ASSERT_TRUE(host.VendorRequestIn(144, 14, 42, reply, 2, &got));
    EXPECT_EQ(got, 2);
    EXPECT_NE(platform::LoadLe16(reply), 0);
    EXPECT_FALSE(host.VendorRequestIn(144, 14, 43, reply, 2, &got));
    EXPECT_EQ(got, 0);
    // The computer's sink stayed in place.
    sink.sent[0].clear();
    EXPECT_TRUE(In(132, 0, 0, 10));
    EXPECT_EQ(sink.sent[0].size(), 1u);
}

}  // namespace
}  // namespace fw
