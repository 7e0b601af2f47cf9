#pragma once
// SIGTERM, SIGHUP and SIGINT while a game session exists end the game the way the Leave button
// does (temporary multiplayer sends its leave, the log records the exit) instead of ending the
// process on the spot. Whatever holds the frame, one signal ends the client in bounded time.

namespace brivel {

// How long a further SIGTERM or SIGINT waits for the game to act on the first.
inline constexpr int kFurtherSignalGraceSeconds = 1;

// How long the first signal waits for the game to begin to leave (a frame that scripts hold)
// before the client is ended at once, without its leave.
inline constexpr int kLeaveStartLimitSeconds = 5;

// While one exists, each of the three signals that is not ignored only notes itself for
// received(); one that is ignored (nohup, a service manager's choice) stays ignored. The process is
// ended at once by the signal (platform/TerminationSignals.h) when the game has not begun to leave
// kLeaveStartLimitSeconds after the first, or on a further SIGTERM or SIGINT once
// kFurtherSignalGraceSeconds have passed since the first, so a closed terminal that sends several
// still lets the leave go out; and when its leave runs past kOrderlyEndLimitSeconds. Main thread.
class LeaveOnSignals {
public:
    LeaveOnSignals();
    // Gives the signals back the handling they had.
    ~LeaveOnSignals();
    LeaveOnSignals(const LeaveOnSignals&) = delete;
    LeaveOnSignals& operator=(const LeaveOnSignals&) = delete;

    // The first of the signals received, or 0. Any thread.
    static int received();

    // The game has left its frame loop and is leaving (the leave sent, the log closed): further
    // signals wait for that, up to the limit of kOrderlyEndLimitSeconds.
    static void beginLeaving();
};

}  // namespace brivel
