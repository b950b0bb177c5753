// Service chords in the running program: Esc held on the computer's keyboard while the face's digit keys
// are clicked, as a user reaches them in wayvin-ostro. The simulated sleep mode says its new state, the
// tick's statistics switch, and the remote unit's two volumes join Data Files' list.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "platform/geometry.h"
#include "platform/gui/testing.h"
#include "platform/text.h"
#include "sim_apps_fixture.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

// The face's buttons of the digits the chords use.
constexpr int kFaceDigit6 = 1024, kFaceDigit8 = 1019, kFaceDigit9 = 1020;

class SimServiceChords : public simtest::SimAppsTest {
protected:
    Point Centre(int id) {
        const Rect r = dlg->ScreenToClient(dlg->Item(uint32_t(id))->GetWindowRect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Esc held on the keyboard (repeating), each face key clicked once the firmware saw the one before, Esc
    // let go.
    void Chord(std::initializer_list<int> faceKeys) {
        gt::InjectKey(VK_ESCAPE, true);
        ASSERT_TRUE(RunUntilFirmware([] { return fw::App().chordMode; }));
        uint32_t typed = 0;
        for (int id : faceKeys) {
            const uint16_t key = uint16_t(fw::kKeyDigit0 + (id == kFaceDigit6 ? 6 : id == kFaceDigit8 ? 8 : 9));
            typed = typed << 8 | key;
            const Point at = Centre(id);
            gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, at);
            ASSERT_TRUE(RunUntilFirmware([typed] { return fw::App().chordKeys == typed; })) << id;
            gt::InjectMouse(dlg.get(), WM_LBUTTONUP, at);
            ASSERT_TRUE(RunUntilFirmware([key] { return !fw::App().WasKeyPressed(key); })) << id;
            // The held Esc repeats on the keyboard meanwhile: the chord goes on.
            gt::InjectKey(VK_ESCAPE, true);
            gt::RunUntilIdle();
        }
        gt::InjectKey(VK_ESCAPE, false);
    }
    static fw::MessagePopup* Message() { return dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow()); }
    static fw::DataFilesApp* Files() { return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow()); }
};

TEST_F(SimServiceChords, SleepModeStatisticsAndTheRemoteUnitAnswerTheirChords) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));

    // esc,8,6: the sleep mode switches and says so, twice.
    const struct {
        const char16_t* said;
        uint8_t state;
    } toggles[] = {{u"Simulate Sleep Mode: On", 1}, {u"Simulate Sleep Mode: Off", 0}};
    for (const auto& t : toggles) {
        Chord({kFaceDigit8, kFaceDigit6});
        const char16_t* said = t.said;
        ASSERT_TRUE(RunUntilFirmware([said] { return Message() && Message()->message == fw::WString(said); }));
        EXPECT_EQ(fw::Kernel().simulateSleep.load(), t.state);
        Key(VK_RETURN);
        ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome && !Message(); }));
    }

    // esc,8,9: the tick keeps its statistics, and no longer after the second time.
    Chord({kFaceDigit8, kFaceDigit9});
    EXPECT_TRUE(RunUntilFirmware([] { return fw::Kernel().tickStatistics.enabled.load() == 1; }));
    Chord({kFaceDigit8, kFaceDigit9});
    EXPECT_TRUE(RunUntilFirmware([] { return fw::Kernel().tickStatistics.enabled.load() == 0; }));

    // esc,8,8 with Data Files open: the remote unit's RAM and flash join its volumes, once.
    Key(VK_RETURN);  // Home's first cell
    ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->volumes.size() == 2; }));
    // The names of Data Files' volumes, read on the firmware thread.
    const auto volumes = [] {
        std::vector<std::u16string> out;
        if (fw::DataFilesApp* app = Files())
            for (fw::Volume* v : app->volumes) out.push_back(v->GetName().ToU16() + u"=" + v->GetDisplayName().ToU16());
        return out;
    };
    for (int i = 0; i < 2; ++i) {
        Chord({kFaceDigit8, kFaceDigit8});
        // The chord has been handled once the firmware took Esc's release.
        ASSERT_TRUE(Taken()) << i;
        ASSERT_TRUE(RunUntilFirmware([] { return Files() && Files()->volumes.size() == 4; })) << i;
    }
    const std::vector<std::u16string> shown = ReadFirmware(volumes);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(platform::Utf16ToUtf8(shown[2]), "__rram0=RAM");
    EXPECT_EQ(platform::Utf16ToUtf8(shown[3].substr(0, shown[3].find(u'='))), "__rflash0");
}

}  // namespace
