// Calculated columns: formulas of the calculator language evaluated on every read over their input (one
// column, or a group of the columns they read), or sampled as a model over an x range.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fw/measurement/calc_language.h"
#include "fw/measurement/data_source.h"

namespace fw {

// Presents a formula as an ordinary two-column data source whose values are worked out when they
// are read. CalculatedDataSource handles the reading side: it takes rows from its input, or steps
// through a model range, and leaves the arithmetic to the virtual Evaluate. LoggerCalculation
// supplies that arithmetic from a token program compiled out of the expression text, and records
// which sources and formulas the text refers to. A formula has to be compiled before its values
// mean anything, and again when something it refers to changes.
class DataSourceGroup;

// A sensor whose built-in formulas read its measurements by name.
class CalcSensorContext {
public:
    virtual ~CalcSensorContext() = default;
    // The result tells whether the name is known; the id comes back through the reference.
    virtual bool FindMeasurement(const WString& name, uint32_t& id) = 0;
};

class CalculatedDataSource : public LoggerDataSource {
public:
    CalculatedDataSource();
    ~CalculatedDataSource() override;

    uint16_t GetCurrentRun() override;
    bool IsSampled() override;
    bool HasRun(uint16_t run) override;
    void SetXRange(float min, float max, float step, int32_t count) override;
    XRange GetXRange() override;
    bool ListRuns(GuiStringList& list) override;
    WString GetRunLabel(uint16_t column, uint16_t run) override;
    WString GetColumnName(uint16_t column, uint16_t run) override;
    WString GetColumnUnits(uint16_t column, uint16_t run) override;
    bool ListLinkedSources(uint16_t column, GuiStringList& list) override;
    bool IsTimeBased(uint16_t run) override;
    bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) override;
    int32_t GetLastIndex(uint16_t run) override;
    int32_t FindIndex(uint16_t run, float x) override;
    int32_t FindIndexEx(uint16_t run, float x, int32_t unused, int32_t mode) override;
    // Two columns, x and the calculated value, however many columns the input has.
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t run) override;
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override;
    bool GetLastPoint(uint16_t run, float* row) override;
    bool IsLive() override;

    // Works on one row of the input, which must hold values at least up to index maxInput_. The
    // error and the x value are handed back through the pointers.
    virtual float Evaluate(const float* row, int32_t* error, float* xOut) = 0;
    // Derivative, smooth and period keep earlier values in their tokens, so a result can depend on
    // the rows evaluated before it. The history has to be cleared before rows that do not continue
    // the previous ones.
    virtual void ClearHistory() = 0;
    virtual int32_t GetWindow() = 0;

    LoggerDataSource* input() const { return input_; }
    uint32_t xColumn() const { return xColumn_; }
    const XRange& defaultModelRange() const { return defaultRange_; }

protected:
    // Needed because a derived class may reach protected members only through its own type, not
    // through a plain CalculatedDataSource.
    friend class LoggerCalculation;
    void MakeModelRangeValid();

    // Starts with a step of 0, which could never advance through a range, unlike a plain XRange
    // with its step of 1.
    XRange modelRange_{0, 0, 0, 0};
    // The four values belong together: 10 / 0.005 = 2000 steps. Changing one means changing the
    // count or step to match.
    XRange defaultRange_{0, 10.0f, 0.005f, 2000};
    WString expression_;
    LoggerDataSource* input_ = nullptr;
    uint32_t xColumn_ = 0;
    bool xy_ = false;
    uint32_t maxInput_ = 0;  // highest input index the program reads
    // 100 rows of the input's columns; sized at each read.
    std::vector<float> rowBuffer_;
};

class LoggerCalculation : public CalculatedDataSource {
public:
    // With `registered` false the formula stays out of the global list until InsertFormula puts it
    // there.
    LoggerCalculation(bool localeDecimal, bool registered, CalcSensorContext* sensor = nullptr);
    ~LoggerCalculation() override;

    uint32_t SetText(const WString& text);
    uint32_t Compile();
    WString GetExpression() const { return expression_; }
    uint32_t GetMessage(WString& message) const;
    void SetAngleMode(int32_t mode);
    int32_t angleMode() const { return angleMode_; }
    LoggerCalculation* FindOrCreateFormula(const WString& name);
    void ReleaseInputs();
    // A source that is going away: when this formula reads it, it keeps no pointer to it and reads x
    // until it is compiled again.
    void ForgetSource(const LoggerDataSource* gone);
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    float Evaluate(const float* row, int32_t* error, float* xOut) override;
    void ClearHistory() override;
    int32_t GetWindow() override { return window_; }

    bool failed() const { return failed_ != 0; }
    bool defined() const { return defined_ != 0; }
    bool constant() const { return constant_ != 0; }
    // Meaningful only while constant() is true; otherwise it may just be the initial 0.
    float constantValue() const { return constantValue_; }
    bool drivesOutputs() const { return drivesOutputs_ != 0; }
    const std::vector<CalcToken>& program() const { return program_; }
    const std::vector<LoggerDataSource*>& referencedSources() const { return referencedSources_; }
    const std::vector<LoggerCalculation*>& referencedFormulas() const { return referencedFormulas_; }
    const std::vector<uint32_t>& measurementIds() const { return measurementIds_; }
    bool needsRecompile() const { return needsRecompile_ != 0; }
    // How often this formula was compiled: dependents are recompiled once per edit.
    uint32_t compileCount() const { return compileCount_; }

    static void RecompileAll();
    static void DeleteAll();
    static void RunOutputs(bool start);
    // Returns a reference, not a copy, so a loop over it must not create, insert or delete
    // formulas on the way.
    static const std::vector<LoggerCalculation*>& Formulas();
    // An unregistered formula put into the global list at `index` (appended when beyond).
    static void InsertFormula(LoggerCalculation* formula, size_t index);

private:
    // The compile steps are free functions that need the private state: Parse turns the expression
    // into postfix text, and CompileTokens and EvaluateConstant both take that text as input.
    friend bool Parse(LoggerCalculation& calc, WString& postfix, WString& message);
    friend int CompileTokens(LoggerCalculation& calc, const WString& postfix, WString& message);
    friend float EvaluateConstant(LoggerCalculation& calc, const WString& postfix);
    friend struct CalcParser;
    friend struct CalcCompiler;

    void RecompileDependents();
    void RecompileDependentsOf(LoggerCalculation* changed);
    bool DependsOn(const LoggerCalculation* target) const;
    char16_t Decimal() const;

    std::vector<uint32_t> measurementIds_;
    uint8_t localeDecimal_;
    WString message_;
    // 0 also before the first compile, so failed() being false does not show that there is a
    // usable program; needsRecompile_ starts at 1 for that reason.
    uint32_t failed_ = 0;
    int32_t angleMode_ = 2;
    int32_t reservedValue_ = 1;
    uint8_t defined_ = 0;
    uint8_t constant_ = 0;
    float constantValue_ = 0;
    uint8_t visited_ = 0;
    uint8_t needsRecompile_ = 1;
    int32_t window_ = 0;
    // Constants are stored as raw float bits: 0.5 is an entry of type kTypeConstant with value
    // 0x3F000000. The entries also hold the history, so replacing the program discards it.
    std::vector<CalcToken> program_;
    std::vector<LoggerCalculation*> referencedFormulas_;
    // Plain pointers that do not keep the sources alive. A source being destroyed has to be passed
    // to ForgetSource, or this list and input_ could be left pointing to freed memory.
    std::vector<LoggerDataSource*> referencedSources_;
    CalcSensorContext* sensor_;
    uint8_t drivesOutputs_ = 0;
    uint8_t outputsArmed_ = 0;
    uint32_t outputPosition_ = 0;
    bool registered_;
    DataSourceGroup* ownGroup_ = nullptr;
    uint32_t compileCount_ = 0;
};

bool Parse(LoggerCalculation& calc, WString& postfix, WString& message);
int CompileTokens(LoggerCalculation& calc, const WString& postfix, WString& message);
float EvaluateConstant(LoggerCalculation& calc, const WString& postfix);

}  // namespace fw
