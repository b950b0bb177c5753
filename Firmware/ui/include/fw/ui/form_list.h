// The firmware's property list: a scrolling list of labelled rows, each bound to a variable of the caller
// (an integer, a float, a double or a text buffer) and edited in place. Rows group under expandable
// headings, offer named choices (toggled when there are two, else a list popup), step between limits with
// "+", "-", "*" and "/", and are range-checked when typed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fw/string/wstring.h"
#include "fw/ui/control.h"

namespace fw {

// Row kinds.
enum : uint16_t { kRowNone = 0, kRowGroup = 1, kRowInteger = 2, kRowFloat = 3, kRowDouble = 4, kRowText = 5 };

// A choice as the caller hands it in; a list ends at the first empty text.
struct FormChoice {
    const char16_t* text = nullptr;
    uint16_t word = 0;
    int32_t value = 0;
};
inline constexpr int kMaxFormChoices = 100;

// How float and double rows show their value: fixed decimals, or significant digits with an exponent when
// needed.
struct FormNumberFormat {
    int16_t decimals = 2;
    bool autoExponent = false;
    WString Format(double v) const { return WString(v, decimals, autoExponent); }
};

// The owner's notification: told the id of a row whose value the user changed.
class FormObserver {
public:
    virtual ~FormObserver() = default;
    virtual void OnFormItemChanged(uint16_t id) = 0;
    virtual void OnFormNotify(uint32_t) {}
    // Told the id of the row that Up or Down has just selected.
    virtual void OnFormSelectionChanged(uint16_t) {}
};

class FormItem {
public:
    uint16_t id = 0;
    WString label;
    int32_t labelIcon = 0;
    FormItem* parent = nullptr;
    uint8_t expanded = 1;
    uint16_t kind = kRowNone;
    std::vector<FormItem*> children;  // a group's rows, owned
    void* target = nullptr;           // the bound variable
    size_t textCapacity = 0;          // characters of a text row's buffer, its NUL included
    double minimum = 0, maximum = 0, step = 0;
    uint8_t multiplicative = 0;
    uint8_t limits = 0;
    std::vector<FormChoice> choices;
    int currentChoice = -1;
    FormNumberFormat format;
    TextField* control = nullptr;  // owned
    uint16_t optionBits = 0;
    uint8_t plusSign = 0;
    uint16_t labelStyle = 0;

    FormItem(uint16_t id, const char16_t* label, int32_t labelIcon = 0, uint16_t optionBits = 0,
             uint16_t labelStyle = 0);
    ~FormItem();
    FormItem(const FormItem&) = delete;
    FormItem& operator=(const FormItem&) = delete;

    void BindInteger(int32_t* variable, const FormChoice* choiceList, int32_t minimum, int32_t maximum, int32_t step,
                     bool multiplicative);
    void BindFloat(float* variable, const FormNumberFormat& f, float minimum, float maximum, float step,
                   bool multiplicative);
    void BindDouble(double* variable, const FormNumberFormat& f, double minimum, double maximum, double step,
                    bool multiplicative);
    // The buffer holds `capacity` characters with its NUL; longer edits are cut to fit.
    void BindText(char16_t* buffer, size_t capacity);
    void SetChoices(const FormChoice* choiceList, int32_t minimum, int32_t maximum);
    void SetLimits(double minimum, double maximum);
    void Refresh(bool redraw);
    void Commit();
    bool Validate(const char16_t* text);
    void ApplyOperator(char16_t op);
    // 1 below, 2 equal, 3 above; -1 for rows without a number.
    int CompareToMaximum() const;
    int CompareToMinimum() const;

    void AddChild(FormItem* child);
    FormItem* FindById(uint16_t rowId);
    int GetRowCount() const;
    FormItem* RowAt(int n);
    FormItem* NextInOrder();
    int Depth() const;

    double Value() const;
    void SetValue(double v);
    bool IsNumber() const { return kind >= kRowInteger && kind <= kRowDouble; }
    bool FieldEditable() const { return control && control->styleBit2; }

private:
    void MakeField(int16_t variant, uint16_t defaultStyle);
    void BindReal(uint16_t kind, void* variable, const FormNumberFormat& f, double lo, double hi, double step,
                  bool multiplicative);
    WString ValueText(double v) const;
    void ReadChoices(const FormChoice* list, bool stopAboveMaximum, int32_t maximum);
    void MatchChoice();
};

class FormList;
struct FormListEvent {
    int code = 0;  // 0 Up on the first row, 1 Down on the last, 2 Left, 3 Right
    bool handled = false;
};
using FormListener = void (*)(void* context, FormList* list, FormListEvent* event);

class FormList : public GuiControl {
public:
    struct ListenerSlot {
        void* context = nullptr;
        FormListener callback = nullptr;
    };
    std::vector<ListenerSlot> listeners;
    FormObserver* observer = nullptr;
    FormItem* root = nullptr;
    uint16_t firstRow = 0;
    uint16_t rowCount = 0;
    uint16_t visibleRows = 0;
    uint16_t selectedRow = 0;
    uint16_t rowHeight = 0;
    uint16_t rowGap = 2;
    int16_t splitX = 0;
    int16_t textInset = 2;
    uint8_t active = 1;
    uint16_t pendingKey = 0;

    FormList(const GuiRect& rect, uint16_t id, const char16_t* title, FormObserver* observer, GuiCanvas* canvas);
    ~FormList() override;

    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    bool CanLoseFocus() override;
    void SetRect(const GuiRect& r) override;
    void SetCanvas(GuiCanvas* c) override;

    void AddItem(FormItem* row);
    void Clear();
    FormItem* FindItem(uint16_t rowId);
    uint16_t GetSelectedId();
    void SelectRow(int row, bool redraw);
    void SelectItem(FormItem* item, bool redraw);
    void RefreshAll();
    void SetItemChoices(uint16_t rowId, const FormChoice* choiceList, int32_t minimum, int32_t maximum);
    void OnFocusState(int32_t s);
    void AddListener(FormListener callback, void* context);
    FormItem* SelectedItem();

private:
    void Measure();
    bool Tell(int code);
    void Changed(FormItem* item);
    bool Editing(FormItem* item) const;
    bool StepRow(FormItem* item, char16_t ch);
    void ChooseFromList(FormItem* item);
    void Toggle(FormItem* group);
    void Register(FormItem* row);
    static void Validator(void* context, TextField* field, FieldChange* change);
};

// The height of `rows` rows of a form list (`spacing` -1 meaning 2).
int ComputeListHeight(int rows, int spacing);

}  // namespace fw
