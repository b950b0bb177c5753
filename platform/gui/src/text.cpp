// Text: fonts on the bundled Liberation faces and the program's symbol font, glyphs rendered by Qt into a coverage
// mask (text greyscale-smoothed over full hinting, as desktop interface text is drawn; the symbol font's pictures
// unsmoothed) and blended with the text and background colours; alignment, current position, rotation (escapement),
// right-to-left reading, and formatted text in a rectangle.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dc_internal.h"

namespace platform::gui {
using namespace detail;

namespace {

QString Q16(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

QString FamilyFor(const LogFont& lf) {
    std::u16string f;
    for (char16_t c : lf.faceName) f += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    auto has = [&](std::u16string_view k) { return f.find(k) != std::u16string::npos; };
    if (f == u"veltrixsymbol") return QLatin1String(kSymbolFamily);
    if (has(u"courier") || has(u"mono") || has(u"consolas") || has(u"fixedsys") || has(u"terminal") ||
        has(u"lucida console"))
        return QStringLiteral("Liberation Mono");
    if (has(u"times") || has(u"georgia") || has(u"roman") || (has(u"serif") && !has(u"sans serif")))
        return QStringLiteral("Liberation Serif");
    if (f.empty()) {
        if ((lf.pitchAndFamily & 0x3) == 1 || (lf.pitchAndFamily & 0xF0) == 0x30)
            return QStringLiteral("Liberation Mono");
        if ((lf.pitchAndFamily & 0xF0) == 0x10) return QStringLiteral("Liberation Serif");
    }
    return QStringLiteral("Liberation Sans");
}

// How far the context's mapping stretches logical units into device units, across and down.
double MapScaleX(const DcState& st) {
    return st.a.wExt.cx ? std::abs(double(st.a.vExt.cx) / double(st.a.wExt.cx)) : 1.0;
}
double MapScaleY(const DcState& st) {
    return st.a.wExt.cy ? std::abs(double(st.a.vExt.cy) / double(st.a.wExt.cy)) : 1.0;
}

// The selected font as the device draws it: its height and width are logical units, which a mapped context
// (a printer page laid out in points) scales as it scales lines.
const FontData& FontOf(const DcState& st) {
    static const Font sys = Font::Stock(SYSTEM_FONT);
    const Font& font = st.a.font.IsNull() ? sys : st.a.font;
    const double sx = MapScaleX(st), sy = MapScaleY(st);
    if (std::abs(sx - 1.0) < 1e-9 && std::abs(sy - 1.0) < 1e-9) return *font.data();
    if (st.scaledSource.data() != font.data() || st.scaledX != sx || st.scaledY != sy || st.scaledFont.IsNull()) {
        LogFont lf = font.data()->lf;
        auto scaled = [](int v, double by) {
            if (v == 0) return 0;
            const int r = int(std::lround(v * by));
            return r != 0 ? r : (v < 0 ? -1 : 1);
        };
        lf.height = scaled(lf.height, sy);
        lf.width = scaled(lf.width, sx);
        st.scaledFont = Font::Create(lf);
        st.scaledSource = font;
        st.scaledX = sx;
        st.scaledY = sy;
    }
    return *st.scaledFont.data();
}

// A device length back in logical units.
int ToLogical(int device, double scale) { return int(std::lround(device / scale)); }

// One number per distinct drawing font (its full description), so that fonts made again alike share cached texts.
uint32_t FontDrawId(const QFont& f) {
    static std::mutex lock;
    static std::unordered_map<std::u16string, uint32_t> ids;
    const QString key = f.key() + QStringLiteral("/%1/%2").arg(int(f.hintingPreference())).arg(int(f.kerning()));
    std::u16string k(reinterpret_cast<const char16_t*>(key.utf16()), size_t(key.size()));
    std::lock_guard<std::mutex> g(lock);
    return ids.emplace(std::move(k), uint32_t(ids.size() + 1)).first->second;
}

// A drawn run over the part of its box that has any pixels, relative to the run's reference point: per pixel
// how much of it the glyphs cover (0 to 255) and whether the opaque background lies under it.
struct RunPixels {
    Rect ink{};
    std::vector<uint8_t> cover;
    std::vector<uint8_t> back;
    size_t Bytes() const { return cover.size() + back.size() + sizeof(RunPixels); }
};

// Where and how a run is drawn relative to its reference point (every placement of one text draws alike).
struct RunPlacement {
    int x2 = 0;  // twice the left edge (centred texts start half a pixel off)
    int base = 0;
    bool rtl = false;
    bool opaque = false;
    bool operator==(const RunPlacement&) const = default;
};

// Shaping and rasterising text costs far more than copying its pixels: widths and drawn runs are kept per
// font and text, the least recently used dropped beyond a bound.
class TextRunCache {
public:
    static TextRunCache& Instance() {
        static TextRunCache cache;
        return cache;
    }

    int Width(const FontData& fd, std::u16string_view text) {
        std::lock_guard<std::mutex> g(lock_);
        return Find(fd, text).width;
    }

    // The run's pixels; made by `draw` (which fills the box `rel` relative to the reference point) if missing.
    template <typename Draw>
    std::shared_ptr<const RunPixels> Run(const FontData& fd, std::u16string_view text, const RunPlacement& at,
                                         const Rect& rel, Draw&& draw) {
        std::lock_guard<std::mutex> g(lock_);
        Entry& e = Find(fd, text);
        for (const auto& [p, px] : e.runs)
            if (p == at) return px;
        auto px = std::make_shared<const RunPixels>(draw(rel));
        e.runs.emplace_back(at, px);
        bytes_ += px->Bytes();
        Trim();
        return px;
    }

private:
    static constexpr size_t kMaxEntries = 8192;
    static constexpr size_t kMaxBytes = size_t(16) << 20;

    struct Key {
        uint32_t font;
        std::u16string text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<std::u16string>()(k.text) * 31u + k.font; }
    };
    struct Entry {
        Key key;
        int width = 0;
        std::vector<std::pair<RunPlacement, std::shared_ptr<const RunPixels>>> runs;
        size_t Bytes() const {
            size_t n = sizeof(Entry) + key.text.size() * 2;
            for (const auto& r : runs) n += r.second->Bytes();
            return n;
        }
    };

    Entry& Find(const FontData& fd, std::u16string_view text) {
        Key key{fd.drawId, std::u16string(text)};
        auto it = index_.find(key);
        if (it != index_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second);
            return *it->second;
        }
        QFontMetrics fm(fd.Q());
        lru_.push_front(Entry{key, fm.horizontalAdvance(Q16(text)), {}});
        index_.emplace(std::move(key), lru_.begin());
        bytes_ += lru_.front().Bytes();
        Trim();
        return lru_.front();
    }
    // Drops the oldest entries; the newest (the one just used) always stays.
    void Trim() {
        while ((lru_.size() > kMaxEntries || bytes_ > kMaxBytes) && lru_.size() > 1) {
            bytes_ -= lru_.back().Bytes();
            index_.erase(lru_.back().key);
            lru_.pop_back();
        }
    }

    std::mutex lock_;
    std::list<Entry> lru_;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    size_t bytes_ = 0;
};

// The pixel width of a text in a font.
int KeptWidth(const FontData& fd, std::u16string_view text) {
    fd.Q();
    return TextRunCache::Instance().Width(fd, text);
}

}  // namespace

const QFont& FontData::Q() const {
    std::call_once(once, [this] {
        if (!QGuiApplication::instance()) return;
        QString family = FamilyFor(lf);
        QFont f(family);
        // Text is smoothed: drawn in two levels at interface sizes, round digits lose their tops and bottoms ("0"
        // reads as "()"). The symbol font's pictures stay exact pixels, and its shapes have no hints of their
        // own: drawn as they are, they stay symmetric.
        const bool symbol = family == QLatin1String(kSymbolFamily);
        f.setStyleStrategy(
            QFont::StyleStrategy((symbol ? QFont::NoAntialias : QFont::PreferAntialias) | QFont::NoFontMerging));
        f.setKerning(false);
        f.setHintingPreference(symbol ? QFont::PreferNoHinting : QFont::PreferFullHinting);
        int em;
        int h = lf.height == 0 ? 16 : lf.height;
        if (h < 0) {
            em = -h;
        } else {
            QFont ref(family);
            ref.setPixelSize(1000);
            QFontMetricsF fm(ref);
            double cell = (fm.ascent() + fm.descent()) / 1000.0;
            em = std::max(1, int(std::lround(h / (cell > 0 ? cell : 1.0))));
        }
        f.setPixelSize(std::max(1, em));
        int w = lf.weight <= 0 ? FW_NORMAL : std::clamp(int(lf.weight), 100, 900);
        f.setWeight(QFont::Weight(w));
        f.setItalic(lf.italic != 0);
        f.setUnderline(lf.underline != 0);
        f.setStrikeOut(lf.strikeOut != 0);
        qfont = f;
        QFontMetrics fm(f);
        ascent = fm.ascent();
        descent = fm.descent();
        height = ascent + descent;
        internalLeading = std::max(0, height - em);
        aveWidth = fm.averageCharWidth();
        maxWidth = fm.maxWidth();
        drawId = FontDrawId(f);
    });
    return qfont;
}

namespace {

// A glyph's cover with more contrast: stems of small text rarely cover a pixel wholly, and without this they
// come out grey; cover from seven eighths up is drawn solid.
uint8_t Firmer(uint32_t cover) { return uint8_t(std::min<uint32_t>(255, (cover * 8 + 6) / 7)); }

// Rasterises a run into the box `rel` (relative to the reference point): glyphs in red over black, an opaque
// background blue, so red reads back as the glyphs' cover and blue (what the glyphs leave of it) as background.
RunPixels RasteriseRun(const FontData& fd, const QString& qs, int w, double x0, double base, double angle, bool rtl,
                       bool opaque, const Rect& rel) {
    const QFont& f = fd.Q();
    QImage mask(rel.Width(), rel.Height(), QImage::Format_RGB32);
    mask.fill(0xFF000000u);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, !(f.styleStrategy() & QFont::NoAntialias));
        p.translate(-rel.left, -rel.top);
        p.rotate(-angle);
        if (opaque) p.fillRect(QRectF(x0, base - fd.ascent, w, fd.height), QColor(0, 0, 255));
        p.setPen(QColor(255, 0, 0));
        p.setFont(f);
        if (rtl) {
            // Right-to-left reading order: the base direction decides where neutral characters go.
            QTextLayout layout(qs, f);
            QTextOption opt;
            opt.setTextDirection(Qt::RightToLeft);
            opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
            opt.setWrapMode(QTextOption::NoWrap);
            layout.setTextOption(opt);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            if (line.isValid()) {
                line.setLineWidth(w + 1000);
                line.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            if (line.isValid()) layout.draw(&p, QPointF(x0, base - line.ascent()));
        } else {
            p.drawText(QPointF(x0, base), qs);
        }
    }
    // Anything drawn leaves red or blue (a fully covered pixel over the background has no blue left).
    auto touched = [](uint32_t px) { return (px & 0xFF00FFu) != 0; };
    int l = rel.Width(), t = rel.Height(), r = 0, b = 0;
    for (int y = 0; y < rel.Height(); ++y) {
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        for (int x = 0; x < rel.Width(); ++x)
            if (touched(m[x])) {
                l = std::min(l, x), r = std::max(r, x + 1);
                t = std::min(t, y), b = std::max(b, y + 1);
            }
    }
    RunPixels out;
    if (l >= r) return out;
    out.ink = {rel.left + l, rel.top + t, rel.left + r, rel.top + b};
    out.cover.resize(size_t(r - l) * size_t(b - t));
    out.back.resize(out.cover.size());
    for (int y = t; y < b; ++y) {
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        const size_t row = size_t(y - t) * size_t(r - l);
        for (int x = l; x < r; ++x) {
            out.cover[row + size_t(x - l)] = Firmer((m[x] >> 16) & 0xFF);
            out.back[row + size_t(x - l)] = (m[x] & 0xFF) != 0;
        }
    }
    return out;
}

// The largest box of a run that is kept (pixels relative to its reference point).
constexpr int kKeptRunWidth = 4096, kKeptRunHeight = 512;

// Draws one run of text with its reference point at dev (device units); returns the advance in pixels.
int DrawRun(DcState& st, Point dev, std::u16string_view text, uint32_t align, bool rtl, const Rect* clipRc,
            bool opaque) {
    const FontData& fd = FontOf(st);
    if (!QGuiApplication::instance()) return QFontMetrics(fd.Q()).horizontalAdvance(Q16(text));
    int w = KeptWidth(fd, text);
    if (!st.surface) return w;
    int asc = fd.ascent, h = fd.height;
    if (st.Mirrored()) {
        // Mirrored contexts keep glyphs readable: the reference point flips sides instead.
        uint32_t ha = align & TA_CENTER;
        if (ha == TA_LEFT)
            align = (align & ~TA_CENTER) | TA_RIGHT;
        else if (ha == TA_RIGHT)
            align = align & ~TA_CENTER;
    }
    double x0 = (align & TA_CENTER) == TA_CENTER ? -w / 2.0 : (align & TA_CENTER) == TA_RIGHT ? -w : 0;
    double base = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -fd.descent : asc;
    double angle = fd.lf.escapement / 10.0;
    double rad = angle * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
    // Bounding box of the rotated text box relative to the reference point, with room for overhangs.
    double bx[2] = {x0 - h, x0 + w + h}, by[2] = {base - asc - 2, base - asc + h + 2};
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    for (double lx : bx)
        for (double ly : by) {
            double dx = lx * c + ly * s, dy = -lx * s + ly * c;
            minx = std::min(minx, dx);
            maxx = std::max(maxx, dx);
            miny = std::min(miny, dy);
            maxy = std::max(maxy, dy);
        }
    const Rect rel{int(std::floor(minx)), int(std::floor(miny)), int(std::ceil(maxx)) + 1, int(std::ceil(maxy)) + 1};
    Rect box{dev.x + rel.left, dev.y + rel.top, dev.x + rel.right, dev.y + rel.bottom};
    box = Rect::Intersect(box, st.surface->Bounds());
    if (clipRc) box = Rect::Intersect(box, *clipRc);
    if (box.IsEmpty()) return w;
    if (st.printText) {
        // A printed document takes the run as text: here only its background is painted.
        Rect clip{};
        for (const Rect& cr : st.ClipRects()) clip = Rect::Union(clip, cr);
        clip = Rect::Intersect(clip, st.surface->Bounds());
        if (clipRc) clip = Rect::Intersect(clip, *clipRc);
        if (clip.IsEmpty()) return w;
        const PrintedText printed{
            fd.Q(), std::u16string(text), dev.x + x0 * c + base * s, dev.y - x0 * s + base * c, angle, st.a.text, clip};
        if (st.printText(printed)) {
            if (opaque && fd.lf.escapement == 0) {
                const Rect cell{dev.x + int(std::floor(x0)), dev.y + int(base) - asc, dev.x + int(std::ceil(x0 + w)),
                                dev.y + int(base) - asc + h};
                Raster r(*st.surface, st.ClipRects(), R2_COPYPEN);
                const Rect fill = Rect::Intersect(cell, clip);
                for (int y = fill.top; y < fill.bottom; ++y) r.Span(y, fill.left, fill.right, st.SolidPaint(st.a.bk));
                st.Touched(r.Dirty());
            }
            return w;
        }
    }
    QString qs = Q16(text);
    // Upright runs of a usual size are drawn once per font, text and placement and then only copied; turned
    // or very long ones are drawn each time over the part that shows.
    std::shared_ptr<const RunPixels> run;
    if (fd.lf.escapement == 0 && rel.Width() <= kKeptRunWidth && rel.Height() <= kKeptRunHeight) {
        const RunPlacement at{int(std::lround(x0 * 2)), int(base), rtl, opaque};
        run = TextRunCache::Instance().Run(
            fd, text, at, rel, [&](const Rect& r) { return RasteriseRun(fd, qs, w, x0, base, angle, rtl, opaque, r); });
    } else {
        const Rect shown{box.left - dev.x, box.top - dev.y, box.right - dev.x, box.bottom - dev.y};
        run = std::make_shared<const RunPixels>(RasteriseRun(fd, qs, w, x0, base, angle, rtl, opaque, shown));
    }
    uint32_t fg = ToPixel(st.a.text), bg = ToPixel(st.a.bk);
    const bool mono = st.surface->mono;
    if (mono) {
        fg = ToMono(fg);
        bg = ToMono(bg);
    }
    // The text colour over what lies under it, by the glyphs' cover; a one-bit surface takes the nearer of the two.
    auto blend = [&](uint32_t under, uint8_t cover) -> uint32_t {
        if (cover == 255 || (mono && cover >= 128)) return fg;
        if (cover == 0 || mono) return under;
        uint32_t out = fg & 0xFF000000u;
        for (int shift : {0, 8, 16}) {
            const uint32_t a = (fg >> shift) & 0xFF, u = (under >> shift) & 0xFF;
            out |= ((a * cover + u * (255u - cover) + 127u) / 255u) << shift;
        }
        return out;
    };
    const Rect ink{dev.x + run->ink.left, dev.y + run->ink.top, dev.x + run->ink.right, dev.y + run->ink.bottom};
    const size_t inkW = size_t(run->ink.Width());
    Rect dirty{};
    for (const Rect& cr : st.ClipRects()) {
        Rect r = Rect::Intersect(cr, box);
        if (r.IsEmpty()) continue;
        dirty = Rect::Union(dirty, r);
        r = Rect::Intersect(r, ink);
        if (r.IsEmpty()) continue;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* cover = run->cover.data() + size_t(y - ink.top) * inkW;
            const uint8_t* back = run->back.data() + size_t(y - ink.top) * inkW;
            uint32_t* row = st.surface->Row(y);
            for (int x = r.left; x < r.right; ++x) {
                const size_t i = size_t(x - ink.left);
                if (cover[i] || back[i]) row[x] = blend(back[i] ? bg : row[x], cover[i]);
            }
        }
    }
    st.Touched(dirty);
    return w;
}

}  // namespace

bool DeviceContext::ExtTextOut(int x, int y, uint32_t options, const Rect* rc, std::u16string_view text) {
    if (!st_) return false;
    DcState& st = *st_;
    Rect devRc{};
    if (rc) devRc = st.RectL2D(*rc);
    if (rc && (options & ETO_OPAQUE)) {
        Paint bk = st.SolidPaint(st.a.bk);
        Raster r(*st.surface, st.ClipRects(), R2_COPYPEN);
        for (int yy = devRc.top; yy < devRc.bottom; ++yy) r.Span(yy, devRc.left, devRc.right, bk);
        st.Touched(r.Dirty());
    }
    bool updateCp = st.a.align & TA_UPDATECP;
    Point ref = updateCp ? st.a.cp : Point{x, y};
    Point dev = st.L2D(ref);
    bool rtl = (options & ETO_RTLREADING) || (st.a.align & TA_RTLREADING);
    int w = DrawRun(st, dev, text, st.a.align, rtl, (rc && (options & ETO_CLIPPED)) ? &devRc : nullptr,
                    st.a.bkMode == OPAQUE);
    if (updateCp) {
        uint32_t ha = st.a.align & TA_CENTER;
        if (ha != TA_CENTER) {
            double rad = FontOf(st).lf.escapement / 10.0 * M_PI / 180.0;
            int sign = ha == TA_RIGHT ? -1 : 1;
            if (st.Mirrored()) sign = -sign;
            Point end{dev.x + sign * int(std::lround(w * std::cos(rad))),
                      dev.y - sign * int(std::lround(w * std::sin(rad)))};
            st.a.cp = st.D2L(end);
        }
    }
    return true;
}

bool DeviceContext::TextOut(int x, int y, std::u16string_view text) { return ExtTextOut(x, y, 0, nullptr, text); }

Size DeviceContext::GetTextExtent(std::u16string_view text) const {
    if (!st_ || !QGuiApplication::instance()) return {};
    const FontData& fd = FontOf(*st_);
    int w = KeptWidth(fd, text);
    // Device pixels back to logical units.
    Point a = st_->D2L({0, 0}), b = st_->D2L({w, fd.height});
    return {std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

bool DeviceContext::GetTextMetrics(TextMetrics* tm) const {
    if (!st_ || !tm || !QGuiApplication::instance()) return false;
    const FontData& fd = FontOf(*st_);
    QFontMetrics fm(fd.Q());
    // In logical units, as the font was asked for.
    const double sx = MapScaleX(*st_), sy = MapScaleY(*st_);
    *tm = TextMetrics{};
    tm->height = ToLogical(fd.height, sy);
    tm->ascent = ToLogical(fd.ascent, sy);
    tm->descent = ToLogical(fd.descent, sy);
    tm->internalLeading = ToLogical(fd.internalLeading, sy);
    tm->externalLeading = ToLogical(std::max(0, fm.leading()), sy);
    tm->aveCharWidth = ToLogical(fd.aveWidth, sx);
    tm->maxCharWidth = ToLogical(fd.maxWidth, sx);
    tm->weight = fd.lf.weight <= 0 ? FW_NORMAL : fd.lf.weight;
    tm->italic = fd.lf.italic;
    tm->underlined = fd.lf.underline;
    tm->charSet = fd.lf.charSet;
    bool mono = FamilyFor(fd.lf) == QLatin1String("Liberation Mono");
    // The low bit set means a variable-pitch font (the classic inverted sense).
    tm->pitchAndFamily = uint8_t((mono ? 0x30 : 0x21) | 0x04);
    return true;
}

// ---- Formatted text ---------------------------------------------------------------------------------

namespace {

struct WrappedLine {
    std::u16string text;
    int prefixAt = -1;  // index of the character to underline
};

// Widths in logical units (the font draws in device units; `scale` is the mapping's across).
struct Measure {
    const FontData& fd;
    int tabWidth;
    bool tabs;
    double scale = 1.0;
    int Run(std::u16string_view s) const { return ToLogical(KeptWidth(fd, s), scale); }
    int Width(const std::u16string& s) const {
        if (!tabs || s.find(u'\t') == std::u16string::npos) return Run(s);
        int x = 0;
        size_t start = 0;
        for (;;) {
            size_t t = s.find(u'\t', start);
            x += Run(std::u16string_view(s).substr(start, t - start));
            if (t == std::u16string::npos) break;
            x = (x / tabWidth + 1) * tabWidth;
            start = t + 1;
        }
        return x;
    }
};

}  // namespace

int DeviceContext::DrawText(std::u16string_view input, Rect* rc, uint32_t format) {
    if (!st_ || !rc || !QGuiApplication::instance()) return 0;
    DcState& st = *st_;
    const FontData& fd = FontOf(st);
    QFontMetrics fm(fd.Q());
    int tabChars = (format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8;
    if (format & DT_TABSTOP) format &= ~0xFF00u;
    const double sx = MapScaleX(st), sy = MapScaleY(st);
    Measure ms{fd, std::max(1, (tabChars ? tabChars : 8) * std::max(1, ToLogical(fd.aveWidth, sx))),
               (format & DT_EXPANDTABS) != 0, sx};
    bool single = format & DT_SINGLELINE;
    int lineH = ToLogical(fd.height + ((format & DT_EXTERNALLEADING) ? std::max(0, fm.leading()) : 0), sy);
    int rectW = rc->Width();

    // Prefix characters: "&x" underlines x, "&&" is a literal "&".
    std::u16string text;
    std::vector<int> prefixAt;  // positions in text
    for (size_t i = 0; i < input.size(); ++i) {
        char16_t ch = input[i];
        if (!(format & DT_NOPREFIX) && ch == u'&' && i + 1 < input.size()) {
            ++i;
            if (input[i] != u'&') prefixAt.push_back(int(text.size()));
            text += input[i];
            continue;
        }
        text += ch;
    }
    // Paragraphs.
    std::vector<WrappedLine> lines;
    auto addParagraph = [&](const std::u16string& para, int offset) {
        auto push = [&](const std::u16string& s, int start) {
            WrappedLine l;
            l.text = s;
            for (int p : prefixAt)
                if (p >= start && p < start + int(s.size())) l.prefixAt = p - start;
            lines.push_back(l);
        };
        if (!(format & DT_WORDBREAK) || single) {
            push(para, offset);
            return;
        }
        size_t i = 0;
        std::u16string line;
        int lineStart = offset;
        while (i < para.size()) {
            size_t ws = i;
            while (ws < para.size() && para[ws] == u' ') ++ws;
            size_t we = ws;
            while (we < para.size() && para[we] != u' ') ++we;
            if (line.empty()) {
                // Spaces where a line was broken are dropped; leading spaces of a paragraph stay.
                size_t from = i == 0 ? 0 : ws;
                line = para.substr(from, we - from);
                lineStart = offset + int(from);
                i = we;
            } else {
                std::u16string cand = line + para.substr(i, we - i);
                if (ms.Width(cand) > rectW) {
                    push(line, lineStart);
                    line.clear();
                    continue;
                }
                line = cand;
                i = we;
            }
            // A single word wider than the box is broken by characters only for edit controls.
            while ((format & DT_EDITCONTROL) && line.size() > 1 && ms.Width(line) > rectW) {
                size_t n = line.size();
                while (n > 1 && ms.Width(line.substr(0, n)) > rectW) --n;
                push(line.substr(0, n), lineStart);
                lineStart += int(n);
                line = line.substr(n);
            }
        }
        if (!line.empty() || lines.empty()) push(line, lineStart);
    };
    if (single) {
        std::u16string t;
        for (char16_t ch : text)
            if (ch != u'\r' && ch != u'\n') t += ch;
        addParagraph(t, 0);
    } else {
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
                addParagraph(text.substr(start, i - start), int(start));
                if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                start = i + 1;
            }
        }
    }
    int total = int(lines.size()) * lineH;
    int maxW = 0;
    for (const WrappedLine& l : lines) maxW = std::max(maxW, ms.Width(l.text));
    if (format & DT_CALCRECT) {
        rc->right = rc->left + maxW;
        rc->bottom = rc->top + total;
        return total;
    }
    int y = rc->top;
    if (single && (format & DT_VCENTER))
        y = rc->top + (rc->Height() - lineH) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rc->bottom - lineH;
    int firstY = y;
    Rect devClip = st.RectL2D(*rc);
    bool rtl = format & DT_RTLREADING;
    bool opaque = st.a.bkMode == OPAQUE;
    for (WrappedLine& l : lines) {
        if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && ms.Width(l.text) > rectW) {
            std::u16string t = l.text;
            while (!t.empty() && ms.Width(t + u"...") > rectW) t.pop_back();
            l.text = t + u"...";
            if (l.prefixAt >= int(t.size())) l.prefixAt = -1;
        }
        int lw = ms.Width(l.text);
        int x = (format & DT_CENTER) ? rc->left + (rectW - lw) / 2 : (format & DT_RIGHT) ? rc->right - lw : rc->left;
        const Rect* clip = (format & DT_NOCLIP) ? nullptr : &devClip;
        if (ms.tabs && l.text.find(u'\t') != std::u16string::npos) {
            int cx = 0;
            size_t start = 0;
            for (;;) {
                size_t t = l.text.find(u'\t', start);
                std::u16string seg = l.text.substr(start, t - start);
                DrawRun(st, st.L2D({x + cx, y}), seg, TA_LEFT | TA_TOP, rtl, clip, opaque);
                cx += ms.Run(seg);
                if (t == std::u16string::npos) break;
                cx = (cx / ms.tabWidth + 1) * ms.tabWidth;
                start = t + 1;
            }
        } else {
            DrawRun(st, st.L2D({x, y}), l.text, TA_LEFT | TA_TOP, rtl, clip, opaque);
        }
        if (l.prefixAt >= 0 && l.prefixAt < int(l.text.size())) {
            int ux = x + ms.Width(l.text.substr(0, size_t(l.prefixAt)));
            int uw = fm.horizontalAdvance(QChar(l.text[size_t(l.prefixAt)]));
            Paint p = st.SolidPaint(st.a.text);
            Raster r(*st.surface, st.ClipRects(), R2_COPYPEN);
            Point a = st.L2D({ux, y + ToLogical(fd.ascent, sy) + 1});
            Rect seg = Rect::Intersect({a.x, a.y, a.x + uw, a.y + 1}, clip ? *clip : st.surface->Bounds());
            if (!seg.IsEmpty()) r.Span(seg.top, seg.left, seg.right, p);
            st.Touched(r.Dirty());
        }
        y += lineH;
    }
    return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? firstY - rc->top + lineH : total;
}

std::vector<std::u16string> WrapLine(const DeviceContext& dc, std::u16string_view line, int width) {
    std::vector<std::u16string> pieces;
    auto fits = [&](std::u16string_view piece) { return dc.GetTextExtent(piece).cx <= width; };
    while (!line.empty()) {
        if (fits(line)) {
            pieces.emplace_back(line);
            break;
        }
        size_t n = 1;  // the longest start that fits, at least one character
        size_t lo = 1, hi = line.size();
        while (lo <= hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (fits(line.substr(0, mid))) {
                n = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        const size_t space = line.substr(0, n + 1).find_last_of(u' ');
        const size_t end = space != std::u16string_view::npos && space > 0 ? space : n;
        pieces.emplace_back(line.substr(0, end));
        line.remove_prefix(end);
        while (!line.empty() && line.front() == u' ') line.remove_prefix(1);
    }
    return pieces;
}

std::vector<std::u16string> WrapLines(const DeviceContext& dc, std::u16string_view text, int width,
                                      bool keepEmptyLines) {
    std::vector<std::u16string> pieces;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string_view::npos) end = text.size();
        if (keepEmptyLines && end == at) pieces.emplace_back();
        for (std::u16string& piece : WrapLine(dc, text.substr(at, end - at), width)) pieces.push_back(std::move(piece));
        at = end + 1;
    }
    return pieces;
}

}  // namespace platform::gui
