// WBTextItem: a block of formatted text on a workbook page (kind 1). The text lives in a WBTextEdit window
// on the workbook window and is saved as RTF; the older record with plain 8-bit text, one alignment and
// one size code still loads. An editable item can be typed into outside layout mode and is framed. For
// printing and picture copies the item renders its text into any device context at any scale.
#pragma once
#include <memory>

#include "app/WBTextEdit.h"
#include "app/WorkbookItem.h"

class WBTextItem : public WorkbookItem, public PageText {
public:
    enum Tag : uint16_t {
        kTagOldLength = 1,
        kTagOldText = 2,
        kTagOldAlignment = 3,
        kTagOldSize = 4,
        kTagEditable = 5,
        kTagTransparent = 6,
        kTagRtfLength = 7,
        kTagRtf = 8,
    };
    // The largest text a record may bring (bytes of RTF or of older text).
    static constexpr uint32_t kMaxTextBytes = 64u << 20;

    WBTextItem(DisplayContainer* window, const platform::Rect* rect, const char16_t* text);
    ~WBTextItem() override;

    // The points of an older record's size code.
    static int OldSizePoints(int code);
    // Scales every run of equal size by screenDpi / 72 x targetHeight / itemHeight (integer arithmetic).
    void ScaleRuns(int screenDpi, int targetHeight, int itemHeight);

    int Save(TaggedFile& record) override;
    int Load(TaggedFile& record, int version) override;
    int RenderTo(platform::gui::DeviceContext* dc, platform::Rect area) override;
    void OnResized() override;
    void Paint(const platform::Rect& invalid) override;
    bool OnButtonDown(MouseEvent& event) override;
    void OnMouseMove(MouseEvent&) override {}
    void Reserved15() override {}
    void Tick() override {}
    void OnKeyDown(KeyEvent& event) override;
    int EditCommand(int code) override;
    bool HasSizeHandles() override { return true; }
    bool QueryB() override { return true; }
    bool QueryC() override { return true; }
    void SetActive(bool active) override;
    void SetVisible(bool shown) override;
    int QueryD() override;

    // PageText.
    bool IsEditable() override { return editable; }
    void SetEditable(bool on) override;
    bool IsTransparent() override { return edit && edit->IsTransparent(); }
    void SetText(const WString& text) override;
    // The text window reported a change of its text: the experiment changed, unless the program made it.
    void OnTextChanged();

    std::unique_ptr<WBTextEdit> edit;
    int alignment = 0;
    bool editable = false;
};
