// Hand-off files as the full-screen programs write them: the signature in either spelling, measurements
// whose runs are filled into a publisher, the run records their data sets belong to, one XY graph page
// when the graph is registered, and files that must be refused.
#include "base/Registry.h"
#include "datamodel/manager/PluginRegistry.h"
#include "import_fixture.h"

using namespace importtest;

namespace {

class QuickdeckImportTest : public ImportFixture {
protected:
    void RegisterGraph() {
        const std::u16string key = std::u16string(kDisplayPluginsKey) + u"\\Graph";
        RegistryWriteString((key + u"\\CLSID").c_str(), kImportGraphClsid, nullptr, HKEY_CURRENT_USER);
        RegistryWriteString(key.c_str(), u"3", u"ID", HKEY_CURRENT_USER);
    }
    int Import(const Writer& root) { return ImportQuickdeckFile(dm_, Write("x_QDT_1.qd", root), &pages_); }
    Publisher* Named(const char16_t* name) {
        for (Publisher* p = dm_.NextPublisher(nullptr); p; p = dm_.NextPublisher(p))
            if (std::u16string(p->Description().name) == name) return p;
        return nullptr;
    }
};

TEST_F(QuickdeckImportTest, BothSpellingsOfTheSignatureImportWithOneGraphPage) {
    RegisterGraph();
    for (const char16_t* signature : {u"Zarvo Snap Deck!", u"ZARVO Snap Deck!"}) {
        dm_.CloseExperiment(false, false, false);
        shell_.pages.clear();
        ASSERT_EQ(Import(HandOff(signature, {Measurement(1, u"Temperature", {{0, {0, 1, 2}, {20, 21, 22}}})})), 0)
            << std::string(signature, signature + 16);
        ASSERT_EQ(shell_.pages.size(), 1u);
        EXPECT_EQ(Page(0)->classId, kImportGraphClsid);
        Publisher* p = Named(u"Temperature");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Samples(p->FindDataSet(1)), (std::vector<std::pair<double, double>>{{0, 20}, {1, 21}, {2, 22}}));
    }
}

TEST_F(QuickdeckImportTest, ADataSetGetsTheRunOfItsKindByteWithItsRunRecord) {
    ASSERT_EQ(Import(HandOff(u"Zarvo Snap Deck!", {Measurement(1, u"Force", {{2, {0, 1}, {5, 6}}, {0, {}, {}}})})), 0);
    // No graph registered: no page, the data all the same.
    EXPECT_TRUE(shell_.pages.empty());
    Publisher* p = Named(u"Force");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Samples(p->FindDataSet(3)).size(), 2u);
    RunRecord run{};
    EXPECT_EQ(dm_.GetRun(3, &run), 0);
    // A run of no samples gives an empty data set of its own run.
    ASSERT_NE(p->FindDataSet(1), nullptr);
    EXPECT_EQ(p->FindDataSet(1)->GetCount(), 0u);
    EXPECT_EQ(dm_.GetRun(1, &run), 0);
    EXPECT_GE(dm_.GetLastRunNumber(), 3u);
}

TEST_F(QuickdeckImportTest, ACountBeyondTheArraysLeavesTheDataSetEmpty) {
    ASSERT_EQ(Import([](TaggedFile& root) {
                  root.WriteText(1, u"Zarvo Snap Deck!");
                  Child(root, 1000, [](TaggedFile& sensor) {
                      sensor.WriteLong(1001, 1);
                      Child(sensor, 2000, [](TaggedFile& m) {
                          m.WriteLong(2001, 1);
                          m.WriteText(2002, u"Liar");
                          Child(m, 3000, [](TaggedFile& run) {
                              const double one[1] = {1.0};
                              run.WriteInt(3002, INT32_MAX);
                              run.WriteDoubleArray(3003, 1, one);
                              run.WriteDoubleArray(3004, 1, one);
                          });
                      });
                  });
              }),
              0);
    Publisher* p = Named(u"Liar");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->FindDataSet(1), nullptr);
    EXPECT_EQ(p->FindDataSet(1)->GetCount(), 0u);
}

TEST_F(QuickdeckImportTest, AnotherSignatureOrNoRecordIsRefused) {
    // Only the two spellings the writers use, exactly.
    for (const char16_t* other : {u"Zarvo Snap Deck?", u"zarvo snap deck!", u"ZARVO SNAP DECK!"}) {
        EXPECT_EQ(Import(HandOff(other, {Measurement(1, u"X", {{0, {0}, {1}}})})), -1);
        EXPECT_EQ(Named(u"X"), nullptr);
    }
    EXPECT_EQ(Import([](TaggedFile& root) { root.WriteLong(1, 5); }), -1);
    const WString missing((dir_ / "none.qd").u16string().c_str());
    EXPECT_EQ(ImportQuickdeckFile(dm_, missing, &pages_), -1);
}

}  // namespace
