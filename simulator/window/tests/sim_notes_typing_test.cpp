// Typing on the computer's keyboard into Notes: the program as a person uses it, Notes opened from Home
// with the keys, then a line typed key by key with Shift held for the shifted characters, the note read
// back from Notes once Home shows again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/apps/notes_app.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app_factory.h"
#include "platform/gui/testing.h"
#include "platform/text.h"
#include "sim_apps_fixture.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;

class SimNotesTyping : public simtest::SimAppsTest {
protected:
    // Whether the character is typed with Shift on a US keyboard.
    static bool Shifted(char16_t ch) {
        return (ch >= u'A' && ch <= u'Z') ||
               std::u16string_view(u"~!@#$%^&*()_+{}|:\"<>?").find(ch) != std::u16string_view::npos;
    }
    // Each character once the firmware has taken the one before (its event ring is small).
    void Type(std::u16string_view text) {
        for (char16_t ch : text) {
            const bool shift = Shifted(ch);
            if (shift) gt::InjectKey(VK_LSHIFT, true);
            gt::InjectTypedChar(ch);
            if (shift) gt::InjectKey(VK_LSHIFT, false);
            ASSERT_TRUE(Taken()) << "at " << char(ch);
        }
    }
};

TEST_F(SimNotesTyping, ShiftedPunctuationReachesTheNote) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    // Notes: the second row's fourth icon.
    Key(VK_DOWN);
    for (int i = 0; i < 3; ++i) Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppNotes; }));

    const std::u16string typed = u"Run 2: ok! Why? (cold) \"A\" x;y";
    Type(typed);
    if (HasFatalFailure()) return;
    // Home again: Notes keeps the page it was editing.
    Key(VK_HOME);
    std::string page;
    ASSERT_TRUE(RunUntilFirmware([&] {
        const std::vector<fw::WString>& pages = fw::NotePages();
        if (ShownType() != fw::kAppHome || pages.empty()) return false;
        page = platform::Utf16ToUtf8(pages[0].View());
        return true;
    }));
    EXPECT_EQ(page, platform::Utf16ToUtf8(typed));
}

}  // namespace
