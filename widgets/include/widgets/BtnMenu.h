// The shell's own flat buttons. CBtnMenu is a section header of the experiment window: 20 pixels high,
// a bitmap and a caption, borders that light up while the pointer is over it, an optional drop-down
// menu of up to ten entries behind an arrow at its right end and an optional grip at its left end by
// which the user drags the header up and down. CalcPopupButton is the small rounded push button with an
// arrow of the calculator and curve-fit forms.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/OwnerDrawButton.h"
#include "base/WString.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

// The parent of a draggable header: told where the grip drag ended (screen coordinates).
class HeaderMoveTarget {
public:
    virtual ~HeaderMoveTarget() = default;
    virtual void MoveDisplayHeader(uint32_t controlId, platform::Point screen) = 0;
};

struct MenuEntry {
    WString text;
    int command = 0;  // kMenuEntrySeparator: a separator
    bool checked = false;
    int group = 0;  // the items of a group are mutually exclusive
};

inline constexpr int kBtnMenuSlots = 10;
inline constexpr int kMenuEntrySeparator = 2048;
inline constexpr uintptr_t kHotTrackTimer = 1;
inline constexpr uint32_t kHotTrackMs = 55;
inline constexpr unsigned kGripIcon = 338;
inline constexpr unsigned kGripCursor = 163;
inline constexpr int kHeaderLineGap = 20;  // the drag lines outline a header this high

class CBtnMenu : public OwnerDrawButton {
public:
    CBtnMenu();
    ~CBtnMenu() override;

    bool Create(const WString& caption, uint32_t style, const platform::Rect& rect, platform::gui::Window* parent,
                uint32_t id);
    // Numbers of the language module (0: none); false when the normal one or any other asked for fails.
    bool SetBitmaps(int normal, int checked, int focus, int pushed);
    // False when all ten slots are taken.
    bool AddMenuItem(const WString& text, int command, bool checked, int group);
    // Checks that item and unchecks the other items of its group.
    void CheckMenuItem(int command);

    void DrawItem(const platform::gui::DrawItemStruct& item) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Where the main part starts: after the grip when a bitmap is loaded, else at 0.
    int MainStart() const { return bitmapWidth ? gripWidth - 1 : 0; }
    bool HasMenu() const { return bool(menuItems[0]); }
    bool IsDragging() const { return !trackDC.IsNull(); }

    platform::gui::DeviceContext trackDC;
    platform::Point pressPoint{};
    int lastLineX = -1;
    int lastLineY = -1;
    int lineRight = 0;
    uint8_t draggable = 1;
    uint8_t overGrip = 0;
    int gripWidth = 18;
    bool menuOpen = false;
    std::unique_ptr<MenuEntry> menuItems[kBtnMenuSlots];
    bool pressed = false;
    platform::gui::COLORREF textColor = 0;
    platform::gui::COLORREF faceColor = 0;
    platform::gui::COLORREF textColor2 = 0;
    platform::gui::Pen dragPen;
    platform::gui::Brush faceBrush;
    platform::gui::Bitmap bitmaps[4];  // normal, checked, focus, pushed
    int bitmapWidth = 0;
    int bitmapHeight = 0;

private:
    void DrawHotBorders(platform::Point client);
    void DrawFlatBorders();
    void DrawSeparator(platform::gui::DeviceContext& dc);
    void DrawDragLines(int y);
    void EndDrag(bool eraseLines);
    void OpenMenu();
    platform::gui::Window* Bar() const;
    platform::gui::Font font_;
};

class CalcPopupButton : public OwnerDrawButton {
public:
    void DrawItem(const platform::gui::DrawItemStruct& item) override;
};
