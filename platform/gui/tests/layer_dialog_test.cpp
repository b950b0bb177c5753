// The window layer's own Qt dialogs (the file and folder choosers) as a person meets them: keys released
// while a chooser has the keyboard are not held afterwards, a modifier whose release went elsewhere is taken
// from the next key's event, the chooser's sizes, types and dates are whole at its default size, and a
// chooser whose caller names no folder opens in the documents folder; the suite's own files are named by their
// kinds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/commondlg.h"
#include "platform/gui/filefolder.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "testsupport/TempFolder.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;
namespace fs = std::filesystem;

namespace {

// Qt's own settings (where the choosers keep their columns and folders) fresh in a folder of the test's, as a
// person meets them the first time; the user's own again afterwards.
class FreshQtSettings {
public:
    explicit FreshQtSettings(const fs::path& folder)
        : kept_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {
        Point(QString::fromStdString(folder.string()));
    }
    ~FreshQtSettings() { Point(kept_); }

private:
    static void Point(const QString& folder) {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, folder);
    }
    QString kept_;
};

// A window that keeps the focus and records the characters it is sent, with the Ctrl key's state then.
class TypingWindow : public Window {
public:
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {10, 10, 310, 110};
        if (!Create(cp)) return false;
        SetFocus();
        return true;
    }
    std::u16string typed;
    bool ctrlAtAChar = false;

protected:
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_CHAR) {
            typed.push_back(char16_t(wp));
            ctrlAtAChar = ctrlAtAChar || GetKeyState(VK_CONTROL) < 0;
            return 0;
        }
        return Window::WindowProc(msg, wp, lp);
    }
};

// Ctrl+O pressed in the window opens the chooser; O and Ctrl are let go while the chooser has the keyboard,
// and the chooser is closed with Escape (or by typing a name and Enter). Afterwards nothing is held, and
// "so" typed in the window arrives as it was typed.
TEST(GuiLayerDialog, KeysLetGoInTheChooserAreNotHeldAfterIt) {
    testsupport::TempFolder folder;
    const FreshQtSettings fresh(folder.path() / "config");
    const fs::path existing = folder.Put("run.txt", "1\t2\n");
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        TypingWindow w;
        ASSERT_TRUE(w.Make());
        gt::KeyboardKey(VK_LCONTROL, true);
        gt::KeyboardKey('O', true);
        gt::RunUntilIdle();
        ASSERT_LT(GetKeyState(VK_CONTROL), 0);
        gt::WhileLayerDialogUp([&] {
            gt::KeyboardKey('O', false);
            gt::KeyboardKey(VK_LCONTROL, false);
            if (chosen) {
                gt::KeyboardType(u"run.txt");
                gt::KeyboardKey(VK_RETURN, true);
                gt::KeyboardKey(VK_RETURN, false);
            } else {
                gt::KeyboardKey(VK_ESCAPE, true);
                gt::KeyboardKey(VK_ESCAPE, false);
            }
        });
        FileDialogRequest request;
        request.owner = &w;
        request.initialDir = folder.path().u16string();
        FileDialogResult result;
        EXPECT_EQ(GetOpenFileName(request, &result), chosen);
        if (chosen) {
            ASSERT_EQ(result.paths.size(), 1u);
            EXPECT_TRUE(fs::equivalent(fs::path(result.paths[0]), existing));
        }
        EXPECT_GE(GetKeyState(VK_CONTROL), 0);
        EXPECT_GE(GetKeyState('O'), 0);
        w.typed.clear();  // what Ctrl+O typed itself
        w.ctrlAtAChar = false;
        gt::KeyboardType(u"so");
        gt::RunUntilIdle();
        EXPECT_EQ(w.typed, u"so");
        EXPECT_FALSE(w.ctrlAtAChar);
    }
}

// Ctrl remembered as down, its release lost to another program's window: the next key's event, which
// carries no Ctrl, types its letter; one that carries Shift (pressed elsewhere) types a capital.
TEST(GuiLayerDialog, TheNextKeysEventTellsTheModifiersHeld) {
    TypingWindow w;
    ASSERT_TRUE(w.Make());
    gt::InjectKey(VK_LCONTROL, true);
    ASSERT_LT(GetKeyState(VK_CONTROL), 0);
    gt::KeyboardType(u"s");
    gt::RunUntilIdle();
    EXPECT_EQ(w.typed, u"s");
    EXPECT_FALSE(w.ctrlAtAChar);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    gt::KeyboardType(u"A");
    gt::RunUntilIdle();
    EXPECT_EQ(w.typed, u"sA");
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

// The chooser up now, once its list shows `rows` entries (the folder is read on the model's own thread).
QFileDialog* ListedChooser(int rows, QTreeView** tree) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    *tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
    if (!*tree || !model) return nullptr;
    if (model->rowCount((*tree)->rootIndex()) < rows) {
        QEventLoop loaded;
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &loaded, &QEventLoop::quit);
        QTimer::singleShot(60000, &loaded, &QEventLoop::quit);  // only a hang reaches this
        loaded.exec();
    }
    QCoreApplication::processEvents();
    return model->rowCount((*tree)->rootIndex()) == rows ? dialog : nullptr;
}

// The widest text of a column among the rows the chooser lists, as its list draws it.
int WidestText(QTreeView& tree, int column) {
    const QModelIndex root = tree.rootIndex();
    int widest = 0;
    for (int row = 0; row < tree.model()->rowCount(root); ++row)
        widest = std::max(widest, tree.sizeHintForIndex(tree.model()->index(row, column, root)).width());
    return widest;
}

// A folder of files whose sizes, types and dates are long, met by a person whose choosers never kept their
// columns (Qt's settings of its own fresh): at the file chooser's default size every one of those columns
// is as wide as its widest text, and all of them lie inside the list.
TEST(GuiLayerDialog, TheChoosersSizesTypesAndDatesAreWholeAtItsDefaultSize) {
    testsupport::TempFolder folder;
    folder.Put("placement.txt", std::string(19 * 1024 + 300, 'x'));
    folder.Put("floppy.img", std::string(957, '\0'));
    folder.Put("notes.pdf", "%PDF-1.4\n");
    fs::create_directory(folder.path() / "runs");
    const FreshQtSettings fresh(folder.path() / "config");
    bool looked = false;
    gt::WhileLayerDialogUp([&] {
        QTreeView* tree = nullptr;
        QFileDialog* dialog = ListedChooser(4, &tree);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(tree->isVisible());
        QHeaderView* header = tree->header();
        int right = 0;
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            SCOPED_TRACE(column);
            EXPECT_GE(header->sectionSize(column), WidestText(*tree, column));
            right = std::max(right, header->sectionViewportPosition(column) + header->sectionSize(column));
        }
        EXPECT_LE(right, tree->viewport()->width());
        EXPECT_GE(header->sectionSize(0), 150);  // the names keep room
        looked = true;
        dialog->reject();
    });
    FileDialogRequest request;
    request.initialDir = folder.path().u16string();
    FileDialogResult result;
    EXPECT_FALSE(GetOpenFileName(request, &result));
    EXPECT_TRUE(looked);
}

// A program that names no folder for its files (Probeview): its choosers start in the documents folder, not
// in the folder it was started from.
TEST(GuiLayerDialog, AChooserWithNoFolderNamedStartsInTheDocumentsFolder) {
    testsupport::TempFolder folder;
    const fs::path documents = folder.path() / "Documents";
    fs::create_directory(documents);
    const char* before = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string kept = before ? before : "";
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    EXPECT_EQ(FileDialogStartFolder(), documents.u16string());
    if (before)
        setenv("XDG_DOCUMENTS_DIR", kept.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

// The suite's files in a chooser's list are named by their kinds, not by what other programs call files that
// end the same way or begin like them (a UTF-16 experiment is no "plain text document", a full-screen
// program's file no "Floppy disk image").
TEST(GuiLayerDialog, TheChooserNamesTheSuitesFilesByTheirKinds) {
    testsupport::TempFolder folder;
    folder.Put("run.vx", std::string("\xFF\xFEQ\0K\0"
                                     "3\0"
                                     "0\0",
                                     10));
    folder.Put("deck.qd", std::string("\xFF\xFE\x05\0\0\0\0", 7));
    folder.Put("lesson.ostro", std::string(40, '\0'));
    folder.Put("older.qks", "QK30\r\n1\t2\r\n");
    const FreshQtSettings fresh(folder.path() / "config");
    std::map<std::string, std::string> kinds;
    gt::WhileLayerDialogUp([&] {
        QTreeView* tree = nullptr;
        QFileDialog* dialog = ListedChooser(4, &tree);
        ASSERT_NE(dialog, nullptr);
        const QModelIndex root = tree->rootIndex();
        for (int row = 0; row < tree->model()->rowCount(root); ++row)
            kinds[tree->model()->index(row, 0, root).data().toString().toStdString()] =
                tree->model()->index(row, 2, root).data().toString().toStdString();
        dialog->reject();
    });
    FileDialogRequest request;
    request.initialDir = folder.path().u16string();
    FileDialogResult result;
    EXPECT_FALSE(GetOpenFileName(request, &result));
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"deck.qd", "Full-screen data"},
                                                         {"lesson.ostro", "Datalogger experiment"},
                                                         {"older.qks", "Older Veltrix experiment"},
                                                         {"run.vx", "Veltrix experiment"}}));
}

}  // namespace
