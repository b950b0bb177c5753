// The calculator window's own small parts, shared by the files of its view (rows and evaluation, the
// constants panel and chooser): its sizes and tags, its form items, its lists and function menus.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "widgets/DataDropRecords.h"
#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "toolwindows/ToolFrames.h"

// Shared inline helpers that the calculator's view code uses to place form items, build texts and
// walk the data manager's lists. The lists are walked by passing the last item back to a Next
// call, starting from null, and a missing data manager counts as an empty list. Positions from
// those walks serve as menu choices, while the Listed helpers test whether a kept pointer still
// belongs to the experiment. The function tables pair a menu command with a text resource, and the
// same pair fills the menu and later finds the text to insert.
inline constexpr uint32_t kCalcTemplate = 148;
inline constexpr ToolLayoutTags kCalcLayoutTags{300, 301, 302, 304};
inline constexpr uint16_t kCalcLayoutPanel = 303;
// Rooms count characters, not bytes. CalcCut applies them to text read back from the fields, and
// the formula's room is also the typing limit of its edit.
inline constexpr int kCalcFormulaRoom = 255, kCalcNumberRoom = 49;
inline constexpr int kCalcNameRoom = 127, kCalcShortNameRoom = 31, kCalcDescriptionRoom = 511, kCalcUnitsRoom = 127;

inline std::u16string CalcText(unsigned id) { return LoadResString(id).ToU16(); }

// The result is in the parent's client coordinates, which SetPos expects for a child. A missing
// item gives an empty rectangle instead of a failure.
inline platform::Rect CalcItemRect(platform::gui::Window* parent, uint32_t id) {
    platform::gui::Window* w = parent->GetDlgItem(id);
    return w ? parent->ScreenToClient(w->GetWindowRect()) : platform::Rect{};
}

inline void CalcMove(platform::gui::Window* parent, uint32_t id, int x, int y) {
    if (platform::gui::Window* w = parent->GetDlgItem(id))
        w->SetPos(nullptr, x, y, 0, 0,
                  platform::gui::SWP_NOSIZE | platform::gui::SWP_NOZORDER | platform::gui::SWP_NOACTIVATE);
}

inline WString CalcFormat(unsigned id, const char16_t* a, const char16_t* b = u"", const char16_t* c = u"",
                          const char16_t* d = u"") {
    WString out;
    out.FormatId(id, a, b, c, d);
    return out;
}

// Keeps at most room UTF-16 units: with room 49, a text of 60 units loses its last 11 and one of
// 49 is unchanged.
inline std::u16string CalcCut(std::u16string text, size_t room) {
    if (text.size() > room) text.resize(room);
    return text;
}

inline WString CalcPublisherName(Publisher* p) {
    WString name;
    if (p) name = WString(p->Description().name);
    return name;
}

// The number as typed: scientific when an exponent was typed, else fixed, with the parser's digit count.
inline void CalcParseTyped(const std::u16string& text, double* value, int* digits, bool* exponent) {
    // The bad flag stays in here, so a caller that must refuse bad text has to judge it first, as
    // OnAccept does with JudgeAll.
    bool bad = false;
    *digits = 0;
    *exponent = false;
    *value = WString(text.c_str()).ParseDouble(&bad, digits, exponent);
}

// n counts from 0 in list order, the order in which the calculation menu is filled. A negative n
// or one past the end gives null.
inline Calculation* CalcNth(DataManager* dm, int n) {
    Calculation* c = nullptr;
    for (int i = 0; dm && (c = dm->NextCalculation(c, SourceKey::Calculation)) != nullptr; ++i)
        if (i == n) return c;
    return nullptr;
}

inline CalculatorConstant* CalcNthConstant(DataManager* dm, int n) {
    CalculatorConstant* c = nullptr;
    for (int i = 0; dm && (c = dm->NextConstant(c, 0)) != nullptr; ++i)
        if (i == n) return c;
    return nullptr;
}

// Compares addresses only and never reads through c, so it can be asked about a calculation that
// has already been deleted.
inline bool CalcListed(DataManager* dm, Calculation* c) {
    for (Calculation* x = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr; x;
         x = dm->NextCalculation(x, SourceKey::Calculation))
        if (x == c) return true;
    return false;
}

inline bool CalcConstantListed(DataManager* dm, CalculatorConstant* c) {
    for (CalculatorConstant* x = dm ? dm->NextConstant(nullptr, 0) : nullptr; x; x = dm->NextConstant(x, 0))
        if (x == c) return true;
    return false;
}

inline bool CalcPublisherListed(DataManager* dm, Publisher* p) {
    for (Publisher* x = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; x;
         x = dm->NextPublisher(x, SourceKey::Any))
        if (x == p) return true;
    return false;
}

// Only the first record decides the kind; data without records gives 0.
inline int CalcDropKind(const platform::gui::DataObject& data) {
    const std::vector<DataDropRecord> records = ReadDataDropRecords(data);
    return records.empty() ? 0 : records.front().kind;
}

struct CalcFunctionItem {
    uint32_t command;
    unsigned text;
};
inline constexpr CalcFunctionItem kCalcScientific[] = {
    {32887, 10053}, {32888, 10038}, {32889, 10058}, {32890, 10041}, {32891, 10046}, {32892, 10047}, {32893, 10055},
    {32894, 10051}, {32895, 10032}, {32896, 10080}, {32909, 10035}, {32910, 10034}, {32911, 10036}};
inline constexpr CalcFunctionItem kCalcStatistics[] = {{32903, 10049}, {32904, 10048}, {32905, 10037},
                                                       {32906, 10056}, {32907, 10039}, {32908, 10057}};
inline constexpr CalcFunctionItem kCalcSpecial[] = {{32897, 10043}, {32898, 10040}, {32899, 10054}, {32900, 10059},
                                                    {32901, 10044}, {32902, 10050}, {32912, 10033}, {32913, 10045},
                                                    {32914, 10042}, {32915, 10052}};

inline unsigned CalcFunctionText(uint32_t command) {
    for (const auto* table : {std::data(kCalcScientific), std::data(kCalcStatistics), std::data(kCalcSpecial)}) {
        // The loop sees bare pointers that have lost their array sizes, so the size is recovered
        // by comparing the pointer with each table.
        const size_t n = table == kCalcScientific   ? std::size(kCalcScientific)
                         : table == kCalcStatistics ? std::size(kCalcStatistics)
                                                    : std::size(kCalcSpecial);
        for (size_t i = 0; i < n; ++i)
            if (table[i].command == command) return table[i].text;
    }
    return 0;
}

// New calculations stay possible while the data manager has a free slot, whatever the naming counter.
inline bool CalcFreeSlot() {
    DataManager* dm = DataManager::Get();
    int n = 0;
    // Walks with SourceKey::Any, not the SourceKey::Calculation of the menus, so calculations
    // under other keys use up slots too.
    for (Calculation* c = dm ? dm->NextCalculation(nullptr, SourceKey::Any) : nullptr; c;
         c = dm->NextCalculation(c, SourceKey::Any))
        ++n;
    return dm && n < DataManager::kMaxCalculations;
}

inline uint32_t CalcTrack(const platform::gui::Menu& menu, platform::gui::Window* button,
                          platform::gui::Window* owner) {
    const platform::Rect r = button ? button->GetWindowRect() : platform::Rect{};
    // TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is dismissed,
    // instead of sending WM_COMMAND. The menu opens at the button's lower left corner.
    return platform::gui::TrackPopupMenu(menu, platform::gui::TPM_LEFTALIGN | platform::gui::TPM_RETURNCMD, r.left,
                                         r.bottom, owner);
}
