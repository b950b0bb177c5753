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

// Fills a new nested record and appends it; false when the record could not be made or written.
template <typename Fill>
bool WriteLayoutRecord(TaggedFile* layouts, uint16_t tag, Fill fill) {
    TaggedFile child;
    if (child.Create(0, true) != 0) return false;
    fill(child);
    const int e = child.GetError();
    if (e >= 1 && e <= 99) return false;
    return layouts->WriteRecord(tag, child) == 0;
}

std::unique_ptr<TaggedFile> ReadLayoutRecord(TaggedFile* layouts, uint16_t tag) {
    TaggedFile* raw = nullptr;
    if (layouts->ReadRecord(tag, &raw) != 0 || !raw) {
        delete raw;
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

bool CMainFrame::SaveWindowLayouts(TaggedFile* layouts) {
    if (!layouts) return false;
    WriteLayoutRecord(layouts, kLayoutMain, [this](TaggedFile& r) { SaveLayout(&r); });
    // The setup window is made hidden when it does not exist yet, so that its record is always written.
    if (auto* setup = dynamic_cast<SetupWindowFrame*>(ShowSetupWindow(false, false)))
        WriteLayoutRecord(layouts, kLayoutSetup, [setup](TaggedFile& r) { setup->SaveLayout(r); });
    const bool keptCalculator = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                            [](const auto& kept) { return kept.first == kLayoutCalculator; });
    const bool keptCurveFit = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                          [](const auto& kept) { return kept.first == kLayoutCurveFit; });
    if (CalculatorView* calc = keptCalculator ? nullptr : LayoutCalculator(*this))
        WriteLayoutRecord(layouts, kLayoutCalculator, [calc](TaggedFile& r) { calc->SaveLayout(r); });
    if (CurveFitView* fit = keptCurveFit ? nullptr : LayoutCurveFit(*this))
        WriteLayoutRecord(layouts, kLayoutCurveFit, [fit](TaggedFile& r) { fit->SaveLayout(r); });
    const bool keptGenerator = std::any_of(keptLayoutRecords_.begin(), keptLayoutRecords_.end(),
                                           [](const auto& kept) { return kept.first == kLayoutGenerator; });
    if (platform::gui::FrameWnd* generator = keptGenerator ? nullptr : FindSignalGeneratorFrame(false))
        WriteLayoutRecord(layouts, kLayoutGenerator,
                          [generator](TaggedFile& r) { SaveGeneratorLayout(*generator, r); });
    for (const auto& [tag, bytes] : keptLayoutRecords_) {
        TaggedFile kept;
        if (kept.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) layouts->WriteRecord(tag, kept);
    }
    if (UiServicesImpl* ui = GetUi())
        WriteLayoutRecord(layouts, kLayoutSwitches, [ui](TaggedFile& r) { ui->Save(&r); });
    for (int i = 0; i < 3; ++i) layouts->WriteLong(kLayoutStyleFields[i], layoutStyleOptions_[i]);
    WriteLayoutRecord(layouts, kLayoutToolbar, [this](TaggedFile& r) { toolbar.Save(&r); });
    return true;
}

bool CMainFrame::LoadWindowLayouts(TaggedFile* layouts) {
    if (!layouts) return false;
    if (auto r = ReadLayoutRecord(layouts, kLayoutMain)) LoadLayout(r.get());
    keptLayoutRecords_.clear();
    for (uint16_t tag : kLayoutKeptRecords)
        if (auto r = ReadLayoutRecord(layouts, tag)) {
            if (tag == kLayoutCalculator)
                if (CalculatorView* calc = LayoutCalculator(*this)) {
                    calc->LoadLayout(*r);
                    continue;
                }
            if (tag == kLayoutCurveFit)
                if (CurveFitView* fit = LayoutCurveFit(*this)) {
                    fit->LoadLayout(*r);
                    continue;
                }
            if (tag == kLayoutGenerator && LoadGeneratorLayout(*this, *r)) continue;
            uint32_t size = 0;
            std::unique_ptr<uint8_t[]> bytes = r->ReadAll(&size);
            if (bytes) keptLayoutRecords_.emplace_back(tag, std::vector<uint8_t>(bytes.get(), bytes.get() + size));
        }
    if (auto r = ReadLayoutRecord(layouts, kLayoutSwitches))
        if (UiServicesImpl* ui = GetUi()) ui->Load(r.get());
    if (auto r = ReadLayoutRecord(layouts, kLayoutSetup))
        if (auto* setup = dynamic_cast<SetupWindowFrame*>(ShowSetupWindow(false, false))) setup->LoadLayout(*r);
    // The style options keep their defaults (2, 1, 1) when missing and are written back as read.
    static constexpr int32_t kDefaults[3] = {2, 1, 1};
    for (int i = 0; i < 3; ++i) {
        int32_t value = kDefaults[i];
        if (layouts->ReadLong(kLayoutStyleFields[i], &value) != 0) layouts->SetError(0);
        layoutStyleOptions_[i] = value;
    }
    if (auto r = ReadLayoutRecord(layouts, kLayoutToolbar)) toolbar.Load(r.get());
    return true;
}
