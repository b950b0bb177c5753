// Text look-up by id, the language table and the list of text rows.
#include "fw/graphics/uitext.h"

namespace fw {

// The list ends at an entry with lcid 0, on which TableFor relies.
extern const UiTextSource kUiTextSources[];

namespace {

// Null for a language without a table; GetUiText then falls back to English.
const UiTextEntry* TableFor(uint16_t lcid) {
    for (const UiTextSource* s = kUiTextSources; s->lcid; ++s)
        if (s->lcid == lcid) return s->table;
    return nullptr;
}

struct Languages {
    LanguageRow rows[16];
    Languages() {
        static constexpr struct {
            uint16_t lcid;
            const char16_t* name;
        } kRows[15] = {{1033, u"English (US)"}, {1053, u"Svenska"},    {1044, u"Norsk"},       {1041, u"日本語"},
                       {1028, u"中文 (繁體)"},  {2052, u"中文(简体)"}, {1040, u"Italiano"},    {1030, u"Dansk"},
                       {1031, u"Deutsch"},      {3084, u"Français"},   {1046, u"Português"},   {3082, u"Español"},
                       {1055, u"Türkçe"},       {3073, u"العربية"},    {1049, u"русский язык"}};
        for (int i = 0; i < 15; ++i) rows[i] = {kRows[i].lcid, TableFor(kRows[i].lcid), kRows[i].name};
        // The closing row: loops over the table stop at lcid 0.
        rows[15] = {0, nullptr, nullptr};
    }
};

const Languages& AllLanguages() {
    static const Languages l;
    return l;
}

// Null until a language with a table is selected, which GetUiText takes as English.
const UiTextEntry* g_current = nullptr;

// Relies on row 0 being 1033.
const UiTextEntry* English() { return AllLanguages().rows[0].table; }

}  // namespace

const LanguageRow* LanguageTable() { return AllLanguages().rows; }

// An unknown id returns false and leaves the current language as it was.
bool SelectLanguage(uint16_t lcid) {
    for (const LanguageRow* r = LanguageTable(); r->lcid; ++r) {
        if (r->lcid == lcid) {
            g_current = r->table;
            return true;
        }
    }
    return false;
}

const char16_t* GetUiText(unsigned id) {
    if (id >= kUiTextCount) return u"***";
    const UiTextEntry* current = g_current ? g_current : English();
    // An empty entry counts as untranslated and falls through to the English text.
    if (current && current[id].text[0]) return current[id].text;
    const UiTextEntry* english = English();
    if (english && english[id].text[0]) return english[id].text;
    return u"***";
}

GuiStringList::~GuiStringList() { Clear(); }

// Each row has its own allocation, so the returned pointer stays valid while further rows are
// added, until Clear.
GuiStringList::Row* GuiStringList::AddRow(const char16_t* text, uint16_t id, intptr_t v0, intptr_t v1, intptr_t v2) {
    if (!text) return nullptr;
    auto row = std::make_unique<Row>();
    row->id = id;
    row->values[0] = v0;
    row->values[1] = v1;
    row->values[2] = v2;
    row->text = text;
    rows_.push_back(std::move(row));
    return rows_.back().get();
}

// Bit 0 of values[2] marks values[0] as a nested list owned by the row. Deleting it clears its own
// rows in turn, so no two rows may own the same list.
void GuiStringList::Clear() {
    for (auto& row : rows_)
        if ((row->values[2] & 1) && row->values[0]) delete reinterpret_cast<GuiStringList*>(row->values[0]);
    rows_.clear();
}

const char16_t* GuiStringList::GetRowText(int n) const {
    return n >= 0 && n < GetCount() ? rows_[size_t(n)]->text.c_str() : nullptr;
}

uint16_t GuiStringList::GetRowId(int n) const { return n >= 0 && n < GetCount() ? rows_[size_t(n)]->id : 0; }

intptr_t GuiStringList::GetRowValue(int n, int c) const {
    return n >= 0 && n < GetCount() && c >= 0 && c < 3 ? rows_[size_t(n)]->values[c] : 0;
}

// Setting bit 0 of value 2 hands the list in value 0 over to this row.
void GuiStringList::SetRowValue(int n, int c, intptr_t value) {
    if (n >= 0 && n < GetCount() && c >= 0 && c < 3) rows_[size_t(n)]->values[c] = value;
}

bool ListLanguages(GuiStringList& list) {
    // Value 2 must stay 0 here, or Clear would take the language id for a list pointer.
    for (const LanguageRow* r = LanguageTable(); r->lcid; ++r) list.AddRow(r->ownName, 0, r->lcid, 0, 0);
    return true;
}

}  // namespace fw
