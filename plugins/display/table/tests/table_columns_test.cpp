// The Table display's columns: the limit of 20 inputs, the independent-measurement rule, reusing a
// matching column, renumbering after a removal and following the newest row while recording.
#include "TableTexts.h"
#include "table_test_support.h"

namespace table_test {
namespace {

class TableColumns : public TableFixture {};

TEST_F(TableColumns, TwentyInputsFitAndTheTwentyFirstIsRefusedWithAMessage) {
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 21; ++i) sources.push_back(std::make_unique<Source>(u"S", std::vector<Axis>{kTime, kHeight}));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Add(*sources[i]), i);
    EXPECT_EQ(table->count, 20);
    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(Add(*sources[20]), -1);
    EXPECT_EQ(table->count, 20);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].first, 4);
    EXPECT_EQ(services.messages[0].second, TableDisplay::LoadText(table_texts::kTextTooManyInputs).ToU16());
}

TEST_F(TableColumns, TheIndependentMeasurementRuleDecidesTheSubColumns) {
    struct Case {
        Axis first;
        uint8_t showIndependent, statistics;
        int shown;
    };
    // Time hidden without statistics: count - 1; with statistics the labels take its slot: count; a data
    // set without time gets a label slot of its own with statistics: count + 1.
    const Case cases[] = {
        {kTime, 0, 0, 2}, {kTime, 0, 1, 3}, {kTime, 1, 0, 3}, {kTemperature, 1, 0, 3}, {kTemperature, 1, 1, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.first.kind << int(k.showIndependent) << int(k.statistics));
        while (table->count > 0) table->RemoveInput(0);
        table->options.showStatistics = k.statistics;
        table->templateColumn.settings.showIndependent = k.showIndependent;
        table->current = nullptr;
        Source s(u"S", {k.first, kHeight, kPressure}, {{0, 1, 2}});
        ASSERT_EQ(Add(s), 0);
        EXPECT_EQ(table->columns[0].shownSubColumns, k.shown);
        table->RemoveInput(0);
    }
}

TEST_F(TableColumns, ASecondRunOfTheSameSourceReusesItsColumn) {
    table->options.replaceMatchingInput = 1;
    Source first(u"Voltage", {kTime, kHeight}, Ramp(3)), second(u"Voltage", {kTime, kHeight}, Ramp(5));
    Source other(u"Current", {kTime, kHeight}, Ramp(5));
    ASSERT_EQ(Add(first, 0), 0);
    ASSERT_EQ(Add(other, 0), 1);
    EXPECT_EQ(Add(second, 0), -1);
    EXPECT_EQ(table->count, 2);
    EXPECT_EQ(Count("svc:InputRequest(2)"), 1);
    EXPECT_EQ(Count("svc:RemoveInputData"), 0);
    // Given by the host as a plain add (option 1), the same run takes a column of its own.
    Source third(u"Voltage", {kTime, kHeight}, Ramp(5));
    EXPECT_EQ(Add(third, 1), 2);
}

TEST_F(TableColumns, RemovingTheFirstOfThreeColumnsRenumbersTheOthers) {
    Source a(u"A", {kTime, kHeight}, Ramp(2)), b(u"B", {kTime, kHeight}, Ramp(2)), c(u"C", {kTime, kHeight}, Ramp(2));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    log.clear();
    ASSERT_EQ(table->RemoveInput(0), 0);
    EXPECT_EQ(Entries("svc:SetInputID"), (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)"}));
    EXPECT_EQ(table->columns[0].input, &b.handle);
    EXPECT_EQ(table->columns[1].input, &c.handle);
    EXPECT_EQ(table->current, &table->columns[0]);
    // Ids outside the columns change nothing.
    EXPECT_EQ(table->DataHasChanged(2, 2), -1);
    EXPECT_EQ(table->SelectionHasChanged(-1, nullptr, nullptr, 0, 0, 1, 3), -1);
    EXPECT_EQ(table->RemoveInput(5), -1);
}

TEST_F(TableColumns, RecordingScrollsByTwoThirdsOfTheVisibleRowsAndAColumnWithoutInputAnswersMinusOne) {
    Source s(u"S", {kTime, kHeight});
    ASSERT_EQ(Add(s), 0);
    TableColumn& c = table->columns[0];
    c.visibleRows = 9;
    c.firstVisibleRow = 0, c.lastVisibleRow = 8;
    table->SetRunState(1);
    SampleRecord r{};
    r.valueCount = 2;
    for (int row = 0; row < 9; ++row) EXPECT_EQ(table->ReceiveData(0, &r, row), 0);
    EXPECT_EQ(c.firstVisibleRow, 0u);
    EXPECT_EQ(table->ReceiveData(0, &r, 9), 0);
    EXPECT_EQ(c.firstVisibleRow, 6u);
    EXPECT_EQ(c.lastVisibleRow, 14u);
    EXPECT_EQ(c.sampleCount, 10u);
    EXPECT_EQ(table->ReceiveData(1, &r, 0), -1);   // a column without input
    EXPECT_EQ(table->ReceiveData(20, &r, 0), -1);  // beyond the columns
    table->SetRunState(0);
    EXPECT_EQ(table->runActive, 0);
}

}  // namespace
}  // namespace table_test
