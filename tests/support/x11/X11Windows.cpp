#include "support/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace brivel::test {

namespace {

::Display* sharedDisplay = nullptr;
XErrorHandler previousHandler = nullptr;
unsigned long errorsSeen = 0;

// Other programs' windows come and go between two requests: an error about one that is gone
// answers "no such window" and must not end the test program, as Xlib's default handler does.
int recordError(::Display* display, XErrorEvent* error) {
    if (display != sharedDisplay && previousHandler) return previousHandler(display, error);
    ++errorsSeen;
    return 0;
}

// One connection for the test process's life: when the last client of a virtual display leaves,
// the server resets, and a program connecting at that moment fails to open the display.
struct Display {
    ::Display* display;
    Display() {
        static ::Display* const shared = [] {
            sharedDisplay = XOpenDisplay(nullptr);
            if (sharedDisplay) previousHandler = XSetErrorHandler(recordError);
            return sharedDisplay;
        }();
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

std::vector<std::pair<int, int>> windowIconSizes(unsigned long window) {
    std::vector<std::pair<int, int>> sizes;
    Display d;
    if (!d.display) return sizes;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d.display, "_NET_WM_ICON", False);
    // Width, height, then width × height pixels, per icon; Xlib hands 32-bit items as longs.
    if (XGetWindowProperty(d.display, window, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long at = 0; at + 2 <= items;) {
            const unsigned long width = values[at], height = values[at + 1];
            if (width == 0 || height == 0 || width * height > items - at - 2) break;
            sizes.emplace_back(int(width), int(height));
            at += 2 + width * height;
        }
    }
    if (data) XFree(data);
    return sizes;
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

bool windowImage(unsigned long window, std::vector<unsigned char>& rgb, int& width, int& height) {
    Display d;
    if (!d.display) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d.display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(d.display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    // Each channel's mask gives its place and width in a pixel.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0ul;
        unsigned long value = pixel & mask;
        while ((mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return value * 255 / mask;
    };
    width = attributes.width;
    height = attributes.height;
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            out[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
            out[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
            out[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return true;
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
    // Sent only if the window still exists: the error for one that is gone comes back by the sync.
    const unsigned long errors = errorsSeen;
    const bool sent = XSendEvent(d.display, window, False, NoEventMask, &event) != 0;
    XSync(d.display, False);
    return sent && errorsSeen == errors;
}

bool focusWindow(unsigned long window) {
    Display d;
    if (!d.display) return false;
    XSetInputFocus(d.display, window, RevertToParent, CurrentTime);
    XSync(d.display, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d.display, &focused, &revert);
    return focused == window;
}

bool sendKey(unsigned long window, unsigned long keysym, bool down) {
    Display d;
    if (!d.display) return false;
    const KeyCode code = XKeysymToKeycode(d.display, KeySym(keysym));
    if (code == 0) return false;
    XEvent event{};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = d.display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(d.display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = code;
    const long mask = down ? KeyPressMask : KeyReleaseMask;
    const bool sent = XSendEvent(d.display, window, True, mask, &event) != 0;
    XFlush(d.display);
    return sent;
}


bool windowSize(unsigned long window, int& width, int& height) {
    Display d;
    XWindowAttributes attributes{};
    if (!d.display || !XGetWindowAttributes(d.display, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool clickAt(unsigned long window, int x, int y) {
    Display d;
    if (!d.display) return false;
    // The pointer really moves there, as programs read its position back when a button changes.
    XWarpPointer(d.display, None, window, 0, 0, 0, 0, x, y);
    XSync(d.display, False);
    bool sent = true;
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = d.display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(d.display);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        sent = XSendEvent(d.display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                          &event) != 0 && sent;
    }
    XFlush(d.display);
    return sent;
}

bool windowShapeContains(unsigned long window, int x, int y) {
    Display d;
    if (!d.display) return false;
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(d.display, window, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i) {
        const XRectangle& r = rectangles[i];
        inside = x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
    }
    if (rectangles) XFree(rectangles);
    return inside;
}

std::vector<std::string> windowTitlesOn(const std::string& name) {
    std::vector<std::string> titles;
    ::Display* display = XOpenDisplay(name.c_str());
    if (!display) return titles;
    // A window gone between two requests is no error of the test's.
    const XErrorHandler before = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int index = 0; index < count; ++index) {
            std::string title = titleOf(display, children[index]);
            if (!title.empty()) titles.push_back(std::move(title));
        }
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(before);
    XCloseDisplay(display);
    return titles;
}

bool displayAnswers(const std::string& name) {
    ::Display* display = XOpenDisplay(name.c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace brivel::test
