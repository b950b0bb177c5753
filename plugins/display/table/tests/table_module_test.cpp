// The Table display through Table.so in the test host, as the display item drives it: registration,
// the tool bar, and removing selected rows of a recorded (read-only) data set through an editable copy.
#include <gtest/gtest.h>

#include <string>

#include "TableDisplay.h"
#include "display/DisplayTestFixture.h"
#include "platform/com.h"
#include "platform/gui/testing.h"

namespace {

class TableHosted : public display_test::HostedDisplayFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHost(VX_TABLE_MODULE, VX_STAGE_LANG, CLSID_TableDisplay, {0, 0, 311, 350}));
    }
};

TEST_F(TableHosted, RegisteredUnderItsNameWithItsToolBar) {
    ExpectRegistered(
        {u"Table", u"{1D3D2003-AD5E-11D1-918B-006008C60881}", u"TableDisplay Class", u"TableDisplay.TableDisplay.1"});
    const auto& buttons = host->services().buttons;
    ASSERT_EQ(buttons.size(), 9u);
    const int keys[] = {10, 11, 12, 13, 14, 15, 0, 16, 17};
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i].record.key, keys[i]);
    EXPECT_EQ(buttons[6].record.type, 3);
    EXPECT_EQ(host->services().menuItems.size(), 14u);
    platform::Rect preferred{}, minimum{};
    host->display()->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 311, 350}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 60, 40}));
    EXPECT_EQ(host->display()->ExportData(u"x.txt"), kExportByHost);
    EXPECT_EQ(host->display()->ReservedQuery(0, 0), 3);
}

TEST_F(TableHosted, RemovingSelectedRowsOfRecordedDataMakesAnEditableCopyFirst) {
    display_test::HostRunControl run(*host);  // the data manager that makes editable copies
    display_test::LiveSource live(u"Thermometer", u"Time", u"s", u"Temperature", u"C");
    for (int i = 0; i < 6; ++i) live.AddSample(i, 20 + i);
    live.SetDisplay(host->display());
    host->services().display = host->display();
    int32_t id = -1;
    ASSERT_EQ(host->display()->AddInput(live.handle(), &id, 1), 0);
    live.handle()->inputId = id;
    SampleRecord low{}, high{};
    host->display()->SelectionHasChanged(id, &low, &high, 1, 2, 1, 3);
    host->log().clear();
    host->display()->ToolBarCommand(16, 0);
    EXPECT_EQ(Count("svc:CreateEditableData"), 1);
    EXPECT_EQ(Count("svc:SelectByIndex"), 1);
    EXPECT_EQ(Count("svc:DeleteSamples"), 1);
    EXPECT_TRUE(live.handle()->publisher->Description().editable);
    // Without a selection the whole data set leaves the table once the user agrees.
    host->display()->SelectionHasChanged(id, &low, &high, 0, 0, 0, 3);
    host->services().scriptedAnswer = 1;
    host->display()->ToolBarCommand(16, 0);
    EXPECT_EQ(Count("svc:RemoveInputData"), 1);
    host->Paint(host->displayRect());
    platform::gui::testing::RunUntilIdle();
    EXPECT_TRUE(host->SavePng(std::string(VX_TABLE_TEST_OUT) + "/table_hosted.png"));
}

}  // namespace
