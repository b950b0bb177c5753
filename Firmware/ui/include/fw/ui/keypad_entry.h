// Text from the numeric keypad: each digit key carries a digit and a group of letters or signs; presses of
// one key within 1500 ms step through its group and replace the character just typed, and a pause commits
// it. Also the keep prompt: the small popup that asks for the keyboard column's value when a sample is
// kept by hand.
//
// `KeypadEntry` is a base of the application object and holds the tap state (the object keeps none of its
// own): the key-down pre-translation hands keys 12..27 to MultiTapKey, the idle pass calls CheckTapTimeout,
// a language change calls BuildMultiTapTables. The shift and entry flags it reads (`shiftFlags`,
// `digitsFirst`, `multiTapEnabled`, `SetShiftMode`) are the application object's own, reached through
// `App()`; the keyboard column and the kept-sample row it asks of the object through the two operations
// at the end.
#pragma once
#include <cstdint>

#include "fw/string/wstring.h"
#include "fw/ui/popup.h"

namespace fw {

class UserDataSource;

inline constexpr uint32_t kMultiTapMs = 1500;
// The keys with a group: 12..27, tables indexed by key - 12.
inline constexpr uint16_t kFirstTapKey = 12, kLastTapKey = 27;
inline constexpr int kTapKeyCount = kLastTapKey - kFirstTapKey + 1;

class KeypadEntry {
public:
    virtual ~KeypadEntry();

    uint32_t tapDeadline = 0;  // 0: no character pending
    uint16_t lastTapKey = 0;
    uint16_t tapIndex = 0;
    int keepIndex = 0;  // values entered through the keep prompt
    WString lowerKeys[kTapKeyCount];
    WString capitalKeys[kTapKeyCount];

    // Rebuilds both tables from the current language's texts (the operator keys are fixed).
    void BuildMultiTapTables();
    // A key 12..27 typed as text: true when a character event was posted.
    bool MultiTapKey(uint16_t key);
    // The idle check: once the tap deadline has passed the pending character is committed (the caret
    // moves on) and an active one-character shift ends.
    void CheckTapTimeout(uint32_t now);
    // Asks for the keyboard column's value of a sample kept by hand; true when it was given (or nothing
    // needed asking).
    bool RunKeepPrompt();

protected:
    // Supplied by the application object: the "Keyboard Data" column (null when none) and the table row
    // chosen for kept samples (-1 when none).
    virtual UserDataSource* KeyboardSource() = 0;
    virtual int32_t KeepRowWord() = 0;
};

// The keep prompt's popup: the column's value at a row, typed with Num Lock on for a numeric column; "="
// acts as OK. A text that is no number may turn the column into a text column.
class KeepValuePopup : public TextInputPopup {
public:
    enum : uint16_t { kCommandNumLock = 100 };

    UserDataSource* column;
    uint32_t row;

    KeepValuePopup(UserDataSource* column, uint32_t row);
    ~KeepValuePopup() override;

    bool OnCreate() override;
    bool OnClose() override;
    bool OnActivate() override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;

private:
    bool Confirm();
    void ShowNumLock(bool on);
};

}  // namespace fw
