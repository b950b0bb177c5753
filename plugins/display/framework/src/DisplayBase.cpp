/*
 * Holds what all displays share and the plumbing each one needs to live in its host. The first
 * display constructed builds a static table of colours, pens and line styles, and the destruction
 * of the last frees it, so a live count governs both. Texts and bitmaps come from one language
 * module per plug-in, which messages, default records, menus and toolbar buttons draw on. Drawing
 * goes through `dc`, which is set by a counted LockDC and UnlockDC pair or pointed at another
 * target for the length of a RenderInto. Host services arrive through AttachHost, and the methods
 * that call them cope with their absence.
 */
#include "display/DisplayBase.h"

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "DisplayTexts.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/resources.h"

using namespace platform::gui;
namespace dt = display_texts;

namespace {

// Governs the shared table: built when a display is constructed at zero, freed when the count
// returns to zero. The two counters below only grow, one step per build or free, and are reported
// by TableStats.
int gLiveDisplays = 0;
int gTableBuilt = 0;
int gTableFreed = 0;

// The module that carries this framework names its language module: <module>_<language>.so. It works on
// the module layer directly, so freeing at unload needs nothing of the base library's own statics.
class ModuleSource final : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString& path) override {
        return platform::modules::LoadModule(platform::ToHostPath(path.View()));
    }
    void Free(ResourceModule* module) override { platform::modules::FreeModule(module); }
    WString ModuleName(ResourceModule*) override {
        // The module is found through the address of a function inside it, so the answer is the
        // module containing this code rather than the host program. The handle is given back once
        // the path has been read.
        platform::modules::Module* self =
            platform::modules::ModuleFromAddress(reinterpret_cast<const void*>(&DisplayBase::ModuleLanguage));
        std::filesystem::path path = platform::modules::ModulePath(self);
        platform::modules::FreeModule(self);
        // The stem drops the folder and the last extension: "/plugins/chart.so" gives "chart".
        return WString(std::u16string_view(path.stem().u16string()));
    }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return platform::modules::LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return platform::modules::LoadBitmapBytes(module, id);
    }
};

// A null pen is replaced by the stock black one, so a style always leaves here with a pen to
// select. The frame pen is emptied.
void SetStyle(DrawStyle& s, Pen pen, int width, int frameWidth, int rop, int background, COLORREF colour) {
    if (pen.IsNull()) pen = Pen::Stock(BLACK_PEN);
    s.pen = pen;
    s.framePen = Pen();
    s.width = width;
    s.frameWidth = frameWidth;
    s.rasterOp = rop;
    s.background = background;
    s.color = colour;
}

}  // namespace

ColorEntry DisplayBase::white, DisplayBase::black, DisplayBase::darkGray, DisplayBase::lightGray, DisplayBase::red,
    DisplayBase::darkRed, DisplayBase::yellow, DisplayBase::olive, DisplayBase::green, DisplayBase::darkGreen,
    DisplayBase::cyan, DisplayBase::teal, DisplayBase::blue, DisplayBase::navy, DisplayBase::magenta,
    DisplayBase::purple, DisplayBase::highlight, DisplayBase::background, DisplayBase::activeFrame,
    DisplayBase::inactiveFrame, DisplayBase::shadeGray, DisplayBase::defaultLine;
DrawStyle DisplayBase::defaultLineStyle, DisplayBase::blackLineStyle, DisplayBase::lightLineStyle,
    DisplayBase::invertStyle, DisplayBase::invertDotStyle, DisplayBase::highlightStyle;
// The order must match kColours in BuildSharedTable, which assigns colours by index; a new entry
// needs its colour at the same position and both sizes changed.
ColorEntry* const DisplayBase::kColorTable[22] = {
    &white,     &black,      &darkGray,    &lightGray,     &red,       &darkRed,    &yellow,  &olive,
    &green,     &darkGreen,  &cyan,        &teal,          &blue,      &navy,       &magenta, &purple,
    &highlight, &background, &activeFrame, &inactiveFrame, &shadeGray, &defaultLine};

// ---------------------------------------------------------------- module language

LanguageResources& DisplayBase::ModuleLanguage() {
    // Never destroyed: a module frees its language module when it is unloaded (FreeLanguageModule).
    static LanguageResources* resources = new LanguageResources(new ModuleSource());
    return *resources;
}

platform::modules::Module* DisplayBase::LanguageModule() { return ModuleLanguage().GetLanguageModule(); }

// Loads only while no module is held, so it can be called for every display; after a failed load
// the next call tries again.
bool DisplayBase::EnsureLanguageModule() {
    if (!LanguageModule()) ModuleLanguage().Load(nullptr, nullptr);
    return LanguageModule() != nullptr;
}

void DisplayBase::FreeLanguageModule() { ModuleLanguage().FreeLibraries(); }

SharedTableStats DisplayBase::TableStats() { return {gLiveDisplays, gTableBuilt, gTableFreed}; }

// A missing or empty string gives an empty text. The buffer has one extra place for the
// terminator, and the text takes just the number of characters reported as copied.
WString DisplayBase::LoadText(unsigned id) {
    WString text;
    LanguageResources& res = ModuleLanguage();
    int length = res.StringLength(id);
    if (length < 1) return text;
    std::u16string buffer(size_t(length) + 1, u'\0');
    int n = res.LoadStringTo(id, buffer.data(), length + 1);
    text = std::u16string_view(buffer.data(), size_t(n > 0 ? n : 0));
    return text;
}

// The arguments must match the conversions in the language module's string, which the compiler
// can't check. Strings are passed as c_str() pointers, not as WString objects. A missing text
// makes an empty format and so an empty result.
WString DisplayBase::FormatText(unsigned id, ...) {
    WString format = LoadText(id);
    WString out;
    va_list args;
    va_start(args, id);
    out.FormatV(format.c_str(), args);
    va_end(args);
    return out;
}

// ---------------------------------------------------------------- life

void DisplayBase::BuildSharedTable() {
    // COLORREF keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    static constexpr COLORREF kColours[22] = {
        0xFFFFFF, 0x000000, 0x404040, 0xC0C0C0, 0x0000FF, 0x000080, 0x00FFFF, 0x008080, 0x00FF00, 0x008000, 0xFFFF00,
        0x808000, 0xFF0000, 0x800000, 0xFF00FF, 0x800080, 0x00FFFF, 0xFFFFFF, 0x000000, 0xF0F0F0, 0xC8C8C8, 0x646464};
    // Every colour is set before the pen sets are made from the entries.
    for (int i = 0; i < 22; ++i) kColorTable[i]->color = kColours[i];
    for (ColorEntry* e : kColorTable) CreatePenSet(*e);
    SetStyle(defaultLineStyle, Pen::Create(PS_SOLID, 1, 0x646464), 1, 1, R2_COPYPEN, 0, 0x646464);
    // Shares the black entry's first pen, so it must come after the pen sets are created; earlier
    // the pen would be null and SetStyle would put in the stock one.
    SetStyle(blackLineStyle, black.pens[0], 1, 0, R2_COPYPEN, 0, 0x000000);
    SetStyle(lightLineStyle, Pen::Create(PS_SOLID, 1, 0xC8C8C8), 1, 1, R2_COPYPEN, 0, 0xC8C8C8);
    // R2_NOT inverts the pixels beneath and ignores the pen's colour, so drawing the same line a
    // second time restores the picture.
    SetStyle(invertStyle, Pen::Create(PS_SOLID, 1, 0x000000), 1, 1, R2_NOT, 0, 0x000000);
    SetStyle(invertDotStyle, Pen::Create(PS_DOT, 1, 0x000000), 1, 1, R2_NOT, 2, 0x000000);
    SetStyle(highlightStyle, Pen::Create(PS_SOLID, 7, 0x00FFFF), 7, 7, R2_COPYPEN, 0, 0x00FFFF);
    ++gTableBuilt;
}

// Called by the last display's destructor with that display's `dc`, which may be null.
void DisplayBase::FreeSharedTable(DeviceContext* dc) {
    for (ColorEntry* e : kColorTable) {
        // Stock objects are selected first, so that the context no longer has a table pen or brush
        // selected when its handle is dropped.
        if (dc && *dc) {
            dc->SelectPen(Pen::Stock(BLACK_PEN));
            dc->SelectBrush(Brush::Stock(NULL_BRUSH));
        }
        for (Pen& p : e->pens) p = Pen();
        e->framePen = Pen();
        e->brush = Brush();
    }
    for (DrawStyle* s :
         {&defaultLineStyle, &blackLineStyle, &lightLineStyle, &invertStyle, &invertDotStyle, &highlightStyle})
        s->pen = Pen();
    ++gTableFreed;
}

// The table is built before the count rises, since a count of zero is what marks the first
// display. The text alignment makes y the baseline and lets each text output start at, and
// advance, the current position.
DisplayBase::DisplayBase() {
    EnsureLanguageModule();
    if (gLiveDisplays == 0) BuildSharedTable();
    ++gLiveDisplays;
    backgroundDC = DeviceContext::CreateMemory();
    offscreenDC = DeviceContext::CreateMemory();
    if (offscreenDC) offscreenDC.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    markerGlyph = u"@";
}

// The shared table goes first, while `dc` can still be used to deselect its pens. `dc` may point
// at windowDC_, so it is cleared before that member is released.
DisplayBase::~DisplayBase() {
    if (--gLiveDisplays <= 0) {
        gLiveDisplays = 0;
        FreeSharedTable(dc);
    }
    dc = nullptr;
    offscreenDC = DeviceContext();
    backgroundDC = DeviceContext();
    windowDC_ = DeviceContext();
}

// By default a display neither drives sampling nor wants the raw signal. Either pointer may be
// null.
DisplayBase::HRESULT DisplayBase::GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) {
    if (drivesSampling) *drivesSampling = 0;
    if (wantsRawSignal) *wantsRawSignal = 0;
    return 0;
}

DisplayBase::HRESULT DisplayBase::ReservedQuery(int32_t, int32_t) { return 3; }

// The pointers are stored, not owned, so they must outlive their use here. The direction is reset
// first, so no appearance service, or a failed query, means left to right.
void DisplayBase::AttachHost(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Window* window) {
    services = svc;
    appearance = app;
    hostWindow = window;
    rightToLeft = 0;
    if (appearance) {
        int16_t rtl = 0;
        if (appearance->GetRightToLeft(&rtl) == 0) rightToLeft = rtl;
    }
}

// The display's rectangles include their right and bottom edges, while the window's exclude them:
// a right edge of 99 is passed as 100, or the last column would not be repainted.
void DisplayBase::InvalidateInHost(const platform::Rect& r, bool erase) {
    if (!hostWindow) return;
    platform::Rect gdi{r.left, r.top, r.right + 1, r.bottom + 1};
    hostWindow->InvalidateRect(&gdi, erase);
}

// ---------------------------------------------------------------- device context

void DisplayBase::LockDC() {
    // Only the outermost lock fetches the window's context; nested calls just count. Without a
    // host window the count still rises but `dc` is not set, so each lock needs its unlock either
    // way.
    if (dcLockCount++ == 0 && hostWindow) {
        windowDC_ = hostWindow->GetDC();
        ++windowDCFetches;
        dc = &windowDC_;
        dc->SetTextAlign(TA_BASELINE | TA_UPDATECP);
    }
}

// Returns 1 only when the outermost unlock gives back a context that was really held. A nested or
// unmatched call returns 0, and an unmatched one leaves the count at zero.
int DisplayBase::UnlockDC() {
    if (dcLockCount <= 0) return 0;
    if (--dcLockCount > 0) return 0;
    bool held = bool(windowDC_);
    windowDC_ = DeviceContext();
    dc = nullptr;
    return held ? 1 : 0;
}

// Draws the display into another context, such as a bitmap, with `area` as its rectangle, then
// puts back its own rectangle, context and mapping flag. A null target does nothing and still
// returns 0.
DisplayBase::HRESULT DisplayBase::RenderInto(DeviceContext* target, platform::Rect area, platform::Rect own,
                                             bool& rendering) {
    if (!target) return 0;
    rendering = true;
    // Locking before `dc` is redirected matters: the count is then at least 1, so a LockDC inside
    // Draw only counts and can't replace the target with the window's context.
    LockDC();
    DeviceContext* screen = dc;
    const bool wasMapped = mappedOutput;
    mappedOutput = true;
    dc = target;
    SetRect(&area);
    Draw(&area);
    // The earlier context returns before UnlockDC, which pairs with the lock above.
    dc = screen;
    mappedOutput = wasMapped;
    rendering = false;
    SetRect(&own);
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- messages and default records

int DisplayBase::ShowMessage(const WString& text, int type, MessageOptions* record, int extra) {
    if (!services) return 0;
    return services->ShowMessage(text.c_str(), type, record, extra);
}

int DisplayBase::ShowMessageById(unsigned textId, int type, MessageOptions* record, int extra) {
    return ShowMessage(LoadText(textId), type, record, extra);
}

// The record is a member used for each notice and question, so it is reset first; otherwise texts
// of an earlier message would remain in it.
int DisplayBase::ShowNoticeById(unsigned textId, unsigned okTextId) {
    messageRecord = MessageOptions{};
    LoadText(okTextId).CopyTo(messageRecord.button1, 128);
    messageRecord.answer = 1;
    return ShowMessageById(textId, 4, &messageRecord, 0);
}

// The answer is read from the record, not from ShowMessage's return value. `preset` is therefore
// also the result when there are no services to show the question.
int DisplayBase::AskById(unsigned textId, unsigned detailTextId, unsigned button1TextId, unsigned button2TextId,
                         int preset) {
    messageRecord = MessageOptions{};
    LoadText(detailTextId).CopyTo(messageRecord.detail, 256);
    LoadText(button1TextId).CopyTo(messageRecord.button1, 128);
    LoadText(button2TextId).CopyTo(messageRecord.button2, 128);
    messageRecord.answer = preset;
    ShowMessageById(textId, 4, &messageRecord, 0);
    return messageRecord.answer;
}

void DisplayBase::InitDataSourceInfo(ChannelSensorInfo& out) {
    LoadText(dt::kTextGeneratedSourceName).CopyTo(out.name, 128);
    LoadText(dt::kTextGeneratedSourceDescription).CopyTo(out.description, 512);
    out.enabled = 1;
    out.sourceKey = 0;
    out.variableName[0] = 0;
    out.dimensionCount = 2;
    out.editable = 0;
}

// Measurement 0 is the time and 1 the value; both get limits of -2 to 10, the same range
// DefaultStatistics gives them. Other numbers get a range of zero and a resolution of 1.
void DisplayBase::InitMeasurementInfo(int measurement, ChannelMeasurementInfo& out) {
    unsigned name = measurement == 0   ? dt::kTextTimeMeasurementName
                    : measurement == 1 ? dt::kTextValueMeasurementName
                                       : dt::kTextOtherMeasurementName;
    LoadText(name).CopyTo(out.name, 128);
    out.units[0] = 0;
    bool known = measurement == 0 || measurement == 1;
    out.upperLimit = known ? 10.0 : 0.0;
    out.lowerLimit = known ? -2.0 : 0.0;
    out.resolution = measurement == 0 ? 0.01 : measurement == 1 ? 0.1 : 1.0;
    out.kind = 0;
    out.numberFormat = nullptr;
}

void DisplayBase::InitRunInfo(RunHeader& out) {
    out.colour = 0;
    out.colourIndex = 0;
    out.symbol = 0;
    out.name[0] = 0;
    out.isModel = 0;
}

// Measures the run's symbol in appearance 21, which needs a locked context, and rebuilds the pens
// in the run's colour. The half width is an integer division, so a symbol 9 wide gives 4.
void DisplayBase::TakeRunSymbol(const RunHeader& run, WString& symbol, int32_t& halfWidth, int32_t& height,
                                int32_t& descent, ColorEntry& pens) {
    const char16_t text[2] = {run.symbol, 0};
    symbol = WString(text);
    LockDC();
    ApplyAppearance(21);
    halfWidth = GetTextWidth(symbol) / 2;
    height = GetFontHeight();
    descent = GetFontDescent();
    UnlockDC();
    // The old pens are deleted before the colour changes and a new set is made; `pens` must
    // therefore be a valid entry on entry, even if it holds no pens yet.
    DeletePenSet(pens);
    pens.color = run.colour;
    CreatePenSet(pens);
}

// The count of 0 says there is no data, although the range is filled in.
void DisplayBase::DefaultStatistics(int measurement, DataStatistics& out) {
    bool known = measurement == 0 || measurement == 1;
    out = DataStatistics{};
    out.count = 0;
    out.minimum = known ? -2.0 : 0.0;
    out.maximum = known ? 10.0 : 0.0;
}

// The caller owns the returned bitmap. Null means the module has no such picture or its bytes
// could not be read as one.
platform::gui::Bitmap* DisplayBase::LoadButtonPicture(unsigned id) {
    std::span<const uint8_t> bytes = ModuleLanguage().LoadBitmap(id);
    if (bytes.empty()) return nullptr;
    platform::gui::Bitmap image = platform::gui::Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
    return image.IsNull() ? nullptr : new platform::gui::Bitmap(std::move(image));
}

ToolBarMenuItemRecord DisplayBase::MenuEntry(int itemId, unsigned text, bool checked) {
    ToolBarMenuItemRecord e{};
    e.itemId = itemId;
    if (text) LoadText(text).CopyTo(e.text, 64);
    e.checked = checked ? 1 : 0;
    return e;
}

// The defaults of new displays are edited without an owner window, as they belong to no host
// window. The current dialog is reset however the dialog ended; only OK gives true.
bool DisplayBase::RunSettingsDialog(platform::gui::Dialog& dialog, bool preferences) {
    const intptr_t answer = dialog.DoModal(preferences ? nullptr : hostWindow);
    SetCurrentDialog(0);
    return answer == platform::gui::IDOK;
}

// The child is filled completely before it is written into the parent. If it can't be created the
// result is 2, `write` is not called and the parent is unchanged.
int DisplayBase::WriteNestedRecord(TaggedFile& record, uint16_t tag, const std::function<void(TaggedFile&)>& write) {
    TaggedFile child;
    if (child.Create(0, true) != 0) return 2;
    write(child);
    record.WriteRecord(tag, child);
    return 0;
}

void DisplayBase::WriteNestedRecords(TaggedFile& record, uint16_t tag, int count,
                                     const std::function<void(TaggedFile&, int)>& write) {
    // Stops at the first child that can't be created, so the stored records stay consecutive, as
    // ReadNestedRecords expects.
    for (int i = 0; i < count; ++i)
        if (WriteNestedRecord(record, tag, [&](TaggedFile& child) { write(child, i); }) != 0) break;
}

void DisplayBase::ReadNestedRecords(TaggedFile& record, uint16_t tag, int count,
                                    const std::function<void(TaggedFile&, int)>& read) {
    for (int i = 0; i < count; ++i) {
        // Occurrences count from 1 while `read` gets an index from 0. A file with 3 records and a
        // `count` of 5 calls `read` for 0 to 2 and then stops, leaving the other items as they
        // were.
        std::unique_ptr<TaggedFile> child = ReadSavedNested(record, tag, i + 1);
        if (!child) break;
        read(*child, i);
    }
    // Running out of records is a normal end of the list, so the soft error it may leave is
    // cleared.
    ClearSoftReadError(record);
}

// Returns true only if no button was refused; buttons that are off are skipped and don't count.
// Without a `refused` callback the first refusal ends the loop, while with one it runs for each
// refusal and the remaining buttons are still tried.
bool DisplayBase::AddButtons(std::span<const ToolBarButton> buttons, const std::function<void()>& refused) {
    if (!services) return false;
    bool all = true;
    for (const ToolBarButton& b : buttons) {
        if (!b.on) continue;
        ToolBarButtonRecord r{};
        r.key = b.key;
        r.type = b.type;
        if (b.name) LoadText(b.name).CopyTo(r.name, 64);
        if (b.tip) LoadText(b.tip).CopyTo(r.tip, 128);
        r.state = b.state;
        r.reserved[0] = b.menu;
        if (b.bitmap) r.normalImage = LoadButtonPicture(b.bitmap);
        if (b.disabledBitmap) r.disabledImage = LoadButtonPicture(b.disabledBitmap);
        // The bar owns the pictures from here, also when it refuses the button.
        if (services->AddToolBarButton(r) == 0) continue;
        all = false;
        if (!refused) break;
        refused();
    }
    return all;
}
