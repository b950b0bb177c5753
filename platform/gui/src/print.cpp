// The PDF printer: pages are surfaces the ordinary drawing code paints; each ended page becomes a lossless
// image in the PDF with the page's text over it as real text (embedded subsets of the fonts), written at the
// end of the document through a temporary file. The symbol font's characters are pictures, not words: they
// print as filled shapes, the glyphs' own outlines, so a marker is a drawn dot and no "@" in the text.
#include "platform/gui/print.h"

#include <QPainterPath>
#include <QRawFont>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "dc_internal.h"
#include "platform/imaging/pdf.h"
#include "platform/file.h"
#include "platform/text.h"
#include "surface.h"

namespace platform::gui {

namespace {

constexpr int kA4WidthMm = 210, kA4HeightMm = 297;

struct PrintJob {
    bool landscape = false;
    bool inDoc = false;
    bool inPage = false;
    DocInfo info;
    imaging::PdfWriter pdf;
    std::string error;
    // The document's fonts by Qt's key (-1: a font the PDF cannot embed, printed as pixels), the page's text.
    std::map<QString, int> fonts;
    std::vector<imaging::PdfText> texts;
    std::vector<imaging::PdfShape> shapes;
    bool TakeText(const detail::PrintedText& t);
    bool TakeShapes(const detail::PrintedText& t, const QRawFont& raw, const QList<quint32>& glyphs);
    int WidthMm() const { return landscape ? kA4HeightMm : kA4WidthMm; }
    int HeightMm() const { return landscape ? kA4WidthMm : kA4HeightMm; }
    int WidthPx() const { return int(std::lround(WidthMm() / 25.4 * kPrinterDpi)); }
    int HeightPx() const { return int(std::lround(HeightMm() / 25.4 * kPrinterDpi)); }
};

int PrinterCaps(const PrintJob& j, int index) {
    switch (index) {
        case DRIVERVERSION: return 0x0400;
        case TECHNOLOGY: return DT_RASPRINTER;
        case HORZSIZE: return j.WidthMm();
        case VERTSIZE: return j.HeightMm();
        case HORZRES:
        case PHYSICALWIDTH: return j.WidthPx();
        case VERTRES:
        case PHYSICALHEIGHT: return j.HeightPx();
        case LOGPIXELSX:
        case LOGPIXELSY: return kPrinterDpi;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        default: return 0;
    }
}

// Qt's outlines of a TrueType font, as the PDF writer embeds them.
int EmbedFont(imaging::PdfWriter& pdf, const QRawFont& raw) {
    imaging::FontTables tables;
    for (const char* tag : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ", "fpgm", "prep", "OS/2"}) {
        const QByteArray bytes = raw.fontTable(tag);
        if (!bytes.isEmpty()) tables[tag] = std::string(bytes.constData(), size_t(bytes.size()));
    }
    std::string name;
    for (QChar c : raw.familyName() + QLatin1Char('-') + raw.styleName())
        if (c.unicode() > 32 && c.unicode() < 127) name += char(c.unicode());
    return pdf.AddFont(name, std::move(tables));
}

constexpr double kPoints = 72.0 / kPrinterDpi;

uint32_t PdfRgb(COLORREF c) { return uint32_t(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); }

void ClipInPoints(const Rect& clip, double (&box)[4]) {
    box[0] = clip.left * kPoints;
    box[1] = clip.top * kPoints;
    box[2] = clip.right * kPoints;
    box[3] = clip.bottom * kPoints;
}

// The run's glyphs as one filled shape: each glyph's outline (pixels from its origin on the baseline, y down)
// placed along the turned baseline from the run's start, in points.
bool PrintJob::TakeShapes(const detail::PrintedText& t, const QRawFont& raw, const QList<quint32>& glyphs) {
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    if (advances.size() != glyphs.size()) return false;
    const double rad = t.angle * 3.14159265358979323846 / 180.0, cs = std::cos(rad), sn = std::sin(rad);
    imaging::PdfShape shape;
    auto put = [&](double u, double v) {
        shape.points.push_back((t.x + u * cs + v * sn) * kPoints);
        shape.points.push_back((t.y - u * sn + v * cs) * kPoints);
    };
    using Step = imaging::PdfShape::Step;
    double pen = 0;
    for (qsizetype g = 0; g < glyphs.size(); ++g) {
        const QPainterPath path = raw.pathForGlyph(glyphs[g]);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                if (!shape.steps.empty()) shape.steps.push_back(Step::Close);
                shape.steps.push_back(Step::Move);
                put(pen + e.x, e.y);
            } else if (e.isLineTo()) {
                shape.steps.push_back(Step::Line);
                put(pen + e.x, e.y);
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                shape.steps.push_back(Step::Curve);
                put(pen + e.x, e.y);
                for (int k = 1; k <= 2; ++k) put(pen + path.elementAt(i + k).x, path.elementAt(i + k).y);
                i += 2;
            }
        }
        pen += advances[g].x();
    }
    if (shape.steps.empty()) return true;  // blanks show nothing
    shape.steps.push_back(Step::Close);
    shape.rgb = PdfRgb(t.color);
    shape.clip = true;
    ClipInPoints(t.clip, shape.clipBox);
    shapes.push_back(std::move(shape));
    return true;
}

bool PrintJob::TakeText(const detail::PrintedText& t) {
    if (!inDoc || !inPage || t.text.empty()) return false;
    const QRawFont raw = QRawFont::fromFont(t.font);
    if (!raw.isValid()) return false;
    if (raw.familyName() == QLatin1String(detail::kSymbolFamily)) {
        const QString qs = QString::fromUtf16(t.text.data(), qsizetype(t.text.size()));
        const QList<quint32> glyphs = raw.glyphIndexesForString(qs);
        return glyphs.size() == qs.size() && TakeShapes(t, raw, glyphs);
    }
    const QString key = t.font.key();
    auto found = fonts.find(key);
    if (found == fonts.end()) found = fonts.emplace(key, EmbedFont(pdf, raw)).first;
    if (found->second < 0) return false;
    const QString qs = QString::fromUtf16(t.text.data(), qsizetype(t.text.size()));
    const QList<quint32> glyphs = raw.glyphIndexesForString(qs);
    // One glyph a character (the character map tells which): runs with surrogate pairs print as pixels.
    if (glyphs.size() != qs.size()) return false;
    imaging::PdfText out;
    out.font = found->second;
    out.x = t.x * kPoints;
    out.y = t.y * kPoints;
    out.size = raw.pixelSize() * kPoints;
    out.angle = t.angle;
    out.rgb = PdfRgb(t.color);
    for (quint32 g : glyphs) out.glyphs.push_back(uint16_t(g));
    out.text = t.text;
    out.clip = true;
    ClipInPoints(t.clip, out.clipBox);
    texts.push_back(std::move(out));
    return true;
}

PrintJob* Job(const DeviceContext& dc) {
    auto* st = dc.state();
    return st ? static_cast<PrintJob*>(st->printJob.get()) : nullptr;
}

int Fail(PrintJob* j, std::string why) {
    if (j) j->error = std::move(why);
    return SP_ERROR;
}

// A white page of the printer's size. A page is large (35 MB at A4), so its pixels are advised onto huge
// pages before they are first touched: a few dozen faults in place of thousands.
std::shared_ptr<detail::Surface> BlankPage(int width, int height) {
    auto s = std::make_shared<detail::Surface>();
    s->width = width;
    s->height = height;
    const size_t n = size_t(width) * size_t(height);
    s->px.reserve(n);
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<uintptr_t>(s->px.data());
    const uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1), to = (begin + n * sizeof(uint32_t)) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
    s->px.assign(n, detail::kWhite);
    return s;
}

}  // namespace

DeviceContext CreatePrinterDC(bool landscape) {
    auto job = std::make_shared<PrintJob>();
    job->landscape = landscape;
    auto st = std::make_unique<detail::DcState>();
    st->surface = BlankPage(job->WidthPx(), job->HeightPx());
    PrintJob* raw = job.get();
    st->caps = [raw](int index) { return PrinterCaps(*raw, index); };
    st->printText = [raw](const detail::PrintedText& t) { return raw->TakeText(t); };
    st->printJob = job;
    return DeviceContext(std::move(st));
}

DeviceContext CreateInformationContext(std::u16string_view driver) {
    auto lower = [](std::u16string_view s) {
        std::u16string l(s);
        for (auto& c : l)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        return l;
    };
    if (lower(driver) == u"display") return DeviceContext::CreateDisplay();
    if (lower(driver) == lower(kPdfPrinterName)) return CreatePrinterDC(false);
    return DeviceContext();
}

std::vector<std::u16string> EnumPrinters() { return {kPdfPrinterName}; }

int StartDoc(DeviceContext& dc, const DocInfo& info) {
    PrintJob* j = Job(dc);
    if (!j) return SP_ERROR;
    if (j->inDoc) return Fail(j, "a document is already open");
    if (info.output.empty()) return Fail(j, "no output file named");
    j->info = info;
    j->pdf = imaging::PdfWriter{};
    j->fonts.clear();
    j->texts.clear();
    j->shapes.clear();
    j->inDoc = true;
    j->inPage = false;
    j->error.clear();
    return 1;
}

int StartPage(DeviceContext& dc) {
    PrintJob* j = Job(dc);
    if (!j || !j->inDoc) return Fail(j, "no document open");
    auto& s = *dc.state()->surface;
    std::fill(s.px.begin(), s.px.end(), detail::kWhite);
    j->texts.clear();
    j->shapes.clear();
    j->inPage = true;
    j->error.clear();
    return 1;
}

int EndPage(DeviceContext& dc) {
    PrintJob* j = Job(dc);
    if (!j || !j->inPage) return Fail(j, "no page open");
    const auto& s = *dc.state()->surface;
    j->inPage = false;
    // The page measures exactly its pixels at the printer's resolution, so a viewer at 300 dpi shows each
    // pixel once (595.2 × 841.92 points: A4 to a tenth of a millimetre).
    // Fast compression: pages are mostly paper, and a print should not wait on squeezing the last bytes.
    if (!j->pdf.AddPage(s.px, s.width, s.height, s.width * 72.0 / kPrinterDpi, s.height * 72.0 / kPrinterDpi, 1,
                        std::move(j->texts), std::move(j->shapes)))
        return Fail(j, "the page could not be compressed");
    j->texts.clear();
    j->shapes.clear();
    j->error.clear();
    return 1;
}

int EndDoc(DeviceContext& dc) {
    PrintJob* j = Job(dc);
    if (!j || !j->inDoc) return Fail(j, "no document open");
    if (j->inPage) EndPage(dc);
    j->inDoc = false;
    std::string bytes = j->pdf.Finish(j->info.docName);
    j->pdf = imaging::PdfWriter{};
    std::filesystem::path target(Utf16ToUtf8(j->info.output));
    if (platform::Result r = platform::SaveFileAtomically(target, bytes); !r)
        return Fail(j, "cannot write " + r.message());
    j->error.clear();
    return 1;
}

int AbortDoc(DeviceContext& dc) {
    PrintJob* j = Job(dc);
    if (!j || !j->inDoc) return Fail(j, "no document open");
    j->inDoc = j->inPage = false;
    j->pdf = imaging::PdfWriter{};
    j->error.clear();
    return 1;
}

namespace {
std::u16string g_defaultOutput;
std::function<std::u16string()> g_defaultFolder;
}  // namespace

std::u16string DefaultPrintOutput() {
    if (!g_defaultOutput.empty()) return g_defaultOutput;
    if (g_defaultFolder) {
        std::u16string folder = g_defaultFolder();
        if (!folder.empty()) {
            if (folder.back() != u'/') folder += u'/';
            return folder + u"print.pdf";
        }
    }
    const char* home = std::getenv("HOME");
    std::string dir = home && *home ? home : ".";
    return ToWide(dir + "/print.pdf", 65001);
}

void SetDefaultPrintOutput(std::u16string path) { g_defaultOutput = std::move(path); }

void SetDefaultPrintFolder(std::function<std::u16string()> folder) { g_defaultFolder = std::move(folder); }

std::u16string ProgramFileFolder() { return g_defaultFolder ? g_defaultFolder() : std::u16string(); }

Bitmap TakePrinterPage(DeviceContext& dc) {
    if (!Job(dc)) return Bitmap();
    auto& s = *dc.state()->surface;
    auto copy = std::make_shared<detail::Surface>(s.width, s.height, false, detail::kWhite);
    copy->px = s.px;
    std::fill(s.px.begin(), s.px.end(), detail::kWhite);
    return Bitmap(copy);
}

std::string PrintError(const DeviceContext& dc) {
    PrintJob* j = Job(dc);
    return j ? j->error : std::string("not a printer context");
}

}  // namespace platform::gui
