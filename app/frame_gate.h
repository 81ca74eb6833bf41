#pragma once
// Frames on demand: a program that drives the game (the end-to-end tests)
// can hand it frames one by one instead of letting it run as fast as the
// machine draws. The driver passes a stream socket's descriptor in the
// environment variable QEL_E2E_STEP_FD; every byte it writes there grants
// one frame, and the game writes one byte back when that frame is done.
// Between frames the game keeps dispatching its messages (a termination
// request, the window system's events), so it still ends on request while
// it waits. Without the variable every frame runs at once (normal play).
//
// Input the driver sends to the window server before a grant is seen by
// the granted frame: on taking a grant the game makes a round trip to the
// server and dispatches what it brought before the frame runs.

#include <functional>

class FrameGate {
public:
    // The gate the environment asks for (QEL_E2E_STEP_FD), with `sync` as
    // its round trip; the variable is taken out of the environment. Only a
    // stream socket is taken (the gate is open otherwise, and the descriptor
    // left as it was); it is not inherited by programs the game starts.
    static FrameGate FromEnvironment(std::function<void()> sync);
    // A gate on descriptor `fd` (-1: open); `sync` is the round trip to the
    // window server.
    FrameGate(int fd, std::function<void()> sync);
    FrameGate(const FrameGate&) = delete;
    FrameGate& operator=(const FrameGate&) = delete;
    ~FrameGate();

    bool Open() const { return fd_ < 0; }
    // Called when no message waits: true when a frame may run now. A grant
    // that comes within `waitMs` is taken and the round trip made, and false
    // is returned so that the caller dispatches the messages first; the next
    // call then answers true. When the driver goes away the gate opens.
    bool Ready(int waitMs = 100);
    // Reports the granted frame done, after a round trip that puts the
    // frame's picture in the window.
    void Done();

private:
    void Close();

    int fd_ = -1;
    bool taken_ = false;
    std::function<void()> sync_;
};
