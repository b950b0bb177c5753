// The export dialog's writer: the file start, the rows of the five formats, the end, the progress popup
// and, on the simulator's RAM volume, the copy to a PC file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/data_export.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/date_time.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "platform/file.h"

namespace fw {

namespace {

// Characters of the save dialog's name buffer, its NUL included.
constexpr size_t kPcNameChars = 512;
// Both icon styles of a KML file refer to this address, and the picture itself is not written into
// the export, so a map program has to fetch it when it shows the waypoints.
constexpr const char16_t* kIconAddress = u"https://maps.example.org/icons/waypoint.png";

// Numbers in GPX and KML: "." and ASCII digits whatever the language, so map programs read them.
WString Fixed8(double v) {
    // The values come from floats: the largest has 39 digits before the point, so sign, point and
    // eight decimals (49 characters) still fit.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 8);
    return WString(std::u16string(buffer, r.ptr).c_str());
}

// A whole number in ASCII digits, zero-padded to `width` (used for values that are never negative there).
WString Whole(int v, int width = 0) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::u16string digits(buffer, r.ptr);
    // The width is a minimum: Whole(7, 2) gives "07", while a number with more digits than the
    // width is kept whole.
    if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), u'0');
    return WString(digits.c_str());
}

// "YYYY-MM-DDThh:mm:ssZ".
WString IsoTime(const DateTime& t) {
    // Month, day and the clock parts each bring the separator in front of them, so 5 March 2024,
    // 7:04:09 becomes "2024-03-05T07:04:09Z". The "Z" is fixed text; the caller has to apply the
    // zone offset before the date gets here.
    WString s = Whole(t.year, 4);
    using Part = std::pair<const char16_t*, int>;
    for (const Part& p :
         {Part{u"-", t.month}, Part{u"-", t.day}, Part{u"T", t.hour}, Part{u":", t.minute}, Part{u":", t.second}}) {
        s += p.first;
        s += Whole(p.second, 2);
    }
    s += u"Z";
    return s;
}

// Markup characters of user texts, escaped so that a name cannot change the document.
WString Escaped(const WString& text) {
    // One pass over the source text: the ampersands that the replacements bring in go straight to
    // the output and are not escaped a second time.
    WString out;
    for (char16_t c : text.View()) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The format is taken by value, so setting the number changes the copy and leaves the column's own
// format as it was.
WString Formatted(::NumberFormat format, double v) {
    format.SetValue(v);
    return WString(format.FormatText().c_str());
}

}  // namespace

// The whole degrees come from one value and the fraction from the minutes, so a fraction in the
// degrees is dropped first. The sign is taken from the degrees alone and put back at the end:
// -93.75 with 45 minutes gives 93 + 0.75, then -93.75. Rounding down before taking the absolute
// value would give 94.
double DegreesMinutesToDecimal(float degrees, float minutes) {
    const double d = std::floor(std::fabs(double(degrees))) + std::fabs(double(minutes)) / 60.0;
    return degrees < 0 ? -d : d;
}

// Makes a field name of at most ten characters that differs from the `count` names already given.
// "Latitude (deg)" is cut to "Latitude (", its blank and bracket turn into underscores, and the
// underscores at the end are dropped, leaving "Latitude". A name with nothing left becomes
// "column". HeaderLine passes the names in column order, so the first column of a name keeps it
// plain.
WString ArcGisFieldName(const WString& name, const WString* given, int count) {
    std::u16string f(name.View().substr(0, 10));
    for (char16_t& c : f)
        if (!(std::iswalnum(wint_t(c)) || c == u'\t')) c = u'_';
    while (!f.empty() && f.back() == u'_') f.pop_back();
    if (f.empty()) f = u"column";
    // The place of the digit that tells equal names apart. A full ten-character name gives up its
    // last character ("Temperatur" becomes "Temperatu2"); a shorter one grows by one.
    const size_t p = f.size() == 10 ? 9 : f.size();
    auto taken = [&] {
        for (int i = 0; i < count; ++i)
            if (given[i].View() == f) return true;
        return false;
    };
    // The first try appends the digit when the name is short, and later tries overwrite it at the
    // same place: "Latitude2", then "Latitude3", not "Latitude23".
    for (char16_t digit = u'2'; digit <= u'9' && taken(); ++digit) {
        if (p < f.size())
            f[p] = digit;
        else
            f.push_back(digit);
    }
    while (!f.empty() && std::iswspace(wint_t(f.back()))) f.pop_back();
    return WString(f.c_str());
}

// The first nonzero run among the group's members decides, so columns added later join the run
// already being exported. The source's current run counts only when no member has one; with a null
// source the answer is then 0.
uint16_t TableExportDialog::FirstRun(LoggerDataSource* source) const {
    if (group)
        for (int m = 0; m < group->memberCount(); ++m)
            if (const uint16_t run = group->GetMemberRun(m)) return run;
    return source ? source->GetCurrentRun() : 0;
}

// Finds or adds the six GPS columns and ties them together. Entries 0 to 5 of `gps` are latitude,
// longitude, elevation, latitude minutes, longitude minutes and satellites, the order
// WritePositionRow reads them in. False means that the sensor, the group, a source or a free
// column is missing, and the GPX and KML loops then write no rows.
bool TableExportDialog::SetUpGpsColumns() {
    for (GpsEntry& e : gps) e = {};
    SensorManager* manager = TheSensorManager();
    Sensor* sensor = manager ? manager->FindSensorById(kGpsSensorId) : nullptr;
    if (!sensor || !group) return false;
    for (int k = 0; k < 6; ++k) gps[k].source = sensor->GetMeasurementSource(kGpsMeasurements[k]);
    nameSource = App().keyboardSource;
    for (int k = 0; k < 6; ++k)
        if (!gps[k].source) return false;
    for (int k = 0; k < 6; ++k) gps[k].column = -1;
    const uint16_t r = FirstRun(gps[0].source);
    for (int i = 0; i < columnCount; ++i) {
        const ExportColumn& c = columns[i];
        if (!c.group || c.memberIndex >= c.group->GetColumnCount()) continue;
        LoggerDataSource* member = c.group->GetMember(c.memberIndex);
        for (int k = 0; k < 6; ++k)
            if (member && member == gps[k].source) {
                gps[k].column = i;
                break;
            }
    }
    // A GPS measurement the table did not show gets a column of its own, since the position rows
    // read their values through the group. Its export flag is 0, so the text formats leave it out.
    for (int k = 0; k < 6 && columnCount < kMaxExportColumns; ++k) {
        if (gps[k].column >= 0) continue;
        if (SensorMeasurement* m = sensor->FindMeasurement(kGpsMeasurements[k])) m->visible = 1;
        const int added = AddGroupColumn(gps[k].source, r);
        if (added < 0) break;
        exportFlags[added] = 0;
        gps[k].column = added;
    }
    for (int k = 0; k < 6; ++k)
        if (gps[k].column < 0 || gps[k].column >= columnCount) return false;
    for (int i = 0; i < columnCount; ++i) columns[i].partner = -1;
    // Joins degrees to minutes by value index, not by column index, because ValueText looks the
    // partner up in the row of group values. This runs for the text formats too, so their latitude
    // and longitude cells also come out as decimal degrees.
    columns[gps[0].column].partner = columns[gps[3].column].valueIndex;
    columns[gps[1].column].partner = columns[gps[4].column].valueIndex;
    int entry = 6;
    // The other columns follow from entry 6 in table order, so a walk over `gps` meets the GPS
    // columns first and then the rest, as the description of a waypoint does.
    for (int i = 0; i < columnCount && entry < kMaxExportColumns; ++i) {
        bool isGps = false;
        for (int k = 0; k < 6; ++k) isGps |= gps[k].column == i;
        if (!isGps) gps[entry++].column = i;
    }
    return true;
}

// Appends the source to the export group with that run and fills the next column with it; its index, or
// -1 when the group or the columns are full.
int TableExportDialog::AddGroupColumn(LoggerDataSource* source, uint16_t run) {
    // Both limits are checked before the group is touched. The column count goes up only after
    // SetMember has succeeded, so a refusal leaves the columns unchanged.
    if (columnCount >= kMaxExportColumns || !group) return -1;
    const int memberIndex = group->memberCount();
    uint16_t value = 0;
    // The export's rows carry the time as value 0; a group that has members keeps its layout.
    const uint8_t sharedX = memberIndex ? group->GetSharedX() : 1;
    if (!group->SetMember(memberIndex, source, sharedX, run, &value)) return -1;
    const int i = columnCount++;
    ExportColumn& c = columns[i];
    // The slot may still hold an earlier column, so it is reset before its fields are filled;
    // partner, user and text then start from their defaults.
    c = ExportColumn{};
    c.group = group.get();
    c.valueIndex = value;
    c.memberIndex = uint16_t(memberIndex);
    c.format = group->GetNumberFormat(value);
    c.name = group->GetColumnName(value, 0);
    const WString units = group->GetColumnUnits(value, 0);
    if (!units.IsEmpty()) c.units.Format(GetUiText(texts::kTextSymbol565), units.c_str());
    return i;
}

// With a volume named USB and a file trip.txt this gives \\USB\trip.txt. ExportAllData must have
// set the volume first, otherwise the volume part is left out.
WString TableExportDialog::TargetPath() const {
    WString path(u"\\\\");
    if (volume) {
        path += volume->GetName();
        path += u"\\";
    }
    path += fileName;
    return path;
}

// Prepares the columns, creates the file and writes what stands before the rows. The GPS set-up
// comes first because it can add columns, which the header line and the rows must both see. False
// comes back when the user keeps an existing file, when the file cannot be created and when the
// header line fails; writeFailed_ tells the last case from the others.
bool TableExportDialog::WriteExportFile(FileStream& file) {
    gpsReady_ = SetUpGpsColumns();
    const WString path = TargetPath();
    {
        FileStream existing;
        // Opening is just the test for an existing file. The stream is closed before the question
        // is shown, so the old file is not held open when it is created anew.
        if (existing.Open(path.c_str())) {
            existing.Close();
            if (ShowMessageF(GetUiText(texts::kTextReplaceTheFileNamed), fileName) != kButtonOk) return false;
        }
    }
    if (!file.Create(path.c_str(), 0, 0, true)) {
        ShowMessageOkF(GetUiText(texts::kTextFailedToCreateExport));
        return false;
    }
    if (IsTextFormat()) return WriteLine(file, HeaderLine());
    // The XML declaration names no encoding, so the byte order mark in front of it is what tells a
    // reader how the characters are stored.
    file.WriteChars(u"\xFEFF<?xml version=\"1.0\" ?>\r\n");
    if (format == kExportGpx) {
        file.WriteChars(u"<gpx version=\"1.0\" creator=\"Wayvin Ostro\">\r\n");
        return true;
    }
    const uint16_t run = FirstRun(nullptr);
    WString label, start;
    if (group && group->memberCount() > 0) {
        label = group->GetRunLabel(0, run);
        start = App().FormatRunStartTime(run, 0);
    }
    WString title;
    title.Format(u"\t\t<name>Ostro Export %ls %ls</name>\r\n", Escaped(label).c_str(), Escaped(start).c_str());
    file.WriteChars(u"<kml>\r\n\t<Document>\r\n");
    file.WriteChars(title.c_str());
    // Writes the normal and the highlighted icon style. The tenth character of the name tells them
    // apart, so renaming a style also means looking at that index and at the StyleMap below, which
    // refers to both names.
    for (const char16_t* style : {u"waypoint_n", u"waypoint_h"}) {
        WString line;
        line.Format(u"\t\t<Style id=\"%ls\">\r\n\t\t\t<IconStyle>\r\n", style);
        file.WriteChars(line.c_str());
        if (style[9] == u'h') file.WriteChars(u"\t\t\t\t<scale>1.2</scale>\r\n");
        line.Format(
            u"\t\t\t\t<Icon>\r\n\t\t\t\t\t<href>%ls</href>\r\n\t\t\t\t</Icon>\r\n\t\t\t</IconStyle>\r\n\t\t</"
            u"Style>\r\n",
            kIconAddress);
        file.WriteChars(line.c_str());
    }
    file.WriteChars(
        u"\t\t<StyleMap id=\"waypoint\">\r\n\t\t\t<Pair>\r\n\t\t\t\t<key>normal</key>\r\n"
        u"\t\t\t\t<styleUrl>#waypoint_n</styleUrl>\r\n\t\t\t</Pair>\r\n\t\t\t<Pair>\r\n"
        u"\t\t\t\t<key>highlight</key>\r\n\t\t\t\t<styleUrl>#waypoint_h</styleUrl>\r\n\t\t\t</Pair>\r\n"
        u"\t\t</StyleMap>\r\n\t\t<Style id=\"lineStyle\">\r\n\t\t\t<LineStyle>\r\n"
        u"\t\t\t\t<color>64eeee17</color>\r\n\t\t\t\t<width>6</width>\r\n\t\t\t</LineStyle>\r\n\t\t</Style>\r\n");
    return true;
}

// One text line in the file's characters. 8-bit lines are converted whole, whatever their length.
bool TableExportDialog::WriteLine(FileStream& file, const WString& line) {
    bool ok = true;
    if (format == kExportUnicode) {
        ok = line.IsEmpty() || file.WriteChars(line.c_str());
    } else {
        const std::string bytes = line.ToAnsiString();
        // Write takes its length in 16 bits, so a long line goes out in pieces of 32768 bytes:
        // 70000 bytes become 32768, 32768 and 4464. The first failed piece ends the loop.
        for (size_t at = 0; ok && at < bytes.size(); at += 0x8000)
            ok = file.Write(bytes.data() + at, uint16_t(std::min<size_t>(0x8000, bytes.size() - at)));
    }
    // The flag outlives this call: it stops the row loop in ExportAllData and makes the file go
    // when it is closed.
    if (!ok) writeFailed_ = true;
    return ok;
}

// Columns pass the same IsExported test here as in the row loop, which keeps names and cells in
// step; a change to one needs the other. ArcGIS names carry no units, and `given` collects those
// already used so that ArcGisFieldName can keep them apart.
WString TableExportDialog::HeaderLine() {
    WString line(format == kExportArcGis ? u"Number" : u"#");
    WString given[kMaxExportColumns];
    int named = 0;
    for (int i = 0; i < columnCount; ++i) {
        if (!IsExported(i)) continue;
        line += u"\t";
        if (format == kExportArcGis) {
            given[named] = ArcGisFieldName(columns[i].name, given, named);
            line += given[named++];
        } else {
            line += columns[i].name;
            if (!columns[i].units.IsEmpty()) {
                line += u" ";
                line += columns[i].units;
            }
        }
    }
    line += u"\r\n";
    return line;
}

// Reads one row of the group's values. `row` must have room for a whole row; false also marks the
// end of the data, which is how the row loops find it.
bool TableExportDialog::ReadRow(uint32_t n, float* row, uint16_t valuesPerRow) {
    if (!group || !valuesPerRow) return false;
    uint32_t position = n;
    uint16_t got = 0;
    return group->ReadPoints(position, 0, row, 1, got) && got == 1;
}

// The text of one cell. `present` tells an empty cell from a missing one: it becomes true once the
// column has an entry at this row, even if the text is empty or the number was not typed. Group
// columns take their value from the row already read, user columns read their own entry here.
WString TableExportDialog::ValueText(int i, uint32_t n, const float* row, bool groupHasRows, bool* present) {
    ExportColumn& c = columns[i];
    if (present) *present = false;
    if (c.group) {
        const uint16_t valuesPerRow = group ? group->GetColumnCount() : 0;
        if (!groupHasRows || c.valueIndex >= valuesPerRow) return WString();
        if (present) *present = true;
        const float v = row[c.valueIndex];
        // Minutes move into the fraction of the degrees, so four more decimals are shown than the
        // degrees column has; with none there, 93 and 45 minutes read 93.7500.
        if (c.partner >= 0 && c.partner < valuesPerRow) {
            ::NumberFormat f(c.format);
            f.SetDecimalPlaces(c.format.GetDecimalPlaces() + 4);
            return Formatted(f, DegreesMinutesToDecimal(v, row[c.partner]));
        }
        // Value 0 is the time column. With the date setting on, it is written as a date and time
        // counted from the start of that member's run.
        if (c.valueIndex == 0 && dateTime) return App().FormatRunStartTime(group->GetMemberRun(c.memberIndex), v);
        return Formatted(c.format, v);
    }
    if (c.user) {
        float entry[2] = {};
        uint32_t position = n;
        uint16_t got = 0;
        if (!c.user->ReadPoints(position, 0, entry, 1, got) || got != 1) return WString();
        if (present) *present = true;
        if (c.text) return c.user->GetEntryText(n);
        // A cell left empty stays empty in the file.
        if (std::isnan(entry[1])) return WString();
        return Formatted(c.format, entry[1]);
    }
    return WString();
}

// Writes one position. Pass 0 gives waypoints with name and description, pass 1 the points of the
// route, where both stay empty. The caller has already read `row` and made sure that the six GPS
// columns exist, since the value lookup does no checks of its own.
void TableExportDialog::WritePositionRow(FileStream& file, int pass, uint32_t n, const float* row, uint32_t runStart,
                                         int32_t zone) {
    auto value = [&](int k) { return row[columns[gps[k].column].valueIndex]; };
    const WString lat = Fixed8(DegreesMinutesToDecimal(value(0), value(3)));
    const WString lon = Fixed8(DegreesMinutesToDecimal(value(1), value(4)));
    const WString ele = Fixed8(value(2));
    const int sat = int(std::trunc(value(5)));
    DateTime t;
    // The sum is made in 64 bits, so a negative zone offset does not wrap before the run start is
    // added. Parts of a second are cut off: 12.7 counts as 12.
    t.FromSeconds(uint32_t(int64_t(std::trunc(row[0])) + zone + runStart));
    WString name, desc;
    if (pass == 0) {
        // Names come from the keyboard source when there is one; a row without an entry there
        // keeps an empty name. The numbered names are used just when that source is absent, and
        // they count from 0.
        if (nameSource) {
            float entry[2] = {};
            uint32_t position = n;
            uint16_t got = 0;
            if (nameSource->ReadPoints(position, 0, entry, 1, got) && got == 1) {
                if (nameSource->IsText(1)) {
                    if (auto* user = dynamic_cast<UserDataSource*>(nameSource)) name = user->GetEntryText(n);
                } else {
                    name = Formatted(nameSource->GetNumberFormat(1), entry[1]);
                }
            }
        } else {
            name.Format(u"Waypoint #%d", int(n));
        }
        for (int p = 0; p < columnCount; ++p) {
            const int i = gps[p].column;
            if (i < 0 || i >= columnCount || columns[i].IsEmpty()) continue;
            // Minutes and satellites are left out of the description while their flag is 0, as it
            // is for columns SetUpGpsColumns added itself.
            if (p >= 3 && p <= 5 && exportFlags[i] == 0) continue;
            desc += columns[i].name;
            if (!columns[i].units.IsEmpty()) {
                desc += u" ";
                desc += columns[i].units;
            }
            desc += u" = ";
            if (columns[i].group) desc += ValueText(i, n, row, true);
            desc += u", ";
        }
    }
    // The lines are joined piece by piece: thousands of rows, each formatted whole, would spend most of the
    // export's time parsing format strings.
    WString text;
    // The pieces are bare pointers, partly into temporary strings. Those live until the end of the
    // statement that calls this, so the text must be joined here and the pointers not kept.
    auto add = [&text](std::initializer_list<const char16_t*> pieces) {
        for (const char16_t* p : pieces) text += p;
    };
    if (format == kExportGpx) {
        const char16_t* tag = pass == 0 ? u"wpt" : u"rtept";
        add({u"\t<", tag, u" lat=\"", lat.c_str(), u"\" lon=\"", lon.c_str(), u"\">\r\n\t\t<name>",
             Escaped(name).c_str(), u"</name>\r\n\t\t<desc>", Escaped(desc).c_str(), u"</desc>\r\n\t\t<ele>",
             ele.c_str(), u"</ele>\r\n\t\t<time>", IsoTime(t).c_str(), u"</time>\r\n\t\t<sat>", Whole(sat).c_str(),
             u"</sat>\r\n\t</", tag, u">\r\n"});
    } else if (pass == 0) {
        // KML wants longitude before latitude, the reverse of the GPX branch above, where the two
        // are named attributes.
        add({u"\t\t\t<Placemark>\r\n\t\t\t\t<name>", Escaped(name).c_str(),
             u"</name>\r\n\t\t\t\t<styleUrl>#waypoint</styleUrl>\r\n\t\t\t\t<TimeStamp>\r\n\t\t\t\t\t<when>",
             IsoTime(t).c_str(), u"</when>\r\n\t\t\t\t</TimeStamp>\r\n\t\t\t\t<description>", Escaped(desc).c_str(),
             u"</description>\r\n\t\t\t\t<Point>\r\n\t\t\t\t\t<coordinates>", lon.c_str(), u",", lat.c_str(), u",",
             ele.c_str(), u"</coordinates>\r\n\t\t\t\t</Point>\r\n\t\t\t</Placemark>\r\n"});
    } else {
        add({u"\t\t\t\t\t", lon.c_str(), u",", lat.c_str(), u",", ele.c_str(), u",\r\n"});
    }
    if (!file.WriteChars(text.c_str())) writeFailed_ = true;
}

// Runs the whole export. False is returned just for a missing volume, which keeps the dialog open;
// in the other cases, a refused overwrite or a failure among them, the dialog closes. `outcome`
// ends as 1 for a finished file, 2 for a cancelled one, 3 for a failed write, and stays 0 when no
// rows were started.
bool TableExportDialog::ExportAllData() {
    outcome = 0;
    writeFailed_ = false;
    // The stick is looked up now: one plugged in or pulled out while the dialog was open counts.
    const bool toStick = volume == nullptr;
    if (toStick) volume = GetUsbDriveVolume(0);
    // Clears the looked-up stick again on whichever return is taken, so the next OK looks for it
    // anew. It is declared before the file stream and therefore runs after that stream has been
    // destroyed.
    struct StickRelease {
        TableExportDialog& dialog;
        bool toStick;
        ~StickRelease() {
            if (toStick) dialog.volume = nullptr;
        }
    } release{*this, toStick};
    if (!volume) {
        ShowMessageOkF(GetUiText(texts::kTextYouMustConnectA));
        return false;
    }
    FileStream file;
    if (!WriteExportFile(file)) {
        // A header that could not be written leaves no file behind.
        if (writeFailed_) {
            file.Close(true);
            ShowMessageOkF(GetUiText(texts::kTextFailedToCreateExport));
        }
        return true;
    }
    const bool positions = format == kExportGpx || format == kExportKml;
    // Positions go over the same rows twice, first as waypoints and then as one connected route.
    const int passes = positions ? 2 : 1;
    const uint16_t valuesPerRow = group ? group->GetColumnCount() : 0;
    const int32_t rowTotal = valuesPerRow ? group->GetCount(0) : 10;
    // Keeps the popup up for at least 1.5 seconds. The wait further down uses the signed
    // difference to the counter, which stays right when the counter wraps.
    const uint32_t deadline = Kernel().millisecondCounter + 1500;
    ProgressPopup progress;
    progress.Begin(GetUiText(texts::kTextExportAllData), GetUiText(texts::kTextExportingAllDataTo));
    progress.total = rowTotal > 0 ? rowTotal : 100;
    const uint16_t firstRun = FirstRun(nullptr);
    const uint32_t runStart = App().GetRunStartSeconds(firstRun);
    // An unset zone or one outside -12 to +14 hours counts as 0. With daylight saving on, an hour
    // comes off: 18000 becomes 14400.
    int32_t zone = timeZone == -1 || timeZone < -43200 || timeZone > 50400 ? 0 : timeZone;
    if (daylightSaving == 1) zone -= 3600;
    // One element more than needed, so that data() has memory behind it even when the group has no
    // values.
    std::vector<float> row(size_t(valuesPerRow) + 1);
    bool cancelled = false;
    for (int pass = 0; pass < passes; ++pass) {
        if (format == kExportGpx && pass == 1) file.WriteChars(u"\t<rte>\r\n\t<name>Ostro Route</name>\r\n");
        if (format == kExportKml)
            file.WriteChars(pass == 0 ? u"\t\t<Folder>\r\n\t\t\t<name>Waypoints</name>\r\n"
                                      : u"\t\t<Folder>\r\n\t\t\t<name>Routes</name>\r\n\t\t\t<Placemark>\r\n"
                                        u"\t\t\t\t<name>Path</name>\r\n\t\t\t\t<styleUrl>#lineStyle</styleUrl>\r\n"
                                        u"\t\t\t\t<LineString>\r\n\t\t\t\t\t<tessellate>1</tessellate>\r\n"
                                        u"\t\t\t\t\t<coordinates>\r\n");
        bool groupHasRows = valuesPerRow > 0;
        for (uint32_t n = 0; !cancelled && !writeFailed_; ++n) {
            if (!progress.SetProgress(int32_t(pass * rowTotal + int32_t(n)), nullptr)) {
                cancelled = true;
                break;
            }
            if (positions) {
                // Without the GPS columns there are no positions to write.
                if (!gpsReady_ || !ReadRow(n, row.data(), valuesPerRow)) break;
                WritePositionRow(file, pass, n, row.data(), runStart, zone);
                continue;
            }
            // Once the group has run out its cells stay empty, but user columns may go on. With 3
            // group rows and 5 typed entries, rows 4 and 5 hold just the typed cells, and row 6
            // ends the file.
            if (groupHasRows && !ReadRow(n, row.data(), valuesPerRow)) groupHasRows = false;
            WString line;
            line.Format(u"%u", unsigned(n + 1));
            // The rows end where no exported column has an entry: an empty cell (a text left empty, a number
            // not typed) before later entries does not end them.
            bool any = false;
            for (int i = 0; i < columnCount; ++i) {
                if (!IsExported(i)) continue;
                bool present = false;
                const WString v = ValueText(i, n, row.data(), groupHasRows, &present);
                any |= present;
                line += u"\t";
                line += v;
            }
            if (!any) break;
            line += u"\r\n";
            WriteLine(file, line);
        }
        if (format == kExportGpx && pass == 1) file.WriteChars(u"\t</rte>\r\n");
        if (format == kExportKml)
            file.WriteChars(pass == 0 ? u"\t\t</Folder>\r\n"
                                      : u"\t\t\t\t\t</coordinates>\r\n\t\t\t\t</LineString>\r\n\t\t\t</Placemark>\r\n"
                                        u"\t\t</Folder>\r\n");
    }
    if (format == kExportGpx && !file.WriteChars(u"</gpx>\r\n")) writeFailed_ = true;
    if (format == kExportKml && !file.WriteChars(u"\t</Document>\r\n</kml>\r\n")) writeFailed_ = true;
    file.SetTime(DateTime(true).ToSeconds());
    // A file the volume could not hold whole is no export: it goes like a cancelled one.
    file.Close(cancelled || writeFailed_);
    if (volume) volume->Flush();
    while (int32_t(deadline - Kernel().millisecondCounter) > 0) SleepMs(deadline - Kernel().millisecondCounter);
    progress.Close();
    // The window under the progress box is drawn again, so no piece of that box stays beside the next one.
    if (GuiWindow* w = CurrentWindow()) w->Draw();
    if (cancelled) {
        outcome = 2;
        return true;
    }
    if (writeFailed_) {
        outcome = 3;
        ShowMessageOkF(GetUiText(texts::kTextFailedToCreateExport));
        return true;
    }
    outcome = 1;
    ShowMessageOkF(GetUiText(texts::kTextDataExportIsComplete));
    if (volume == static_cast<Volume*>(RamDisk()))
        CopyToPc(false);
    else if (volume->GetKind() == kVolumeKindFat)
        CopyToPc(true);
    return true;
}

// Offers the finished file for a PC file; a RAM copy goes in every case, the stick's stays. The PC file
// is replaced only once the copy is whole.
void TableExportDialog::CopyToPc(bool keepOnUnit) {
    // The path is built while the volume is still set: ExportAllData gives a looked-up stick back
    // only after this returns.
    const WString path = TargetPath();
    pcOffered = true;
    std::u16string chosen(WString(fileName).View());
    if (Host().ChoosePcFile(true, GetUiText(texts::kTextCopyToDiskSimulator), u"Text Files (*.txt)|*.txt|", u"txt",
                            &chosen)) {
        FileStream source;
        if (source.Open(path.c_str())) {
            platform::Result result;
            platform::AtomicFile target =
                platform::AtomicFile::Create(std::filesystem::path(chosen.substr(0, kPcNameChars - 1)), &result);
            bool ok = target.IsOpen();
            uint8_t chunk[1024];
            while (ok) {
                uint16_t got = 0;
                if (!source.Read(chunk, sizeof chunk, &got) && got == 0) break;
                if (got) ok = target.Stream().Write(chunk, got) == int64_t(got);
                // A short read is the last one, so the loop ends without asking the stream again.
                if (got < sizeof chunk) break;
            }
            source.Close();
            if (ok) ok = target.Commit().ok();
            pcSaved = ok;
            if (!ok) {
                target.Discard();
                ShowMessageOkF(GetUiText(texts::kTextFailedToCreateExport));
            }
        }
    }
    if (!keepOnUnit) DeletePath(path.c_str());
}

}  // namespace fw
