// Free functions of the application shell that the main frame, the workbook, the experiment window and
// the tool windows share: the kind of a dragged "TarvoldType" record, the saved option sets, keeping a
// tool window inside the main window, clipboard text as a data file, and part of a window copied to the
// clipboard as a bitmap. (The display plug-in look-ups and the help file are the data model's:
// FindDisplayPluginName, ReadDisplayPluginClsid, ShowHelpTopic.)
#pragma once
#include <cstdint>
#include <vector>

#include "base/WString.h"

#include "platform/geometry.h"
#include "widgets/DataDropRecords.h"
#include "platform/gui/clipboard.h"

class Publisher;
class DataStore;
namespace platform::gui {
class Window;
}

inline constexpr const char16_t* kOptionSetExtension = u"opt";

// The kind (first 32-bit value) of the first "TarvoldType" block of the data object, or 0 (also for a
// null data object or a block shorter than four bytes).
int GetTarvoldTypeClipboardData(const platform::gui::DataObject* data);

// Whether the user folder holds an option set ("*opt" other than "Master.opt", compared exactly).
// Without a list: true at the first one. With a list box: every option set is added, its name cut at its
// last "."; the answer is then false. A set another user could have put there (their file, or a link of
// theirs, in a folder others can write) is neither counted nor offered: `refused`, when given, gets
// "<file>: <why>" for each.
bool ListFilesInFolder(platform::gui::Window* list, std::vector<WString>* refused = nullptr);

// Adjusts a proposed position and size so that the window stays inside the main window's client area
// beside the shown experiment window. Nothing when the main window is not the main frame.
void FitWindowToMainClient(int* x, int* y, int* width, int* height, platform::gui::Window* window);

// The clipboard's text (Unicode, else ANSI, up to its first zero) written to a temporary "clip" file and
// imported as a data file (mode non-zero: shown in a table). The import's result, or -1 when the
// clipboard holds no text or the file cannot be written.
int PasteClipboardAsDataFile(int mode, Publisher** outPublisher, DataStore** outDataSet);

// Copies a rectangle of the window's client area (default: the client area less 4 pixels at the right
// and bottom) to the clipboard as a bitmap. 0, or -1 when the clipboard cannot be opened or written.
int CopyWindowToClipboard(platform::gui::Window* window, const platform::Rect* rect);
