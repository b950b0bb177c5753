// Calculation: applying a formula (naming, parsing, binding, compiling, direct evaluation), following
// the final transform's data sets, and the item bodies of calculations and constants.
#include "datamodel/calculator/Calculation.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/calculator/ExpressionTransform.h"
#include "datamodel/calculator/Transform.h"
#include "datamodel/manager/UiServices.h"
#include "VeltrixTexts.h"

namespace {
// FillRange widens a range narrower than this, so that the end never lies a smaller distance from
// the start before rounding.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
// The smallest step FillRange accepts as usable. It is ten times kTiny, so a range widened by
// kTiny alone is still too narrow to be stepped through, whatever its count.
constexpr double kSmallestStep = 2.220446049250313e-15;

// Item body of a calculation.
constexpr uint16_t kTagFormula = 1;
// One such record is written per variable. Tags 1001 to 1014 live inside that record, while the
// formula, the angle unit, the variable name and the alignment stand beside it in the
// calculation's own body. The numbers are part of the stored format, so changing one makes Load
// miss fields that were saved under it.
constexpr uint16_t kTagVariable = 1000;
constexpr uint16_t kTagKind = 1001;
constexpr uint16_t kTagName = 1002;
constexpr uint16_t kTagPublisherName = 1003;
constexpr uint16_t kTagPublisherKey = 1004;
constexpr uint16_t kTagRun = 1005;
constexpr uint16_t kTagBound = 1006;
constexpr uint16_t kTagValue = 1007;
// Read but not written by Save: Load turns to it when a variable's record holds no number format.
constexpr uint16_t kTagOldDigits = 1008;
constexpr uint16_t kTagText = 1009;
// Shared by two kinds: a range keeps its limits under this tag and the next, and a CalcVarKept
// variable keeps extra1 and extra2 there. The kind must therefore be read first.
constexpr uint16_t kTagFrom = 1010;
constexpr uint16_t kTagTo = 1011;
constexpr uint16_t kTagCount = 1012;
constexpr uint16_t kTagConstantName = 1013;
constexpr uint16_t kTagConstantKey = 1014;
constexpr uint16_t kTagAngle = 1015;
constexpr uint16_t kTagVariableName = 1016;
constexpr uint16_t kTagAlignment = 1017;

// Item body of a named constant.
constexpr uint16_t kConstName = 1;
constexpr uint16_t kConstKey = 2;
constexpr uint16_t kConstDisplayName = 3;
constexpr uint16_t kConstUnits = 4;
// Read as a double by LoadCalculatorConstant, unlike kTagOldDigits, which is read as an integer.
constexpr uint16_t kConstOldDigits = 5;
constexpr uint16_t kConstDescription = 6;
constexpr uint16_t kConstValue = 7;

// Datalogger calculation compartment.
constexpr uint16_t kOstroFormula = 1;
constexpr uint16_t kOstroLocalized = 3;
constexpr uint16_t kOstroAngle = 4;
constexpr uint16_t kOstroAlignment = 5;

bool SameText(const WString& a, const char16_t* b) { return CompareText(a.c_str(), b) == 0; }

// A 32-bit number of whatever integer type the writer chose: a typed read of the wrong type would
// stop the whole record with a sticky error.
bool ReadAnyInt(TaggedFile* file, uint16_t tag, int32_t* out) {
    // When the field cannot be read, *out is left untouched, so callers keep the setting they had.
    int64_t v = 0;
    if (file->ReadInteger(tag, &v, 1, TaggedFile::IntegerRead::kRawFirst) != 0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Builds a usable format from a bare number of digits, for records that carry no complete number
// format and for the default range variable.
void DefaultDigits(NumberFormat& format, int32_t digits) {
    format.SetNotation(NotationFixed);
    format.SetDigits(digits);
}

WString FormatNumber(NumberFormat& format, double v) {
    WString s;
    format.FormatValue(s, v);
    return s;
}
}  // namespace

// ---------------------------------------------------------------- construction

Calculation::Calculation(int localizedSymbols) : Subscriber(), Publisher(0), syntax(localizedSymbols != 0) {
    // Kept beside the syntax object because SetFormula must know later whether the locale's
    // symbols have to be refreshed before parsing.
    localized = localizedSymbols ? 1 : 0;
    SetOwnPublisher(this);
    SetOwner(this);
    // Dimension 0 is the time; set directly, SetDimension would mark the experiment modified.
    ChannelMeasurementInfo& time = dimensions[0];
    CopyText(time.name, 128, LoadResString(veltrix_texts::kTextTime).c_str());
    CopyText(time.units, 128, LoadResString(veltrix_texts::kTextSeconds).c_str());
    time.upperLimit = 0;
    time.lowerLimit = 0;
    time.resolution = 0.0001;
    time.kind = 1;
}

// The inputs have to go while the object is still whole: unsubscribing passes this calculation to
// its publishers, and the helper transforms are owned through the slots here.
Calculation::~Calculation() { ReleaseInputs(); }

int Calculation::Initialize() { return Register(); }

// ---------------------------------------------------------------- variables

int Calculation::GetVariableCount() const {
    // The list is packed: the first empty slot ends it, so a gap would hide the variables behind
    // it. RemoveUnused and SetVariable both keep to this rule.
    int n = 0;
    while (n < kMaxVariables && variables[n].kind != CalcVarEmpty) ++n;
    return n;
}

// Copies the entry out, so changes the caller makes take effect only through SetVariable. An index
// equal to the count is accepted too and reads the slot after the last variable.
int Calculation::GetVariable(int index, CalcVariableInfo* out) const {
    if (index < 0 || index > GetVariableCount() || !out) return -1;
    *out = variables[index];
    return 0;
}

int Calculation::SetVariable(int index, const CalcVariableInfo* in) {
    // An index equal to the count appends a variable. A larger one is refused, because it would
    // leave an empty slot in between and the new entry would not be counted.
    if (index < 0 || index > GetVariableCount() || index >= kMaxVariables || !in) return -1;
    CalcVariableInfo& v = variables[index];
    v = *in;
    // A variable that reads this very calculation is not tied to one of its data sets. SetFormula
    // refuses such a variable later, through CheckCycles.
    if (v.kind == CalcVarMeasurement && v.publisher == static_cast<Publisher*>(this)) v.dataSet = nullptr;
    // The result's first column takes over the description and number format of the measurement's
    // first column, so the calculation is shown against the same quantity as its input.
    if (v.kind == CalcVarMeasurement && v.publisher && v.publisher != static_cast<Publisher*>(this)) {
        ChannelMeasurementInfo d0{};
        if (v.publisher->GetDimension(0, &d0) == 0) {
            d0.numberFormat = v.publisher->GetFormat(0);
            SetDimension(0, &d0);
        }
    }
    return 0;
}

bool Calculation::AddVariable(const WString& name) {
    // A known name is only marked as used and keeps its kind, value and binding. That is how a
    // number or a range set for a variable survives an edit of the formula around it.
    int i = FindVariable(name);
    if (i >= 0) {
        variables[i].used = 1;
        return true;
    }
    int n = GetVariableCount();
    // With a full table the name is refused and nothing is changed.
    if (n >= kMaxVariables) return false;
    CalcVariableInfo& v = variables[n];
    v = CalcVariableInfo{};
    v.kind = CalcVarUnbound;
    v.name = name;
    v.used = 1;
    return true;
}

// Compares the names exactly as stored, brackets included. BindVariables instead strips the
// brackets and uses CompareText, so the two can disagree about whether names match.
int Calculation::FindVariable(const WString& name) const {
    int n = GetVariableCount();
    for (int i = 0; i < n; ++i)
        if (variables[i].name.View() == name.View()) return i;
    return -1;
}

// Closes the gaps left by names the formula no longer has. With used flags 1, 0, 1 the third entry
// moves to slot 1 and slot 2 is cleared. Indices change here, so this must run before compiling,
// which stores variable indices in the program tokens.
void Calculation::RemoveUnused() {
    int n = GetVariableCount();
    int to = 0;
    for (int i = 0; i < n; ++i) {
        if (!variables[i].used) continue;
        // The target index never runs ahead of the source index, so no entry is overwritten before
        // it has been moved.
        if (to != i) variables[to] = variables[i];
        ++to;
    }
    for (int i = to; i < kVariableSlots; ++i) variables[i] = CalcVariableInfo{};
}

// ---------------------------------------------------------------- helper transforms

int Calculation::AddHelperTransform(Transform* transform) {
    // On success the slot owns the transform and ReleaseInputs deletes it. On -1, for a null
    // pointer or when no slot is free, ownership stays with the caller.
    if (!transform) return -1;
    for (Transform*& slot : helpers) {
        if (slot) continue;
        slot = transform;
        ChannelSensorInfo info{};
        transform->GetDescription(&info);
        // Helpers carry the calculation's own source key, so they are filed under the same source
        // as the calculation they work for.
        if (info.sourceKey != GetSourceKey()) {
            info.sourceKey = GetSourceKey();
            transform->SetDescription(&info);
        }
        return 0;
    }
    return -1;
}

int Calculation::GetHelperCount() const {
    int n = 0;
    for (Transform* t : helpers)
        if (t) ++n;
    return n;
}

// Undoes what BuildTransforms set up. The order matters: subscriptions and the borrowed parent may
// point at the final transform, so both are let go before the helpers are deleted.
void Calculation::ReleaseInputs() {
    for (DataHandle& h : handles) {
        if (!h.publisher) continue;
        Publisher* p = h.publisher;
        p->Unsubscribe(this, &h);
        h = DataHandle{};
    }
    ReleaseParent();
    // The final transform was added last and reads the earlier ones: delete from the end.
    for (int i = kMaxHelpers - 1; i >= 0; --i) {
        Transform* t = helpers[i];
        // The slot is emptied before the delete, so code that walks the helpers while the
        // transform is being destroyed does not meet a dying one.
        helpers[i] = nullptr;
        delete t;
    }
    // finalTransform and outputs only refer to transforms owned by the helper slots, so they have
    // to be dropped together with them.
    finalTransform = nullptr;
    outputs.clear();
}

// Walks the calculation's own subscribers: with keepOneEach each keeps its first subscription,
// changed to follow every data set, and loses the others; else each is given the first data set
// when its subscription has none.
void Calculation::EndSubscriptionsToMe(bool keepOneEach) {
    struct Pair {
        Subscriber* subscriber;
        DataHandle* handle;
        bool first;
    };
    // The subscriptions are copied out first and changed afterwards, so the walk along the lists
    // is over before ChangeSubscription can alter them. At most kMaxSubscriptions are handled.
    Pair pairs[kMaxSubscriptions];
    int count = 0;
    for (SubscriptionEntry* head = NextSubscriber(nullptr); head && count < kMaxSubscriptions;
         head = NextSubscriber(head)) {
        // The outer loop goes from subscriber to subscriber, the inner one through the entries of
        // one subscriber, so first is true once for each of them.
        bool first = true;
        for (SubscriptionEntry* e = head; e && count < kMaxSubscriptions; e = Publisher::NextSubscription(e)) {
            pairs[count++] = Pair{e->subscriber, e->handle, first};
            first = false;
        }
    }
    for (int i = 0; i < count; ++i) {
        Pair& p = pairs[i];
        // An earlier change in this loop may have led to this handle being moved or ended, so it
        // is checked again before use.
        if (p.handle->publisher != static_cast<Publisher*>(this)) continue;
        if (keepOneEach) {
            if (p.first)
                p.subscriber->ChangeSubscription(p.handle, this, nullptr);
            else
                p.subscriber->ChangeSubscription(p.handle, nullptr, nullptr);
        } else if (!p.handle->dataSet) {
            if (DataStore* first = GetDataSet(0)) p.subscriber->ChangeSubscription(p.handle, this, first);
        }
    }
}

// The common way out when a formula cannot be used. Subscribers stay attached to the calculation
// but are turned to follow every data set before its own result table is deleted, so their
// subscriptions do not name a table that is going away.
void Calculation::Detach() {
    ReleaseInputs();
    EndSubscriptionsToMe(true);
    if (DataStore* table = FindDataSet(RunNumber::RunIndependent)) DeleteDataSet(table);
}

// ---------------------------------------------------------------- applying a formula

void Calculation::SetMessageText(unsigned id, const WString& arg) {
    // The text is loaded as it stands when arg is empty and formatted with arg otherwise, so a
    // text with a place for an argument needs a non-empty one.
    message.Empty();
    if (arg.IsEmpty())
        message.LoadString(id);
    else
        message.FormatId(id, arg.c_str());
}

// Takes either a bare expression or a name, the assignment sign and an expression. Every failure
// after parsing starts goes through Detach, except a failed start of the direct result table, and
// the outcome is left in message for the caller to show.
int Calculation::SetFormula(const WString& text) {
    // 1. Name and formula.
    const char16_t assign = syntax.Symbols().Char(CalcSymbolSet::Assignment);
    // The split is at the first assignment sign; when the symbol set has none, the whole text is
    // the formula. If the sign is '=', "Speed = a*2" gives at = 6, the name "Speed" and the
    // formula "a*2", with the blanks around the sign dropped.
    int at = assign ? text.FindChar(assign) : -1;
    WString f;
    // Taken before SetName can replace it: NameResultColumn compares the column's name with the
    // old one to see whether it still follows the calculation.
    const WString previousName(description.name);
    if (at >= 0) {
        f = text.MidToEnd(at + 1);
        int lead = 0;
        while (lead < f.GetLength() && (f[lead] == u' ' || f[lead] == u'\t')) ++lead;
        f = f.MidToEnd(lead);
        WString name = text.Left(at);
        int end = name.GetLength();
        while (end > 0 && (name[end - 1] == u' ' || name[end - 1] == u'\t')) --end;
        name = name.Left(end);
        // An empty name before the sign leaves the present name in place.
        if (!name.IsEmpty() && name.View() != std::u16string_view(description.name)) SetName(name);
    } else {
        f = text;
    }
    formula = f;
    // The first of two calls. The name needs no compiled formula, so a renamed calculation gets
    // its column name even if the formula then fails.
    NameResultColumn(previousName, false);

    // 2. The locale's decimal separator may have changed since the calculation was made.
    if (localized) syntax.RefreshLocale();

    // 3. Parse; the parser marks the names it meets.
    for (CalcVariableInfo& v : variables) v.used = 0;
    programText.Empty();
    message.Empty();
    int parsed = syntax.Parse(formula, programText, message, this);

    // 4, 5.
    RemoveUnused();
    // Assumes that results will come from the final transform's data sets. BuildTransforms
    // switches this off again when the formula turns out to need no measured data.
    SetBorrowing(1);

    // 6.
    if (parsed != 0) {
        Detach();
        return kFormulaError;
    }

    // 7. Names.
    BindVariables();

    // 8. A formula may not read its own result.
    if (int bad = CheckCycles(); bad >= 0) {
        SetMessageText(veltrix_texts::kTextFormulaSelfReference, variables[bad].name);
        Detach();
        return kFormulaError;
    }

    // 9.
    int n = GetVariableCount();
    // BindVariables leaves a name it cannot match as CalcVarUnbound. The message names the first
    // of these, and nothing is compiled.
    for (int i = 0; i < n; ++i) {
        if (variables[i].kind == CalcVarUnbound) {
            SetMessageText(veltrix_texts::kTextFormulaUnbound, variables[i].name);
            Detach();
            return kFormulaError;
        }
    }

    // 10. Compile.
    WString compilerMessage;
    int built = BuildTransforms(compilerMessage);
    if (built != 0) {
        Detach();
        // A negative result means the formula compiled but there was no data set to follow; a
        // positive one means compiling failed. The two get different messages and return codes.
        if (built < 0) {
            SetMessageText(veltrix_texts::kTextNoResultDataSet, WString());
            return kNoResultDataSet;
        }
        if (!compilerMessage.IsEmpty())
            message = compilerMessage;
        else
            SetMessageText(veltrix_texts::kTextCompileFailed, WString());
        return kFormulaError;
    }

    NameResultColumn(previousName, true);  // the unit, now that the variables are bound

    // 11. Results arrive as data.
    if (!directlyEvaluable) {
        // Nothing is computed here: samples come through ReceiveData from the final transform that
        // FollowFinalTransform has subscribed to.
        SetMessageText(veltrix_texts::kTextFromMeasurements, WString());
        return kFormulaOk;
    }

    // 12, 13.
    return EvaluateDirectly();
}

// ---------------------------------------------------------------- the result column

namespace {
// One value of the unit walk: a unit ("" for a pure number), an unknown one, or a group's start.
struct UnitSlot {
    // An empty unit with known set is a pure number. That is not the same as known being false,
    // which spreads through sums, products and quotients to the end.
    bool known = true;
    bool mark = false;
    std::u16string unit;
};

UnitSlot UnknownUnit() { return UnitSlot{false, false, {}}; }

// The way two units are joined is taken from a text resource, so it is not fixed in this code.
UnitSlot ComposedUnit(unsigned text, const std::u16string& a, const std::u16string& b) {
    WString out;
    out.FormatId(text, a.c_str(), b.c_str());
    return UnitSlot{true, false, out.ToU16()};
}

// A pure number takes the other side's unit, so "V" plus a plain offset stays "V". Two different
// units have no common result, and as they are compared as text, "m" plus "cm" is unknown as well.
UnitSlot SumUnit(const UnitSlot& a, const UnitSlot& b) {
    if (!a.known || !b.known) return UnknownUnit();
    if (a.unit.empty()) return b;
    if (b.unit.empty() || a.unit == b.unit) return a;
    return UnknownUnit();
}

UnitSlot ProductUnit(const UnitSlot& a, const UnitSlot& b) {
    if (!a.known || !b.known) return UnknownUnit();
    if (a.unit.empty()) return b;
    if (b.unit.empty()) return a;
    return ComposedUnit(veltrix_texts::kTextUnitProduct, a.unit, b.unit);
}

// Equal units cancel to a pure number, while a pure number divided by "s" is written with "1" as
// the numerator. Division by a pure number keeps the unit of a.
UnitSlot QuotientUnit(const UnitSlot& a, const UnitSlot& b) {
    if (!a.known || !b.known) return UnknownUnit();
    if (b.unit.empty()) return a;
    if (a.unit == b.unit) return UnitSlot{};
    return ComposedUnit(veltrix_texts::kTextUnitQuotient, a.unit.empty() ? u"1" : a.unit, b.unit);
}
}  // namespace

// Runs the parsed program as a stack machine, with units in place of values. On false, out is
// unchanged and the caller leaves the column's unit alone.
bool Calculation::ResultUnits(std::u16string& out) const {
    const UnitSlot time{true, false, std::u16string(Dimension(0).units)};
    std::vector<UnitSlot> stack;
    auto pop = [&stack]() {
        // A group's start is never taken off here, so an operator with too few operands gets an
        // unknown unit instead of reaching into the surrounding group.
        if (stack.empty() || stack.back().mark) return UnknownUnit();
        UnitSlot top = stack.back();
        stack.pop_back();
        return top;
    };
    WString text;
    uint8_t kind = 0;
    for (const char16_t* p = programText.c_str();;) {
        p = syntax.NextToken(p, kind, text);
        if (kind == CalcTokenEnd) break;
        switch (kind) {
            case CalcTokenOpen: stack.push_back(UnitSlot{true, true, {}}); break;
            case CalcTokenClose: {
                // The group's one value replaces its mark. For a sum of two voltages in brackets
                // the stack goes from mark, V, V to mark, V and then to V. If the mark is not
                // directly below the value, the program is not understood and the walk gives up.
                const UnitSlot inner = pop();
                if (stack.empty() || !stack.back().mark) return false;
                stack.back() = inner;
                break;
            }
            case CalcTokenNumber: stack.push_back(UnitSlot{}); break;
            case CalcTokenVariable: {
                int i = FindVariable(text);
                // A bracketed name that is not found is tried once more without its last
                // character.
                if (i < 0 && text.GetLength() > 1 && text.GetAt(0) == u'[')
                    i = FindVariable(text.Left(text.GetLength() - 1));
                const CalcVariableInfo* v = i >= 0 ? &variables[i] : nullptr;
                if (!v) return false;
                switch (v->kind) {
                    case CalcVarMeasurement:
                        // A measurement without a publisher stands for time throughout this class.
                        // A reference to this calculation itself has no known unit, since its unit
                        // is what is being worked out.
                        if (!v->publisher)
                            stack.push_back(time);
                        else if (v->publisher == static_cast<const Publisher*>(this))
                            stack.push_back(UnknownUnit());
                        else
                            stack.push_back(UnitSlot{true, false, std::u16string(v->publisher->Dimension(1).units)});
                        break;
                    case CalcVarConstant:
                        if (v->constant)
                            stack.push_back(UnitSlot{true, false, std::u16string(v->constant->dimension.units)});
                        else
                            stack.push_back(UnknownUnit());
                        break;
                    case CalcVarNumber:
                    case CalcVarRange:
                    case CalcVarFitX:
                    case CalcVarFitParameter: stack.push_back(UnitSlot{}); break;
                    // These kinds must leave the stack as it is, to match ResolveVariable, which
                    // adds no token for them.
                    case CalcVarReserved:
                    case CalcVarKept: break;  // no value of its own
                    default: stack.push_back(UnknownUnit()); break;
                }
                break;
            }
            case CalcTokenPlus:
            case CalcTokenMinus: {
                const UnitSlot b = pop(), a = pop();
                stack.push_back(SumUnit(a, b));
                break;
            }
            case CalcTokenTimes: {
                const UnitSlot b = pop(), a = pop();
                stack.push_back(ProductUnit(a, b));
                break;
            }
            case CalcTokenDivide: {
                // The right operand lies on top, so b is taken first. Swapping the two pops would
                // turn the quotient upside down.
                const UnitSlot b = pop(), a = pop();
                stack.push_back(QuotientUnit(a, b));
                break;
            }
            case CalcTokenPower:
            case CalcTokenGreater:
            case CalcTokenLess: {
                const UnitSlot b = pop(), a = pop();
                const bool plain = a.known && b.known && a.unit.empty() && b.unit.empty();
                // Comparisons give a pure number whatever they compare. A power needs both sides
                // to be pure, because the exponent's value is not known here: "m" to the power of
                // 2 comes out as unknown, not as a squared unit.
                stack.push_back(kind != CalcTokenPower || plain ? UnitSlot{} : UnknownUnit());
                break;
            }
            case CalcTokenFunction: {
                const int code = CalcSyntax::LookupFunction(text);
                const int arity = FunctionArity(code, nullptr);
                std::vector<UnitSlot> args(static_cast<size_t>(std::max(arity, 0)));
                // Arguments come off the stack last one first, so they are filled in from the end.
                // The last argument is then treated as the data whose unit the result may keep.
                for (int a = arity - 1; a >= 0; --a) args[static_cast<size_t>(a)] = pop();
                const UnitSlot data = args.empty() ? UnitSlot{} : args.back();
                switch (code) {
                    case CalcAbs:
                    case CalcNeg:
                    case CalcMin:
                    case CalcMax:
                    case CalcAvg:
                    case CalcStddev:
                    case CalcSum:
                    case CalcSmooth:
                    case CalcLast:
                    case CalcAmplitude:
                    case CalcLimit:
                    case CalcFilter:
                    case CalcPeakamp:
                    case CalcChgfilter:
                    case CalcTimefilter:
                    case CalcFirst:
                    case CalcAvgfilter: stack.push_back(data); break;
                    // Differentiating divides by the unit of time and integrating multiplies by
                    // it. With time in "s", data in "m" gives m over s for the first and the
                    // product of m and s for the second.
                    case CalcDerivative: stack.push_back(QuotientUnit(data, time)); break;
                    case CalcIntegral: stack.push_back(ProductUnit(data, time)); break;
                    case CalcTimeof:
                    case CalcPeriod: stack.push_back(time); break;
                    case CalcSqrt:
                    case CalcPow:
                    case CalcMod: {
                        bool plain = true;
                        // These change the unit in a way that is not followed here, so the result
                        // is known only when the arguments are pure numbers.
                        for (const UnitSlot& a : args) plain = plain && a.known && a.unit.empty();
                        stack.push_back(plain ? UnitSlot{} : UnknownUnit());
                        break;
                    }
                    default:
                        // Angle functions, logarithms, counts and logical results are taken as
                        // pure numbers whatever the argument's unit. The tests rely on the order
                        // of the function codes, so a code inserted between the named limits falls
                        // under this rule too.
                        if (code == CalcPi || code == CalcE || (code >= CalcSin && code <= CalcLog) ||
                            (code >= CalcArcsin && code <= CalcArctan) || code == CalcCount || code == CalcRandom ||
                            code == CalcInrange || (code >= CalcAnd && code <= CalcLess))
                            stack.push_back(UnitSlot{});
                        else
                            stack.push_back(UnknownUnit());
                        break;
                }
                break;
            }
            default: return false;
        }
    }
    // A complete program leaves exactly one value. An open group, a leftover operand or an unknown
    // unit means there is no unit to offer.
    if (stack.size() != 1 || stack.back().mark || !stack.back().known) return false;
    out = stack.back().unit;
    return true;
}

void Calculation::NameResultColumn(const WString& previousName, bool compiled) {
    // A calculation read from a file keeps its column as saved until its formula or name is changed.
    if (settledFormula && settledFormula->View() == formula.View() &&
        previousName.View() == std::u16string_view(description.name))
        return;
    // From here on the saved column is no longer protected, even if the saved formula is entered
    // again later.
    settledFormula.reset();
    // Without a second dimension there is no result column to name.
    if (GetDimensionCount() < 2) return;
    ChannelMeasurementInfo column{};
    if (GetDimension(1, &column) != 0) return;
    bool changed = false;
    // The name follows the calculation's while it is the one it was given (or the new calculation's "y").
    const std::u16string_view name(column.name);
    // A name that differs from all of these is taken to have been chosen for the column itself and
    // is kept when the calculation is renamed.
    bool givenName = name.empty() || name == LoadResString(veltrix_texts::kTextNewCalculationY).View() ||
                     name == previousName.View() || name == columnName.View();
    // A calculation made from a data set starts with that data's column.
    for (int i = 0; i < GetVariableCount() && !givenName; ++i) {
        const CalcVariableInfo& v = variables[i];
        if (v.kind == CalcVarMeasurement && v.publisher && v.publisher != static_cast<const Publisher*>(this) &&
            v.publisher->GetDimensionCount() > 1)
            givenName = name == std::u16string_view(v.publisher->Dimension(1).name);
    }
    if (givenName && description.name[0] && name != std::u16string_view(description.name)) {
        CopyText(column.name, 128, description.name);
        changed = true;
    }
    if (givenName) columnName = WString(description.name);
    std::u16string units;
    // The unit is asked for only in the second call, since ResultUnits reads the bound publishers
    // and constants. When it finds none, the column keeps the unit it has.
    if (compiled && ResultUnits(units)) {
        const std::u16string_view now(column.units);
        if ((now.empty() || now == columnUnits.View() || now == units) && now != units) {
            CopyText(column.units, 128, units.c_str());
            changed = true;
        }
        if (now.empty() || now == columnUnits.View() || now == units) columnUnits = WString(units.c_str());
    }
    // SetDimension marks the experiment as modified, so it is not called when name and unit stay
    // the same.
    if (!changed) return;
    column.numberFormat = GetFormat(1);
    SetDimension(1, &column);
}

// Ties unbound names to what they stand for, from near to far: the time, a constant and then a
// publisher under the calculation's own source key, then constants without a source key, then
// publishers of any source. The first match wins, and names that match nothing stay unbound for
// SetFormula to report.
void Calculation::BindVariables() {
    DataManager* dm = DataManager::Get();
    const int key = GetSourceKey();
    int n = GetVariableCount();
    for (int i = 0; i < n; ++i) {
        CalcVariableInfo& v = variables[i];
        // A constant that went away is looked up again by name.
        if (v.kind == CalcVarConstant && !v.constant) v.kind = CalcVarUnbound;
        if (v.kind != CalcVarUnbound) continue;

        WString bare = v.name;
        bare.Remove(u'[');
        bare.Remove(u']');
        // The time is recognised only when the name starts with a bracket. Without one, the same
        // words are looked up like an ordinary name.
        if (v.name.GetAt(0) == u'[' && SameText(bare, u"Time (s)")) {
            v.kind = CalcVarMeasurement;
            v.publisher = nullptr;
            v.dataSet = nullptr;
            v.bound = 1;
            continue;
        }
        // Without a data manager the time is the one name that can be bound.
        if (!dm) continue;
        if (CalculatorConstant* c = dm->FindConstant(key, bare)) {
            v.kind = CalcVarConstant;
            v.constant = c;
            continue;
        }
        Publisher* found = nullptr;
        for (Publisher* p = dm->NextPublisher(nullptr, key); p; p = dm->NextPublisher(p, key)) {
            if (SameText(bare, p->Description().variableName)) {
                found = p;
                break;
            }
        }
        // The wider search is skipped for a calculation whose key is None, as its first search
        // already covered constants under that key. It is also more generous with publishers: the
        // variable name, the plain name or the display name may match.
        if (!found && key != SourceKey::None) {
            if (CalculatorConstant* c = dm->FindConstant(SourceKey::None, bare)) {
                v.kind = CalcVarConstant;
                v.constant = c;
                continue;
            }
            for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p && !found;
                 p = dm->NextPublisher(p, SourceKey::Any)) {
                // An empty name would match a publisher whose own name is empty, so it is not
                // searched for.
                if (bare.IsEmpty()) break;
                WString display;
                p->GetDisplayName(display);
                if (SameText(bare, p->Description().variableName) || SameText(bare, p->Description().name) ||
                    SameText(bare, display.c_str()))
                    found = p;
            }
        }
        if (found) {
            v.kind = CalcVarMeasurement;
            v.publisher = found;
            // No particular data set is chosen, which makes the variable follow the publisher as a
            // whole.
            v.dataSet = nullptr;
            v.bound = 1;
        }
    }
}

// Returns the index of the first variable that leads back to this calculation, or -1. If A reads B
// and B reads A, then for A it is the index of B. It has to run before compiling, so that no
// transform is subscribed into a ring.
int Calculation::CheckCycles() {
    Publisher* self = this;
    int n = GetVariableCount();
    for (int i = 0; i < n; ++i) {
        const CalcVariableInfo& v = variables[i];
        if (v.kind != CalcVarMeasurement || !v.publisher) continue;
        if (v.publisher == self || v.publisher->DependsOn(self, true)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- compiling

CalcCompileHost::VariableUse Calculation::ResolveVariable(const WString& name, ProgramToken& token) {
    // Called while the program is compiled, to turn a name into a token. An unknown name and a
    // constant that has gone away are both reported as Unbound, and the token is then left as it
    // was.
    int i = FindVariable(name);
    if (i < 0) return Unbound;
    const CalcVariableInfo& v = variables[i];
    switch (v.kind) {
        case CalcVarReserved:
        case CalcVarKept: return AddNothing;
        case CalcVarNumber: token = ProgramToken::Number(v.number.value); return AddToken;
        case CalcVarConstant:
            if (!v.constant) return Unbound;
            token = ProgramToken::Constant(v.constant);
            return AddToken;
        // The token carries the variable's index at first. BuildExpressionTransform later replaces
        // it with the place of the value in the sample.
        case CalcVarMeasurement: token = ProgramToken::Input(i); return AddToken;
        case CalcVarRange:
        case CalcVarFitX: token = ProgramToken::Independent(); return AddToken;
        // A fit parameter refers to this calculation and its index, not to a number, unlike
        // CalcVarNumber, whose value goes into the token.
        case CalcVarFitParameter: token = ProgramToken::Calculation(this, i); return AddToken;
        default: return Unbound;
    }
}

Publisher* Calculation::InputPublisher(int dataInput, DataStore** dataSet) {
    *dataSet = nullptr;
    // Input numbers share one range: those below kMaxVariables are variables, and kMaxVariables +
    // k is the k-th transform output. A null result can also mean the time, which has no
    // publisher.
    if (dataInput >= 0 && dataInput < kMaxVariables) {
        const CalcVariableInfo& v = variables[dataInput];
        if (v.kind != CalcVarMeasurement) return nullptr;
        *dataSet = v.dataSet;
        return v.publisher;
    }
    int k = dataInput - kMaxVariables;
    if (k >= 0 && k < static_cast<int>(outputs.size())) return outputs[k];
    return nullptr;
}

int Calculation::BuildGroup(const ProgramToken* program, WString& msg) {
    // The limit is checked before anything is built. The returned number is the new output's place
    // in the scheme that InputPublisher reads.
    if (static_cast<int>(outputs.size()) >= kMaxTransformOutputs) return -1;
    ExpressionTransform* t = BuildExpressionTransform(program, msg);
    if (!t) return -1;
    outputs.push_back(t);
    return kMaxVariables + static_cast<int>(outputs.size()) - 1;
}

int Calculation::BuildFunction(int code, const double* constants, int constantCount, int dataInput, WString&) {
    if (static_cast<int>(outputs.size()) >= kMaxTransformOutputs) return -1;
    DataStore* ds = nullptr;
    Publisher* input = InputPublisher(dataInput, &ds);
    if (!input) return -1;
    Transform* t = CreateFunctionTransform(code, constants, constantCount);
    if (!t) return -1;
    // The steps run in this order and stop at the first failure. Handing over to the helper slots
    // comes last, so whenever one of them fails the transform is still owned here and can be
    // deleted.
    if (t->Initialize() != 0 || t->SubscribeAll(input, ds) != 0 || AddHelperTransform(t) != 0) {
        delete t;
        return -1;
    }
    outputs.push_back(t);
    return kMaxVariables + static_cast<int>(outputs.size()) - 1;
}

ExpressionTransform* Calculation::BuildExpressionTransform(const ProgramToken* program, WString& msg) {
    if (!program) return nullptr;
    int length = 0;
    while (length < kMaxProgramTokens && program[length].kind != ProgramEnd) ++length;
    // No end token within the limit: the program is refused instead of being read further.
    if (length >= kMaxProgramTokens) return nullptr;
    // A copy with its end token included, because the loop below rewrites the input numbers and
    // the caller's program is constant.
    std::vector<ProgramToken> code(program, program + length + 1);

    struct Input {
        Publisher* publisher;
        DataStore* dataSet;
    };
    std::vector<Input> inputs;
    bool usesTime = false;
    for (ProgramToken& t : code) {
        if (t.kind != ProgramDataInput) continue;
        DataStore* ds = nullptr;
        Publisher* p = nullptr;
        if (t.index < kMaxVariables) {
            if (t.index < 0 || variables[t.index].kind != CalcVarMeasurement) return nullptr;
            p = variables[t.index].publisher;
            ds = variables[t.index].dataSet;
            if (!p) {
                // Places in the sample: 0 is the time, and the measured values follow from 1.
                t.index = 0;  // the sample's time
                usesTime = true;
                continue;
            }
        } else {
            p = InputPublisher(t.index, &ds);
            if (!p) return nullptr;
        }
        if (p->GetKind() == PublisherKind::Calculation) {
            Calculation* other = dynamic_cast<Calculation*>(p);
            // A calculation that needs no measured data is not subscribed to. Its formula is
            // evaluated in place through the token, so it does not take up one of the aligned
            // inputs.
            if (other && other->directlyEvaluable && other->finalTransform) {
                t = ProgramToken::Calculation(other, kCalcInlineIndex);
                continue;
            }
        }
        // A publisher and data set used twice count as one input. For a + b * a the inputs are a
        // and b, and the three tokens get the places 1, 2 and 1.
        int pos = -1;
        for (size_t k = 0; k < inputs.size(); ++k)
            if (inputs[k].publisher == p && inputs[k].dataSet == ds) pos = static_cast<int>(k);
        if (pos < 0) {
            inputs.push_back(Input{p, ds});
            pos = static_cast<int>(inputs.size()) - 1;
        }
        t.index = pos + 1;
    }
    // One sample carries the time and at most nine values: refuse what would not fit rather than
    // drop values.
    if (static_cast<int>(inputs.size()) > AlignerTransform::MaxInputs()) {
        SetMessageText(veltrix_texts::kTextTooManyInputs, WString());
        msg = message;
        return nullptr;
    }

    // Owned here until a helper slot takes it, so the early returns below delete it. An aligner
    // already handed over stays in its slot until ReleaseInputs.
    auto expression = std::make_unique<ExpressionTransform>(code.data(), angleUnit);
    if (expression->Initialize() != 0) return nullptr;

    // With neither inputs nor the time, the expression gets no subscription at all.
    // BuildTransforms recognises a directly evaluable formula by exactly that.
    if (inputs.empty()) {
        if (usesTime) {
            // Time alone follows the time base of the first live measurement.
            DataManager* dm = DataManager::Get();
            Publisher* base = nullptr;
            for (Publisher* p = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; p;
                 p = dm->NextPublisher(p, SourceKey::Any)) {
                if (p->GetSourceKey() >= SourceKey::FirstLiveSensor) {
                    base = p;
                    break;
                }
            }
            if (!base || expression->SubscribeAll(base, nullptr) != 0) return nullptr;
        }
    } else if (inputs.size() == 1) {
        // A single input needs no aligning, so the expression reads it directly.
        if (expression->SubscribeAll(inputs[0].publisher, inputs[0].dataSet) != 0) return nullptr;
    } else {
        // Several inputs are first brought together by an aligner, so the expression receives
        // their values in one sample. They are subscribed in the order of inputs, which is the
        // order the token places were given in.
        auto aligner = std::make_unique<AlignerTransform>(1, alignmentMode);
        if (aligner->Initialize() != 0) return nullptr;
        for (const Input& in : inputs)
            if (aligner->SubscribeAll(in.publisher, in.dataSet) != 0) return nullptr;
        // Comes after the last input is subscribed and before a data set is asked for, so the
        // aligner can offer its data sets to the expression.
        aligner->RecomputeAll(true);
        DataStore* first = nullptr;
        // An aligner that does not follow everything is read through its first data set. If it has
        // none, the expression has nothing to subscribe to.
        if (!aligner->FollowsAll()) {
            first = aligner->GetDataSet(0);
            if (!first) return nullptr;
        }
        AlignerTransform* a = aligner.get();
        if (AddHelperTransform(a) != 0) return nullptr;
        aligner.release();  // the helper slots own it now
        if (expression->SubscribeAll(a, first) != 0) return nullptr;
    }
    // Added after its aligner, because ReleaseInputs deletes from the last slot and the reader
    // must go before what it reads.
    if (AddHelperTransform(expression.get()) != 0) return nullptr;
    return expression.release();
}

int Calculation::BuildTransforms(WString& msg) {
    // 1. Styles of the data sets borrowed from the previous final transform survive recompiling.
    std::unique_ptr<DataSetStyleTable> styles;
    // Must happen before ReleaseInputs, which gives up the parent and deletes the helpers. The
    // parent's address is only compared with the helper slots, to make sure the borrowed sets come
    // from a transform of this calculation.
    Publisher* borrowedFrom = GetParent();
    bool fromHelper = false;
    for (Transform* t : helpers)
        if (t && static_cast<Publisher*>(t) == borrowedFrom) fromHelper = true;
    if (!OwnsDataSets() && fromHelper) {
        styles = std::make_unique<DataSetStyleTable>();
        for (int n = 0; n < kMaxDataSets && styles->count < 100; ++n) {
            DataStore* ds = GetDataSet(n);
            if (!ds) break;
            // Styles are kept by run number, as the data sets themselves will be replaced by those
            // of the new final transform.
            styles->runNumbers[styles->count] = ds->GetRunNumber();
            styles->styles[styles->count] = ds->Style();
            ++styles->count;
        }
    }

    // 2.
    ReleaseInputs();
    // Everything left from the previous formula is cleared first: compiling fills the helper slots
    // and outputs again, and output numbers count from the start of outputs.
    directlyEvaluable = 0;
    finalTransform = nullptr;
    msg.Empty();
    outputs.clear();

    // 3, 4.
    std::vector<ProgramToken> program;
    bool usesIndependent = false;
    // CompileFormula calls back into this object through ResolveVariable, BuildGroup and
    // BuildFunction, which add the inner transforms. The outermost expression is built afterwards,
    // so it takes a later slot than the transforms it reads.
    if (CompileFormula(syntax, programText, *this, program, msg, &usesIndependent) != 0) return 1;
    ExpressionTransform* last = BuildExpressionTransform(program.data(), msg);
    if (!last) return 1;
    finalTransform = last;

    // 5, 6. Nothing measured: evaluated directly into a data set of its own.
    if (static_cast<Subscriber*>(last)->CountSubscriptions(nullptr) == 0) {
        directlyEvaluable = 1;
        SetBorrowing(0);
        Subscriber::active = 0;
        return 0;
    }

    // 7.
    return FollowFinalTransform(styles.get());
}

int Calculation::FollowFinalTransform(const DataSetStyleTable* styles) {
    ExpressionTransform* last = finalTransform;
    // Colour and symbol are handed to the final transform before its data sets are borrowed, since
    // those are the sets that get shown.
    last->SetOwnColour(HasOwnColour(), GetOwnColour());
    last->SetOwnSymbol(HasOwnSymbol(), GetOwnSymbol());
    const bool all = last->FollowsAll();
    DataStore* one = nullptr;
    if (!all) {
        one = last->GetDataSet(0);
        if (!one) return -1;
    }
    // Borrow first: a borrowing publisher can begin only the data sets its parent has.
    BorrowDataSets(last, one, styles);
    Subscriber::active = all ? 1 : 0;
    // The subscription without a data set covers the transform as a whole, and the data sets
    // already there are then added one by one. FindEntry keeps a set from being subscribed twice.
    if (all) {
        if (Subscriber::Subscribe(last, nullptr) != 0) return -1;
        for (int n = 0; n < kMaxDataSets; ++n) {
            DataStore* ds = last->GetDataSet(n);
            if (!ds) break;
            if (!FindEntry(last, ds)) Subscriber::Subscribe(last, ds);
        }
    } else if (Subscriber::Subscribe(last, one) != 0) {
        return -1;
    }
    // Now that data sets can be borrowed, subscribers that were waiting without one are given the
    // first.
    EndSubscriptionsToMe(false);
    return 0;
}

// ---------------------------------------------------------------- direct evaluation

int Calculation::EvaluateDirectly() {
    DataStore* table = nullptr;
    // The result of a formula without measured data belongs to no run, so it goes into the
    // run-independent table, the one that Detach removes.
    if (BeginDataSet(RunNumber::RunIndependent, &table, nullptr) != 0 || !table) {
        SetMessageText(veltrix_texts::kTextNoResultDataSet, WString());
        return kNoResultDataSet;
    }
    table->SetModel(this);
    table->SetName(LoadResString(veltrix_texts::kTextModel));

    int n = GetVariableCount();
    // The first range variable decides: the formula is evaluated along it and gives a table.
    // Without a range it is evaluated once, at 0, and gives a single point.
    for (int i = 0; i < n; ++i)
        if (variables[i].kind == CalcVarRange) return FillRange(variables[i], table);

    char ok = 1;
    double value = Evaluate(0.0, &ok);
    // The point is added only if the evaluation left ok set.
    if (ok) {
        SampleRecord s{};
        s.valueCount = table->GetDimensionCount();
        s.values[0] = 0.0;
        s.values[1] = value;
        AddDataPoint(&s);
    }
    WString shown;
    if (NumberFormat* f = GetFormat(1)) f->FormatValue(shown, value);
    message.FormatId(veltrix_texts::kTextLabelValue, description.name, shown.c_str());
    return kFormulaOk;
}

// The range table: the points are from + i * step for i = 0 .. N, the last one exactly at the end of
// the range. Adding the step up would let rounding move the last point off the end, or past it so
// that it is lost.
int Calculation::FillRange(const CalcVariableInfo& range, DataStore* table) {
    uint32_t count = range.rangeCount > kMaxRangePoints ? kMaxRangePoints : range.rangeCount;
    double from = range.rangeFrom;
    double to = range.rangeTo;
    if (std::fabs(to - from) < kTiny) to = from + kTiny;
    // A count of 0 gives step 0 instead of a division by zero. From 0 to 10 with count 50, the
    // step is 0.2 and there are 51 points, from i = 0 to i = 50.
    double step = count ? (to - from) / count : 0.0;
    // A range that runs backwards has a negative step and is not regular: from 10 to 0 gives no
    // points at all. Equal limits of 5 give one point, as adding kTiny to 5 rounds back to 5.
    const bool regular = step >= kSmallestStep;  // also false for a NaN step
    // Without a usable step only the start remains, when it lies in the range.
    uint64_t points = regular ? static_cast<uint64_t>(count) + 1 : (from <= to ? 1 : 0);

    UiServices* ui = GetUiServices();
    int depth = 0;
    if (ui) ui->BeginProgress(LoadResString(veltrix_texts::kTextRangeProgress), 0, static_cast<int>(count), &depth);
    SampleRecord s{};
    s.valueCount = table->GetDimensionCount();
    // Counted in 64 bits, so that count + 1 cannot wrap around and leave the table empty.
    for (uint64_t i = 0; i < points; ++i) {
        double x = (regular && i == count) ? to : from + static_cast<double>(i) * step;
        char ok = 1;
        double value = Evaluate(x, &ok);
        // An x for which the formula has no valid value is left out, which makes a gap in the
        // table and does not end the loop.
        if (ok) {
            s.values[0] = x;
            s.values[1] = value;
            AddDataPoint(&s);
        }
        // A non-zero answer stops the filling. The points added so far stay, and the progress
        // display is still closed and subscribers are told.
        if (ui && ui->StepProgress(static_cast<int>(i + 1), 0) != 0) break;
    }
    if (ui) ui->EndProgress();
    NotifyDataSetChanged(table, nullptr);
    SetMessageText(veltrix_texts::kTextRangeFilled, WString());
    return kFormulaOk;
}

// Valid only after BuildTransforms has found the formula directly evaluable. Otherwise ok is
// cleared and the returned 0 must not be used; ok may be null in that case.
double Calculation::Evaluate(double x, char* ok) {
    if (directlyEvaluable && finalTransform) return finalTransform->Evaluate(x, ok);
    if (ok) *ok = 0;
    return 0.0;
}

double Calculation::GetVariableNumber(int index) {
    // An index outside the table reads as 0 instead of failing.
    if (index < 0 || index >= kMaxVariables) return 0.0;
    return variables[index].number.value;
}

// ---------------------------------------------------------------- subscriber and publisher

int Calculation::OnSubscribed(DataHandle* handle) {
    // Begins the result's data set for the same run at once. A subscription without a data set has
    // no run yet, so nothing is begun for it.
    if (handle && handle->dataSet) BeginDataSet(handle->dataSet->GetRunNumber(), nullptr, nullptr);
    return 0;
}

// The final transform has already applied the formula, so its sample is added as it arrives.
void Calculation::ReceiveData(DataHandle*, const SampleRecord* sample, bool) { AddDataPoint(sample); }

void Calculation::DataSetChanged(DataHandle* handle) {
    // The change is passed on to subscribers under the same run number; a subscription that names
    // no data set uses RunNumber::None.
    uint32_t run = (handle && handle->dataSet) ? handle->dataSet->GetRunNumber() : RunNumber::None;
    DataStore* out = nullptr;
    BeginDataSet(run, &out, nullptr);
    NotifyDataSetChanged(out, nullptr);
}

// Keeps a single subscription without a data set for each publisher. The one just changed stays
// and the others to the same publisher are ended, which keeps samples from being taken in twice.
void Calculation::OnSubscriptionChanged(DataHandle* handle) {
    if (!handle || !handle->publisher || handle->dataSet) return;
    for (DataHandle& h : handles) {
        if (&h == handle || h.publisher != handle->publisher || h.dataSet) continue;
        Subscriber::ChangeSubscription(&h, nullptr, nullptr);
    }
}

int Calculation::DeleteDataSet(DataStore* dataSet) {
    if (!dataSet || !HasDataSet(dataSet)) return -1;
    // Read before the delete, after which the data set may no longer exist. The run number is then
    // used to find the matching sets of the helpers, which would otherwise keep data for a run
    // that the result no longer has.
    const uint32_t run = dataSet->GetRunNumber();
    int r = Publisher::DeleteDataSet(dataSet);
    for (Transform* t : helpers) {
        if (!t) continue;
        if (DataStore* ds = t->FindDataSet(run)) t->DeleteDataSet(ds);
    }
    return r;
}

void Calculation::GetDisplayName(WString& out) {
    // A calculation filed under another source key is shown as an ordinary publisher. Otherwise
    // the name includes the formula, and the unit when the result column has one.
    if (GetSourceKey() != SourceKey::Calculation) {
        Publisher::GetDisplayName(out);
        return;
    }
    const char16_t* units = dimensions[1].units;
    if (units[0])
        out.FormatId(veltrix_texts::kTextCalculationSummaryUnits, description.name, formula.c_str(), units);
    else
        out.FormatId(veltrix_texts::kTextCalculationSummary, description.name, formula.c_str());
}

// ---------------------------------------------------------------- summary

void Calculation::Describe(WString& out) {
    // Starts with the name and formula; each variable then adds a line of its own, with the line
    // break in front, so the text does not end in an empty line.
    out.FormatId(veltrix_texts::kTextCalculationSummary, description.name, formula.c_str());
    int n = GetVariableCount();
    for (int i = 0; i < n; ++i) {
        CalcVariableInfo& v = variables[i];
        WString line;
        switch (v.kind) {
            case CalcVarNumber:
                line.FormatId(veltrix_texts::kTextLabelValue, v.name.c_str(),
                              FormatNumber(v.number.format, v.number.value).c_str());
                break;
            case CalcVarConstant:
                if (v.constant)
                    line.FormatId(veltrix_texts::kTextLabelValue, v.name.c_str(),
                                  FormatNumber(v.constant->GetFormat(), v.constant->GetValue()).c_str());
                else
                    line.FormatId(veltrix_texts::kTextLabelValue, v.name.c_str(),
                                  LoadResString(veltrix_texts::kTextComputed).c_str());
                break;
            case CalcVarMeasurement:
                // As elsewhere, no publisher means the time, and a publisher without a data set
                // means the whole of its data.
                if (!v.publisher)
                    line.FormatId(veltrix_texts::kTextLabelValue, v.name.c_str(), u"[Time (s)]");
                else if (v.dataSet)
                    line.FormatId(veltrix_texts::kTextVariableDataSet, v.name.c_str(), v.publisher->Description().name,
                                  v.dataSet->GetName().c_str());
                else
                    line.FormatId(veltrix_texts::kTextVariableAll, v.name.c_str(), v.publisher->Description().name);
                break;
            case CalcVarRange:
                line.FormatId(veltrix_texts::kTextVariableRange, v.name.c_str(),
                              FormatNumber(v.rangeStart.format, v.rangeFrom).c_str(),
                              FormatNumber(v.rangeStart.format, v.rangeTo).c_str(), static_cast<int32_t>(v.rangeCount));
                break;
            default:
                line.FormatId(veltrix_texts::kTextLabelValue, v.name.c_str(),
                              LoadResString(veltrix_texts::kTextComputed).c_str());
                break;
        }
        out += u"\r\n";
        out += line;
    }
}

// ---------------------------------------------------------------- persistence

int Calculation::Save(TaggedFile* file) {
    if (!file) return -1;
    // Bindings are stored as names, source keys and run numbers, never as pointers, so that Load
    // can look them up again. Results of the single writes are not checked; the file's error is
    // returned at the end.
    file->WriteText(kTagVariableName, description.variableName);
    file->WriteString(kTagFormula, formula);
    file->WriteInt(kTagAngle, angleUnit);
    file->WriteInt(kTagAlignment, alignmentMode);
    int n = GetVariableCount();
    for (int i = 0; i < n; ++i) {
        CalcVariableInfo& v = variables[i];
        TaggedFile child;
        if (child.Create(0, true) != 0) return -1;
        child.WriteInt(kTagKind, v.kind);
        child.WriteString(kTagName, v.name);
        // Three kinds carry a formatted number, each in a different member. The same choice is
        // made in Load, and the two must stay alike.
        FormattedText* ft = v.kind == CalcVarNumber  ? &v.number
                            : v.kind == CalcVarRange ? &v.rangeStart
                            : v.kind == CalcVarKept  ? &v.secondNumber
                                                     : nullptr;
        if (ft) {
            child.WriteDouble(kTagValue, ft->value);
            ft->format.Save(child);
            child.WriteString(kTagText, ft->text);
        }
        if (v.kind == CalcVarRange) {
            child.WriteDouble(kTagFrom, v.rangeFrom);
            child.WriteDouble(kTagTo, v.rangeTo);
            child.WriteHandle(kTagCount, v.rangeCount);
        } else if (v.kind == CalcVarKept) {
            child.WriteDouble(kTagFrom, v.extra1);
            child.WriteDouble(kTagTo, v.extra2);
        }
        // For the time no publisher name is written, and Load takes its absence as the time. A run
        // number of 0 stands for the whole publisher.
        if (v.kind == CalcVarMeasurement && v.publisher) {
            child.WriteText(kTagPublisherName, v.publisher->Description().variableName);
            child.WriteLong(kTagPublisherKey, v.publisher->GetSourceKey());
            child.WriteHandle(kTagRun, v.dataSet ? v.dataSet->GetRunNumber() : 0);
            child.WriteInt(kTagBound, v.bound);
        }
        if (v.kind == CalcVarConstant && v.constant) {
            child.WriteText(kTagConstantName, v.constant->GetVariableName());
            child.WriteLong(kTagConstantKey, v.constant->GetSourceKey());
        }
        file->WriteRecord(kTagVariable, child);
    }
    return file->GetFileError();
}

int Calculation::Load(TaggedFile* file) {
    if (!file) return -1;
    WString name;
    if (file->ReadString(kTagVariableName, name) == 0) CopyText(description.variableName, 32, name.c_str());
    // The one field that must be there. If it is missing without a file error, -1 is returned.
    if (file->ReadString(kTagFormula, formula) != 0) {
        int e = file->GetFileError();
        return e ? e : -1;
    }
    // Marks the column as saved, so NameResultColumn leaves its name and unit alone while formula
    // and name stay the same.
    settledFormula = formula;
    int32_t value = 0;
    // Fields that are missing leave the present settings unchanged.
    if (file->ReadInt(kTagAngle, &value) == 0) angleUnit = value;
    if (file->ReadInt(kTagAlignment, &value) == 0) alignmentMode = value;

    DataManager* dm = DataManager::Get();
    for (CalcVariableInfo& v : variables) v = CalcVariableInfo{};
    // Records are numbered from 1 and filled into the slots in order; the first missing one ends
    // the list. This restores the formula and its bindings, but builds no transforms.
    for (int k = 0; k < kMaxVariables; ++k) {
        TaggedFile* raw = nullptr;
        if (file->ReadRecord(kTagVariable, &raw, k + 1) != 0 || !raw) {
            delete raw;
            break;
        }
        std::unique_ptr<TaggedFile> child(raw);
        CalcVariableInfo& v = variables[k];
        int32_t kind = CalcVarUnbound;
        child->ReadInt(kTagKind, &kind);
        // A kind outside the known values becomes unbound, so it is looked up by name later. It
        // also keeps an empty kind from ending the variable list too early.
        if (kind <= CalcVarEmpty || kind > CalcVarFitParameter) kind = CalcVarUnbound;
        v.kind = kind;
        child->ReadString(kTagName, v.name);
        FormattedText* ft = kind == CalcVarNumber  ? &v.number
                            : kind == CalcVarRange ? &v.rangeStart
                            : kind == CalcVarKept  ? &v.secondNumber
                                                   : nullptr;
        if (ft) {
            child->ReadDouble(kTagValue, &ft->value);
            // A complete number format is preferred. Without one, a stored number of digits gives
            // a fixed notation, and without either the default format remains.
            TaggedFieldEntry entry;
            if (child->FindField(NumberFormat::kRecordTag, 1, &entry) == 0) {
                ft->format.Load(*child);
            } else {
                int32_t digits = 0;
                if (child->ReadInt(kTagOldDigits, &digits) == 0) DefaultDigits(ft->format, digits);
            }
            child->ReadString(kTagText, ft->text);
        }
        if (kind == CalcVarRange) {
            child->ReadDouble(kTagFrom, &v.rangeFrom);
            child->ReadDouble(kTagTo, &v.rangeTo);
            child->ReadHandle(kTagCount, &v.rangeCount);
        } else if (kind == CalcVarKept) {
            child->ReadDouble(kTagFrom, &v.extra1);
            child->ReadDouble(kTagTo, &v.extra2);
        }
        if (kind == CalcVarMeasurement) {
            WString pubName;
            // A record without a publisher name keeps a null publisher and so reads as the time.
            if (child->ReadString(kTagPublisherName, pubName) == 0) {
                int32_t key = 0;
                uint32_t run = 0;
                child->ReadLong(kTagPublisherKey, &key);
                child->ReadHandle(kTagRun, &run);
                child->ReadInt(kTagBound, &v.bound);
                v.publisher = dm ? dm->FindPublisher(key, pubName) : nullptr;
                // A measurement that is not there any more would read as time: bind the name anew.
                if (!v.publisher)
                    v.kind = CalcVarUnbound;
                else if (run)
                    v.dataSet = v.publisher->FindDataSet(run);
            }
        }
        if (kind == CalcVarConstant) {
            WString constName;
            int32_t key = 0;
            child->ReadString(kTagConstantName, constName);
            child->ReadLong(kTagConstantKey, &key);
            v.constant = dm ? dm->FindConstant(key, constName) : nullptr;
            // The name is kept, so BindVariables gets another chance to find the constant when the
            // formula is applied.
            if (!v.constant) v.kind = CalcVarUnbound;
        }
        // A broken variable record ends the loading, and the variables read before it stay in
        // place.
        int e = child->GetFileError();
        if (e) return e;
    }
    return file->GetFileError();
}

int Calculation::LoadFromOstro(TaggedFile* compartment) {
    if (!compartment) return -1;
    TaggedFieldEntry entry;
    formula.Empty();
    // The field's type is checked before it is read as text, and a field of another type leaves
    // the formula empty.
    if (compartment->FindField(kOstroFormula, 1, &entry) == 0 && (entry.type == kTfText || entry.type == kTfBytes))
        compartment->ReadString(kOstroFormula, formula);
    int32_t value = 0;
    if (ReadAnyInt(compartment, kOstroLocalized, &value)) {
        localized = value ? 1 : 0;
        // The symbols depend on the flag, so the syntax object is built anew whenever the flag is
        // read.
        syntax = CalcSyntax(localized != 0);
    }
    if (ReadAnyInt(compartment, kOstroAngle, &value)) angleUnit = value;
    if (ReadAnyInt(compartment, kOstroAlignment, &value)) alignmentMode = value;
    // Set before the default below is filled in, so a formula put there counts as changed and its
    // column is named in the normal way.
    settledFormula = formula;
    // A named calculation without a formula becomes a plain range: the formula is the variable
    // itself, running from 0 to 10 with a count of 50. Evaluated, that gives 51 points with a step
    // of 0.2 whose result equals x.
    if (formula.IsEmpty() && description.name[0]) {
        WString x = LoadResString(veltrix_texts::kTextOstroVariable);
        formula = x;
        for (CalcVariableInfo& v : variables) v = CalcVariableInfo{};
        CalcVariableInfo& v = variables[0];
        v.kind = CalcVarRange;
        v.name = x;
        v.rangeFrom = 0;
        v.rangeTo = 10;
        v.rangeCount = 50;
        DefaultDigits(v.rangeStart.format, 0);
    }
    return 0;
}

// ---------------------------------------------------------------- named constants

int SaveCalculatorConstant(CalculatorConstant* constant, TaggedFile* file) {
    if (!constant || !file) return -1;
    file->WriteText(kConstName, constant->description.variableName);
    file->WriteLong(kConstKey, constant->GetSourceKey());
    file->WriteText(kConstDisplayName, constant->description.name);
    file->WriteText(kConstUnits, constant->dimension.units);
    file->WriteText(kConstDescription, constant->description.description);
    file->WriteDouble(kConstValue, constant->GetValue());
    constant->GetFormat().Save(*file);
    return file->GetError();
}

int LoadCalculatorConstant(TaggedFile* file, CalculatorConstant** out) {
    if (out) *out = nullptr;
    DataManager* dm = DataManager::Get();
    CalculatorConstant* c = nullptr;
    // The manager creates the constant before a field is read, and fields missing from the file
    // leave its initial values in place.
    if (!file || !dm || dm->NewConstant(&c) != 0 || !c) return -1;
    WString text;
    if (file->ReadString(kConstName, text) == 0) c->SetVariableName(text.c_str());
    int32_t key = 0;
    if (file->ReadLong(kConstKey, &key) == 0) c->SetSourceKey(key);
    if (file->ReadString(kConstDisplayName, text) == 0) CopyText(c->description.name, 128, text.c_str());
    if (file->ReadString(kConstUnits, text) == 0) CopyText(c->dimension.units, 128, text.c_str());
    if (file->ReadString(kConstDescription, text) == 0) CopyText(c->description.description, 512, text.c_str());
    double value = 0;
    if (file->ReadDouble(kConstValue, &value) == 0) c->SetValue(value);
    TaggedFieldEntry entry;
    if (file->FindField(NumberFormat::kRecordTag, 1, &entry) == 0) {
        c->GetFormat().Load(*file);
    } else {
        // The digits are stored here as a double and cut to a whole number, so 3.0 becomes 3.
        double digits = 0;
        if (file->ReadDouble(kConstOldDigits, &digits) == 0)
            DefaultDigits(c->GetFormat(), static_cast<int32_t>(digits));
    }
    // The constant is handed over before the file's error is returned, so out can be set even when
    // the result is not 0.
    if (out) *out = c;
    return file->GetFileError();
}
