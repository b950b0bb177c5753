// The spectra of stored data (the last N samples, selections, data that is itself a spectrum) and the
// inputs (merging runs of one source, removing, the 21st).
#include <string>

#include "fft_test_support.h"

namespace fft_test {
namespace {

namespace ft = fft_texts;

// Stored samples go through AddInput into a display that the fixture opens anew for each test, and
// the resulting spectrum is read from the input's Shown buffer. Expected spectra come from
// Reference, which runs RealFFT over the same samples, so the comparison is exact and tests which
// samples were chosen, how they were padded and where the results are placed. Element 0 of a
// buffer holds the index of the highest element, and the amplitudes start at element 1. Requests
// to the host and messages to the user are recorded by the services, and the tests count them.
class FftStored : public FFTFixture {};

// Both lengths end at 512: the first asks for it, and 4096 is more than the 1000 samples can fill.
// The transform takes samples 488 to 999.
TEST_F(FftStored, TheLastSamplesUpToTheTransformLength) {
    const Samples samples = Sampled(1000, 2500, Tone);
    for (int length : {512, 4096}) {
        SCOPED_TRACE(length);
        Source s{u"Probe", kTime, kVoltage, samples};
        // The two fields belong together and are set here without SetTransformLength, so halfSize
        // has to be set by hand. This comes before Add, which computes the spectrum.
        fft->fftSize = length, fft->halfSize = length / 2;
        ASSERT_EQ(Add(s), 0);
        const FFTInput& in = fft->inputs[0];
        ASSERT_EQ(in.ShownCount(), 512);  // 1000 samples: the largest power of two below
        EXPECT_EQ(in.binCount, 256);
        EXPECT_NEAR(in.spectrumRate, 2500, 1e-6);
        EXPECT_NEAR(fft->sampleRate, 2500, 1e-6);
        const SpectrumBuffer expected = Reference(samples, 1000 - 512, 512, 512);
        // The tone lies exactly on bin 10, at 10 * 2500 / 512 = 48.83 Hz, so its full amplitude of
        // 0.8 is in element 11.
        EXPECT_EQ(in.Shown()->element[0], 11);
        EXPECT_NEAR(in.Shown()->element[11], 0.8, 1e-9);
        for (int e = 1; e <= 257; ++e) ASSERT_EQ(in.Shown()->element[e], expected.element[e]) << e;
        // The source of the next length then gets id 0 again.
        ASSERT_EQ(fft->RemoveInput(0), 0);
    }
}

TEST_F(FftStored, SelectionsArePaddedWithZerosOrCutAt4096) {
    const Samples samples = Sampled(6000, 2500, Tone);
    Source s{u"Probe", kTime, kVoltage, samples};
    ASSERT_EQ(Add(s), 0);
    struct Case {
        // Both ends are included, so 300 to 399 is 100 samples followed by 28 zeros, and 200 to
        // 5199 is 5000 samples of which the first 4096 are used. A selection is thus rounded up to
        // a power of two, where unselected data is rounded down, and it does not follow the
        // display's length of 512.
        int first, last, n;
    } cases[] = {{300, 399, 128}, {200, 5199, 4096}, {0, 15, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(fft->SelectionHasChanged(0, nullptr, nullptr, c.first, c.last, 1, 0), 0);
        const FFTInput& in = fft->inputs[0];
        ASSERT_EQ(in.ShownCount(), c.n);
        EXPECT_EQ(in.binCount, c.n / 2);
        const SpectrumBuffer expected = Reference(samples, c.first, std::min(c.n, c.last - c.first + 1), c.n);
        for (int e = 0; e <= c.n / 2 + 1; ++e) ASSERT_EQ(in.Shown()->element[e], expected.element[e]) << e;
    }
    // A selection of fewer than 16 samples leaves no spectrum; the selection gone, the last 512 are used.
    ASSERT_EQ(fft->SelectionHasChanged(0, nullptr, nullptr, 10, 20, 1, 0), 0);
    EXPECT_EQ(fft->inputs[0].ShownCount(), 0);
    ASSERT_EQ(fft->SelectionHasChanged(0, nullptr, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(fft->inputs[0].ShownCount(), 512);
    // Only input 0 exists, so a selection for id 1 is refused.
    EXPECT_EQ(fft->SelectionHasChanged(1, nullptr, nullptr, 0, 10, 1, 0), -1);
}

TEST_F(FftStored, DataThatIsASpectrumIsShownAsGiven) {
    Samples bins;
    for (int k = 0; k < 40; ++k) bins.push_back({k * 12.5, k == 7 ? 5.0 : 0.1 * k});
    // The peak of 5.0 at k = 7 is above the largest other value, 3.9, so element 0 must be 8.
    Source s{u"Spectrum", kSpectrumFrequency, kMagnitude, bins};
    ASSERT_EQ(Add(s), 0);
    const FFTInput& in = fft->inputs[0];
    ASSERT_EQ(in.ShownCount(), 40);
    // All 40 points count as bins: nothing is transformed, and 40 need not be a power of two.
    EXPECT_EQ(in.binCount, 40);
    // The last frequency, 39 * 12.5 = 487.5 Hz, is taken as half the rate, which gives 975.
    EXPECT_EQ(in.spectrumRate, 2 * 39 * 12.5);
    EXPECT_EQ(in.Shown()->element[0], 8);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(in.Shown()->element[k + 1], bins[k].second);
}

// Times that do not advance give no frequency scale: no spectrum, the rate kept, and one message.
TEST_F(FftStored, TimesThatDoNotAdvanceOrTooFewSamplesGiveNoSpectrum) {
    // Too few samples (a second of data taken ten times a second) are told of as well: the display stayed
    // empty without a word.
    struct Case {
        const char* name;
        Samples samples;
        bool told;
        unsigned text = ft::kTextTimesDoNotAdvance;
    } cases[] = {
        {"the last two times equal", Sampled(64, 100, Tone), true},
        {"every time the same", Sampled(64, 100, Tone), true},
        {"running backwards", Sampled(64, 100, Tone), true},
        {"a picosecond apart", Sampled(64, 1e12, Tone), true},
        {"15 samples", Sampled(15, 100, Tone), true, ft::kTextTooFewSamples},
        {"a second at 10 samples/s", Sampled(11, 10, Tone), true, ft::kTextTooFewSamples},
    };
    Samples& equalLast = cases[0].samples;
    // Only the last step is zero, so a rate worked out from the first and last times would still
    // look valid.
    equalLast.back().first = equalLast[equalLast.size() - 2].first;
    for (auto& [t, v] : cases[1].samples) t = 7;
    for (auto& [t, v] : cases[2].samples) t = -t;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share message texts, so each one is judged by the increase and not by the total.
        const int before = Messages(c.text);
        Source s{u"Odd", kTime, kVoltage, c.samples};
        ASSERT_EQ(Add(s), 0);
        const FFTInput& in = fft->inputs[0];
        EXPECT_EQ(in.ShownCount(), 0);
        EXPECT_EQ(in.binCount, 0);
        EXPECT_EQ(in.spectrumRate, 0);
        EXPECT_EQ(fft->sampleRate, 2500);  // nothing was derived from the times
        EXPECT_EQ(Messages(c.text), before + (c.told ? 1 : 0));
        // Recomputing the same data does not tell again.
        fft->SetTransformLength(-1);
        // One step down and one up computes the input twice and returns to the length of 512.
        fft->SetTransformLength(1);
        EXPECT_EQ(Messages(c.text), before + (c.told ? 1 : 0));
        ASSERT_EQ(fft->RemoveInput(0), 0);
    }
}

TEST_F(FftStored, TransformLengthStepsStayWithin16And4096AndRecomputeEveryInput) {
    // 5000 samples are enough for the longest transform; with fewer, ShownCount would stop short
    // of the length asked for.
    Source s{u"Probe", kTime, kVoltage, Sampled(5000, 2500, Tone)};
    ASSERT_EQ(Add(s), 0);
    const int up[] = {1024, 2048, 4096, 4096};
    for (int expected : up) {
        fft->SetTransformLength(1);
        EXPECT_EQ(fft->fftSize, expected);
        EXPECT_EQ(fft->inputs[0].ShownCount(), expected);
    }
    // Eight halvings lead from 4096 to 16, and the other four steps must change nothing.
    for (int i = 0; i < 12; ++i) fft->SetTransformLength(-1);
    EXPECT_EQ(fft->fftSize, 16);
    EXPECT_EQ(fft->halfSize, 8);
    EXPECT_EQ(fft->inputs[0].binCount, 8);
}

TEST_F(FftStored, RateStepsAskTheHostAndBeepAtTheEndsOfTheTable) {
    struct Case {
        int index, step;
        const char* asked;  // nullptr: a beep and nothing asked
    } cases[] = {{11, 1, "svc:SetSampleRate(4000)"},
                 {11, -1, "svc:SetSampleRate(2000)"},
                 {21, 1, nullptr},
                 {0, -1, nullptr},
                 {0, 1, "svc:SetSampleRate(2)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index * 10 + c.step);
        log.clear();
        fft->beeps = 0;
        fft->sampleRateIndex = c.index;
        fft->StepRate(c.step);
        EXPECT_EQ(fft->sampleRateIndex, c.index);  // the host's report moves it
        EXPECT_EQ(fft->beeps, c.asked ? 0 : 1);
        // Logged compares the start of an entry. The closing bracket keeps SetSampleRate(2) from
        // matching SetSampleRate(2000), and the bare name, used where a beep is expected, matches
        // a request for whatever rate.
        EXPECT_EQ(Logged(c.asked ? c.asked : "svc:SetSampleRate"), c.asked ? 1 : 0);
    }
}

class FftInputs : public FFTFixture {};

TEST_F(FftInputs, ASecondRunOfAShownSourceIsMergedIntoIt) {
    Source first{u"Probe", kTime, kVoltage, Sampled(100, 100, Tone)};
    Source second{u"Probe", kTime, kVoltage, Sampled(200, 100, Tone)};
    Source otherCase{u"PROBE", kTime, kVoltage, Sampled(100, 100, Tone)};
    ASSERT_EQ(Add(first), 0);
    log.clear();
    int32_t id = -1;
    // The -1 does not mean that the data was refused: no new input is made, and the host is asked
    // for input 2's data to go on with. The shown input stays active.
    EXPECT_EQ(fft->AddInput(&second.handle, &id, 0), -1);
    EXPECT_EQ(fft->inputCount, 1);
    EXPECT_EQ(Logged("svc:InputRequest(2)"), 1);
    EXPECT_EQ(fft->activeInput, &fft->inputs[0]);
    // Names that differ in case are other sources; option 1 (restoring) never merges.
    EXPECT_EQ(Add(otherCase), 1);
    EXPECT_EQ(fft->AddInput(&second.handle, &id, 1), 0);
    // Two of the three inputs now carry the name Probe, as restoring must keep the saved
    // numbering.
    EXPECT_EQ(fft->inputCount, 3);
}

TEST_F(FftInputs, RemovingRenumbersTheRestAndMakesInput0Active) {
    // Each source has its own allocation because the display keeps the address of its handle,
    // which must not move when the vector grows.
    std::vector<std::unique_ptr<Source>> sources;
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
        sources.push_back(std::make_unique<Source>(name, kTime, kVoltage, Sampled(64, 100, Tone)));
        ASSERT_GE(Add(*sources.back()), 0);
    }
    ASSERT_EQ(fft->inputCount, 4);
    log.clear();
    ASSERT_EQ(fft->RemoveInput(2), 0);
    EXPECT_EQ(fft->inputCount, 3);
    std::vector<std::string> ids;
    for (const std::string& e : log)
        if (e.rfind("svc:SetInputID", 0) == 0) ids.push_back(e);
    // Every remaining input is told its id, also the two whose number did not change.
    EXPECT_EQ(ids, (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)", "svc:SetInputID(2)"}));
    EXPECT_EQ(fft->inputs[2].handle, &sources[3]->handle);
    EXPECT_EQ(fft->inputs[2].index, 2);
    EXPECT_EQ(fft->inputs[2].ShownCount(), 64);  // its spectrum moved with it
    EXPECT_EQ(fft->activeInput, &fft->inputs[0]);
    // After the removal, 3 equals the count and is just past the last input.
    EXPECT_EQ(fft->RemoveInput(3), -1);
    EXPECT_EQ(fft->RemoveInput(-1), -1);
    // The last one gone, input 0 is reset to the template's options.
    fft->inputs[0].options[kConnectPoints] = 0;
    // Each removal moves the following inputs down one place, so removing index 0 three times
    // empties the display.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fft->RemoveInput(0), 0);
    EXPECT_EQ(fft->inputCount, 0);
    EXPECT_EQ(fft->inputs[0].handle, nullptr);
    EXPECT_EQ(fft->inputs[0].options[kConnectPoints], 1);
    // With no inputs left the active input is still slot 0 and not null.
    EXPECT_EQ(fft->activeInput, &fft->inputs[0]);
}

TEST_F(FftInputs, The21stInputIsRefused) {
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 21; ++i) {
        // The names run from Sa to Su. They have to differ, since a repeated name would be merged
        // and never reach the limit.
        const std::u16string name = u"S" + std::u16string(1, char16_t(u'a' + i));
        sources.push_back(std::make_unique<Source>(name.c_str(), kTime, kVoltage));
    }
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Add(*sources[i]), i);
    // The -7 shows that a refused call leaves the caller's id untouched.
    int32_t id = -7;
    EXPECT_EQ(fft->AddInput(&sources[20]->handle, &id, 0), -1);
    EXPECT_EQ(id, -7);
    EXPECT_EQ(fft->inputCount, 20);
    EXPECT_EQ(Messages(ft::kTextTooManyInputs), 1);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages.back().first, 4);
}

}  // namespace
}  // namespace fft_test
