// A compiled formula of two measurements evaluated over one million aligned samples, as the
// expression transform does while data arrives; and the parse and compile of a formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "datamodel/calculator/CalcLanguage.h"
#include "datamodel/calculator/FormulaProgram.h"

namespace {

// Times formula evaluation over a million samples, and separately the parse and compile of one
// formula. CompileOrDie turns text into a program, with this host binding a to input 1 and b to
// input 2 and leaving other names unbound. EvaluateMillion compiles once, then runs that program
// over the shared table from Samples in every timed pass.
struct Host : CalcCompileHost {
    VariableUse ResolveVariable(const WString& name, ProgramToken& token) override {
        if (name.View() == u"a")
            token = ProgramToken::Input(1);
        else if (name.View() == u"b")
            token = ProgramToken::Input(2);
        else
            return Unbound;
        return AddToken;
    }
    int BuildGroup(const ProgramToken*, WString&) override { return -1; }
    int BuildFunction(int, const double*, int, int, WString&) override { return -1; }
};

struct Names : CalcVariableSink {
    bool AddVariable(const WString&) override { return true; }
};

ExpressionProgram CompileOrDie(const char16_t* formula) {
    CalcSyntax syntax(false);
    WString postfix, message;
    Names names;
    Host host;
    std::vector<ProgramToken> program;
    // Parse fills the postfix that CompileFormula reads, so the order is fixed; a nonzero result
    // from Parse skips the compile and aborts.
    if (syntax.Parse(WString(formula), postfix, message, &names) != 0 ||
        CompileFormula(syntax, postfix, host, program, message) != 0)
        std::abort();
    return ExpressionProgram(program.data(), kAngleRadians);
}

constexpr int kSamples = 1000000;

const std::vector<double>& Samples() {
    // Built on the first call and kept for later benchmarks; EvaluateMillion makes that call
    // before its loop, so filling the table is not timed.
    static const std::vector<double> samples = [] {
        std::vector<double> v(3 * kSamples);
        for (int i = 0; i < kSamples; ++i) {
            // Three values per sample: i = 250 gives 0.25, about 2.99 and 5.5. The third runs from
            // 0.5 to 10.4, so it is never zero.
            v[3 * i] = i * 0.001;
            v[3 * i + 1] = std::sin(i * 0.01) * 5;
            v[3 * i + 2] = 0.5 + (i % 100) * 0.1;
        }
        return v;
    }();
    return samples;
}

void EvaluateMillion(benchmark::State& state, const char16_t* formula) {
    const ExpressionProgram program = CompileOrDie(formula);
    const std::vector<double>& samples = Samples();
    for (auto _ : state) {
        double sum = 0;
        int dropped = 0;
        for (int i = 0; i < kSamples; ++i) {
            char ok;
            sum += program.EvaluateSample(&samples[3 * i], 3, &ok);
            dropped += !ok;
        }
        // Using both results keeps the compiler from removing the evaluation loop.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dropped);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_TwoInputs_Arithmetic(benchmark::State& state) { EvaluateMillion(state, u"2*a+b*b-1"); }
void BM_TwoInputs_Functions(benchmark::State& state) { EvaluateMillion(state, u"sqrt(a^2+b^2)*sin(a)/b"); }

void BM_ParseAndCompile(benchmark::State& state) {
    // Each pass also builds the syntax, host and strings anew, so their cost is included.
    for (auto _ : state) benchmark::DoNotOptimize(CompileOrDie(u"sqrt(a^2+b^2)*sin(a)/b+limit(0, 1, a>b)"));
}

BENCHMARK(BM_TwoInputs_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoInputs_Functions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndCompile)->Unit(benchmark::kMicrosecond);

}  // namespace
