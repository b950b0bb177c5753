/*
 * Opens a raw pseudo-terminal pair and moves bytes through the master end without blocking on
 * reads. The slave end stays open here too, which lets its line settings be queried and keeps the
 * master from reporting a hang-up when no other process has it open. An optional answer hold,
 * keyed by the slave's path, is told the size of each read and lasts until Close.
 */
#include "platform/devices/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial_baud.h"
#include "serial_internal.h"

namespace platform::devices {

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open(std::string* error) {
    Close();
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        if (error) *error = std::string("openpty: ") + std::strerror(errno);
        master_ = slave_ = -1;
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
    return true;
}

void PseudoTerminal::InjectLineErrors(uint32_t errors) {
    if (!slavePath_.empty()) detail::InjectLineErrors(slavePath_, errors);
}

void PseudoTerminal::HoldReadersWhileAnswering() {
    // An existing hold is kept, so repeated calls create only one.
    if (!slavePath_.empty() && !holding_) detail::CreateAnswerHold(slavePath_);
    holding_ = !slavePath_.empty();
}

bool PseudoTerminal::AnswerOwed() const { return holding_ && detail::AnswerOwed(slavePath_); }

bool PseudoTerminal::LineSettings(uint32_t* baud, bool* twoStopBits) const {
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) return false;
    *twoStopBits = (t.c_cflag & CSTOPB) != 0;
    return detail::GetBaud(slave_, baud) == 0;
}

void PseudoTerminal::Close() {
    // The hold must be released before slavePath_, its key, is cleared.
    if (holding_) detail::ReleaseAnswerHold(slavePath_);
    holding_ = false;
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
    slavePath_.clear();
}

// Returns 0 alike for no data, a hang-up and an error.
size_t PseudoTerminal::Read(uint8_t* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(master_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        const size_t got = n > 0 ? size_t(n) : 0;
        if (holding_) detail::NoteHeardByHeldDevice(slavePath_, got);
        return got;
    }
}

bool PseudoTerminal::Write(const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(master_, bytes + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // A full buffer is given one second to drain per stall. On false, part of the data may
        // already have been written.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

}  // namespace platform::devices
