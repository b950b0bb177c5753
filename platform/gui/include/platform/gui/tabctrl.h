// The tab control ("SysTabControl32"): one row of tabs over a display area. Clicking or the arrow keys
// change the selection with TCN_SELCHANGING (a non-zero answer keeps the old tab) and TCN_SELCHANGE;
// TCM_SETCURSEL changes it quietly. TCM_ADJUSTRECT converts between the window and the display area
// both ways. Pages are the owner's business: it shows and hides them on TCN_SELCHANGE.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/imagelist.h"

namespace platform::gui {

inline constexpr uint32_t TCS_BOTTOM = 0x2, TCS_FOCUSNEVER = 0x8000, TCS_FOCUSONBUTTONDOWN = 0x1000,
                          TCS_FIXEDWIDTH = 0x400, TCS_MULTILINE = 0x200, TCS_BUTTONS = 0x100;
inline constexpr uint32_t TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_RTLREADING = 0x4, TCIF_PARAM = 0x8, TCIF_STATE = 0x10;
inline constexpr uint32_t TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4, TCHT_ONITEM = 0x6;
inline constexpr uint32_t TCM_GETIMAGELIST = 0x1302, TCM_SETIMAGELIST = 0x1303, TCM_GETITEMCOUNT = 0x1304,
                          TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309, TCM_GETITEMRECT = 0x130A,
                          TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_HITTEST = 0x130D, TCM_ADJUSTRECT = 0x1328,
                          TCM_SETITEMSIZE = 0x1329, TCM_GETROWCOUNT = 0x132C, TCM_GETCURFOCUS = 0x132F,
                          TCM_SETCURFOCUS = 0x1330, TCM_GETITEMW = 0x133C, TCM_SETITEMW = 0x133D,
                          TCM_INSERTITEMW = 0x133E;
inline constexpr uint32_t TCM_GETITEM = TCM_GETITEMW, TCM_SETITEM = TCM_SETITEMW, TCM_INSERTITEM = TCM_INSERTITEMW;
inline constexpr uint32_t TCN_KEYDOWN = uint32_t(-550), TCN_SELCHANGE = uint32_t(-551),
                          TCN_SELCHANGING = uint32_t(-552);

// TCM_INSERTITEM (wParam = index), TCM_SETITEM/GETITEM (wParam = index). pszText: the text to set, or a
// buffer of cchTextMax characters to fill.
struct TCITEM {
    uint32_t mask = 0;
    uint32_t dwState = 0;
    uint32_t dwStateMask = 0;
    char16_t* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};
struct TCHITTESTINFO {
    Point pt{};
    uint32_t flags = 0;
};
// Other messages: TCM_ADJUSTRECT (wParam = TRUE: display area → window rectangle; FALSE: window rectangle
// → display area; lParam = Rect* changed in place), TCM_GETITEMRECT (wParam = index, lParam = Rect*),
// TCM_SETIMAGELIST (lParam = const ImageList*), TCM_SETITEMSIZE (lParam = MAKELPARAM(cx, cy); answers the
// previous size the same way).

class TabControl : public Control {
public:
    TabControl();
    ~TabControl() override;
    std::u16string_view ClassName() const override { return WC_TABCONTROL; }

    // Returns the new item's index or -1. The first item inserted becomes the selection.
    int InsertItem(int index, std::u16string_view text, int image = -1, LPARAM data = 0);
    int InsertItem(int index, const TCITEM& item);
    bool DeleteItem(int index);
    bool DeleteAllItems();
    int GetItemCount() const { return int(items_.size()); }
    bool SetItem(int index, const TCITEM& item);
    bool GetItem(int index, TCITEM* item) const;
    std::u16string GetItemText(int index) const;
    LPARAM GetItemData(int index) const;
    // Quietly, without notices; returns the previous selection or -1 (also for a bad index).
    int SetCurSel(int index);
    int GetCurSel() const { return cur_; }
    bool GetItemRect(int index, Rect* rc) const;
    int HitTest(TCHITTESTINFO* info) const;
    // larger: a display area becomes the window rectangle that holds it; otherwise the reverse.
    void AdjustRect(bool larger, Rect* rc) const;
    ImageList SetImageList(const ImageList& list);
    ImageList GetImageList() const { return images_; }
    Size SetItemSize(Size s);  // cx 0 keeps widths from the texts; returns the previous size
    int GetRowCount() const { return items_.empty() ? 0 : 1; }
    int GetItemHeight() const;

    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(DeviceContext& dc) override;
    uint32_t DialogCode(uint32_t vk) const override;

private:
    struct Item {
        std::u16string text;
        int image = -1;
        LPARAM data = 0;
        uint32_t state = 0;
    };
    int ItemWidth(const Item& it) const;
    // Changes the selection the way the user does: asks with TCN_SELCHANGING, tells with TCN_SELCHANGE.
    bool UserSelect(int index);

    std::vector<Item> items_;
    int cur_ = -1;
    ImageList images_;
    Size itemSize_{0, 0};
};

}  // namespace platform::gui
