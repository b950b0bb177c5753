// The list view ("SysListView32"): items with sub-item texts, an image and 32-bit item data, shown as a
// report (columns under a header), as large icons in a grid, or as small-icon rows. Selection, focus,
// sorting by callback and the notices of the window system's list control (LVN_ITEMCHANGED, NM_CLICK,
// NM_DBLCLK, LVN_COLUMNCLICK, LVN_KEYDOWN, LVN_BEGINDRAG) to the parent as WM_NOTIFY.
// Mouse: a click selects (Ctrl adds, Shift extends; LVN_ITEMCHANGED per item), NM_CLICK follows on the
// release; a heading click sends LVN_COLUMNCLICK, dragging a heading divider resizes the column. A scroll
// bar appears at the right edge when the rows do not fit; the wheel and the keys scroll too.
// Methods and LVM_* messages do the same things; the messages take the records below through lParam.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/window.h"

namespace platform::gui {
namespace detail {
struct VScrollBar;
}

// Styles.
inline constexpr uint32_t LVS_ICON = 0x0000, LVS_REPORT = 0x0001, LVS_SMALLICON = 0x0002, LVS_LIST = 0x0003,
                          LVS_TYPEMASK = 0x0003, LVS_SINGLESEL = 0x0004, LVS_SHOWSELALWAYS = 0x0008,
                          LVS_SORTASCENDING = 0x0010, LVS_SORTDESCENDING = 0x0020, LVS_SHAREIMAGELISTS = 0x0040,
                          LVS_NOLABELWRAP = 0x0080, LVS_AUTOARRANGE = 0x0100, LVS_EDITLABELS = 0x0200,
                          LVS_NOSCROLL = 0x2000, LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001, LVS_EX_FULLROWSELECT = 0x0020;
// Item fields, states, searches, columns, image lists, hit tests, rectangles.
inline constexpr uint32_t LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
inline constexpr uint32_t LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8;
inline constexpr uint32_t LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_ABOVE = 0x100,
                          LVNI_BELOW = 0x200;
inline constexpr uint32_t LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
inline constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
inline constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
inline constexpr uint32_t LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEMSTATEICON = 0x8,
                          LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8, LVHT_BELOW = 0x10, LVHT_TORIGHT = 0x20,
                          LVHT_TOLEFT = 0x40;
inline constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2, LVIR_SELECTBOUNDS = 3;
inline constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;

// Messages.
inline constexpr uint32_t LVM_GETBKCOLOR = 0x1000, LVM_SETBKCOLOR = 0x1001, LVM_GETIMAGELIST = 0x1002,
                          LVM_SETIMAGELIST = 0x1003, LVM_GETITEMCOUNT = 0x1004, LVM_DELETEITEM = 0x1008,
                          LVM_DELETEALLITEMS = 0x1009, LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E,
                          LVM_HITTEST = 0x1012, LVM_ENSUREVISIBLE = 0x1013, LVM_DELETECOLUMN = 0x101C,
                          LVM_GETCOLUMNWIDTH = 0x101D, LVM_SETCOLUMNWIDTH = 0x101E, LVM_GETTEXTCOLOR = 0x1023,
                          LVM_SETTEXTCOLOR = 0x1024, LVM_GETTEXTBKCOLOR = 0x1025, LVM_SETTEXTBKCOLOR = 0x1026,
                          LVM_GETTOPINDEX = 0x1027, LVM_SETITEMSTATE = 0x102B, LVM_GETITEMSTATE = 0x102C,
                          LVM_SORTITEMS = 0x1030, LVM_GETSELECTEDCOUNT = 0x1032, LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
                          LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037, LVM_SUBITEMHITTEST = 0x1039,
                          LVM_GETSELECTIONMARK = 0x1042, LVM_SETSELECTIONMARK = 0x1043, LVM_GETITEMW = 0x104B,
                          LVM_SETITEMW = 0x104C, LVM_INSERTITEMW = 0x104D, LVM_GETCOLUMNW = 0x105F,
                          LVM_SETCOLUMNW = 0x1060, LVM_INSERTCOLUMNW = 0x1061, LVM_GETITEMTEXTW = 0x1073,
                          LVM_SETITEMTEXTW = 0x1074;
inline constexpr uint32_t LVM_GETITEM = LVM_GETITEMW, LVM_SETITEM = LVM_SETITEMW, LVM_INSERTITEM = LVM_INSERTITEMW,
                          LVM_GETCOLUMN = LVM_GETCOLUMNW, LVM_SETCOLUMN = LVM_SETCOLUMNW,
                          LVM_INSERTCOLUMN = LVM_INSERTCOLUMNW, LVM_GETITEMTEXT = LVM_GETITEMTEXTW,
                          LVM_SETITEMTEXT = LVM_SETITEMTEXTW;
// Notices.
inline constexpr uint32_t LVN_ITEMCHANGING = uint32_t(-100), LVN_ITEMCHANGED = uint32_t(-101),
                          LVN_INSERTITEM = uint32_t(-102), LVN_DELETEITEM = uint32_t(-103),
                          LVN_DELETEALLITEMS = uint32_t(-104), LVN_COLUMNCLICK = uint32_t(-108),
                          LVN_BEGINDRAG = uint32_t(-109), LVN_BEGINRDRAG = uint32_t(-111),
                          LVN_ITEMACTIVATE = uint32_t(-114), LVN_KEYDOWN = uint32_t(-155);

// LVM_SETIMAGELIST: wParam = LVSIL_*, lParam = const ImageList* (null detaches); answers 0.
// An item or sub-item (LVM_INSERTITEM, LVM_SETITEM, LVM_GETITEM). pszText: the text to set, or a buffer of
// cchTextMax characters that LVM_GETITEM fills (always closed with 0).
struct LVITEM {
    uint32_t mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char16_t* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
};
struct LVCOLUMN {
    uint32_t mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    char16_t* pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};
struct LVHITTESTINFO {
    Point pt{};
    uint32_t flags = 0;
    int iItem = -1;
    int iSubItem = 0;
};
// LVN_ITEMCHANGING/CHANGED, LVN_COLUMNCLICK (iItem -1, iSubItem = column), LVN_BEGINDRAG, LVN_DELETEITEM.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;  // LVIF_* of what changed
    Point ptAction{};
    LPARAM lParam = 0;
};
// NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_ITEMACTIVATE: the item under the pointer (-1 for none).
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;
    Point ptAction{};
    LPARAM lParam = 0;
    uint32_t uKeyFlags = 0;  // LVKF_ALT/CONTROL/SHIFT
};
inline constexpr uint32_t LVKF_ALT = 0x1, LVKF_CONTROL = 0x2, LVKF_SHIFT = 0x4;
struct NMLVKEYDOWN {
    NMHDR hdr;
    uint16_t wVKey = 0;
    uint32_t flags = 0;
};

// Sort callback: negative when the first item goes first; lParam1/2 are the items' data.
using PFNLVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

class ListView : public Control {
public:
    ListView();
    ~ListView() override;
    std::u16string_view ClassName() const override { return WC_LISTVIEW; }

    // ---- Columns (report style) ----
    // Inserts a column before col; width -1 fits the heading. Returns the new column's index or -1.
    int InsertColumn(int col, std::u16string_view heading, int format = LVCFMT_LEFT, int width = -1);
    bool DeleteColumn(int col);
    int GetColumnCount() const { return int(columns_.size()); }
    int GetColumnWidth(int col) const;
    // A width or LVSCW_AUTOSIZE (widest text) / LVSCW_AUTOSIZE_USEHEADER (also the heading).
    bool SetColumnWidth(int col, int width);
    std::u16string GetColumnText(int col) const;

    // ---- Items ----
    // Inserts at index (clamped to the end); returns the new item's index or -1. LVS_SORT* styles place
    // the item by its text.
    int InsertItem(int index, std::u16string_view text, int image = -1);
    int InsertItem(const LVITEM& item);
    bool DeleteItem(int index);
    bool DeleteAllItems();
    int GetItemCount() const { return int(items_.size()); }
    bool SetItem(const LVITEM& item);
    bool GetItem(LVITEM* item) const;
    bool SetItemText(int index, int subItem, std::u16string_view text);
    std::u16string GetItemText(int index, int subItem) const;
    bool SetItemData(int index, LPARAM data);
    LPARAM GetItemData(int index) const;  // 0 for a missing item
    bool SetItemImage(int index, int image);
    int GetItemImage(int index) const;
    // Sets the state bits in mask (LVIS_SELECTED, LVIS_FOCUSED, ...). index -1: every item. Sends
    // LVN_ITEMCHANGING (a non-zero answer refuses) and LVN_ITEMCHANGED for each item that changes.
    bool SetItemState(int index, uint32_t state, uint32_t mask);
    uint32_t GetItemState(int index, uint32_t mask) const;
    // The next item after start (-1: from the first) that has the LVNI_* properties; -1 when none.
    int GetNextItem(int start, uint32_t flags) const;
    int GetSelectedCount() const;
    int GetSelectionMark() const { return mark_; }
    int SetSelectionMark(int index);
    // Sorts by the callback over the items' data; selection and focus go with their items.
    bool SortItems(PFNLVCOMPARE compare, LPARAM lParamSort);
    bool SortItems(const std::function<int(LPARAM, LPARAM)>& compare);

    // ---- Look ----
    ImageList SetImageList(const ImageList& list, int which);  // returns the previous list
    ImageList GetImageList(int which) const;
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return textColor_; }
    COLORREF SetTextBkColor(COLORREF c);  // CLR_NONE: text drawn over the background
    COLORREF GetTextBkColor() const { return textBk_; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return bk_; }
    uint32_t SetExtendedStyle(uint32_t ex);  // returns the previous extended style
    uint32_t GetExtendedStyle() const { return exStyle_; }

    // ---- Geometry ----
    bool GetItemRect(int index, Rect* rc, int code) const;
    int HitTest(LVHITTESTINFO* info) const;  // returns the item or -1; fills flags
    int SubItemHitTest(LVHITTESTINFO* info) const;
    int HitTest(Point pt, uint32_t* flags = nullptr) const;
    bool EnsureVisible(int index);
    int GetTopIndex() const { return top_; }
    int GetHeaderHeight() const;
    int GetRowHeight() const;

    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(DeviceContext& dc) override;
    uint32_t DialogCode(uint32_t vk) const override;

private:
    struct Item {
        std::vector<std::u16string> texts;  // [0] is the item's own text
        int image = -1;
        LPARAM data = 0;
        uint32_t state = 0;
    };
    struct Column {
        std::u16string text;
        int fmt = LVCFMT_LEFT;
        int width = 50;
    };
    int View() const { return int(GetStyle() & LVS_TYPEMASK); }
    bool ChangeState(int index, uint32_t state, uint32_t mask, Point action);
    void SelectOnly(int index, Point action);
    int IconCellWidth() const;
    int IconCellHeight() const;
    int IconColumns() const;
    Rect ItemBounds(int index) const;
    int TextHeight() const;
    int MeasureText(std::u16string_view t) const;
    int VisibleRows() const;
    void OnButtonDown(Point pt, WPARAM keys, bool right);
    bool OnKey(uint32_t vk);  // false: the key goes on to the dialog

    // The scroll bar at the right edge, when the rows do not fit.
    detail::VScrollBar Bar() const;
    bool OnBarPress(Point pt);
    detail::BarDrag barDrag_;
    // The scroll bar at the bottom edge in the report view, when the columns are wider than the view; the
    // columns are drawn ScrollX() pixels to the left.
    int ColumnsWidth() const;
    bool HBarShown() const;
    detail::VScrollBar HBar() const;
    int ScrollX() const;
    detail::BarDrag hbarDrag_;
    int scrollX_ = 0;
    std::vector<Item> items_;
    std::vector<Column> columns_;
    ImageList normal_, small_, state_;
    COLORREF textColor_, textBk_, bk_;
    uint32_t exStyle_ = 0;
    int top_ = 0;
    int mark_ = -1;
    int pressed_ = -1;  // item under a pressed button, for drag detection and NM_CLICK
    bool pressedRight_ = false;
    bool pressedAny_ = false;
    Point pressPt_{};
    bool dragSent_ = false;
    int sizingColumn_ = -1;  // a heading divider being dragged
    int sizingLeft_ = 0;
};

}  // namespace platform::gui
