// Build-time generator of the shipped datasheets: reads a readable sheet description and writes its
// binary image through SensorDataSheet::Serialize (the description is read by SheetDescription), or writes a
// "datasheet.lang" from a readable text list. Every image written is parsed back before it is kept.
//
//   datasheetgen sheet <description.txt> <out.sds>
//   datasheetgen lang <texts.txt> <out.lang>
//
// Description lines (UTF-8, '#' starts a comment, texts in double quotes):
//   sensor <id> | maximum <bytes> | rategroup <n> | version <text> | code "<text>" | name "<text>"
//   slowest|fastest|default <hertz> or <seconds>s | spare <w1> <w2> | icon <16 row words>
//   pair <key> <value> | language <primary> <sub> "<localized sensor name>"
//   measurement <id>, then for it:
//     name|units|extra "<text>" | localized "<name>" "<units>" "<extra>"
//     type 0 | type 1|2 size <n> | type 3 source <id> points <x0> <y0> <x1> <y1>
//     type 4 source <id> subtype <n> [constants <c>...] | type 5 source <id> table <x> <y> ...
//     type 6 text "<text>" | type 7 source <id> flags <bits> points <x0> <y0> <x1> <y1>
//     type 8 sources <id>... subtype <n> [constants <c0> <c1> <c2> <c3>]
//     flags <enabled|hidden|shown|bit3|continue|zero>... (a measurement is enabled until its flags line
//     says otherwise; "flags" alone sets none) | resolution <r> | decimals <n>
//     display none|digits|graph|table|meter | limits <lower> <upper> | extras <v1> <v2>
// Language list lines: language <primary> <sub> "<name>" | sensor <id> "<name>"
//   | name|units|extra <measurement id> "<text>" | preferred <measurement id> <bits> | end
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SheetDescription.h"
#include "acquisition/link/ByteCursor.h"
#include "acquisition/link/SensorDataSheet.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

using sheet_description::Fail;
using sheet_description::Line;
using sheet_description::Reader;
using sheet_description::ReadLines;
using sheet_description::ReadSheetDescription;

int MakeSheet(const std::string& in, const std::string& out) {
    SensorDataSheet sheet;
    ReadSheetDescription(in, sheet);

    std::vector<uint8_t> image(kMaxDataSheetSize);
    size_t produced = 0;
    if (!sheet.Serialize(image.data(), image.size(), &produced)) {
        std::fprintf(stderr, "%s: the sheet cannot be written (error 0x%08X)\n", in.c_str(), sheet.error);
        return 1;
    }
    if (produced > sheet.maximumSize) {
        std::fprintf(stderr, "%s: %zu bytes exceed the maximum size %u\n", in.c_str(), produced, sheet.maximumSize);
        return 1;
    }
    SensorDataSheet check;
    if (!check.Parse(image.data(), produced)) {
        std::fprintf(stderr, "%s: the written image does not parse back (error 0x%08X)\n", in.c_str(), check.error);
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), produced);
    if (!platform::SaveFileAtomically(out, bytes).ok()) Fail(out, 0, "cannot write the file");
    return 0;
}

int MakeLanguageFile(const std::string& in, const std::string& out) {
    std::vector<uint8_t> bytes(1 << 20);
    ByteCursor c(bytes.data(), bytes.size());
    for (const Line& line : ReadLines(in)) {
        Reader r(in, line);
        const std::string& key = line.words[0];
        if (key == "language") {
            c.PutU16(0);
            long primary = r.Integer(1, 0x3FF), sub = r.Integer(0, 0x3F);
            c.PutU16(static_cast<uint16_t>(primary | (sub << 10)));
            c.PutText8(r.Text(), 64);
        } else if (key == "sensor") {
            c.PutU16(1);
            c.PutU16(static_cast<uint16_t>(r.Integer(0, 0xFFFF)));
            c.PutText16(r.Text(), 64);
        } else if (key == "name" || key == "units" || key == "extra") {
            c.PutU16(key == "name" ? 2 : key == "units" ? 3 : 4);
            c.PutU16(static_cast<uint16_t>(r.Integer(0, 0xFFFF)));
            c.PutText16(r.Text(), kMaxDataSheetText + 1);
        } else if (key == "preferred") {
            c.PutU16(5);
            c.PutU16(static_cast<uint16_t>(r.Integer(0, 0xFFFF)));
            c.PutU16(static_cast<uint16_t>(r.Integer(0, 3)));
        } else if (key == "end") {
            c.PutU16(0);
        } else
            r.Error("unknown line '" + key + "'");
        if (c.Overflowed()) r.Error("a text is too long");
        r.End();
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), c.Position());
    if (!platform::SaveFileAtomically(out, text).ok()) Fail(out, 0, "cannot write the file");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "sheet") return MakeSheet(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "lang") return MakeLanguageFile(argv[2], argv[3]);
    std::fprintf(stderr, "usage: datasheetgen sheet|lang <source> <output>\n");
    return 2;
}
