// The JTAG program player against devicesim's TAP model: a hand-assembled program erases, programs and
// verifies the CPLD's rows; the language's statements; refusals before any clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/link/JamPlayer.h"
#include "devicesim/firmware_target.h"
#include "testsupport/TempFolder.h"

namespace {

// The player on a TAP model; it records the vectors and messages.
class TapJam : public CJAM {
public:
    int JtagIo(int tms, int tdi, int) override {
        ++ioCalls;
        return tap.Clock(tms, tdi);
    }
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
    void Delay(uint32_t us) override { delayed += us; }

    devicesim::JtagTap tap;
    int ioCalls = 0;
    uint32_t delayed = 0;
    std::vector<int> vectors;
    std::vector<std::string> messages;
};

std::string WithCrc(const std::string& text) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "CRC %04X;\n",
                  CJAM::Crc(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return text + crc;
}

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
        EXPECT_EQ(jam.tap.Row(0), 0x76543210u);
        EXPECT_EQ(jam.tap.Row(1), 0xFEDCBA98u);
        EXPECT_EQ(jam.tap.Row(2), 0x89ABCDEFu);
        EXPECT_EQ(jam.tap.Row(3), 0x01234567u);
        EXPECT_EQ(jam.tap.Row(4), 0xFFFFFFFFu);
        EXPECT_EQ(jam.delayed, 1500u);
        EXPECT_EQ(jam.RunText(program, "verify"), 0) << jam.LastError();
        EXPECT_EQ(jam.vectors.empty(), !vectorMode);
        // A row that reads back different fails the verification with the program's exit code.
        TapJam other;
        ASSERT_EQ(other.RunText(program, "VERIFY"), 11);
        EXPECT_EQ(other.LastError(), "exit code 11");
    }
}

TEST(JamPlayer, LanguageStatements) {
    struct Case {
        const char* body;
        const char* printed;
    };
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
        EXPECT_EQ(jam.messages.back(), c.printed) << c.body;
        EXPECT_EQ(jam.ioCalls, 0) << c.body;
    }
}

TEST(JamPlayer, StopStatesPreambleAndStateMoves) {
    TapJam jam;
    jam.SetVectorMode(true);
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
    badCrc[badCrc.size() - 3] = badCrc[badCrc.size() - 3] == '0' ? '1' : '0';
    const Case cases[] = {
        {badCrc, CJAM::kJamCrc, "line 5: CRC does not match"},
        {head + "VECTOR 8, $01;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: statement VECTOR is not supported"},
        {head + "BOOLEAN B[8] = @AB;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: compressed array data is not supported"},
        {head + "GOTO NOWHERE;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: label NOWHERE not found"},
        {head + "CALL NOBODY;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: procedure NOBODY not found"},
        {head + "IRSTOP DRSHIFT;\nENDPROC;\n", CJAM::kJamSyntax, "line 4: not a stable state"},
        {head, CJAM::kJamSyntax, "line 3: MAIN not ended"},
        {head + "PRINT 1" +
             [] {
                 std::string sum;
                 for (int i = 0; i < 600; ++i) sum += "+1";
                 return sum;
             }() +
             ";\nENDPROC;\n",
         CJAM::kJamSyntax, "line 4: expression too deep"},
        {head + "ENDPROC;\n", CJAM::kJamNoAction, "line 0: no action OTHER"},
    };
    for (const Case& c : cases) {
        TapJam jam;
        EXPECT_EQ(jam.RunText(c.program, c.code == CJAM::kJamNoAction ? "OTHER" : "RUN"), c.code) << c.program;
        EXPECT_EQ(jam.LastError(), c.error);
        EXPECT_EQ(jam.ioCalls + int(jam.vectors.size()), 0) << c.program;
    }
    TapJam jam;
    EXPECT_EQ(jam.RunText(goodCrc, "RUN"), 0) << jam.LastError();
}

TEST(JamPlayer, EntryTakesTheActionAndPath) {
    TapJam jam;
    const char* tooFew[] = {"exe", "-aPROGRAM"};
    EXPECT_EQ(jam.Run(2, tooFew), CJAM::kJamBadArguments);
    const std::string longPath(300, 'a');
    const char* tooLong[] = {"exe", "-aPROGRAM", longPath.c_str()};
    EXPECT_EQ(jam.Run(3, tooLong), CJAM::kJamBadArguments);
    const char* missing[] = {"exe", "-aPROGRAM", "/nonexistent/usb.jam"};
    EXPECT_EQ(jam.Run(3, missing), CJAM::kJamBadArguments);

    // A folder, a pipe nobody writes to and a program past 8 MiB are refused unread.
    testsupport::TempFolder folder("jam-entry");
    const auto pipe = folder / "pipe.jam", huge = folder / "huge.jam";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    std::filesystem::resize_file(huge, (8u << 20) + 1);
    for (const std::filesystem::path& p : {folder.path(), pipe, huge}) {
        const char* argv[] = {"exe", "-aPROGRAM", p.c_str()};
        EXPECT_EQ(jam.Run(3, argv), CJAM::kJamBadArguments) << p;
        EXPECT_EQ(jam.ioCalls, 0);
    }
}

}  // namespace
