// The clipboard: registered formats, text in both encodings, bitmaps, keeping what is there when opened
// without emptying, and cut/copy/paste in edit fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;

namespace {

// The parentheses around the braced list keep its commas from splitting the arguments of the gtest
// macros.
Block Bytes(std::initializer_list<uint8_t> b) { return Block(b); }

class ClipboardHost : public Window {
public:
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {10, 10, 310, 160};
        return Create(cp);
    }
};

}  // namespace

TEST(GuiClipboard, RegisteredFormatsTextAndBitmapRoundTrip) {
    uint32_t list = RegisterClipboardFormat(u"CfWorkbookItemList");
    uint32_t item = RegisterClipboardFormat(u"VeltrixDisplayItem");
    EXPECT_GE(list, 0xC000u);
    EXPECT_NE(list, item);
    // Names match without regard to case, so this spelling gets the number already given to the
    // first name.
    EXPECT_EQ(RegisterClipboardFormat(u"cfworkbookitemlist"), list);
    EXPECT_EQ(GetClipboardFormatName(item), u"VeltrixDisplayItem");

    Bitmap pic = Bitmap::Create(4, 3, 32);
    // One marked pixel, off-centre and with three different channel values: a flipped picture,
    // swapped axes or swapped colour channels would all fail the check on (1, 2) below.
    pic.SetPixel(1, 2, RGB(10, 200, 30));
    ClipboardHost owner;
    ASSERT_TRUE(owner.Make());
    ASSERT_TRUE(OpenClipboard(&owner));
    EXPECT_FALSE(OpenClipboard(nullptr));  // already open
    // Emptying also makes the window that opened the clipboard its owner, and it stays the owner
    // after the close.
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_TRUE(SetClipboardData(list, Bytes({1, 0, 2, 0xFF})));
    // A block of no bytes still counts as a format being present; the enumeration below must list
    // it.
    EXPECT_TRUE(SetClipboardData(item, Bytes({})));
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, UnicodeTextBlock(u"\u03a9 12.5 \u00b0C")));
    EXPECT_TRUE(SetClipboardBitmap(pic));
    EXPECT_FALSE(SetClipboardData(0x1234, Bytes({1})));  // neither standard nor registered
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(SetClipboardData(list, Bytes({1})));  // closed
    EXPECT_EQ(GetClipboardOwner(), &owner);

    EXPECT_EQ(GetClipboardData(list), Bytes({1, 0, 2, 0xFF}));
    EXPECT_EQ(GetClipboardData(item), Bytes({}));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), UnicodeTextBlock(u"\u03a9 12.5 \u00b0C"));
    // CF_TEXT was not set here: it is derived from the Unicode text, and the degree sign survives
    // because the ANSI page has it.
    EXPECT_EQ(GetClipboardData(CF_TEXT), AnsiTextBlock(u"? 12.5 \u00b0C"));  // Omega is not in the ANSI page
    Bitmap back = GetClipboardBitmap();
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.GetSize(), pic.GetSize());
    EXPECT_EQ(back.GetPixel(1, 2), RGB(10, 200, 30));
    std::vector<uint32_t> formats;
    // Passing 0 asks for the first format, passing a format asks for the one after it, and 0 comes
    // back at the end.
    for (uint32_t f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
    // In number order; registered numbers last the process, so another test may have made either first.
    EXPECT_EQ(formats,
              (std::vector<uint32_t>{CF_TEXT, CF_BITMAP, CF_UNICODETEXT, std::min(list, item), std::max(list, item)}));
    // Registering a name only reserves a number; it puts no data on the clipboard.
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormat(u"TarvoldType")));
    owner.Destroy();
}

TEST(GuiClipboard, OpeningWithoutEmptyingKeepsWhatIsThere) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, AnsiTextBlock(u"caf\u00e9"));
    CloseClipboard();
    uint32_t item = RegisterClipboardFormat(u"VeltrixDisplayItem");
    ASSERT_TRUE(OpenClipboard(nullptr));
    // With no EmptyClipboard after this second open, the new format joins the text already there.
    SetClipboardData(item, Bytes({7}));
    CloseClipboard();
    // Only ANSI text was set, so Text() has to convert it back.
    EXPECT_EQ(ClipboardDataObject().Text(), u"caf\u00e9");
    EXPECT_EQ(GetClipboardData(item), Bytes({7}));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST(GuiClipboard, EditCutCopyPasteByKeyAndMessage) {
    ClipboardHost host;
    ASSERT_TRUE(host.Make());
    Control* edit = CreateControl(u"Edit", &host, 100, u"hello world", WS_VISIBLE | WS_BORDER, 0, {10, 10, 250, 30});
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    edit->Send(EM_SETSEL, 0, 5);
    gt::InjectKey(VK_CONTROL, true);
    gt::InjectKey('C', true);
    gt::InjectKey('C', false);
    // Injected keys wait for the loop, so the copy must run before the selection is moved below.
    gt::RunUntilIdle();
    EXPECT_EQ(ClipboardDataObject().Text(), u"hello");
    // 11 is the length of "hello world", so the caret stands at the end and the paste appends.
    edit->Send(EM_SETSEL, 11, 11);
    gt::InjectKey('V', true);
    gt::InjectKey('V', false);
    gt::RunUntilIdle();  // modifiers count as they are when the key is translated
    gt::InjectKey(VK_CONTROL, false);
    EXPECT_EQ(edit->GetText(), u"hello worldhello");
    // Shift+Del cuts, Shift+Ins pastes, WM_CLEAR deletes without touching the clipboard.
    edit->Send(EM_SETSEL, 0, 6);
    // Characters 0 to 5 are "hello " with its space, so the cut leaves "worldhello".
    gt::InjectKey(VK_SHIFT, true);
    gt::InjectKey(VK_DELETE, true);
    gt::InjectKey(VK_DELETE, false);
    gt::RunUntilIdle();
    EXPECT_EQ(edit->GetText(), u"worldhello");
    edit->Send(EM_SETSEL, 0, 0);
    gt::InjectKey(VK_INSERT, true);
    gt::InjectKey(VK_INSERT, false);
    gt::RunUntilIdle();
    gt::InjectKey(VK_SHIFT, false);
    EXPECT_EQ(edit->GetText(), u"hello worldhello");
    edit->Send(EM_SETSEL, 0, 6);
    edit->Send(WM_CLEAR);
    EXPECT_EQ(ClipboardDataObject().Text(), u"hello ");
    edit->Send(EM_SETSEL, 0, 0);
    // A sent message is handled before Send returns, so no loop run is needed before reading the
    // text.
    edit->Send(WM_PASTE);
    EXPECT_EQ(edit->GetText(), u"hello worldhello");
    host.Destroy();
}
