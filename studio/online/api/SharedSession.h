#pragma once
// The session of one sign-in, shared by the UI thread and the jobs started under it.

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "studio/online/api/StudioSession.h"

namespace studio {

// A refresh replaces the session for every later request of every job; ending it (sign-out, or
// another account signing in) empties the token, so the jobs of that sign-in send nothing the
// server accepts. Every operation may run on any thread.
class SharedSession {
public:
    explicit SharedSession(StudioSession session) : session_(std::move(session)) {}
    SharedSession(const SharedSession&) = delete;
    SharedSession& operator=(const SharedSession&) = delete;

    StudioSession get() const;
    // A refresh request is on its way; requests refused meanwhile wait for its answer.
    void beginRefresh();
    // The refresh answered: `renewed` is the new session, or null when it failed. Ignored once
    // ended.
    void endRefresh(const StudioSession* renewed);
    // The token to send again with after a request with `used` was refused: waits up to
    // `waitMs` for a refresh on its way, then gives the current token when it differs from
    // `used`, else the empty text.
    std::string renewedToken(const std::string& used, int waitMs) const;
    // Empties the token for good.
    void end();
    bool ended() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    StudioSession session_;
    bool refreshing_ = false;
    bool ended_ = false;
};

}  // namespace studio
