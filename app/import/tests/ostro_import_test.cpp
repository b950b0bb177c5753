// Datalogger experiment files written by a small writer in the firmware's dialect (no byte-order
// marks inside, the integer types the firmware chooses): runs, manually entered columns with numbers
// and texts, keep mode, graphs with and without a common time base, the first table only, notes, and
// damaged or oversized sections that must not stop the rest.
#include <cmath>

#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/Calculation.h"
#include "import_fixture.h"
#include "testsupport/Golden.h"
#include "testsupport/OstroGoldenExperiment.h"

using namespace importtest;

namespace {

// A manually entered column with import id `id`: numbers, or texts when `texts` is given.
Writer Column(int id, const char16_t* name, std::vector<double> values, std::vector<std::u16string> texts = {}) {
    return [=](TaggedFile& c) {
        Child(c, 0, [&](TaggedFile& g) {
            g.WriteHandle(0, uint32_t(id));
            g.WriteText(1, name);
            g.WriteText(2, u"m");
        });
        c.WriteBool(1, !texts.empty());
        if (texts.empty()) {
            c.WriteLong(2, int32_t(values.size()));
            for (double v : values) c.WriteDouble(3, v);
        } else {
            c.WriteLong(2, int32_t(texts.size()));
            for (const auto& t : texts) c.WriteText(4, t.c_str());
        }
    };
}

struct In {
    int id, run;
};

Writer Graph(const char16_t* title, int separate, std::vector<In> inputs) {
    return [=](TaggedFile& g) {
        g.WriteText(0, title);
        g.WriteLong(1, separate);
        g.WriteLong(7, int32_t(inputs.size()));
        for (const In& in : inputs)
            Child(g, 8, [&](TaggedFile& i) {
                i.WriteLong(0, in.id);
                i.WriteLong(1, in.run);
            });
    };
}

Writer Run(int number, const char16_t* name) {
    return [=](TaggedFile& r) {
        r.WriteHandle(0, uint32_t(number));
        r.WriteText(1, name);
        r.WriteText(2, u"0101202612000000");
    };
}

// Data with runs 1 and 2 and the given columns; each column's data set is of a run of its own, so a
// graph input names the run of the column's first data set.
Writer Data(std::vector<Writer> columns, int keepId = 0) {
    return [=](TaggedFile& d) {
        d.WriteLong(0, 2);
        Child(d, 1, Run(1, u"Run #1"));
        Child(d, 1, Run(2, u"Run #2"));
        d.WriteLong(5, int32_t(columns.size()));
        for (const Writer& c : columns) Child(d, 6, c);
        d.WriteLong(9, keepId);
    };
}

class OstroImportTest : public ImportFixture {
protected:
    int Import(const Writer& root) { return ImportOstroFile(dm_, Write("exp.ostro", root), &pages_); }
    Publisher* ById(int id) { return dm_.FindPublisherByImportId(id); }
    uint32_t RunOf(int id) { return ById(id)->GetDataSet(0)->GetRunNumber(); }
    // Three columns of import ids 11, 12 and 13.
    Writer ThreeColumns() {
        return Data({Column(11, u"A", {1, 2, 3}), Column(12, u"B", {4, 5, 6}), Column(13, u"C", {7, 8, 9})});
    }
};

TEST_F(OstroImportTest, RunsColumnsAndTheRunCounterComeBackAndTheExperimentIsNotModified) {
    ASSERT_EQ(
        Import([&](TaggedFile& root) {
            root.WriteHandle(1, 7);
            Child(root, 4,
                  Data({Column(11, u"Height", {1.5, 2.5}), Column(12, u"Notes", {}, {u"a", u"b", u"c", u"d", u"e"})}));
        }),
        0);
    EXPECT_EQ(dm_.GetLastRunNumber(), 7u);
    RunRecord run{};
    ASSERT_EQ(dm_.GetRunByIndex(1, &run), 0);
    EXPECT_EQ(run.runNumber, 2);
    EXPECT_EQ(std::u16string(run.name), u"Run #2");
    EXPECT_EQ(run.visible, 0);

    Publisher* height = ById(11);
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->GetSourceKey(), SourceKey::EnteredData);
    EXPECT_EQ(Samples(height->GetDataSet(0)), (std::vector<std::pair<double, double>>{{0, 1.5}, {1, 2.5}}));
    ASSERT_NE(ById(12), nullptr);
    EXPECT_EQ(Samples(ById(12)->GetDataSet(0)),
              (std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_FALSE(dm_.IsModified());
    // Without notes there is no notes page; the windows are cascaded all the same.
    EXPECT_TRUE(shell_.pages.empty());
    EXPECT_EQ(pages_.calls, std::vector<std::u16string>{u"cascade"});
}

TEST_F(OstroImportTest, GraphInputsAreShownDirectlyOrThroughOneDisabledAligner) {
    ASSERT_EQ(Import([&](TaggedFile& root) {
                  Child(root, 4, ThreeColumns());
                  Child(root, 6, [&](TaggedFile& w) {
                      w.WriteLong(1, 3);
                      Child(w, 2, Graph(u"One", 0, {{11, 0}}));
                      Child(w, 2, Graph(u"Combined", 0, {{11, 0}, {12, 0}, {13, 0}}));
                      Child(w, 2, Graph(u"Apart", 1, {{11, 0}, {12, 0}, {13, 0}}));
                  });
              }),
              0);
    ASSERT_EQ(shell_.pages.size(), 3u);
    // Run 0 names no data set of the columns: a direct input without its data set is skipped, while
    // the aligner takes its inputs whole.
    EXPECT_EQ(Page(0)->title, WString(u"One"));
    EXPECT_EQ(Page(0)->classId, kImportGraphClsid);
    EXPECT_TRUE(Page(0)->data.empty());
    ASSERT_EQ(Page(1)->data.size(), 1u);
    auto* aligner = dynamic_cast<AlignerTransform*>(Page(1)->data[0].first);
    ASSERT_NE(aligner, nullptr);
    EXPECT_EQ(aligner->GetInputCount(), 3);
    // Read from the last input to the first.
    EXPECT_EQ(aligner->GetInputPublisher(0), ById(13));
    EXPECT_EQ(aligner->GetSourceKey(), SourceKey::AlignedCopy);
    EXPECT_EQ(aligner->IsEnabled(), 0);
    EXPECT_FALSE(aligner->HasTimeColumn());
    EXPECT_TRUE(Page(2)->data.empty());
}

TEST_F(OstroImportTest, GraphInputsOfTheirRunsGiveThoseDataSets) {
    // Columns are numbered with special runs; a first import tells which, a second uses them.
    ASSERT_EQ(Import([&](TaggedFile& root) { Child(root, 4, ThreeColumns()); }), 0);
    const int a = int(RunOf(11)), b = int(RunOf(12)), c = int(RunOf(13));
    dm_.CloseExperiment(false, false, false);
    shell_.pages.clear();
    ASSERT_EQ(ImportOstroFile(dm_,
                              Write("exp2.ostro",
                                    [&](TaggedFile& root) {
                                        Child(root, 4, ThreeColumns());
                                        Child(root, 6, [&](TaggedFile& w) {
                                            w.WriteLong(1, 2);
                                            Child(w, 2, Graph(u"One", 0, {{11, a}}));
                                            Child(w, 2, Graph(u"Apart", 1, {{11, a}, {12, b}, {13, c}}));
                                        });
                                    }),
                              &pages_),
              0);
    ASSERT_EQ(shell_.pages.size(), 2u);
    ASSERT_EQ(Page(0)->data.size(), 1u);
    EXPECT_EQ(Page(0)->data[0].first, ById(11));
    EXPECT_EQ(Page(0)->data[0].second, ById(11)->GetDataSet(0));
    ASSERT_EQ(Page(1)->data.size(), 3u);
    EXPECT_EQ(Page(1)->data[2].first, ById(13));
}

TEST_F(OstroImportTest, KeepModeTakesTheNamedColumnAsItsKeepPublisher) {
    ASSERT_EQ(Import([&](TaggedFile& root) {
                  Child(root, 3, [](TaggedFile& s) { s.WriteLong(4, 2); });
                  Child(root, 4, Data({Column(21, u"Kept", {3, 4}), Column(22, u"Other", {5})}, 21));
              }),
              0);
    EXPECT_TRUE(dm_.GetKeepMode());
    EXPECT_EQ(dm_.GetKeepPublisher(), ById(21));
}

TEST_F(OstroImportTest, OnlyTheFirstTableBecomesAPageAndNotesGetTheirOwnPage) {
    ASSERT_EQ(Import([&](TaggedFile& root) {
                  Child(root, 4, ThreeColumns());
                  Child(root, 7, [&](TaggedFile& w) {
                      w.WriteLong(1, 2);
                      for (int t = 0; t < 2; ++t)
                          Child(w, 2, [&](TaggedFile& table) {
                              table.WriteLong(6, 3);
                              Child(table, 7, [](TaggedFile& c) {
                                  c.WriteLong(0, 0);
                                  c.WriteBool(1, false);
                                  c.WriteLong(4, 11);
                              });
                              Child(table, 7, [](TaggedFile& c) {  // skipped
                                  c.WriteLong(0, 1);
                                  c.WriteBool(1, true);
                                  c.WriteLong(4, 12);
                              });
                              Child(table, 7, [](TaggedFile& c) {  // no index: skipped
                                  c.WriteLong(0, -1);
                                  c.WriteBool(1, false);
                                  c.WriteLong(4, 13);
                              });
                          });
                  });
                  Child(root, 9, [](TaggedFile& n) {
                      n.WriteLong(1, 1);
                      n.WriteText(2, u"Hello");
                  });
              }),
              0);
    ASSERT_EQ(shell_.pages.size(), 2u);
    EXPECT_EQ(Page(0)->classId, kImportTableClsid);
    ASSERT_EQ(Page(0)->data.size(), 1u);
    EXPECT_EQ(Page(0)->data[0].first, ById(11));
    EXPECT_TRUE(Page(1)->notes);
    EXPECT_EQ(Page(1)->classId, u"");
    EXPECT_EQ(pages_.calls, (std::vector<std::u16string>{u"cascade", u"notes"}));
}

TEST_F(OstroImportTest, DamagedSectionsAndHugeCountsAreSkippedAndTheRestIsRead) {
    ASSERT_EQ(Import([&](TaggedFile& root) {
                  // A set-up whose sensor count is huge and whose records are missing.
                  Child(root, 3, [](TaggedFile& s) {
                      s.WriteLong(0, INT32_MAX);
                      s.WriteLong(2, INT32_MAX);
                  });
                  // Data stored with a text in place of the record: the section is skipped.
                  root.WriteText(4, u"not a record");
                  Child(root, 6, [&](TaggedFile& w) {
                      w.WriteLong(1, INT32_MAX);
                      Child(w, 2, [](TaggedFile& g) {
                          g.WriteText(0, u"Huge");
                          g.WriteLong(7, INT32_MAX);  // cut to 100 inputs, none present
                      });
                  });
                  Child(root, 9, [](TaggedFile& n) { n.WriteLong(1, INT32_MAX); });
              }),
              0);
    ASSERT_EQ(shell_.pages.size(), 2u);
    EXPECT_EQ(Page(0)->title, WString(u"Huge"));
    EXPECT_TRUE(Page(1)->notes);
}

TEST_F(OstroImportTest, LyingCountsCostOnlyTheRecordsTheFileHolds) {
    // Every count claims 2^31 - 1 occurrences and the file holds one or three: read at the pace of
    // the file, not of the claim (hours before).
    ASSERT_EQ(Import([&](TaggedFile& root) {
                  Child(root, 4, [](TaggedFile& d) {
                      d.WriteLong(5, INT32_MAX);
                      Child(d, 6, [](TaggedFile& c) {
                          Child(c, 0, [](TaggedFile& g) { g.WriteHandle(0, 11); });
                          c.WriteBool(1, false);
                          c.WriteLong(2, INT32_MAX);
                          for (double v : {1.0, 2.0, 3.0}) c.WriteDouble(3, v);
                      });
                  });
                  Child(root, 6, [](TaggedFile& w) {
                      w.WriteLong(1, INT32_MAX);
                      Child(w, 2, Graph(u"G", 1, {{11, 0}}));
                  });
                  Child(root, 7, [](TaggedFile& w) {
                      w.WriteLong(1, 1);
                      Child(w, 2, [](TaggedFile& t) {
                          t.WriteLong(6, INT32_MAX);
                          Child(t, 7, [](TaggedFile& c) {
                              c.WriteLong(0, 0);
                              c.WriteLong(4, 11);
                          });
                      });
                  });
              }),
              0);
    ASSERT_TRUE(ById(11));
    EXPECT_EQ(ById(11)->GetDataSet(0)->GetCount(), 3u);
    ASSERT_EQ(shell_.pages.size(), 2u);
    EXPECT_EQ(Page(0)->title, WString(u"G"));
}

TEST_F(OstroImportTest, AFileThatIsNoTaggedRecordIsRefused) {
    const fs::path path = dir_ / "bad.ostro";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("not a record", f);
        std::fclose(f);
    }
    EXPECT_EQ(ImportOstroFile(dm_, WString(path.u16string().c_str()), &pages_), -1);
    EXPECT_TRUE(shell_.pages.empty());
}

// The file the datalogger's own code saved: its run, its typed-in column and its formula come back.
TEST_F(OstroImportTest, TheDataloggersGoldenExperimentOpens) {
    using G = testsupport::OstroGoldenExperiment;
    const std::filesystem::path golden = testsupport::SourcePath(G::kPath);
    ASSERT_TRUE(std::filesystem::exists(golden));
    ASSERT_EQ(ImportOstroFile(dm_, WString(golden.u16string().c_str()), &pages_), 0);

    RunRecord run{};
    ASSERT_EQ(dm_.GetRunByIndex(0, &run), 0);
    EXPECT_EQ(run.runNumber, G::kRunNumber);
    EXPECT_EQ(std::u16string(run.name), G::kRunName);

    Publisher* user = dm_.NextPublisher(nullptr, SourceKey::EnteredData);
    ASSERT_NE(user, nullptr);
    WString name;
    user->GetDisplayName(name);
    EXPECT_EQ(std::u16string(name.c_str()), G::kUserColumn);
    EXPECT_EQ(dm_.NextPublisher(user, SourceKey::EnteredData), nullptr);
    std::vector<std::pair<double, double>> want;
    for (uint32_t i = 0; i < G::kUserValues; ++i) want.emplace_back(double(i), double(float(G::UserValue(i))));
    EXPECT_EQ(Samples(user->GetDataSet(0)), want);

    Calculation* formula = dm_.NextCalculation(nullptr, SourceKey::Calculation);
    ASSERT_NE(formula, nullptr);
    std::u16string text(formula->GetFormula().c_str());
    EXPECT_NE(text.find(u"2*3.5"), std::u16string::npos) << std::string(text.begin(), text.end());
}

}  // namespace
