// The tree view: nodes owned by a map keyed by never-reused handle numbers, so a stale handle is simply
// not found. Rows are the visible nodes in order; everything is drawn whole on each paint.
#include "platform/gui/treeview.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ctl_util.h"
#include "platform/text.h"

namespace platform::gui {
using namespace detail;

namespace {

// Private message from the in-place edit to its tree: end editing (wParam: 1 = cancel). Posted, since the
// edit cannot be destroyed from inside its own handlers.
constexpr uint32_t kMsgEndEdit = 0x11F0;
// Expand flag for what the user did (button, keys, double click): those always tell the parent.
constexpr uint32_t kByUser = 0x4000;

// Uses the order from Collate when it yields one, and otherwise compares raw code units, reduced
// to -1, 0 or 1. TVI_SORT insertion and SortChildren both go through here, so an item inserted
// into a list already sorted by text lands where a full sort would put it.
int CompareText(std::u16string_view a, std::u16string_view b) {
    if (auto c = platform::Collate(a, b, true)) return *c;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

// The one-line edit field that label editing puts over an item. It keeps every key for itself (Enter and
// Escape end the editing instead of closing the dialog).
class LabelEdit final : public Control {
public:
    // Keeps the tree's handle instead of the pointer. End looks the window up again, so an edit
    // whose tree can no longer be found posts nothing.
    explicit LabelEdit(TreeView* tree) : tree_(tree->Handle()) {}
    std::u16string_view ClassName() const override { return u"Edit"; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
            case WM_KEYDOWN: {
                std::u16string t = GetText();
                switch (wp) {
                    case VK_RETURN: End(false); return 0;
                    case VK_ESCAPE: End(true); return 0;
                    case VK_LEFT:
                        // The arrows move from caret_, wherever the other end of the selection is,
                        // and setting anchor_ to the same place drops the selection. With anchor 1
                        // and caret 4, Left leaves both at 3. At 0 the check keeps the unsigned
                        // value from wrapping.
                        caret_ = caret_ > 0 ? caret_ - 1 : 0;
                        anchor_ = caret_;
                        break;
                    case VK_RIGHT:
                        caret_ = std::min(t.size(), caret_ + 1);
                        anchor_ = caret_;
                        break;
                    case VK_HOME: caret_ = anchor_ = 0; break;
                    case VK_END: caret_ = anchor_ = t.size(); break;
                    case VK_DELETE:
                        if (anchor_ != caret_)
                            Replace(u"");
                        else if (caret_ < t.size()) {
                            t.erase(caret_, 1);
                            SetText(t);
                        }
                        break;
                    // Other keys leave without a repaint; the characters they type arrive
                    // separately as WM_CHAR.
                    default: return 0;
                }
                Invalidate();
                return 0;
            }
            case WM_CHAR: {
                char16_t c = char16_t(wp);
                // Backspace arrives here as character 8, not in WM_KEYDOWN. With a selection it
                // removes just the selection.
                if (c == 8) {
                    if (anchor_ != caret_)
                        Replace(u"");
                    else if (caret_ > 0) {
                        std::u16string t = GetText();
                        t.erase(caret_ - 1, 1);
                        --caret_;
                        anchor_ = caret_;
                        SetText(t);
                    }
                } else if (c >= 0x20 && c != 0x7F) {
                    // Control characters fail the test above, so the characters that Enter (13)
                    // and Escape (27) produce after their key-down never get into the label.
                    Replace(std::u16string(1, c));
                }
                Invalidate();
                return 0;
            }
            // A limit of 0 means the largest one, the same value limit_ starts with. It counts
            // UTF-16 code units, since Replace compares it with the string's size.
            case EM_LIMITTEXT: limit_ = wp ? size_t(wp) : 0x7FFFFFFE; return 0;
            case EM_GETLIMITTEXT: return LRESULT(limit_);
            // A negative end means the end of the text and larger values are clamped to it, so (0,
            // -1) on a text of 5 gives anchor 0 and caret 5, all selected. A negative start means
            // no selection: the anchor then joins the caret.
            case EM_SETSEL: {
                size_t n = GetText().size();
                intptr_t a = intptr_t(wp), b = intptr_t(lp);
                anchor_ = a < 0 ? n : std::min(n, size_t(a));
                caret_ = b < 0 ? n : std::min(n, size_t(b));
                if (a < 0) anchor_ = caret_;
                Invalidate();
                return 0;
            }
            // The anchor may lie behind or ahead of the caret, so the two are ordered first: the
            // smaller goes in the low word, the larger in the high word.
            case EM_GETSEL: return LRESULT(MAKELPARAM(int(std::min(anchor_, caret_)), int(std::max(anchor_, caret_))));
            // New text can be shorter than the old, which would leave caret_ and anchor_ past its
            // end, so both move to the new end. Code that wants another position must set it after
            // the text.
            case WM_SETTEXT: {
                LRESULT r = Control::WindowProc(msg, wp, lp);
                caret_ = anchor_ = GetText().size();
                return r;
            }
            // Losing the focus accepts the text, just as Enter does. If the focus is lost while
            // EndEdit destroys this control, the message posted from here finds edit_ already
            // cleared in the tree and is ignored.
            case WM_KILLFOCUS: End(false); return 0;
            // Clicks are swallowed, so the mouse neither moves the caret nor selects text here.
            case WM_LBUTTONDOWN: return 0;
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

protected:
    void Paint(DeviceContext& dc) override {
        Rect c = GetClientRect();
        dc.FillRect(c, GetSysColorBrush(COLOR_WINDOW));
        dc.FrameRect(c, GetSysColorBrush(COLOR_WINDOWTEXT));
        std::u16string t = GetText();
        size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
        dc.SetBkMode(TRANSPARENT);
        int x = 2;
        // Draws one run of text and moves x on by its width, so the three calls below must come in
        // text order: before, inside and after the selection. Empty runs return early, which lets
        // a text without a selection use the same calls.
        auto part = [&](size_t from, size_t to, bool sel) {
            if (to <= from) return;
            std::u16string_view s(t.data() + from, to - from);
            int w = dc.GetTextExtent(s).cx;
            if (sel) dc.FillRect({x, 1, x + w, c.bottom - 1}, GetSysColorBrush(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            dc.TextOut(x, 1, s);
            x += w;
        };
        part(0, a, false);
        part(a, b, true);
        part(b, t.size(), false);
        // The caret is shown only without a selection. Its x starts from the same 2-pixel margin
        // as the text and adds the width of the characters before it.
        if (Window::GetFocus() == this && a == b) {
            int cx = 2 + dc.GetTextExtent(std::u16string_view(t.data(), caret_)).cx;
            dc.FillRect({cx, 2, cx + 1, c.bottom - 2}, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }

private:
    // Puts the given text in place of the selection, or inserts it at the caret when anchor and
    // caret are equal. With "abcd", anchor 3 and caret 1, typing X gives "aXd" and puts the caret
    // at 2. An empty argument deletes the selection.
    void Replace(std::u16string_view with) {
        std::u16string t = GetText();
        size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
        std::u16string n = t.substr(0, a) + std::u16string(with) + t.substr(b);
        if (n.size() > limit_) return;  // the limit refuses the typing, as a full edit field does
        SetText(n);
        // Set after SetText, because the WM_SETTEXT handler moves the caret to the end of the
        // text.
        caret_ = anchor_ = a + with.size();
    }
    // Asks the tree to finish the editing and changes nothing itself. The handle goes along in the
    // message so that the tree can tell a request from this edit from one left over from an
    // earlier edit.
    void End(bool cancel) {
        if (ended_) return;
        ended_ = true;
        if (Window* t = Window::FromHandle(tree_)) t->Post(kMsgEndEdit, cancel ? 1 : 0, LPARAM(Handle()));
    }
    uint32_t tree_;
    size_t caret_ = 0, anchor_ = 0;
    size_t limit_ = 0x7FFFFFFE;
    // Set by the first End, so Enter followed by a loss of focus posts one request, and the first
    // choice between accept and cancel stands.
    bool ended_ = false;
};

}  // namespace

TreeView::TreeView() = default;
TreeView::~TreeView() = default;

// Turns a handle into its node, or null for a null handle, TVI_ROOT or an item already deleted.
// Code below keeps the handle or id across a notification and calls this again afterwards, since
// the parent's handler may have deleted the node and left a raw pointer dangling.
TreeView::Node* TreeView::Find(HTREEITEM h) const {
    if (!h || h == TVI_ROOT) return nullptr;
    auto it = items_.find(reinterpret_cast<uintptr_t>(h));
    return it == items_.end() ? nullptr : it->second.get();
}

bool TreeView::IsItem(HTREEITEM item) const { return Find(item) != nullptr; }

// A positive cChildren claims children that are not inserted yet, so the item gets a button and
// can be opened, which gives the parent the chance to add them. With 0 or a negative value the
// real list decides, so a 0 does not hide children that exist.
bool TreeView::HasChildren(const Node* n) const {
    if (n->cChildren >= 0) return n->cChildren > 0 || !n->children.empty();
    return !n->children.empty();
}

// ---- Inserting and deleting ----

HTREEITEM TreeView::InsertItem(const TVINSERTSTRUCT& ins) {
    // A null parent stands for the top level from here on, and SiblingsOf then yields the list of
    // roots. A parent handle that is not found fails the call before anything is created.
    Node* parent = nullptr;
    if (ins.hParent && ins.hParent != TVI_ROOT) {
        parent = Find(ins.hParent);
        if (!parent) return nullptr;
    }
    auto node = std::make_unique<Node>();
    Node* n = node.get();
    // The id doubles as the handle value that Find looks up, so it must stay the key in items_ for
    // the node's whole life.
    n->id = nextId_++;
    n->parent = parent;
    const TVITEM& it = ins.item;
    if (it.mask & TVIF_TEXT) n->text = FromBuffer(it.pszText);
    if (it.mask & TVIF_IMAGE) n->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) n->selImage = it.iSelectedImage;
    if (it.mask & TVIF_PARAM) n->data = it.lParam;
    if (it.mask & TVIF_CHILDREN) n->cChildren = it.cChildren;
    // TVIS_SELECTED is filtered out because the bit has to agree with selected_, and
    // ChangeSelection is what sets them together. Letting it in here could show a second item as
    // selected to callers that read the state.
    if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~uint32_t(TVIS_SELECTED);
    std::vector<Node*>& sib = SiblingsOf(parent);
    size_t at = sib.size();
    if (ins.hInsertAfter == TVI_FIRST)
        at = 0;
    else if (ins.hInsertAfter == TVI_SORT) {
        // Passes over items that sort before or equal to the new one, so equal texts keep their
        // order of insertion. The result is sorted only if the siblings already were: the scan
        // stops at the first larger text.
        at = 0;
        while (at < sib.size() && CompareText(sib[at]->text, n->text) <= 0) ++at;
    } else if (ins.hInsertAfter && ins.hInsertAfter != TVI_LAST) {
        // If the item to insert after is unknown or has another parent, the search fails and the
        // new item stays at the end of the list.
        Node* after = Find(ins.hInsertAfter);
        auto pos = std::find(sib.begin(), sib.end(), after);
        if (pos != sib.end()) at = size_t(pos - sib.begin()) + 1;
    }
    // The sibling list holds a plain pointer and items_ owns the node. Both must be updated
    // together here and in DeleteNode, or a list would keep a pointer to freed memory.
    sib.insert(sib.begin() + ptrdiff_t(at), n);
    items_[n->id] = std::move(node);
    Invalidate();
    return H(n);
}

HTREEITEM TreeView::InsertItem(std::u16string_view text, int image, int selectedImage, HTREEITEM parent,
                               HTREEITEM after, LPARAM data) {
    TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    // A string view need not end in a zero, and the structure takes a writable zero-terminated
    // pointer, so the text is copied. The copy has to live until the inner InsertItem has
    // returned.
    std::u16string t(text);
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = t.data();
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.lParam = data;
    return InsertItem(ins);
}

HTREEITEM TreeView::InsertItem(std::u16string_view text, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(text, 0, 0, parent, after, 0);
}

// Deletes the branch from the leaves up, so the parent hears of each child before the item above
// it. Callers set deleting_ around it, and n is freed on return. It does not pick a new selection;
// DeleteItem and Expand see to that.
void TreeView::DeleteNode(Node* n) {
    // A copy, since each recursive call removes its node from n->children and would upset a loop
    // over the list itself.
    std::vector<Node*> kids = n->children;
    for (Node* c : kids) DeleteNode(c);
    // Done while the node still exists, because EndEdit reports the item to the parent with
    // TVN_ENDLABELEDIT.
    if (editing_ == n) EndEdit(true);
    NMTREEVIEW nm;
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = H(n);
    nm.itemOld.lParam = n->data;
    // Sent while the item is still in items_ and in its sibling list, so the handler can use the
    // handle to read the text or data and free what lParam refers to.
    NotifyParent(nm.hdr, TVN_DELETEITEM);
    // Cleared after the notification, so that a selection the handler just moved to this item is
    // dropped as well. These three members are plain pointers and must not outlive the node.
    if (selected_ == n) selected_ = nullptr;
    if (dropHilite_ == n) dropHilite_ = nullptr;
    if (pressed_ == n) pressed_ = nullptr;
    std::vector<Node*>& sib = SiblingsOf(n->parent);
    sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
    items_.erase(n->id);
}

bool TreeView::DeleteItem(HTREEITEM item) {
    // Deleting from inside a TVN_DELETEITEM handler would free nodes the running deletion still walks.
    if (deleting_) return false;
    // Brackets the deletion with deleting_, so a DeleteItem made from a handler meanwhile returns
    // false. InsertItem does not test the flag.
    auto guarded = [this](Node* n) {
        deleting_ = true;
        DeleteNode(n);
        deleting_ = false;
    };
    // Null and TVI_ROOT both mean the whole tree. This empties it without any selection
    // notification, unlike the deletion of a single item below.
    if (item == TVI_ROOT || item == nullptr) {
        if (edit_) EndEdit(true);
        std::vector<Node*> roots = roots_;
        for (Node* r : roots)
            if (items_.count(r->id)) guarded(r);
        selected_ = dropHilite_ = pressed_ = nullptr;
        top_ = 0;
        Invalidate();
        return true;
    }
    Node* n = Find(item);
    if (!n) return false;
    // When the selection goes with it, the next sibling, else the previous one, else the parent takes it.
    bool hadSel = false;
    // Walks up from the selection to see whether the deleted branch contains it; the item itself
    // counts too. With the selection on a grandchild of n, the second step upwards finds n.
    for (Node* s = selected_; s; s = s->parent)
        if (s == n) hadSel = true;
    Node* heir = nullptr;
    if (hadSel) {
        // The heir is worked out before the deletion, while n still has a place in its list. Among
        // a, b, c, deleting b gives c, deleting c gives b, and an only child gives its parent,
        // which is null for a root.
        const std::vector<Node*>& sib = SiblingsOf(n->parent);
        auto pos = std::find(sib.begin(), sib.end(), n);
        if (pos + 1 != sib.end())
            heir = *(pos + 1);
        else if (pos != sib.begin())
            heir = *(pos - 1);
        else
            heir = n->parent;
    }
    // Held as an id because handlers run during the deletion; 0 stands for no heir.
    uintptr_t heirId = heir ? heir->id : 0;
    guarded(n);
    if (hadSel && heirId) {
        // Goes through the normal selection change, so the parent is asked and can refuse it, in
        // which case the heir is not selected.
        if (Node* h = Find(reinterpret_cast<HTREEITEM>(heirId))) ChangeSelection(h, TVC_UNKNOWN);
    }
    // Fewer rows may now exist than were scrolled past. With top_ at 5 and 3 rows left, top_
    // becomes 2; with none left it becomes 0.
    int rows = int(VisibleNodes().size());
    if (top_ >= rows) top_ = std::max(0, rows - 1);
    Invalidate();
    return true;
}

// ---- Item fields ----

void TreeView::FillItem(const Node* n, TVITEM* it, uint32_t mask) const {
    // The handle is filled in whatever the mask says. The mask field of the structure is not
    // touched, so code that builds a notification sets it itself.
    it->hItem = H(n);
    if (mask & TVIF_TEXT) CopyOut(n->text, it->pszText, it->cchTextMax);
    if (mask & TVIF_IMAGE) it->iImage = n->image;
    if (mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
    if (mask & TVIF_PARAM) it->lParam = n->data;
    // A stateMask of 0 is read as all bits, so a caller that leaves it empty gets the full state.
    if (mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : 0xFFFFFFFFu);
    if (mask & TVIF_CHILDREN) it->cChildren = HasChildren(n) ? 1 : 0;
}

bool TreeView::SetItem(const TVITEM& it) {
    Node* n = Find(it.hItem);
    if (!n) return false;
    if (it.mask & TVIF_TEXT) n->text = FromBuffer(it.pszText);
    if (it.mask & TVIF_IMAGE) n->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) n->selImage = it.iSelectedImage;
    if (it.mask & TVIF_PARAM) n->data = it.lParam;
    if (it.mask & TVIF_CHILDREN) n->cChildren = it.cChildren;
    // Bits outside stateMask keep their value, and the selected bit cannot be changed this way.
    // The others are written directly: setting TVIS_EXPANDED here opens or closes the item without
    // the questions and notifications of Expand.
    if (it.mask & TVIF_STATE) {
        uint32_t m = it.stateMask & ~uint32_t(TVIS_SELECTED);
        n->state = (n->state & ~m) | (it.state & m);
    }
    Invalidate();
    return true;
}

bool TreeView::GetItem(TVITEM* it) const {
    if (!it) return false;
    const Node* n = Find(it->hItem);
    if (!n) return false;
    FillItem(n, it, it->mask);
    return true;
}

bool TreeView::SetItemText(HTREEITEM item, std::u16string_view text) {
    Node* n = Find(item);
    if (!n) return false;
    n->text = std::u16string(text);
    Invalidate();
    return true;
}

std::u16string TreeView::GetItemText(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->text : std::u16string();
}

bool TreeView::SetItemData(HTREEITEM item, LPARAM data) {
    Node* n = Find(item);
    if (!n) return false;
    n->data = data;
    return true;
}

LPARAM TreeView::GetItemData(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->data : 0;
}

bool TreeView::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    Node* n = Find(item);
    if (!n) return false;
    n->image = image;
    n->selImage = selectedImage;
    Invalidate();
    return true;
}

bool TreeView::GetItemImage(HTREEITEM item, int* image, int* selectedImage) const {
    const Node* n = Find(item);
    if (!n) return false;
    if (image) *image = n->image;
    if (selectedImage) *selectedImage = n->selImage;
    return true;
}

bool TreeView::SetItemState(HTREEITEM item, uint32_t state, uint32_t mask) {
    TVITEM it;
    it.mask = TVIF_STATE;
    it.hItem = item;
    it.state = state;
    it.stateMask = mask;
    return SetItem(it);
}

uint32_t TreeView::GetItemState(HTREEITEM item, uint32_t mask) const {
    const Node* n = Find(item);
    return n ? n->state & mask : 0;
}

bool TreeView::ItemHasChildren(HTREEITEM item) const {
    const Node* n = Find(item);
    return n && HasChildren(n);
}

// ---- Relations and rows ----

bool TreeView::IsVisibleNode(const Node* n) const {
    for (const Node* p = n->parent; p; p = p->parent)
        if (!(p->state & TVIS_EXPANDED)) return false;
    return true;
}

// Walks the open branches depth first with its own stack of list and next index. With A open over
// A1 and A2, and B after it, the rows are A, A1, A2, B. The position in this list is the row
// number used for top_, hit testing and painting. It is built anew on each call, so take it once
// per operation.
std::vector<TreeView::Node*> TreeView::VisibleNodes() const {
    std::vector<Node*> out;
    std::vector<std::pair<const std::vector<Node*>*, size_t>> stack{{&roots_, 0}};
    while (!stack.empty()) {
        auto& [list, i] = stack.back();
        if (i >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, because the push may reallocate the stack and
        // leave the references list and i dangling.
        Node* n = (*list)[i++];
        out.push_back(n);
        if ((n->state & TVIS_EXPANDED) && !n->children.empty()) stack.push_back({&n->children, 0});
    }
    return out;
}

// Root, caret, drop target and the first and last visible item ignore the handle passed in; the
// other codes need a valid item, except that TVGN_CHILD also takes null or TVI_ROOT and gives the
// first root.
HTREEITEM TreeView::GetNextItem(HTREEITEM item, uint32_t code) const {
    const Node* n = Find(item);
    switch (code) {
        case TVGN_ROOT: return roots_.empty() ? nullptr : H(roots_.front());
        case TVGN_CARET: return H(selected_);
        case TVGN_DROPHILITE: return H(dropHilite_);
        case TVGN_CHILD:
            if (!n) return (item == TVI_ROOT || !item) && !roots_.empty() ? H(roots_.front()) : nullptr;
            return n->children.empty() ? nullptr : H(n->children.front());
        case TVGN_PARENT: return n ? H(n->parent) : nullptr;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            if (!n) return nullptr;
            const std::vector<Node*>& sib = SiblingsOf(n->parent);
            auto pos = std::find(sib.begin(), sib.end(), n);
            if (code == TVGN_NEXT) return pos + 1 != sib.end() ? H(*(pos + 1)) : nullptr;
            return pos != sib.begin() ? H(*(pos - 1)) : nullptr;
        }
        case TVGN_FIRSTVISIBLE:
        case TVGN_LASTVISIBLE: {
            std::vector<Node*> rows = VisibleNodes();
            if (rows.empty()) return nullptr;
            // The last row of the whole open tree, not the last one that fits in the window.
            if (code == TVGN_LASTVISIBLE) return H(rows.back());
            return top_ < int(rows.size()) ? H(rows[size_t(top_)]) : nullptr;
        }
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            // This check makes sure the item is in the rows, so the search below finds it and the
            // step to its neighbour is valid.
            if (!n || !IsVisibleNode(n)) return nullptr;
            std::vector<Node*> rows = VisibleNodes();
            auto pos = std::find(rows.begin(), rows.end(), n);
            if (code == TVGN_NEXTVISIBLE) return pos + 1 < rows.end() ? H(*(pos + 1)) : nullptr;
            return pos != rows.begin() ? H(*(pos - 1)) : nullptr;
        }
        default: return nullptr;
    }
}

int TreeView::Depth(const Node* n) const {
    int d = 0;
    for (const Node* p = n->parent; p; p = p->parent) ++d;
    return d;
}

// The number of indent columns to the left of the icon. Roots get a column of their own only when
// TVS_LINESATROOT comes with lines or buttons; otherwise a root has level 0 and no room for a
// button, which is why Paint and HitTest check for a level above 0.
int TreeView::Level(const Node* n) const {
    bool rootLines = (GetStyle() & TVS_LINESATROOT) && (GetStyle() & (TVS_HASLINES | TVS_HASBUTTONS));
    return Depth(n) + (rootLines ? 1 : 0);
}

// A height that was set wins. Otherwise the row must fit both font and icon: a font height of 13
// with 16-pixel icons gives max(16, 17) = 17.
int TreeView::GetItemHeight() const {
    if (itemHeight_ > 0) return itemHeight_;
    int h = FontHeight(GetFont()) + 3;
    if (normal_) h = std::max(h, normal_.GetImageSize().cy + 1);
    return h;
}

// Returns the height in effect before, even when that was computed. Zero or a negative value goes
// back to the computed height.
int TreeView::SetItemHeight(int h) {
    int old = GetItemHeight();
    itemHeight_ = h > 0 ? h : -1;
    Invalidate();
    return old;
}

// Rows are placed relative to top_, so rows scrolled off the top get negative coordinates. With
// height 18 and top_ 5, row 7 runs from 36 to 54.
Rect TreeView::RowRect(int row) const {
    int h = GetItemHeight();
    int y = (row - top_) * h;
    return {0, y, GetClientRect().right, y + h};
}

// Splits a row into button column, icon and label; each output may be null. With indent 20, level
// 1, 16-pixel icons and a text 50 wide, the button column is 0 to 20, the icon 20 to 36 and the
// label 39 to 93. Painting and hit testing share this, so what is drawn is what is hit.
void TreeView::Layout(const Node* n, int row, Rect* button, Rect* icon, Rect* label) const {
    Rect r = RowRect(row);
    int level = Level(n);
    int x = level * indent_;
    if (button) *button = {x - indent_, r.top, x, r.bottom};
    int iw = normal_ ? normal_.GetImageSize().cx : 0;
    if (icon) *icon = {x, r.top, x + iw, r.bottom};
    if (label) {
        int lx = x + (iw ? iw + 3 : 0);
        *label = {lx, r.top, lx + TextWidth(GetFont(), n->text) + 4, r.bottom};
    }
}

bool TreeView::GetItemRect(HTREEITEM item, Rect* rc, bool textOnly) const {
    const Node* n = Find(item);
    // An item inside a closed branch has no row, so the call fails and leaves the rectangle as it
    // was. An item that is merely scrolled away succeeds, with coordinates outside the client
    // area.
    if (!n || !rc || !IsVisibleNode(n)) return false;
    std::vector<Node*> rows = VisibleNodes();
    int row = int(std::find(rows.begin(), rows.end(), n) - rows.begin());
    if (textOnly)
        Layout(n, row, nullptr, nullptr, rc);
    else
        *rc = RowRect(row);
    return true;
}

HTREEITEM TreeView::HitTest(TVHITTESTINFO* info) const {
    if (!info) return nullptr;
    info->flags = 0;
    info->hItem = nullptr;
    Point p = info->pt;
    info->flags = HitOutside(*this, p, {TVHT_ABOVE, TVHT_BELOW, TVHT_TOLEFT, TVHT_TORIGHT});
    if (info->flags) return nullptr;
    if (VScrollBar bar = Bar(); bar.Visible() && bar.rc.Contains(p)) {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    std::vector<Node*> rows = VisibleNodes();
    // Turns the y position into a row number. With height 18 and top_ 5, y = 40 gives 2 + 5 = row
    // 7.
    int row = p.y / GetItemHeight() + top_;
    if (row < 0 || row >= int(rows.size())) {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    const Node* n = rows[size_t(row)];
    Rect button, icon, label;
    Layout(n, row, &button, &icon, &label);
    info->hItem = H(n);
    // The same conditions as for drawing the button in Paint. Change them together, or clicks
    // would act on buttons that are not shown.
    bool buttons = (GetStyle() & TVS_HASBUTTONS) && Level(n) > 0 && HasChildren(n);
    if (buttons && button.Contains(p))
        info->flags = TVHT_ONITEMBUTTON;
    else if (p.x < icon.left)
        info->flags = TVHT_ONITEMINDENT;
    else if (icon.Contains(p))
        info->flags = TVHT_ONITEMICON;
    else if (label.Contains(p))
        info->flags = TVHT_ONITEMLABEL;
    else
        info->flags = TVHT_ONITEMRIGHT;
    return info->hItem;
}

HTREEITEM TreeView::HitTest(Point pt, uint32_t* flags) const { return HitTestAt<TVHITTESTINFO>(*this, pt, flags); }

// Counts only rows that fit completely: 100 pixels at height 18 give 5, and the partly shown sixth
// does not count. The result can be 0 in a very low window, so callers that need a page raise it
// to 1.
int TreeView::GetVisibleCount() const { return std::max(0, GetClientRect().Height() / GetItemHeight()); }

// The scroll bar is rebuilt for each use from the current rows, page and top_. What has to last
// between mouse messages is kept in barDrag_.
VScrollBar TreeView::Bar() const {
    VScrollBar b;
    b.total = int(VisibleNodes().size());
    b.page = std::max(1, GetVisibleCount());
    b.pos = top_;
    b.Place(*this, 0);
    b.Resume(barDrag_);
    return b;
}

bool TreeView::OnBarPress(Point pt) {
    // False means the press was not one for the bar, and OnButtonDown goes on to treat it as a
    // click in the tree.
    int pos = 0;
    if (!PressViewBar(*this, Bar(), pt, barDrag_, &pos)) return false;
    top_ = pos;
    Invalidate();
    return true;
}

// ---- Expanding, selecting, sorting ----

bool TreeView::Expand(HTREEITEM item, uint32_t action) {
    Node* n = Find(item);
    if (!n) return false;
    bool byUser = action & kByUser;
    uint32_t what = action & TVE_TOGGLE;
    bool expanded = n->state & TVIS_EXPANDED;
    if (what == TVE_TOGGLE) what = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (what != TVE_EXPAND && what != TVE_COLLAPSE) return false;
    // An item already in the wanted state needs nothing and sends nothing. With TVE_COLLAPSERESET
    // the work goes on, since a closed item may still have children to remove.
    if ((what == TVE_EXPAND) == expanded && !(action & TVE_COLLAPSERESET)) return true;
    // The user's expanding and collapsing ask the parent first and tell it afterwards; a program's own
    // Expand does so only when an item opens for the first time (so that children can be added lazily).
    bool tell = byUser || (what == TVE_EXPAND && !(n->state & TVIS_EXPANDEDONCE));
    if (tell) {
        NMTREEVIEW nm;
        nm.action = what;
        FillItem(n, &nm.itemNew, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
        nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        // A nonzero answer refuses the change. The handler may also add children, delete the item
        // or destroy the window, hence the fresh lookup after it.
        if (NotifyParent(nm.hdr, TVN_ITEMEXPANDING) != 0) return false;
        n = Find(item);
        if (!n || !IsWindow()) return false;
    }
    if (what == TVE_EXPAND) {
        // Checked after the notification, so children added by the handler count. An item still
        // without any is not marked as expanded once, so the parent is asked again next time.
        if (!HasChildren(n)) return false;
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~uint32_t(TVIS_EXPANDED);
        // Removes the children and forgets that the item was ever open, so even a program's next
        // Expand asks the parent to supply them again. deleting_ keeps handlers from deleting
        // items, n among them, during the loop.
        if (action & TVE_COLLAPSERESET) {
            std::vector<Node*> kids = n->children;
            deleting_ = true;
            for (Node* c : kids) DeleteNode(c);
            deleting_ = false;
            n->state &= ~uint32_t(TVIS_EXPANDEDONCE);
        }
        // A selection inside the collapsed branch moves up to the item.
        for (Node* s = selected_ ? selected_->parent : nullptr; s; s = s->parent)
            if (s == n) {
                // The search starts at the parent of the selection, so a selection on the item
                // itself is left alone. The parent window may refuse the move, and its handler may
                // delete the item, which is why n is looked up again below.
                ChangeSelection(n, TVC_UNKNOWN);
                break;
            }
        n = Find(item);
        if (!n || !IsWindow()) return false;
    }
    int rows = int(VisibleNodes().size());
    if (top_ >= rows) top_ = std::max(0, rows - 1);
    Invalidate();
    if (byUser) {
        NMTREEVIEW nm;
        nm.action = what;
        FillItem(n, &nm.itemNew, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
        nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        NotifyParent(nm.hdr, TVN_ITEMEXPANDED);
    }
    return true;
}

// Moves the selection in a fixed order: ask, look up again, change, then report. A null n clears
// the selection, and choosing the present item succeeds silently. It returns false when the parent
// refuses, or when the window or the new item is gone after the question.
bool TreeView::ChangeSelection(Node* n, uint32_t action) {
    if (n == selected_) return true;
    // The id outlives the notification where the pointer might not. A 0 records that no item was
    // wanted, which keeps clearing the selection apart from a target that was deleted meanwhile.
    uintptr_t newId = n ? n->id : 0;
    NMTREEVIEW nm;
    nm.action = action;
    uint32_t mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    if (selected_) FillItem(selected_, &nm.itemOld, mask);
    if (n) FillItem(n, &nm.itemNew, mask);
    nm.itemOld.mask = nm.itemNew.mask = mask;
    if (NotifyParent(nm.hdr, TVN_SELCHANGING) != 0) return false;
    if (!IsWindow()) return false;
    n = newId ? Find(reinterpret_cast<HTREEITEM>(newId)) : nullptr;
    if (newId && !n) return false;
    if (selected_) selected_->state &= ~uint32_t(TVIS_SELECTED);
    // Read after the question has been answered, since its handler may have changed or deleted the
    // earlier selection.
    Node* old = selected_;
    selected_ = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        EnsureVisible(H(n));
    }
    Invalidate();
    // A second structure, because the states have changed: the old item is now reported without
    // the selected bit and the new one with it. All members are already updated when this goes
    // out, so the handler sees the final state.
    NMTREEVIEW done;
    done.action = action;
    if (old) FillItem(old, &done.itemOld, mask);
    if (n) FillItem(n, &done.itemNew, mask);
    done.itemOld.mask = done.itemNew.mask = mask;
    NotifyParent(done.hdr, TVN_SELCHANGED);
    return true;
}

bool TreeView::Select(HTREEITEM item, uint32_t code) {
    Node* n = Find(item);
    // An unknown handle is an error, but null and TVI_ROOT pass on with a null node, which clears
    // the selection or the drop highlight.
    if (item && item != TVI_ROOT && !n) return false;
    switch (code) {
        case TVGN_CARET: return ChangeSelection(n, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
            if (dropHilite_) dropHilite_->state &= ~uint32_t(TVIS_DROPHILITED);
            dropHilite_ = n;
            if (n) n->state |= TVIS_DROPHILITED;
            Invalidate();
            return true;
        case TVGN_FIRSTVISIBLE: {
            if (!n) return false;
            // Opens the closed ancestors first; without that the item might have no row to scroll
            // to.
            EnsureVisible(item);
            std::vector<Node*> rows = VisibleNodes();
            top_ = int(std::find(rows.begin(), rows.end(), n) - rows.begin());
            Invalidate();
            return true;
        }
        default: return false;
    }
}

bool TreeView::SortChildren(HTREEITEM parent, bool recurse) {
    Node* p = Find(parent);
    if (parent && parent != TVI_ROOT && !p) return false;
    std::vector<Node*>& sib = SiblingsOf(p);
    // Only the pointers in the sibling list move, so handles, selection and expanded state stay
    // with their items. The stable sort keeps items with equal text in their present order.
    std::stable_sort(sib.begin(), sib.end(), [](Node* a, Node* b) { return CompareText(a->text, b->text) < 0; });
    if (recurse)
        for (Node* c : sib) SortChildren(H(c), true);
    Invalidate();
    return true;
}

bool TreeView::SortChildrenCB(const TVSORTCB& sort) {
    Node* p = Find(sort.hParent);
    if ((sort.hParent && sort.hParent != TVI_ROOT && !p) || !sort.lpfnCompare) return false;
    std::vector<Node*>& sib = SiblingsOf(p);
    // The callback gets the lParam values of the two items, not their handles or texts, and a
    // negative result puts the first one ahead.
    std::stable_sort(sib.begin(), sib.end(),
                     [&](Node* a, Node* b) { return sort.lpfnCompare(a->data, b->data, sort.lParam) < 0; });
    Invalidate();
    return true;
}

// Opens closed ancestors directly, without TVN_ITEMEXPANDING, and then scrolls as little as
// needed. With 10 rows on a page and top_ at 0, row 12 gives top_ 3, so that rows 3 to 12 show.
bool TreeView::EnsureVisible(HTREEITEM item) {
    Node* n = Find(item);
    if (!n) return false;
    for (Node* p = n->parent; p; p = p->parent)
        if (!(p->state & TVIS_EXPANDED) && HasChildren(p)) p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    std::vector<Node*> rows = VisibleNodes();
    int row = int(std::find(rows.begin(), rows.end(), n) - rows.begin());
    int visible = std::max(1, GetVisibleCount());
    if (row < top_)
        top_ = row;
    else if (row >= top_ + visible)
        top_ = row - visible + 1;
    Invalidate();
    return true;
}

// ---- Label editing ----

Window* TreeView::EditLabel(HTREEITEM item) {
    // One edit exists at a time; an earlier one is accepted first, as if the user had left it.
    if (edit_) EndEdit(false);
    Node* n = Find(item);
    if (!n || !IsWindow()) return nullptr;
    // The item must be selected before it can be edited, so a refused selection also refuses the
    // edit. Here and after TVN_BEGINLABELEDIT the node is looked up again, because a handler has
    // run.
    if (selected_ != n && !ChangeSelection(n, TVC_UNKNOWN)) return nullptr;
    n = Find(item);
    if (!n) return nullptr;
    NMTVDISPINFO di;
    FillItem(n, &di.item, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
    std::u16string text = n->text;
    di.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_TEXT;
    di.item.pszText = text.data();
    di.item.cchTextMax = int(text.size()) + 1;
    if (NotifyParent(di.hdr, TVN_BEGINLABELEDIT) != 0) return nullptr;
    n = Find(item);
    if (!n || !IsWindow()) return nullptr;
    EnsureVisible(item);
    Rect label;
    GetItemRect(item, &label, true);
    // Leaves room to type: 20 pixels more than the label and at least 60 in all, but cut at the
    // client edge unless less than 20 would remain. A label from 40 to 90 in a client 100 wide
    // first grows to 110 and is then cut to 100.
    label.right = std::max(label.right + 20, label.left + 60);
    label.right = std::min(label.right, std::max(label.left + 20, GetClientRect().right));
    auto* e = new LabelEdit(this);
    if (!e->CreateControl(this, 1, n->text, WS_CHILD | WS_VISIBLE | WS_BORDER, 0, label)) {
        delete e;
        return nullptr;
    }
    // Set only once the control exists: from here on, destroying the window frees the object,
    // while the failure path above deletes it by hand.
    e->SetAutoDelete(true);
    e->SetFont(GetFont(), false);
    e->Send(EM_SETSEL, 0, -1);
    edit_ = e;
    editHandle_ = e->Handle();
    editing_ = n;
    e->SetFocus();
    return e;
}

// Compares the window now found under the handle with the stored pointer, without following edit_,
// so an edit that was destroyed by other means is reported as null.
Window* TreeView::GetEditControl() const { return edit_ && Window::FromHandle(editHandle_) == edit_ ? edit_ : nullptr; }

bool TreeView::EndEditLabelNow(bool cancel) {
    if (!edit_) return false;
    EndEdit(cancel);
    return true;
}

// Closes the edit and offers the text to the parent, which must return nonzero for it to be
// stored. ending_ makes a nested call from a handler return at once.
void TreeView::EndEdit(bool cancel) {
    if (!edit_ || ending_) return;
    ending_ = true;
    Window* e = GetEditControl();
    // Read before Destroy, which frees the control.
    std::u16string text = e ? e->GetText() : std::u16string();
    Node* n = editing_;
    uintptr_t id = n ? n->id : 0;
    bool hadFocus = e && Window::GetFocus() == e;
    // Cleared before Destroy, so anything that runs during it sees a tree that is no longer
    // editing.
    edit_ = nullptr;
    editing_ = nullptr;
    editHandle_ = 0;
    if (e) e->Destroy();  // deletes itself
    if (n) {
        NMTVDISPINFO di;
        FillItem(n, &di.item, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
        di.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_TEXT;
        // A null text tells the parent that the editing was cancelled; its answer is then ignored.
        di.item.pszText = cancel ? nullptr : text.data();
        di.item.cchTextMax = cancel ? 0 : int(text.size()) + 1;
        LRESULT accept = NotifyParent(di.hdr, TVN_ENDLABELEDIT);
        if (!cancel && accept != 0)
            if (Node* m = Find(reinterpret_cast<HTREEITEM>(id))) m->text = text;
    }
    ending_ = false;
    if (IsWindow()) {
        // The focus comes back only if the edit still had it. When the user has moved to another
        // control, taking it would pull them back.
        if (hadFocus) SetFocus();
        Invalidate();
    }
}

// ---- Look ----

ImageList TreeView::SetImageList(const ImageList& list, int which) {
    // A kind other than normal or state has no slot; the call then changes nothing and returns an
    // empty list.
    ImageList* slot = which == TVSIL_NORMAL ? &normal_ : which == TVSIL_STATE ? &state_ : nullptr;
    if (!slot) return {};
    ImageList old = *slot;
    *slot = list;
    Invalidate();
    return old;
}

ImageList TreeView::GetImageList(int which) const {
    return which == TVSIL_NORMAL ? normal_ : which == TVSIL_STATE ? state_ : ImageList();
}

// At the minimum of 10 the centre of the button column is at 5, and the box that Paint draws, from
// 1 up to 10, just fits.
void TreeView::SetIndent(int indent) {
    // Narrower than a button is not allowed: the window system keeps a minimum too.
    indent_ = std::max(indent, 10);
    Invalidate();
}

COLORREF TreeView::SetBkColor(COLORREF c) { return ReplaceLook(*this, bk_, c); }

COLORREF TreeView::SetTextColor(COLORREF c) { return ReplaceLook(*this, text_, c); }

// ---- Painting ----

void TreeView::Paint(DeviceContext& dc) {
    Rect client = GetClientRect();
    // CLR_NONE means that no colour was set; the system colour is looked up at each paint, so it
    // follows a change of the system colours.
    COLORREF bk = bk_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk_;
    COLORREF fg = text_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_;
    dc.FillRect(client, Brush::CreateSolid(bk));
    dc.SelectFont(UsableFont(GetFont()));
    dc.SetBkMode(TRANSPARENT);
    // The tree still counts as focused while its own label edit has the focus, so the selection
    // does not turn grey during editing.
    bool focused = Window::GetFocus() == this || (edit_ && Window::GetFocus() == edit_);
    uint32_t style = GetStyle();
    COLORREF lineColor = RGB(128, 128, 128);
    // Every second pixel is set by the parity of x + y, so vertical and horizontal lines share one
    // pattern and meet without a gap or a double dot.
    auto dotV = [&](int x, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            if ((x + y) % 2 == 0) dc.SetPixel(x, y, lineColor);
    };
    auto dotH = [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x)
            if ((x + y) % 2 == 0) dc.SetPixel(x, y, lineColor);
    };
    std::vector<Node*> rows = VisibleNodes();
    for (int row = top_; row < int(rows.size()); ++row) {
        Rect r = RowRect(row);
        // The last row may be cut off at the bottom; painting stops at the first row that begins
        // below the client area.
        if (r.top >= client.bottom) break;
        const Node* n = rows[size_t(row)];
        Rect button, icon, label;
        Layout(n, row, &button, &icon, &label);
        int level = Level(n);
        int midY = (r.top + r.bottom) / 2;
        if ((style & TVS_HASLINES) && level > 0) {
            int cx = button.left + indent_ / 2;
            const std::vector<Node*>& sib = SiblingsOf(n->parent);
            bool last = sib.back() == n;
            bool first = sib.front() == n;
            // A root's vertical line starts at its middle when it is the first root.
            int top = (!n->parent && first) ? midY : r.top;
            // Below the last sibling the line ends at the middle, including that pixel, so that it
            // joins the horizontal line to the item.
            dotV(cx, top, last ? midY + 1 : r.bottom);
            dotH(cx, icon.left, midY);
            // Lines of the ancestors that have later siblings pass through this row.
            int lv = level - 1;
            for (const Node* a = n->parent; a && lv > 0; a = a->parent, --lv) {
                const std::vector<Node*>& as = SiblingsOf(a->parent);
                // Each ancestor has its line one column further left. With indent 20, an item at
                // level 2 has its own line at 30, and its parent's passes at (1 - 1) * 20 + 10 =
                // 10. A last sibling has nothing below it to connect to, so its column stays
                // empty.
                if (as.back() != a) dotV((lv - 1) * indent_ + indent_ / 2, r.top, r.bottom);
            }
        }
        if ((style & TVS_HASBUTTONS) && level > 0 && HasChildren(n)) {
            int cx = button.left + indent_ / 2;
            // A box of 9 by 9 pixels around the point where the lines cross, filled first so that
            // they do not show through. The horizontal stroke is always drawn; the vertical one
            // makes a plus and is added while the item is closed.
            Rect box{cx - 4, midY - 4, cx + 5, midY + 5};
            dc.FillRect(box, Brush::CreateSolid(bk));
            dc.FrameRect(box, Brush::CreateSolid(lineColor));
            Brush sign = Brush::CreateSolid(RGB(0, 0, 0));
            dc.FillRect({cx - 2, midY, cx + 3, midY + 1}, sign);
            if (!(n->state & TVIS_EXPANDED)) dc.FillRect({cx, midY - 2, cx + 1, midY + 3}, sign);
        }
        bool sel = n == selected_;
        if (normal_) {
            int img = sel ? n->selImage : n->image;
            int iy = r.top + (r.Height() - normal_.GetImageSize().cy) / 2;
            if (img >= 0) normal_.Draw(dc, img, {icon.left, iy}, ILD_TRANSPARENT);
        }
        // An unfocused selection is shown only with TVS_SHOWSELALWAYS, and then in grey. The drop
        // target gets the full highlight with or without the focus.
        bool hilite = (sel && (focused || (style & TVS_SHOWSELALWAYS))) || n == dropHilite_;
        bool strong = (sel && focused) || n == dropHilite_;
        if (hilite)
            dc.FillRect(label, Brush::CreateSolid(strong ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE)));
        dc.SetTextColor(strong ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
        Rect t{label.left + 2, r.top, label.right, r.bottom};
        dc.DrawText(n->text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (sel && focused && !edit_) dc.DrawFocusRect(label);
    }
    Bar().Paint(dc);
    DrawControlFrame(dc, *this);
}

// ---- Input ----

uint32_t TreeView::DialogCode(uint32_t) const { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

// Ends any editing, takes the focus, and then tries the scroll bar, the double click, the expand
// button and the item in that order. Each of the first steps can run handlers of the parent, so
// the window is checked again before going on.
void TreeView::OnButtonDown(Point pt, bool right, bool dbl) {
    if (edit_) EndEdit(false);
    if (!IsWindow()) return;
    bool hadFocus = GetFocus() == this;
    if (!hadFocus) SetFocus();
    clickPending_ = false;
    if (!IsWindow() || (!right && !dbl && OnBarPress(pt))) return;
    // Lets the release send NM_CLICK or NM_RCLICK. It stays false after a press on the scroll bar
    // and for the second press of a double click, so neither reports a click.
    clickPending_ = !dbl;
    TVHITTESTINFO h;
    h.pt = pt;
    HitTest(&h);
    Node* n = Find(h.hItem);
    if (dbl) {
        NMHDR hdr;
        LRESULT handled = NotifyParent(hdr, right ? NM_RDBLCLK : NM_DBLCLK);
        n = Find(h.hItem);
        // The parent hears of a double click first. A nonzero answer, or a handler that deleted
        // the item, prevents the toggling.
        if (!right && !handled && n && IsWindow() && (h.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)))
            Expand(H(n), TVE_TOGGLE | kByUser);
        return;
    }
    if (!right && n && (h.flags & TVHT_ONITEMBUTTON)) {
        Expand(H(n), TVE_TOGGLE | kByUser);
        return;
    }
    bool onItem = n && ((h.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) || (GetStyle() & TVS_FULLROWSELECT));
    pressed_ = onItem ? n : nullptr;
    pressedRight_ = right;
    pressPt_ = pt;
    dragDone_ = false;
    // Worked out before the selection changes, so the click that selects an item, or that first
    // brings the focus to the tree, does not start editing. A further click on the label does,
    // when the button is released.
    editOnUp_ =
        !right && onItem && n == selected_ && hadFocus && (h.flags & TVHT_ONITEMLABEL) && (GetStyle() & TVS_EDITLABELS);
    // pressed_ is already set at this point, so if a handler deletes the item, DeleteNode clears
    // it and no dangling pointer is left for the mouse moves.
    if (!right && onItem) ChangeSelection(n, TVC_BYMOUSE);
    if (IsWindow()) SetCapture();
}

bool TreeView::OnKey(uint32_t vk) {
    // The parent sees the key before the rows are collected, since its handler may change the
    // tree.
    if (std::optional<bool> settled = NotifyViewKey<NMTVKEYDOWN>(*this, TVN_KEYDOWN, vk)) return *settled;
    std::vector<Node*> rows = VisibleNodes();
    if (rows.empty()) return true;
    // Without a selection, or with one hidden in a closed branch, cur is -1. Down then goes to row
    // 0, and so does Up, through the clamp at 0.
    int cur = selected_ ? int(std::find(rows.begin(), rows.end(), selected_) - rows.begin()) : -1;
    if (cur >= int(rows.size())) cur = -1;
    Node* target = nullptr;
    switch (vk) {
        case VK_UP: target = rows[size_t(std::max(0, cur - 1))]; break;
        case VK_DOWN: target = rows[size_t(std::min(int(rows.size()) - 1, cur + 1))]; break;
        case VK_HOME: target = rows.front(); break;
        case VK_END: target = rows.back(); break;
        case VK_PRIOR: target = rows[size_t(std::max(0, cur - GetVisibleCount()))]; break;
        case VK_NEXT:
            target = rows[size_t(std::min(int(rows.size()) - 1, std::max(0, cur) + GetVisibleCount()))];
            break;
        case VK_LEFT:
            if (!selected_) break;
            // Left closes an open item first, and on a closed one or a leaf moves to the parent.
            // On a closed root there is no parent, so nothing happens.
            if ((selected_->state & TVIS_EXPANDED) && HasChildren(selected_))
                Expand(H(selected_), TVE_COLLAPSE | kByUser);
            else
                target = selected_->parent;
            break;
        case VK_RIGHT:
            if (!selected_) break;
            // Right opens a closed item and stays on it; the next press moves to its first child.
            if (!(selected_->state & TVIS_EXPANDED)) {
                if (HasChildren(selected_)) Expand(H(selected_), TVE_EXPAND | kByUser);
            } else if (!selected_->children.empty()) {
                target = selected_->children.front();
            }
            break;
        case VK_ADD:
            if (selected_) Expand(H(selected_), TVE_EXPAND | kByUser);
            break;
        case VK_SUBTRACT:
            if (selected_) Expand(H(selected_), TVE_COLLAPSE | kByUser);
            break;
        case VK_F1 + 1:  // F2
            if (selected_ && (GetStyle() & TVS_EDITLABELS)) EditLabel(H(selected_));
            break;
        default: break;
    }
    // The branches that call Expand or EditLabel leave target null, so the pointer used here was
    // taken with no notification in between.
    if (target && IsWindow()) ChangeSelection(target, TVC_BYKEYBOARD);
    return true;
}

LRESULT TreeView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    if (TakeKeyOrFocus(*this, msg, wp, [this](uint32_t vk) { return OnKey(vk); })) return 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: OnButtonDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDOWN, false); return 0;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            OnButtonDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDBLCLK, true);
            return 0;
        case WM_MOUSEMOVE:
            if (barDrag_.active) {
                top_ = Bar().Drag({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                Invalidate();
                return 0;
            }
            if (pressed_ && !dragDone_ && (wp & (MK_LBUTTON | MK_RBUTTON))) {
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // Movement below the system's drag distance still counts as a click, so a slightly
                // shaky press does not start a drag.
                if (std::abs(p.x - pressPt_.x) >= GetSystemMetrics(SM_CXDRAG) ||
                    std::abs(p.y - pressPt_.y) >= GetSystemMetrics(SM_CYDRAG)) {
                    dragDone_ = true;
                    editOnUp_ = false;
                    // Saved because releasing the capture brings WM_CAPTURECHANGED, which clears
                    // pressed_. dragDone_ remains set until the button goes up, which suppresses
                    // the click there and a second drag notification.
                    Node* n = pressed_;
                    pressed_ = nullptr;
                    if (GetCapture() == this) ReleaseCapture();
                    if (!(GetStyle() & TVS_DISABLEDRAGDROP)) {
                        NMTREEVIEW nm;
                        nm.action = 0;
                        FillItem(n, &nm.itemNew, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
                        nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
                        nm.ptDrag = pressPt_;
                        NotifyParent(nm.hdr, pressedRight_ ? TVN_BEGINRDRAG : TVN_BEGINDRAG);
                    }
                }
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            barDrag_.active = false;
            // Read the press first: releasing the capture clears it.
            bool dragged = dragDone_;
            bool edit = editOnUp_ && msg == WM_LBUTTONUP;
            uintptr_t pressedId = pressed_ ? pressed_->id : 0;
            pressed_ = nullptr;
            editOnUp_ = false;
            dragDone_ = false;
            if (GetCapture() == this) ReleaseCapture();
            bool click = clickPending_;
            clickPending_ = false;
            if (dragged || !click) return 0;
            NMHDR h;
            NotifyParent(h, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
            // The click handler may have deleted the item or moved the selection, so the item is
            // found again by id and edited only if it is still the selected one.
            if (edit && IsWindow())
                if (Node* n = Find(reinterpret_cast<HTREEITEM>(pressedId)); n && n == selected_) EditLabel(H(n));
            return 0;
        }
        case WM_CAPTURECHANGED:
            pressed_ = nullptr;
            barDrag_.active = false;
            return 0;
        case WM_MOUSEWHEEL: {
            top_ = std::clamp(top_ + WheelRows(wp), 0, Bar().MaxPos());
            Invalidate();
            return 0;
        }
        case WM_DESTROY:
            // The edit is dropped without EndEdit, so no TVN_ENDLABELEDIT is sent from here while
            // the tree goes down.
            edit_ = nullptr;
            editing_ = nullptr;
            break;
        case kMsgEndEdit:
            // The request was posted and may arrive late. Comparing the handle keeps one from an
            // edit that is already closed from ending a newer one.
            if (edit_ && editHandle_ == uint32_t(lp)) EndEdit(wp != 0);
            return 0;
        // ---- Messages ----
        case TVM_INSERTITEMW: {
            const TVINSERTSTRUCT* ins = reinterpret_cast<const TVINSERTSTRUCT*>(lp);
            return ins ? reinterpret_cast<LRESULT>(InsertItem(*ins)) : 0;
        }
        case TVM_DELETEITEM: return DeleteItem(reinterpret_cast<HTREEITEM>(lp));
        case TVM_EXPAND: return Expand(reinterpret_cast<HTREEITEM>(lp), uint32_t(wp));
        case TVM_GETITEMRECT: {
            // The item handle comes in the first bytes of the rectangle, which the answer overwrites.
            Rect* r = reinterpret_cast<Rect*>(lp);
            if (!r) return 0;
            HTREEITEM item;
            // Copied out as bytes before the call, because GetItemRect writes its answer to the
            // same memory.
            std::memcpy(&item, r, sizeof(item));
            return GetItemRect(item, r, wp != 0);
        }
        case TVM_GETCOUNT: return GetCount();
        case TVM_GETINDENT: return indent_;
        case TVM_SETINDENT: SetIndent(int(wp)); return 0;
        case TVM_SETIMAGELIST: {
            const ImageList* l = reinterpret_cast<const ImageList*>(lp);
            SetImageList(l ? *l : ImageList(), int(wp));
            return 0;
        }
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(GetNextItem(reinterpret_cast<HTREEITEM>(lp), uint32_t(wp)));
        case TVM_SELECTITEM: return Select(reinterpret_cast<HTREEITEM>(lp), uint32_t(wp));
        case TVM_GETEDITCONTROL: return LRESULT(GetEditControl() ? GetEditControl()->Handle() : 0);
        case TVM_GETVISIBLECOUNT: return GetVisibleCount();
        case TVM_HITTEST: return reinterpret_cast<LRESULT>(HitTest(reinterpret_cast<TVHITTESTINFO*>(lp)));
        case TVM_SORTCHILDREN: return SortChildren(reinterpret_cast<HTREEITEM>(lp), wp != 0);
        case TVM_SORTCHILDRENCB: {
            const TVSORTCB* s = reinterpret_cast<const TVSORTCB*>(lp);
            return s ? SortChildrenCB(*s) : 0;
        }
        case TVM_ENSUREVISIBLE: return EnsureVisible(reinterpret_cast<HTREEITEM>(lp));
        case TVM_ENDEDITLABELNOW: return EndEditLabelNow(wp != 0);
        // The low 16 bits are read as signed, so 0xFFFF becomes -1 and brings back the computed
        // height.
        case TVM_SETITEMHEIGHT: return SetItemHeight(int(int16_t(wp)));
        case TVM_GETITEMHEIGHT: return GetItemHeight();
        case TVM_SETBKCOLOR: return LRESULT(SetBkColor(COLORREF(lp)));
        // Gives the stored value, which is CLR_NONE and not the system colour when none was set.
        case TVM_GETBKCOLOR: return LRESULT(bk_);
        case TVM_SETTEXTCOLOR: return LRESULT(SetTextColor(COLORREF(lp)));
        case TVM_GETTEXTCOLOR: return LRESULT(text_);
        case TVM_GETITEMSTATE: return LRESULT(GetItemState(reinterpret_cast<HTREEITEM>(wp), uint32_t(lp)));
        case TVM_GETITEMW: return GetItem(reinterpret_cast<TVITEM*>(lp));
        case TVM_SETITEMW: {
            const TVITEM* it = reinterpret_cast<const TVITEM*>(lp);
            return it ? SetItem(*it) : 0;
        }
        case TVM_EDITLABELW: {
            Window* e = EditLabel(reinterpret_cast<HTREEITEM>(lp));
            return LRESULT(e ? e->Handle() : 0);
        }
        default: break;
    }
    return Control::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
