// Helpers for GUI tests: run the loop until idle or for a span of (simulated) time, inject mouse and
// keyboard input as the window system would deliver it, and save windows and bitmaps as PNG.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"

namespace platform::gui {
class Window;
class CommandTarget;
}  // namespace platform::gui

namespace platform::gui::testing {

// Handles everything waiting (window-system events, posted and input messages, paints, due timers) and
// runs the idle hook until it has no more work. Never waits. Returns the number of messages handled.
int RunUntilIdle(int maxMessages = 100000);
// Runs the loop for ms milliseconds of loop-clock time. With a ManualClock installed (platform::SetClock) the clock is
// advanced step by step to each timer's due time (no real waiting); with the system clock it runs in real time.
void RunFor(uint32_t ms);

// Mouse input at a point in w's client coordinates: msg is WM_MOUSEMOVE, WM_LBUTTONDOWN, ... or
// WM_MOUSEWHEEL (wheelDelta). Routed as the window system would: to the capture window if any, else to
// the deepest child under the point. Queued; run the loop to deliver it.
void InjectMouse(Window* w, uint32_t msg, Point client, int wheelDelta = 0);
// A key press or release (virtual key; VK_LSHIFT/VK_RSHIFT also set VK_SHIFT) to the focus window.
void InjectKey(uint32_t vk, bool down);
// A full key stroke producing text: key-down (translated into WM_CHAR), then key-up.
void InjectChar(char16_t ch);
// A character typed on the keyboard as the window system delivers it to the focus window's widget: the
// press of the key that names it, carrying the character as its text, then the release, with the
// modifiers of the keys held (InjectKey VK_LSHIFT for a shifted character). Unlike InjectChar it goes
// through the layer's mapping of the window system's keys, as a person's typing does.
void InjectTypedChar(char16_t ch);
// An editing key (VK_DELETE, VK_BACK, VK_RETURN, VK_ESCAPE, VK_HOME, VK_END, VK_LEFT, VK_RIGHT) pressed and
// released as the window system delivers it to the focus window's widget, with the text it carries there
// (Delete carries DEL, Backspace BS, Enter CR, Escape ESC; the others none).
void InjectSystemKey(uint32_t vk);

// The person's keyboard, as the window system delivers it: a press or release goes where the keyboard's focus
// is (the focus window, or while a dialog of the layer's own is up, such as the file chooser, that dialog's
// focus), carrying the modifiers held on this keyboard, whatever the program remembers of them. Delivered
// at once (the program's messages then wait in its queue).
void KeyboardKey(uint32_t vk, bool down);
// Characters typed on that keyboard, each a press and a release (letters, digits, blanks and '.', '/', '-',
// '_'; Shift held for capitals and '_').
void KeyboardType(std::u16string_view text);
// `act` runs once inside the loop of the next dialog of the layer's own (a file, folder or colour chooser),
// once it is up: the person's keys and clicks there.
void WhileLayerDialogUp(std::function<void()> act);

// A drop from another program, delivered as the window system does (enter, move, drop events) at a point in
// w's client coordinates; mime maps MIME types to their bytes (text/uri-list for files).
void InjectExternalDrop(Window* w, Point client, const std::map<std::string, std::string>& mime);

// Whether the window system itself shows w (its on-screen widget and every parent shown): what takes
// the clicks at its place, which must agree with IsVisible.
bool ShownByWindowSystem(Window* w);
// The icon the window system shows in w's frame (its see-through pixels as the AND mask), at size x size
// pixels; a null icon when it shows none.
Icon ShownWindowIcon(Window* w, int size = 32);
// Whether two icons have the same see-through pixels and the same colours where they are not see-through.
bool SameIcon(const Icon& a, const Icon& b);

// Whether a menu item of the command shows enabled after the target's update pass (its update handler, or
// without one the rule: enabled when a command handler exists).
bool CommandEnabled(CommandTarget* target, uint32_t id);

bool SaveWindowPng(const Window* w, const std::string& path);
bool SaveBitmapPng(const Bitmap& b, const std::string& path);
// A fingerprint of the pixels of `area` in b, every `rowStep`-th row: equal pictures give equal prints,
// so a test sees whether a window's pixels changed between two moments.
uint64_t PicturePrint(const Bitmap& b, const Rect& area, int rowStep = 1);
// A PNG file as a bitmap (a null bitmap when it cannot be read): reference pictures of tests.
Bitmap ReadPng(const std::string& path);

}  // namespace platform::gui::testing
