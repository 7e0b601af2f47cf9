#pragma once
// SIGTERM, SIGHUP and SIGINT while a game session exists end the game the way the Leave button
// does (temporary multiplayer sends its leave, the log records the exit) instead of ending the
// process on the spot.

namespace brivel {

// While one exists, each of the three signals that is not ignored only notes itself for
// received(); one that is ignored (nohup, a service manager's choice) stays ignored. A further
// SIGTERM or SIGINT ends the process at once only when it comes some seconds after the first (a
// frame that does not end), so a closed terminal that sends several still lets the leave go out.
// Main thread.
class LeaveOnSignals {
public:
    LeaveOnSignals();
    // Gives the signals back the handling they had.
    ~LeaveOnSignals();
    LeaveOnSignals(const LeaveOnSignals&) = delete;
    LeaveOnSignals& operator=(const LeaveOnSignals&) = delete;

    // The first of the signals received, or 0. Any thread.
    static int received();
};

}  // namespace brivel
