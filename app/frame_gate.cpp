#include "app/frame_gate.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr const char* kStepVariable = "QEL_E2E_STEP_FD";

// Only the driver's stream socket is taken: any other descriptor the
// variable may name (the standard input, a pipe, a file) is left alone, and
// the game runs by itself, rather than being made close-on-exec and closed
// when an answer cannot be sent on it.
bool IsStreamSocket(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}
} // namespace

FrameGate FrameGate::FromEnvironment(std::function<void()> sync)
{
    int fd = -1;
    if (const char* value = std::getenv(kStepVariable)) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && n >= 0 && n < 1 << 20 && IsStreamSocket(int(n))) {
            fd = int(n);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        unsetenv(kStepVariable);
    }
    return FrameGate(fd, std::move(sync));
}

FrameGate::FrameGate(int fd, std::function<void()> sync) : fd_(fd), sync_(std::move(sync)) {}

FrameGate::~FrameGate() { Close(); }

void FrameGate::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    taken_ = false;
}

bool FrameGate::Ready(int waitMs)
{
    if (fd_ < 0)
        return true;
    if (taken_) {
        taken_ = false;
        return true;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, waitMs);
    if (r < 0 && errno == EINTR)
        return false;
    if (r == 0)
        return false;
    char grant = 0;
    const ssize_t n = r > 0 ? read(fd_, &grant, 1) : -1;
    if (n == 1) {
        taken_ = true;
        if (sync_)
            sync_();
        return false;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    // The driver is gone (end of stream) or the descriptor failed: the
    // game runs on by itself.
    Close();
    return false;
}

void FrameGate::Done()
{
    if (fd_ < 0)
        return;
    // The frame's picture is in the window before the driver hears of it
    // (the driver may look at the window next).
    if (sync_)
        sync_();
    const char done = 1;
    ssize_t n;
    do
        n = send(fd_, &done, 1, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != 1)
        Close();
}
