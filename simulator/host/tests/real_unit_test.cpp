// The real-unit pass-through against a unit model on the in-process USB link: the requests byte for byte
// and what the firmware gets back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/platform/kernel.h"
#include "ostro/headless_host.h"
#include "ostro/real_unit.h"
#include "platform/devices/usb_link.h"

namespace ostro {
namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// A unit that keeps every vendor request it gets and answers IN requests from a script.
struct UnitModel : dev::UsbDeviceModel {
    struct Request {
        bool in;
        uint8_t request;
        uint16_t value, index;
        Bytes data;  // OUT: the bytes sent; IN: the bytes answered
    };
    std::vector<Request> seen;
    std::vector<Bytes> answers;  // one per IN request, in order

    // Serves both directions of a vendor request through one buffer: for an OUT request `out`
    // already holds the bytes sent, for an IN request its size is the room the caller has. A wrong
    // code or a block shorter than kSize is refused before anything is recorded, so the tests'
    // counts of `seen` cover accepted requests only.
    uint32_t Control(uint32_t code, const Bytes& in, Bytes& out, uint32_t* returned) override {
        if (code != dev::kIoctlVendorRequest || in.size() < UsbRequestBlock::kSize)
            return dev::kUsbErrorInvalidParameter;
        const UsbRequestBlock b = UsbRequestBlock::Decode(in.data());
        Request r{b.direction == 1, b.request, b.value, b.index, {}};
        if (r.in) {
            // With the script used up, an IN request still succeeds but returns 0 bytes. A longer
            // answer is cut to the caller's room. `out` keeps its size, so only `*returned` tells
            // how much was filled: a 2-byte answer to an 18-byte read gives 2.
            Bytes a = answers.empty() ? Bytes{} : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (a.size() > out.size()) a.resize(out.size());
            std::copy(a.begin(), a.end(), out.begin());
            *returned = static_cast<uint32_t>(a.size());
            r.data = a;
        } else {
            r.data = out;
            *returned = static_cast<uint32_t>(out.size());
        }
        seen.push_back(r);
        return 0;
    }
};

// The backend is installed and the unit plugged in at slot 3 before the link opens that slot;
// TearDown closes the link while the backend is still in place.
struct Fixture : ::testing::Test {
    dev::UsbLinkModelBackend backend;
    std::shared_ptr<UnitModel> unit = std::make_shared<UnitModel>();
    ZarvoUSBDriver link;
    void SetUp() override {
        dev::SetUsbLinkBackend(&backend);
        backend.Plug(3, unit);
        ASSERT_TRUE(link.Open(3));
    }
    void TearDown() override {
        link.Close();
        dev::SetUsbLinkBackend(nullptr);
    }
};

using OstroRealUnit = Fixture;

TEST_F(OstroRealUnit, ACommandWithAReplyReadsTheStateAndThenTheReply) {
    // The script follows the order of the IN requests: the state first, then the reply. The
    // state's last two bytes are 0 although three reply bytes follow, so the pass-through does not
    // take the reply's length from them.
    unit->answers = {{1, 0, 1, 0, 0, 0}, {1, 44, 'M'}};
    RealUnit real(link);
    uint8_t reply[3] = {};
    uint16_t got = 0;
    ASSERT_TRUE(real.ForwardDeviceCommand(1000, 257, nullptr, 0, reply, 3, &got));
    EXPECT_EQ(got, 3);
    EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{1, 44, 'M'}));
    ASSERT_EQ(unit->seen.size(), 3u);
    EXPECT_FALSE(unit->seen[0].in);
    EXPECT_EQ(unit->seen[0].request, 251);
    EXPECT_EQ(unit->seen[0].value, 257);
    // The low byte is 1 here, where a reply is awaited; the command sent with no wait and no reply
    // buffer has 0x1A00.
    EXPECT_EQ(unit->seen[0].index, 0x1A01);
    EXPECT_TRUE(unit->seen[1].in);
    // Both reads use index 0x1C00, and the value tells them apart: 0 asks for the state, 1 for the
    // reply.
    EXPECT_EQ(unit->seen[1].value, 0);
    EXPECT_EQ(unit->seen[1].index, 0x1C00);
    EXPECT_EQ(unit->seen[2].value, 1);
    EXPECT_EQ(unit->seen[2].index, 0x1C00);
}

TEST_F(OstroRealUnit, AStateThatIsShortOrNotReadyFailsTheCommand) {
    // In turn: five bytes instead of six, a first byte of 0, a third byte of 2, and a fourth byte
    // of 1. The last shows that the third byte being 1 is not enough.
    const Bytes states[] = {{1, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0}, {1, 0, 2, 0, 0, 0}, {1, 0, 1, 1, 0, 0}};
    RealUnit real(link);
    for (const Bytes& state : states) {
        unit->seen.clear();
        // Set afresh for each state because a failed command leaves {7} unread, and it would
        // otherwise be taken as the next state.
        unit->answers = {state, {7}};
        uint8_t reply[1] = {};
        EXPECT_FALSE(real.ForwardDeviceCommand(500, 276, nullptr, 0, reply, 1, nullptr)) << int(state.size());
        EXPECT_EQ(unit->seen.size(), 2u);  // the reply is never asked for
        EXPECT_EQ(reply[0], 0);
    }
}

TEST_F(OstroRealUnit, ACommandWithoutAReplySendsItsDataOnly) {
    RealUnit real(link);
    const uint8_t restart[4] = {1, 1, 3, 0};
    // A wait of 0 with no reply buffer ends after the one OUT request, so no state is scripted.
    ASSERT_TRUE(real.ForwardDeviceCommand(0, 256, restart, 4, nullptr, 0, nullptr));
    ASSERT_EQ(unit->seen.size(), 1u);
    EXPECT_EQ(unit->seen[0].index, 0x1A00);
    EXPECT_EQ(unit->seen[0].data, (Bytes{1, 1, 3, 0}));
}

TEST_F(OstroRealUnit, PrinterAndPipesSendASetupPacketFirstWhenGiven) {
    RealUnit real(link);
    const uint8_t setup[8] = {0xA1, 0, 0, 0, 0, 0, 1, 0};
    const uint8_t page[3] = {0x1B, 'E', 0};
    uint8_t status[1] = {};
    uint32_t received = 0;
    unit->answers = {{0x18}};
    ASSERT_TRUE(real.PrinterWrite(page, 3, nullptr));
    ASSERT_TRUE(real.PrinterRead(status, 1, &received, setup));
    ASSERT_TRUE(real.PipeWrite(2, page, 3, setup));
    // The value is 1 for a setup packet, 2 for data that follows one and 3 for data without one,
    // whatever its length. The pipe number is the index's low byte, but the setup packet goes to
    // pipe 0: PipeWrite(2) with a setup gives 0x1F00, then 0x1F02.
    struct Expect {
        bool in;
        uint16_t value, index;
    } expect[] = {{false, 3, 0x1D00}, {false, 1, 0x1D00}, {true, 2, 0x1D00}, {false, 1, 0x1F00}, {false, 2, 0x1F02}};
    ASSERT_EQ(unit->seen.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(unit->seen[i].in, expect[i].in) << i;
        EXPECT_EQ(unit->seen[i].value, expect[i].value) << i;
        EXPECT_EQ(unit->seen[i].index, expect[i].index) << i;
    }
    EXPECT_EQ(unit->seen[1].data, Bytes(setup, setup + 8));
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(status[0], 0x18);
}

// The firmware's host transfers on SIE 2 become pipe pass-through requests; other SIEs and devices
// behind hubs are not reached.
TEST_F(OstroRealUnit, HostTransfersGoThroughThePipePassThrough) {
    RealUnit real(link);
    RealUnitTransport transport(real);
    const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    uint8_t buffer[64] = {};
    uint32_t count = 0;
    unit->answers = {{0x12, 0x01}, {1, 2, 3}};
    // The first argument counts SIEs from 0, so 1 is SIE 2. The unit answers 2 of the 18 bytes
    // asked for, and that short transfer is still kOk with the count it got.
    EXPECT_EQ(transport.Transfer(1, 0, 0, setup, true, buffer, 18, &count), fw::UsbTransfer::kOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(transport.Transfer(1, 0, 0x82, nullptr, true, buffer, 64, &count), fw::UsbTransfer::kOk);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{1, 2, 3}));
    const uint8_t command[31] = {'U', 'S', 'B', 'C'};
    EXPECT_EQ(transport.Transfer(1, 0, 0x01, nullptr, false, const_cast<uint8_t*>(command), 31, &count),
              fw::UsbTransfer::kOk);
    EXPECT_EQ(count, 31u);
    struct Expect {
        // The endpoint address goes into the low byte with its direction bit, so 0x82 becomes
        // 0x1F82 while the OUT endpoint 0x01 becomes 0x1F01.
        bool in;
        uint16_t value, index;
    } expect[] = {{false, 1, 0x1F00}, {true, 2, 0x1F00}, {true, 3, 0x1F82}, {false, 3, 0x1F01}};
    ASSERT_EQ(unit->seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(unit->seen[i].in, expect[i].in) << i;
        EXPECT_EQ(unit->seen[i].value, expect[i].value) << i;
        EXPECT_EQ(unit->seen[i].index, expect[i].index) << i;
    }
    EXPECT_EQ(unit->seen[0].data, Bytes(setup, setup + 8));
    EXPECT_EQ(unit->seen[3].data, Bytes(command, command + 31));
    // SIE 1, then a nonzero second argument for a device behind a hub: both return -1 without a
    // request, so the count stays at 4.
    EXPECT_EQ(transport.Transfer(0, 0, 0x82, nullptr, true, buffer, 64, &count), -1);
    EXPECT_EQ(transport.Transfer(1, 1, 0x82, nullptr, true, buffer, 64, &count), -1);
    EXPECT_EQ(unit->seen.size(), 4u);
}

TEST_F(OstroRealUnit, TheFirmwaresDeviceCommandsReachTheUnitThroughTheHost) {
    HeadlessHost host(HeadlessHost::Time::Virtual);
    uint8_t version[3] = {};
    // Until a real unit is set, the host has nothing to pass the command to and it fails.
    EXPECT_FALSE(fw::DeviceCommand(1000, fw::kCommandPowerManagerVersion, nullptr, 0, version, 3));
    RealUnit real(link);
    host.SetRealUnit(&real);
    unit->answers = {{1, 0, 1, 0, 0, 0}, {2, 5, 'B'}};
    EXPECT_TRUE(fw::DeviceCommand(1000, fw::kCommandPowerManagerVersion, nullptr, 0, version, 3));
    EXPECT_EQ(Bytes(version, version + 3), (Bytes{2, 5, 'B'}));
    // `real` is declared after `host` and so destroyed before it; clearing the pointer keeps the
    // host from holding a dead unit.
    host.SetRealUnit(nullptr);
}

}  // namespace
}  // namespace ostro
