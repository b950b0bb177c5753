// The serial instruments beside the plug-and-play interface: devicesim's balance on a pseudo-terminal,
// added in the setup window, found on its port, and recorded in a run at the times it printed.
#include <cmath>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/Spectronic20D.h"
#include "journey_fixture.h"

namespace journeys {
namespace {

class InstrumentJourney : public SetupJourney {
protected:
    // The program started beside devicesim's instrument (its devicesim line, on the wall clock) and the
    // instrument of that name added in the setup window; answers the plug-and-play manager, null when a
    // step failed, and the publishers the addition made.
    PlindoManager* AddInstrument(const std::string& device, unsigned name, std::vector<Publisher*>* added) {
        std::vector<std::string> lines = kTemperatureSensor;
        lines.push_back(device);
        if (!StartWithSensor(lines, {.wall = true}) || !ShowSetup()) return nullptr;
        *added = AddSensor(veltrix_texts::kTextSensorKindInstruments, LoadResString(name).ToU16());
        return dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
    }
};

class JourneyBalance : public InstrumentJourney {};

TEST_F(JourneyBalance, ARunRecordsTheMassTheBalancePrints) {
    std::vector<Publisher*> added;
    PlindoManager* manager = AddInstrument("balance COM3 mass=12.5", veltrix_texts::kTextBalance, &added);
    ASSERT_NE(manager, nullptr) << Shown();
    ASSERT_EQ(manager->Balances().size(), 1u) << Shown();
    auto* balance = dynamic_cast<OhausBalance*>(manager->Balances()[0].get());
    ASSERT_NE(balance, nullptr);
    // Found on its port by the worker, then connected by the program's periodic service.
    ASSERT_TRUE(driver.WaitUntil([&] { return balance->Driver().IsConnected(); })) << Shown();
    ASSERT_EQ(added.size(), 2u) << Shown();  // the mass in grams and in ounces

    // A run of three seconds: the balance prints once a second; each reading is at its time in the run.
    DataStore* grams = RecordRun(added[0], 3000, 3);
    ASSERT_NE(grams, nullptr) << Shown();
    const std::vector<double> g = SamplesOf(grams), oz = SamplesOf(added[1]->GetCurrentDataSet());
    ASSERT_GE(g.size(), 6u) << testing::PrintToString(Contents(driver.Dm()));
    ASSERT_EQ(oz.size(), g.size());
    EXPECT_GT(g[0], 0.0);
    EXPECT_LT(g[0], 1.5) << "the first reading lies a second into the run";
    for (size_t n = 0; 2 * n + 1 < g.size(); ++n) {
        if (n > 0) {
            EXPECT_NEAR(g[2 * n] - g[2 * n - 2], 1.0, 0.2) << n;
        }
        EXPECT_DOUBLE_EQ(g[2 * n + 1], 12.5) << n;
        EXPECT_NEAR(oz[2 * n + 1], 12.5 / 28.349523125, 1e-6) << n;
    }
}

class JourneySpectrophotometer : public InstrumentJourney {};

TEST_F(JourneySpectrophotometer, ARunRecordsTheAbsorbanceTheInstrumentAnswers) {
    std::vector<Publisher*> added;
    PlindoManager* manager = AddInstrument("spec20d COM4 nm=620 value=0.5", veltrix_texts::kTextSpectronic20D, &added);
    ASSERT_NE(manager, nullptr) << Shown();
    ASSERT_EQ(manager->Spectrophotometers().size(), 1u) << Shown();
    auto* spec = dynamic_cast<Spectronic20D*>(manager->Spectrophotometers()[0].get());
    ASSERT_NE(spec, nullptr);
    // Found on its port by the driver, then taken by the program's periodic service.
    ASSERT_TRUE(driver.WaitUntil([&] { return spec->IsReady(); })) << Shown();
    ASSERT_EQ(added.size(), 3u) << Shown();  // the wavelength, the absorbance and the transmittance

    // A request every half second; each line carries the wavelength and the reading in absorbance.
    Publisher* wavelength = added[0];
    Publisher* absorbance = added[1];
    Publisher* transmittance = added[2];
    DataStore* run = RecordRun(absorbance, 2000, 3);
    ASSERT_NE(run, nullptr) << Shown() << testing::PrintToString(Contents(driver.Dm()));
    const std::vector<double> a = SamplesOf(run), nm = SamplesOf(wavelength->GetCurrentDataSet()),
                              t = SamplesOf(transmittance->GetCurrentDataSet());
    ASSERT_GE(a.size(), 6u) << testing::PrintToString(Contents(driver.Dm())) << Shown();
    ASSERT_EQ(nm.size(), a.size());
    ASSERT_EQ(t.size(), a.size());
    EXPECT_EQ(a[0], 0.0) << "the first request goes at the start";
    for (size_t n = 0; 2 * n + 1 < a.size(); ++n) {
        // Each line at its request's deadline on the run's clock: a whole number of periods, after the one
        // before (n x the period while the program misses none).
        EXPECT_EQ(std::fmod(a[2 * n], 0.5), 0.0) << "line " << n << " at " << a[2 * n];
        if (n > 0) EXPECT_GT(a[2 * n], a[2 * n - 2]) << n;
        EXPECT_DOUBLE_EQ(a[2 * n + 1], 0.5) << n;
        EXPECT_DOUBLE_EQ(nm[2 * n + 1], 620.0) << n;
        EXPECT_NEAR(t[2 * n + 1], 31.6227766, 1e-6) << n;  // percent: 10 to the power 2 - 0.5
    }
}

class JourneyInstruments : public InstrumentJourney {};

// A balance (COM5) and a spectrophotometer (COM4) added one after the other, a classic box (the Brovix) on
// COM3 between them: both are found on their ports and served at once, and one run records both.
TEST_F(JourneyInstruments, ABalanceAndASpectrophotometerAreServedAtOnce) {
    std::vector<std::string> lines = kTemperatureSensor;
    for (const char* device : {"brovix COM3", "balance COM5 mass=12.5", "spec20d COM4 nm=620 value=0.5"})
        lines.push_back(device);
    ASSERT_TRUE(StartWithSensor(lines, {.wall = true})) << Shown();
    ASSERT_TRUE(ShowSetup());
    const std::vector<Publisher*> mass =
        AddSensor(veltrix_texts::kTextSensorKindInstruments, LoadResString(veltrix_texts::kTextBalance).ToU16());
    const std::vector<Publisher*> light =
        AddSensor(veltrix_texts::kTextSensorKindInstruments, LoadResString(veltrix_texts::kTextSpectronic20D).ToU16());
    auto* manager = dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Balances().size(), 1u) << Shown();
    ASSERT_EQ(manager->Spectrophotometers().size(), 1u) << Shown();
    auto* balance = dynamic_cast<OhausBalance*>(manager->Balances()[0].get());
    auto* spec = dynamic_cast<Spectronic20D*>(manager->Spectrophotometers()[0].get());
    ASSERT_TRUE(balance && spec);
    ASSERT_TRUE(driver.WaitUntil([&] { return balance->Driver().IsConnected() && balance->IsReady(); }))
        << Shown() << "; devicesim: " << driver.Devices().Send("status");
    ASSERT_TRUE(driver.WaitUntil([&] { return spec->IsReady(); }))
        << Shown() << "; devicesim: " << driver.Devices().Send("status");
    ASSERT_EQ(mass.size(), 2u) << Shown();
    ASSERT_EQ(light.size(), 3u) << Shown();

    DataStore* grams = RecordRun(mass[0], 3000, 3);
    ASSERT_NE(grams, nullptr) << Shown();
    const std::vector<double> g = SamplesOf(grams), a = SamplesOf(light[1]->GetCurrentDataSet());
    ASSERT_GE(g.size(), 4u) << testing::PrintToString(Contents(driver.Dm()));
    ASSERT_GE(a.size(), 6u) << testing::PrintToString(Contents(driver.Dm())) << Shown();
    for (size_t n = 0; 2 * n + 1 < g.size(); ++n) EXPECT_DOUBLE_EQ(g[2 * n + 1], 12.5) << n;
    for (size_t n = 0; 2 * n + 1 < a.size(); ++n) EXPECT_DOUBLE_EQ(a[2 * n + 1], 0.5) << n;
}

}  // namespace
}  // namespace journeys
