// The export list's pictures: a quantity of a placed classic sensor shows that sensor's icon from the data
// manager's small sensor list, every other quantity the export list's own picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/LanguageResources.h"
#include "datamodel/PluginImageListsImpl.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/gui/dialog.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/treeview.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows_fixture.h"

using namespace toolwindows_test;

namespace {

// The test compares pictures by pixels and not by list index, because the dialog's image list and
// the sensor list number their images separately.
class ExportPictures : public ToolWindowsFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ToolWindowsFixture::TearDown();
    }
    // The picture's ink (every pixel that is not the white of its mask) came through the 16-bit list.
    static bool SameInk(const gui::Bitmap& shown, const gui::Bitmap& picture) {
        // Both pictures must exist and have equal sizes before pixels are read, since the loops
        // below use one picture's bounds for both.
        if (shown.IsNull() || picture.IsNull() || shown.Width() != picture.Width() ||
            shown.Height() != picture.Height())
            return false;
        // Going through 16 bits drops the low bits of each colour channel. With five bits kept,
        // 255 can come back as 248, which is 7 off and still within the limit of 8.
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) return false;
            return true;
        };
        int ink = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const uint32_t want = picture.GetPixel(x, y);
                // White is the masked part, where the shown bitmap may hold another colour, so it
                // is not compared.
                if (want == gui::RGB(255, 255, 255)) continue;
                ++ink;
                if (!near(shown.GetPixel(x, y), want)) return false;
            }
        // A picture without a single non-white pixel counts as a mismatch; otherwise a blank one
        // would match anything of its size.
        return ink > 0;
    }
};

TEST_F(ExportPictures, APlacedClassicSensorShowsItsIconAndOtherQuantitiesThePicture) {
    const int key = Place(kTemperatureSensor, 0);
    ASSERT_NE(key, 0);
    // The sensor lists as the program's start-up fills them: the placed sensor's database entry has an image.
    PluginImageListsImpl lists;
    ASSERT_TRUE(lists.CreateSensorLists(4));
    const int sensorImage = lists.AddSensorBitmaps(304, 305);
    ASSERT_GE(sensorImage, 0);
    const QXSensor* placed = dm_.FindQXSensorById(key);
    ASSERT_NE(placed, nullptr);
    // The database entry is matched to the placed sensor by name and given the index just returned
    // by AddSensorBitmaps, which is the link from sensor to icon.
    for (auto& entry : index_.entries)
        if (placed->name == WString(entry->name)) entry->imageIndex = sensorImage;
    dm_.SetStartupServices(nullptr, &lists, &index_, nullptr);
    // This publisher does not belong to the placed sensor, so it supplies the single item expected
    // under otherItems.
    Publisher* typed = dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    ASSERT_NE(typed, nullptr);

    const auto bytes = LanguageResources::Instance().LoadBitmap(196);
    ASSERT_FALSE(bytes.empty());
    const gui::Bitmap quantity = gui::Bitmap::ReadBmp(bytes, "bitmap 196");
    int sensorItems = 0, otherItems = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(1201));
        ASSERT_NE(tree, nullptr);
        const gui::ImageList images = tree->GetImageList(gui::TVSIL_NORMAL);
        // Only top-level items are walked: those are the quantities, and their data sets are
        // children below them.
        for (gui::HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item)) {
            // The item data of a top-level item is its Publisher pointer; the description's source
            // key then tells whether it belongs to the placed sensor.
            auto* p = reinterpret_cast<Publisher*>(tree->GetItemData(item));
            ChannelSensorInfo info{};
            p->GetDescription(&info);
            int image = -1, selected = -1;
            ASSERT_TRUE(tree->GetItemImage(item, &image, &selected));
            ASSERT_GE(image, 0);
            if (info.sourceKey == key) {
                ++sensorItems;
                EXPECT_TRUE(SameInk(images.GetImageBitmap(image), lists.SensorSmall().GetImageBitmap(sensorImage)));
            } else {
                ++otherItems;
                EXPECT_TRUE(SameInk(images.GetImageBitmap(image), quantity));
            }
        }
        d.EndDialog(gui::IDCANCEL);
    });
    ExportDialog dialog;
    dialog.DoModal(nullptr);
    // The counts prove that both branches of the hook ran. Without them an empty tree would pass,
    // because the picture checks sit inside the loop.
    EXPECT_GE(sensorItems, 1);
    EXPECT_EQ(otherItems, 1);
}

}  // namespace
