/*
 * Passes a document to another program through a temporary file. A name is reserved in the temp
 * folder, the caller's save function fills the file, and an open request naming it goes out over
 * an execute conversation. If nobody serves that conversation, the program is looked up in the
 * registry and started with the file as its argument. The path in the outcome tells who has the
 * file: it stays set while the receiver may read it and is emptied once the file is removed here.
 * Follow settles a request whose answer is still due.
 */
#include "quickdeck/QuickdeckHandOff.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/ipc/execute.h"
#include "platform/path.h"
#include "platform/process.h"

namespace {

constexpr int kMaxNameTries = 1000;
constexpr unsigned kHandOffFileMode = 0600;
constexpr const char16_t* kVeltrixAppPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Veltrix.exe";

std::filesystem::path HostOf(const WString& text) { return platform::ToHostPath(std::u16string(text.ToU16())); }

// A hand-off file that nobody will read: the data stay with the program that wrote it.
void RemoveHandOffFile(const WString& path) {
    std::error_code ec;
    std::filesystem::remove(HostOf(path), ec);
}

}  // namespace

bool RegistryKey::Open(platform::registry::Root root, const WString& path) {
    key_.Close();
    return platform::registry::Key::Open(root, std::u16string(path.ToU16()), &key_) == platform::registry::Status::Ok;
}

WString RegistryKey::QueryString(const WString& valueName) const {
    if (!key_.IsOpen()) return WString();
    std::u16string text;
    if (key_.GetString(std::u16string(valueName.ToU16()), &text) != platform::registry::Status::Ok) return WString();
    return WString(std::u16string_view(text));
}

uint32_t RegistryKey::QueryDword(const WString& valueName) const {
    if (!key_.IsOpen()) return 0;
    platform::registry::ValueType type{};
    std::vector<uint8_t> data;
    if (key_.QueryValue(std::u16string(valueName.ToU16()), &type, &data) != platform::registry::Status::Ok ||
        data.size() < 4)
        return 0;
    // The bytes are stored low byte first: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. A missing or
    // short value gives 0 as well, which a caller can't tell from a stored 0.
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

WString RegistryKey::EnumSubkey(uint32_t index, RegistryKey* subkey) const {
    if (subkey) subkey->Close();
    std::u16string name;
    if (!key_.IsOpen() || key_.EnumKey(index, &name) != platform::registry::Status::Ok) return WString();
    if (subkey && key_.OpenSubKey(name, &subkey->key_) != platform::registry::Status::Ok) subkey->Close();
    return WString(name);
}

int StartProgram(const WString& exePath, const WString& argument) {
    if (exePath.IsEmpty()) return 0;
    std::vector<std::string> args;
    if (!argument.IsEmpty()) args.push_back(HostOf(argument).string());
    return platform::Process::Start(HostOf(exePath), args).has_value() ? 1 : 0;
}

WString ReserveHandOffFile() {
    const auto seconds = static_cast<uint32_t>(platform::clock().UnixMillis() / 1000);
    const std::filesystem::path folder = platform::TempFolder();
    char name[64];
    for (int n = 0; n < kMaxNameTries; ++n) {
        // The plain name comes first, then the suffixes _1 to _999. The longest name, such as
        // _QDT_65a0b1c2_999.qd, has 20 characters and fits the buffer.
        if (n == 0)
            std::snprintf(name, sizeof name, "_QDT_%08x.qd", seconds);
        else
            std::snprintf(name, sizeof name, "_QDT_%08x_%d.qd", seconds, n);
        const std::filesystem::path path = folder / name;
        platform::FileError err = platform::FileError::None;
        // Made anew: a name already there, a planted link included, is never written through. The user's
        // alone, in a folder others may read: the save that fills it keeps its mode.
        platform::File file =
            platform::File::Open(path, platform::FileAccess::Write, platform::FileDisposition::CreateNew,
                                 platform::ShareNone, &err, kHandOffFileMode);
        if (file.IsOpen()) return WString(platform::FromHostPath(path));
        // A taken name is worth another try. An error of a different kind would meet the next name
        // too, so it ends the search with an empty path.
        if (err != platform::FileError::AlreadyExists) return WString();
    }
    return WString();
}

std::u16string MakeHandOffRequest(const WString& path) {
    std::u16string request = u"[open(\"" + std::u16string(path.ToU16()) + u"\")";
    request.push_back(u'\0');
    return request;
}

HandOffOutcome HandOffToVeltrix(const std::function<int(const WString& path)>& save, uint32_t answerMs) {
    HandOffOutcome outcome;
    const WString path = ReserveHandOffFile();
    if (path.IsEmpty()) return outcome;
    if (save(path) != 0) {
        // Only the file reserved above is removed: nothing names it.
        RemoveHandOffFile(path);
        return outcome;
    }
    outcome.path = path;
    outcome.request =
        platform::ipc::ExecuteConversation::Send(u"veltrix", u"system", MakeHandOffRequest(path), answerMs);
    // An empty wait means that no answer came within answerMs. It is handled as Timeout and the
    // file stays, because the receiver may still open it.
    switch (outcome.request.Wait(answerMs).value_or(platform::ipc::ExecuteResult::Timeout)) {
        case platform::ipc::ExecuteResult::Accepted: outcome.result = HandOffResult::kOpened; break;
        // The request went to a Veltrix that holds the conversation: it answers once it is free again, and
        // the conversation stays open for that answer.
        case platform::ipc::ExecuteResult::Timeout: outcome.result = HandOffResult::kDelivered; break;
        case platform::ipc::ExecuteResult::Refused: outcome.result = HandOffResult::kRefused; break;
        case platform::ipc::ExecuteResult::Dropped: outcome.result = HandOffResult::kDropped; break;
        case platform::ipc::ExecuteResult::NoServer: {
            RegistryKey key;
            // The unnamed value of an App Paths key holds the program's full path. A missing key
            // and a key without that value both give an empty string, hence the same result.
            const WString exe = key.Open(platform::registry::Root::LocalMachine, WString(kVeltrixAppPath))
                                    ? key.QueryString(WString())
                                    : WString();
            if (exe.IsEmpty())
                outcome.result = HandOffResult::kNoVeltrix;
            else
                outcome.result = StartProgram(exe, path) ? HandOffResult::kStarted : HandOffResult::kStartFailed;
            break;
        }
    }
    // Three results leave the file with the other program, which has it or may still ask for it.
    // After the others nobody will read it, so the file and the path go together.
    switch (outcome.result) {
        case HandOffResult::kOpened:
        case HandOffResult::kStarted:
        case HandOffResult::kDelivered: break;
        default:
            RemoveHandOffFile(path);
            outcome.path.Empty();
            break;
    }
    return outcome;
}

// Looks for a late answer without blocking, as the wait is 0 ms. While none has come the result
// stays kDelivered; once one has, the result is settled and later calls return it unchanged. An
// answer that is neither Accepted nor Refused counts as kDropped.
HandOffResult HandOffOutcome::Follow() {
    if (result != HandOffResult::kDelivered) return result;
    const std::optional<platform::ipc::ExecuteResult> answer = request.Wait(0);
    if (!answer) return result;
    if (*answer == platform::ipc::ExecuteResult::Accepted) {
        result = HandOffResult::kOpened;
        return result;
    }
    // Not taken: the file is the sender's again, and nobody reads it.
    result = *answer == platform::ipc::ExecuteResult::Refused ? HandOffResult::kRefused : HandOffResult::kDropped;
    RemoveHandOffFile(path);
    path.Empty();
    return result;
}
