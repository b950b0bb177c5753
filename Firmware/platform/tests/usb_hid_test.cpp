// Keyboards and mice on the simulator's HID models: the idle-rate request and its stall, key and
// character events from boot reports, and the pointer's moves within the screen.
#include <gtest/gtest.h>

#include <vector>

#include "devicesim/usb_hid_model.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_hid.h"
#include "fw/platform/usb_host.h"
#include "usb_model_transport.h"

namespace fw {
namespace {

// Runs the HID driver against a simulated keyboard or mouse. A test attaches a model, queues
// reports on it, polls the driver until they are read, and then looks at the kernel's event queue
// or its pointer state. The pointer hook is a lambda without captures, so its calls are gathered
// in this one static list, which is cleared before each test.
std::vector<bool>& PointerShown() {
    static std::vector<bool> shown;
    return shown;
}

class FwUsbHid : public ::testing::Test {
protected:
    void SetUp() override {
        PointerShown().clear();
        Kernel().hooks.showPointer = [](bool shown) { PointerShown().push_back(shown); };
        SetUsbTransport(&transport);
        UsbController::Reset();
    }
    void TearDown() override {
        // The device is taken off first, while the transport it works through is still set.
        UsbController::Sie(1).SetAttachedDevice(nullptr);
        SetUsbTransport(nullptr);
    }
    // The toggle attaches when nothing is attached and detaches otherwise. The result is null if
    // the driver made is not a HID one, which the tests check before using it.
    UsbHidDevice* Attach(devicesim::UsbHidModel& model) {
        transport.roots[1] = &model;
        UsbController::ToggleAttachedDevice();
        return dynamic_cast<UsbHidDevice*>(UsbController::Sie(1).attached());
    }
    // Polls until the device has read every scripted report.
    void Drain(UsbHidDevice* hid, devicesim::UsbHidModel& model) {
        // The state is tested as well because the idle-rate exchange takes polls of its own before
        // reading starts. The limit of ten makes a stuck driver fail a check instead of hanging
        // the test.
        for (int i = 0; i < 10 && (!model.reports.empty() || hid->state() != UsbHidDevice::kReading); ++i) hid->Poll();
    }
    std::vector<GuiEvent> Events() {
        std::vector<GuiEvent> out;
        // Empties the queue, so the next step sees its own events only.
        for (GuiEvent e; Kernel().events.Get(e);) out.push_back(e);
        return out;
    }
    UsbModelTransport transport;
};

// A boot report: modifiers, one unused byte, then room for six key codes. More than six codes
// would write past the end.
std::vector<uint8_t> Keys(uint8_t modifiers, std::initializer_list<uint8_t> codes) {
    std::vector<uint8_t> r = {modifiers, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 2;
    for (uint8_t c : codes) r[i++] = c;
    return r;
}

TEST_F(FwUsbHid, KeyboardReportsBecomeKeysAndCharacters) {
    devicesim::UsbHidModel model(devicesim::UsbHidModel::kKeyboard);
    UsbHidDevice* hid = Attach(model);
    ASSERT_NE(hid, nullptr);
    EXPECT_TRUE(hid->IsKeyboard());
    EXPECT_TRUE(PointerShown().empty());

    struct Step {
        std::vector<uint8_t> report;
        std::vector<GuiEvent> events;
    };
    const Step steps[] = {
        // Shift+2 gives the commercial at only; releasing posts nothing.
        {Keys(0x02, {31}), {{kEventCharacter, '@', 0}}},
        {Keys(0x00, {}), {}},
        {Keys(0x20, {4}), {{kEventCharacter, 'A', 0}}},
        {Keys(0x00, {}), {}},
        // Holding Left, then Enter too, then letting go of Left.
        {Keys(0, {80}), {{kEventKeyDown, kKeyLeft, 0}}},
        {Keys(0, {80, 40}), {{kEventKeyDown, kKeyEnter, 0}}},
        {Keys(0, {40}), {{kEventKeyUp, kKeyLeft, 0}}},
        // Four more keys: only the first four codes count.
        {Keys(0, {40, 30, 31, 32, 33, 34}),
         {{kEventCharacter, '1', 0}, {kEventCharacter, '2', 0}, {kEventCharacter, '3', 0}}},
        {Keys(0, {}), {{kEventKeyUp, kKeyEnter, 0}}},
        {Keys(0x02, {49, 52, 58, 99}),
         {{kEventCharacter, '|', 0},
          {kEventCharacter, '"', 0},
          {kEventKeyDown, kKeyMenu1, 0},
          {kEventCharacter, '.', 0}}},
        {Keys(0, {}), {{kEventKeyUp, kKeyMenu1, 0}}},
    };
    // The steps build on each other. The driver compares a report with the one before, so a key
    // still held is not posted again; characters are posted on the press alone, other keys on
    // press and release.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::PrintToString(s.report));
        model.reports.push_back(s.report);
        Drain(hid, model);
        EXPECT_EQ(Events(), s.events);
    }
    EXPECT_LE(hid->outstanding(), UsbHidDevice::kKeyboardReads);
    // The request 0x0A with a duration of 0 asks the keyboard to report only when something
    // changes.
    EXPECT_EQ(model.classRequests.front(), (std::array<uint8_t, 8>{0x21, 0x0A, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FwUsbHid, TheKeyTablesAsTheyStand) {
    struct Row {
        uint8_t usage, plain, shifted;
    };
    // Usages without a key, such as 50 and 100, give 0. The top bit of a usage is ignored, so 0x84
    // reads as 4.
    const Row rows[] = {{4, 'a', 'A'},  {29, 'z', 'Z'},      {39, '0', ')'}, {35, '6', '^'}, {40, 5, 5},
                        {41, 6, 6},     {42, 30, 30},        {44, ' ', ' '}, {45, '-', '_'}, {49, '\\', '|'},
                        {50, 0, 0},     {53, '`', '~'},      {56, '/', '?'}, {61, 11, 11},   {62, 7, 7},
                        {63, 29, 29},   {74, 28, 28},        {76, 30, 30},   {79, 2, 2},     {82, 3, 3},
                        {84, '/', '/'}, {87, '+', '+'},      {97, '9', '9'}, {98, '0', '0'}, {99, '.', '.'},
                        {100, 0, 0},    {0x80 | 4, 'a', 'A'}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.usage));
        EXPECT_EQ(UsbHidDevice::KeyValue(r.usage, false), r.plain);
        EXPECT_EQ(UsbHidDevice::KeyValue(r.usage, true), r.shifted);
    }
}

TEST_F(FwUsbHid, MouseMovesThePointerWithinTheScreen) {
    devicesim::UsbHidModel model(devicesim::UsbHidModel::kMouse);
    ShellInputs& in = Kernel().inputs;
    // A known start for the first step: 50 - 100 stops at 0, and 5 - 10 stops at 1, since row 0 is
    // out of reach.
    in.pointerX = 50;
    in.pointerY = 5;
    UsbHidDevice* hid = Attach(model);
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(PointerShown(), std::vector<bool>{true});

    struct Step {
        std::vector<uint8_t> report;
        int16_t x, y;
        uint8_t pen;
    };
    // Moves add up from row to row: 147 + 127 = 274 fits, while 158 + 127 = 285 stops at 231, and
    // 274 + 127 = 401 stops at 314. The signed bytes allow 127 at most to the right or down.
    const Step steps[] = {
        {{0, uint8_t(-100), uint8_t(-10)}, 0, 1, 0},  // stops at the left edge and the top row
        {{1, 20, 30, 0}, 20, 31, 1},                  // four bytes: buttons, dx, dy (and a wheel)
        {{7, 0, 0x7F, 0x7F, 0}, 147, 158, 0},         // five: report id first
        {{0, 0x7F}, 147, 158, 0},                     // too short: ignored
        {{1, 0x7F, 0x7F}, 274, 231, 1},               // the bottom row
        {{0, 0x7F, 0}, 314, 231, 0},                  // the right edge
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::PrintToString(s.report));
        model.reports.push_back(s.report);
        Drain(hid, model);
        EXPECT_EQ(in.pointerX.load(), s.x);
        EXPECT_EQ(in.pointerY.load(), s.y);
        EXPECT_EQ(in.penDown.load(), s.pen);
    }
    EXPECT_EQ(hid->outstanding(), 0);
    // The second toggle detaches the mouse, which has to hide the pointer again.
    UsbController::ToggleAttachedDevice();
    EXPECT_EQ(PointerShown(), (std::vector<bool>{true, false}));
    // A mouse changes the shared pointer state directly and posts nothing to the event queue.
    EXPECT_TRUE(Events().empty());
}

TEST_F(FwUsbHid, TheIdleRateRequestAndItsAnswers) {
    devicesim::UsbHidModel model(devicesim::UsbHidModel::kKeyboard);
    model.stallClassRequest = 0x0A;  // not supported: the device is read anyway
    UsbHidDevice* hid = Attach(model);
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->state(), UsbHidDevice::kSendIdleRate);
    // Polled by hand rather than through Drain, because each poll should make exactly one step:
    // send the request, take its answer, then read.
    hid->Poll();
    EXPECT_EQ(hid->state(), UsbHidDevice::kAwaitIdleRate);
    hid->Poll();
    EXPECT_EQ(hid->state(), UsbHidDevice::kReading);
    model.reports.push_back(Keys(0, {5}));
    hid->Poll();
    EXPECT_EQ(Events(), (std::vector<GuiEvent>{{kEventCharacter, 'b', 0}}));
}

}  // namespace
}  // namespace fw
