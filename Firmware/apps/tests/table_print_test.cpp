// Printing the table: blocks of rows side by side, centred on each page (the last page again for its
// own blocks), and Print of the rows the screen shows.
#include <vector>

#include "table_fixture.h"
#include "testsupport/Golden.h"

namespace {

class FwTablePrint : public fwtest::TableTest {
protected:
    static constexpr int kPageWidth = 1200;
    void SetUp() override {
        TableTest::SetUp();
        Bind(0, Source(u"Temperature", u"°C", 50, 20));
        pageHeight = 12 * View().rowHeight;  // 10 rows a block under the two header rows
        paper.assign(size_t(kPageWidth * pageHeight / 4), 0);
        app->canvas.Attach(paper.data(), kPageWidth, int16_t(pageHeight));
    }
    void TearDown() override {
        app->canvas.ShareBuffer(fw::ScreenCanvas());
        TableTest::TearDown();
    }
    fw::GuiRect Page() const { return {0, 0, kPageWidth, int16_t(pageHeight)}; }

    int pageHeight = 0;
    std::vector<uint8_t> paper;
};

TEST_F(FwTablePrint, PrintAllCentresTheBlocksOfEveryPage) {
    // Gap 60, pitch 380: three blocks of 10 rows a page.
    EXPECT_EQ(app->BeginPrint(Page(), false), 2);
    EXPECT_EQ(app->rowsPerBlock, 10);
    EXPECT_EQ(app->blocksPerPage, 3);
    EXPECT_EQ(app->firstX, (kPageWidth - (3 * 380 - 60)) / 2);
    EXPECT_TRUE(app->PrintPage(1));
    EXPECT_EQ(app->nextRow, 30);
    EXPECT_TRUE(app->PrintPage(2));
    EXPECT_EQ(app->nextRow, 50);
    // Rows 31..50 in two blocks about the page's middle.
    EXPECT_TRUE(testsupport::MatchesGolden(paper.data(), kPageWidth, pageHeight,
                                           "Firmware/apps/tests/golden/table/print-all-page-2.png"));
    app->EndPrint();
    EXPECT_EQ(app->printing, 0);
    EXPECT_EQ(View().topRow, 0u);
}

TEST_F(FwTablePrint, PrintTakesTheRowsOfTheScreen) {
    View().topRow = 37;
    EXPECT_EQ(app->BeginPrint(Page(), true), 1);
    EXPECT_EQ(app->nextRow, 37);
    EXPECT_TRUE(app->PrintPage(1));
    EXPECT_EQ(app->nextRow, 47);
    EXPECT_EQ(app->pages, 1);
    app->EndPrint();
    EXPECT_EQ(View().topRow, 37u);
}

}  // namespace
