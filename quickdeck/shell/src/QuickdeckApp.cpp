/*
 * Takes the program from its command line to a running message loop and down again. QuickdeckMain
 * answers a usage request before any windowing object exists; InitInstance then loads the texts,
 * and StartFrame builds the frame, the bus endpoint and the first document, in that order.
 * Documents come by argument or by bus message, and both ways end in the frame. ExitInstance takes
 * things down in reverse and also runs after a failed start, so it has to cope with members that
 * were not set yet.
 */
#include "quickdeck/shell/QuickdeckApp.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "QuickdeckTexts.h"
#include "base/LanguageResources.h"
#include "base/Utilities.h"
#include "datamodel/AppearanceManager.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/loop.h"
#include "platform/ipc/bus.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "quickdeck/shell/QuickdeckFrame.h"

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace qt = quickdeck_texts;

namespace {

constexpr unsigned kProgramIcon = 128;
// A longer path from the bus is dropped whole, not cut, since a cut path could name another file.
constexpr size_t kMaxDocumentChars = 259;

}  // namespace

QuickdeckApp::QuickdeckApp(std::u16string name, std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame)
    : WinApp(std::move(name)), makeFrame_(std::move(makeFrame)) {}

QuickdeckApp::~QuickdeckApp() = default;

// Looks at the first argument alone. A leading quote takes the first and the last character off:
// the six characters "a.qd" become a.qd, and a lone quote gives an empty name.
std::u16string QuickdeckApp::DocumentArgument(const std::vector<std::u16string>& args) {
    if (args.empty()) return {};
    std::u16string doc = args.front();
    if (!doc.empty() && doc.front() == u'"') doc = doc.size() >= 2 ? doc.substr(1, doc.size() - 2) : std::u16string();
    return doc;
}

// Returns an empty text, and leaves exitCode as it was, when the program should start normally.
std::string QuickdeckApp::UsageAnswer(const std::vector<std::u16string>& args, std::u16string_view program,
                                      int* exitCode) {
    if (args.empty() || args.front().empty() || args.front().front() != u'-') return {};
    const std::u16string& first = args.front();
    std::error_code ec;
    const bool isFile = std::filesystem::exists(platform::ToHostPath(first), ec);
    const bool asked = first == u"--help" || first == u"-h";
    // A file whose name starts with a dash is still opened as a document, but -h and --help win
    // over a file of that name.
    if (!asked && isFile) return {};
    std::string name = platform::Utf16ToUtf8(program);
    for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::string text;
    if (!asked) text = name + ": unknown option " + platform::Utf16ToUtf8(first) + "\n";
    text += "Usage: " + name +
            " [FILE.qd]\n"
            "Measures a sensor on the whole screen; FILE.qd, when given, is opened at the start.\n"
            "  -h, --help  show this text and end\n";
    *exitCode = asked ? 0 : 2;
    return text;
}

int QuickdeckMain(int argc, char** argv, std::u16string name,
                  std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    int exitCode = 0;
    if (const std::string usage = QuickdeckApp::UsageAnswer(args, name, &exitCode); !usage.empty()) {
        std::fputs(usage.c_str(), exitCode == 0 ? stdout : stderr);
        return exitCode;
    }
    // context and windows are declared before app, so they are destroyed after it.
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    QuickdeckApp app(std::move(name), std::move(makeFrame));
    app.SetArguments(std::move(args));
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}

bool QuickdeckApp::InitInstance() {
    MaskFloatExceptions();
    platform::modules::Module* language = LoadLanguageResources(nullptr, u"");
    if (!language) return false;
    SetResourceModule(language);
    GetAppearanceManager().Initialize();
    return StartFrame();
}

bool QuickdeckApp::StartFrame() {
    frame_ = makeFrame_();
    SetMainWnd(frame_.get());
    const std::span<const uint8_t> iconBytes =
        platform::modules::LoadIconBytes(LanguageResources::Instance().GetLanguageModule(), kProgramIcon);
    const Icon icon = iconBytes.empty() ? Icon() : Icon::ReadIco(iconBytes, "icon 128");
    if (!frame_->CreateFullScreen(Name(), icon)) return false;

    std::string busError;
    bus_ = ipc::Endpoint::Open(
        [this](const ipc::Message& m) -> int64_t {
            if (!frame_) return 0;
            std::u16string path;
            if (!m.payload.empty())
                path = platform::Utf8ToUtf16(
                    std::string_view(reinterpret_cast<const char*>(m.payload.data()), m.payload.size()));
            if (path.size() > kMaxDocumentChars) path.clear();
            return frame_->OnBusMessage(m.id, path);
        },
        &busError);
    if (bus_) {
        // The callback uses bus_ unchecked, so the watch has to end before the endpoint goes.
        busWatch_ = WatchFd(bus_->Fd(), [this] { bus_->Dispatch(); });
    } else {
        // The program works on without the bus, but nothing handed to it arrives: the person is told why.
        std::fprintf(stderr, "%s: no bus endpoint: %s\n", WString(std::u16string_view(Name())).ToUtf8().c_str(),
                     busError.c_str());
        const std::u16string why = platform::Utf8ToUtf16(busError);
        WString text;
        text.FormatId(qt::kTextBusUnavailable, why.c_str());
        MessageBox(frame_.get(), text.View(), Name(), MB_OK | MB_ICONEXCLAMATION);
    }

    const std::u16string doc = DocumentArgument(args_);
    // An empty path would make OpenDocument put up the file chooser. The result is ignored: a file
    // that does not open leaves the program running.
    if (!doc.empty()) frame_->OpenDocument(WString(std::u16string_view(doc)));
    return true;
}

bool QuickdeckApp::PreTranslateMessage(Msg& msg) {
    if (frame_ && frame_->PreTranslateMessage(msg)) return true;
    return WinApp::PreTranslateMessage(msg);
}

int QuickdeckApp::ExitInstance() {
    // Watch first, then endpoint, then frame: the bus handler calls into frame_, so no message may
    // arrive while the frame is being destroyed.
    if (busWatch_) UnwatchFd(busWatch_);
    busWatch_ = 0;
    bus_.reset();
    SetMainWnd(nullptr);
    if (frame_ && frame_->IsWindow()) frame_->Destroy();
    frame_.reset();
    return WinApp::ExitInstance();
}
