#include "client/ClientProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildEnvironment.h"

namespace brivel::test {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ClientRun::ClientRun(const fs::path& root) : root_(root) {
    for (const char* folder : {"local", "home", "data"}) fs::create_directories(root_ / folder);
    environment = {
        {"HOME", (root_ / "home").string()},
        {"LOCALAPPDATA", (root_ / "local").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"BRIVEL_AUTH_TICKET", ""},
        {"BRIVEL_SERVER_TICKET", ""},
        {"BRIVEL_WINDOW_SHOWN_FD", ""},
        {"BRIVEL_PREVIEW_DIALOG", ""},
    };
}

std::vector<fs::path> ClientRun::logFiles() const {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "local" / "Brivel" / "logs", error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ClientRun::log() const {
    const auto files = logFiles();
    return files.empty() ? std::string() : readText(files.back());
}

ClientResult ClientRun::run(const std::vector<std::string>& arguments, std::function<bool(int)> whileRunning,
                            std::chrono::milliseconds timeout) const {
    // The "window shown" signal arrives on descriptor 3.
    int pair[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    auto changes = environment;
    changes["BRIVEL_WINDOW_SHOWN_FD"] = "3";
    std::vector<std::string> envText = environmentWith(changes);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program = BRIVEL_CLIENT_PATH;
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);

    const fs::path out = root_ / "stdout.txt";
    const fs::path errors = root_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    pid_t pid = -1;
    ClientResult result;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return result;
    }
    fcntl(pair[0], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    bool callerDone = !whileRunning;
    while (std::chrono::steady_clock::now() < deadline) {
        char byte = 0;
        if (read(pair[0], &byte, 1) == 1 && byte == '1') result.windowShown = true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ended = true;
            break;
        }
        if (!callerDone) callerDone = whileRunning(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    char byte = 0;
    if (read(pair[0], &byte, 1) == 1 && byte == '1') result.windowShown = true;
    close(pair[0]);
    result.output = readText(out);
    result.errorOutput = readText(errors);
    return result;
}

namespace {

// One connection for the test process's life: when the last client of a virtual display leaves,
// the server resets, and a program connecting at that moment fails to open the display.
struct Display {
    ::Display* display;
    Display() {
        static ::Display* const shared = XOpenDisplay(nullptr);
        display = shared;
    }
};

std::string titleOf(::Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// The _NET_WM_PID the window's program set, or -1.
long pidOf(::Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

}  // namespace

std::vector<unsigned long> findWindows(int pid, const std::string& prefix) {
    std::vector<unsigned long> found;
    Display d;
    if (!d.display) return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d.display, DefaultRootWindow(d.display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d.display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (pidOf(d.display, children[i]) == pid && titleOf(d.display, children[i]).rfind(prefix, 0) == 0)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

std::string windowTitle(unsigned long window) {
    Display d;
    return d.display ? titleOf(d.display, window) : std::string();
}

bool windowShowsAFrame(unsigned long window) {
    Display d;
    if (!d.display) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d.display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(d.display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return (pixel & 0xFFFFFF) != 0;
}

bool requestWindowClose(unsigned long window) {
    Display d;
    if (!d.display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d.display, window, False, NoEventMask, &event) != 0;
    XFlush(d.display);
    return sent;
}

}  // namespace brivel::test
