// The firmware's texts by numeric id in fifteen languages (a text missing in the current language falls
// back to English), and the list of text rows that list popups and choosers are built from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw {

inline constexpr unsigned kUiTextCount = 733;

struct UiTextEntry {
    uint32_t id;
    const char16_t* text;
};
// One compiled table per language, ended by a row whose lcid is 0.
struct UiTextSource {
    uint16_t lcid;
    const UiTextEntry* table;
};
struct LanguageRow {
    uint16_t lcid;
    const UiTextEntry* table;
    const char16_t* ownName;
};
// The fifteen languages in their order, then a row with LCID 0.
const LanguageRow* LanguageTable();

bool SelectLanguage(uint16_t lcid);
// Never null: "***" where neither the current language nor English has the text.
const char16_t* GetUiText(unsigned id);

// Rows of {id, three values, text}. Values are pointer-sized: choosers keep data-source pointers there, and
// a row whose value 2 has bit 0 set holds, in value 0, a nested list that the row owns.
class GuiStringList {
public:
    struct Row {
        uint16_t id = 0;
        intptr_t values[3] = {0, 0, 0};
        std::u16string text;
    };
    GuiStringList() = default;
    ~GuiStringList();
    GuiStringList(const GuiStringList&) = delete;
    GuiStringList& operator=(const GuiStringList&) = delete;

    Row* AddRow(const char16_t* text, uint16_t id, intptr_t value0 = 0, intptr_t value1 = 0, intptr_t value2 = 0);
    void Clear();
    int GetCount() const { return int(rows_.size()); }
    const char16_t* GetRowText(int n) const;
    uint16_t GetRowId(int n) const;
    intptr_t GetRowValue(int n, int c) const;
    // Out-of-range rows and values are left alone.
    void SetRowValue(int n, int c, intptr_t value);

private:
    std::vector<std::unique_ptr<Row>> rows_;
};

bool ListLanguages(GuiStringList& list);

}  // namespace fw
