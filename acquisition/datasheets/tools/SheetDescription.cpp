// Reading a readable sheet description (see SheetDescription.h) into a datasheet, its values as written.
#include "SheetDescription.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace sheet_description {

void Fail(const std::string& file, int line, const std::string& what) {
    std::cerr << file << ":" << line << ": " << what << "\n";
    std::exit(1);
}

// Two rules here matter to Reader and its users: words and quoted grow together, so one position
// indexes both, and a returned line has at least one word, so words[0] may be read unchecked.
// Skipped lines are still counted, which keeps the reported numbers equal to those in an editor.
std::vector<Line> ReadLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail(path, 0, "cannot open the file");
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        Line line;
        line.number = number;
        size_t i = 0;
        while (i < text.size()) {
            char ch = text[i];
            // '\r' counts as a blank so that a file with CRLF line ends does not get it stuck to
            // the last word.
            if (ch == ' ' || ch == '\t' || ch == '\r') {
                ++i;
                continue;
            }
            if (ch == '#') break;
            if (ch == '"') {
                // There is no escape, so a text cannot itself contain a double quote. An empty
                // pair of quotes still adds a word, an empty one marked as quoted.
                size_t end = text.find('"', i + 1);
                if (end == std::string::npos) Fail(path, number, "text without its closing quote");
                line.words.push_back(text.substr(i + 1, end - i - 1));
                line.quoted.push_back(true);
                i = end + 1;
                continue;
            }
            // A quote inside an unquoted word does not end it: 12"V" stays one unquoted word,
            // quotes included, and Text() would refuse it.
            size_t end = text.find_first_of(" \t\r#", i);
            if (end == std::string::npos) end = text.size();
            line.words.push_back(text.substr(i, end - i));
            line.quoted.push_back(false);
            i = end;
        }
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// The top bit tells seconds from hertz: "10" gives 10, "10s" gives 0x8000000A. The limit of
// 0x7FFFFFFF keeps the number itself out of that bit.
uint32_t RateWord(Reader& r) {
    std::string w = r.Word();
    bool seconds = !w.empty() && w.back() == 's';
    if (seconds) w.pop_back();
    char* end = nullptr;
    unsigned long v = std::strtoul(w.c_str(), &end, 10);
    // The empty test also catches a lone "s". strtoul accepts a minus sign, but "-5" wraps to a
    // huge value and fails the range test.
    if (w.empty() || *end || v > 0x7FFFFFFFul) r.Error("a rate is hertz or whole seconds ('10s')");
    return seconds ? (0x80000000u | static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

// The parameters are reset first, so a repeated type line leaves nothing of the earlier one
// behind. The type is kept in both the measurement and its parameters, and the two must agree.
void ReadType(Reader& r, DataSheetMeasurement& m) {
    DataSheetParams& p = m.parameters;
    p = DataSheetParams{};
    m.type = static_cast<uint8_t>(r.Integer(0, 8));
    p.type = m.type;
    // The id is not looked up here, so a source may be a measurement that follows further down.
    auto source = [&] {
        r.Expect("source");
        p.sourceCount = 1;
        p.sourceIds[0] = static_cast<int>(r.Integer(0, 0xFFFF));
    };
    // The count is not checked against the array; callers ask for at most 4, and type 5 fills its
    // constants in its own loop.
    auto constants = [&](int count) {
        for (int i = 0; i < count; ++i) p.constants[static_cast<size_t>(i)] = r.Number();
        p.constantCount = count;
    };
    switch (m.type) {
        case 0: p.rawSize = 4; break;
        case 1:
        case 2:
            r.Expect("size");
            p.rawSize = static_cast<uint32_t>(r.Integer(1, 4));
            break;
        case 3:
            source();
            r.Expect("points");
            constants(4);
            break;
        case 4: {
            source();
            r.Expect("subtype");
            p.subtype = static_cast<uint32_t>(r.Integer(0, 255));
            // The subtype fixes how many constants must follow: subtype 3 takes one, subtype 7
            // two, subtype 6 none. With none, even the word "constants" is left over and r.End()
            // rejects it.
            int k = (p.subtype == 1 || p.subtype == 3 || p.subtype == 5)   ? 1
                    : (p.subtype == 2 || p.subtype == 4 || p.subtype == 7) ? 2
                                                                           : 0;
            if (k) r.Expect("constants");
            constants(k);
            break;
        }
        case 5: {
            source();
            r.Expect("table");
            int n = 0;
            while (r.More() && n < 16) p.constants[static_cast<size_t>(n++)] = r.Number();
            // The loop stops at 16 numbers, eight pairs, so a seventeenth is reported by r.End()
            // rather than here.
            if (n % 2) r.Error("a table holds pairs of values");
            p.constantCount = n;
            break;
        }
        case 6:
            r.Expect("text");
            p.text = r.Text();
            break;
        case 7: {
            source();
            r.Expect("flags");
            long bits = r.Integer(0, 15);
            // Bit i becomes flag i: 5 sets flags 0 and 2 and clears 1 and 3.
            for (int i = 0; i < 4; ++i) p.type7Flags[static_cast<size_t>(i)] = (bits >> i) & 1;
            r.Expect("points");
            constants(4);
            break;
        }
        case 8: {
            r.Expect("sources");
            while (r.More() && r.Peek() != "subtype") {
                // Tested before the store, so a seventeenth id ends the tool instead of being
                // written past the sixteenth place.
                if (p.sourceCount == 16) r.Error("at most 16 sources");
                p.sourceIds[static_cast<size_t>(p.sourceCount++)] = static_cast<int>(r.Integer(0, 0xFFFF));
            }
            r.Expect("subtype");
            p.subtype = static_cast<uint32_t>(r.Integer(0, 255));
            if (p.subtype == 8) {
                r.Expect("constants");
                constants(4);
            }
            break;
        }
    }
    r.End();
}

void ReadFlags(Reader& r, DataSheetMeasurement& m) {
    // A word's position is its index in flags. Places 4 and 5 have no word, so a description
    // cannot set them.
    static const char* const kNames[8] = {"enabled", "hidden", "shown", "bit3", nullptr, nullptr, "continue", "zero"};
    m.flags = {};
    while (r.More()) {
        std::string w = r.Word();
        bool known = false;
        for (size_t i = 0; i < 8; ++i)
            if (kNames[i] && w == kNames[i]) m.flags[i] = 1, known = true;
        if (!known) r.Error("unknown flag '" + w + "'");
    }
}

}  // namespace

// Position decides what a line means: until the first measurement line, "name" is the sheet's,
// afterwards the current measurement's, and sheet-only lines are then errors. The sheet must come
// in new, because pairs and measurements are appended.
void ReadSheetDescription(const std::string& in, SensorDataSheet& sheet) {
    // Both the default and the highest value a "maximum" line may give; MakeSheet holds the
    // finished image against it.
    sheet.maximumSize = 8192;
    DataSheetMeasurement* m = nullptr;
    bool haveId = false;
    for (const Line& line : ReadLines(in)) {
        Reader r(in, line);
        const std::string& key = line.words[0];
        if (key == "measurement") {
            m = sheet.AddMeasurement();
            if (!m) r.Error("more than 32 measurements");
            m->id = static_cast<uint16_t>(r.Integer(0, 0xFFFF));
            // Set here, before any flags line, because ReadFlags clears all flags first.
            m->flags[0] = 1;
            r.End();
            continue;
        }
        if (m) {
            if (key == "name")
                m->name = r.Text();
            else if (key == "units")
                m->units = r.Text();
            else if (key == "extra")
                m->extraText = r.Text();
            else if (key == "localized") {
                m->localizedName = r.Text();
                m->localizedUnits = r.Text();
                m->localizedExtraText = r.Text();
            } else if (key == "type") {
                // ReadType checks for leftover words itself, and ReadFlags uses up the whole line,
                // so both skip the r.End() below.
                ReadType(r, *m);
                continue;
            } else if (key == "flags") {
                ReadFlags(r, *m);
                continue;
            } else if (key == "resolution")
                m->resolution = r.Number();
            else if (key == "decimals")
                m->decimals = static_cast<uint8_t>(r.Integer(0, 15));
            else if (key == "display") {
                // The position is the stored displayKind, "graph" being 2, so the order must stay
                // and the loop's bound must match the list.
                static const char* const kKinds[] = {"none", "digits", "graph", "table", "meter"};
                std::string w = r.Word();
                bool found = false;
                for (uint8_t i = 0; i < 5; ++i)
                    if (w == kKinds[i]) m->displayKind = i, found = true;
                if (!found) r.Error("unknown display '" + w + "'");
            } else if (key == "limits") {
                m->lowerLimit = r.Number();
                m->upperLimit = r.Number();
            } else if (key == "extras") {
                m->extraValue1 = r.Number();
                m->extraValue2 = r.Number();
            } else
                r.Error("unknown measurement line '" + key + "'");
            r.End();
            continue;
        }
        if (key == "sensor")
            sheet.sensorId = static_cast<uint16_t>(r.Integer(0, 0xFFFF)), haveId = true;
        else if (key == "maximum")
            sheet.maximumSize = static_cast<uint16_t>(r.Integer(0, 8192));
        else if (key == "rategroup")
            sheet.rateGroup = static_cast<uint16_t>(r.Integer(0, 0xFFFF));
        else if (key == "version") {
            std::string v = r.Word();
            if (v.size() != 4) r.Error("a version has four characters, such as 2.00");
            // Exactly four bytes are copied, with no terminator.
            for (size_t i = 0; i < 4; ++i) sheet.version[i] = v[i];
        } else if (key == "code")
            sheet.code = r.Text();
        else if (key == "name")
            sheet.name = r.Text();
        else if (key == "slowest")
            sheet.slowestPeriod = RateWord(r);
        else if (key == "fastest")
            sheet.fastestPeriod = RateWord(r);
        else if (key == "default")
            sheet.defaultRate = RateWord(r);
        else if (key == "spare") {
            sheet.spareWord1 = static_cast<uint32_t>(r.Integer(0, 0xFFFFFFFFl));
            sheet.spareWord2 = static_cast<uint32_t>(r.Integer(0, 0xFFFFFFFFl));
        } else if (key == "icon") {
            // Each row word is split low byte first: 0x1234 in row 0 gives icon[0] = 0x34 and
            // icon[1] = 0x12. A line with fewer than 16 words ends in Word().
            for (size_t row = 0; row < 16; ++row) {
                auto word = static_cast<uint16_t>(r.Integer(0, 0xFFFF));
                sheet.icon[2 * row] = static_cast<uint8_t>(word);
                sheet.icon[2 * row + 1] = static_cast<uint8_t>(word >> 8);
            }
        } else if (key == "pair") {
            // Pairs lie flat, pair k at 2k and 2k + 1, so pairCount must rise once for every two
            // bytes.
            sheet.pairTable.push_back(static_cast<uint8_t>(r.Integer(0, 255)));
            sheet.pairTable.push_back(static_cast<uint8_t>(r.Integer(0, 255)));
            ++sheet.pairCount;
        } else if (key == "language") {
            // The ranges are 10 and 6 bits, as MakeLanguageFile packs them into one word: 7 and 1
            // give 0x0407.
            sheet.textLanguage = static_cast<uint16_t>(r.Integer(0, 0x3FF));
            sheet.textSublanguage = static_cast<uint16_t>(r.Integer(0, 0x3F));
            sheet.localizedName = r.Text();
        } else
            r.Error("unknown sheet line '" + key + "'");
        r.End();
    }
    // A flag is needed because 0 is an accepted sensor id and could not mean "not given".
    if (!haveId) Fail(in, 0, "no 'sensor' line");
}

}  // namespace sheet_description
