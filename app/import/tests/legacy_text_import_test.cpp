// Older text experiments written by hand, with carriage returns and with CR LF: the version warning,
// sampling rates and the run counter, sensors and their combinations, keep-mode data of a named run,
// entered data, calculations, a recorded run's hexadecimal data block, and refusals.
#include <fstream>

#include "app/import/LegacyText.h"
#include "datamodel/calculator/Calculation.h"
#include "import_fixture.h"
#include "VeltrixTexts.h"

using namespace importtest;

namespace {

// The classic interface as a script: placements are recorded and each gets the next key.
class FakePort : public LegacyClassicPort {
public:
    bool connected = true;
    bool canVoltage = false;
    struct Placed {
        int type, kind, channel, key;
    };
    std::vector<Placed> placed;
    std::vector<double> rates;
    std::vector<std::pair<int, int>> gains;
    int nextKey = 500;

    bool IsConnected() override { return connected; }
    void GetOutputCapabilities(bool* v, bool* c) override { *v = canVoltage, *c = false; }
    void GetOutputState(bool* v, bool* c) override { *v = *c = false; }
    void EnableOutput(bool, bool) override {}
    int PlaceSensor(int type, int kind, int channel) override {
        placed.push_back({type, kind, channel, nextKey});
        return nextKey++;
    }
    int SensorKey(int kind, int channel) override {
        for (const Placed& p : placed)
            if (p.kind == kind && p.channel == channel) return p.key;
        return 0;
    }
    int SensorType(int kind, int channel) override {
        for (const Placed& p : placed)
            if (p.kind == kind && p.channel == channel) return p.type;
        return 0;
    }
    std::vector<WString> TimingMeasurements(int) override { return {}; }
    bool HasStateMeasurement(int) override { return false; }
    void SetMotionRate(int, double) override {}
    void SetGain(int channel, int gain) override { gains.emplace_back(channel, gain); }
    void SetSampleRate(double hz) override { rates.push_back(hz); }
};

class LegacyTextImportTest : public ImportFixture {
protected:
    // The lines joined with the line end; a final group end closes the file.
    int Import(const std::vector<std::string>& lines, const char* end = "\r") {
        std::string text;
        for (const std::string& l : lines) text += l + end;
        const fs::path path = dir_ / "old.qks";
        std::ofstream(path, std::ios::binary) << text;
        return ImportLegacyTextExperiment(dm_, WString(path.u16string().c_str()), &port_, &pages_);
    }
    // A publisher of the classic sensor placed under `key`, as the classic source would make it.
    Publisher* SensorPublisher(int key) {
        auto* p = new DataPublisher();
        EXPECT_EQ(p->Register(), 0);
        ChannelSensorInfo info = p->Description();
        info.sourceKey = key;
        info.enabled = 1;
        p->SetDescription(&info);
        p->SetDimensionCount(2);
        return p;
    }
    Publisher* Named(const char16_t* name) {
        for (Publisher* p = dm_.NextPublisher(nullptr); p; p = dm_.NextPublisher(p))
            if (std::u16string(p->Description().name) == name) return p;
        return nullptr;
    }
    FakePort port_;
};

TEST_F(LegacyTextImportTest, RatesRunCounterAndVersionReadAlikeWithCrAndCrLf) {
    struct Case {
        const char* end;
        const char* version;
        const char* rate;
        double hz;
        bool warned;
    };
    for (const Case& c : {Case{"\r", "3.0.0", "2000000", 2.0, false}, Case{"\r\n", "3.0.0", "1000", 1000.0, false},
                          Case{"\r\n", "1.9.0", "500", 2000.0, true}, Case{"\r", "2.2.1", "1000000", 1.0, true}}) {
        ui_.shown.clear();
        port_.rates.clear();
        ASSERT_EQ(Import({"0000 ", std::string("0001 ") + c.version, "", "1000 ", std::string("1002 ") + c.rate,
                          "1003 12", "", ""},
                         c.end),
                  0)
            << c.version << " " << c.rate;
        ASSERT_EQ(port_.rates.size(), 1u) << c.rate;
        EXPECT_DOUBLE_EQ(port_.rates[0], c.hz);
        EXPECT_EQ(dm_.GetLastRunNumber(), 12u);
        EXPECT_EQ(ui_.WasShown(veltrix_texts::kTextLegacyOldVersion), c.warned) << c.version;
    }
}

TEST_F(LegacyTextImportTest, TwoPhotogatesLeaveNoCurrentSensorAndChannelsOutOfRangeAreSkipped) {
    ASSERT_EQ(Import({"0100 ", "0101 1", "0121 Two Photogates", "0147 cm", "0148 Renamed", "0101 5",
                      "0141 Voltage Sensor", "0142 10", "0101 12", "0141 Voltage Sensor", "0142 100", "0101 0",
                      "0121 Logic Probe", "0121 Smart Pulley  (Rotational)", "", ""}),
              0);
    ASSERT_EQ(port_.placed.size(), 4u);
    EXPECT_EQ(port_.placed[0].type, 1128);
    EXPECT_EQ(port_.placed[0].channel, 1);
    EXPECT_EQ(port_.placed[1].type, 1128);
    EXPECT_EQ(port_.placed[1].channel, 2);
    // Analog channel 5 is the interface's second analog input.
    EXPECT_EQ(port_.placed[2].type, 128);
    EXPECT_EQ(port_.placed[2].kind, LegacyClassicPort::kAnalog);
    EXPECT_EQ(port_.placed[2].channel, 1);
    EXPECT_EQ(port_.placed[3].type, 1129);  // the name with two blanks
    EXPECT_EQ(port_.gains, (std::vector<std::pair<int, int>>{{1, 10}}));
    EXPECT_EQ(Named(u"Renamed"), nullptr);
    EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextLegacyUnknownSensor));
}

TEST_F(LegacyTextImportTest, KeepDataEnteredDataAndCalculationsAreRebuilt) {
    ASSERT_EQ(
        Import({"0700 ",        "0701 Kept",   "0702 N", "0705 Run #12", "0704 2", "1.0 10.5", "2.0 11.5", "", "2000 ",
                "2000 Trial",   "2002 Height", "2003 m", "2001 3",       "0 1",    "1 2",      "2 4",      "", "1000 ",
                "0601 Doubled", "0602 Twice",  "0603 m", "0604 2*3",     "06FF ",  "",         ""}),
        0);
    Publisher* keep = dm_.GetKeepPublisher();
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(dm_.GetKeepMode());
    EXPECT_EQ(std::u16string(keep->Description().name), u"Kept");
    EXPECT_EQ(Samples(keep->FindDataSet(12)), (std::vector<std::pair<double, double>>{{1, 10.5}, {2, 11.5}}));
    Publisher* height = Named(u"Height");
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(std::u16string(height->Dimension(1).units), u"m");
    EXPECT_EQ(Samples(height->GetDataSet(0)).size(), 3u);
    EXPECT_EQ(height->GetDataSet(0)->GetName(), WString(u"Trial"));
    Calculation* calc = dm_.NextCalculation(nullptr, SourceKey::Calculation);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->GetFormula(), WString(u"2*3"));
    EXPECT_EQ(std::u16string(calc->Dimension(1).name), u"Twice");
    EXPECT_EQ(calc->GetAlignmentMode(), Calculation::kAlignByIndex);
}

TEST_F(LegacyTextImportTest, TheDataBlockOfARecordedRunBecomesSamples) {
    // A voltage sensor on the first analog input; frames of 10 ms; gain byte 2 halves the values.
    port_.placed.push_back({128, LegacyClassicPort::kAnalog, 0, 700});
    Publisher* voltage = SensorPublisher(700);
    ASSERT_EQ(Import({"0800 ", "0802 9", "0804 1", "0806 1000", "0807 10", "0808 01", "0809 2", "080F 00", "0810 ",
                      "103FFF", "10C001", "600000", "", ""}),
              0);
    const auto samples = Samples(voltage->FindDataSet(1));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_DOUBLE_EQ(samples[0].first, 0.0);
    EXPECT_NEAR(samples[0].second, 16383 * 10.0 / 32767 / 2, 1e-12);
    EXPECT_DOUBLE_EQ(samples[1].first, 0.01);
    EXPECT_NEAR(samples[1].second, -16383 * 10.0 / 32767 / 2, 1e-12);
    EXPECT_FALSE(ui_.WasShown(veltrix_texts::kTextLegacyUnknownPacket));
    RunRecord run{};
    EXPECT_EQ(dm_.GetRun(1, &run), 0);
}

TEST_F(LegacyTextImportTest, AnUnknownPacketEndsTheBlockAndTheRestOfTheFileIsRead) {
    port_.placed.push_back({128, LegacyClassicPort::kAnalog, 0, 700});
    Publisher* voltage = SensorPublisher(700);
    ASSERT_EQ(Import({"0800 ", "0802 9", "0804 1", "0806 1000", "0807 1", "0808 01", "0810 ", "100001", "400000", "",
                      "1000 ", "1003 5", "", ""}),
              0);
    EXPECT_EQ(Samples(voltage->FindDataSet(1)).size(), 1u);
    EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextLegacyUnknownPacket));
    EXPECT_EQ(dm_.GetLastRunNumber(), 5u);
}

TEST_F(LegacyTextImportTest, ABlockWithoutARunIsSteppedOver) {
    // Short block lines would read as group ends if the block were not stepped over.
    ASSERT_EQ(Import({"0800 ", "0802 2", "0804 0", "0808 01", "0810 ", "10", "10", "", "1000 ", "1003 4", "", ""}), 0);
    EXPECT_EQ(dm_.GetLastRunNumber(), 4u);
    RunRecord run{};
    EXPECT_NE(dm_.GetRunByIndex(0, &run), 0);
}

TEST_F(LegacyTextImportTest, HugeCountsAndNegativeSizesStopAtTheEndOfTheFile) {
    ASSERT_EQ(
        Import({"0200 820", "0501 -5", "0502 ", "0509 -100", "050A ", "", "2000 ", "2000 x", "2001 2147483647", "1 2"}),
        0);
    EXPECT_TRUE(shell_.pages.empty());
}

// A file whose first records are sound and whose rest is random bytes: what comes before the damage is
// imported, and the read error names the file and the byte where it is damaged (it was taken silently as an
// end of the file).
TEST_F(LegacyTextImportTest, DamageAfterTheFirstRecordsIsToldWithTheFileAndWhere) {
    std::string text = "1000 \r1003 7\r\r";
    const size_t damagedAt = text.size() + 2;
    text += "20";
    text += std::string("\x01\x9c\x00\xff\x13garbage", 12);
    const fs::path path = dir_ / "damaged.qks";
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(ImportLegacyTextExperiment(dm_, WString(path.u16string().c_str()), &port_, &pages_), 1);
    EXPECT_EQ(dm_.GetLastRunNumber(), 7u);
    ASSERT_FALSE(ui_.shown.empty());
    const std::u16string said = ui_.shown.back().text.ToU16();
    WString at, why;
    at.Format(u"%d", static_cast<int>(damagedAt));
    why.Format(LoadResString(veltrix_texts::kTextLegacyDamagedAt).c_str(), at.c_str());
    EXPECT_EQ(said, LoadResString(veltrix_texts::kTextLegacyReadError).ToU16() + u"\n\n" + path.u16string() + u": " +
                        why.ToU16());
    // Its first record is one of an older experiment: the file is one, damaged, not another kind.
    WString problem;
    EXPECT_TRUE(CheckLegacyTextFile(WString(path.u16string().c_str()), problem));
    // Damaged in its first line, it is not taken for one.
    std::ofstream(path, std::ios::binary) << std::string("10\x00\x01 ", 5);
    EXPECT_FALSE(CheckLegacyTextFile(WString(path.u16string().c_str()), problem));
    EXPECT_EQ(problem.ToU16(), LoadResString(veltrix_texts::kTextNotLegacyFile).ToU16());
}

// With no classic interface connected, a damaged file is named with the byte where it is damaged, as the import
// with one connected names it (it was told only to connect the interface); an intact file, trailing bytes after
// the experiment's end and bytes the import reads as a block or steps over are not damage.
TEST_F(LegacyTextImportTest, WithoutAnInterfaceADamagedFileIsNamedWithTheByteTheImportWouldName) {
    const struct {
        const char* name;
        std::string text;
        std::string damage;  // what follows the damaged byte; empty: not damaged
    } cases[] = {
        {"random bytes after the first records", std::string("1000 \r1003 7\r\r20\x01\x9c\x00\xff\x13garbage", 28),
         std::string("\x01\x9c", 2)},
        {"random bytes after the experiment's end", "1000 \r1003 7\r\r\r\x01garbage", ""},
        {"a control byte inside a text window's block",
         "0200 820\r0501 4\r0502 \ra\x01"
         "b\r\r\r",
         ""},
        {"a block of no run whose short lines are stepped over",
         "0800 \r0802 2\r0804 0\r0810 \r10\r10\r\r1000 \r\x02x\r", "\x02x"},
        {"counted pairs holding an empty line", "2000 \r2000 x\r2001 2\r\r1 2\r\r1000 \r\x03x\r", "\x03x"},
        {"an intact file", "1000 \r1003 3\r\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "walked.qks";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const WString file(path.u16string().c_str());
        const auto told = [&](unsigned reason) {
            WString at, why;
            at.Format(u"%d", static_cast<int>(c.text.find(c.damage)));
            why.Format(LoadResString(reason).c_str(), at.c_str());
            return LoadResString(veltrix_texts::kTextLegacyReadError).ToU16() + u"\n\n" + path.u16string() + u": " +
                   why.ToU16();
        };
        const uint32_t runsBefore = dm_.GetLastRunNumber();
        ui_.shown.clear();
        port_.connected = false;
        const int without = ImportLegacyTextExperiment(dm_, file, &port_, &pages_);
        ASSERT_EQ(ui_.shown.size(), 1u);
        EXPECT_EQ(dm_.GetLastRunNumber(), runsBefore);  // nothing of it is opened
        const std::u16string saidWithout = ui_.shown.back().text.ToU16();
        ui_.shown.clear();
        port_.connected = true;
        const int with = ImportLegacyTextExperiment(dm_, file, &port_, &pages_);
        if (c.damage.empty()) {
            EXPECT_EQ(without, -1);
            EXPECT_EQ(saidWithout, LoadResString(veltrix_texts::kTextLegacyNoInterface).ToU16());
            EXPECT_EQ(with, 0);
        } else {
            EXPECT_EQ(without, 1);
            EXPECT_EQ(saidWithout, told(veltrix_texts::kTextLegacyDamagedAtUnopened));
            EXPECT_EQ(with, 1);
            ASSERT_FALSE(ui_.shown.empty());
            EXPECT_EQ(ui_.shown.back().text.ToU16(), told(veltrix_texts::kTextLegacyDamagedAt));
        }
    }
}

TEST_F(LegacyTextImportTest, WithoutAConnectedClassicInterfaceNothingIsImported) {
    port_.connected = false;
    EXPECT_EQ(Import({"1000 ", "1003 9", "", ""}), -1);
    EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextLegacyNoInterface));
    EXPECT_EQ(dm_.GetLastRunNumber(), 0u);
    EXPECT_EQ(ImportLegacyTextExperiment(dm_, WString(u"x.qks"), nullptr, &pages_), -1);
}

TEST(LegacyTextFormat, RecordsValuesAndHexLines) {
    using namespace legacytext;
    uint16_t tag = 0;
    std::string_view value;
    EXPECT_FALSE(ParseRecord("", &tag, &value));
    EXPECT_FALSE(ParseRecord("01A", &tag, &value));
    ASSERT_TRUE(ParseRecord("090B Run #3", &tag, &value));
    EXPECT_EQ(tag, 0x090B);
    EXPECT_EQ(value, "Run #3");
    ASSERT_TRUE(ParseRecord("06FF", &tag, &value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(TrailingNumber("Run #12"), 12);
    EXPECT_EQ(TrailingNumber("Run"), -1);
    bool flag = true;
    EXPECT_TRUE(ParseFlag("0", &flag));
    EXPECT_FALSE(flag);
    int16_t s = 7;
    EXPECT_FALSE(ParseShort("x", &s));
    EXPECT_EQ(s, 7);
    uint8_t bytes[kMaxHexBytes];
    ASSERT_EQ(DecodeHexLine("10ZZ7f", bytes), 3u);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x00);  // other characters count as 0
    EXPECT_EQ(bytes[2], 0x7F);
    EXPECT_EQ(DecodeHexLine(std::string(300, 'F'), bytes), kMaxHexBytes);
}

}  // namespace
