// Results of the platform layer.
//
// Every platform call that can fail (files, folders, processes, settings, devices) answers with a
// Result: success, or an error code with the system's own message and the file or field it is about.
// Result is [[nodiscard]], so a caller that drops an error gets a compile warning; a caller that
// really has nothing to do about a failure says so with IgnoreError(). The system's own code keeps
// its integer results and turns the platform's Results into them where it calls the platform.
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class FileError {
    None = 0,
    NotFound,      // file does not exist
    PathNotFound,  // a folder of the path does not exist
    AccessDenied,
    SharingViolation,  // another open's share mode refuses this one
    AlreadyExists,     // CreateNew on an existing file
    DiskFull,          // ENOSPC / EDQUOT, or a short write
    InvalidHandle,
    InvalidArgument,
    IoError,
    NotRegularFile,  // a pipe, device or socket where a file was expected
};
FileError ErrorFromErrno(int err);
const char* ErrorText(FileError e);

class [[nodiscard]] Result {
public:
    Result() = default;  // success
    Result(FileError code, std::string subject, std::string detail = {})
        : code_(code), subject_(std::move(subject)), detail_(std::move(detail)) {}
    static Result FromErrno(int err, std::string subject) { return Result(ErrorFromErrno(err), std::move(subject)); }

    bool ok() const { return code_ == FileError::None; }
    explicit operator bool() const { return ok(); }
    FileError code() const { return code_; }
    // The file, folder, device or field the error is about.
    const std::string& subject() const { return subject_; }
    // What is wrong: the detail or the code's text, empty on success.
    std::string reason() const { return ok() ? std::string() : detail_.empty() ? ErrorText(code_) : detail_; }
    // "<subject>: <reason>", empty on success.
    std::string message() const {
        if (ok()) return {};
        return subject_.empty() ? reason() : subject_ + ": " + reason();
    }
    // Says in the code that a failure here changes nothing for the caller.
    void IgnoreError() const {}

private:
    FileError code_ = FileError::None;
    std::string subject_;
    std::string detail_;
};

}  // namespace platform
