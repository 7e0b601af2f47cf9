#pragma once
// A display server of the test's own, which the test ends as a logout or a crashed display server
// would, while the program under test has windows on it.

#include <string>

namespace brivel::test {

class OwnDisplay {
public:
    // Starts `server` (the path of Xvfb) with one screen of `screen` ("1280x1024x24"). Its number
    // is drawn at random well above those xvfb-run and desktops take; one another server answers on
    // (programs elsewhere on the machine share the abstract socket names) is drawn again.
    OwnDisplay(const std::string& server, const std::string& screen);
    // Ends the server.
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":<number>", empty when no server could be started.
    const std::string& name() const { return name_; }

    // Ends the server and waits for it.
    void end();

private:
    // Starts the server as `name`; true once it takes clients (it then writes its number on
    // descriptor 3).
    bool start(const std::string& server, const std::string& screen, const std::string& name);

    int pid_ = 0;
    std::string name_;
};

}  // namespace brivel::test
