// The message box (the layer's own modal dialog), the common dialogs' rules, and the provider that
// shows them: by default Qt's file and colour dialogs and the layer's own print dialog; tests install
// a scripted provider.
#include "platform/gui/commondlg.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "controls_internal.h"
#include "loop_internal.h"
#include "window_internal.h"
#include "platform/gui/dialog.h"
#include "platform/gui/filefolder.h"

namespace platform::gui {

namespace {

// Shows the message box and the common dialogs. Each public call hands a request to the current
// provider, which only puts the question and reports the answer; the file, folder and print calls
// then check that answer and ask again if it is refused. An installed provider is thus held to the
// same rules as the default one, which runs a MessageBoxDialog or a Qt dialog inside a
// QtDialogScope. This pointer is not owned, and null selects the default provider.
CommonDialogProvider* g_provider = nullptr;

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string U(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// ---- Message box icons, drawn once --------------------------------------------------------------------

Icon MakeIcon(uint32_t kind) {
    // Magenta marks what is to be transparent: whatever the shape and the mark leave uncovered
    // keeps this colour, and FromKeyColor is given it at the end.
    const COLORREF key = RGB(255, 0, 255);
    Bitmap b = Bitmap::Create(32, 32, 32);
    DeviceContext dc = DeviceContext::ForBitmap(b);
    dc.FillRect({0, 0, 32, 32}, Brush::CreateSolid(key));
    COLORREF fill, ink = RGB(255, 255, 255);
    std::u16string mark;
    switch (kind) {
        case MB_ICONERROR:
            fill = RGB(200, 0, 0);
            mark = u"X";
            break;
        case MB_ICONWARNING:
            fill = RGB(255, 204, 0);
            ink = RGB(0, 0, 0);
            mark = u"!";
            break;
        case MB_ICONQUESTION:
            fill = RGB(0, 70, 200);
            mark = u"?";
            break;
        default:
            fill = RGB(0, 70, 200);
            mark = u"i";
            break;
    }
    dc.SelectPen(Pen::Create(PS_SOLID, 1, RGB(0, 0, 0)));
    dc.SelectBrush(Brush::CreateSolid(fill));
    if (kind == MB_ICONWARNING) {
        Point tri[3] = {{16, 1}, {31, 30}, {1, 30}};
        dc.Polygon(tri);
    } else {
        dc.Ellipse(1, 1, 31, 31);
    }
    LogFont lf;
    lf.height = -20;
    lf.weight = FW_BOLD;
    lf.faceName = u"Liberation Serif";
    dc.SelectFont(Font::Create(lf));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(ink);
    // The triangle is widest at its foot, so its mark is centred lower: at y 19, between 6 and 32,
    // instead of 16.
    Rect r{0, kind == MB_ICONWARNING ? 6 : 0, 32, 32};
    dc.DrawText(mark, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return Icon::FromKeyColor(b, key);
}

const Icon& MessageIcon(uint32_t kind) {
    static Icon icons[5];
    // The icon flags go up in steps of 0x10, so the shift gives the slot: MB_ICONERROR, 0x10,
    // takes slot 1. Larger values share slot 4, and all of them get the default drawing.
    uint32_t i = std::min<uint32_t>(kind >> 4, 4);
    if (icons[i].IsNull()) icons[i] = MakeIcon(kind);
    return icons[i];
}

std::u16string ButtonText(int id) {
    switch (id) {
        case IDOK: return u"OK";
        case IDCANCEL: return u"Cancel";
        case IDABORT: return u"&Abort";
        case IDRETRY: return u"&Retry";
        case IDIGNORE: return u"&Ignore";
        case IDYES: return u"&Yes";
        case IDNO: return u"&No";
        case IDHELP: return u"Help";
        default: return u"";
    }
}

// Ids at the top of the 16-bit range, clear of the button ids that OnCommand compares.
constexpr uint32_t kTextId = 0xFFFF, kIconId = 0xFFFE, kListId = 0xFFFD;

// The message box: icon, text and a row of buttons, sized to the text.
class MessageBoxDialog final : public Dialog {
public:
    // Builds only the template. The sizes of the box, text and buttons are placeholders, since the
    // real ones depend on the dialog's font and the screen; OnInitDialog sets them.
    explicit MessageBoxDialog(const MessageBoxRequest& r) : req_(r) {
        modules::DialogTemplate t;
        t.caption = r.caption.empty() ? u"Error" : r.caption;
        t.fontName = u"MS Sans Serif";
        t.fontSize = 8;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        t.cx = 100;
        t.cy = 50;
        uint32_t icon = r.type & MB_ICONMASK;
        if (icon) t.controls.push_back({u"Static", kIconId, u"", 0, 7, 7, 21, 20, WS_CHILD | WS_VISIBLE | SS_ICON, 0});
        t.controls.push_back(
            {u"Static", kTextId, r.text, 0, 0, 0, 10, 10, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0});
        buttons_ = MessageBoxButtons(r.type);
        if (r.type & MB_HELP) buttons_.push_back(IDHELP);
        // The flag holds the index of the default button in steps of 0x100. It is capped at the
        // last button: MB_DEFBUTTON3 gives 2, which in a Yes/No box becomes 1, so No is the
        // default.
        size_t def = std::min<size_t>((r.type & MB_DEFMASK) >> 8, buttons_.size() - 1);
        for (size_t i = 0; i < buttons_.size(); ++i) {
            uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            // Only the first button opens a group, so the whole row belongs to one.
            if (i == 0) style |= WS_GROUP;
            t.controls.push_back(
                {u"Button", uint32_t(buttons_[i]), ButtonText(buttons_[i]), 0, 0, 0, 50, 14, style, 0});
        }
        defaultId_ = buttons_[def];
        SetTemplate(std::move(t));
    }

    bool OnInitDialog() override {
        if (Window* ic = GetDlgItem(kIconId)) SetControlIcon(ic, MessageIcon(req_.type & MB_ICONMASK));
        // Lay out in pixels: the text wraps at about 60 % of the screen width.
        Rect unit = MapDialogRect({0, 0, 7, 7});
        // Margins, gaps and buttons are given in dialog units and turned into pixels by
        // MapDialogRect, so they follow the dialog's font.
        int margin = unit.right, gap = MapDialogRect({0, 0, 4, 0}).right;
        Rect btn = MapDialogRect({0, 0, 50, 14});
        DeviceContext dc = DeviceContext::CreateDisplay();
        dc.SelectFont(DialogFont());
        int maxText = std::max(200, GetScreenSize().cx * 3 / 5);
        // Returns the wrapped size of a text in the dialog's font. An empty text is measured as a
        // blank, which keeps the height of one line.
        auto measure = [&](std::u16string_view text) {
            Rect r{0, 0, maxText, 0};
            dc.DrawText(text.empty() ? u" " : text, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
            return r;
        };
        Rect tr = measure(req_.text);
        int iconW = (req_.type & MB_ICONMASK) ? 32 + margin : 0;
        // A text taller than the screen can hold (a long list of files) keeps its first paragraph as text; its
        // other lines scroll in a list in the height that is left, each whole (wrapped at the list's width), so
        // the box and its buttons stay on the screen.
        const int frame = GetWindowRect().Height() - GetClientRect().Height();
        // The height left for text after the frame, three margins and the button row. With a
        // screen of 768, a frame of 30, margins of 11 and buttons of 23 that is 768 - 30 - 33 - 23
        // = 682.
        const int room = GetScreenSize().cy - frame - 3 * margin - btn.Height();
        Rect listRect{};
        if (tr.Height() > room && room > 0) {
            const std::u16string_view text = req_.text;
            const size_t cut = text.find(u"\n\n");
            // Without an empty line there is no first paragraph to keep, so the head is empty and
            // the whole text goes into the list.
            const std::u16string_view head = cut == std::u16string_view::npos ? text.substr(0, 0) : text.substr(0, cut);
            // Steps over both newlines: "Files:\n\na\nb" gives the head "Files:" and the rest
            // "a\nb".
            const std::u16string_view rest = cut == std::u16string_view::npos ? text : text.substr(cut + 2);
            SetDlgItemText(kTextId, head);
            const Rect headRect = head.empty() ? Rect{} : measure(head);
            const int listTop = margin + (head.empty() ? 0 : headRect.Height() + margin);
            // The list ends where the room ends, whatever the height of the head, so a taller head
            // makes the list shorter.
            listRect = {margin + iconW, listTop, margin + iconW + maxText, margin + room};
            if (Control* list = CreateControl(
                    u"ListBox", this, kListId, u"",
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOSEL | LBS_NOINTEGRALHEIGHT, 0, listRect)) {
                list->SetFont(DialogFont());
                const int border = 1, padding = 2;
                // Borders, scroll bar and padding come off the width, so that a wrapped line is
                // not cut off at the right. At least 1 is passed on to WrapLines.
                const int width = std::max(1, listRect.Width() - 2 * border - GetSystemMetrics(SM_CXVSCROLL) - padding);
                for (const std::u16string& piece : WrapLines(dc, rest, width))
                    list->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
                // From here on the static text is only the head, and the layout below sizes it by
                // this rectangle.
                tr = {0, 0, headRect.Width(), headRect.Height()};
            } else {
                // The list could not be made: the full text goes back into the static control, and
                // the empty rectangle tells the layout below that there is no list.
                SetDlgItemText(kTextId, req_.text);
                listRect = {};
            }
        }
        // Without a list the area is at least as tall as an icon. With one it equals the room
        // worked out above, so the box and its frame together come to exactly the screen's height.
        const int textH = listRect.IsEmpty() ? std::max(tr.Height(), iconW ? 32 : 0) : listRect.bottom - margin;
        const int textW = listRect.IsEmpty() ? tr.Width() : listRect.Width();
        // Gaps lie only between buttons: three buttons of 75 with gaps of 6 take 3 * 75 + 2 * 6 =
        // 237.
        int rowW = int(buttons_.size()) * btn.Width() + (int(buttons_.size()) - 1) * gap;
        int width = std::max(margin * 2 + iconW + textW, margin * 2 + rowW);
        int height = margin + textH + margin + btn.Height() + margin;
        if (Window* ic = GetDlgItem(kIconId)) ic->Move({margin, margin, margin + 32, margin + 32});
        if (Window* t = GetDlgItem(kTextId)) {
            // A text lower than the icon is centred beside it: 13 pixels of text next to 32 start
            // (32 - 13) / 2 = 9 below the margin. Above a list the head stays at the top.
            int top = listRect.IsEmpty() ? margin + (textH - tr.Height()) / 2 : margin;
            t->Move({margin + iconW, top, margin + iconW + tr.Width() + 1, top + tr.Height()});
        }
        int x = (width - rowW) / 2, y = height - margin - btn.Height();
        for (int id : buttons_) {
            if (Window* b = GetDlgItem(uint32_t(id))) b->Move({x, y, x + btn.Width(), y + btn.Height()});
            x += btn.Width() + gap;
        }
        Rect wr = GetWindowRect();
        Window* owner = GetOwner();
        // Without an owner the screen itself is the area to centre on.
        Rect area = owner ? owner->GetWindowRect() : Rect{0, 0, GetScreenSize().cx, GetScreenSize().cy};
        // Centred on its owner, and never past the screen's top or bottom.
        const int top =
            std::clamp(area.top + (area.Height() - height) / 2, 0, std::max(0, GetScreenSize().cy - height - frame));
        SetPos(nullptr, area.left + (area.Width() - width) / 2, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        (void)wr;
        SetDefID(uint32_t(defaultId_));
        GotoDlgCtrl(GetDlgItem(uint32_t(defaultId_)));
        // False says that the focus has already been placed, here on the default button.
        return false;
    }

    bool OnCommand(uint32_t id, uint32_t code, Window*) override {
        // Other notices from the controls are taken as handled and do nothing.
        if (code != BN_CLICKED) return true;
        if (id == IDHELP) return false;  // the dialog passes help on to the owner
        // Escape in a Yes/No box therefore does nothing, while in a box with only OK, or OK and
        // Help, it answers OK. With a Cancel button this branch is skipped and the id ends the
        // dialog below.
        if (id == IDCANCEL && std::find(buttons_.begin(), buttons_.end(), IDCANCEL) == buttons_.end()) {
            // Escape and the close box only answer where a Cancel button exists, or for a lone OK.
            if (buttons_.size() == 1 || (buttons_.size() == 2 && buttons_[1] == IDHELP)) EndDialog(buttons_[0]);
            return true;
        }
        if (std::find(buttons_.begin(), buttons_.end(), int(id)) != buttons_.end()) EndDialog(id);
        return true;
    }

private:
    MessageBoxRequest req_;
    // In the order shown from left to right, with Help last if present; the default index and the
    // test for a lone OK both rely on that order.
    std::vector<int> buttons_;
    int defaultId_ = IDOK;
};

// ---- The default provider -----------------------------------------------------------------------------

// While a Qt dialog of the layer's own runs: its owner disabled, as a modal dialog of ours would keep it, and
// the program in a modal loop; what a test has the person do there, once it is up; and afterwards no key or
// button remembered as held (they were pressed and released in the Qt dialog: the next key and mouse events
// tell what is held).
class QtDialogScope {
public:
    QtDialogScope(Window* owner, QDialog& dialog) {
        if (owner) owner = owner->GetTopLevel();
        if (owner && owner->IsEnabled()) {
            // Remembered only when this scope did the disabling. An owner already disabled by an
            // outer dialog stays so afterwards. The handle is looked up again at the end, as the
            // window may be gone by then.
            handle_ = owner->Handle();
            owner->Enable(false);
        }
        if (std::function<void()>& act = detail::LayerDialogAct()) {
            // Runs once the dialog's event loop turns, and is dropped if the dialog is destroyed
            // first. Clearing it afterwards keeps the next dialog from running it again.
            QTimer::singleShot(0, &dialog, std::move(act));
            act = nullptr;
        }
        detail::EnterModalLoop();
    }
    // Undoes the constructor's work, so the scope has to last until exec has returned.
    ~QtDialogScope() {
        detail::LeaveModalLoop();
        if (Window* w = Window::FromHandle(handle_)) w->Enable(true);
        detail::ForgetHeldKeys();
    }
    QtDialogScope(const QtDialogScope&) = delete;
    QtDialogScope& operator=(const QtDialogScope&) = delete;

    // Runs the dialog as one of the program's questions: placed in the display's stacking as a question, and
    // brought forward with the program.
    static int Exec(QDialog& dialog) {
        detail::ShowAsQuestion(&dialog);
        // QuestionUp and QuestionDown must stay paired around the run; the result is held in a
        // variable so that QuestionDown comes before the return.
        detail::QuestionUp(&dialog);
        const int result = dialog.exec();
        detail::QuestionDown(&dialog);
        return result;
    }

private:
    uint32_t handle_ = 0;
};

// The chooser's list as details, its sizes, types and dates whole at the dialog's size, which leaves the
// names room (at most the screen's).
void LayOutChooser(QFileDialog& d) {
    d.setViewMode(QFileDialog::Detail);
    // Each side is limited by itself: on a free area of 800 x 600 the dialog becomes 800 x 480.
    QSize size(820, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    d.resize(size);
    // Found by the object name inside Qt's own file dialog, so the callers turn the native dialog
    // off first. If it is not found, the columns keep Qt's widths.
    if (auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        // The name column takes what the others leave; those are as wide as their contents.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// FileFilterLines gives the "Name (*.a *.b)" form that Qt reads its patterns from.
QStringList QtFilters(const std::u16string& filter) {
    QStringList out;
    for (const std::u16string& line : FileFilterLines(filter)) out << Q(line);
    return out;
}

// The layer's message boxes up on the window thread, oldest first.
std::vector<std::pair<MessageBoxDialog*, MessageBoxRequest>>& BoxesUp() {
    static std::vector<std::pair<MessageBoxDialog*, MessageBoxRequest>> up;
    return up;
}

// Shows each dialog and fills the caller's output only once it was accepted. Missing files,
// overwriting and value ranges are left to the public functions below.
class DefaultProvider final : public CommonDialogProvider {
public:
    int MessageBox(const MessageBoxRequest& r) override {
        MessageBeep(r.type & MB_ICONMASK);
        MessageBoxDialog d(r);
        // Registered before the modal loop starts, so that EndMessageBox can find the box while it
        // is up.
        BoxesUp().emplace_back(&d, r);
        intptr_t res = d.DoModal(r.owner);
        // The list points at a local object, so the entry must go before this function returns. It
        // is found by address, wherever it stands in the list.
        std::erase_if(BoxesUp(), [&](const auto& up) { return up.first == &d; });
        // A negative result from DoModal becomes 0, which is no button's id.
        return res < 0 ? 0 : int(res);
    }

    bool FileDialog(const FileDialogRequest& r, FileDialogResult* out) override {
        QFileDialog d(nullptr, Q(r.title), Q(r.initialDir));
        // Declared after the dialog and so destroyed before it; the owner is enabled again while
        // the dialog object still exists.
        QtDialogScope scope(r.owner, d);
        d.setOption(QFileDialog::DontUseNativeDialog, true);
        d.setOption(QFileDialog::DontConfirmOverwrite, true);  // asked by the layer itself
        d.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (!r.save)
            d.setFileMode((r.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        QStringList filters = QtFilters(r.filter);
        if (!filters.isEmpty()) {
            d.setNameFilters(filters);
            // The request counts filters from 1. With three filters, 0 selects the first and 9 the
            // third.
            int idx = std::clamp(r.filterIndex, 1, int(filters.size())) - 1;
            d.selectNameFilter(filters[idx]);
        }
        if (!r.fileName.empty()) d.selectFile(Q(r.fileName));
        LayOutChooser(d);
        d.setWindowModality(Qt::ApplicationModal);
        if (QtDialogScope::Exec(d) != QDialog::Accepted) return false;
        out->paths.clear();
        for (const QString& f : d.selectedFiles()) out->paths.push_back(U(f));
        // Back to counting from 1. A filter that is not in the list gives -1 + 1 = 0, which is
        // raised to 1.
        out->filterIndex = std::max(1, int(filters.indexOf(d.selectedNameFilter())) + 1);
        return !out->paths.empty();
    }

    bool BrowseForFolder(const FolderDialogRequest& r, std::u16string* folder) override {
        QFileDialog d(nullptr, Q(r.title), Q(r.startFolder));
        QtDialogScope scope(r.owner, d);
        d.setOption(QFileDialog::DontUseNativeDialog, true);
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly, true);
        LayOutChooser(d);
        if (QtDialogScope::Exec(d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
        *folder = U(d.selectedFiles().front());
        return true;
    }

    bool ChooseColor(const ColorDialogRequest& r, COLORREF* chosen) override {
        // Qt keeps the custom colours outside any one dialog, so they are loaded before the dialog
        // is built.
        if (r.customColors)
            for (int i = 0; i < 16; ++i) {
                COLORREF c = r.customColors[i];
                QColorDialog::setCustomColor(i, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        QColorDialog d(QColor(GetRValue(r.initial), GetGValue(r.initial), GetBValue(r.initial)));
        QtDialogScope scope(r.owner, d);
        d.setOption(QColorDialog::DontUseNativeDialog, true);
        bool ok = QtDialogScope::Exec(d) == QDialog::Accepted;
        // Copied back before the result is tested, so custom colours changed in a cancelled dialog
        // are kept too.
        if (r.customColors)
            for (int i = 0; i < 16; ++i) {
                QColor c = QColorDialog::customColor(i);
                r.customColors[i] = RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
            }
        if (!ok) return false;
        QColor c = d.selectedColor();
        *chosen = RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
        return true;
    }

    bool PrintDialog(const PrintDialogRequest& r, PrintSetup* s) override { return ShowLayerPrintDialog(r, s); }
};

bool Exists(const std::u16string& path) { return QFileInfo::exists(Q(path)); }

// Accepts both kinds of slash. A path that ends in one gives an empty name, which GetSaveFileName
// refuses.
std::u16string FileNamePart(const std::u16string& path) {
    size_t p = path.find_last_of(u"/\\");
    return p == std::u16string::npos ? path : path.substr(p + 1);
}

// A person can be asked again and again; a script that keeps giving refused answers cannot loop forever.
constexpr int kMaxRounds = 64;

// Before a file that exists is replaced (a save, a print into a file): true for Yes.
bool MayReplace(Window* owner, const std::u16string& path, std::u16string_view caption) {
    return MessageBox(owner, FileNamePart(path) + u" already exists.\nDo you want to replace it?", caption,
                      MB_YESNO | MB_ICONWARNING) == IDYES;
}

}  // namespace

// The order is the one on the screen, and the one the default-button flag counts by. An unknown
// type gets OK alone, so the list is never empty and its size less one is a valid index.
std::vector<int> MessageBoxButtons(uint32_t type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

int MessageBox(Window* owner, std::u16string_view text, std::u16string_view caption, uint32_t type) {
    MessageBoxRequest r;
    r.owner = owner;
    r.text = std::u16string(text);
    r.caption = std::u16string(caption);
    r.type = type;
    return GetCommonDialogProvider().MessageBox(r);
}

bool EndMessageBox(Window* owner, std::u16string_view text, int answer) {
    auto& up = BoxesUp();
    // Goes from the newest box back, so of two with the same owner and text the later one is
    // answered. The entry stays in the list until that box's DoModal returns.
    for (auto it = up.rbegin(); it != up.rend(); ++it)
        if (it->second.owner == owner && it->second.text == text) {
            it->first->EndDialog(answer);
            return true;
        }
    return false;
}

std::vector<FileFilter> ParseFileFilter(std::u16string_view filter) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    // Runs one past the end so that the last part is closed too. "Text|*.txt||" gives "Text",
    // "*.txt" and two empty parts; the empty pair is dropped below.
    for (size_t i = 0; i <= filter.size(); ++i) {
        if (i == filter.size() || filter[i] == u'|') {
            parts.emplace_back(filter.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<FileFilter> out;
    // Parts are taken in pairs of name and patterns; a last name without patterns is ignored.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f;
        f.name = parts[i];
        std::u16string_view pats = parts[i + 1];
        size_t s = 0;
        // Splits at semicolons in the same way and trims blanks: "*.png; *.jpg" gives two
        // patterns, and empty ones are skipped.
        for (size_t k = 0; k <= pats.size(); ++k) {
            if (k == pats.size() || pats[k] == u';') {
                std::u16string p(pats.substr(s, k - s));
                while (!p.empty() && p.front() == u' ') p.erase(p.begin());
                while (!p.empty() && p.back() == u' ') p.pop_back();
                if (!p.empty()) f.patterns.push_back(std::move(p));
                s = k + 1;
            }
        }
        if (!f.name.empty() && !f.patterns.empty()) out.push_back(std::move(f));
    }
    return out;
}

std::vector<std::u16string> FileFilterLines(std::u16string_view filter) {
    std::vector<std::u16string> out;
    for (const FileFilter& f : ParseFileFilter(filter)) {
        std::u16string patterns;
        for (const auto& p : f.patterns) patterns += (patterns.empty() ? u"" : u" ") + p;
        const std::u16string bracketed = u"(" + patterns + u")";
        // A name that ends in a list of patterns of its own (with blanks or semicolons, the same as the
        // type's or not) shows the type's patterns in its place, each once.
        std::u16string name = f.name;
        const size_t open = name.rfind(u'(');
        // Only a closing bracket at the end with a star after the last opening one counts as a
        // pattern list. "Pictures (*.png;*.jpg)" loses its list and gets "(*.png *.jpg)", while
        // "Data (old)" keeps its name and becomes "Data (old) (*.dat)".
        if (!name.empty() && name.back() == u')' && open != std::u16string::npos &&
            name.find(u'*', open) != std::u16string::npos) {
            name.erase(open);
            while (!name.empty() && name.back() == u' ') name.pop_back();
        }
        out.push_back(name.empty() ? bracketed : name + u" " + bracketed);
    }
    return out;
}

bool GetOpenFileName(const FileDialogRequest& request, FileDialogResult* result) {
    if (!result) return false;
    // A copy, because a refused round changes the file name that the next one starts with.
    FileDialogRequest req = request;
    req.save = false;
    if (req.initialDir.empty()) req.initialDir = FileDialogStartFolder();
    for (int round = 0; round < kMaxRounds; ++round) {
        FileDialogResult r;
        if (!GetCommonDialogProvider().FileDialog(req, &r) || r.paths.empty()) return false;
        // A provider may return several paths unasked; only the first is kept.
        if (!(req.flags & OFN_ALLOWMULTISELECT) && r.paths.size() > 1) r.paths.resize(1);
        std::u16string missing;
        // One missing file refuses the whole selection, and the dialog comes back with that file's
        // name.
        if (req.flags & OFN_FILEMUSTEXIST)
            for (const auto& p : r.paths)
                if (!Exists(p)) {
                    missing = p;
                    break;
                }
        if (!missing.empty()) {
            MessageBox(req.owner, FileNamePart(missing) + u"\nFile not found.\nCheck the file name and try again.",
                       req.title.empty() ? u"Open" : req.title, MB_OK | MB_ICONWARNING);
            req.fileName = FileNamePart(missing);
            continue;
        }
        // Comes after the checks, so a refused choice is not noted.
        NoteFileDialogChoice(r.paths.front());
        *result = std::move(r);
        return true;
    }
    // Running out of rounds counts as a cancel, and the caller's result stays untouched.
    return false;
}

bool GetSaveFileName(const FileDialogRequest& request, FileDialogResult* result) {
    if (!result) return false;
    FileDialogRequest req = request;
    req.save = true;
    req.flags &= ~OFN_ALLOWMULTISELECT;
    if (req.initialDir.empty()) req.initialDir = FileDialogStartFolder();
    for (int round = 0; round < kMaxRounds; ++round) {
        FileDialogResult r;
        if (!GetCommonDialogProvider().FileDialog(req, &r) || r.paths.empty()) return false;
        // A save has one target, whatever the provider returned.
        r.paths.resize(1);
        std::u16string& path = r.paths[0];
        std::u16string name = FileNamePart(path);
        // Asks again without a message when the path names no file.
        if (name.empty()) continue;
        // Any dot in the name counts as an extension: with "txt" or ".txt" as default, "report"
        // becomes "report.txt" and "a.b" stays. This must come before the check for an existing
        // file, so that the question is about the path really returned.
        if (!req.defaultExt.empty() && name.find(u'.') == std::u16string::npos) {
            std::u16string ext = req.defaultExt;
            if (!ext.empty() && ext.front() == u'.') ext.erase(ext.begin());
            path += u"." + ext;
            name += u"." + ext;
        }
        if ((req.flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
            !MayReplace(req.owner, path, req.title.empty() ? u"Save As" : req.title)) {
            // After a No the dialog opens again with the completed name.
            req.fileName = name;
            continue;
        }
        NoteFileDialogChoice(path);
        *result = std::move(r);
        return true;
    }
    return false;
}

bool BrowseForFolder(const FolderDialogRequest& request, std::u16string* folder) {
    if (!folder) return false;
    for (int round = 0; round < kMaxRounds; ++round) {
        std::u16string f;
        if (!GetCommonDialogProvider().BrowseForFolder(request, &f)) return false;
        // 260 units still pass; 261 are refused and the person is asked again.
        if (f.size() > 260) {
            MessageBox(request.owner, u"The folder name is too long. Please choose another folder.",
                       request.title.empty() ? u"Browse for Folder" : request.title, MB_OK | MB_ICONWARNING);
            continue;
        }
        *folder = std::move(f);
        return true;
    }
    return false;
}

bool ChooseColor(const ColorDialogRequest& request, COLORREF* chosen) {
    if (!chosen) return false;
    // Starts as the initial colour, so a provider that accepts without setting it returns that
    // one.
    COLORREF c = request.initial;
    if (!GetCommonDialogProvider().ChooseColor(request, &c)) return false;
    *chosen = c & 0x00FFFFFFu;
    return true;
}

bool PrintDialog(const PrintDialogRequest& request, PrintSetup* setup) {
    if (!setup) return false;
    // Lives outside the loop, so choices made in one round are there in the next, while the
    // caller's setup changes only on success.
    PrintSetup s = *setup;
    for (int round = 0; round < kMaxRounds; ++round) {
        if (!GetCommonDialogProvider().PrintDialog(request, &s)) return false;
        // Keep what comes back inside the allowed range.
        s.copies = std::max(1, s.copies);
        // The upper end is never below the lower one, as std::clamp requires. With pages 1 to 10,
        // a range of 0 to 20 becomes 1 to 10, and 8 to 3 becomes 8 to 8.
        int lo = s.minPage, hi = std::max(s.minPage, s.maxPage);
        s.fromPage = std::clamp(s.fromPage, lo, hi);
        s.toPage = std::clamp(s.toPage, s.fromPage, hi);
        // The printer writes a file: one that exists is replaced only after a Yes, else the dialog comes
        // back with the choices made, as a save dialog does.
        if (!request.setupOnly && !s.fileName.empty() && Exists(s.fileName) &&
            !MayReplace(request.owner, s.fileName, u"Print"))
            continue;
        *setup = s;
        return true;
    }
    return false;
}

namespace detail {
// Holds an action for the next Qt dialog shown through QtDialogScope, which takes it out. The
// layer's message boxes leave it alone.
std::function<void()>& LayerDialogAct() {
    static std::function<void()> act;
    return act;
}
}  // namespace detail

CommonDialogProvider& DefaultCommonDialogProvider() {
    static DefaultProvider p;
    return p;
}

// The provider must stay alive while it is set; null brings the default back.
void SetCommonDialogProvider(CommonDialogProvider* provider) { g_provider = provider; }

CommonDialogProvider& GetCommonDialogProvider() { return g_provider ? *g_provider : DefaultCommonDialogProvider(); }

}  // namespace platform::gui
