// The full-screen programs' window: a borderless window over the whole screen with an 800 × 600 area
// centred on it (the rest black), drawn through a back buffer over a background picture; seven drawn
// buttons along the top; a 100 ms timer that polls the running measurement or checks the sensors; the
// actions, documents and the family bus's messages. A program's screen class fills the area through
// the hooks.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/frame.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"

class MessageLabel;
class ScreenButton;
class ScreenCanvas;
class TaggedFile;

// The 800 × 600 area centred on a screen of that size (its corner may lie above or left of the screen).
platform::Rect QuickdeckArea(int screenWidth, int screenHeight);

// The vertical range from a low and a high value: both widened by 2 %, a zero minimum moved below zero,
// a maximum kept at least a fifth of a negative minimum, and a step of 1, 2 or 5 × 10^n near a twentieth.
struct ValueRange {
    double min, max, step;
};
ValueRange RoundedValueRange(double lo, double hi, double divisions);

// Where the printed area lies on a page (what is left below the header): 4 : 3, as large as fits,
// centred across or down; integer arithmetic.
platform::Rect QuickdeckPrintRect(const platform::Rect& page);

class QuickdeckFrame : public platform::gui::FrameWnd, public SessionObserver {
public:
    static constexpr int kAreaWidth = 800, kAreaHeight = 600;
    static constexpr int kMaxButtons = 32;
    static constexpr uint32_t kFirstButtonCommand = 33000, kLastButtonCommand = 33005;
    static constexpr uint32_t kButtonAccelerators = 130;  // in the program's own module
    static constexpr unsigned kStopPicture = 28910;       // the start button while a run is active
    enum Action : int { kStartStop = 0, kNextRun, kSave, kOpen, kPrint, kSendToVeltrix, kQuit };

    // programKind: field 2 of the program's files; backgroundPicture: the area's picture; appNumber: the
    // answer to the bus's application query; titleId: the printed title; sensorFilter: -1 for any sensor.
    QuickdeckFrame(int programKind, unsigned backgroundPicture, uint32_t appNumber, unsigned titleId, int sensorFilter);
    ~QuickdeckFrame() override;

    // Creates the window over the screen (one pixel beyond its top-left, two beyond its bottom-right).
    bool CreateFullScreen(const std::u16string& title, const platform::gui::Icon& icon);

    // ---- Hooks, in order ----
    virtual void SetLivePreview(bool on) { livePreview_ = on; }
    virtual void SetStartDelay(int ms) { startDelay_ = ms; }
    virtual void StartStop();
    virtual void StopRun();
    virtual void OnDoubleClick(int x, int y, uint32_t flags);
    virtual void OnMouseDown(int x, int y, uint32_t flags);
    virtual bool OnMouseUp(int x, int y, uint32_t flags);
    virtual void OnMouseMove(int x, int y);
    virtual void HandOffToVeltrix();
    virtual void PrintScreen();
    virtual int DrawPrintHeader(platform::gui::DeviceContext* dc, int left, int top, int right, int bottom);
    // Empty path: the person chooses. Answers whether the document was opened (saved).
    virtual bool OpenDocument(const WString& path);
    virtual bool SaveDocument(const WString& path);
    virtual void OnSensorStatus(int status);
    virtual void DoAction(int code);
    virtual void DrawContents();
    virtual void SetValueRange(double min, double max, double step);
    virtual void OnRunStarted();
    virtual void OnRunStopped();
    virtual void OnRunSelected();
    virtual int SaveScreenSettings(TaggedFile& record);
    virtual int LoadScreenSettings(TaggedFile* record);
    virtual void OnLiveValue(double value);
    virtual void OnManualTick();
    // The sensor whose readings the screen shows went (a sensor check failed after a live value or a run):
    // the screen stops showing its last reading as if it were the sensor's.
    virtual void OnReadingLost();
    // Why a run stopped by itself (the session's warning), in the screen's message line.
    virtual void ShowStopReason(const WString& text);
    // The person acted (a click, a key, a button): a stop reason held on the message line gives way to
    // what the sensor check reports.
    void LetStopReasonGo();

    // SessionObserver: the automatic range.
    void OnSample(int measurementId, SampleRecord* sample) override;

    // The bus's registered messages (QueryZarvoAppID, ZarvoSetForeground, ZarvoOpenDoc with the path
    // in the payload).
    int64_t OnBusMessage(uint32_t id, const std::u16string& payloadPath);
    void BringToForeground();
    void OnButtonCommand(uint32_t id);
    // One timer check (what WM_TIMER runs).
    void OnTimer();
    // The keyboard commands before dispatch.
    bool PreTranslateMessage(platform::gui::Msg& msg) override;

    void SetRoundedValueRange(double lo, double hi);
    void FitValueRange();

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    QuickdeckSession& Session() { return *session_; }
    ScreenCanvas& Canvas() { return *canvas_; }
    const platform::Rect& Area() const { return area_; }
    ScreenButton* Button(int i) const { return i >= 0 && i < kMaxButtons ? buttons_[size_t(i)].get() : nullptr; }
    ScreenButton* HoverButton() const { return hover_; }
    ScreenButton* PressedButton() const { return pressed_; }
    bool MayMinimise() const { return mayMinimise_ != 0; }
    double ValueMinimum() const { return valueMin_; }
    double ValueMaximum() const { return valueMax_; }
    const platform::gui::Bitmap& BackBuffer() const { return backBufferBitmap_; }
    // The last sensor status the timer's check reported (0 and 1: the sensor is there and read).
    int LastSensorStatus() const { return lastStatus_; }
    int ProgramKind() const { return programKind_; }
    // The hand-off file a busy Veltrix holds the request for (empty when none is waiting).
    const WString& PendingHandOff() const { return pendingHandOff_.path; }

    // How long a running Veltrix has to answer a hand-off.
    uint32_t handOffAnswerMs = kHandOffAnswerMs;
    uint32_t AppNumber() const { return appNumber_; }

protected:
    // labelId 0: a button without a label.
    int AddButton(int action, const platform::Rect& areaRect, unsigned labelId);
    // Window coordinates of a rectangle given relative to the area's corner.
    platform::Rect InArea(const platform::Rect& r) const;
    // The screens' message line under the top buttons, left-aligned; a text too long for it wraps into
    // the band between the buttons and the screen's widgets below, so that it is read whole.
    std::unique_ptr<MessageLabel> MakeMessageLine();
    void OnPaint();
    // The mouse over the buttons, in two steps a screen's own OnMouseMove puts its tracking between:
    // true while the point stays in the hover button (else that button is let go); then the pressed
    // button taking the point back, or the first button under it becoming the hover button (true when
    // either the pressed button exists or a button was found).
    bool KeepHoverButton(const platform::Point& p);
    bool TrackButtons(const platform::Point& p);
    void OnActivate(int state);
    // A message box of the frame's own: no minimising while it is open.
    int Ask(const WString& text, uint32_t type);
    bool ChooseFile(bool save, WString* path);
    // The question before quitting or handing over: false when the person cancels.
    bool ConfirmLeave();
    // The hand-off of action 5 once the data may go: true when the program may end (the data went, or there
    // were none).
    bool SendToVeltrix();
    // Veltrix's later answer to a request it held (looked at by the timer): taken, the program ends (true);
    // not taken, the person is told and may send the data again.
    bool FollowHandOff();
    // Looks at the held request's answer: once Veltrix answered, the request is let go (marked to be told
    // when Veltrix did not take the data).
    HandOffResult HearHandOff();
    // What the person is told of a file QuickdeckFile::Open did not read (its result and why): its name and
    // what is wrong with it.
    static WString OpenProblemText(const WString& path, int result, const QuickdeckProblem& why);
    // The message of a sensor check that failed (a status other than 0 and 1): the screen's own text for
    // no sensor (-4) and for a sensor of another kind (-5), the shared ones for -3 to -1 (-3 naming the
    // port and interface of the sensor not recognised), else the status.
    WString SensorStatusMessage(int status, unsigned noSensorText, unsigned otherSensorText) const;

    int programKind_;
    uint32_t appNumber_;
    unsigned titleId_;
    WString title_;
    int sensorFilter_;
    platform::Rect area_;
    std::array<std::unique_ptr<ScreenButton>, kMaxButtons> buttons_;
    ScreenButton* hover_ = nullptr;
    ScreenButton* pressed_ = nullptr;
    platform::gui::Bitmap backgroundBitmap_;
    platform::gui::Bitmap backBufferBitmap_;
    platform::gui::DeviceContext backgroundDc_;
    platform::gui::DeviceContext backBufferDc_;
    platform::gui::AcceleratorTable accelerators_;
    uint32_t lastTick_ = 0;
    int32_t mayMinimise_ = 1;
    double valueMin_ = -10.0;
    double valueMax_ = 10.0;
    double divisions_ = 20.0;
    int32_t livePreview_ = 1;
    int startDelay_ = 0;
    int lastStatus_ = -1;  // the last sensor status reported
    // Why the last run stopped by itself: kept on the message line over the sensor checks' texts until the
    // person acts, so that the port and the reason can be read.
    WString heldStopReason_;
    bool readingShown_ = false;  // the readouts show a reading of the sensor (live, or of a run it recorded)
    bool handedOff_ = false;     // whether the last hand-off reached Veltrix
    // A hand-off a busy Veltrix has not answered yet: once it took the file the program ends, unless
    // a new run or another document came in the meantime.
    HandOffOutcome pendingHandOff_;
    // Veltrix did not take a held hand-off: told once no question or dialog of the program's is up.
    bool handOffNotTaken_ = false;
    // The folder of the last file chosen in the save or open chooser; until then they start in the user's
    // documents folder.
    std::u16string chooserFolder_;
    std::unique_ptr<ScreenCanvas> canvas_;
    std::unique_ptr<QuickdeckSession> session_;
};
