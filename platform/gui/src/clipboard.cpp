// The clipboard over Qt's: registered formats as private MIME types, text both ways, bitmaps as images.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "mime_internal.h"
#include "platform/gui/window.h"
#include "platform/text.h"
#include "surface.h"

namespace platform::gui {

namespace {

// Keeps a working copy of the clipboard in this process and translates it to and from Qt's MIME
// data. Between OpenClipboard and CloseClipboard, setting data changes g_clip.content and
// publishes the whole of it at once. The reading functions don't look at that copy: they build a
// new DataObject from Qt's clipboard on each call. Registered formats are numbered from a table in
// this process, and the format's name, not its number, goes into the MIME type, so two processes
// may number the same format differently.
constexpr uint32_t kFirstRegistered = 0xC000;
constexpr const char* kMimePrefix = "application/x-vx-cf.";
constexpr char16_t kRtfName[] = u"Rich Text Format";

// A format's number is its index here plus kFirstRegistered, so names may only be appended:
// removing or reordering one would change numbers already handed out.
std::vector<std::u16string>& Names() {
    static std::vector<std::u16string> names;
    return names;
}

// Folds ASCII capitals only; other letters must match exactly.
std::u16string Fold(std::u16string_view s) {
    std::u16string f(s);
    for (auto& c : f)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return f;
}

// Encoding keeps blanks and non-ASCII letters out of the MIME type: "Rich Text Format" ends as
// "Rich%20Text%20Format", which FromMime decodes again.
QByteArray MimeFor(const std::u16string& name) {
    return QByteArray(kMimePrefix) + QUrl::toPercentEncoding(QString::fromStdU16String(name));
}

// Windows are held as handles. The opener becomes the owner only when it empties the clipboard.
struct ClipState {
    bool open = false;
    uint32_t opener = 0;
    uint32_t owner = 0;
    DataObject content;
};
ClipState g_clip;

// Null while there is no application object, so callers check it.
QClipboard* Clip() { return qApp ? QGuiApplication::clipboard() : nullptr; }

void Publish() {
    if (QClipboard* c = Clip()) c->setMimeData(detail::ToMime(g_clip.content));
}

}  // namespace

uint32_t RegisterClipboardFormat(std::u16string_view name) {
    if (name.empty()) return 0;
    auto& names = Names();
    std::u16string folded = Fold(name);
    // A name known in another ASCII case gives the same number, and the first spelling is the one
    // kept.
    for (size_t i = 0; i < names.size(); ++i)
        if (Fold(names[i]) == folded) return kFirstRegistered + uint32_t(i);
    // The highest number given out is therefore 0xC000 + 0x3FFE = 0xFFFE.
    if (names.size() >= 0x3FFF) return 0;
    names.emplace_back(name);
    return kFirstRegistered + uint32_t(names.size() - 1);
}

std::u16string GetClipboardFormatName(uint32_t format) {
    auto& names = Names();
    // The lower bound is tested first, because the unsigned subtraction would wrap for smaller
    // numbers.
    if (format < kFirstRegistered || format - kFirstRegistered >= names.size()) return {};
    return names[format - kFirstRegistered];
}

// ---- Data objects ----

bool DataObject::IsAvailable(uint32_t format) const {
    if (format == CF_BITMAP) return !bitmap_.IsNull();
    // Either text encoding counts for both, since Get converts between them.
    if (format == CF_TEXT || format == CF_UNICODETEXT) return blocks_.count(CF_TEXT) || blocks_.count(CF_UNICODETEXT);
    return blocks_.count(format) > 0;
}

std::vector<uint32_t> DataObject::Formats() const {
    std::vector<uint32_t> f;
    for (auto& [k, v] : blocks_) f.push_back(k);
    if (IsAvailable(CF_TEXT) && !blocks_.count(CF_TEXT)) f.push_back(CF_TEXT);
    if (IsAvailable(CF_UNICODETEXT) && !blocks_.count(CF_UNICODETEXT)) f.push_back(CF_UNICODETEXT);
    if (!bitmap_.IsNull()) f.push_back(CF_BITMAP);
    // EnumClipboardFormats relies on this ascending order.
    std::sort(f.begin(), f.end());
    return f;
}

std::optional<Block> DataObject::Get(uint32_t format) const {
    if (auto it = blocks_.find(format); it != blocks_.end() && !it->second.empty()) return it->second.front();
    if (format == CF_TEXT || format == CF_UNICODETEXT) {
        if (auto t = Text()) return format == CF_TEXT ? AnsiTextBlock(*t) : UnicodeTextBlock(*t);
    }
    return std::nullopt;
}

const std::vector<Block>& DataObject::All(uint32_t format) const {
    // Static, so the returned reference stays valid when the format is absent.
    static const std::vector<Block> none;
    auto it = blocks_.find(format);
    return it == blocks_.end() ? none : it->second;
}

std::optional<std::u16string> DataObject::Text() const {
    if (auto it = blocks_.find(CF_UNICODETEXT); it != blocks_.end() && !it->second.empty())
        return TextFromBlock(CF_UNICODETEXT, it->second.front());
    if (auto it = blocks_.find(CF_TEXT); it != blocks_.end() && !it->second.empty())
        return TextFromBlock(CF_TEXT, it->second.front());
    return std::nullopt;
}

Block UnicodeTextBlock(std::u16string_view text) {
    // Two bytes for each unit, low byte first, then a two-byte terminator: "A" becomes 41 00 00
    // 00.
    Block b((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        b[2 * i] = uint8_t(text[i] & 0xFF);
        b[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return b;
}

Block AnsiTextBlock(std::u16string_view text) {
    std::string s = platform::FromWide(text);
    Block b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

std::u16string TextFromBlock(uint32_t format, const Block& block) {
    if (format == CF_UNICODETEXT) {
        std::u16string t;
        // Stops at the first zero unit or at the end of the block; an odd last byte is ignored.
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            char16_t c = char16_t(block[i] | (block[i + 1] << 8));
            if (!c) break;
            t += c;
        }
        return t;
    }
    auto end = std::find(block.begin(), block.end(), uint8_t(0));
    return platform::ToWide(std::string(block.begin(), end));
}

// ---- MIME ----

namespace detail {

QImage ToQImage(const Bitmap& b) {
    const Surface* s = b.surface().get();
    if (!s || s->width <= 0 || s->height <= 0) return {};
    // This QImage only borrows the surface's pixels; the copy lets the result outlive the bitmap.
    return QImage(reinterpret_cast<const uchar*>(s->px.data()), s->width, s->height, s->width * 4, QImage::Format_RGB32)
        .copy();
}

Bitmap FromQImage(const QImage& in) {
    if (in.isNull()) return {};
    QImage img = in.convertToFormat(QImage::Format_RGB32);
    Bitmap b = Bitmap::Create(img.width(), img.height(), 32);
    Surface* s = b.surface().get();
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) s->Row(y)[x] = row[x] | kOpaque;
    }
    return b;
}

// The caller owns the result; Publish hands it to Qt's clipboard, which takes it over.
QMimeData* ToMime(const DataObject& data) {
    auto* m = new QMimeData;
    if (auto t = data.Text()) m->setText(QString::fromStdU16String(*t));
    if (Bitmap b = data.GetBitmap(); !b.IsNull()) m->setImageData(ToQImage(b));
    for (uint32_t f : data.Formats()) {
        std::u16string name = GetClipboardFormatName(f);
        // Plain text has no registered name and has already been stored above.
        if (name.empty()) continue;
        auto block = data.Get(f);
        QByteArray bytes(reinterpret_cast<const char*>(block->data()), qsizetype(block->size()));
        m->setData(QString::fromLatin1(MimeFor(name)), bytes);
        // Rich text also goes out under the standard type, which other programs can read.
        if (Fold(name) == Fold(kRtfName)) m->setData(QStringLiteral("text/rtf"), bytes);
    }
    m->setData(QString::fromLatin1(kMimeSourceProcess), QByteArray::number(qint64(getpid())));
    return m;
}

bool FromThisProcess(const QMimeData* mime) {
    return mime && mime->data(QString::fromLatin1(kMimeSourceProcess)) == QByteArray::number(qint64(getpid()));
}

DataObject FromMime(const QMimeData* mime, bool registered) {
    DataObject d;
    if (!mime) return d;
    if (mime->hasText()) d.Add(CF_UNICODETEXT, UnicodeTextBlock(mime->text().toStdU16String()));
    if (mime->hasImage()) d.SetBitmap(FromQImage(qvariant_cast<QImage>(mime->imageData())));
    // Without registered formats the caller gets text and image only.
    if (!registered) return d;
    const QByteArray prefix(kMimePrefix);
    bool haveRtf = false;
    for (const QString& type : mime->formats()) {
        QByteArray t = type.toLatin1();
        if (!t.startsWith(prefix)) continue;
        QString name = QUrl::fromPercentEncoding(t.mid(prefix.size()));
        if (name.isEmpty()) continue;
        QByteArray bytes = mime->data(type);
        // Reading can thus add names to this process's table.
        uint32_t f = RegisterClipboardFormat(name.toStdU16String());
        if (f) d.Add(f, Block(bytes.begin(), bytes.end()));
        if (Fold(name.toStdU16String()) == Fold(kRtfName)) haveRtf = true;
    }
    // Used only when the private type was absent; otherwise the same rich text would be added
    // twice.
    if (!haveRtf && mime->hasFormat(QStringLiteral("text/rtf"))) {
        QByteArray bytes = mime->data(QStringLiteral("text/rtf"));
        d.Add(RegisterClipboardFormat(kRtfName), Block(bytes.begin(), bytes.end()));
    }
    return d;
}

}  // namespace detail

// ---- The clipboard ----

bool OpenClipboard(Window* owner) {
    if (g_clip.open) return false;
    g_clip.open = true;
    g_clip.opener = owner ? owner->Handle() : 0;
    QClipboard* c = Clip();
    // Starts from what is on the clipboard now, so data set without EmptyClipboard joins it.
    g_clip.content = detail::FromMime(c ? c->mimeData() : nullptr, true);
    return true;
}

bool CloseClipboard() {
    if (!g_clip.open) return false;
    g_clip.open = false;
    g_clip.opener = 0;
    return true;
}

bool EmptyClipboard() {
    if (!g_clip.open) return false;
    g_clip.content = DataObject{};
    g_clip.owner = g_clip.opener;
    if (QClipboard* c = Clip()) c->clear();
    return true;
}

bool SetClipboardData(uint32_t format, Block block) {
    if (!g_clip.open || format == 0 || format == CF_BITMAP) return false;
    // Apart from the two text formats, only registered ones are accepted.
    if (format != CF_TEXT && format != CF_UNICODETEXT && GetClipboardFormatName(format).empty()) return false;
    DataObject next;
    // Rebuilds the content without the old blocks of this format. Formats also lists a text
    // encoding that is merely convertible; All returns no blocks for it, so nothing is copied
    // twice.
    for (uint32_t f : g_clip.content.Formats()) {
        if (f == format || f == CF_BITMAP) continue;
        // A new text replaces the text in the other encoding too.
        if ((format == CF_TEXT || format == CF_UNICODETEXT) && (f == CF_TEXT || f == CF_UNICODETEXT)) continue;
        for (const Block& b : g_clip.content.All(f)) next.Add(f, b);
    }
    next.SetBitmap(g_clip.content.GetBitmap());
    next.Add(format, std::move(block));
    g_clip.content = std::move(next);
    Publish();
    return true;
}

bool SetClipboardBitmap(Bitmap bitmap) {
    if (!g_clip.open || bitmap.IsNull()) return false;
    g_clip.content.SetBitmap(std::move(bitmap));
    Publish();
    return true;
}

DataObject ClipboardDataObject() {
    QClipboard* c = Clip();
    return detail::FromMime(c ? c->mimeData() : nullptr, true);
}

std::optional<Block> GetClipboardData(uint32_t format) { return ClipboardDataObject().Get(format); }
Bitmap GetClipboardBitmap() { return ClipboardDataObject().GetBitmap(); }
bool IsClipboardFormatAvailable(uint32_t format) { return ClipboardDataObject().IsAvailable(format); }

uint32_t EnumClipboardFormats(uint32_t format) {
    // Start with 0 and pass back each result; 0 means the end. The clipboard is read again at each
    // step.
    for (uint32_t f : ClipboardDataObject().Formats())
        if (f > format) return f;
    return 0;
}

Window* GetClipboardOwner() { return g_clip.owner ? Window::FromHandle(g_clip.owner) : nullptr; }

}  // namespace platform::gui
