#pragma once
// The sign-in gate of the frame: while nobody is signed in the studio shows only a sign-in
// screen. This is the shell's own minimal gate; the games window takes over the session and
// its real sign-in screen once it exists.

#include <string>

#include "studio/online/api/StudioSession.h"

namespace studio {

inline constexpr const char* kSessionTokenVariable = "BRIVEL_STUDIO_SESSION_TOKEN";

class SignInGate {
public:
    StudioSession session;  // an empty token: signed out

    bool signedIn() const { return !session.sessionToken.empty(); }

    // Takes a session token from BRIVEL_STUDIO_SESSION_TOKEN (1 to 4096 bytes of printable ASCII
    // without blanks; anything else is ignored) and removes the variable, so programs the studio
    // starts never see it. True when a token was taken. Call before other threads start.
    bool takeTokenFromEnvironment();
    // Forgets the session.
    void signOut();

    // The full-window sign-in screen: the product's name in the heading font and how to sign in.
    static void drawScreen();
};

}  // namespace studio
