// Internal: drawing helpers shared by the built-in controls, and their factories.
#pragma once
#include <string>
#include <string_view>

#include "platform/gui/controls.h"
#include "platform/gui/dc.h"

namespace platform::gui::detail {

// Classic 3-D frames, two pixels wide.
void DrawRaisedEdge(DeviceContext& dc, const Rect& rc);
void DrawSunkenEdge(DeviceContext& dc, const Rect& rc);
void DrawPressedEdge(DeviceContext& dc, const Rect& rc);
// Fills rc with the parent's WM_CTLCOLOR answer or the default, and sets the default text colours first.
void PrepareControlColors(Control& c, DeviceContext& dc, uint32_t ctlColorMsg, const Rect& rc, int defaultBrush,
                          int textColor);
// A small arrow triangle (direction 0 up, 1 down, 2 left, 3 right) centred in rc.
void DrawArrow(DeviceContext& dc, const Rect& rc, int direction, COLORREF color);
// Text in the control font with DrawText; disabled text grey.
void DrawControlText(Control& c, DeviceContext& dc, std::u16string_view text, Rect rc, uint32_t format, bool enabled,
                     COLORREF color);
// Height of one text line in a font.
int LineHeight(const Font& font);
std::u16string ToU16(int value);
bool ParseInt(std::u16string_view text, long long* value, bool allowSign);

// The control made under parent just before the one being created now (auto-buddy look-up).
Window* PreviousCreatedControl(Window* parent);
std::unique_ptr<Control> MakeStatic();
std::unique_ptr<Control> MakeButton();
std::unique_ptr<Control> MakeEdit();
std::unique_ptr<Control> MakeListBox();
std::unique_ptr<Control> MakeComboBox();
std::unique_ptr<Control> MakeProgress();
std::unique_ptr<Control> MakeUpDown();
std::unique_ptr<Control> MakeTrackBar();
std::unique_ptr<Control> MakeScrollBar();
// Puts a window's own scroll bars (WS_HSCROLL / WS_VSCROLL) along its right and bottom edges.
void PlaceWindowScrollBars(Window* w);

// Private messages of a list box that a check-list box drives: attach (wParam the check style, lParam the
// CheckListBox*, null to detach), set (wParam the line, lParam the state) and get a line's check.
inline constexpr uint32_t kMsgCheckListAttach = WM_USER + 0x7E10, kMsgCheckListSet = WM_USER + 0x7E11,
                          kMsgCheckListGet = WM_USER + 0x7E12;

// Private messages between a combo box and its parts.
// A key the combo box's edit field passes to the combo box; answers non-zero when used.
inline constexpr uint32_t kMsgComboKey = WM_USER + 0x7E01;

}  // namespace platform::gui::detail
