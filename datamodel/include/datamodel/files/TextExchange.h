// Tab-separated text: exporting one data set of a publisher, and importing columns of numbers from
// any text (a file, or the clipboard's text saved to one) into a new data publisher.
#pragma once

#include "base/WString.h"

class DataManager;
class NumberFormat;
class DataStore;
class Publisher;

// Writes the data set as 8-bit text: a title line, a header line and one line per sample, every line
// ended by "\r\n". The file is replaced only when the whole text was written. 0, or -1 (reported,
// naming the file).
int ExportDataSet(DataManager& dm, const WString& path, Publisher* publisher, DataStore* dataSet);

// One value of a data text line: a number in its column's format, an empty cell as "NAN", an infinite
// value as "INF" or "-INF" (plain ASCII, read back by ImportText whatever the file's character set).
void FormatDataTextValue(NumberFormat& format, double value, WString& out);

// Reads numeric lines into a new data publisher. "NAN" is an empty cell of its column; "INF", "-INF"
// (and "∞", "-∞") are infinite values. An empty path asks for a file through `askName`
// (null: no dialog, the import is cancelled). showInTable opens a Table on the new data, in the left quarter
// of the main window. Text without a mark is read as UTF-16, UTF-8 or 8-bit text, as its bytes are. In
// tab-separated text an empty field is an empty cell. 0, or -1 with nothing created (reported, naming the
// file, or `shownAs` in its place (the clipboard's text saved to a file), and, for a line whose number of
// values differs from the first, that line's number).
using AskTextFileNameFn = bool (*)(bool open, WString& out);
int ImportText(DataManager& dm, const WString& path, bool showInTable, Publisher** publisherOut = nullptr,
               DataStore** dataSetOut = nullptr, AskTextFileNameFn askName = nullptr,
               const WString& shownAs = WString());
