// The signal generator window: drives the signal output of a classic interface box (a waveform with
// frequency and amplitude, or a DC level) through the classic source's driver, follows the run in its
// automatic mode, takes the calculator's "outputvoltage" values and keeps its settings in item 12 of
// the experiment file. There is at most one; closing hides it.
#pragma once
#include <cstdint>

#include "datamodel/manager/DataManagerSlave.h"
#include "platform/gui/checklist.h"
#include "platform/gui/docview.h"
#include "platform/gui/formnumbers.h"
#include "platform/gui/frame.h"
#include "platform/gui/gdi.h"
#include "toolwindows/SignalGeneratorSettings.h"

class SignalInterface;
class TaggedFile;
namespace platform::modules {
struct Module;
}

class SignalGeneratorDoc : public platform::gui::Document {
public:
    // Hides the frame and refuses to close it: the window lives as long as the program.
    bool CanCloseFrame(platform::gui::FrameWnd* frame) override;
    bool OnSaveDocument(std::u16string_view) override { return true; }
};

// Fixed in size: every size it may take is the width and height it stores.
class SignalGeneratorFrame : public platform::gui::MDIChildWnd {
public:
    bool LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                   platform::gui::Window* parent, platform::gui::CreateContext* ctx) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    int width = 347;
    int height = 150;
    uint32_t identity = 0;  // the frame's id read back from a saved layout
};

class SignalGeneratorView : public platform::gui::FormView, public DataManagerSlave {
public:
    static constexpr uint32_t kForm = 243;
    static constexpr uint32_t kOn = 1303, kOff = 1305, kAutomatic = 1317, kWaveform = 1324, kWaveIcon = 1323,
                              kValueLabel = 1307, kValue = 1310, kValueUp = 1311, kValueDown = 1312,
                              kAmplitudeStep = 1325, kAmplitudeStepUp = 1319, kAmplitudeStepDown = 1318,
                              kFrequency = 1315, kFrequencyUp = 1313, kFrequencyDown = 1314, kFrequencyStep = 1322,
                              kFrequencyStepUp = 1321, kFrequencyStepDown = 1320, kFrequencyLabel = 1308,
                              kFrequencyUnits = 1309, kExpand = 1341, kOutputs = 1342, kRate = 1343, kRateUp = 1344,
                              kRateDown = 1345;

    SignalGeneratorView();
    ~SignalGeneratorView() override;

    void OnInitialUpdate() override;
    // Focus on the waveform; the output list's checks again from the source.
    void OnActivateView(bool activate, platform::gui::View* activated, platform::gui::View* deactivated) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Calls from the rest of the program. Each answers 0; OnRunStarted the box's refusal of the output.
    int OnRunStarted();
    int OnRunStopped();
    // The box connected (again), its output stopped: the output the window shows goes to it.
    void OnBoxConnected();
    int SetOutputValue(double value);
    void UpdateFromInterface(double scale);
    int Save(TaggedFile& item);
    int Load(TaggedFile& item);
    void LoadLegacy(int waveform, double amplitude, double frequency, double level, bool automatic);

    // DataManagerSlave.
    void ExperimentChanged() override { RefreshOutputList(); }
    void RunStateChanged() override { RefreshOutputList(); }
    void SampleRateChanged(double hz) override;

    void ApplyAmplitude();
    void ApplyFrequency();
    int StartOutput();
    void StopOutput();
    void SetWaveform(int code);
    void ToggleAutomatic();
    void RefreshOutputList();
    void ToggleExpanded();

    // State, in the order the window keeps it.
    bool outputOn = false;
    bool automatic = false;
    int waveform = 0;
    double outputScale = 1.0;
    double amplitude = 5.0;
    double level = 0.0;
    double frequency = 1.0;
    int amplitudeStepIndex = 3;
    int frequencyStepIndex = 5;
    double maxFrequency = 50000.0;
    double minFrequency = 0.0;
    double maxAmplitude = 5.0;
    double minAmplitude = 0.0;
    double maxLevel = 5.0;
    double minLevel = -5.0;
    bool expanded = false;

private:
    SignalInterface* Source() const;
    bool IsLive() const;
    // Sends the output the window shows to the box; the driver's answer (-1 without one).
    int SendOutput();
    // The box refused the output: during a run the run ends; with none going the box is connected anew and
    // given the output once more, and a box that does not take it is shown as not connected, the output Off.
    void OutputRefused();
    bool reconnecting_ = false;  // the box is being connected anew after it refused the output
    // The typed level or amplitude and frequency judged whole against the present limits; false when one
    // was refused (message shown, text kept for correction).
    bool JudgeNumbers();
    void LimitNumbers();
    void ShowNumber(uint32_t id, double value);
    void ShowSteps();
    void OnCommandId(uint32_t id, uint32_t code);
    void OnOutputListChanged();
    void SizeFrame(bool initial);

    platform::gui::CheckListBox outputs_;
    platform::gui::Bitmap bitmaps_[4];  // 277, 278, 308, 307
    platform::gui::Bitmap expandBitmap_;
    bool initialised_ = false;
    platform::gui::FormNumberFields numbers_{this};
};

// The document template of the window (resource 149, document name "Signal").
platform::gui::DocTemplate* MakeSignalGeneratorTemplate(const platform::modules::Module* module);
// The window's view behind a view pointer the main frame holds; null when it is another view.
SignalGeneratorView* AsSignalGeneratorView(platform::gui::View* view);

class ClassicSourceWindows;
// The classic source's windows as the program has them: the signal generator (shown through the setup
// window's host, found through its template, told the output scale), and the rest from `others`.
ClassicSourceWindows* SignalGeneratorSourceWindows(ClassicSourceWindows* others);
