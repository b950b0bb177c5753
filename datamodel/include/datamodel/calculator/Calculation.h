// Calculation: a derived measurement defined by one line of the calculator language ("name = formula").
// It is at once a Subscriber (it receives the results of the transforms that compute it), a Publisher
// (it offers them as a measurement, like a sensor) and a MathModel (y = f(x) for function tables and
// the curve fit's user model). Applying a formula parses it, binds its names to constants,
// measurements or time, compiles it into helper transforms (function transforms, expression
// transforms, an aligner for several inputs) and either follows the final transform's data sets or,
// for a formula without measured input, evaluates it directly into a data set of its own. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/calculator/CalcLanguage.h"
#include "datamodel/calculator/FormulaProgram.h"
#include "datamodel/calculator/MathModel.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/publishers/Subscriber.h"

class CalculatorConstant;
class ExpressionTransform;
class TaggedFile;
class Transform;

// A number as the user typed it: its value, its text and the format it is shown in.
struct FormattedText {
    double value = 0.0;
    WString text;
    NumberFormat format;
};

enum CalcVariableKind : int32_t {
    CalcVarEmpty = 0,    // empty slot; the first one ends the list
    CalcVarUnbound = 1,  // named in the formula, not yet bound
    CalcVarReserved = 2,
    CalcVarNumber = 3,        // a number given by the user
    CalcVarConstant = 4,      // a named constant
    CalcVarMeasurement = 5,   // a publisher and a data set (or all), or time without a publisher
    CalcVarRange = 6,         // the independent variable over a range (from, to, point count)
    CalcVarKept = 7,          // a number with two further values, only kept, saved and loaded
    CalcVarFitX = 8,          // the curve fit's independent variable
    CalcVarFitParameter = 9,  // a curve-fit parameter: its number, read at each evaluation
};

// One variable of a calculation.
struct CalcVariableInfo {
    int32_t used = 0;  // the formula mentions the name
    int32_t kind = CalcVarEmpty;
    WString name;                    // as typed, brackets or "@" included
    Publisher* publisher = nullptr;  // kind 5; none means time
    DataStore* dataSet = nullptr;    // kind 5; none means all data sets of the publisher
    int32_t bound = 0;               // bound by resolution or by the user
    FormattedText number;            // kinds 3 and 9
    FormattedText secondNumber;      // kind 7
    double extra1 = 0.0;             // kind 7
    double extra2 = 0.0;
    FormattedText rangeStart;  // kind 6: the range's format
    double rangeFrom = 0.0;    // kind 6
    double rangeTo = 10.0;
    uint32_t rangeCount = 50;
    int32_t windowField1 = 0;  // the calculator window's own fields, only copied
    int32_t windowField2 = 0;
    CalculatorConstant* constant = nullptr;  // kind 4
};

class Calculation : public Subscriber,
                    public Publisher,
                    public MathModel,
                    public CalcVariableSink,
                    public CalcCompileHost,
                    public CalculationLink {
public:
    static constexpr int kMaxVariables = 10;
    static constexpr int kVariableSlots = 11;
    static constexpr int kMaxHelpers = 20;
    static constexpr int kAngleDegrees = 1;
    static constexpr int kAngleRadians = 2;
    static constexpr int kAlignInterpolate = 1;
    static constexpr int kAlignByIndex = 2;
    static constexpr uint32_t kMaxRangePoints = 10000000;

    // Result of SetFormula.
    static constexpr int kFormulaOk = 0;
    static constexpr int kFormulaError = 1;
    static constexpr int kNoResultDataSet = -1;

    explicit Calculation(int localized);
    ~Calculation() override;

    // Both bases have members of these names; keep both usable without qualification.
    using Publisher::CountSubscriptions;
    using Publisher::NextSubscription;
    using Publisher::Subscribe;
    using Subscriber::CountSubscriptions;
    using Subscriber::IsActive;
    using Subscriber::NextSubscription;
    using Subscriber::Subscribe;

    // ---- Definition ----
    // "name = formula" or a formula alone. 0 success; 1 a formula error (the message says which);
    // -1 the result data set cannot be made.
    int SetFormula(const WString& text);
    void GetFormula(WString& out) const { out = formula; }
    const WString& GetFormula() const { return formula; }
    void GetMessage(WString& out) const { out = message; }
    const WString& GetMessage() const { return message; }
    const WString& GetProgramText() const { return programText; }

    // ---- Variables ----
    int GetVariableCount() const;
    // -1 when the index is above the count; the record at the count is the empty terminator.
    int GetVariable(int index, CalcVariableInfo* out) const;
    int SetVariable(int index, const CalcVariableInfo* in);
    // The parser's entry: marks the record of that name used, or enters it into the first empty one
    // with kind 1; false when all ten are taken.
    bool AddVariable(const WString& name) override;
    int FindVariable(const WString& name) const;

    // ---- Helper transforms ----
    // Stores it in the first free of the 20 slots with the calculation's source key; -1 when full.
    int AddHelperTransform(Transform* transform);
    Transform* GetHelperTransform(int i) const { return (i >= 0 && i < kMaxHelpers) ? helpers[i] : nullptr; }
    int GetHelperCount() const;
    ExpressionTransform* GetFinalTransform() const { return finalTransform; }
    bool IsDirectlyEvaluable() const { return directlyEvaluable != 0; }
    // Ends every subscription, stops borrowing, deletes all helper transforms.
    void ReleaseInputs();
    // ReleaseInputs; the subscribers keep one follow-all subscription each; the directly evaluated
    // table is deleted.
    void Detach();

    // ---- Settings ----
    int GetAngleUnit() const { return angleUnit; }
    void SetAngleUnit(int unit) { angleUnit = unit; }
    int GetAlignmentMode() const { return alignmentMode; }
    void SetAlignmentMode(int m) { alignmentMode = m; }
    bool IsLocalized() const { return localized != 0; }
    void SetSourceKey(int32_t key) { description.sourceKey = key; }
    CalcSyntax& Syntax() { return syntax; }

    // ---- Text and persistence ----
    void Describe(WString& out);
    int Save(TaggedFile* file);
    // 0, a file error below 100, or -1 when the formula field is missing.
    int Load(TaggedFile* file);
    // A calculation compartment of a datalogger file; the caller applies the formula afterwards.
    int LoadFromOstro(TaggedFile* compartment);
    using Publisher::Load;
    using Publisher::Save;

    // ---- Subscriber ----
    // Registers the publisher part with the data manager.
    int Initialize() override;
    int OnSubscribed(DataHandle* handle) override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle* handle) override;
    void Notify(DataHandle*, int) override {}
    void DescriptionChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle* handle) override;

    // ---- Publisher ----
    int DeleteDataSet(DataStore* dataSet) override;
    int GetKind() override { return PublisherKind::Calculation; }
    void GetDisplayName(WString& out) override;

    // ---- MathModel ----
    double Evaluate(double x, char* ok) override;

    // ---- Compiler host and inline evaluation ----
    VariableUse ResolveVariable(const WString& name, ProgramToken& token) override;
    int BuildGroup(const ProgramToken* program, WString& message) override;
    int BuildFunction(int code, const double* constants, int constantCount, int dataInput, WString& message) override;
    double EvaluateInline(double x, char* ok) override { return Evaluate(x, ok); }
    double GetVariableNumber(int index) override;

private:
    void RemoveUnused();
    void BindVariables();
    int CheckCycles();
    int CountMeasuredInputs() const;
    int BuildTransforms(WString& msg);
    ExpressionTransform* BuildExpressionTransform(const ProgramToken* program, WString& msg);
    int FollowFinalTransform(const DataSetStyleTable* styles);
    int EvaluateDirectly();
    int FillRange(const CalcVariableInfo& range, DataStore* table);
    void SetMessageText(unsigned id, const WString& arg);
    // The unit of the formula's result from its variables' units; false when it cannot be told.
    bool ResultUnits(std::u16string& out) const;
    // The result column takes the calculation's name and its formula's unit, unless the user named it.
    void NameResultColumn(const WString& previousName, bool compiled);
    void EndSubscriptionsToMe(bool keepOneEach);
    Publisher* InputPublisher(int dataInput, DataStore** dataSet);

    uint8_t localized = 0;
    WString formula;
    WString programText;
    WString message;
    CalcVariableInfo variables[kVariableSlots];
    Transform* helpers[kMaxHelpers] = {};
    int32_t angleUnit = kAngleRadians;
    int32_t alignmentMode = kAlignInterpolate;
    uint8_t directlyEvaluable = 0;
    ExpressionTransform* finalTransform = nullptr;
    CalcSyntax syntax;
    WString columnName;  // the result column's name and unit as this calculation last gave them
    WString columnUnits;
    std::optional<WString> settledFormula;  // the formula as read from a file, its column as saved

    // Outputs of the transforms of the compilation under way (data input 10 + k reads output k).
    std::vector<Transform*> outputs;
};

// The named constant's item body of the experiment file. Save answers the file's error state; Load
// makes a new constant through the data manager (-1 when it cannot), reads the body into it and
// answers a file error below 100, else 0.
int SaveCalculatorConstant(CalculatorConstant* constant, TaggedFile* file);
int LoadCalculatorConstant(TaggedFile* file, CalculatorConstant** out = nullptr);
