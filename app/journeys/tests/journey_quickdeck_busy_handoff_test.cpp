// A measurement handed over while Veltrix asks the person a question. The question stays up, its own loop
// running, while the request arrives; Veltrix holds the request (its sender keeps waiting, then says that
// Veltrix has the data but is busy) and carries it out only once the person's answer has been carried
// out: after File > New the new experiment holds the runs (the start-up dialog is not shown over them);
// after File > Exit Veltrix stays, takes them and asks again. The runs end in Veltrix, or stay in
// Quickdeck, never in neither.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "VeltrixTexts.h"
#include "app/StartupDialog.h"
#include "app/TarvoldApp.h"
#include "base/TaggedFile.h"
#include "journey_fixture.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/Golden.h"
#include "testsupport/VirtualDisplay.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kQuickdeckProgramKind = 9000001;

// What the person does in Veltrix while the runs are handed over.
enum class BusyWith { kNew, kExit, kWelcome };

class JourneyQuickdeckBusyHandOff : public Journey {
protected:
    // Quickdeck's session with a temperature sensor's two runs, as its own writer saved them.
    void LoadRuns() {
        TaggedFile in;
        ASSERT_EQ(
            in.Open(WString(testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd").u16string()),
                    false),
            0);
        ASSERT_EQ(session.Load(in, kQuickdeckProgramKind), 0);
    }
    int SaveRuns(const WString& path) {
        return QuickdeckFile::SaveWith(path,
                                       [&](TaggedFile& root) { return session.Save(root, kQuickdeckProgramKind); });
    }
    // The hand-off files in Veltrix's temporary folder.
    static std::vector<fs::path> HandOffFiles() {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("_QDT_", 0) == 0) found.push_back(e.path());
        return found;
    }

    // A first hand-off, answered at once (Veltrix's loop runs here while the hand-off waits on a thread):
    // the experiment then holds the runs, in *held, and has changed.
    void HandOverOnce(std::map<std::string, std::vector<std::vector<double>>>* held) {
        HandOffOutcome first;
        ASSERT_TRUE(
            BesideTheLoop([&] { first = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }); }));
        ASSERT_EQ(first.result, HandOffResult::kOpened);
        driver.Pump();
        *held = Contents(driver.Dm());
        ASSERT_EQ(held->count("Temperature"), 1u) << testing::PrintToString(*held);
        ASSERT_FALSE(held->at("Temperature").empty());
    }

    // Veltrix started with the experiment holding the runs once (for the welcome question: a first start,
    // the experiment empty), the question of `busy` scripted to be answered No; answers the question's text.
    unsigned StartBusy(BusyWith busy, std::map<std::string, std::vector<std::vector<double>>>* once) {
        LoadRuns();
        if (busy == BusyWith::kWelcome) {
            driver.AnswerMessage(veltrix_texts::kTextFirstRunQuestion, 2);
            return veltrix_texts::kTextFirstRunQuestion;
        }
        EXPECT_TRUE(StartPlain());
        HandOverOnce(once);
        driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);  // not saved
        // File > Exit: Veltrix stays for the runs and asks about the experiment it holds again, naming them.
        if (busy == BusyWith::kExit) driver.AnswerMessage(veltrix_texts::kTextHandOffSaveQuestion, 2);
        return veltrix_texts::kTextSaveQuestion;
    }
    // The person's command that brings the question up (the welcome question comes with the start).
    void Act(BusyWith busy) {
        dialogsBefore = driver.DialogsShown().size();
        switch (busy) {
            case BusyWith::kNew: ASSERT_TRUE(driver.Menu(cmd::kFileNew)); break;
            case BusyWith::kExit: ASSERT_TRUE(driver.Menu(platform::gui::ID_APP_EXIT)); break;
            case BusyWith::kWelcome: ASSERT_TRUE(driver.Start()); break;
        }
        driver.Pump();
    }
    // Whether Veltrix holds a request it has not carried out.
    bool Holding() const { return driver.App() && driver.App()->HasWaitingOpens(); }
    // After the question: Veltrix runs on, its experiment holds the handed runs once, no hand-off file is
    // left, and no start-up dialog was shown over the runs.
    void ExpectRunsInVeltrix(BusyWith busy, const std::map<std::string, std::vector<std::vector<double>>>& once) {
        ASSERT_TRUE(driver.WaitUntil([&] { return HandOffFiles().empty(); }));
        driver.Pump();
        ASSERT_NE(driver.Frame(), nullptr);
        EXPECT_TRUE(driver.Frame()->IsWindow());
        const auto held = Contents(driver.Dm());
        if (busy == BusyWith::kWelcome) {
            ASSERT_EQ(held.count("Temperature"), 1u) << testing::PrintToString(held);
            EXPECT_FALSE(held.at("Temperature").empty());
        } else {
            EXPECT_EQ(held, once);
        }
        if (busy == BusyWith::kExit) {
            EXPECT_EQ(std::count_if(driver.Messages().begin(), driver.Messages().end(),
                                    [](const ShownMessage& m) { return m.answer == 2; }),
                      2);
        }
        for (size_t i = dialogsBefore; i < driver.DialogsShown().size(); ++i)
            EXPECT_EQ(driver.DialogsShown()[i].find("StartupDialog"), std::string::npos);
        EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
    }

    // Handed over while the question is up: Veltrix reads the request inside the question's loop but
    // carries it out only after the answer (its arrival, the click on the answer and its carrying out read
    // back in the program's ticks); Quickdeck's side hears that it was delivered, not that it failed.
    void HandOverDuringTheQuestion(BusyWith busy) {
        std::map<std::string, std::vector<std::vector<double>>> once;
        const unsigned question = StartBusy(busy, &once);
        HandOffOutcome busyOutcome;
        bool fileWhileAsking = false;
        driver.WhileAsking(
            question,
            [&] {
                busyOutcome = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }, 200);
                fileWhileAsking = HandOffFiles().size() == 1;
            },
            [&] { return Holding(); });
        ASSERT_NO_FATAL_FAILURE(Act(busy));
        EXPECT_EQ(busyOutcome.result, HandOffResult::kDelivered);  // not a failure
        EXPECT_TRUE(fileWhileAsking);                              // the file waits for Veltrix
        ASSERT_NO_FATAL_FAILURE(ExpectRunsInVeltrix(busy, once));

        const ShownMessage* asked = driver.FindMessage(question);
        ASSERT_NE(asked, nullptr);
        ASSERT_EQ(driver.App()->CarriedOutOpens().size(), busy == BusyWith::kWelcome ? 1u : 2u);
        const CTarvoldApp::CarriedOutOpen& request = driver.App()->CarriedOutOpens().back();
        EXPECT_EQ(request.path, busyOutcome.path.ToU16());
        EXPECT_TRUE(request.accepted);
        EXPECT_GE(request.arrived, asked->shownAt);     // arrived while the question was up
        EXPECT_LT(request.arrived, asked->answeredAt);  // before its answer
        EXPECT_GE(request.taken, asked->answeredAt);    // carried out after it
        EXPECT_NE(asked->answeredAt, 0u);
    }

    // The Quickdeck program itself, on a display of the journey's own, with the two runs' file opened: its
    // to-Veltrix button clicked while Veltrix asks its question. Quickdeck says that Veltrix has the data
    // but is busy (no failure) and waits; once Veltrix's question is answered (before or after Quickdeck's
    // message), Veltrix holds the runs once, and Quickdeck, which kept them until then, has ended by itself.
    struct Case {
        BusyWith busy;
        bool quickdeckAnsweredFirst;
    };
    void QuickdeckDuringTheQuestion(const Case c) {
        std::map<std::string, std::vector<std::vector<double>>> once;
        const unsigned question = StartBusy(c.busy, &once);

        testsupport::VirtualDisplay display;
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        std::vector<std::string> env = display.Environment();
        env.push_back("ZARVO_SETTINGS_DIR=" + driver.SettingsFolder().string());
        platform::Process quickdeck;
        const fs::path runs = testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd");
        const platform::Result started = platform::Process::Start(JourneyDriver::StageFolder() / "bin" / "quickdeck",
                                                                  {runs.string()}, env, &quickdeck);
        ASSERT_TRUE(started) << started.message();
        // A journey that stops early leaves no Quickdeck behind (ended, it is only waited for).
        struct Ender {
            platform::Process& program;
            ~Ender() {
                program.Kill();
                program.Wait(5000);
            }
        } ender{quickdeck};
        // Its screen covers the display.
        using Shown = testsupport::VirtualDisplay::ShownWindow;
        auto shown = [&] { return display.Windows(quickdeck.Pid()); };
        ASSERT_TRUE(testsupport::WaitForChild(
            quickdeck, "quickdeck", [&] { return !shown().empty(); }, &error))
            << error;
        const Shown screen = shown()[0];
        ASSERT_GE(screen.width, testsupport::VirtualDisplay::kWidth);
        auto boxes = [&] {
            std::vector<Shown> small;
            for (const Shown& w : shown())
                if (w.width < testsupport::VirtualDisplay::kWidth) small.push_back(w);
            return small;
        };

        // While Veltrix's question is up, the to-Veltrix button (558-651 x 5-47 of the 800 x 600 area
        // centred on the screen) is clicked. Veltrix holds the request: Quickdeck shows its message, a
        // window of its own; when Quickdeck's message is answered first, its OK button (centred at the
        // bottom) is clicked and Quickdeck stays, still holding the runs.
        std::vector<Shown> message;
        testsupport::VirtualDisplay::Picture picture;
        bool fileWhileAsking = false, stayedAfterItsMessage = true;
        driver.WhileAsking(
            question,
            [&] {
                const int left = (testsupport::VirtualDisplay::kWidth - 800) / 2,
                          top = (testsupport::VirtualDisplay::kHeight - 600) / 2;
                ASSERT_TRUE(display.Click(left + (558 + 651) / 2, top + (5 + 47) / 2));
                ASSERT_TRUE(testsupport::WaitForChild(
                    quickdeck, "quickdeck", [&] { return !(message = boxes()).empty(); }, &error))
                    << error;
                // Mapped before it is painted: its picture is taken again until it shows the message.
                ASSERT_TRUE(testsupport::WaitForChild(
                    quickdeck, "quickdeck's message painted",
                    [&] {
                        picture = display.Capture(message[0].id);
                        return driver.DifferenceFromReference(PictureOf(picture),
                                                              "journey_quickdeck_waits_for_veltrix") < 0.002;
                    },
                    &error))
                    << error;
                fileWhileAsking = HandOffFiles().size() == 1;
                if (!c.quickdeckAnsweredFirst) return;
                ASSERT_TRUE(display.Click(message[0].x + message[0].width / 2, message[0].y + message[0].height - 22));
                ASSERT_TRUE(testsupport::WaitForChild(
                    quickdeck, "quickdeck", [&] { return boxes().empty(); }, &error))
                    << error;
                stayedAfterItsMessage = !shown().empty() && HandOffFiles().size() == 1;
            },
            [&] { return Holding(); });
        ASSERT_NO_FATAL_FAILURE(Act(c.busy));
        ASSERT_EQ(message.size(), 1u);
        EXPECT_EQ(message[0].title, screen.title);
        EXPECT_TRUE(fileWhileAsking);
        EXPECT_TRUE(stayedAfterItsMessage);
        // The message read from Quickdeck's window: text 10076 of its language module, beside the
        // information picture (looked at).
        EXPECT_LT(driver.DifferenceFromReference(PictureOf(picture), "journey_quickdeck_waits_for_veltrix"), 0.002);

        // The question answered, Veltrix carries out the waiting request: its experiment holds the runs once,
        // no hand-off file is left, and Quickdeck ends by itself.
        ASSERT_NO_FATAL_FAILURE(ExpectRunsInVeltrix(c.busy, once));
        int status = -1;
        // It looks at the file on its 100 ms timer: two seconds of its own processor time are many ticks.
        ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 2000, &status, &error)) << error;
        EXPECT_EQ(status, 0);
    }

    QuickdeckSession session{nullptr, 136};
    size_t dialogsBefore = 0;  // the dialogs shown before the person's command
};

TEST_F(JourneyQuickdeckBusyHandOff, ARequestDuringTheNewQuestionIsCarriedOutAfterTheAnswer) {
    HandOverDuringTheQuestion(BusyWith::kNew);
}
TEST_F(JourneyQuickdeckBusyHandOff, ARequestDuringTheExitQuestionIsCarriedOutAfterTheAnswer) {
    HandOverDuringTheQuestion(BusyWith::kExit);
}
TEST_F(JourneyQuickdeckBusyHandOff, ARequestDuringTheWelcomeQuestionIsCarriedOutAfterTheAnswer) {
    HandOverDuringTheQuestion(BusyWith::kWelcome);
}
// The sender gives up (Quickdeck ends) while Veltrix holds its request; then the person cancels Veltrix's
// question about the handed runs. The refusal reaches nobody, so Veltrix deletes the hand-off file itself:
// none is left behind, and Veltrix keeps its own experiment.
TEST_F(JourneyQuickdeckBusyHandOff, ARefusalNobodyHearsLeavesNoHandOffFile) {
    std::map<std::string, std::vector<std::vector<double>>> once;
    LoadRuns();
    ASSERT_TRUE(StartPlain());
    HandOverOnce(&once);
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
    driver.AnswerMessage(veltrix_texts::kTextHandOffSaveQuestion, 3);  // Cancel: the handed runs not taken
    driver.WhileAsking(
        veltrix_texts::kTextSaveQuestion,
        [&] {
            // Delivered, then given up: the conversation ends with the outcome.
            HandOffOutcome sent = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }, 200);
            EXPECT_EQ(sent.result, HandOffResult::kDelivered);
        },
        [&] { return Holding(); });
    ASSERT_NO_FATAL_FAILURE(Act(BusyWith::kExit));
    ASSERT_TRUE(driver.WaitUntil([&] { return !Holding() && driver.Messages().size() >= 2; }, 20000));
    driver.Pump();
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextHandOffSaveQuestion));
    ASSERT_EQ(driver.App()->CarriedOutOpens().size(), 2u);
    EXPECT_FALSE(driver.App()->CarriedOutOpens().back().accepted);
    EXPECT_TRUE(HandOffFiles().empty());
    ASSERT_NE(driver.Frame(), nullptr);
    EXPECT_TRUE(driver.Frame()->IsWindow());
    EXPECT_EQ(Contents(driver.Dm()), once);
}

// A dialog rather than a question: the start-up dialog is up when the runs are handed over. The hand-off is
// the person's answer to how to begin: the dialog ends without the person (who would have pressed Esc a
// moment after the request came), the file is not opened while it is up, and afterwards the experiment
// holds the runs with no start-up dialog over them.
TEST_F(JourneyQuickdeckBusyHandOff, AHandOffWhileTheStartUpDialogIsUpIsTheAnswerToHowToBegin) {
    LoadRuns();
    driver.MarkStartedBefore();
    HandOffOutcome outcome;
    uint32_t shownAt = 0, closedAt = 0;
    bool personActed = false, runsWhileUp = false;
    driver.WhileShowing<StartupDialog>(
        [&] { outcome = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }, 200); },
        [&] {
            // Looked at in the dialog's loop: the request has come, and its file is not in the experiment.
            runsWhileUp = runsWhileUp || Contents(driver.Dm()).count("Temperature") > 0;
            return Holding() || !driver.App()->CarriedOutOpens().empty();
        },
        [&](StartupDialog&) {
            personActed = true;
            platform::gui::testing::InjectKey(platform::gui::VK_ESCAPE, true);
            platform::gui::testing::InjectKey(platform::gui::VK_ESCAPE, false);
        },
        &shownAt, &closedAt);
    ASSERT_TRUE(driver.Start());
    EXPECT_TRUE(outcome.result == HandOffResult::kOpened || outcome.result == HandOffResult::kDelivered)
        << int(outcome.result);
    ASSERT_TRUE(driver.WaitUntil([&] { return HandOffFiles().empty(); }));
    driver.Pump();
    EXPECT_FALSE(personActed);
    EXPECT_FALSE(runsWhileUp);
    EXPECT_FALSE(Holding());
    const auto held = Contents(driver.Dm());
    ASSERT_EQ(held.count("Temperature"), 1u) << testing::PrintToString(held);
    EXPECT_TRUE(driver.Dm()->IsModified());  // the handed runs are nowhere else: closing asks to save them
    ASSERT_EQ(driver.App()->CarriedOutOpens().size(), 1u);
    const CTarvoldApp::CarriedOutOpen& request = driver.App()->CarriedOutOpens().back();
    EXPECT_TRUE(request.accepted);
    EXPECT_NE(closedAt, 0u);
    EXPECT_GE(request.arrived, shownAt);   // arrived while the dialog was up
    EXPECT_LE(request.arrived, closedAt);  // which it ended
    EXPECT_GE(request.taken, closedAt);    // carried out after it
    EXPECT_EQ(std::count(driver.DialogsShown().begin(), driver.DialogsShown().end(), typeid(StartupDialog).name()), 1);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

TEST_F(JourneyQuickdeckBusyHandOff, QuickdeckEndsOnceVeltrixTookTheRunsAfterNewVeltrixAnsweredFirst) {
    QuickdeckDuringTheQuestion({BusyWith::kNew, false});
}
TEST_F(JourneyQuickdeckBusyHandOff, QuickdeckEndsOnceVeltrixTookTheRunsAfterNewQuickdeckAnsweredFirst) {
    QuickdeckDuringTheQuestion({BusyWith::kNew, true});
}
TEST_F(JourneyQuickdeckBusyHandOff, QuickdeckEndsOnceVeltrixTookTheRunsAfterExit) {
    QuickdeckDuringTheQuestion({BusyWith::kExit, false});
}

}  // namespace
}  // namespace journeys
