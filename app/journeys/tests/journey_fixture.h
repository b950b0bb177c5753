// What the journeys share: a driver with the setup step run, and devicesim's plug-and-play interface
// carrying a temperature sensor whose raw values climb by 100 each sample at its default 2 a second.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FFTSavedState.h"
#include "PlotSavedState.h"
#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/DisplayButtonSlots.h"
#include "widgets/ToolBarButton.h"
#include "widgets/DataDropRecords.h"
#include "app/StartupDialog.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "app/MainFrame.h"
#include "base/LanguageResources.h"
#include "journeys/JourneyDriver.h"
#include "platform/devices/sound.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/gdi.h"
#include "testsupport/VirtualDisplay.h"
#include "toolwindows/DisplayPreferences.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SensorChooser.h"
#include "toolwindows/SetupWindow.h"

namespace journeys {

// The menu and tool-bar commands the journeys use.
namespace cmd {
inline constexpr uint32_t kFileNew = 57600, kFileOpen = 57601, kSaveAs = 32871, kPrint = 57607, kExport = 32815,
                          kImport = 32816, kStart = 32817, kStop = 32820, kNewDisplay = 32843, kCalculator = 32826,
                          kCurveFit = 32799, kCascade = 57650, kTileHorizontally = 57651, kTileVertically = 57652,
                          kMinimize = 32851, kMaximize = 32852, kBringToFront = 32864, kArrangeRows = 32872,
                          kArrangeColumns = 32873, kHelpContents = 32828, kHelpSearch = 32829, kLastTip = 32963,
                          kAbout = 57664;
}  // namespace cmd

// The plug-and-play interface (product 5) with the temperature sensor on its first port: a ramp of 100 every
// half second of the device's time, from where it is when a stream starts.
inline const std::vector<std::string> kTemperatureSensor = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=ramp:100 period=500",
    "sensor 0 1 present=0",
};

// The samples of a data set, dimension by dimension packed.
inline std::vector<double> SamplesOf(DataStore* dataSet) {
    std::vector<double> values;
    if (!dataSet || dataSet->GetSampleCount() == 0) return values;
    values.resize(size_t(dataSet->GetSampleCount()) * size_t(dataSet->GetDimensionCount()));
    if (dataSet->GetSamples(0, dataSet->GetSampleCount(), values.data()) != 0) values.clear();
    return values;
}

// Every publisher's name with the samples of its data sets.
inline std::map<std::string, std::vector<std::vector<double>>> Contents(DataManager* dm) {
    std::map<std::string, std::vector<std::vector<double>>> out;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any)) {
        auto& sets = out[WString(p->Description().name).ToUtf8()];
        for (int i = 0; i < p->GetDataSetCount(); ++i) sets.push_back(SamplesOf(p->GetDataSet(i)));
    }
    return out;
}

// The first live sensor publisher of the experiment (plug-and-play sensors have keys from 1000 on).
inline Publisher* FirstSensor(DataManager* dm) {
    if (!dm) return nullptr;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any))
        if (p->GetSourceKey() >= 1000) return p;
    return nullptr;
}

// The visible child window whose title holds `name`; null when there is none.
inline platform::gui::MDIChildWnd* WindowTitled(CMainFrame* frame, const char* name) {
    for (platform::gui::MDIChildWnd* child : frame->Children())
        if (child->IsVisible() &&
            WString(std::u16string_view(child->GetText())).ToUtf8().find(name) != std::string::npos)
            return child;
    return nullptr;
}

// The display-bar command of the window's button or drop-down entry with that code; 0 when the bar has none.
inline uint32_t BarCommandOf(platform::gui::MDIChildWnd* window, int code) {
    auto* frame = dynamic_cast<CChildFrame*>(window);
    if (!frame) return 0;
    for (int c = kFirstDisplayCommand; c <= kLastDisplayCommand; ++c) {
        int found = 0;
        platform::Point below{};
        if (frame->displayToolbar.buttons.ResolveCommand(c, &found, &below) && found == code) return uint32_t(c);
    }
    return 0;
}

// The display item of a display's window (its page's first item); null when there is none.
inline DisplayItem* FirstDisplayItem(platform::gui::MDIChildWnd* window) {
    auto* page = window ? dynamic_cast<DisplayContainer*>(window->GetActiveView()) : nullptr;
    if (!page || !page->pages[0] || page->pages[0]->count < 1) return nullptr;
    return dynamic_cast<DisplayItem*>(page->pages[0]->items[0]);
}

// The display's button with that name on its window's tool bar; null when there is none.
inline ToolBarButton* DisplayBarButton(platform::gui::MDIChildWnd* window, const char* name) {
    auto* frame = dynamic_cast<CChildFrame*>(window);
    if (!frame) return nullptr;
    for (auto& slot : frame->displayToolbar.buttons.slots)
        if (slot.button && slot.name.ToUtf8() == name) return slot.button.get();
    return nullptr;
}

// The display's Options (or Settings) button on its window's tool bar; null when there is none (Tonesmith
// and Tonelens open their settings by a double click on the display).
inline ToolBarButton* DisplayOptionsButton(platform::gui::MDIChildWnd* window) {
    auto* frame = dynamic_cast<CChildFrame*>(window);
    if (!frame) return nullptr;
    for (auto& slot : frame->displayToolbar.buttons.slots) {
        const std::string name = slot.name.ToUtf8();
        if (slot.button && (name.find("Options") != std::string::npos || name == "Settings")) return slot.button.get();
    }
    return nullptr;
}

// Opens the display's settings as a user would: a double click on the display (face) where it has no
// Options button, else a click on that button. False when the button is missing.
inline bool OpenDisplaySettings(platform::gui::MDIChildWnd* window, platform::gui::Window* face,
                                const platform::Rect& area, bool doubleClick) {
    if (doubleClick) {
        JourneyDriver::DoubleClick(face, {area.Width() / 2, area.Height() / 3});
        return true;
    }
    ToolBarButton* options = DisplayOptionsButton(window);
    if (!options) return false;
    const platform::Rect b = options->GetClientRect();
    JourneyDriver::Click(options, {b.Width() / 4, b.Height() / 2});
    return true;
}

// A picture read from another program's window on a display of the journey's, as a bitmap.
inline platform::gui::Bitmap PictureOf(const testsupport::VirtualDisplay::Picture& picture) {
    platform::gui::Bitmap shot = platform::gui::Bitmap::Create(picture.width, picture.height, 32);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t rgb = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            shot.SetPixel(x, y, platform::gui::RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        }
    return shot;
}

// The saved state of the window's first display, as the display writes it, open for reading in `back` (its
// bytes kept in `bytes`, which `back` reads from); false when there is none.
inline bool ReadSavedDisplay(platform::gui::MDIChildWnd* window, std::unique_ptr<uint8_t[]>& bytes, TaggedFile& back) {
    auto* container = window ? dynamic_cast<DisplayContainer*>(window->GetActiveView()) : nullptr;
    if (!container || !container->pages[0] || container->pages[0]->count < 1) return false;
    auto* item = dynamic_cast<DisplayItem*>(container->pages[0]->items[0]);
    TaggedFile state;
    if (!item || !item->Plugin() || state.Create(0, false) != 0 || item->Plugin()->SaveState(&state) != 0) return false;
    uint32_t size = 0;
    bytes = state.ReadAll(&size);
    return bytes && back.OpenMemory(bytes.get(), size) == 0;
}

// Each nested record of that tag in a saved display, in order, handed to `read`.
inline void ForEachSavedRecord(TaggedFile& back, uint16_t tag, const std::function<void(TaggedFile&)>& read) {
    for (int k = 1;; ++k) {
        TaggedFile* raw = nullptr;
        if (back.ReadRecord(tag, &raw, k) != 0 || !raw) {
            delete raw;
            return;
        }
        const std::unique_ptr<TaggedFile> record(raw);
        read(*record);
    }
}

// The axis ranges of each input of the graph window's first display, as the graph saves them: x min,
// x max, y min, y max, input by input.
inline std::vector<std::array<double, 4>> SavedGraphRanges(platform::gui::MDIChildWnd* window) {
    std::vector<std::array<double, 4>> ranges;
    std::unique_ptr<uint8_t[]> bytes;
    TaggedFile back;
    if (!ReadSavedDisplay(window, bytes, back)) return ranges;
    ForEachSavedRecord(back, kTagInputRecord, [&](TaggedFile& input) {
        SavedInputSettings s;
        ReadInputSettings(input, s);
        ranges.push_back({s.xMin, s.xMax, s.yMin, s.yMax});
    });
    return ranges;
}

// The FFT window's display as it saves itself: its fields (the frequency axis among them) and each input
// with the spectrum it shows; false when there is none.
inline bool SavedFft(platform::gui::MDIChildWnd* window, FFTSavedDisplay& display, std::vector<FFTSavedInput>& inputs) {
    std::unique_ptr<uint8_t[]> bytes;
    TaggedFile back;
    if (!ReadSavedDisplay(window, bytes, back)) return false;
    display = FFTSavedDisplay{};
    ReadFFTDisplay(back, display);
    inputs.clear();
    ForEachSavedRecord(back, kFFTTagInputRecord, [&](TaggedFile& input) {
        inputs.emplace_back();
        ReadFFTInput(input, inputs.back());
    });
    return true;
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(driver.RunSetup(&error)) << error;
    }
    void StartDevices(const std::vector<std::string>& lines = kTemperatureSensor, DeviceClock clock = {}) {
        std::string error;
        ASSERT_TRUE(driver.StartDevices(lines, &error, clock)) << error;
    }
    // What another program does while this one runs its loop (a request it waits on, answered from the loop):
    // `work` on a thread of its own, the loop running here until it is done or the program had boundMs of its
    // own time (JourneyDriver::WaitUntil). Answers whether it was done.
    testing::AssertionResult BesideTheLoop(const std::function<void()>& work,
                                           uint32_t boundMs = testsupport::kHangBoundMs) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            work();
            done = true;
        });
        testing::AssertionResult finished = driver.WaitUntil([&] { return done.load(); }, boundMs);
        other.join();
        return finished;
    }
    // The program as a returning user starts it without devices: no welcome question; the start-up dialog
    // closed without a choice.
    bool StartPlain() {
        driver.MarkStartedBefore();
        CloseStartupDialog();
        return driver.Start();
    }
    // The next start-up dialog (at the start, after File > New) is closed without a choice.
    void CloseStartupDialog() {
        driver.OnDialog<StartupDialog>([](StartupDialog& d) { d.EndDialog(platform::gui::IDCANCEL); });
    }
    // The program as a returning user starts it: no welcome question, the last interface (plug and play)
    // reconnected, devicesim serving those devices; answers the temperature sensor once the program found it.
    Publisher* StartWithSensor(const std::vector<std::string>& devices = kTemperatureSensor, DeviceClock clock = {}) {
        StartDevices(devices, clock);
        driver.MarkStartedBefore();
        driver.SetStartupDialog(false, kStartNone);
        RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
        // A new experiment on the last interface, as the desktop's "new experiment" entry starts it.
        if (!driver.Start({u"/newexp"})) return nullptr;
        EXPECT_TRUE(driver.WaitUntil([&] { return FirstSensor(driver.Dm()) != nullptr; })) << Shown();
        return FirstSensor(driver.Dm());
    }
    // The XY graph a connected sensor opened by itself as its default display, once it is open.
    platform::gui::MDIChildWnd* DefaultGraph() {
        EXPECT_TRUE(driver.WaitUntil([&] { return WindowTitled(driver.Frame(), "XY Graph") != nullptr; })) << Shown();
        return WindowTitled(driver.Frame(), "XY Graph");
    }
    // The window closed by its close box, the question whether to close the display answered Yes.
    void CloseWindow(platform::gui::MDIChildWnd* window) {
        driver.AnswerMessage(veltrix_texts::kTextCloseDisplayQuestion, 1);
        window->Send(platform::gui::WM_CLOSE);
        driver.Pump();
    }
    // Display > New Display... with the display of that name chosen in the list; false when the command
    // could not be given.
    bool NewDisplay(const char16_t* name) {
        driver.OnDialog<DisplayPluginDlg>([name](DisplayPluginDlg& d) {
            ASSERT_TRUE(JourneyDriver::SelectLine(&d, kDisplayList, name));
            JourneyDriver::ClickControl(&d, platform::gui::IDOK);
        });
        return driver.Menu(cmd::kNewDisplay);
    }
    // NewDisplay, then the new display's window, its title naming the display; null when none opened.
    platform::gui::MDIChildWnd* OpenDisplay(const char16_t* name) {
        if (!NewDisplay(name)) return nullptr;
        platform::gui::MDIChildWnd* window = driver.Frame()->MDIGetActive();
        if (!window || !window->GetActiveView()) return nullptr;
        EXPECT_NE(WString(std::u16string_view(window->GetText())).ToUtf8().find(WString(name).ToUtf8()),
                  std::string::npos);
        return window;
    }
    // The sensor dragged from the data tree onto the view at `at` (its centre when not given); true when the
    // view took it.
    bool DropSensor(Publisher* sensor, platform::gui::Window* view, std::optional<platform::Point> at = {}) {
        const platform::Rect area = view->GetClientRect();
        return driver.Drop(MakeDataDropRecord(DataDropKind::Data, u"", sensor, nullptr), view,
                           at.value_or(platform::Point{area.Width() / 2, area.Height() / 2})) !=
               platform::gui::DROPEFFECT_NONE;
    }
    // The spectrum an FFT window shows, made a data set by its New data button: (frequency, amplitude)
    // pairs, the highest a step below half the rate; empty when the button made none.
    std::vector<double> FftSpectrum(platform::gui::MDIChildWnd* window) {
        ToolBarButton* newData = DisplayBarButton(window, "New data");
        if (!newData) return {};
        const platform::Rect b = newData->GetClientRect();
        JourneyDriver::Click(newData, {b.Width() / 2, b.Height() / 2});
        driver.Pump();
        std::vector<double> spectrum;
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            if (WString(p->Description().name).ToUtf8().rfind("FFT of", 0) == 0 && p->GetDataSetCount() > 0)
                spectrum = SamplesOf(p->GetDataSet(p->GetDataSetCount() - 1));
        return spectrum;
    }

    // Experiment > Start and ms of devicesim's sending, until the sensor's run holds `samples`; answers the
    // run's data set (null when the start was refused).
    DataStore* StartRunning(Publisher* sensor, uint32_t ms, uint32_t samples) {
        if (!sensor || !driver.Menu(cmd::kStart)) return nullptr;
        driver.Advance(ms);
        EXPECT_TRUE(driver.WaitUntil([&] {
            DataStore* ds = sensor->GetCurrentDataSet();
            return ds && ds->GetSampleCount() >= samples;
        })) << Shown();
        return sensor->GetCurrentDataSet();
    }
    // StartRunning, then Experiment > Stop; answers the run's data set.
    DataStore* RecordRun(Publisher* sensor, uint32_t ms, uint32_t samples) {
        if (!StartRunning(sensor, ms, samples)) return nullptr;
        driver.Menu(cmd::kStop);
        return sensor->GetCurrentDataSet();
    }
    // Display > New Display... with the display of that name, and the sensor dragged onto it; its window
    // (null when either failed).
    platform::gui::MDIChildWnd* OpenDisplayWith(Publisher* sensor, const char16_t* name) {
        platform::gui::MDIChildWnd* window = OpenDisplay(name);
        return window && sensor && DropSensor(sensor, window->GetActiveView()) ? window : nullptr;
    }

    // StartWithSensor and RecordRun: the run's data set, null when either failed; *sensor the sensor.
    DataStore* StartAndRecord(uint32_t ms, uint32_t samples, Publisher** sensor) {
        *sensor = StartWithSensor();
        return RecordRun(*sensor, ms, samples);
    }

    // The centre of a view's pixels of one colour once repainted (a button found by its picture); false when
    // there are none.
    bool FindColour(platform::gui::Window* view, platform::gui::COLORREF colour, platform::Point* at) {
        view->Invalidate(false);
        driver.Pump();
        const platform::gui::Bitmap picture = view->GetBackingImage();
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == colour) sx += x, sy += y, ++n;
        if (n == 0) return false;
        *at = {int(sx / n), int(sy / n)};
        return true;
    }
    // What the person was shown: the dialogs and the messages.
    std::string Shown() const {
        std::string out = "dialogs: " + testing::PrintToString(driver.DialogsShown()) + "; messages:";
        for (const ShownMessage& m : driver.Messages()) out += " [" + WString(m.text).ToUtf8() + "]";
        return out;
    }

    static constexpr uint32_t kDisplayList = 1061;  // the display chooser's list
    static constexpr const char16_t* kPlugAndPlayInterface = u"{A4CAA30B-6AED-4188-8663-0333188ACA08}";
    JourneyDriver driver;
};

// Journeys through the setup window.
class SetupJourney : public Journey {
protected:
    // Experiment > Setup: the setup window shown; false when it is not there.
    bool ShowSetup() {
        if (!driver.Menu(kSetupWindow)) return false;
        view = nullptr;
        for (platform::gui::MDIChildWnd* child : driver.Frame()->Children())
            if (auto* setup = dynamic_cast<SetupWindowFrame*>(child))
                view = dynamic_cast<SetupWindowView*>(setup->GetActiveView());
        return view != nullptr;
    }
    // The experiment's microphone measurement once the sound card is connected.
    Publisher* Microphone() {
        DataSource* mic = driver.Dm()->GetMicrophone();
        if (!mic || !mic->IsConnected()) return nullptr;
        for (int i = 0; i < mic->MeasurementCount(); ++i)
            if (Publisher* p = mic->GetMeasurement(i)) return p;
        return nullptr;
    }
    // Choose Interface in the setup window with a classic box's choice, then until the box answers.
    testing::AssertionResult ChooseClassicBox(uint32_t button) {
        ChooseInterface(button);
        return driver.WaitUntil([&] {
            DataSource* classic = driver.Dm()->GetSignalInterface();
            return classic && classic->IsConnected();
        });
    }
    // Choose Interface in the setup window: the choice `button` ticked (unless it is already) and OK.
    void ChooseInterface(uint32_t button) {
        driver.OnDialog<ChooseIfaceDlg>([button](ChooseIfaceDlg& d) {
            if (d.IsDlgButtonChecked(button) != platform::gui::BST_CHECKED) JourneyDriver::ClickControl(&d, button);
            JourneyDriver::ClickControl(&d, platform::gui::IDOK);
        });
        JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
    }
    // Add Sensor in the setup window, the line `name` of the kind `kindText` chosen; the publishers it made
    // (of that data source's measurements only, when one is given).
    std::vector<Publisher*> AddSensor(unsigned kindText, std::u16string_view name, DataSource* of = nullptr) {
        const std::vector<Publisher*> before = Publishers(of);
        // Add Sensor offers sensors only while an interface is connected, as its state shows the person.
        EXPECT_TRUE(driver.WaitUntil([&] {
            for (DataSource* s : {driver.Dm()->GetPlugAndPlay(), driver.Dm()->GetSignalInterface()})
                if (s && s->IsConnected()) return true;
            return false;
        })) << "no interface connected; "
            << Shown();
        bool found = false;
        driver.OnDialog<AddSensorDlg>([&](AddSensorDlg& d) {
            found = JourneyDriver::SelectLine(&d, AddSensorDlg::kKindCombo, LoadResString(kindText).ToU16()) &&
                    JourneyDriver::SelectLine(&d, AddSensorDlg::kSensorList, name);
            JourneyDriver::ClickControl(&d, found ? platform::gui::IDOK : platform::gui::IDCANCEL);
        });
        // Which sources the chooser could offer at the click (it offers the plug-and-play list first).
        std::string connected = "connected at the click:";
        for (DataSource* s : {driver.Dm()->GetPlugAndPlay(), driver.Dm()->GetSignalInterface()})
            if (s && s->IsConnected()) connected += s == driver.Dm()->GetPlugAndPlay() ? " plug and play" : " classic";
        JourneyDriver::ClickControl(view, SetupWindowView::kAddSensor);
        driver.Pump();
        EXPECT_TRUE(found) << WString(name).ToUtf8() << "; " << connected;
        // The sensor's measurements come once the interface has placed it, which on a busy machine can take
        // more than one pass of the program's loop.
        std::vector<Publisher*> added;
        EXPECT_TRUE(driver.WaitUntil([&] {
            added.clear();
            for (Publisher* p : Publishers(of))
                if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
            return !found || !added.empty();
        })) << "no measurement added; "
            << connected << "; " << Shown();
        return added;
    }
    // A click on the placed sensor's icon in the setup picture; false when it is not drawn.
    bool ClickSensorIcon(Publisher* sensor) {
        const SetupPictureList* entries = view->diagram.Entries();
        if (!entries) return false;
        for (SetupPicture* e : *entries)
            for (const SetupPictureItem& c : e->items)
                if (c.sourceKey == sensor->GetSourceKey()) {
                    JourneyDriver::Click(view->diagram.ListBox(),
                                         {(c.iconRect[0] + c.iconRect[2]) / 2, (c.iconRect[1] + c.iconRect[3]) / 2});
                    driver.Pump();
                    return true;
                }
        return false;
    }
    // A click on a classic box's signal output connector in the setup picture; false when it is not drawn.
    bool ClickOutputConnector() {
        const SetupPictureList* entries = view->diagram.Entries();
        if (!entries) return false;
        for (SetupPicture* e : *entries)
            for (const SetupPictureItem& c : e->items)
                if (c.kind == 3) {
                    JourneyDriver::Click(view->diagram.ListBox(), {e->bitmapRect[0] + c.x, e->bitmapRect[1] + c.y});
                    driver.Pump();
                    return true;
                }
        return false;
    }
    // The experiment's publishers, or the measurements of one data source.
    std::vector<Publisher*> Publishers(DataSource* of = nullptr) const {
        std::vector<Publisher*> out;
        for (int i = 0; of && i < of->MeasurementCount(); ++i)
            if (Publisher* p = of->GetMeasurement(i)) out.push_back(p);
        DataManager* dm = driver.Dm();
        for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); !of && p;
             p = dm->NextPublisher(p, SourceKey::Any))
            out.push_back(p);
        return out;
    }

    static constexpr uint32_t kSetupWindow = 32794;
    SetupWindowView* view = nullptr;
};

// Journeys on the simulated sound card, installed before the program starts (a microphone on its input,
// speakers on its output) and taken away after.
class SoundCardJourney : public SetupJourney {
protected:
    void SetUp() override {
        card.SetDevices(true, {{u"Microphone", 0xFFF, 1}});
        card.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&card);
        SetupJourney::SetUp();
    }
    void TearDown() override {
        SetupJourney::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    platform::devices::SimulatedSound card;
};

}  // namespace journeys
