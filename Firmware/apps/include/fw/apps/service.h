// The service screens opened by the hidden key chords: the character map, which pages through the display
// font's characters as a grid of framed cells, 16 code points a row, and the factory test, four pages on
// the soft keys that show the versions, battery and keypad, the sensor ports' readings, a timed display
// sequence and a timed sequence of test tones.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/string/wstring.h"

#include "fw/ui/menu.h"
#include "fw/ui/popup.h"

namespace fw {

// Soft-key items of the character map beside OK (1).
enum : uint16_t { kCharMapNext = 0x8000, kCharMapPrev = 0x8001, kCharMapBlocks = 0x8002 };

class CharacterBlockChooser : public PopupWindow {
public:
    uint16_t start = 0;  // the first code point shown; wraps at 16 bits
    std::unique_ptr<GuiMenu> blocks;

    CharacterBlockChooser();
    bool OnCreate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;

private:
    void Repaint();
};

// Runs the character map modally.
void ShowCharacterMap();

class SignalGenerator;

// One page of the factory test: its name, what entering and leaving it do, its timed work in the window's
// idle calls and its drawing into the window's canvas, inside `area` (the client rectangle inset by 2).
class FactoryTestPage {
public:
    explicit FactoryTestPage(GuiWindow& window) : window(window) {}
    virtual ~FactoryTestPage() = default;
    virtual const char16_t* GetName() const = 0;
    virtual void OnEnter() {}
    virtual void OnLeave() {}
    virtual void OnIdle() {}
    virtual void Draw() = 0;

    GuiRect area;
    uint32_t timer = 0;

protected:
    void RestartTimer();
    bool Elapsed(uint32_t ms) const;
    GuiWindow& window;
};

class GeneralKeyTestPage : public FactoryTestPage {
public:
    using FactoryTestPage::FactoryTestPage;
    const char16_t* GetName() const override { return u"General/Key"; }
    void OnEnter() override { RestartTimer(); }
    void OnIdle() override;
    void Draw() override;
};

class SensorsTestPage : public FactoryTestPage {
public:
    using FactoryTestPage::FactoryTestPage;
    const char16_t* GetName() const override { return u"Sensors"; }
    void OnEnter() override;
    void OnIdle() override;
    void Draw() override;
    // The value and units a port shows ("********" without a sensor that can be read).
    static WString PortText(int port, WString* units);

    WString cached[8];
};

class LcdTestPage : public FactoryTestPage {
public:
    using FactoryTestPage::FactoryTestPage;
    const char16_t* GetName() const override { return u"LCD"; }
    void OnEnter() override;
    void OnLeave() override;
    void OnIdle() override;
    void Draw() override;

    int step = 0, contrastStep = 0;
    bool active = false;
    int32_t savedContrast = 0, savedBackLight = 1;

private:
    void Advance();
};

class OutputTestPage : public FactoryTestPage {
public:
    explicit OutputTestPage(GuiWindow& window);
    ~OutputTestPage() override;
    const char16_t* GetName() const override { return u"Output"; }
    void OnEnter() override;
    void OnLeave() override;
    void OnIdle() override;
    void Draw() override;

    int step = 0;
    bool active = false;
    SignalGenerator* generator = nullptr;

private:
    void EnterStep(int next);
    void AllOff();
};

class FactoryTestWindow : public PopupWindow {
public:
    static constexpr uint16_t kFirstPageCommand = 100;

    FactoryTestWindow();
    ~FactoryTestWindow() override;
    bool OnCreate() override;
    bool OnClose() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnKeyUp(uint16_t key) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void SelectPage(int index);

    std::vector<std::unique_ptr<FactoryTestPage>> pages;
    FactoryTestPage* current = nullptr;
};

// "Battery Voltage (V): v.mmm" for a gauge reading at 409 counts a volt.
WString BatteryVoltageText(int counts);

// Runs the factory test modally.
void RunFactoryTest();

}  // namespace fw
