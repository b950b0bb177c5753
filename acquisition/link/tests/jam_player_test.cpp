// The JTAG program player against devicesim's TAP model: a hand-assembled program erases, programs and
// verifies the CPLD's rows; the language's statements; refusals before any clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "acquisition/link/JamPlayer.h"
#include "devicesim/firmware_target.h"
#include "testsupport/TempFolder.h"

namespace {

// The player on a TAP model; it records the vectors and messages.
class TapJam : public CJAM {
public:
    // The path for single clocks; ioCalls lets a test prove that none was made.
    int JtagIo(int tms, int tdi, int) override {
        ++ioCalls;
        return tap.Clock(tms, tdi);
    }
    // Bits are packed low bit first, so clock 10 uses bit 2 of byte 1. `tdo` may be null when
    // nothing is captured; otherwise each bit is set or cleared, so the buffer's old contents
    // don't matter.
    int JtagVector(int count, const uint8_t* tms, const uint8_t* tdi, uint8_t* tdo) override {
        vectors.push_back(count);
        for (int i = 0; i < count; ++i) {
            const bool out = tap.Clock(tms[i / 8] >> (i % 8) & 1, tdi[i / 8] >> (i % 8) & 1);
            if (tdo) {
                if (out)
                    tdo[i / 8] |= uint8_t(1u << (i % 8));
                else
                    tdo[i / 8] &= uint8_t(~(1u << (i % 8)));
            }
        }
        return 0;
    }
    void Message(const char* text) override { messages.push_back(text); }
    // Adds up the microseconds instead of sleeping.
    void Delay(uint32_t us) override { delayed += us; }

    devicesim::JtagTap tap;
    int ioCalls = 0;
    uint32_t delayed = 0;
    std::vector<int> vectors;
    std::vector<std::string> messages;
};

// Compressed array data as a tool would write it: greedy matches of at least four bytes found through
// three-byte prefixes, otherwise three literal bytes; lines of 60 characters.
std::string CompressArray(const std::vector<uint8_t>& data) {
    // One element per bit, in stream order; numbers go in low bit first.
    std::vector<uint8_t> bits;
    auto put = [&](uint32_t value, int count) {
        for (int k = 0; k < count; ++k) bits.push_back(uint8_t(value >> k & 1));
    };
    // The stream opens with the unpacked length in bytes, which tells a reader where the last item
    // ends.
    put(uint32_t(data.size()), 32);
    std::unordered_map<uint32_t, std::vector<size_t>> seen;
    // Reads three bytes from `at`, so callers must first check that at + 2 is inside the data.
    auto key = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16;
    };
    // Positions are added in rising order, which the search below relies on.
    auto remember = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (k + 2 < data.size()) seen[key(k)].push_back(k);
    };
    size_t i = 0;
    while (i < data.size()) {
        size_t best = 0, bestOffset = 0;
        if (i + 2 < data.size()) {
            const auto& places = seen[key(i)];
            // Goes from the nearest earlier place to the farthest, so the first one outside the
            // window ends the search.
            for (auto it = places.rbegin(); it != places.rend() && i - *it <= CJAM::kArrayWindow; ++it) {
                size_t length = 0;
                while (length < 255 && i + length < data.size() && data[*it + length] == data[i + length]) ++length;
                // Strictly longer, so among equal matches the nearest wins. A match may run past
                // `i` into the bytes it is producing, which is how a long run becomes a copy from
                // one byte back.
                if (length > best) best = length, bestOffset = i - *it;
            }
        }
        const size_t from = i;
        if (best >= 4) {
            put(1, 1);
            // The width of the offset depends on how many bytes are already out, so a reader at
            // the same point can work it out too. The length has 8 bits, hence the limit of 255 in
            // the search.
            put(uint32_t(bestOffset), CJAM::OffsetBits(i));
            put(uint32_t(best), 8);
            i += best;
        } else {
            put(0, 1);
            // The last literal may hold fewer than three bytes; nothing marks this except the
            // length at the front.
            for (int k = 0; k < 3 && i < data.size(); ++k) put(data[i++], 8);
        }
        // Runs after the item is written, so bytes covered by a copy can also be found by later
        // matches.
        remember(from, i);
    }
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
    std::string text = "@";
    // Six bits make one character, the first bit lowest, and the last character is filled up with
    // zero bits.
    for (size_t at = 0; at < bits.size(); at += 6) {
        int v = 0;
        for (int k = 0; k < 6 && at + size_t(k) < bits.size(); ++k) v |= bits[at + size_t(k)] << k;
        text += kAlphabet[v];
        if (at / 6 % 60 == 59) text += "\n";
    }
    return text;
}

std::string HexOf(const std::vector<uint8_t>& data) {
    std::string hex = "$";
    char two[3];
    // Goes from the last byte to the first, because the rightmost hex digit holds element 0: the
    // bytes 01 02 become $0201.
    for (auto it = data.rbegin(); it != data.rend(); ++it) {
        std::snprintf(two, sizeof two, "%02X", *it);
        hex += two;
    }
    return hex;
}

// The sum covers the text before the CRC statement and not the statement itself.
std::string WithCrc(const std::string& text) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "CRC %04X;\n",
                  CJAM::Crc(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return text + crc;
}

// DO_BLANK would exit with 99, so a result of 0 from PROGRAM also shows that an OPTIONAL procedure
// is not run by default. Exit 10 means a wrong identity and 11 a row that differs, which lets a
// test tell the two apart.
const char kCpldProgram[] = R"(NOTE "DEVICE" "TESTCPLD";
' Erase, program four rows and verify them.
ACTION PROGRAM "Program the device" = DO_ERASE, DO_PROGRAM, DO_BLANK OPTIONAL;
ACTION VERIFY = DO_VERIFY;
DATA ROWS;
INTEGER ROW_COUNT = 4;
BOOLEAN ROW_DATA[128] = $0123456789ABCDEFFEDCBA9876543210;
ENDDATA;
PROCEDURE CHECK_ID;
BOOLEAN OK;
IRSCAN 8, $01;
DRSCAN 32, $00000000, COMPARE $0A5E1093, $FFFFFFFF, OK;
IF !OK THEN EXIT 10;
ENDPROC;
PROCEDURE DO_ERASE USES CHECK_ID;
CALL CHECK_ID;
IRSCAN 8, $05;
WAIT IDLE, 10 CYCLES, 1500 USEC, IDLE;
FREQUENCY 1000000;
ENDPROC;
PROCEDURE DO_BLANK;
EXIT 99;
ENDPROC;
PROCEDURE DO_PROGRAM USES ROWS;
INTEGER I;
FOR I = 0 TO ROW_COUNT - 1;
IRSCAN 8, $02;
DRSCAN 8, I;
IRSCAN 8, $03;
DRSCAN 32, ROW_DATA[I * 32 + 31 .. I * 32];
NEXT I;
ENDPROC;
PROCEDURE DO_VERIFY USES ROWS, CHECK_ID;
INTEGER I;
BOOLEAN OK;
CALL CHECK_ID;
FOR I = 0 TO ROW_COUNT - 1;
IRSCAN 8, $02;
DRSCAN 8, I;
IRSCAN 8, $04;
DRSCAN 32, $00000000, COMPARE ROW_DATA[I * 32 + 31 .. I * 32], $FFFFFFFF, OK;
IF !OK THEN EXIT 11;
NEXT I;
ENDPROC;
)";

TEST(JamPlayer, CrcIsX25) {
    const char check[] = "123456789";
    EXPECT_EQ(CJAM::Crc(reinterpret_cast<const uint8_t*>(check), 9), 0x906E);
}

TEST(JamPlayer, ProgramsAndVerifiesTheTapInBothModes) {
    for (bool vectorMode : {true, false}) {
        TapJam jam;
        jam.SetVectorMode(vectorMode);
        const std::string program = WithCrc(kCpldProgram);
        ASSERT_EQ(jam.RunText(program, "PROGRAM"), 0) << jam.LastError();
        // Row 0 takes bits 31..0, the last eight digits of ROW_DATA, and row 3 the first eight.
        EXPECT_EQ(jam.tap.Row(0), 0x76543210u);
        EXPECT_EQ(jam.tap.Row(1), 0xFEDCBA98u);
        EXPECT_EQ(jam.tap.Row(2), 0x89ABCDEFu);
        EXPECT_EQ(jam.tap.Row(3), 0x01234567u);
        // Row 4 is past ROW_COUNT, so it keeps all ones.
        EXPECT_EQ(jam.tap.Row(4), 0xFFFFFFFFu);
        EXPECT_EQ(jam.delayed, 1500u);
        // The same player runs again, so its TAP still holds the programmed rows. The lower-case
        // name must find the action VERIFY.
        EXPECT_EQ(jam.RunText(program, "verify"), 0) << jam.LastError();
        EXPECT_EQ(jam.vectors.empty(), !vectorMode);
        // A row that reads back different fails the verification with the program's exit code.
        TapJam other;
        // A new TAP was never programmed. Code 11 and not 10 shows that its identity check passed
        // and a row comparison failed.
        ASSERT_EQ(other.RunText(program, "VERIFY"), 11);
        EXPECT_EQ(other.LastError(), "exit code 11");
    }
}

TEST(JamPlayer, LanguageStatements) {
    struct Case {
        const char* body;
        const char* printed;
    };
    // Some results worked out: 28 + (-6 % 4) is 28 - 2 = 26. The loop from 10 by -3 visits 10, 7,
    // 4, 1, so S goes 10, 107, 1074, 10741. C[0] takes B[4], the low end of the range, giving
    // 0101. In the last case 7 & 3 is 3 and 8 ^ 1 is 9, and 3 | 9 is 11; taking | before ^ would
    // give 10.
    const Case cases[] = {
        {"INTEGER A = 7; INTEGER B; LET B = (A << 2) + 3 * -2 % 4; PRINT \"B=\", B;", "B=26"},
        {"INTEGER S = 0; INTEGER I; FOR I = 10 TO 1 STEP -3; LET S = S * 10 + I; NEXT I; PRINT S;", "10741"},
        {"INTEGER I; FOR I = 5 TO 1; PRINT \"never\"; NEXT I; PRINT \"skipped\";", "skipped"},
        {"INTEGER X = 1; PUSH 42; PUSH 9; POP X; PRINT X; POP X; PRINT X;", "42"},
        {"INTEGER N = 0; AGAIN: LET N = N + 1; IF N < 5 THEN GOTO AGAIN; PRINT N;", "5"},
        {"BOOLEAN B[8] = #10100101; BOOLEAN C[4]; LET C = B[7..4]; PRINT C[0], C[1], C[2], C[3];", "0101"},
        {"BOOLEAN B[8] = $5A; LET B[3..0] = $F; PRINT B[0], B[3], B[4], B[7];", "1110"},
        {"INTEGER V[3] = 4, 5, 6; BOOLEAN T = V[1] == 5 && !(V[2] != 6); PRINT V[0] + V[2], T;", "101"},
        {"BOOLEAN B[4] = 1, 0, 1, 1; PRINT B[0], B[1], B[2], B[3], \" \", 7 / 2, 7 & 3 | 8 ^ 1;", "1011 311"},
    };
    for (const Case& c : cases) {
        TapJam jam;
        const std::string program = std::string("ACTION RUN = MAIN;\nPROCEDURE MAIN;\n") + c.body + "\nENDPROC;\n";
        ASSERT_EQ(jam.RunText(program, "RUN"), 0) << c.body << ": " << jam.LastError();
        ASSERT_FALSE(jam.messages.empty()) << c.body;
        // Only the last message counts, so in the PUSH and POP case this is 42, the value pushed
        // first.
        EXPECT_EQ(jam.messages.back(), c.printed) << c.body;
        EXPECT_EQ(jam.ioCalls, 0) << c.body;
    }
}

// Compressed array data gives the same array as its hex form: a hand-worked item stream (three literal
// bytes, then five copied from three back, overlapping themselves), and arrays our encoder compressed
// (long runs, repeated rows, a copy from the farthest reach of the window, a length not a multiple of three).
TEST(JamPlayer, CompressedArraysReadAsTheirHexForm) {
    // Five characters and two bits of the sixth give the length 8. A 0 bit then starts the literal
    // 1, 2, 3. In `u`, which is 56, the top three bits are a 1 for a copy and the two-bit offset
    // 3; the 5 after it begins the length.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {{"@800008016u50", {1, 2, 3, 1, 2, 3, 1, 2}}};
    // `odd` packs as three literals, a copy of four bytes from two back, the shortest copy the
    // encoder makes, and a literal of the single byte 0x11.
    std::vector<uint8_t> zeros(1024, 0), rows, window, odd{0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x11};
    for (int row = 0; row < 64; ++row)
        for (int k = 0; k < 40; ++k) rows.push_back(uint8_t(k % 7 == 0 ? row : 0xF0 + k % 5));
    // A fixed seed and wrapping 32-bit arithmetic give the same bytes on each run, with hardly any
    // repeats for the encoder to find.
    uint32_t seed = 12345;
    for (size_t k = 0; k < CJAM::kArrayWindow; ++k) window.push_back(uint8_t((seed = seed * 1103515245 + 12345) >> 16));
    // Repeats the first 300 bytes exactly one window later. That is more than the 255 one copy can
    // carry, so the tail needs several.
    window.insert(window.end(), window.begin(), window.begin() + 300);
    // The order matters: the hand-made case comes first, so `window` is cases[3], which the size
    // check at the end uses.
    for (const auto* data : {&zeros, &rows, &window, &odd}) cases.emplace_back(CompressArray(*data), *data);
    for (const auto& [text, data] : cases) {
        const size_t n = data.size() * 8;
        // The program itself compares the two arrays bit by bit and prints how many differ, so the
        // test needs no access to the player's arrays.
        const std::string program = "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nBOOLEAN A[" + std::to_string(n) +
                                    "] = " + text + ";\nBOOLEAN H[" + std::to_string(n) + "] = " + HexOf(data) +
                                    ";\nINTEGER I;\nINTEGER BAD = 0;\nFOR I = 0 TO " + std::to_string(n - 1) +
                                    ";\nIF A[I] != H[I] THEN LET BAD = BAD + 1;\nNEXT I;\nPRINT BAD;\nENDPROC;\n";
        TapJam jam;
        ASSERT_EQ(jam.RunText(program, "RUN"), 0) << jam.LastError();
        EXPECT_EQ(jam.messages.back(), "0") << text.substr(0, 40);
    }
    // The repeated tail went as copies from 8191 bytes back, not as literals.
    const std::vector<uint8_t> head(window.begin(), window.begin() + CJAM::kArrayWindow);
    // As literals, 300 bytes would take over 400 characters, so a margin of 20 only leaves room
    // for a few copies.
    EXPECT_LT(cases[3].first.size(), CompressArray(head).size() + 20);
}

TEST(JamPlayer, StopStatesPreambleAndStateMoves) {
    TapJam jam;
    jam.SetVectorMode(true);
    // PREDR and POSTDR widen only the data scan; the IR scan stays at 8 bits. The captured range
    // is just 8 of the 300 bits.
    const std::string program =
        "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nBOOLEAN CAP[8];\nDRSTOP DRPAUSE;\nPREDR 2;\nPOSTDR 3, #101;\n"
        "IRSCAN 8, $01;\nDRSCAN 300, $0, CAPTURE CAP[7..0];\nSTATE IRPAUSE IDLE;\nSTATE RESET;\nENDPROC;\n";
    ASSERT_EQ(jam.RunText(program, "RUN"), 0) << jam.LastError();
    // The IR scan, then one vector of 2 + 300 + 3 bits.
    EXPECT_EQ(jam.vectors, (std::vector<int>{8, 305}));
    EXPECT_EQ(jam.tap.State(), 0);
}

TEST(JamPlayer, RefusesBeforeAnyClock) {
    struct Case {
        std::string program;
        int code;
        const char* error;
    };
    const std::string head = "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nIRSCAN 8, $01;\n";
    std::string goodCrc = WithCrc(head + "ENDPROC;\n");
    std::string badCrc = goodCrc;
    // The text ends in the last CRC digit, a semicolon and a line break, so size - 3 is that
    // digit. It is swapped for a different one.
    badCrc[badCrc.size() - 3] = badCrc[badCrc.size() - 3] == '0' ? '1' : '0';
    // In the array cases, 4 opens a length of four bytes. With `u` the first item is a literal
    // whose bits run out; with `y` its flag bit is 1, a copy with nothing before it to copy from.
    // Five @ after the marker and a 3 make 32 one bits, a length of 0xFFFFFFFF.
    const Case cases[] = {
        {badCrc, CJAM::kJamCrc, "line 5: CRC does not match"},
        {head + "VECTOR 8, $01;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: statement VECTOR is not supported"},
        {head + "BOOLEAN B[32] = @40000u0;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: compressed array data ends early"},
        {head + "BOOLEAN B[32] = @40000y0;\nENDPROC;\n", CJAM::kJamSyntax,
         "line 4: compressed array data refers before its start"},
        {head + "BOOLEAN B[32] = @@@@@@3;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: compressed array too long"},
        {head + "GOTO NOWHERE;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: label NOWHERE not found"},
        {head + "CALL NOBODY;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: procedure NOBODY not found"},
        {head + "IRSTOP DRSHIFT;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: not a stable state"},
        {head, CJAM::kJamSyntax, "line 3: MAIN not ended"},
        {head + "PRINT 1" +
             [] {
                 std::string sum;
                 // 600 additions without parentheses are also too deep, though the 300 used in the
                 // work limit test are accepted.
                 for (int i = 0; i < 600; ++i) sum += "+1";
                 return sum;
             }() +
             ";\nENDPROC;\n",
         CJAM::kJamSyntax, "line 4: expression too deep"},
        // Nesting, in parentheses or in indices, ends before the parser's stack runs out.
        {head + "PRINT " + std::string(100, '(') + "1" + std::string(100, ')') + ";\nENDPROC;\n", CJAM::kJamSyntax,
         "line 4: expression too deep"},
        {head + "INTEGER A[2];\nPRINT " +
             [] {
                 std::string index;
                 for (int i = 0; i < 100; ++i) index += "A[";
                 return index + "0" + std::string(100, ']');
             }() +
             ";\nENDPROC;\n",
         CJAM::kJamSyntax, "line 5: expression too deep"},
        {head + "ENDPROC;\n", CJAM::kJamNoAction, "line 0: no action OTHER"},
    };
    for (const Case& c : cases) {
        TapJam jam;
        // Only the last case asks for an action that the program does not have.
        EXPECT_EQ(jam.RunText(c.program, c.code == CJAM::kJamNoAction ? "OTHER" : "RUN"), c.code) << c.program;
        EXPECT_EQ(jam.LastError(), c.error);
        EXPECT_EQ(jam.ioCalls + int(jam.vectors.size()), 0) << c.program;
    }
    TapJam jam;
    // The same text with its correct digit runs, so the refusal above came from the CRC alone.
    EXPECT_EQ(jam.RunText(goodCrc, "RUN"), 0) << jam.LastError();
}

// Work is bounded, not only statements: a loop ends at the limit whether its steps are light or each
// takes a long expression, a whole array or a long scan, and nothing is clocked past it.
TEST(JamPlayer, AProgramPastTheWorkLimitEndsAtIt) {
    std::string sum = "I";
    for (int i = 0; i < 300; ++i) sum += " + 1";
    // None of these loops ends by itself. At 4096 clocks a scan, at most 12 whole scans fit into
    // the limit of 50000.
    const std::string loops[] = {
        "INTEGER I = 0;\nL: LET I = I + 1;\nGOTO L;\n",
        "INTEGER I = 0;\nL: LET I = " + sum + ";\nGOTO L;\n",
        "BOOLEAN B[4096];\nBOOLEAN C[4096];\nL: LET C = B;\nGOTO L;\n",
        "BOOLEAN B[4096];\nL: DRSCAN 4096, B, CAPTURE B;\nGOTO L;\n",
    };
    for (const std::string& body : loops) {
        TapJam jam;
        jam.SetVectorMode(true);
        jam.SetWorkLimit(50000);
        const std::string program = "ACTION RUN = MAIN;\nPROCEDURE MAIN;\n" + body + "ENDPROC;\n";
        EXPECT_EQ(jam.RunText(program, "RUN"), CJAM::kJamRuntime) << body;
        // Searched for without the line number, since the limit may strike on different lines.
        EXPECT_NE(jam.LastError().find(": program runs too long"), std::string::npos) << jam.LastError();
        // The return code alone would not show this: a scan must be weighed before it is clocked,
        // or the last one could overshoot.
        EXPECT_LE(jam.Clocks(), 50000u) << body;
    }
    // One scan longer than the whole limit is refused before its first clock.
    TapJam jam;
    jam.SetWorkLimit(1000);
    ASSERT_EQ(jam.RunText("ACTION RUN = MAIN;\nPROCEDURE MAIN;\nDRSCAN 2000, $0;\nENDPROC;\n", "RUN"),
              CJAM::kJamRuntime);
    EXPECT_EQ(jam.LastError(), "line 3: program runs too long");
    EXPECT_EQ(jam.ioCalls, 0);
}

TEST(JamPlayer, EntryTakesTheActionAndPath) {
    TapJam jam;
    // Two arguments leave no room for the program's path.
    const char* tooFew[] = {"exe", "-aPROGRAM"};
    EXPECT_EQ(jam.Run(2, tooFew), CJAM::kJamBadArguments);
    // A path past what the host opens is refused naming it, like a missing program.
    const std::string longPath = "/" + std::string(5000, 'a') + ".jam";
    const char* tooLong[] = {"exe", "-aPROGRAM", longPath.c_str()};
    EXPECT_EQ(jam.Run(3, tooLong), CJAM::kJamBadArguments);
    EXPECT_EQ(jam.LastError(), "cannot read " + longPath);
    const char* missing[] = {"exe", "-aPROGRAM", "/nonexistent/usb.jam"};
    EXPECT_EQ(jam.Run(3, missing), CJAM::kJamBadArguments);
    EXPECT_EQ(jam.LastError(), "cannot read /nonexistent/usb.jam");

    testsupport::TempFolder folder("jam-entry");
    // A folder, a pipe nobody writes to and a program past 8 MiB are refused unread.
    const auto pipe = folder / "pipe.jam", huge = folder / "huge.jam";
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a player
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    // Grows the empty file to one byte over 8 MiB without writing that much data.
    std::filesystem::resize_file(huge, (8u << 20) + 1);
    for (const std::filesystem::path& p : {folder.path(), pipe, huge}) {
        const char* argv[] = {"exe", "-aPROGRAM", p.c_str()};
        EXPECT_EQ(jam.Run(3, argv), CJAM::kJamBadArguments) << p;
        EXPECT_EQ(jam.ioCalls, 0);
    }

    // A program in a folder deeper than 260 characters is played.
    const std::filesystem::path deep = folder / std::string(120, 'd') / std::string(120, 'e') / std::string(60, 'f');
    std::filesystem::create_directories(deep);
    const std::filesystem::path program = deep / "usb.jam";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // Run reads it.
    std::ofstream(program) << "ACTION PROGRAM = MAIN;\nPROCEDURE MAIN;\nENDPROC;\n";
    // Makes sure the path really is long, wherever the temporary folder lies.
    ASSERT_GT(program.string().size(), 300u);
    const char* deepArgs[] = {"exe", "-aPROGRAM", program.c_str()};
    EXPECT_EQ(jam.Run(3, deepArgs), CJAM::kJamOk) << jam.LastError();
}

}  // namespace
