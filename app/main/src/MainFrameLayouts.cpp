// The experiment file's window layouts (the data manager's nested record 18): the main window's placement
// (record 0), the setup window (1), the calculator (2), the curve fit (3), the message switches (4), the
// signal generator (5, only when its window exists), the three style options (fields 6, 7, 8) and the tool
// bar's groups (9). A record whose window this program cannot make (a tool window whose template is
// missing) is kept as read and written back, so that opening and saving an experiment loses none of them.
// Reading takes records in the order 0, 2, 3, 5, 4, 1, then the fields 6 to 8 and record 9.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/MainFrame.h"
#include "datamodel/UiServicesImpl.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"
#include "toolwindows/SetupWindow.h"
#include "toolwindows/SignalGenerator.h"

namespace {

constexpr uint16_t kLayoutMain = 0, kLayoutSetup = 1, kLayoutCalculator = 2, kLayoutCurveFit = 3;
constexpr uint16_t kLayoutSwitches = 4, kLayoutGenerator = 5, kLayoutToolbar = 9;
constexpr uint16_t kGeneratorVisible = 500, kGeneratorLeft = 501, kGeneratorTop = 502, kGeneratorIdentity = 503;
constexpr uint16_t kLayoutStyleFields[3] = {6, 7, 8};
constexpr uint16_t kLayoutKeptRecords[3] = {2, 3, 5};

// The first failure of the layout records is the answer: a code that says a record is damaged or could not
// be written (1 to 99, or negative).
void Note(int* result, int code) {
    if (*result == 0 && TaggedFile::IsSticky(code)) *result = code;
}

// Fills a new nested record (fill answers its owner's code) and appends it; a failure goes to result.
template <typename Fill>
void WriteLayoutRecord(TaggedFile* layouts, uint16_t tag, int* result, Fill fill) {
    TaggedFile child;
    if (const int made = child.Create(0, true); made != 0) return Note(result, TaggedFile::kIoError);
    Note(result, fill(child));
    const int e = child.GetError();
    if (TaggedFile::IsSticky(e)) return Note(result, e);
    if (layouts->WriteRecord(tag, child) != 0)
        Note(result, TaggedFile::IsSticky(layouts->GetError()) ? layouts->GetError() : TaggedFile::kIoError);
}

// A missing record is no fault (every record is optional); one that is there but cannot be opened is.
std::unique_ptr<TaggedFile> ReadLayoutRecord(TaggedFile* layouts, uint16_t tag, int* result) {
    TaggedFile* raw = nullptr;
    if (layouts->ReadRecord(tag, &raw) != 0 || !raw) {
        delete raw;
        Note(result, layouts->GetError());
        layouts->SetError(0);
        return nullptr;
    }
    return std::unique_ptr<TaggedFile>(raw);
}

// The calculator's and the curve fit's views, made hidden when they do not exist yet.
CalculatorView* LayoutCalculator(CMainFrame& frame) {
    platform::gui::FrameWnd* f = frame.ShowCalculator(false);
    return f ? dynamic_cast<CalculatorView*>(f->GetActiveView()) : nullptr;
}

CurveFitView* LayoutCurveFit(CMainFrame& frame) {
    platform::gui::FrameWnd* f = frame.ShowCurveFit(false);
    return f ? dynamic_cast<CurveFitView*>(f->GetActiveView()) : nullptr;
}

void SaveGeneratorLayout(platform::gui::FrameWnd& frame, TaggedFile& r) {
    r.WriteInt(kGeneratorVisible, frame.IsVisible() ? 1 : 0);
    platform::gui::WindowPlacement placement;
    frame.GetPlacement(&placement);
    r.WriteLong(kGeneratorLeft, placement.normalPosition.left);
    r.WriteLong(kGeneratorTop, placement.normalPosition.top);
    r.WriteHandle(kGeneratorIdentity, frame.Handle());
}

// Shown or hidden by the stored flag, moved to the stored place (pulled back onto the screen) without
// sizing; the stored handle is remembered for the window order.
bool LoadGeneratorLayout(CMainFrame& main, TaggedFile& r) {
    int visible = 0;
    if (r.ReadInt(kGeneratorVisible, &visible) != 0) r.SetError(0);
    main.ShowSignalGenerator(visible != 0);
    auto* frame = dynamic_cast<SignalGeneratorFrame*>(main.FindSignalGeneratorFrame(false));
    if (!frame) return false;
    frame->Show(visible ? platform::gui::SW_SHOW : platform::gui::SW_HIDE);
    int32_t left = 0, top = 0;
    const bool placed = r.ReadLong(kGeneratorLeft, &left) == 0 && r.ReadLong(kGeneratorTop, &top) == 0;
    r.SetError(0);
    if (placed) PlaceToolFrame(*frame, left, top);
    uint32_t identity = 0;
    if (r.ReadHandle(kGeneratorIdentity, &identity) == 0) frame->identity = identity;
    r.SetError(0);
    return true;
}

}  // namespace

bool CMainFrame::SaveWindowLayouts(TaggedFile* layouts, int* result) {
    if (!layouts || !result) return false;
    *result = 0;
    WriteLayoutRecord(layouts, kLayoutMain, result, [this](TaggedFile& r) { return SaveLayout(&r); });
    // The setup window is made hidden when it does not exist yet, so that its record is always written.
    if (auto* setup = dynamic_cast<SetupWindowFrame*>(ShowSetupWindow(false, false)))
        WriteLayoutRecord(layouts, kLayoutSetup, result, [setup](TaggedFile& r) { return setup->SaveLayout(r); });
    const bool keptCalculator = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                            [](const auto& kept) { return kept.first == kLayoutCalculator; });
    const bool keptCurveFit = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                          [](const auto& kept) { return kept.first == kLayoutCurveFit; });
    if (CalculatorView* calc = keptCalculator ? nullptr : LayoutCalculator(*this))
        WriteLayoutRecord(layouts, kLayoutCalculator, result, [calc](TaggedFile& r) { return calc->SaveLayout(r); });
    if (CurveFitView* fit = keptCurveFit ? nullptr : LayoutCurveFit(*this))
        WriteLayoutRecord(layouts, kLayoutCurveFit, result, [fit](TaggedFile& r) { return fit->SaveLayout(r); });
    const bool keptGenerator = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                           [](const auto& kept) { return kept.first == kLayoutGenerator; });
    if (platform::gui::FrameWnd* generator = keptGenerator ? nullptr : FindSignalGeneratorFrame(false))
        WriteLayoutRecord(layouts, kLayoutGenerator, result, [generator](TaggedFile& r) {
            SaveGeneratorLayout(*generator, r);
            return 0;
        });
    for (const auto& [tag, bytes] : keptLayoutRecords_) {
        TaggedFile kept;
        if (kept.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0 ||
            layouts->WriteRecord(tag, kept) != 0)
            Note(result, TaggedFile::kIoError);
    }
    if (UiServicesImpl* ui = GetUi())
        WriteLayoutRecord(layouts, kLayoutSwitches, result, [ui](TaggedFile& r) { return ui->Save(&r); });
    for (int i = 0; i < 3; ++i) layouts->WriteLong(kLayoutStyleFields[i], layoutStyleOptions_[i]);
    Note(result, layouts->GetError());
    WriteLayoutRecord(layouts, kLayoutToolbar, result, [this](TaggedFile& r) { return toolbar.Save(&r); });
    return true;
}

bool CMainFrame::LoadWindowLayouts(TaggedFile* layouts, int* result) {
    if (!layouts || !result) return false;
    *result = 0;
    if (auto r = ReadLayoutRecord(layouts, kLayoutMain, result)) Note(result, LoadLayout(r.get()));
    keptLayoutRecords_.clear();
    for (uint16_t tag : kLayoutKeptRecords)
        if (auto r = ReadLayoutRecord(layouts, tag, result)) {
            if (tag == kLayoutCalculator)
                if (CalculatorView* calc = LayoutCalculator(*this)) {
                    Note(result, calc->LoadLayout(*r));
                    continue;
                }
            if (tag == kLayoutCurveFit)
                if (CurveFitView* fit = LayoutCurveFit(*this)) {
                    Note(result, fit->LoadLayout(*r));
                    continue;
                }
            if (tag == kLayoutGenerator && LoadGeneratorLayout(*this, *r)) continue;
            uint32_t size = 0;
            std::unique_ptr<uint8_t[]> bytes = r->ReadAll(&size);
            if (bytes) keptLayoutRecords_.emplace_back(tag, std::vector<uint8_t>(bytes.get(), bytes.get() + size));
        }
    if (auto r = ReadLayoutRecord(layouts, kLayoutSwitches, result))
        if (UiServicesImpl* ui = GetUi()) Note(result, ui->Load(r.get()));
    if (auto r = ReadLayoutRecord(layouts, kLayoutSetup, result))
        if (auto* setup = dynamic_cast<SetupWindowFrame*>(ShowSetupWindow(false, false)))
            Note(result, setup->LoadLayout(*r));
    // The style options keep their defaults (2, 1, 1) when missing and are written back as read.
    static constexpr int32_t kDefaults[3] = {2, 1, 1};
    for (int i = 0; i < 3; ++i) {
        int32_t value = kDefaults[i];
        if (layouts->ReadLong(kLayoutStyleFields[i], &value) != 0) {
            Note(result, layouts->GetError());
            layouts->SetError(0);
        }
        layoutStyleOptions_[i] = value;
    }
    if (auto r = ReadLayoutRecord(layouts, kLayoutToolbar, result)) Note(result, toolbar.Load(r.get()));
    return true;
}
