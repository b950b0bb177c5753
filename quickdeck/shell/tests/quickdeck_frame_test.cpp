// The full-screen frame with Quickdeck's generic screen in this process (offscreen): the area on the
// screen, the value range and the command line in tables; the painted screen; the bus's messages; the
// button commands; documents refused or opened; every close through the quit question.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LanguageResources.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "platform/registry.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/shell/QuickdeckApp.h"
#include "quickdeck/shell/QuickdeckGenericFrame.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/TimeGraph.h"
#include "QuickdeckTexts.h"
#include "testsupport/Golden.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "shell_test_support.h"
#include "../../core/tests/dotqd_test_runs.h"

namespace {

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace qt = quickdeck_texts;

TEST(QuickdeckLayout, AreaIsCentredEvenOnSmallScreens) {
    struct Case {
        int w, h;
        platform::Rect area;
    } cases[] = {{1024, 768, {112, 84, 912, 684}}, {800, 600, {0, 0, 800, 600}}, {640, 480, {-80, -60, 720, 540}}};
    for (const Case& c : cases) EXPECT_EQ(QuickdeckArea(c.w, c.h), c.area) << c.w;
}

TEST(QuickdeckLayout, RoundedRangesAndSteps) {
    struct Case {
        double lo, hi, min, max, step;
    } cases[] = {
        {0, 10, -0.306, 10.2, 0.5}, {-10, 0.5, -10.2, 2.04, 0.5}, {-10, 10, -10.2, 10.2, 1},
        {0, 1000, -30.6, 1020, 50}, {20, 25, 19.6, 25.5, 0.2},
    };
    for (const Case& c : cases) {
        const ValueRange r = RoundedValueRange(c.lo, c.hi, 20.0);
        EXPECT_NEAR(r.min, c.min, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(r.max, c.max, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(r.step, c.step, 1e-12) << c.lo << " " << c.hi;
    }
}

TEST(QuickdeckLayout, ThePrintedAreaKeepsFourToThree) {
    struct Case {
        platform::Rect page, picture;
    } cases[] = {
        {{0, 0, 3000, 1500}, {500, 0, 2500, 1500}},         // wide: full height, centred across
        {{225, 300, 2255, 3283}, {225, 1030, 2255, 2552}},  // portrait: full width, centred down
        {{0, 0, 800, 600}, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(QuickdeckPrintRect(c.page), c.picture) << c.page.right;
}

TEST(QuickdeckLayout, TheCommandLineNamesTheDocument) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string doc;
    } cases[] = {{{u"\"/tmp/a b.qd\""}, u"/tmp/a b.qd"}, {{u"/tmp/a.qd"}, u"/tmp/a.qd"}, {{}, u""}, {{u"\""}, u""}};
    for (const Case& c : cases) EXPECT_EQ(QuickdeckApp::DocumentArgument(c.args), c.doc);
}

// "--help" is a question, not a file to open; an unknown option is told.
TEST(QuickdeckLayout, HelpAndUnknownOptionsGetTheUsage) {
    struct Case {
        std::vector<std::u16string> args;
        int exitCode;  // -1: the program starts
    } cases[] = {{{u"--help"}, 0}, {{u"-h"}, 0}, {{u"--verbose"}, 2}, {{u"/tmp/a.qd"}, -1}, {{}, -1}};
    for (const Case& c : cases) {
        int exitCode = -1;
        const std::string usage = QuickdeckApp::UsageAnswer(c.args, u"QdTemperature", &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << testing::PrintToString(c.args.size());
        EXPECT_EQ(usage.find("Usage: qdtemperature [FILE.qd]") != std::string::npos, c.exitCode >= 0);
    }
}

// The generic screen, counting its start-stops and the documents it is asked to open.
class CountingFrame : public QuickdeckGenericFrame {
public:
    void StartStop() override {
        ++startStops;
        QuickdeckGenericFrame::StartStop();
    }
    bool OpenDocument(const WString& path) override {
        opened.push_back(std::u16string(path.View()));
        return QuickdeckGenericFrame::OpenDocument(path);
    }
    int startStops = 0;
    std::vector<std::u16string> opened;
};

class QuickdeckFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override { qd.Stop(); }
    std::optional<int64_t> SendBus(const char16_t* name, const std::string& payload = {}) {
        return ipc::Send(app->Bus()->Id(), ipc::RegisterMessage(name), 0, 0, 2000,
                         std::vector<uint8_t>(payload.begin(), payload.end()));
    }
    // A data file of a program kind with one empty-sensor record holding `runs` runs.
    static void WriteFile(const std::filesystem::path& path, int kind, int runs) {
        QuickdeckContent content;
        content.programKind = kind;
        QuickdeckSensor& sensor = content.sensors.emplace_back();
        QuickdeckMeasurement& m = sensor.measurements.emplace_back();
        m.measurementId = 1;
        for (int i = 0; i < runs; ++i) m.runs.push_back(qdtest::MakeRun(u"Run", {{0, 1.0 * i}, {0.5, 2.0}}));
        ASSERT_EQ(QuickdeckFile::Save(WString(std::u16string_view(path.u16string())), content), QuickdeckFile::kOk);
    }

    qdshelltest::RunningQuickdeck<CountingFrame> qd;
    qdshelltest::ScriptedDialogs& dialogs = qd.dialogs;
    std::unique_ptr<QuickdeckApp>& app = qd.app;
    CountingFrame*& frame = qd.frame;
    testsupport::TempFolder temp;
};

TEST_F(QuickdeckFrameTest, PaintsTheAreaCentredOnBlack) {
    ASSERT_TRUE(frame->IsWindow());
    const platform::Rect area = frame->Area();
    EXPECT_EQ(area, QuickdeckArea(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(frame->GetWindowRect(),
              (platform::Rect{-1, -1, GetSystemMetrics(SM_CXSCREEN) + 2, GetSystemMetrics(SM_CYSCREEN) + 2}));
    frame->Invalidate(false);
    frame->Update();
    const Bitmap shown = frame->GetBackingImage();
    if (area.left > 0) {
        EXPECT_EQ(shown.GetPixel(area.left - 1, area.top + 300), RGB(0, 0, 0));
    }
    EXPECT_EQ(shown.GetPixel(area.left + 5, area.top + 300), RGB(214, 224, 236));        // the background
    EXPECT_EQ(shown.GetPixel(area.left + 20 + 32, area.top + 300), RGB(255, 255, 255));  // inside the gauge
    std::vector<uint32_t> px;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = shown.GetPixel(x, y);
            px.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        }
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(px, 800, 600, "quickdeck/shell/tests/goldens/generic_screen.png"));
}

TEST_F(QuickdeckFrameTest, FailedSensorChecksShowTheirMessages) {
    // Statuses -5 to -1; -5 with no sensor plugged in to name.
    const unsigned texts[] = {qt::kTextOtherSensorKindUnnamed, qt::kTextNoSensor, qt::kTextSensorUnreadable,
                              qt::kTextInterfaceSilent, qt::kTextNoInterface};
    for (int status = -5; status <= -1; ++status) {
        const WString text = ScreenText(texts[status + 5]);
        ASSERT_FALSE(text.IsEmpty()) << status;
        frame->OnSensorStatus(status);
        EXPECT_EQ(frame->Message().Text(), text) << status;
        EXPECT_FALSE(frame->Gauge().IsPictureHidden()) << status;
    }
    frame->OnSensorStatus(6);
    EXPECT_EQ(frame->Message().Text(), WString(u"The sensor check reported 6."));
    frame->OnSensorStatus(0);
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_TRUE(frame->Gauge().IsPictureHidden());
}

TEST_F(QuickdeckFrameTest, AnswersTheBus) {
    ASSERT_NE(app->Bus(), nullptr);
    EXPECT_EQ(SendBus(ipc::kQueryAppIdMessage), 0x3FA7FFFF);

    frame->Show(SW_MINIMIZE);
    ASSERT_TRUE(frame->IsIconic());
    EXPECT_EQ(SendBus(ipc::kSetForegroundMessage), 0);
    EXPECT_FALSE(frame->IsIconic());

    const std::filesystem::path file = temp.path() / "ä run.qd";
    WriteFile(file, QuickdeckGenericFrame::kProgramKind, 2);
    EXPECT_EQ(SendBus(ipc::kOpenDocMessage), 0);  // no path: ignored
    EXPECT_TRUE(frame->opened.empty());
    EXPECT_EQ(SendBus(ipc::kOpenDocMessage, file.string()), 0);
    ASSERT_EQ(frame->opened.size(), 1u);
    EXPECT_EQ(frame->opened[0], file.u16string());
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 2u);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A bus that cannot be opened (its folder is a link elsewhere) leaves the program running and is said, with why.
TEST(QuickdeckBus, AnEndpointThatCannotOpenIsSaid) {
    testsupport::TempFolder runtime("qd-runtime");
    std::filesystem::create_directory(runtime.path() / "elsewhere");
    std::filesystem::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "vx-bus");
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.str().c_str());
    qdshelltest::RunningQuickdeck<CountingFrame> qd;
    qd.Start();
    EXPECT_TRUE(qd.started);
    EXPECT_EQ(qd.app->Bus(), nullptr);
    ASSERT_EQ(qd.dialogs.boxes.size(), 1u);
    EXPECT_NE(qd.dialogs.boxes[0].find(u"cannot reach this program"), std::u16string::npos);
    EXPECT_NE(qd.dialogs.boxes[0].find(u"vx-bus"), std::u16string::npos);
    qd.Stop();
}

TEST_F(QuickdeckFrameTest, ButtonCommandsAndActions) {
    frame->OnButtonCommand(33001);  // stop: nothing while idle
    EXPECT_EQ(frame->startStops, 0);
    frame->OnButtonCommand(33000);
    EXPECT_EQ(frame->startStops, 1);
    EXPECT_FALSE(frame->Session().IsRunning());  // no interface: the start fails quietly
    frame->OnButtonCommand(33999);
    EXPECT_EQ(frame->startStops, 1);

    // The start button by the mouse: pressed and released inside it runs its action.
    const platform::Rect r = frame->Button(0)->GetRect();
    frame->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 10, r.top + 10));
    EXPECT_EQ(frame->PressedButton(), frame->Button(0));
    frame->Send(WM_LBUTTONUP, 0, MAKELPARAM(r.left + 10, r.top + 10));
    EXPECT_EQ(frame->startStops, 2);
    EXPECT_EQ(frame->PressedButton(), nullptr);
    // Released outside: nothing.
    frame->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 10, r.top + 10));
    frame->Send(WM_LBUTTONUP, 0, MAKELPARAM(r.right + 40, r.top + 10));
    EXPECT_EQ(frame->startStops, 2);
}

TEST_F(QuickdeckFrameTest, AnotherProgramsFileIsRefusedAndTheRunsStay) {
    const std::filesystem::path mine = temp.path() / "mine.qd", other = temp.path() / "other.qd",
                                missing = temp.path() / "missing.qd";
    WriteFile(mine, QuickdeckGenericFrame::kProgramKind, 3);
    WriteFile(other, QuickdeckGenericFrame::kProgramKind + 1, 1);
    ASSERT_TRUE(frame->OpenDocument(WString(std::u16string_view(mine.u16string()))));
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    const SensorRecord* kept = frame->Session().Records()[0].get();

    struct Case {
        std::filesystem::path path;
    } cases[] = {{other}, {missing}};
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        EXPECT_FALSE(frame->OpenDocument(WString(std::u16string_view(c.path.u16string()))));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_NE(dialogs.boxes[0].find(c.path.u16string()), std::u16string::npos);  // the message names the file
        ASSERT_EQ(frame->Session().Records().size(), 1u);
        EXPECT_EQ(frame->Session().Records()[0].get(), kept);
        EXPECT_EQ(kept->measurements[0]->runs.size(), 3u);
    }

    // Saved and opened again through the dialogs, without a word.
    const std::filesystem::path again = temp.path() / "again.qd";
    dialogs.boxes.clear();
    dialogs.files = {again.u16string()};
    frame->DoAction(QuickdeckFrame::kSave);
    EXPECT_TRUE(std::filesystem::exists(again));
    dialogs.files = {again.u16string()};
    frame->DoAction(QuickdeckFrame::kOpen);
    ASSERT_EQ(frame->opened.size(), 4u);
    EXPECT_EQ(frame->opened.back(), u"");  // asked through the dialog
    EXPECT_TRUE(dialogs.boxes.empty());
    // A cancelled dialog opens nothing.
    frame->DoAction(QuickdeckFrame::kOpen);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// How many bytes this process has read so far (every read and positioned read of every file).
uint64_t BytesReadByThisProcess() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[128];
    unsigned long long read = 0;
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "rchar: %llu", &read) == 1) break;
    std::fclose(io);
    return read;
}

// Files that are not read leave the runs on screen as they are, and the message names the file and says what
// is wrong with it: one that does not open (missing, a folder), another program's, no full-screen file, one cut
// short, one with a record or a field that does not fit where it lies, and 2 GiB files (holes on the disk)
// that begin as a full-screen file does, or with another first field, and go on with zeros. Of those only their
// first bytes are read: the refusal does not wait for the rest.
TEST_F(QuickdeckFrameTest, DamagedAndForeignFilesAreRefusedWithTheReasonAndTheRunsStay) {
    namespace fs = std::filesystem;
    using qdtest::Bytes;
    const fs::path mine = temp.path() / "mine.qd";
    WriteFile(mine, QuickdeckGenericFrame::kProgramKind, 3);
    ASSERT_TRUE(frame->OpenDocument(WString(std::u16string_view(mine.u16string()))));
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    const SensorRecord* kept = frame->Session().Records()[0].get();
    const WString title = frame->Graph().Title();

    const auto put = [&](const char* name, const Bytes& bytes, uint64_t size = 0) {
        const fs::path p = temp.path() / name;
        testsupport::WriteFile(p, bytes);
        if (size > 0) fs::resize_file(p, size);  // zeros, as a hole: nothing on the disk
        return p;
    };
    constexpr uint64_t kHuge = uint64_t(2) << 30;
    const Bytes head = qdtest::Head();
    // The root record's header claims the whole file.
    const auto whole = [](const Bytes& fields, uint64_t fileSize) {
        return Bytes("\xFF\xFE", 2) + testsupport::tagged::U32(uint32_t(fileSize - 2)) + Bytes(1, '\0') + fields;
    };
    const Bytes good = qdtest::Record(0, head + qdtest::Nested(1000, 0, qdtest::Long(1001, 136)));
    // A sensor record whose header says it is longer than its field.
    Bytes cutRecord = qdtest::Record(0, head + qdtest::Nested(1000, 0, qdtest::Long(1001, 136)));
    const size_t sensorAt = 2 + 5 + head.size() + 8;  // the nested record's mark
    cutRecord[sensorAt + 2] = char(0x40);
    // A run's times whose length runs past the run.
    Bytes cutField = qdtest::Record(
        0, head + qdtest::Nested(
                      1000, 0,
                      qdtest::Long(1001, 136) +
                          qdtest::Nested(2000, 0,
                                         qdtest::Long(2001, 0) + qdtest::RunBytes(0, u"Run 1", {0, 1}, {2, 3}, 2))));
    const size_t timesAt = cutField.find(qdtest::Doubles(3003, {0, 1}));
    ASSERT_NE(timesAt, Bytes::npos);
    cutField[timesAt] = char(0x7F);
    // A field of a type of four bytes that holds five.
    const Bytes longLong = qdtest::Record(0, head + testsupport::tagged::Field(3, 1001, Bytes(5, '\1')));

    const auto damaged = [](const fs::path& p, uint64_t at, unsigned what) {
        WString t, byte;
        byte.Format(u"%llu", static_cast<unsigned long long>(at));
        t.FormatId(quickdeck_texts::kTextDamagedFileAt, p.u16string().c_str(), byte.c_str(), ScreenText(what).c_str());
        return t;
    };
    const auto opened = [](const fs::path& p, unsigned why) {
        WString t;
        t.FormatId(quickdeck_texts::kTextOpenFailed, p.u16string().c_str(), ScreenText(why).c_str());
        return t;
    };
    const auto named = [](const fs::path& p, unsigned id) {
        WString t;
        t.FormatId(id, p.u16string().c_str());
        return t;
    };
    const fs::path other = temp.path() / "other.qd";
    WriteFile(other, QuickdeckGenericFrame::kProgramKind + 1, 1);
    const fs::path huge = put("huge.qd", whole(head, kHuge), kHuge);
    const fs::path hugeForeign = put("huge-foreign.qd", whole(qdtest::Long(5, 7), kHuge), kHuge);
    const fs::path cut = put("cut.qd", good.substr(0, good.size() - 3));
    // Bytes no writer made, the same every time.
    Bytes random(3000, '\0');
    uint32_t state = 99;
    for (char& b : random) b = char((state = state * 1103515245u + 12345u) >> 24);
    const size_t inSignature = 2 + 5 + 8 + 5;
    ASSERT_NE(random[0], good[inSignature]);
    const auto cutShort = [](const fs::path& p, uint64_t end, uint64_t at) {
        WString t;
        const WString endText(platform::Utf8ToUtf16(std::to_string(end))),
            atText(platform::Utf8ToUtf16(std::to_string(at)));
        t.FormatId(quickdeck_texts::kTextFileCutShort, p.u16string().c_str(), endText.c_str(), atText.c_str());
        return t;
    };
    struct Case {
        fs::path path;
        WString told;
        bool huge = false;
    } cases[] = {
        {temp.path() / "missing.qd", opened(temp.path() / "missing.qd", quickdeck_texts::kTextOpenMissing)},
        {temp.path(), opened(temp.path(), quickdeck_texts::kTextOpenFolder)},
        {other, named(other, quickdeck_texts::kTextNotThisProgramsFile)},
        {put("text.qd", "just some text\n"), named(temp.path() / "text.qd", quickdeck_texts::kTextNotFullScreenFile)},
        {hugeForeign, named(hugeForeign, quickdeck_texts::kTextNotFullScreenFile), true},
        {huge, damaged(huge, 2 + 5 + head.size(), quickdeck_texts::kTextDamageFieldSize), true},
        // Cut short: where it ends, in the sensor's id field (it said "damaged at byte 2").
        {cut, cutShort(cut, good.size() - 3, sensorAt + 7)},
        // Random bytes after a correct start: damaged in the signature (it said "not a full-screen data file").
        {put("signature.qd", good.substr(0, inSignature) + random),
         damaged(temp.path() / "signature.qd", inSignature, quickdeck_texts::kTextDamageSignature)},
        {put("record.qd", cutRecord),
         damaged(temp.path() / "record.qd", sensorAt, quickdeck_texts::kTextDamageRecordCut)},
        {put("field.qd", cutField), damaged(temp.path() / "field.qd", timesAt, quickdeck_texts::kTextDamageFieldCut)},
        {put("long.qd", longLong),
         damaged(temp.path() / "long.qd", 2 + 5 + head.size(), quickdeck_texts::kTextDamageFieldSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        dialogs.boxes.clear();
        const uint64_t before = BytesReadByThisProcess();
        EXPECT_FALSE(frame->OpenDocument(WString(std::u16string_view(c.path.u16string()))));
        if (c.huge) {
            EXPECT_LT(BytesReadByThisProcess() - before, uint64_t(16) << 20);
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(platform::Utf16ToUtf8(dialogs.boxes[0]), c.told.ToUtf8());
        ASSERT_EQ(frame->Session().Records().size(), 1u);
        EXPECT_EQ(frame->Session().Records()[0].get(), kept);
        EXPECT_EQ(kept->measurements[0]->runs.size(), 3u);
        EXPECT_EQ(frame->Graph().Title(), title);
    }

    // A whole file with random bytes after its data opens, and says what was left out (it said nothing).
    const fs::path trailing = put("trailing.qd", good + random);
    dialogs.boxes.clear();
    EXPECT_TRUE(frame->OpenDocument(WString(std::u16string_view(trailing.u16string()))));
    WString leftOut;
    const WString count(platform::Utf8ToUtf16(std::to_string(random.size())));
    const WString from(platform::Utf8ToUtf16(std::to_string(good.size())));
    leftOut.FormatId(quickdeck_texts::kTextBytesLeftOut, trailing.u16string().c_str(), count.c_str(), from.c_str());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(platform::Utf16ToUtf8(dialogs.boxes[0]), leftOut.ToUtf8());
}

// A save that fails says why, and the data stay: a folder that does not exist, a name that is a folder's.
TEST_F(QuickdeckFrameTest, AFailedSaveSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path mine = temp.path() / "mine.qd";
    WriteFile(mine, QuickdeckGenericFrame::kProgramKind, 2);
    ASSERT_TRUE(frame->OpenDocument(WString(std::u16string_view(mine.u16string()))));
    struct Case {
        fs::path path;
        unsigned why;
    } cases[] = {
        {temp.path() / "no such folder" / "runs.qd", quickdeck_texts::kTextSaveNoFolder},
        {temp.path(), quickdeck_texts::kTextOpenFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        dialogs.boxes.clear();
        EXPECT_FALSE(frame->SaveDocument(WString(std::u16string_view(c.path.u16string()))));
        WString told;
        told.FormatId(quickdeck_texts::kTextSaveFailed, c.path.u16string().c_str(), ScreenText(c.why).c_str());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(platform::Utf16ToUtf8(dialogs.boxes[0]), told.ToUtf8());
        EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 2u);
    }
}

// The save and open choosers start in the user's documents folder, never in the folder the program was
// started from, until a file is chosen: then in that file's folder, for saving and opening alike.
TEST_F(QuickdeckFrameTest, TheChoosersStartInTheDocumentsFolderThenWhereTheUserChose) {
    const std::filesystem::path documents = temp.path() / "documents", elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(elsewhere);
    testsupport::ScopedEnv env("XDG_DOCUMENTS_DIR", documents.c_str());
    frame->DoAction(QuickdeckFrame::kOpen);  // cancelled
    frame->DoAction(QuickdeckFrame::kSave);  // cancelled
    const std::filesystem::path chosen = elsewhere / "run.qd";
    dialogs.files = {chosen.u16string()};
    frame->DoAction(QuickdeckFrame::kSave);
    EXPECT_TRUE(std::filesystem::exists(chosen));
    frame->DoAction(QuickdeckFrame::kOpen);
    frame->DoAction(QuickdeckFrame::kSave);
    const std::u16string there = platform::FromHostPath(elsewhere) + u"/";
    EXPECT_EQ(dialogs.startFolders, (std::vector<std::u16string>{documents.u16string(), documents.u16string(),
                                                                 documents.u16string(), there, there}));
}

// An opened file's run, range and texts reach the graph one after the other; it is drawn once, by the
// paint, and shows what drawing it at once shows.
TEST_F(QuickdeckFrameTest, AnOpenedRunIsDrawnByThePaintAsADirectDrawShowsIt) {
    const std::filesystem::path file = testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd");
    const platform::Rect r = frame->Graph().GetRect();
    auto graphPixels = [&] {
        const Bitmap shown = frame->GetBackingImage();
        std::vector<COLORREF> px;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) px.push_back(shown.GetPixel(x, y));
        return px;
    };
    frame->Invalidate(false);
    frame->Update();
    const std::vector<COLORREF> before = graphPixels();
    ASSERT_TRUE(frame->OpenDocument(WString(std::u16string_view(file.u16string()))));
    EXPECT_FALSE(frame->Canvas().DrawingHeld());
    frame->Update();
    const std::vector<COLORREF> painted = graphPixels();
    EXPECT_NE(painted, before);
    EXPECT_NE(std::count(painted.begin(), painted.end(), RGB(255, 0, 0)), 0) << "the run's line";
    frame->Graph().Draw();
    EXPECT_EQ(graphPixels(), painted);
}

TEST_F(QuickdeckFrameTest, PrintsOnePageWithoutButtonsAndACancelPrintsNothing) {
    const std::filesystem::path pdf = temp.path() / "screen.pdf";
    frame->DoAction(QuickdeckFrame::kPrint);  // cancelled
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(frame->MayMinimise());
    dialogs.printTo = pdf.u16string();
    frame->DoAction(QuickdeckFrame::kPrint);
    EXPECT_EQ(dialogs.printFlags & (PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE),
              PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(frame->MayMinimise());
    const std::string info = "pdfinfo '" + pdf.string() + "' | grep -q '^Pages: *1$'";
    EXPECT_EQ(std::system(info.c_str()), 0);
    // The page for looking at: pdftoppm -r 40 -png screen.pdf (kept when QUICKDECK_KEEP_PRINT names a folder).
    if (const char* keep = std::getenv("QUICKDECK_KEEP_PRINT"))
        std::filesystem::copy_file(pdf, std::filesystem::path(keep) / "quickdeck_print.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST_F(QuickdeckFrameTest, CloseGoesThroughTheQuitQuestion) {
    // Nothing unsaved: no question, the window goes.
    frame->Send(WM_CLOSE);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(frame->IsVisible());
}

// Action 5 in a private temporary folder and bus, with a stand-in for Veltrix's open service.
class QuickdeckHandOffFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        qd.Start();
        ASSERT_TRUE(qd.started);
        qd.frame->handOffAnswerMs = 50;
        qd.frame->Show(SW_SHOW);
        // A temperature sensor's two runs, with the sensor's datasheet.
        const std::filesystem::path file =
            testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd");
        ASSERT_TRUE(qd.frame->OpenDocument(WString(std::u16string_view(file.u16string()))));
        ASSERT_NE(qd.frame->Session().CurrentRun(), nullptr);
        qd.frame->Session().SetUnsaved(true);  // as after a new run
    }
    void TearDown() override {
        qd.Stop();
        Msg quit;  // the quits a hand-off posted are not this test's loop's
        while (PeekMessage(&quit, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    std::vector<std::filesystem::path> HandOffFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(env.path()))
            if (e.path().filename().string().rfind("_QDT_", 0) == 0) found.push_back(e.path());
        return found;
    }
    // Action 5 answered "No" to the save question: what the person was told after it.
    std::vector<std::u16string> SendToVeltrix() {
        qd.dialogs.boxes.clear();
        qd.dialogs.answers = {IDNO, IDOK};
        qd.frame->DoAction(QuickdeckFrame::kSendToVeltrix);
        std::vector<std::u16string> told = qd.dialogs.boxes;
        if (!told.empty()) told.erase(told.begin());  // the save question
        return told;
    }

    testsupport::ScratchEnvironment env{"qdframe hand-off"};
    testsupport::SettingsSandbox settings;
    qdshelltest::RunningQuickdeck<QuickdeckGenericFrame> qd;
};

// Veltrix busy with a question of its own holds the request: no failure is claimed, the data stay marked
// unsaved and are not handed over twice, and once Veltrix took the file the program ends.
TEST_F(QuickdeckHandOffFrameTest, ADeliveredRequestWaitsForVeltrixAndThenEnds) {
    std::vector<std::u16string> commands;
    auto veltrix = ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view c) {
        commands.emplace_back(c);
        return true;
    });
    ASSERT_TRUE(veltrix);
    QuickdeckFrame* frame = qd.frame;
    EXPECT_EQ(SendToVeltrix(), std::vector<std::u16string>{ScreenText(qt::kTextHandOffWaiting).ToU16()});
    EXPECT_TRUE(frame->IsVisible());
    EXPECT_TRUE(frame->Session().IsUnsaved());
    const WString pending = frame->PendingHandOff();
    ASSERT_EQ(HandOffFiles().size(), 1u);
    EXPECT_EQ(HandOffFiles()[0], platform::ToHostPath(std::u16string(pending.ToU16())));
    // Asked again before Veltrix answers: the same word, and no second file or request.
    EXPECT_EQ(SendToVeltrix(), std::vector<std::u16string>{ScreenText(qt::kTextHandOffWaiting).ToU16()});
    EXPECT_EQ(HandOffFiles().size(), 1u);
    frame->OnTimer();
    EXPECT_TRUE(frame->IsVisible());

    // Veltrix's question answered: it reads the one request, imports the file and deletes it.
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the open command", [&] { return !commands.empty(); }, [&] { veltrix->WaitAndDispatch(50); }));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(*ipc::ParseOpenCommand(commands[0]), std::u16string(pending.ToU16()));
    std::filesystem::remove(HandOffFiles()[0]);
    frame->OnTimer();
    EXPECT_FALSE(frame->IsVisible());
    Msg quit;
    EXPECT_TRUE(PeekMessage(&quit, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Veltrix holds the request, then refuses it (the person cancelled its question about the handed data): the
// program hears so on its timer, says the data were not taken and offers to send them again. No keeps the
// program and its unsaved data; Yes sends them again, and once Veltrix takes them the program ends. No
// hand-off file is left either way.
TEST_F(QuickdeckHandOffFrameTest, ARefusalAfterTheWaitIsToldAndTheDataMayGoAgain) {
    std::vector<uint64_t> held;
    bool acceptNext = false;
    auto veltrix = ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view, uint64_t ticket) {
        if (acceptNext) return ipc::ExecuteAnswer::Accept;
        held.push_back(ticket);
        return ipc::ExecuteAnswer::Later;
    });
    ASSERT_TRUE(veltrix);
    const std::u16string notTaken = ScreenText(qt::kTextHandOffNotTaken).ToU16();
    QuickdeckFrame* frame = qd.frame;
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        frame->handOffAnswerMs = 50;
        EXPECT_EQ(SendToVeltrix(), std::vector<std::u16string>{ScreenText(qt::kTextHandOffWaiting).ToU16()});
        const size_t before = held.size();
        for (int i = 0; i < 100 && held.size() == before; ++i) veltrix->WaitAndDispatch(50);
        ASSERT_EQ(held.size(), before + 1);
        frame->OnTimer();
        EXPECT_TRUE(frame->IsVisible());  // still held: nothing said yet
        ASSERT_TRUE(veltrix->Answer(held.back(), false));
        qd.dialogs.boxes.clear();
        qd.dialogs.answers = {answer};
        acceptNext = answer == IDYES;
        frame->handOffAnswerMs = 20000;
        // Sent again: Veltrix, free now, answers the new request while the frame waits for it.
        std::atomic<bool> stop{false};
        std::thread serve([&] {
            while (!stop) veltrix->WaitAndDispatch(20);
        });
        frame->OnTimer();
        stop = true;
        serve.join();
        EXPECT_EQ(qd.dialogs.boxes, std::vector<std::u16string>{notTaken});
        EXPECT_TRUE(frame->PendingHandOff().IsEmpty());
        if (answer == IDNO) {
            EXPECT_TRUE(frame->IsVisible());
            EXPECT_TRUE(frame->Session().IsUnsaved());
            EXPECT_TRUE(HandOffFiles().empty());
            frame->OnTimer();  // told once
            EXPECT_EQ(qd.dialogs.boxes.size(), 1u);
        } else {
            EXPECT_FALSE(frame->IsVisible());
            Msg quit;
            EXPECT_TRUE(PeekMessage(&quit, WM_QUIT, WM_QUIT, PM_REMOVE));
            EXPECT_EQ(HandOffFiles().size(), 1u);  // Veltrix's now, which deletes it once imported
        }
    }
}

// A refusal and a missing Veltrix are told, the program and its unsaved data stay, and no hand-off file
// is left behind.
TEST_F(QuickdeckHandOffFrameTest, AFailedHandOffIsToldAndLeavesNoFile) {
    {
        // Veltrix refuses, answering from a thread of its own while the frame waits.
        auto veltrix = ipc::ExecuteServer::Open(u"veltrix", u"system", [](std::u16string_view) { return false; });
        ASSERT_TRUE(veltrix);
        std::atomic<bool> stop{false};
        std::thread serve([&] {
            while (!stop) veltrix->WaitAndDispatch(20);
        });
        qd.frame->handOffAnswerMs = 20000;
        const std::vector<std::u16string> told = SendToVeltrix();
        stop = true;
        serve.join();
        EXPECT_EQ(told, std::vector<std::u16string>{ScreenText(qt::kTextHandOffFailed).ToU16()});
    }
    EXPECT_TRUE(qd.frame->IsVisible());
    EXPECT_TRUE(qd.frame->Session().IsUnsaved());
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_TRUE(qd.frame->PendingHandOff().IsEmpty());

    EXPECT_EQ(SendToVeltrix(), std::vector<std::u16string>{ScreenText(qt::kTextNoVeltrix).ToU16()});
    EXPECT_TRUE(qd.frame->IsVisible());
    EXPECT_TRUE(qd.frame->Session().IsUnsaved());
    EXPECT_TRUE(HandOffFiles().empty());
}

}  // namespace
