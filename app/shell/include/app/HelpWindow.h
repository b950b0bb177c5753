// The help window: a small MDI tool window at the bottom left of the workbook area that shows hints and
// messages needing no answer (the picture of the message kind, the text) and, when the text has a help
// topic, a button that opens that topic in the help file. Made by the document template 146 (document
// name "Help"): HelpWindowDoc, HelpWindowFrame, HelpWindowView.
#pragma once
#include <cstdint>

#include "widgets/ToolBarButton.h"
#include "base/WString.h"
#include "datamodel/UiShell.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"

inline constexpr uint32_t kHelpWindowTemplate = 146;
inline constexpr uint32_t kHelpButtonCommand = 3000;
inline constexpr uint16_t kHelpButtonBitmap = 166;
inline constexpr int kHelpWindowWidth = 450;
inline constexpr unsigned kHelpWindowHeightPicture = 216;

class HelpWindowDoc : public platform::gui::Document {};

class HelpWindowView : public platform::gui::View {
public:
    HelpWindowView();
    // Makes the help button (once, when the window is first made).
    void Initialize();
    // Stores the message; with a topic block (256 bytes) the help button shows at the bottom right,
    // without one it hides. Repaints at once.
    void ShowText(int picture, const WString& text, int kind, int value, const void* topic);
    // The client height that shows the whole text word-wrapped at this client width (and the help button
    // below it when it shows).
    int HeightForText(int clientWidth) const;

    void OnDraw(platform::gui::DeviceContext& dc) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    ToolBarButton helpButton;
    WString text;
    int kind = 0;
    int value = 0;
    uint8_t topic[kHelpReferenceBytes] = {};
    int picture = 218;

private:
    void PlaceButton();
    void OpenTopic();
};

class HelpWindowFrame : public platform::gui::MDIChildWnd, public HelpWindowFrameBase {
public:
    HelpWindowView* GetView() const;

    // ---- What the UI services ask of it ----
    platform::gui::Window* GetFrameWindow() override { return this; }
    void ShowText(int picture, const WString& text, int kind, int value, const void* topic) override;
    void InitializeView() override;
    platform::Size WantedSize() override;

    int width = kHelpWindowWidth;
    int height = 0;

protected:
    // Without a maximise box; 450 wide, 1.5 × bitmap 216 high, at the bottom left of the MDI client.
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const platform::Rect& rect,
                           platform::gui::Window* parent) override;
};

// The template the application registers for the help window (owned by the caller: the application).
platform::gui::DocTemplate* MakeHelpWindowTemplate(const platform::modules::Module* module);
// What the main frame's UI shell does for the help window: finds its frame among the MDI children (in
// the frame's order), and opens a new help document, not shown, titled `title`.
HelpWindowFrame* FindHelpWindowFrame(const platform::gui::MDIFrameWnd& mainFrame);
bool OpenHelpWindowDocument(platform::gui::DocTemplate& helpTemplate, const WString& title);
