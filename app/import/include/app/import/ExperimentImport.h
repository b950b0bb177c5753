// The importers of the files that other programs of the family write: the datalogger's experiment
// (".ostro") and the full-screen programs' hand-off file (".qd"). Each rebuilds the file's content as
// the current experiment of the data manager (runs, publishers, calculations) and, through the data
// manager's workbook shell, as workbook pages. They draw nothing themselves: what only a window can
// do (a page's title, the notes as text items, cascading, the MDI client's area) goes through
// ImportPageHost, so the readers run without a shell too (tests, fuzzing).
//
// Both read every count from the file only as a bound on what is there: a count never sizes an
// allocation, and a loop over occurrences ends at the first one that is missing.
#pragma once

#include "base/WString.h"
#include "platform/geometry.h"

class DataManager;
class TaggedFile;
class WorkbookPage;

// What the importers need of the main frame and its workbook windows. Every default does nothing.
class ImportPageHost {
public:
    virtual ~ImportPageHost() = default;
    // The page's document title (the data manager numbers display pages; an imported graph keeps its own).
    virtual void SetPageTitle(WorkbookPage* /*page*/, const WString& /*title*/) {}
    // The datalogger's notes as text items, one page per note.
    virtual void ImportNotes(WorkbookPage* /*page*/, TaggedFile& /*notes*/) {}
    virtual void CascadeWorkbookWindows() {}
    // The main window's area for documents; false without one.
    virtual bool GetDocumentArea(platform::Rect* /*area*/) { return false; }
};

// Display class identifiers the importers place.
inline constexpr const char16_t* kImportGraphClsid = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
inline constexpr const char16_t* kImportTableClsid = u"{1D3D2003-AD5E-11D1-918B-006008C60881}";

// Imports the datalogger experiment file at path into the (cleared) experiment. 0 when the file's
// root record was read, whatever parts of it were usable; -1 when the root cannot be opened.
int ImportOstroFile(DataManager& dm, const WString& path, ImportPageHost* pages);

// Imports a hand-off file. 0, or -1 when its root cannot be opened or its signature is not the
// hand-off signature (compared without regard to case).
int ImportQuickdeckFile(DataManager& dm, const WString& path, ImportPageHost* pages);
