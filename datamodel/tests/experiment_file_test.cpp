// The experiment file: its bytes, the order of its items, saving and opening an experiment again,
// failed saves that leave the old file alone, damaged files that leave an empty experiment, records
// of absent owners kept unchanged, and the hand-off files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/store/DataStore.h"
#include "experiment_test_support.h"
#include "platform/file.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"
#include "VeltrixTexts.h"

using namespace xftest;

namespace {

Bytes HeaderItem(int32_t interfaceKind) {
    return Record(13,
                  Cat({Text(1, u"Veltrix"), Text(2, u"WINDOWS"), Int(3, static_cast<int32_t>(GetPrimaryLanguageId())),
                       Int(4, static_cast<int32_t>(GetSubLanguageId())),
                       Int(5, static_cast<int32_t>(UserLocale::PrimaryLanguage())),
                       Int(6, static_cast<int32_t>(UserLocale::SubLanguage())), Int(7, interfaceKind)}));
}

Bytes StyleCounters() {
    return Record(0, Cat({Int(1, DataStore::GetColourCounter()), Int(2, DataStore::GetLetterCounter())}));
}

Bytes DefaultLayouts() { return Record(0, Cat({Long(6, 2), Long(7, 1), Long(8, 1)})); }

// The record a publisher writes of itself, made outside any experiment file.
Bytes PublisherBody(Publisher* p, bool withData) {
    TaggedFile body;
    EXPECT_EQ(body.Create(0, false), 0);
    EXPECT_EQ(p->Save(&body, withData), 0);
    uint32_t size = 0;
    auto all = body.ReadAll(&size);
    Bytes b = {0xFF, 0xFE};
    b.insert(b.end(), all.get(), all.get() + size);
    return b;
}

// Kinds of the top-level items of a file, in file order.
std::vector<int> ItemKinds(const Bytes& file) {
    std::vector<int> kinds;
    size_t at = 10;
    while (at + 7 <= file.size()) {
        uint32_t len =
            file[at + 2] | file[at + 3] << 8 | file[at + 4] << 16 | static_cast<uint32_t>(file[at + 5]) << 24;
        kinds.push_back(file[at + 6]);
        at += 2 + len;
    }
    return kinds;
}

class ExperimentFileTest : public Fixture {};

TEST_F(ExperimentFileTest, SavesAnExperimentWithARunAndConditionsByteForByte) {
    int run = 0;
    ASSERT_EQ(dm.NewRun(&run, WString(u"01022026120000000"), WString(u"First")), 0);
    ASSERT_EQ(dm.SetRunStopTime(run, WString(u"01022026120010500")), 0);
    dm.SetStartCondition(kConditionTime, nullptr, 5.0, 0.5);
    dm.SetVariableCounter(7);
    dm.SetExperimentPath(PathOf("a.vx"));
    dm.SetModified();

    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_FALSE(dm.IsModified());

    const Bytes own =
        Record(1, Cat({Handle(1, 1), Long(19, 7), Handle(20, RunNumber::SpecialBase), Int(2, kConditionTime),
                       Double(5, 5.0), Double(6, 0.5), Bool(32, true), Int(7, 0), Double(10, 0.0), Bool(15, false),
                       Nested(11, StyleCounters()), Nested(18, DefaultLayouts()),
                       Nested(21, Record(0, Cat({Handle(22, 1), Text(23, u"First"), Text(30, u"01022026120000000"),
                                                 Text(31, u"01022026120010500"), Bool(26, true)}))),
                       Nested(25, Record(0, {}))}));
    const Bytes expected = Cat({FileStart(), HeaderItem(0), own});
    EXPECT_EQ(ReadFileBytes(HostOf("a.vx")), expected);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ExperimentFileTest, APublisherItemCarriesItsNameKeyAndDataByteForByte) {
    Publisher* p = Data({{1.0, 2.5}, {2.0, 3.5}});
    const Bytes body = PublisherBody(p, true);
    dm.SetExperimentPath(PathOf("p.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);

    const Bytes file = ReadFileBytes(HostOf("p.vx"));
    const Bytes item8 =
        Record(8, Cat({Text(12, p->Description().variableName), Long(13, SourceKey::EnteredData), Nested(14, body)}));
    const Bytes start = Cat({FileStart(), HeaderItem(0), item8});
    ASSERT_GE(file.size(), start.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(start.size())), start);
    EXPECT_EQ(ItemKinds(file), (std::vector<int>{13, 8, 1}));
}

TEST_F(ExperimentFileTest, OpensWhatItSavedWithDataCalculationsConstantsRunsAndConditions) {
    DataStore* ds = nullptr;
    Publisher* m = Data({{0.0, 1.0}, {1.0, 2.0}, {2.0, 4.0}}, &ds);
    ChannelSensorInfo info{};
    m->GetDescription(&info);
    CopyText(info.variableName, 32, u"m");
    CopyText(info.name, 128, u"Pressure");
    m->SetDescription(&info);

    CalculatorConstant* k = nullptr;
    ASSERT_EQ(dm.NewConstant(&k), 0);
    k->SetVariableName(u"k");
    k->SetValue(3.0);

    // The second calculation comes first in the tables but reads the first: it must be written after it.
    Calculation* second = nullptr;
    Calculation* first = nullptr;
    ASSERT_EQ(dm.NewCalculation(&second, 1), 0);
    ASSERT_EQ(dm.NewCalculation(&first, 1), 0);
    for (auto [c, var] : {std::pair{first, u"c1"}, std::pair{second, u"c2"}}) {
        ChannelSensorInfo ci{};
        c->GetDescription(&ci);
        ci.sourceKey = SourceKey::Calculation;
        CopyText(ci.variableName, 32, var);
        c->SetDescription(&ci);
    }
    ASSERT_EQ(first->SetFormula(WString(u"y = k*m")), 0) << first->GetMessage().ToUtf8();
    ASSERT_EQ(second->SetFormula(WString(u"z = c1 + 1")), 0) << second->GetMessage().ToUtf8();

    int run = 0;
    ASSERT_EQ(dm.NewRun(&run, WString(u"03042026101500250"), WString(u"Morning")), 0);
    dm.SetStopCondition(kConditionAbove, m, 3.5);
    dm.SetKeepMode(true, true, m);
    dm.SetExperimentPath(PathOf("round.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);

    // Calculation items (7) follow their inputs; the second calculation's item comes after the first's.
    const std::vector<int> kinds = ItemKinds(ReadFileBytes(HostOf("round.vx")));
    EXPECT_EQ(kinds, (std::vector<int>{13, 6, 8, 7, 8, 7, 8, 1}));

    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    ASSERT_EQ(dm.CountPublishers(false), 0);
    ASSERT_EQ(doc.LoadExperiment(PathOf("round.vx")), 0);

    EXPECT_FALSE(dm.IsModified());
    EXPECT_EQ(dm.GetExperimentPath().ToU16(), PathOf("round.vx").ToU16());
    Publisher* m2 = dm.FindPublisher(SourceKey::EnteredData, WString(u"m"));
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(std::u16string(m2->Description().name), u"Pressure");
    ASSERT_EQ(m2->GetDataSetCount(), 1);
    DataStore* back = m2->GetDataSet(0);
    ASSERT_EQ(back->GetSampleCount(), 3u);
    SampleRecord s{};
    ASSERT_EQ(back->GetSample(2, &s), 0);
    EXPECT_DOUBLE_EQ(s.values[1], 4.0);

    CalculatorConstant* k2 = dm.FindConstant(SourceKey::Any, WString(u"k"));
    ASSERT_NE(k2, nullptr);
    EXPECT_DOUBLE_EQ(k2->GetValue(), 3.0);

    // The calculations compute again from the loaded data: z = 3*m + 1.
    Publisher* z = dm.FindPublisher(SourceKey::Calculation, WString(u"c2"));
    ASSERT_NE(z, nullptr);
    ASSERT_GE(z->GetDataSetCount(), 1);
    DataStore* zs = z->GetDataSet(0);
    ASSERT_EQ(zs->GetSampleCount(), 3u);
    ASSERT_EQ(zs->GetSample(2, &s), 0);
    EXPECT_DOUBLE_EQ(s.values[1], 13.0);

    RunRecord r{};
    ASSERT_EQ(dm.GetRun(1, &r), 0);
    EXPECT_EQ(std::u16string(r.name), u"Morning");
    EXPECT_EQ(std::u16string(r.startTime), u"03042026101500250");
    EXPECT_EQ(dm.GetLastRunNumber(), 1u);
    EXPECT_EQ(dm.GetStopMode(), kConditionAbove);
    EXPECT_EQ(dm.GetStopPublisher(), m2);
    EXPECT_DOUBLE_EQ(dm.GetStopThreshold(), 3.5);
    EXPECT_TRUE(dm.GetKeepMode());
    EXPECT_TRUE(dm.GetKeepPrompt());
    EXPECT_EQ(dm.GetKeepPublisher(), m2);
}

TEST_F(ExperimentFileTest, ACurveFitIsWrittenBeforeItsCurveAndFitsAgainWhenOpened) {
    Publisher* m = Data({{0.0, 1.0}, {1.0, 3.0}, {2.0, 5.0}, {3.0, 7.0}});
    CurveFit* fit = nullptr;
    ASSERT_EQ(dm.NewCurveFit(&fit), 0);
    ChannelSensorInfo info{};
    fit->GetDescription(&info);
    CopyText(info.variableName, 32, u"fit1");
    fit->SetDescription(&info);
    ASSERT_EQ(fit->SetInput(m, m->GetDataSet(0)), 0);
    ASSERT_EQ(fit->GetSourceKey(), SourceKey::CurveFit);
    const int model = fit->GetModel();
    dm.SetExperimentPath(PathOf("fit.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_EQ(ItemKinds(ReadFileBytes(HostOf("fit.vx"))), (std::vector<int>{13, 8, 11, 8, 1}));

    ASSERT_EQ(doc.LoadExperiment(PathOf("fit.vx")), 0);
    CurveFit* back = dm.NextCurveFit(nullptr, SourceKey::Any);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->GetInputPublisher(), nullptr);
    EXPECT_EQ(back->GetModel(), model);
    EXPECT_TRUE(back->Succeeded());
    // The curve publisher of the file is the fit itself, not a second, plain one.
    EXPECT_EQ(dm.CountPublishers(false), 2);
}

TEST_F(ExperimentFileTest, AnAlignerIsWrittenAfterItsInputsAndAlignsAgainWhenOpened) {
    Publisher* x = Data({{0.0, 1.0}, {1.0, 2.0}});
    Publisher* y = Data({{0.0, 10.0}, {1.0, 20.0}});
    auto* aligner = new AlignerTransform(0, AlignerTransform::kByIndex);
    ASSERT_EQ(aligner->Initialize(), 0);
    ASSERT_EQ(aligner->SubscribeAll(x, nullptr), 0);
    ASSERT_EQ(aligner->SubscribeAll(y, nullptr), 0);
    // An X-Y display's aligned copy.
    ChannelSensorInfo info{};
    aligner->GetDescription(&info);
    info.sourceKey = SourceKey::AlignedCopy;
    aligner->SetDescription(&info);
    dm.SetExperimentPath(PathOf("aligned.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_EQ(ItemKinds(ReadFileBytes(HostOf("aligned.vx"))), (std::vector<int>{13, 8, 8, 9, 8, 1}));

    ASSERT_EQ(doc.LoadExperiment(PathOf("aligned.vx")), 0);
    auto* back = dynamic_cast<AlignerTransform*>(dm.NextPublisher(nullptr, SourceKey::AlignedCopy));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetInputCount(), 2);
    ASSERT_GE(back->GetDataSetCount(), 1);
    DataStore* out = back->GetDataSet(0);
    ASSERT_EQ(out->GetSampleCount(), 2u);
    SampleRecord s{};
    ASSERT_EQ(out->GetSample(1, &s), 0);
    EXPECT_DOUBLE_EQ(s.values[0], 2.0);
    EXPECT_DOUBLE_EQ(s.values[1], 20.0);
}

TEST_F(ExperimentFileTest, ARunWithTheOlderStampGetsMillisecondsAndNoStopTime) {
    const Bytes own = Record(1, Cat({Handle(1, 4), Int(2, 0), Double(5, 0), Double(6, 0), Int(7, 0), Double(10, 0),
                                     Nested(21, Record(0, Cat({Handle(22, 4), Text(23, u"Old"),
                                                               Text(24, u"12312019235959"), Bool(26, false)})))}));
    WriteFileBytes(HostOf("old.vx"), Cat({FileStart(), own}));
    ASSERT_EQ(doc.LoadExperiment(PathOf("old.vx")), 0);
    RunRecord r{};
    ASSERT_EQ(dm.GetRun(4, &r), 0);
    EXPECT_EQ(std::u16string(r.startTime), u"12312019235959000");
    EXPECT_EQ(r.stopTime[0], 0);
    EXPECT_EQ(r.visible, 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 4u);
}

TEST_F(ExperimentFileTest, AnOwnItemWithoutTheStopModeRestoresNoRunsOrConditions) {
    const Bytes own = Record(1, Cat({Handle(1, 2), Int(2, kConditionTime), Double(5, 1), Double(6, 0), Double(10, 0),
                                     Nested(21, Record(0, Cat({Handle(22, 2), Text(23, u"R")})))}));
    WriteFileBytes(HostOf("nostop.vx"), Cat({FileStart(), own}));
    ASSERT_EQ(doc.LoadExperiment(PathOf("nostop.vx")), 0);
    RunRecord r{};
    EXPECT_NE(dm.GetRunByIndex(0, &r), 0);
    EXPECT_EQ(dm.GetStartMode(), kConditionNone);
}

// ---- failed saves ----

TEST_F(ExperimentFileTest, AFailedWriteKeepsTheOldFileAndTheModifiedMark) {
    dm.SetExperimentPath(PathOf("keep.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes old = ReadFileBytes(HostOf("keep.vx"));

    Data(std::vector<std::pair<double, double>>(2000, {1.0, 2.0}));
    ASSERT_TRUE(dm.IsModified());
    // Files may not grow beyond 4 KB: the write of the new experiment fails part way.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int r = doc.SaveExperiment(false);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r, -1);
    EXPECT_TRUE(dm.IsModified());
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSaveFailed));
    EXPECT_EQ(ReadFileBytes(HostOf("keep.vx")), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ExperimentFileTest, ATargetThatCannotBeReplacedIsReportedAndStaysModified) {
    // A folder of that name: the temporary file is written but cannot take its place.
    std::filesystem::create_directories(HostOf("taken.vx"));
    dm.SetExperimentPath(PathOf("taken.vx"));
    dm.SetModified();
    EXPECT_EQ(doc.SaveExperiment(false), -1);
    EXPECT_TRUE(dm.IsModified());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A folder that does not exist: the file cannot be made at all; the message names it and says why.
    dm.SetExperimentPath(PathOf("missing/x.vx"));
    EXPECT_EQ(doc.SaveExperiment(false), -1);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().text.ToU16(), LoadResString(veltrix_texts::kTextNotCreated).ToU16() + u"\n\n" +
                                                PathOf("missing/x.vx").ToU16() + u": " +
                                                LoadResString(veltrix_texts::kTextSaveNoFolder).ToU16());
    EXPECT_TRUE(dm.IsModified());
}

// Save As through what another user left in a shared folder (sticky, everyone may write): a link to a file of
// the user's, or a file of their own under the chosen name. The save is refused with the message, the file and
// why; the file the link points to and the other user's file keep their bytes.
TEST_F(ExperimentFileTest, ASaveThroughWhatAnotherUserLeftIsRefusedWithWhy) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a link to another user needs root";
    const std::filesystem::path shared = dir / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(HostOf("private.vx"), "private bytes");
    testsupport::WriteFile(HostOf("theirs.vx"), "their bytes");
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(HostOf("private.vx"), shared / "linked.vx"));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(HostOf("theirs.vx"), shared / "theirs.vx"));
    const struct {
        const char* name;
        std::u16string why;
    } cases[] = {
        {"linked.vx", LoadResString(veltrix_texts::kTextOpenPlantedLink).ToU16()},
        {"theirs.vx", LoadResString(veltrix_texts::kTextSaveAnotherUsers).ToU16()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = (shared / c.name).u16string();
        dm.SetExperimentPath(WString(path.c_str()));
        dm.SetModified();
        EXPECT_EQ(doc.SaveExperiment(false), -1);
        ASSERT_FALSE(ui.shown.empty());
        EXPECT_EQ(ui.shown.back().text.ToU16(),
                  LoadResString(veltrix_texts::kTextNotCreated).ToU16() + u"\n\n" + path + u": " + c.why);
        EXPECT_TRUE(dm.IsModified());
    }
    EXPECT_EQ(testsupport::ReadFile(HostOf("private.vx")), "private bytes");
    EXPECT_EQ(testsupport::ReadFile(shared / "theirs.vx"), "their bytes");
}

TEST_F(ExperimentFileTest, CancellingTheProgressWritesNothing) {
    dm.SetExperimentPath(PathOf("cancel.vx"));
    dm.SetModified();
    ui.progressAnswers = {0, -1};
    EXPECT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSaveCancelled));
    EXPECT_TRUE(dm.IsModified());
    EXPECT_FALSE(std::filesystem::exists(HostOf("cancel.vx")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

TEST_F(ExperimentFileTest, QuerySaveLetsTheCallerGoOnOnlyWhenNothingIsLost) {
    EXPECT_TRUE(doc.QuerySave());  // not modified: no question
    EXPECT_TRUE(ui.shown.empty());
    dm.SetModified();
    for (const int cancel : {3, testsupport::ScriptedUi::kEsc}) {  // Cancel, or Esc: nothing is dropped
        ui.answers = {cancel};
        EXPECT_FALSE(doc.QuerySave());
        EXPECT_TRUE(dm.IsModified());
    }
    ui.answers = {2};
    EXPECT_TRUE(doc.QuerySave());
    // "Yes" with no name and no dialog: nothing was saved, so the experiment must not be dropped.
    ui.answers = {1};
    EXPECT_FALSE(doc.QuerySave());
    dm.SetExperimentPath(PathOf("q.vx"));
    ui.answers = {1};
    EXPECT_TRUE(doc.QuerySave());
    EXPECT_TRUE(std::filesystem::exists(HostOf("q.vx")));
}

// ---- damaged files ----

// The texts of a damaged opening, short enough to check.
testsupport::TextTable& DamageTexts() {
    static testsupport::TextTable texts({
        {veltrix_texts::kTextPartsLeftOut, u"%s left out:\n%s"},
        {veltrix_texts::kTextLeftOutItem, u"%d %s @%s %s"},
        {veltrix_texts::kTextReplaceDamaged, u"replace %s?"},
        {veltrix_texts::kTextRestUnreadable, u"rest"},
        {veltrix_texts::kTextItemUnreadable, u"unreadable"},
        {veltrix_texts::kTextLeftOutDependent, u"%s reads it"},
        {veltrix_texts::kTextLayoutUnreadable, u"layout damaged"},
        {veltrix_texts::kTextItemNotKept, u"not kept"},
        {veltrix_texts::kTextPagesLeftOut, u"%s intact, left out:\n%s\nfolder %s: %s"},
        {veltrix_texts::kTextReplaceLeftOut, u"replace intact %s?"},
        {veltrix_texts::kTextSaveDiskFull, u"full"},
        {veltrix_texts::kTextItemKindFirst + 1, u"own"},
        {veltrix_texts::kTextItemKindFirst + 3, u"page"},
        {veltrix_texts::kTextItemKindFirst + 7, u"calculation"},
        {veltrix_texts::kTextItemKindFirst + 8, u"measurement"},
    });
    return texts;
}

// Where the top-level item of a kind starts (its mark), the n-th of that kind.
size_t ItemAt(const Bytes& file, int kind, int n = 1) {
    size_t at = 10;
    while (at + 7 <= file.size()) {
        const uint32_t len =
            file[at + 2] | file[at + 3] << 8 | file[at + 4] << 16 | static_cast<uint32_t>(file[at + 5]) << 24;
        if (file[at + 6] == kind && --n == 0) return at;
        at += 2 + len;
    }
    ADD_FAILURE() << "no item of kind " << kind;
    return 0;
}

// Where a field of a top-level item starts (its length word), by tag.
size_t FieldAt(const Bytes& file, size_t item, uint16_t tag) {
    const uint32_t total =
        file[item + 2] | file[item + 3] << 8 | file[item + 4] << 16 | static_cast<uint32_t>(file[item + 5]) << 24;
    size_t at = item + 7;
    while (at + 8 <= item + 2 + total) {
        const uint32_t len =
            file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
        if ((file[at + 6] | file[at + 7] << 8) == tag) return at;
        at += 8 + len;
    }
    ADD_FAILURE() << "no field " << tag;
    return 0;
}

class DamagedFileTest : public ExperimentFileTest {
protected:
    void SetUp() override {
        ExperimentFileTest::SetUp();
        testsupport::InstallLanguageModule(DamageTexts(), u"/nonexistent-xf-test/");
    }
    // Two measurements and a calculation reading the first, saved.
    Bytes SaveTwoMeasurementsAndACalculation(const char* name) {
        for (auto [var, scale] : {std::pair{u"a", 1.0}, std::pair{u"b", 10.0}}) {
            Publisher* p = Data({{0.0, scale}, {1.0, 2 * scale}, {2.0, 3 * scale}});
            ChannelSensorInfo info{};
            p->GetDescription(&info);
            CopyText(info.variableName, 32, var);
            p->SetDescription(&info);
        }
        Calculation* c = nullptr;
        EXPECT_EQ(dm.NewCalculation(&c, 1), 0);
        ChannelSensorInfo ci{};
        c->GetDescription(&ci);
        ci.sourceKey = SourceKey::Calculation;
        CopyText(ci.variableName, 32, u"c1");
        c->SetDescription(&ci);
        EXPECT_EQ(c->SetFormula(WString(u"y = 2*a")), 0) << c->GetMessage().ToUtf8();
        dm.SetExperimentPath(PathOf(name));
        EXPECT_EQ(doc.SaveExperiment(false), 0);
        EXPECT_EQ(dm.CloseExperiment(false, false, false), 0);
        return ReadFileBytes(HostOf(name));
    }
    int SamplesOf(const char16_t* var) {
        Publisher* p = dm.FindPublisher(SourceKey::EnteredData, WString(var));
        if (!p || p->GetDataSetCount() != 1) return -1;
        return static_cast<int>(p->GetDataSet(0)->GetSampleCount());
    }
    int Calculations() {
        int n = 0;
        for (Calculation* c = dm.NextCalculation(nullptr, SourceKey::Any); c; c = dm.NextCalculation(c, SourceKey::Any))
            ++n;
        return n;
    }
};

TEST_F(DamagedFileTest, WhatCanBeReadIsKeptAndTheRestIsNamedInOneMessage) {
    Data({{1.0, 2.0}, {2.0, 3.0}});
    dm.SetExperimentPath(PathOf("good.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes good = ReadFileBytes(HostOf("good.vx"));
    const size_t item2 = ItemAt(good, 8);  // the publisher item, behind the header

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int result;
        int publishers;  // -1: the experiment from before stays
        const char* line;
    };
    const std::vector<Case> cases = {
        {"bad magic", [](Bytes& b) { b[4] = 'X'; }, -1, -1, nullptr},
        {"no magic", [](Bytes& b) { b.resize(6); }, -1, -1, nullptr},
        // Nothing at all can be found: the file is named and the experiment from before stays.
        {"first item's mark", [](Bytes& b) { b[10] = 0; }, -1, -1, nullptr},
        {"first item's length past the end", [](Bytes& b) { b[15] = 0x7F; }, -1, -1, nullptr},
        {"cut inside the first item", [](Bytes& b) { b.resize(14); }, -1, -1, nullptr},
        // Without a sound mark or length nothing behind can be found.
        {"item mark", [&](Bytes& b) { b[item2] = 0; }, 0, 0, "2 unknown item @* rest"},
        {"length past the end", [&](Bytes& b) { b[item2 + 5] = 0x7F; }, 0, 0, "2 unknown item @* rest"},
        {"length below the header",
         [&](Bytes& b) { b[item2 + 2] = 3, b[item2 + 3] = 0, b[item2 + 4] = 0, b[item2 + 5] = 0; }, 0, 0,
         "2 unknown item @* rest"},
        {"cut in the middle", [&](Bytes& b) { b.resize(item2 + 40); }, 0, 0, "2 unknown item @* rest"},
        // A field running past its item: that item goes, the own item behind it is read.
        {"field past its item", [&](Bytes& b) { b[item2 + 7 + 3] = 0x40; }, 0, 0, "2 measurement @* unreadable"},
        // The last item cut: the measurement before it stays.
        {"cut before the last item ends", [](Bytes& b) { b.resize(b.size() - 3); }, 0, 1, " rest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(HostOf("bad.vx"), bad);
        Data({{5.0, 6.0}});
        dm.ClearModified();
        texts.clear();
        const int before = dm.CountPublishers(false);
        EXPECT_EQ(doc.LoadExperiment(PathOf("bad.vx")), c.result);
        EXPECT_TRUE(ShownTextNaming(PathOf("bad.vx")));
        EXPECT_EQ(dm.CountPublishers(false), c.publishers < 0 ? before : c.publishers);
        EXPECT_FALSE(dm.IsLoading());
        if (c.line) {
            // "*" stands for the publisher item's offset.
            std::u16string line(WString(c.line).View());
            if (const size_t star = line.find(u'*'); star != std::u16string::npos)
                line.replace(star, 1, WString(std::to_string(item2).c_str()).View());
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(line), std::u16string::npos) << WString(texts[0].c_str()).ToUtf8();
            // Marked modified under its own name; the original is not replaced unasked.
            EXPECT_TRUE(dm.IsModified());
            EXPECT_EQ(dm.GetExperimentPath().ToU16(), PathOf("bad.vx").ToU16());
            EXPECT_EQ(doc.DamagedOriginal().ToU16(), PathOf("bad.vx").ToU16());
        }
    }
}

TEST_F(DamagedFileTest, ADamagedCalculationGoesAndEveryMeasuredRunStays) {
    const Bytes good = SaveTwoMeasurementsAndACalculation("calc.vx");
    ASSERT_EQ(ItemKinds(good), (std::vector<int>{13, 8, 8, 7, 8, 1}));
    const size_t calc = ItemAt(good, 7);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        // Its variable record stored as bytes: the calculation's own reader fails.
        {"variable record of the wrong type", [&](Bytes& b) { b[FieldAt(b, calc, 1000) + 4] = 9; }},
        // A field running past the item: the item cannot be indexed at all.
        {"field past its item", [&](Bytes& b) { b[calc + 7 + 3] = 0x40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(HostOf("bad.vx"), bad);
        texts.clear();
        dm.ClearModified();
        ASSERT_EQ(doc.LoadExperiment(PathOf("bad.vx")), 0);
        EXPECT_EQ(SamplesOf(u"a"), 3);
        EXPECT_EQ(SamplesOf(u"b"), 3);
        // The calculation and its publisher item are gone, nothing half-made is left.
        EXPECT_EQ(Calculations(), 0);
        EXPECT_EQ(dm.FindPublisher(SourceKey::Calculation, WString(u"c1")), nullptr);
        EXPECT_EQ(dm.CountPublishers(false), 2);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(u"4 calculation @"), std::u16string::npos) << WString(texts[0].c_str()).ToUtf8();
    }
}

// The shell's answer about the window layouts is not dropped: a damaged layout record is told with the other
// damaged parts (the rest of the experiment opens), and one that cannot be written fails the save.
TEST_F(DamagedFileTest, TheWindowLayoutsDamageIsReported) {
    class LayoutHost : public ExperimentFileHost {
    public:
        int code = 0;
        bool SaveWindowLayouts(TaggedFile* layouts, int* result) override {
            layouts->WriteLong(6, 1);
            *result = code;
            return true;
        }
        bool LoadWindowLayouts(TaggedFile*, int* result) override {
            *result = code;
            return true;
        }
    } host;
    doc.SetHost(&host);
    Data({{0.0, 1.0}, {1.0, 2.0}});
    dm.SetExperimentPath(PathOf("layouts.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes saved = ReadFileBytes(HostOf("layouts.vx"));
    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    texts.clear();

    host.code = TaggedFile::kTypeMismatch;
    ASSERT_EQ(doc.LoadExperiment(PathOf("layouts.vx")), 0);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    ASSERT_EQ(texts.size(), 1u);
    const std::u16string& told = texts[0];
    EXPECT_NE(told.find(u"own @"), std::u16string::npos) << WString(told.c_str()).ToUtf8();
    EXPECT_NE(told.find(u"layout damaged"), std::u16string::npos) << WString(told.c_str()).ToUtf8();
    EXPECT_TRUE(dm.IsModified());

    ui.shown.clear();
    dm.SetExperimentPath(PathOf("again.vx"));
    EXPECT_EQ(doc.SaveExperiment(false), -1);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSaveFailed));
    EXPECT_FALSE(std::filesystem::exists(HostOf("again.vx")));
    EXPECT_EQ(ReadFileBytes(HostOf("layouts.vx")), saved);
    doc.SetHost(nullptr);
}

TEST_F(DamagedFileTest, AMeasurementThatCannotBeReadTakesWhatReadsItAlong) {
    const Bytes good = SaveTwoMeasurementsAndACalculation("meas.vx");
    // The first measurement's data record stored as bytes.
    Bytes bad = good;
    const size_t a = ItemAt(good, 8, 1);
    bad[FieldAt(bad, a, 14) + 4] = 9;
    WriteFileBytes(HostOf("bad.vx"), bad);
    ASSERT_EQ(doc.LoadExperiment(PathOf("bad.vx")), 0);
    EXPECT_EQ(SamplesOf(u"a"), -1);
    EXPECT_EQ(SamplesOf(u"b"), 3);
    EXPECT_EQ(Calculations(), 0);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(u"2 measurement @"), std::u16string::npos) << WString(texts[0].c_str()).ToUtf8();
    EXPECT_NE(texts[0].find(u"c1 reads it"), std::u16string::npos) << WString(texts[0].c_str()).ToUtf8();
}

// A run whose samples the page file cannot take on opening (a full temporary folder) is left out and named,
// never opened cut short: the experiment is marked modified and saving over the file asks first.
TEST_F(DamagedFileTest, ARunThePageFileCannotTakeIsLeftOutNotCutShort) {
    std::vector<std::pair<double, double>> run(DataStore::kPagesPerWrite * 1024 + 500);
    for (size_t i = 0; i < run.size(); ++i) run[i] = {double(i), 2.0 * double(i)};
    Data(run);
    dm.SetExperimentPath(PathOf("long.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    texts.clear();
    platform::InjectFault(1);  // the first batch of pages finds the disk full
    const int r = doc.LoadExperiment(PathOf("long.vx"));
    const bool fired = platform::FaultFired();
    platform::InjectFault(0);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(fired);
    EXPECT_EQ(dm.CountPublishers(false), 0);
    ASSERT_EQ(texts.size(), 1u);
    // The file is intact: the message names the folder of the page files and why, not the file as damaged.
    const std::u16string path = PathOf("long.vx").ToU16();
    const std::u16string folder = platform::TempFolder().u16string();
    const std::u16string& said = texts[0];
    EXPECT_EQ(said.rfind(path + u" intact, left out:\n", 0), 0u) << WString(said.c_str()).ToUtf8();
    EXPECT_NE(said.find(u"measurement @"), std::u16string::npos) << WString(said.c_str()).ToUtf8();
    EXPECT_NE(said.find(u" not kept\n"), std::u16string::npos) << WString(said.c_str()).ToUtf8();
    EXPECT_NE(said.find(u"\nfolder " + folder + u": full"), std::u16string::npos) << WString(said.c_str()).ToUtf8();
    EXPECT_EQ(said.find(u"unreadable"), std::u16string::npos) << WString(said.c_str()).ToUtf8();
    EXPECT_TRUE(dm.IsModified());
    EXPECT_TRUE(doc.DamagedOriginal().IsEmpty());
    EXPECT_EQ(doc.CutOriginal().ToU16(), path);

    // Save asks plainly whether to replace the intact file (No by default); Cancel, and No without another
    // name, leave it as it is.
    const Bytes original = ReadFileBytes(HostOf("long.vx"));
    for (const int answer : {3, testsupport::ScriptedUi::kEsc, 2}) {
        SCOPED_TRACE(answer);
        ui.shown.clear();
        ui.answers = {answer};
        EXPECT_EQ(doc.SaveExperiment(false), 0);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text.ToU16(), u"replace intact " + path + u"?");
        EXPECT_TRUE(ui.shown[0].box);
        EXPECT_EQ(ReadFileBytes(HostOf("long.vx")), original);
        EXPECT_TRUE(dm.IsModified());
    }
}

TEST_F(DamagedFileTest, APageThatCannotBeReadGoesAlone) {
    // Pages write their number; the host loads a page only when its number reads back.
    struct Pages : ExperimentFileHost {
        std::vector<int> loaded;
        std::map<WorkbookPage*, int> numbers;
        bool SavePage(WorkbookPage* page, TaggedFile* item, int* result) override {
            item->WriteLong(1, numbers[page]);
            *result = 0;
            return true;
        }
        int LoadPage(TaggedFile* item) override {
            int32_t n = 0;
            if (item->ReadLong(1, &n) != 0) return -1;
            loaded.push_back(n);
            return 0;
        }
    } host;
    testsupport::TestPage one, two, three;
    host.numbers = {{&one, 1}, {&two, 2}, {&three, 3}};
    for (auto* page : {&one, &two, &three}) ASSERT_EQ(dm.AddDisplayContainer(page), 0);
    Data({{1.0, 2.0}});
    doc.SetHost(&host);
    dm.SetExperimentPath(PathOf("pages.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    for (auto* page : {&one, &two, &three}) dm.RemoveDisplayContainer(page);
    const Bytes good = ReadFileBytes(HostOf("pages.vx"));

    Bytes bad = good;
    const size_t second = ItemAt(good, 3, 2);
    bad[FieldAt(bad, second, 1) + 4] = 10;  // its number stored as a text the page cannot read
    WriteFileBytes(HostOf("bad.vx"), bad);
    dm.ClearModified();
    ASSERT_EQ(doc.LoadExperiment(PathOf("bad.vx")), 0);
    EXPECT_EQ(host.loaded, (std::vector<int>{1, 3}));
    EXPECT_EQ(dm.CountPublishers(false), 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(u"page @" + std::u16string(WString(std::to_string(second).c_str()).View())),
              std::u16string::npos)
        << WString(texts[0].c_str()).ToUtf8();
    doc.SetHost(nullptr);
}

TEST_F(DamagedFileTest, SavingOverTheDamagedOriginalAsksFirst) {
    const Bytes good = SaveTwoMeasurementsAndACalculation("orig.vx");
    Bytes bad = good;
    bad[ItemAt(good, 7) + 7 + 3] = 0x40;
    WriteFileBytes(HostOf("orig.vx"), bad);

    struct SaveAsHost : ExperimentFileHost {
        WString name;
        int asked = 0;
        bool AskSaveName(WString& path) override {
            ++asked;
            if (name.IsEmpty()) return false;
            path = name;
            return true;
        }
    } host;
    doc.SetHost(&host);

    ASSERT_EQ(doc.LoadExperiment(PathOf("orig.vx")), 0);
    // Cancel, or Esc: nothing is written, no other name asked for.
    for (const int cancel : {3, testsupport::ScriptedUi::kEsc}) {
        ui.answers = {cancel};
        EXPECT_EQ(doc.SaveExperiment(false), 0);
        EXPECT_EQ(ReadFileBytes(HostOf("orig.vx")), bad);
        EXPECT_TRUE(dm.IsModified());
        EXPECT_EQ(host.asked, 0);
    }
    // No: saved under another name, the original stays as it is.
    host.name = PathOf("copy.vx");
    ui.answers = {2};
    EXPECT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(ReadFileBytes(HostOf("orig.vx")), bad);
    EXPECT_TRUE(std::filesystem::exists(HostOf("copy.vx")));
    EXPECT_FALSE(dm.IsModified());
    EXPECT_TRUE(doc.DamagedOriginal().IsEmpty());

    // Yes replaces the original, on purpose.
    ASSERT_EQ(doc.LoadExperiment(PathOf("orig.vx")), 0);
    ui.answers = {1};
    EXPECT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_NE(ReadFileBytes(HostOf("orig.vx")), bad);
    ASSERT_EQ(doc.LoadExperiment(PathOf("orig.vx")), 0);
    EXPECT_TRUE(doc.DamagedOriginal().IsEmpty());
    EXPECT_EQ(SamplesOf(u"b"), 3);
    doc.SetHost(nullptr);
}

TEST_F(ExperimentFileTest, ACancelledOpeningKeepsWhatWasReadButNotTheFileName) {
    Data({{1.0, 2.0}});
    dm.SetExperimentPath(PathOf("part.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes saved = ReadFileBytes(HostOf("part.vx"));
    // Count the progress steps of a whole opening, then cancel at the step before the last item.
    ui.progressPositions.clear();
    ASSERT_EQ(doc.LoadExperiment(PathOf("part.vx")), 0);
    const size_t steps = ui.progressPositions.size();
    ASSERT_GE(steps, 3u);
    ui.progressAnswers.assign(steps - 2, 0);
    ui.progressAnswers.push_back(-1);
    EXPECT_EQ(doc.LoadExperiment(PathOf("part.vx")), -1);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    // A later save cannot replace the whole file with the part that was read.
    EXPECT_TRUE(dm.GetExperimentPath().IsEmpty());
    EXPECT_TRUE(dm.IsModified());
    EXPECT_FALSE(dm.IsLoading());
    EXPECT_EQ(ReadFileBytes(HostOf("part.vx")), saved);
}

TEST_F(ExperimentFileTest, AFileThatCannotBeOpenedSaysSo) {
    testsupport::InstallLanguageModule(DamageTexts(), u"/nonexistent-xf-test/");
    // "Unable to open file.", the file and what is wrong with it.
    const std::u16string said =
        u"Unable to open file.\n\n" + PathOf("nothing.vx").ToU16() + u": the file does not exist.";
    EXPECT_EQ(doc.LoadExperiment(PathOf("nothing.vx")), -1);
    EXPECT_EQ(texts, (std::vector<std::u16string>{said}));
    // The file's own opening says so, once.
    texts.clear();
    ExperimentFile file;
    EXPECT_EQ(file.Open(PathOf("nothing.vx"), false, nullptr), -1);
    EXPECT_EQ(texts, (std::vector<std::u16string>{said}));
}

// ---- records of owners that are not here ----

class PageHost : public ExperimentFileHost {
public:
    bool SavePage(WorkbookPage*, TaggedFile* item, int* result) override {
        item->WriteText(1, u"page one");
        item->WriteLong(2, 42);
        *result = 0;
        return true;
    }
    bool SaveWindowLayouts(TaggedFile* layouts, int* result) override {
        layouts->WriteLong(6, 1);
        layouts->WriteLong(301, 17);
        *result = 0;
        return true;
    }
    bool SaveWindowOrder(TaggedFile* order) override {
        order->WriteHandle(600, 0x1234);
        return true;
    }
};

TEST_F(ExperimentFileTest, RecordsOfAbsentOwnersAreWrittenBackUnchanged) {
    PageHost pages;
    testsupport::TestPage page;
    ASSERT_EQ(dm.AddDisplayContainer(&page), 0);
    doc.SetHost(&pages);
    dm.SetExperimentPath(PathOf("pages.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes first = ReadFileBytes(HostOf("pages.vx"));
    ASSERT_EQ(ItemKinds(first), (std::vector<int>{13, 3, 1}));
    dm.RemoveDisplayContainer(&page);
    dm.ClearModified();

    // Without a page owner and without window layouts the same items come back out.
    doc.SetHost(nullptr);
    ASSERT_EQ(doc.LoadExperiment(PathOf("pages.vx")), 0);
    dm.SetExperimentPath(PathOf("again.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_EQ(ReadFileBytes(HostOf("again.vx")), first);
}

TEST_F(ExperimentFileTest, APageThatCannotBeWrittenIsLeftOutAndTheRestIsSaved) {
    testsupport::TestPage page;
    ASSERT_EQ(dm.AddDisplayContainer(&page), 0);
    Data({{1.0, 1.0}});
    dm.SetExperimentPath(PathOf("nopage.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSaveFailed));
    EXPECT_EQ(ItemKinds(ReadFileBytes(HostOf("nopage.vx"))), (std::vector<int>{13, 8, 1}));
    dm.RemoveDisplayContainer(&page);
}

// ---- hand-off files ----

class ImportHost : public ExperimentFileHost {
public:
    int imports = 0;
    int result = 0;
    int ImportQuickdeckFile(const WString& path) override {
        ++imports;
        // The importer reads the file itself: the opening must not hold it.
        DiskFile f;
        if (f.Open(path, false, false, kEncodingAnsi) != DiskFile::kOk) return -1;
        return result;
    }
};

TEST_F(ExperimentFileTest, OnlyTheSystemsOwnHandOffFilesAreDeletedAfterImport) {
    ImportHost host;
    doc.SetHost(&host);
    const std::filesystem::path temp = platform::TempFolder();
    const std::string unique = std::to_string(::getpid());
    const std::filesystem::path handOff = temp / ("QuickTemp_QDT_" + unique + ".qd");
    WriteFileBytes(handOff, {1, 2, 3});
    WriteFileBytes(HostOf("mine_QDT_1.qd"), {1, 2, 3});

    ASSERT_EQ(doc.LoadExperiment(WString(handOff.u16string().c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(handOff));
    EXPECT_TRUE(dm.GetExperimentPath().IsEmpty());

    // The user's own file of such a name, elsewhere, stays.
    ASSERT_EQ(doc.LoadExperiment(PathOf("mine_QDT_1.qd")), 0);
    EXPECT_TRUE(std::filesystem::exists(HostOf("mine_QDT_1.qd")));
    EXPECT_EQ(host.imports, 2);

    // A hand-off file whose import failed is not thrown away.
    host.result = -1;
    WriteFileBytes(handOff, {1, 2, 3});
    EXPECT_EQ(doc.LoadExperiment(WString(handOff.u16string().c_str())), -1);
    EXPECT_TRUE(std::filesystem::exists(handOff));
    std::filesystem::remove(handOff);

    EXPECT_FALSE(ExperimentDocument::IsHandOffFile(WString((temp / "x_QDT_").u16string().c_str()), u"OSTROTMP_"));
}

// ---- interface choice ----

TEST_F(ExperimentFileTest, TheInterfaceKindFollowsTheConnectedSources) {
    auto* classic = new testsupport::TestSource(100);
    auto* pnp = new testsupport::TestSource(1001);
    auto* mic = new testsupport::TestSource(50);
    dm.SetDataSources(classic, pnp, mic);
    EXPECT_EQ(doc.ChooseInterfaceKind(), kInterfaceClassic);
    doc.SelectInterfaceKind(kInterfaceSound);
    EXPECT_FALSE(classic->IsConnected());
    EXPECT_FALSE(pnp->IsConnected());
    EXPECT_TRUE(mic->IsConnected());
    EXPECT_EQ(doc.ChooseInterfaceKind(), kInterfaceClassic);  // it has sensors
    doc.SelectInterfaceKind(kInterfacePlugAndPlay);
    EXPECT_TRUE(pnp->IsConnected());
    EXPECT_FALSE(mic->IsConnected());
    EXPECT_EQ(doc.ChooseInterfaceKind(), kInterfacePlugAndPlay);

    // The plug-and-play manager writes item 2 and item 14 "PLINDO".
    dm.SetExperimentPath(PathOf("pnp.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    EXPECT_EQ(ItemKinds(ReadFileBytes(HostOf("pnp.vx"))), (std::vector<int>{13, 2, 14, 1}));
}

TEST_F(ExperimentFileTest, TheSoundInputWritesItsOwnItemAndNoClassicOne) {
    auto* mic = new testsupport::TestSource(50);
    dm.SetDataSources(nullptr, nullptr, mic);
    EXPECT_EQ(doc.ChooseInterfaceKind(), kInterfaceSound);
    dm.SetExperimentPath(PathOf("sound.vx"));
    ASSERT_EQ(doc.SaveExperiment(false), 0);
    const Bytes file = ReadFileBytes(HostOf("sound.vx"));
    EXPECT_EQ(ItemKinds(file), (std::vector<int>{13, 14, 1}));
    const Bytes item14 = Record(14, Cat({Text(27, u"TONVEX"), Nested(28, Record(0, {}))}));
    EXPECT_NE(std::search(file.begin(), file.end(), item14.begin(), item14.end()), file.end());
}

}  // namespace

namespace {

// Every experiment file that earlier builds wrote (the fuzzer's seeds, and a file of two long
// measurements) opens and is saved again byte for byte. Left out: two seeds whose own item has an
// older or incomplete form, which a save writes in today's form, and the damaged one, of which only
// the items that read cleanly come back.
TEST_F(ExperimentFileTest, EarlierFilesAreSavedAgainByteForByte) {
    int checked = 0;
    std::vector<std::filesystem::path> files;
    for (const char* folder : {VX_XF_CORPUS_DIR, VX_XF_FIXTURES})
        for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    for (const std::filesystem::path& path : files) {
        const std::string name = path.filename().string();
        if (path.extension() != ".vx" || name.find("OlderStamp") != std::string::npos ||
            name.find("WithoutTheStopMode") != std::string::npos || name.find("_bad.") != std::string::npos)
            continue;
        // A copy of its own: opening takes the file unshared, and other test programs read the same
        // fixtures at the same time.
        const std::filesystem::path e = HostOf("earlier.vx");
        std::filesystem::copy_file(path, e, std::filesystem::copy_options::overwrite_existing);
        const WString in(e.u16string().c_str());
        dm.CloseExperiment(false, false, false);
        doc.ForgetKeptRecords();
        if (doc.LoadExperiment(in) != 0) continue;  // the damaged ones
        const WString out = PathOf("again.vx");
        dm.SetExperimentPath(out);
        dm.SetModified();
        ASSERT_EQ(doc.SaveExperiment(false), 0) << name;
        EXPECT_EQ(ReadFileBytes(HostOf("again.vx")), ReadFileBytes(e)) << name;
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

}  // namespace

namespace {

// A file an earlier writer made of two long measurements (8,500 samples of two values and 850 of
// five, more than one block each) opens with every sample in place.
TEST_F(ExperimentFileTest, LongMeasurementsOfAnEarlierWriterOpen) {
    // A copy of its own: opening takes the file unshared, and another test reads the same fixture.
    const std::filesystem::path file = HostOf("earlier_long_measurements.vx");
    std::filesystem::copy_file(std::filesystem::path(VX_XF_FIXTURES) / "earlier_long_measurements.vx", file);
    ASSERT_EQ(doc.LoadExperiment(WString(file.u16string().c_str())), 0);
    int sets = 0;
    for (Publisher* p = dm.NextPublisher(nullptr); p; p = dm.NextPublisher(p)) {
        for (int k = 0; k < p->GetDataSetCount(); ++k) {
            DataStore* ds = p->GetDataSet(k);
            const int dims = ds->GetDimensionCount();
            const uint32_t count = dims == 2 ? 8500 : 850;
            ASSERT_EQ(ds->GetSampleCount(), count) << dims;
            std::vector<double> all(static_cast<size_t>(count) * dims);
            ASSERT_EQ(ds->GetSamples(0, count, all.data()), 0);
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_EQ(all[i * dims], i * 0.001) << i;
                for (int d = 1; d < dims; ++d) ASSERT_EQ(all[i * dims + d], (d + 0.25) * (i % 977) - 3.5) << i;
            }
            ++sets;
        }
    }
    EXPECT_EQ(sets, 2);
}

}  // namespace

// Saving an experiment with data through every failure point: each failure is reported and leaves
// the experiment modified, the old file byte for byte and no temporary beside it.
TEST_F(ExperimentFileTest, EveryFailedSaveKeepsTheOldFile) {
    platform_test::ScopedTempFolder temp(dir / "tmp");
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 3000; ++i) samples.emplace_back(i, i * 0.5);
    Data(samples);
    WriteFileBytes(HostOf("keep.vx"), Bytes{'o', 'l', 'd'});
    dm.SetExperimentPath(PathOf("keep.vx"));
    auto loop = platform_test::RunFaultLoop(HostOf("keep.vx"), {dir, dir / "tmp"}, [&] {
        dm.SetModified();
        const bool ok = doc.SaveExperiment(false) == 0;
        EXPECT_EQ(dm.IsModified(), !ok);
        return ok;
    });
    EXPECT_TRUE(loop.finalSaveOk);
    EXPECT_GT(ReadFileBytes(HostOf("keep.vx")).size(), 3000u * 16);
}
