// Calculated columns and formulas: compile state, the global list, dependents, and reading values.
#include "fw/measurement/calculation.h"

#include <algorithm>
#include <cstddef>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/group.h"
#include "measurement_state.h"
#include "platform/text.h"

namespace fw {

using namespace texts;

namespace {

// Turns parsed formulas into readable data columns. A calculated source delivers pairs of x and
// value: with an input it pulls rows from it and evaluates each one, without an input it steps
// through a model range. The formula class fills that source from text. Compile turns text into a
// token program, ReadPoints runs it through Evaluate, and changes spread to readers by way of the
// formula list held in the shared measurement state. That list also decides which formulas drive
// outputs, and dependents are found by scanning what each listed formula refers to.
constexpr uint16_t kLiveRun = 0xFFFF;
// Bounds the stack buffers in GetRange and RunOutputs as well as one read from the input. Window
// rows count against it: a request for 100 points with a window of 10 still fetches 100 rows, not
// 110.
constexpr uint32_t kMaxRowsRead = 100;

// Empty text passes, so "=2+3" is accepted as an unnamed formula with the expression "2+3".
bool IsValidName(const WString& text) {
    for (char16_t c : text.View())
        if (!(platform::IsAlpha(c) || platform::IsDigit(c) || c == u' ')) return false;
    return true;
}

WString Trim(WString s) {
    s.TrimLeft();
    s.TrimRight();
    return s;
}

}  // namespace

// ---- the data-source side

CalculatedDataSource::CalculatedDataSource() {
    // DependsOn tests this kind before it tries the cast to a formula.
    kind_ = kSourceCalculation;
    ::NumberFormat f;
    f.SetNotation(NotationSignificant);
    f.SetSignificantDigits(3);
    SetNumberFormat(f, 0);
    SetNumberFormat(f, 1);
}

CalculatedDataSource::~CalculatedDataSource() = default;

void CalculatedDataSource::MakeModelRangeValid() {
    // A step of zero marks a range that is not set. A caller that passes step 0 to SetXRange
    // therefore gets the default range on the next read.
    if (modelRange_.step == 0) modelRange_ = defaultRange_;
}

// Without an input the source is a model, which has no runs; this getter and the ones below then
// return fixed answers.
uint16_t CalculatedDataSource::GetCurrentRun() { return input_ ? input_->GetCurrentRun() : 0; }
bool CalculatedDataSource::IsSampled() { return input_ ? input_->IsSampled() : false; }
bool CalculatedDataSource::HasRun(uint16_t run) { return input_ ? input_->HasRun(run) : false; }
bool CalculatedDataSource::ListRuns(GuiStringList& list) { return input_ ? input_->ListRuns(list) : false; }

void CalculatedDataSource::SetXRange(float min, float max, float step, int32_t count) {
    // Zero for both min and max asks for the standard range: 0 to 10 in steps of 0.01, which makes
    // 1000 points. Otherwise step and count are stored as given and not checked against each
    // other.
    if (min != 0 || max != 0)
        modelRange_ = XRange{min, max, step, count};
    else
        modelRange_ = XRange{0, 10.0f, 0.01f, 1000};
}

XRange CalculatedDataSource::GetXRange() {
    MakeModelRangeValid();
    return modelRange_;
}

WString CalculatedDataSource::GetRunLabel(uint16_t column, uint16_t run) {
    return input_ ? input_->GetRunLabel(column, run) : WString(GetUiText(kTextModel));
}

WString CalculatedDataSource::GetColumnName(uint16_t column, uint16_t run) {
    if (column == 0) return input_ ? input_->GetColumnName(uint16_t(xColumn_), run) : WString(GetUiText(kTextX));
    return GetName().IsEmpty() ? expression_ : GetName();
}

WString CalculatedDataSource::GetColumnUnits(uint16_t column, uint16_t run) {
    if (column == 0) return input_ ? input_->GetColumnUnits(uint16_t(xColumn_), run) : WString();
    return GetUnits();
}

bool CalculatedDataSource::ListLinkedSources(uint16_t, GuiStringList&) { return false; }

bool CalculatedDataSource::IsTimeBased(uint16_t run) {
    // Time can only come from the input's first column; a formula plotted against another column
    // is not time based.
    return input_ && xColumn_ == 0 ? input_->IsTimeBased(run) : false;
}

// Writes up to count pairs of x and value to rows, which must hold 2 * count floats. The caller
// passes position back unchanged to continue, and a false result means that this call gave no
// points.
bool CalculatedDataSource::ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) {
    got = 0;
    if (!rows || count == 0) return false;
    if (!input_) {
        MakeModelRangeValid();
        // The sum is done in 64 bits so a large position cannot wrap. At position 950 with count
        // 100 and 1000 model points, 50 are left; a position past the end gives 0 instead of a
        // negative number.
        const int64_t end = std::min<int64_t>(int64_t(position) + count, modelRange_.count);
        const int64_t n = std::max<int64_t>(end - int64_t(position), 0);
        // Sized so that an index up to maxInput_ stays inside the row; slots other than x read as
        // zero.
        std::vector<float> row(std::max<uint32_t>(maxInput_ + 1, 2), 0.0f);
        // x is worked out afresh from position on each call, so rounding from the repeated
        // additions below does not build up from block to block.
        float x = float(position) * modelRange_.step + modelRange_.min;
        for (int64_t i = 0; i < n; ++i) {
            row[0] = x;
            int32_t error = 0;
            rows[2 * i] = x;
            rows[2 * i + 1] = Evaluate(row.data(), &error, nullptr);
            x += modelRange_.step;
        }
        position += uint32_t(n);
        got = uint16_t(n);
        return got != 0;
    }
    const uint16_t columns = input_->GetColumnCount();
    if (columns == 0) return false;
    const int32_t window = GetWindow();
    // Windowed formulas need extra rows before their first point: one point with a window of 4
    // asks for 5 rows.
    const uint32_t want = std::min<uint32_t>(uint32_t(count) + uint32_t(std::max(window, 0)), kMaxRowsRead);
    // Room for 100 rows of whatever the input delivers (a group of 20 columns and x is 2100 floats).
    if (rowBuffer_.size() < size_t(want) * columns) rowBuffer_.resize(size_t(want) * columns);
    // The input advances this copy. The real position is set at the end, because rows may have to
    // be read again.
    uint32_t from = position;
    uint16_t read = 0;
    if (!input_->ReadPoints(from, run, rowBuffer_.data(), uint16_t(want), read) || read == 0) return false;
    // Reads overlap by the window, so history left from an earlier call would count those rows
    // twice.
    if (window) ClearHistory();
    uint32_t produced = 0, evaluated = 0;
    for (uint32_t r = 0; r < read && produced < count; ++r) {
        const float* row = &rowBuffer_[size_t(r) * columns];
        int32_t error = 0;
        float x = row[0];
        // Evaluate may replace x as well as give the value, so x is stored only afterwards.
        const float value = Evaluate(row, &error, &x);
        ++evaluated;
        if (error) continue;
        rows[2 * produced] = x;
        rows[2 * produced + 1] = value;
        ++produced;
    }
    got = uint16_t(produced);
    // The next read starts after the rows used here, less those that warm the window up again; a row
    // that gave no point is not read twice (counting points alone would repeat the last rows).
    position += std::max<int64_t>(int64_t(evaluated) - window, int64_t(produced));
    return got != 0;
}

int32_t CalculatedDataSource::GetLastIndex(uint16_t run) {
    if (!input_) {
        MakeModelRangeValid();
        return modelRange_.count;
    }
    const int32_t last = input_->GetLastIndex(run), window = GetWindow();
    // Steps back by the window so that a read from here has its warm-up rows: last 50 with a
    // window of 10 gives 40, and the rows from 40 to 50 yield the final point.
    return last > window ? last - window : last;
}

int32_t CalculatedDataSource::FindIndex(uint16_t run, float x) {
    if (input_) return xy_ ? 0 : input_->FindIndex(run, x);
    MakeModelRangeValid();
    const XRange& r = modelRange_;
    if (x <= r.min) return 0;
    if (x > r.max) return r.count;
    // The checks above leave x between min and max, so the divisor is positive. For 0 to 10 with
    // 1000 points, x = 2.5 gives 250.
    return int32_t((x - r.min) * float(r.count) / (r.max - r.min));
}

int32_t CalculatedDataSource::FindIndexEx(uint16_t run, float x, int32_t unused, int32_t mode) {
    if (input_) return input_->FindIndexEx(run, x, unused, mode);
    MakeModelRangeValid();
    const XRange& r = modelRange_;
    if (r.max == r.min) return 0;
    // Unlike FindIndex this does not clamp: on a range of 0 to 10 with 1000 points, x = 12 gives
    // 1200.
    return int32_t((x - r.min) / (r.max - r.min) * float(r.count));
}

int32_t CalculatedDataSource::GetCount(uint16_t run) {
    if (!input_) {
        MakeModelRangeValid();
        return modelRange_.count;
    }
    // The first rows only fill the window, so they are not counted; 8 rows with a window of 10
    // give 0.
    return std::max(input_->GetCount(run) - GetWindow(), 0);
}

bool CalculatedDataSource::GetRange(uint16_t column, uint16_t run, float& min, float& max) {
    if (!input_) {
        MakeModelRangeValid();
        if (column == 0) {
            min = modelRange_.min;
            max = modelRange_.max;
            return true;
        }
    } else {
        input_->GetRange(uint16_t(xColumn_), run, min, max);
        if (column == 0) return true;
        if (input_->GetCount(run) <= 0) return true;
    }
    // Started inside out so the first point sets both ends. If no point turns up, min is returned
    // above max.
    float lo = 1e30f, hi = -1e30f;
    float points[2 * kMaxRowsRead];
    uint32_t position = 0;
    uint16_t got = 0;
    // The value range is not cached: each call evaluates the whole run again, block by block.
    while (ReadPoints(position, run, points, uint16_t(kMaxRowsRead), got)) {
        for (uint16_t i = 0; i < got; ++i) {
            lo = std::min(lo, points[2 * i + 1]);
            hi = std::max(hi, points[2 * i + 1]);
        }
    }
    min = lo;
    max = hi;
    return true;
}

bool CalculatedDataSource::GetLastPoint(uint16_t run, float* row) {
    const bool sampling = Hooks().isSampling && Hooks().isSampling();
    // While sampling, the newest row is taken straight from the input and evaluated on top of the
    // existing history, with no ClearHistory and no reread of the window.
    if (input_ && (run == kLiveRun || sampling)) {
        std::vector<float> in(std::max<uint16_t>(input_->GetColumnCount(), 2), 0.0f);
        if (!input_->GetLastPoint(run, in.data())) return false;
        int32_t error = 0;
        float x = in[0];
        const float value = Evaluate(in.data(), &error, &x);
        row[0] = x;
        row[1] = value;
        return error == 0;
    }
    uint32_t position = uint32_t(GetLastIndex(run));
    uint16_t got = 0;
    return ReadPoints(position, run, row, 1, got);
}

bool CalculatedDataSource::IsLive() { return input_ && !xy_ ? input_->IsLive() : false; }

// ---- formulas

const std::vector<LoggerCalculation*>& LoggerCalculation::Formulas() { return Measurement().formulas; }

// A formula already in the list is left where it is. Once listed, it is deleted by DeleteAll, so
// it must come from new.
void LoggerCalculation::InsertFormula(LoggerCalculation* formula, size_t index) {
    auto& list = Measurement().formulas;
    if (!formula || std::find(list.begin(), list.end(), formula) != list.end()) return;
    formula->registered_ = true;
    // An index past the end appends.
    list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), formula);
}

LoggerCalculation::LoggerCalculation(bool localeDecimal, bool registered, CalcSensorContext* sensor)
    : localeDecimal_(localeDecimal ? 1 : 0), sensor_(sensor), registered_(registered) {
    if (registered) Measurement().formulas.push_back(this);
}

LoggerCalculation::~LoggerCalculation() {
    MeasurementState& m = Measurement();
    // Taken out of both lists first, so neither RunOutputs nor a dependents scan can meet a
    // formula that is being destroyed.
    for (auto* list : {&m.formulas, &m.outputFormulas}) {
        auto it = std::find(list->begin(), list->end(), this);
        if (it != list->end()) list->erase(it);
    }
    // Readers of this formula let go of it when the base forgets the source.
    ReleaseInputs();
}

// Compares gone by address only and never calls into it. A formula that read it loses its program,
// and Evaluate then passes x through until the next compile.
void LoggerCalculation::ForgetSource(const LoggerDataSource* gone) {
    if (input_ == gone) input_ = nullptr;
    const bool reads =
        std::find(referencedFormulas_.begin(), referencedFormulas_.end(), gone) != referencedFormulas_.end() ||
        std::find(referencedSources_.begin(), referencedSources_.end(), gone) != referencedSources_.end();
    if (!reads) return;
    ReleaseInputs();
    program_.clear();
    // ReleaseInputs clears the source references but not these.
    referencedFormulas_.clear();
    needsRecompile_ = 1;
}

char16_t LoggerCalculation::Decimal() const {
    if (localeDecimal_ && Hooks().localeDecimal) return Hooks().localeDecimal();
    return u'.';
}

// Splits at the first equals sign: "Gain = 2*a" gives the name "Gain" and the expression "2*a".
// Without one, plain letters, digits and spaces become a name, and anything else an expression. If
// the left side cannot be a name, as in "a+b=3", it becomes the expression and the rest is
// dropped.
uint32_t LoggerCalculation::SetText(const WString& text) {
    const int equals = text.FindChar(u'=');
    WString name, expression;
    if (equals < 0) {
        if (IsValidName(text))
            name = text;
        else
            expression = text;
    } else {
        const WString left = text.Left(equals);
        if (IsValidName(left)) {
            name = left;
            expression = text.MidToEnd(equals + 1);
        } else {
            expression = left;
        }
    }
    SetName(Trim(name));
    expression_ = Trim(expression);
    Compile();
    // RecompileDependents relies on these flags. Clearing them all and then setting this one lets
    // each dependent compile once and stops a circle from coming back here.
    for (LoggerCalculation* f : Formulas()) f->visited_ = 0;
    visited_ = 1;
    RecompileDependents();
    needsRecompile_ = 0;
    return failed_;
}

// Returns 1 on failure, with the reason in message_. A failed formula keeps no program and no
// inputs. Dependents are not touched; callers that need them updated call RecompileDependents
// afterwards.
uint32_t LoggerCalculation::Compile() {
    ++compileCount_;
    WString postfix;
    failed_ = Parse(*this, postfix, message_) ? 1 : 0;
    program_.clear();
    if (failed_) {
        defined_ = 0;
        constant_ = 0;
        // Formula references stay, so a failed formula that still lists another one is compiled
        // again when that one changes.
        ReleaseInputs();
        if (message_.IsEmpty()) message_ = FormatMessage(kTextCompilationFailed, {});
    } else {
        if (constant_) constantValue_ = EvaluateConstant(*this, postfix);
        if (CompileTokens(*this, postfix, message_)) {
            if (message_.IsEmpty()) message_ = FormatMessage(kTextCompilationFailed, {});
            failed_ = 1;
            program_.clear();
            ReleaseInputs();
        } else {
            message_ = FormatMessage(kTextCalculationIsComplete, {});
        }
    }
    needsRecompile_ = 0;
    return failed_;
}

uint32_t LoggerCalculation::GetMessage(WString& message) const {
    message = message_;
    return failed_;
}

void LoggerCalculation::SetAngleMode(int32_t mode) {
    // Anything up to 1 becomes mode 1 and anything above becomes 2. The default range changes with
    // it, but a model range that already has a step is not affected.
    angleMode_ = mode <= 1 ? 1 : 2;
    defaultRange_.min = 0;
    defaultRange_.max = angleMode_ == 1 ? 1000.0f : 10.0f;
}

// Returns the first formula with exactly this name. Otherwise it appends a new one with an empty
// expression to the global list, so code that may reach this must not walk the list with
// iterators.
LoggerCalculation* LoggerCalculation::FindOrCreateFormula(const WString& name) {
    for (LoggerCalculation* f : Formulas())
        if (f->GetName() == name) return f;
    auto* f = new LoggerCalculation(false, true, nullptr);
    f->SetName(name);
    f->angleMode_ = angleMode_;
    f->Compile();
    f->needsRecompile_ = 0;
    return f;
}

void LoggerCalculation::ReleaseInputs() {
    if (ownGroup_) {
        DataSourceGroup* group = ownGroup_;
        // Cleared before the delete, so a call back into ReleaseInputs while the group is
        // destroyed cannot delete it twice. Only this group is owned; other inputs are just
        // pointed to.
        ownGroup_ = nullptr;
        if (input_ == group) input_ = nullptr;
        delete group;
    }
    input_ = nullptr;
    referencedSources_.clear();
}

// Searches everything this formula reads, directly or through others. The seen list ends the
// search when references form a circle. Asking about the formula itself is true only if it is in
// such a circle: if A reads B and B reads A, A depends on A.
bool LoggerCalculation::DependsOn(const LoggerCalculation* target) const {
    std::vector<const LoggerCalculation*> seen{this};
    std::vector<const LoggerCalculation*> todo{this};
    while (!todo.empty()) {
        const LoggerCalculation* f = todo.back();
        todo.pop_back();
        auto visit = [&](const LoggerCalculation* r) {
            if (!r) return false;
            if (r == target) return true;
            if (std::find(seen.begin(), seen.end(), r) == seen.end()) {
                seen.push_back(r);
                todo.push_back(r);
            }
            return false;
        };
        for (LoggerCalculation* r : f->referencedFormulas_)
            if (visit(r)) return true;
        for (LoggerDataSource* s : f->referencedSources_)
            if (s->kind() == kSourceCalculation && visit(dynamic_cast<const LoggerCalculation*>(s))) return true;
    }
    return false;
}

// The caller must have reset visited_ on the listed formulas and set it on this one.
void LoggerCalculation::RecompileDependents() {
    // By index: compiling may create formulas, which are appended.
    auto& list = Measurement().formulas;
    for (size_t i = 0; i < list.size(); ++i) {
        LoggerCalculation* q = list[i];
        if (q->visited_) continue;
        const bool reads =
            std::find(q->referencedFormulas_.begin(), q->referencedFormulas_.end(), this) !=
                q->referencedFormulas_.end() ||
            std::find(q->referencedSources_.begin(), q->referencedSources_.end(), this) != q->referencedSources_.end();
        if (!reads) continue;
        // Set before compiling and recursing, otherwise two formulas that read each other would
        // recurse without end.
        q->visited_ = 1;
        q->Compile();
        q->RecompileDependents();
    }
}

void LoggerCalculation::RecompileAll() {
    auto& list = Measurement().formulas;
    // All inputs are let go before the first compile, so no formula holds on to old sources while
    // others are rebuilt.
    for (LoggerCalculation* f : list) f->ReleaseInputs();
    for (size_t i = 0; i < list.size(); ++i) {
        LoggerCalculation* f = list[i];
        f->Compile();
        // Reset for each formula, so one may compile several times. That makes list order
        // harmless: if B reads A but stands before it, B is compiled again after A.
        for (LoggerCalculation* g : list) g->visited_ = 0;
        f->visited_ = 1;
        f->RecompileDependents();
        f->needsRecompile_ = 0;
    }
}

// The destructor removes each formula from the list, which is what ends the loop.
void LoggerCalculation::DeleteAll() {
    while (!Measurement().formulas.empty()) delete Measurement().formulas.back();
}

// Call with start true to collect the output formulas and rewind them, then with false repeatedly
// while sampling. Each such call continues from the formula's own position and reads at most 100
// input rows.
void LoggerCalculation::RunOutputs(bool start) {
    MeasurementState& m = Measurement();
    if (start) {
        m.outputFormulas.clear();
        for (LoggerCalculation* f : m.formulas) {
            if (f->drivesOutputs_) m.outputFormulas.push_back(f);
            f->outputsArmed_ = 0;
            f->outputPosition_ = 0;
        }
        return;
    }
    const uint16_t run = m.hooks.samplingRun ? m.hooks.samplingRun() : 0;
    float points[2 * kMaxRowsRead];
    for (size_t i = 0; i < m.outputFormulas.size(); ++i) {
        LoggerCalculation* f = m.outputFormulas[i];
        // Armed only around this read, so reads made for display or ranges evaluate the same
        // program without driving outputs. The points themselves are discarded.
        f->outputsArmed_ = 1;
        uint16_t got = 0;
        f->ReadPoints(f->outputPosition_, run, points, uint16_t(kMaxRowsRead), got);
        f->outputsArmed_ = 0;
    }
}

// Needs at least one value in row. The constant and empty-program paths leave error untouched, so
// callers set it to 0 first.
float LoggerCalculation::Evaluate(const float* row, int32_t* error, float* xOut) {
    if (xOut) *xOut = row[0];
    if (constant_) return constantValue_;
    if (program_.empty()) return row[0];
    return EvaluateProgram(*this, program_, row, error, xOut, outputsArmed_ != 0);
}

// History lives in the tokens, so all readers of this formula share it.
void LoggerCalculation::ClearHistory() {
    for (CalcToken& t : program_) t.history.clear();
}

}  // namespace fw
