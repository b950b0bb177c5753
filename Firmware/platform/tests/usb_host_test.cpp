// The USB controller and enumeration: the peripheral descriptors in the co-processor's memory, the link
// command queue's time-outs, and device trees built from the simulator's device models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devicesim/usb_device_model.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/volume.h"
#include "platform/bytes.h"
#include "usb_model_transport.h"

namespace fw {
namespace {

// The co-processor's memory as the unit has it: words at their addresses, the mailbox's codes in order.
class MemoryPort : public UsbCoprocessorPort {
public:
    void Write(uint16_t address, uint16_t value) override { words[address] = value; }
    // An address that was never written reads as zero, and looking it up with count() first keeps
    // a plain read from adding an entry to the map.
    uint16_t Read(uint16_t address) override { return words.count(address) ? words[address] : 0; }
    void PostMailbox(uint16_t code) override { mailbox.push_back(code); }
    // Words are unpacked low byte first, and the address moves by two because each word covers two
    // bytes. With an odd n the high byte of the last word is dropped: n = 5 reads three words and
    // returns five bytes.
    std::vector<uint8_t> Bytes(uint16_t address, size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; i += 2) {
            const uint16_t w = Read(uint16_t(address + i));
            out.push_back(uint8_t(w));
            if (i + 1 < n) out.push_back(uint8_t(w >> 8));
        }
        return out;
    }
    std::map<uint16_t, uint16_t> words;
    std::vector<uint16_t> mailbox;
};

// Sleeping moves the firmware's millisecond counter on and is counted.
class SleepCountingHost : public FirmwareHost {
public:
    // No real time passes. The counter jumps by the amount asked for, but neither SystemTick nor
    // UsbController::Tick runs, so the link command time-outs do not advance while the firmware
    // sleeps.
    void SleepMs(uint16_t ms) override {
        slept += ms;
        Kernel().millisecondCounter += ms;
    }
    uint32_t slept = 0;
};

// Drives the controller's own tick directly, so it works without InstallHooks. One call is one
// step of the 2000 that a link command waits.
void Ticks(int n) {
    for (int i = 0; i < n; ++i) UsbController::Tick();
}

// Builds a USB string descriptor: a length byte that counts itself and the type, type 3, then two
// bytes per character. "Wayvin Ostro" has 12 characters and so gets the length 2 + 24 = 26. The
// high byte of each character is zero, which suits plain ASCII text only, and the one-byte length
// leaves room for at most 126 characters.
std::vector<uint8_t> Utf16Descriptor(const char* text) {
    std::vector<uint8_t> out = {uint8_t(2 + 2 * std::strlen(text)), 3};
    for (const char* c = text; *c; ++c) platform::AppendLe16(out, uint8_t(*c));
    return out;
}

TEST(FwUsbHost, PeripheralStartPutsTheDescriptorsAndRoutinesInPlace) {
    MemoryPort port;
    port.words[0xC098] = 2;  // the board wants SIE 1 facing the computer
    // The low byte starts with all its bits set so that the check for 0x007F further down shows
    // exactly one bit, 0x80, being cleared and the others kept.
    port.words[0xC08A] = 0x00FF;
    SetUsbCoprocessorPort(&port);
    UsbController::Reset();

    EXPECT_EQ(UsbController::Sie(0).mode(), UsbSie::kPeripheral);
    EXPECT_EQ(UsbController::Sie(1).mode(), UsbSie::kHost);
    // The 18-byte device descriptor, with its two-byte fields low byte first: vendor 0x0945,
    // product 0x0006, packets of 64 bytes on endpoint zero, strings 1 and 2 for maker and product,
    // no serial number and one configuration.
    EXPECT_EQ(port.Bytes(0x1000, 18), std::vector<uint8_t>({0x12, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x40, 0x45, 0x09,
                                                            0x06, 0x00, 0x05, 0x01, 0x01, 0x02, 0x00, 0x01}));
    // The configuration follows straight after the device descriptor, at 0x1000 + 18 = 0x1012. Its
    // total length of 0x20 is 9 for the configuration, 9 for the interface and 7 for each of the
    // two endpoints: 0x82 is bulk and 0x81 is interrupt, both with 64-byte packets.
    EXPECT_EQ(port.Bytes(0x1012, 32),
              std::vector<uint8_t>({0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x32, 0x09, 0x04,
                                    0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0x05, 0x82, 0x02,
                                    0x40, 0x00, 0x00, 0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0x64}));
    // String zero is the language list, holding the single code 0x0409. Strings 1 and 2 must
    // follow it in this order, because the device descriptor names them by number.
    std::vector<uint8_t> strings = {0x04, 0x03, 0x09, 0x04};
    for (const char* s : {"Zarvo scientific", "Wayvin Ostro"}) {
        const auto d = Utf16Descriptor(s);
        strings.insert(strings.end(), d.begin(), d.end());
    }
    // The strings lie back to back right after the configuration, at 0x1012 + 32 = 0x1032, and
    // take 4 + 34 + 26 = 64 bytes.
    EXPECT_EQ(port.Bytes(0x1032, strings.size()), strings);
    // These three words hold the start addresses of the blocks checked above. If a descriptor
    // changes length, the blocks behind it move and the pointers have to move with them.
    EXPECT_EQ(port.Read(0x00B4), 0x1000);
    EXPECT_EQ(port.Read(0x00B6), 0x1012);
    EXPECT_EQ(port.Read(0x00B8), 0x1032);
    EXPECT_EQ(port.Read(0x00AA), 0x1200);
    // The lone word at 0x1240 is the same one that ends the four-word routine at 0x1200.
    // SendOnEndpoint stores this address in its transfer record, as the endpoint send test shows.
    EXPECT_EQ(port.Read(0x1240), 0xCF97);
    const uint16_t routine[] = {0x87E7, 0x2000, 0x0404, 0xCF97};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Read(uint16_t(0x1200 + 2 * i)), routine[i]);
    EXPECT_EQ(port.Read(0x0200) & 0x20, 0);
    // The endpoint registers are 16 bytes apart, so endpoint 7 is at 0x0270. Endpoint zero must be
    // the one with bit 0x20 clear, and the streamed number tells which endpoint failed.
    for (int e = 1; e < 8; ++e) EXPECT_EQ(port.Read(uint16_t(0x0200 + 16 * e)) & 0x20, 0x20) << e;
    EXPECT_EQ(port.Read(0xC08A), 0x007F);
    EXPECT_EQ(port.Read(0x0142), 0x5400 | 0x2000);  // SIE 2 hosts, SIE 1 does not
    EXPECT_EQ(port.Read(0xC090), 0xFFFF);
    EXPECT_EQ(port.Read(0x01B4), 4800);
    EXPECT_EQ(port.Read(0xC08C) & 0x4000, 0x4000);
    // The port is a local of this test, so the controller's pointer to it has to be taken back
    // before the function returns.
    SetUsbCoprocessorPort(nullptr);
}

// No acknowledgement ever comes: each command ends 2000 ticks after it was issued, its completion still
// runs, and the next is issued at that moment with its own arguments.
TEST(FwUsbHost, LinkCommandsCompleteByTimeOutInOrder) {
    MemoryPort port;
    port.words[0xC098] = 2;
    SetUsbCoprocessorPort(&port);
    UsbController::Reset();
    EXPECT_EQ(UsbController::PendingLcpCount(), 3);  // peripheral init, host init, port reset
    EXPECT_EQ(port.Read(0x01C2), 113);
    EXPECT_EQ(port.Read(0x01C8), 1);
    // Three commands are queued but a single code has been posted: Reset issues the first one and
    // the others wait their turn.
    EXPECT_EQ(port.mailbox, std::vector<uint16_t>{0xCE01});

    // Stopping one tick short pins the limit: after 1999 ticks the completion has not run, and
    // tick 2000 runs it.
    Ticks(1999);
    EXPECT_FALSE(UsbController::Sie(0).peripheralReady());
    Ticks(1);
    EXPECT_TRUE(UsbController::Sie(0).peripheralReady());
    // The second command went out in the same tick that ended the first: its word 115 has replaced
    // 113 and a second code is in the mailbox.
    EXPECT_EQ(port.Read(0x01C2), 115);
    EXPECT_EQ(port.mailbox.size(), 2u);

    Ticks(2000);
    EXPECT_EQ(port.Read(0xC0AC), 0x0201);
    // After 4000 ticks in all the port reset is the issued command, with its arguments 20 and 2 in
    // the two words that follow.
    EXPECT_EQ(port.Read(0x01C2), 116);
    EXPECT_EQ(port.Read(0x01C4), 20);
    EXPECT_EQ(port.Read(0x01C6), 2);

    // The answer comes back in the word that carried the argument 20, so it has to be stored after
    // the command is issued and before it completes. An answer of 1 gives device state 1, and the
    // 2 used further down gives state 0.
    port.words[0x01C4] = 1;  // the reset's answer: a device, speed bit set
    Ticks(2000);
    EXPECT_EQ(UsbController::Sie(1).deviceState(), 1);
    EXPECT_EQ(UsbController::PendingLcpCount(), 0);
    // All ten records are back in the free pool once the queue is empty. A completion that kept
    // its record would show here.
    EXPECT_EQ(UsbController::FreeLcpCount(), 10);

    // Installed, the firmware's millisecond tick runs the time-out.
    UsbController::InstallHooks();
    // The command passes 0x01C2 alone, so issuing it does not overwrite the answer that the next
    // line puts into 0x01C4.
    UsbController::SubmitLcp(UsbController::Sie(1), {{0x01C2, 116}}, &UsbSie::OnPortReset);
    port.words[0x01C4] = 2;  // no device
    // The ticks come through SystemTick here and not through the controller's own Tick, so the
    // command times out only if the installed hook passes them on.
    for (int i = 0; i < 2000; ++i) SystemTick();
    EXPECT_EQ(UsbController::Sie(1).deviceState(), 0);
    EXPECT_EQ(UsbController::PendingLcpCount(), 0);

    // Ten records: the eleventh command is dropped.
    for (int i = 0; i < 11; ++i) UsbController::SubmitLcp(UsbController::Sie(1), {{0x01C2, 116}}, nullptr);
    // The command already issued counts as pending too. No tick runs between the submissions, so
    // no record is freed to make room for the eleventh.
    EXPECT_EQ(UsbController::PendingLcpCount(), 10);
    SetUsbCoprocessorPort(nullptr);
}

TEST(FwUsbHost, SimulatorPortIsPlainWords) {
    UsbCoprocessorPort& port = CoprocessorPort();
    // The value written at 0x1000 comes back from 0x2000, because the port used when none is
    // installed ignores the address.
    port.Write(0x1000, 0x1234);
    EXPECT_EQ(port.Read(0x2000), 0x1234);
    UsbController::Reset();  // SIE 1 reads its strap from the last word written: host or peripheral, no crash
    EXPECT_EQ(UsbController::Sie(1).mode(), UsbSie::kHost);
}

TEST(FwUsbHost, PeripheralSendsWaitTwoSecondsThenStallEndpointZero) {
    SleepCountingHost host;
    SetHost(&host);
    MemoryPort port;
    port.words[0xC098] = 2;
    SetUsbCoprocessorPort(&port);
    UsbController::Reset();
    UsbSie& sie = UsbController::Sie(0);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Endpoint 3 is refused at once, while endpoints 0 and 2 accept data in this test.
    EXPECT_FALSE(sie.SendOnEndpoint(3, data, 6));
    ASSERT_TRUE(sie.SendOnEndpoint(0, data, 6));
    EXPECT_TRUE(UsbController::IsEndpointBusy(0));
    // The transfer record for endpoint zero holds the data's address, the length and the address
    // 0x1240 of the word that Reset stored. The six bytes themselves follow directly behind the
    // record, at 0x2008.
    EXPECT_EQ(port.Read(0x2002), 0x2008);
    EXPECT_EQ(port.Read(0x2004), 6);
    EXPECT_EQ(port.Read(0x2006), 0x1240);
    EXPECT_EQ(port.Bytes(0x2008, 6), std::vector<uint8_t>(data, data + 6));

    // Reset's own commands are still queued, since no tick has run, so the stall is measured as
    // one more than this count.
    const int pending = UsbController::PendingLcpCount();
    host.slept = 0;
    // The busy mark is not cleared by anyone, so the wait runs its full 2000 ms, returns false,
    // frees the endpoint and queues one stall command. Waiting again on the idle endpoint returns
    // true.
    EXPECT_FALSE(sie.WaitEndpoint(0));
    EXPECT_EQ(host.slept, 2000u);
    EXPECT_FALSE(UsbController::IsEndpointBusy(0));
    EXPECT_EQ(UsbController::PendingLcpCount(), pending + 1);  // the peripheral stall
    EXPECT_TRUE(sie.WaitEndpoint(0));

    ASSERT_TRUE(sie.SendOnEndpoint(2, data, 6));
    // An explicit stall drops the busy mark by itself, with no WaitEndpoint call in between.
    sie.StallEndpoint(2);
    EXPECT_FALSE(UsbController::IsEndpointBusy(2));
    SetUsbCoprocessorPort(nullptr);
    SetHost(nullptr);
}

class FwUsbEnumeration : public ::testing::Test {
protected:
    void SetUp() override {
        SetHost(&host);
        SetUsbTransport(&transport);
        UsbController::Reset();
        enumerator = UsbController::Sie(1).enumerator();
        // The root index matches the SIE number: the model sits behind SIE 1, whose enumerator the
        // tests call.
        transport.roots[1] = &model;
        model.strings = {u"Maker", u"Thing"};
    }
    // The attached tree goes first, while the transport, the model and the host are still there
    // for whatever its drivers do on their way out.
    void TearDown() override {
        UsbController::Sie(1).SetAttachedDevice(nullptr);
        SetUsbTransport(nullptr);
        SetHost(nullptr);
    }
    SleepCountingHost host;
    UsbModelTransport transport;
    devicesim::UsbDeviceModel model;
    // Borrowed from SIE 1 after the reset, and not deleted here.
    UsbCompositeDevice* enumerator = nullptr;
};

TEST_F(FwUsbEnumeration, DescriptorsChooseTheTreeAndItsClassFields) {
    using Model = devicesim::UsbDeviceModel;
    struct Case {
        const char* name;
        std::vector<uint8_t> device, configuration;
        bool made;
        int children;  // of the composite parent; -1: a single driver
        uint16_t vendor, deviceClass, subclass, protocol;
    };
    std::vector<uint8_t> twoInterfaces = Model::Configuration(3, 1, 1, {{0x81, 3, 8, 10}});
    // Byte 4 of a configuration is its number of interfaces. It has to agree with the second
    // interface appended next, and the total length in bytes 2 and 3 is then set to the new size.
    twoInterfaces[4] = 2;
    twoInterfaces.insert(twoInterfaces.end(), {9, 4, 1, 0, 1, 3, 1, 2, 0, 7, 5, 0x82, 3, 4, 0, 10});
    platform::StoreLe16(twoInterfaces.data() + 2, uint16_t(twoInterfaces.size()));
    std::vector<uint8_t> alternate = Model::Configuration(0xFF, 0, 0, {{0x81, 2, 64}});
    // Interface 0 again, but as alternate setting 1 with its own endpoint 0x83. The loop below
    // checks that no driver has a pipe for 0x83, which shows that this setting was skipped.
    alternate.insert(alternate.end(), {9, 4, 0, 1, 1, 0xFF, 0, 0, 0, 7, 5, 0x83, 2, 64, 0, 0});
    platform::StoreLe16(alternate.data() + 2, uint16_t(alternate.size()));
    std::vector<uint8_t> tooLong = Model::Configuration(0xFF, 0, 0, {});
    tooLong.resize(257, 0);
    tooLong[9 + 9] = 0;
    // The stated length of 257 is what gets this configuration refused, so the zero padding behind
    // the interface is not walked.
    platform::StoreLe16(tooLong.data() + 2, 257);
    std::vector<uint8_t> badWalk = Model::Configuration(0xFF, 0, 0, {{0x81, 2, 64}});
    badWalk.push_back(0);
    // The length is set between the two appended bytes and counts both, so the total is right.
    // What fails is the walk: the bytes 0 and 5 form a descriptor of length zero, which would
    // never move it forward.
    platform::StoreLe16(badWalk.data() + 2, uint16_t(badWalk.size() + 1));
    badWalk.push_back(5);

    // A device class of 0 leaves the choice to the interface, so the first row expects 0xFF/2/3. A
    // device class of 0xFF takes over all three fields, so the second row expects 4 and 5 and not
    // the interface's 6 and 0x50. The composite row expects the fields of its second interface,
    // 3/1/2.
    const Case cases[] = {
        {"vendor device, vendor interface", Model::DeviceDescriptor(0, 0, 0, 0x1234, 0x0001),
         Model::Configuration(0xFF, 2, 3, {{0x81, 2, 64}, {0x02, 2, 64}}), true, -1, 0x1234, 0xFF, 2, 3},
        {"the device's class applies to the interface", Model::DeviceDescriptor(0xFF, 4, 5, 0x1234, 1),
         Model::Configuration(8, 6, 0x50, {{0x81, 2, 64}}), true, -1, 0x1234, 0xFF, 4, 5},
        {"two interfaces under a composite parent", Model::DeviceDescriptor(0, 0, 0, 0x4321, 2), twoInterfaces, true, 2,
         0x4321, 3, 1, 2},
        {"alternate setting ignored", Model::DeviceDescriptor(0, 0, 0, 1, 1), alternate, true, -1, 1, 0xFF, 0, 0},
        {"configuration of 257 bytes", Model::DeviceDescriptor(0, 0, 0, 1, 1), tooLong, false, 0, 0, 0, 0, 0},
        {"lengths that do not add up", Model::DeviceDescriptor(0, 0, 0, 1, 1), badWalk, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.device = c.device;
        model.configuration = c.configuration;
        std::unique_ptr<UsbDevice> tree = enumerator->Enumerate();
        ASSERT_EQ(tree != nullptr, c.made);
        if (!tree) continue;
        UsbDevice* driver = tree.get();
        if (c.children >= 0) {
            auto* composite = dynamic_cast<UsbPortOwner*>(tree.get());
            ASSERT_NE(composite, nullptr);
            // The composite parent carries fixed names, not the "Maker" and "Thing" that the model
            // reports.
            EXPECT_EQ(composite->productName.ToU16(), u"USB Composite Device");
            EXPECT_EQ(composite->manufacturer.ToU16(), u"Zarvo scientific");
            ASSERT_EQ(composite->SlotCount(), c.children);
            // Slots and interfaces both count from zero, so slot 1 holds interface 1, the one
            // appended by hand.
            driver = composite->Child(1);
            EXPECT_EQ(driver->interfaceNumber, 1);
            EXPECT_EQ(driver->port, 1);
            EXPECT_EQ(driver->parent, composite);
        }
        EXPECT_EQ(driver->vendor, c.vendor);
        EXPECT_EQ(driver->deviceClass, c.deviceClass);
        EXPECT_EQ(driver->subclass, c.subclass);
        EXPECT_EQ(driver->protocol, c.protocol);
        EXPECT_NE(driver->defaultPipe(), nullptr);
        EXPECT_EQ(driver->PipeFor(0x83), nullptr);
        // The rows with a single driver all have the bulk endpoint 0x81. The composite's endpoints
        // are interrupt ones, so the check would not hold there.
        if (c.children < 0) {
            EXPECT_NE(driver->FindPipe(UsbDevice::kBulk, true), nullptr);
        }
    }
    ASSERT_FALSE(UsbDebugLog().empty());
    // The trailing spaces belong to the logged text. The entry comes from the last row, whose
    // lengths do not add up.
    EXPECT_EQ(UsbDebugLog().back().ToU16(), u"Bad USB Config Descriptor Buffer     ");
    EXPECT_EQ(UsbDebugLog().size(), 1u);  // the 257-byte configuration is refused before it is read
}

TEST_F(FwUsbEnumeration, TheFifthTryEnumeratesAfterFourSeconds) {
    model.device = devicesim::UsbDeviceModel::DeviceDescriptor(0, 0, 0, 0x1111, 0x2222);
    model.configuration = devicesim::UsbDeviceModel::Configuration(0xFF, 0, 0, {});
    // Four failed reads cost four waits of 1000 ms, and the fifth try succeeds.
    model.failDescriptorReads = 4;
    auto tree = enumerator->Enumerate();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(host.slept, 4000u);
    EXPECT_EQ(tree->product, 0x2222);

    host.slept = 0;
    model.failDescriptorReads = 5;
    EXPECT_EQ(enumerator->Enumerate(), nullptr);
    // Giving up also takes 4000 ms: the waits lie between the five tries, and none follows the
    // last one.
    EXPECT_EQ(host.slept, 4000u);
}

TEST_F(FwUsbEnumeration, StringsAndTheTreeDescription) {
    model.device = devicesim::UsbDeviceModel::DeviceDescriptor(0, 0, 0, 0x0ABC, 0x0001);
    model.configuration = devicesim::UsbDeviceModel::Configuration(0xFF, 1, 2, {});
    model.strings = {u"AB", u"Gadget"};
    auto tree = enumerator->Enumerate();
    ASSERT_NE(tree, nullptr);
    // The strings end up on the enumerator itself, so they are read from there and not from the
    // returned tree.
    EXPECT_EQ(enumerator->manufacturer.ToU16(), u"AB");
    EXPECT_EQ(enumerator->productName.ToU16(), u"Gadget");
    // The SIE takes ownership here. Describe lists the attached tree, so the device line appears
    // only after this step.
    UsbController::Sie(1).SetAttachedDevice(std::move(tree));
    std::vector<WString> lines;
    UsbController::Sie(0).Describe(lines);
    UsbController::Sie(1).Describe(lines);
    std::vector<std::u16string> text;
    for (const WString& l : lines) text.push_back(l.ToU16());
    // Vendor and product print as four lower-case hex digits, but the class fields print in
    // decimal, so class 0xFF appears as 255.
    EXPECT_EQ(text, (std::vector<std::u16string>{u"<--- Sie 0: Host mode --->", u"<--- Sie 1: Host mode --->",
                                                 u"Dev: V0abc/P0001 (255/1/2)"}));

    // Without a transport nothing enumerates.
    SetUsbTransport(nullptr);
    EXPECT_EQ(enumerator->Enumerate(), nullptr);
}

// The hook lambdas capture nothing and reach the list through this function. It outlives a test,
// so it is cleared before use.
std::vector<Volume*>& AttachedVolumes() {
    static std::vector<Volume*> volumes;
    return volumes;
}

// A stick of class 8/6/0x50 from the unit's own vendor and product is storage (class before vendor):
// the attach command mounts its volume and the second command withdraws it.
TEST_F(FwUsbEnumeration, TheAttachCommandMountsAStickOfTheUnitsOwnIds) {
    const std::string image = FatStickImage("STICK");
    ASSERT_FALSE(image.empty());
    devicesim::UsbStorageDisk disk(image);
    devicesim::UsbStickModel stick(disk, 0x0945, 0x0006);
    transport.roots[1] = &stick;
    AttachedVolumes().clear();
    Kernel().hooks.storageAttached = [](Volume* v) { AttachedVolumes().push_back(v); };
    Kernel().hooks.storageDetached = [](Volume* v) { std::erase(AttachedVolumes(), v); };

    // One command serves both ways: with nothing attached it enumerates and attaches, and with a
    // device attached it detaches.
    UsbController::ToggleAttachedDevice();
    ASSERT_NE(UsbController::Sie(1).attached(), nullptr);
    ASSERT_EQ(AttachedVolumes().size(), 1u);
    EXPECT_EQ(AttachedVolumes()[0]->GetName().ToU16(), u"__STICK");
    // The stick and its disk are locals of this test, so the device has to be detached before they
    // go out of scope.
    UsbController::ToggleAttachedDevice();
    EXPECT_EQ(UsbController::Sie(1).attached(), nullptr);
    EXPECT_TRUE(AttachedVolumes().empty());
}

}  // namespace
}  // namespace fw
