// An Xvfb server of the test's own (or Xorg's, where the test needs what
// Xvfb cannot be), on a display number it picks itself (-displayfd),
// listening on its local socket only; stopped with the test.
#pragma once

#include "BoundedCommand.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class XServer {
 public:
  // False when Xvfb cannot be started.
  bool Start(int width, int height, int depth, const char* extra = nullptr) {
    fWidth = width;
    fHeight = height;
    fSizes.insert(fSizes.begin(), {width, height});
    // -ac: the test's own unprivileged user may connect; only the local socket listens.
    std::vector<std::string> words = {"Xvfb", "-nolisten", "tcp", "-ac", "-noreset"};
    for (size_t n = 0; n < fSizes.size(); ++n) {
      words.insert(words.end(), {"-screen", std::to_string(n),
                                 std::to_string(fSizes[n].first) + "x" + std::to_string(fSizes[n].second) + "x" +
                                     std::to_string(depth)});
    }
    if (extra != nullptr) words.insert(words.end(), {"-extension", extra});  // an extension the server goes without
    return Launch(words);
  }

  // Xorg with its dummy driver instead: a card for each head, the heads side
  // by side at 24 bits and joined by Xinerama into one screen, as a server
  // with several real cards joins them. Such a server has no RandR. False
  // with the reason when it cannot be started; Xorg takes a configuration
  // file of the test's own only from root.
  bool StartXinerama(const std::vector<std::pair<int, int>>& heads, std::string& why) {
    std::string cards, layout;
    for (size_t n = 0; n < heads.size(); ++n) {
      cards += DummyCard(n, heads[n], heads[n]);
      layout += "  Screen " + std::to_string(n) + " \"screen" + std::to_string(n) + "\"" +
                (n == 0 ? std::string() : " RightOf \"screen" + std::to_string(n - 1) + "\"") + "\n";
    }
    return StartXorg(cards, layout, true, heads, why);
  }

  // Xorg with one dummy card whose RandR outputs (DUMMY0, DUMMY1, ...) show
  // the heads side by side at the top, as a card with a monitor on each of
  // its connectors does; head n's mode is named "head<n>". False with the
  // reason when it cannot be started.
  bool StartOutputs(const std::vector<std::pair<int, int>>& heads, std::string& why) {
    std::pair<int, int> all = {0, 0};
    for (const auto& [width, height] : heads) all = {all.first + width, std::max(all.second, height)};
    if (!StartXorg(DummyCard(0, heads[0], all), "  Screen 0 \"screen0\"\n", false, heads, why)) return false;
    // The card shows the first head once it starts; each head gets its mode and its place.
    int x = 0;
    for (size_t n = 0; n < heads.size(); ++n) {
      const auto [width, height] = heads[n];
      const std::string mode = "head" + std::to_string(n), output = "DUMMY" + std::to_string(n);
      if (!Xrandr("--newmode " + mode + " " + Modeline(width, height)) || !Xrandr("--addmode " + output + " " + mode) ||
          !Xrandr("--output " + output + " --mode " + mode + " --pos " + std::to_string(x) + "x0")) {
        why = "xrandr could not show " + output + " at " + std::to_string(width) + "x" + std::to_string(height);
        return false;
      }
      x += width;
    }
    return true;
  }

  // xrandr's words for a mode of that size and rate, with the least blanking the dummy card takes.
  static std::string Modeline(int width, int height, int hertz = 60) {
    char line[128];
    std::snprintf(line, sizeof line, "%.3f %d %d %d %d %d %d %d %d", double(width + 24) * double(height + 3) * hertz / 1e6,
                  width, width + 8, width + 16, width + 24, height, height + 1, height + 2, height + 3);
    return line;
  }

  // Runs xrandr on this server with the arguments; true when it succeeds.
  bool Xrandr(const std::string& arguments) const {
    return RunBounded("DISPLAY=" + fName + " xrandr " + arguments + " >/dev/null 2>&1");
  }

  // Before Start: one more X screen, a root window of its own, as a server
  // that drives its monitors as separate screens has.
  void AddScreen(int width, int height) { fSizes.emplace_back(width, height); }
  // The screen that the calls below look at, draw on and send to: the
  // first unless told.
  void LookAt(int screen) {
    fScreen = screen;
    fWidth = fSizes[size_t(screen)].first;
    fHeight = fSizes[size_t(screen)].second;
  }

  // Ends the server at once, as a crash would; the test's own connection goes first.
  void Kill() {
    if (fDisplay != nullptr) XCloseDisplay(fDisplay);
    fDisplay = nullptr;
    if (fServer > 0) {
      kill(fServer, SIGKILL);
      waitpid(fServer, nullptr, 0);
    }
    fServer = -1;
  }

  // Stops or continues the server (SIGSTOP, SIGCONT), as a debugger or the shell's job control would.
  void Signal(int signal) const {
    if (fServer > 0) kill(fServer, signal);
  }

  ~XServer() {
    if (fServer > 0) kill(fServer, SIGCONT);  // a stopped server neither answers nor ends
    if (fDisplay != nullptr) XCloseDisplay(fDisplay);
    if (fServer > 0) End();
    if (!fFolder.empty()) {
      std::remove((fFolder + "/xorg.conf").c_str());
      std::remove((fFolder + "/Xorg.log").c_str());
      rmdir(fFolder.c_str());
    }
  }

  [[nodiscard]] const std::string& Name() const { return fName; }
  [[nodiscard]] pid_t Process() const { return fServer; }
  [[nodiscard]] ::Display* Connection() const { return fDisplay; }
  [[nodiscard]] ::Window Root() const { return RootWindow(fDisplay, fScreen); }
  [[nodiscard]] int Width() const { return fWidth; }
  [[nodiscard]] int Height() const { return fHeight; }

  // The desktop: a picture whose colour tells every pixel's place.
  static uint32_t DesktopColour(int x, int y) {
    return uint32_t((x * 5) & 255) << 16 | uint32_t((y * 3) & 255) << 8 | uint32_t(64 + ((x + y) & 127));
  }

  // On an 8-bit server: a desktop of 144 colours of the platform's colour
  // cube, which the server's colour map has room for (Xvfb's has 183 cells free).
  static constexpr uint32_t kCubeGreens[] = {0, 102, 153, 255};
  static uint32_t CubeColour(int red, int green, int blue) {
    return uint32_t(red * 51) << 16 | kCubeGreens[green] << 8 | uint32_t(blue * 51);
  }
  static uint32_t CubeDesktopColour(int x, int y) { return CubeColour(x / 3 % 6, y / 2 % 4, (x + y) / 5 % 6); }
  static std::vector<uint32_t> CubeDesktopColours() {
    std::vector<uint32_t> colours;
    for (int red = 0; red < 6; ++red)
      for (int green = 0; green < 4; ++green)
        for (int blue = 0; blue < 6; ++blue) colours.push_back(CubeColour(red, green, blue));
    return colours;
  }

  void PaintDesktop(uint32_t (*colour)(int, int) = DesktopColour) {
    Pixmap pixmap = XCreatePixmap(fDisplay, Root(), unsigned(fWidth), unsigned(fHeight),
                                  unsigned(DefaultDepth(fDisplay, fScreen)));
    XImage* image = XGetImage(fDisplay, pixmap, 0, 0, unsigned(fWidth), unsigned(fHeight), AllPlanes, ZPixmap);
    for (int y = 0; y < fHeight; ++y)
      for (int x = 0; x < fWidth; ++x) XPutPixel(image, x, y, ToPixel(colour(x, y)));
    GC gc = XCreateGC(fDisplay, pixmap, 0, nullptr);
    XPutImage(fDisplay, pixmap, gc, image, 0, 0, 0, 0, unsigned(fWidth), unsigned(fHeight));
    XSetWindowBackgroundPixmap(fDisplay, Root(), pixmap);
    XClearWindow(fDisplay, Root());
    XFreeGC(fDisplay, gc);
    XDestroyImage(image);
    XFreePixmap(fDisplay, pixmap);
    XSync(fDisplay, False);
  }

  // The screen as 0xRRGGBB values, row by row; its top-left part where the
  // root is made smaller than the server started with.
  std::vector<uint32_t> Screenshot() { return Screenshot(fWidth, fHeight); }
  std::vector<uint32_t> Screenshot(int width, int height) {
    if (Indexed()) ReadColourMap();
    XImage* image = XGetImage(fDisplay, Root(), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = FromPixel(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  }

  // On an 8-bit server: takes every cell of the colour map still free as
  // the test's own, writable by it alone, and stores the colours in them
  // over and over; the map is full afterwards. False when it had no room
  // for each colour once.
  bool TakeEveryFreeColourCell(const std::vector<uint32_t>& colours) {
    const Colormap map = DefaultColormap(fDisplay, fScreen);
    std::vector<XColor> cells;
    for (unsigned long pixel = 0; XAllocColorCells(fDisplay, map, False, nullptr, 0, &pixel, 1);) {
      const uint32_t rgb = colours[cells.size() % colours.size()];
      XColor cell{};
      cell.pixel = pixel;
      cell.red = uint16_t((rgb >> 16 & 255) * 257);
      cell.green = uint16_t((rgb >> 8 & 255) * 257);
      cell.blue = uint16_t((rgb & 255) * 257);
      cell.flags = DoRed | DoGreen | DoBlue;
      cells.push_back(cell);
      fCells.emplace(rgb, pixel);
    }
    XStoreColors(fDisplay, map, cells.data(), int(cells.size()));
    XSync(fDisplay, False);
    return cells.size() >= colours.size();
  }

  // The top-level window with that name, or 0.
  ::Window FindWindow(const char* name) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(fDisplay, Root(), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        if (WindowName(children[i]) == name) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // The attributes of the shown top-level windows with that name, bottom to top.
  std::vector<XWindowAttributes> ShownWindowsNamed(const std::string& name) {
    std::vector<XWindowAttributes> shown;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(fDisplay, Root(), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (WindowName(children[i]) == name && Attributes(children[i], attributes) &&
            attributes.map_state == IsViewable) {
          shown.push_back(attributes);
        }
      }
      if (children != nullptr) XFree(children);
    }
    return shown;
  }

  // A window's attributes: false where it is gone by now, as a saver's
  // window is once its saver ends. That error must not end the test, as
  // Xlib's own handler would.
  bool Attributes(::Window window, XWindowAttributes& attributes) {
    return Quietly([&] { return XGetWindowAttributes(fDisplay, window, &attributes) != 0; });
  }
  // Its name; empty without one, or once it is gone.
  std::string WindowName(::Window window) {
    std::string name;
    Quietly([&] {
      char* title = nullptr;
      if (XFetchName(fDisplay, window, &title) == 0 || title == nullptr) return false;
      name = title;
      XFree(title);
      return true;
    });
    return name;
  }

  // The top-level window that holds the point, the topmost one; 0 when none does.
  ::Window FindWindowAt(int x, int y) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(fDisplay, Root(), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (Attributes(children[i], attributes) && attributes.map_state == IsViewable &&
            x >= attributes.x && y >= attributes.y && x < attributes.x + attributes.width &&
            y < attributes.y + attributes.height) {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // A plain window of one colour, mapped on top, and its id as hosts write it (0x hex).
  std::string MapWindow(int x, int y, int width, int height, unsigned long background) {
    const ::Window window = XCreateSimpleWindow(fDisplay, Root(), x, y, unsigned(width), unsigned(height), 0, 0,
                                                background);
    XMapRaised(fDisplay, window);
    XSync(fDisplay, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return id;
  }

  // `state`: the modifiers held, ShiftMask for an upper-case letter.
  void SendKey(::Window window, KeySym symbol, unsigned state = 0) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = fDisplay;
    event.xkey.window = window;
    event.xkey.root = Root();
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(fDisplay, symbol);
    event.xkey.same_screen = True;
    XSendEvent(fDisplay, window, True, KeyPressMask, &event);
    XSync(fDisplay, False);
  }

  void SendButton(::Window window) {
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = fDisplay;
    event.xbutton.window = window;
    event.xbutton.root = Root();
    event.xbutton.button = Button1;
    event.xbutton.x = 10;
    event.xbutton.y = 10;
    event.xbutton.same_screen = True;
    XSendEvent(fDisplay, window, True, ButtonPressMask, &event);
    XSync(fDisplay, False);
  }

  // Asks the window's client to close it, as a window manager's close button does.
  void SendClose(::Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(fDisplay, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(fDisplay, window, False, NoEventMask, &close);
    XSync(fDisplay, False);
  }

 private:
  // Starts the server the words name, told to write its display number
  // once it listens, and connects to it.
  // A dummy card, its monitor with one mode of the head's size, and the
  // screen that shows it, whose root may grow to `most`.
  static std::string DummyCard(size_t n, std::pair<int, int> head, std::pair<int, int> most) {
    const std::string card = "card" + std::to_string(n), monitor = "monitor" + std::to_string(n);
    return "Section \"Device\"\n  Identifier \"" + card + "\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
           "Section \"Monitor\"\n  Identifier \"" + monitor + "\"\n  HorizSync 1.0-1000.0\n  VertRefresh 1.0-200.0\n"
           "  Modeline \"mode\" " + Modeline(head.first, head.second) + "\nEndSection\n"
           "Section \"Screen\"\n  Identifier \"screen" + std::to_string(n) + "\"\n  Device \"" + card +
           "\"\n  Monitor \"" + monitor + "\"\n  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n"
           "    Modes \"mode\"\n    Virtual " + std::to_string(most.first) + " " + std::to_string(most.second) +
           "\n  EndSubSection\nEndSection\n";
  }

  // Xorg with the cards and the layout's screens, its root as wide as the
  // heads together; Xorg takes a configuration of the test's own only from root.
  bool StartXorg(const std::string& cards, const std::string& screens, bool xinerama,
                 const std::vector<std::pair<int, int>>& heads, std::string& why) {
    if (geteuid() != 0) {
      why = "Xorg takes the test's configuration only from root";
      return false;
    }
    char folder[] = "/tmp/zulp-xorg-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      why = "no folder for Xorg's configuration";
      return false;
    }
    fFolder = folder;
    const std::string config = std::string("Section \"ServerFlags\"\n") +
                               (xinerama ? "  Option \"Xinerama\" \"on\"\n" : "") +
                               "  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoAddGPU\" \"false\"\nEndSection\n" +
                               cards + "Section \"ServerLayout\"\n  Identifier \"layout\"\n" + screens + "EndSection\n";
    FILE* file = std::fopen((fFolder + "/xorg.conf").c_str(), "w");
    const bool written = file != nullptr && std::fputs(config.c_str(), file) >= 0;
    if ((file != nullptr && std::fclose(file) != 0) || !written) {
      why = "cannot write Xorg's configuration";
      return false;
    }
    fWidth = 0;
    fHeight = 0;
    for (const auto& [width, height] : heads) {
      fWidth += width;
      fHeight = std::max(fHeight, height);
    }
    fSizes = {{fWidth, fHeight}};
    if (!Launch({"Xorg", "-config", fFolder + "/xorg.conf", "-logfile", fFolder + "/Xorg.log", "-nolisten", "tcp", "-ac",
                 "-noreset"})) {
      why = "Xorg did not start: see " + fFolder + "/Xorg.log";
      fFolder.clear();  // kept for its log
      return false;
    }
    return true;
  }

  bool Launch(std::vector<std::string> words) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    words.insert(words.begin() + 1, {"-displayfd", std::to_string(pipeFds[1])});
    // The words are made before fork: the child of a process with threads
    // may only call what is safe after it.
    std::vector<const char*> pointers;
    for (const std::string& word : words) pointers.push_back(word.c_str());
    pointers.push_back(nullptr);
    const pid_t test = getpid();
    fServer = fork();
    if (fServer == 0) {
      close(pipeFds[0]);
      // Ended with the test program however it ends: Xlib ends it when the
      // server closes the test's own connection, and a server left running
      // would hold the test runner's output open until its timeout.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != test) _exit(127);
      execvp(pointers[0], const_cast<char* const*>(pointers.data()));
      _exit(127);
    }
    close(pipeFds[1]);
    // The server writes its display number once it listens: within ten seconds.
    std::string number;
    for (;;) {
      pollfd ready = {pipeFds[0], POLLIN, 0};
      char c = 0;
      if (poll(&ready, 1, 10000) <= 0 || read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(pipeFds[0]);
    if (number.empty()) return false;
    fName = ":" + number;
    fDisplay = XOpenDisplay(fName.c_str());
    return fDisplay != nullptr;
  }

  // The server ends from its main loop once it has noted SIGTERM. One that
  // comes just before the loop goes to sleep is noted too late: the server
  // sleeps on until its next event or timer, the screen saver's ten minutes
  // away. So it is sent again each second the server has not ended, and
  // after five seconds SIGKILL is.
  void End() {
    for (int look = 0; look < 250; ++look) {
      if (look % 50 == 0) kill(fServer, SIGTERM);
      if (waitpid(fServer, nullptr, WNOHANG) != 0) return;
      usleep(20000);
    }
    kill(fServer, SIGKILL);
    waitpid(fServer, nullptr, 0);
  }

  // Runs the query with the connection's errors ignored; what it answered.
  template <typename Query>
  bool Quietly(Query query) {
    XSync(fDisplay, False);
    const XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    const bool answered = query();
    XSync(fDisplay, False);
    XSetErrorHandler(previous);
    return answered;
  }

  // A TrueColor server's pixel is the channels put in their masks; an
  // 8-bit server's is an entry of its colour map.
  [[nodiscard]] bool Indexed() const { return DefaultVisual(fDisplay, fScreen)->c_class == PseudoColor; }

  unsigned long ToPixel(uint32_t rgb) {
    if (Indexed()) {
      if (const auto known = fCells.find(rgb); known != fCells.end()) return known->second;
      XColor cell{};
      cell.red = uint16_t((rgb >> 16 & 255) * 257);
      cell.green = uint16_t((rgb >> 8 & 255) * 257);
      cell.blue = uint16_t((rgb & 255) * 257);
      EXPECT_TRUE(XAllocColor(fDisplay, DefaultColormap(fDisplay, fScreen), &cell))
          << "no room for " << std::hex << rgb;
      fCells.emplace(rgb, cell.pixel);
      return cell.pixel;
    }
    Visual* visual = DefaultVisual(fDisplay, fScreen);
    auto place = [](unsigned long value, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && !((mask >> shift) & 1)) ++shift;
      const unsigned long maximum = mask >> shift;
      return (value * maximum / 255) << shift & mask;
    };
    return place(rgb >> 16 & 255, visual->red_mask) | place(rgb >> 8 & 255, visual->green_mask) |
           place(rgb & 255, visual->blue_mask);
  }
  // Each entry's colour as the map holds it now (clients may have added some).
  void ReadColourMap() {
    XColor entries[256];
    for (unsigned long pixel = 0; pixel < 256; ++pixel) entries[pixel].pixel = pixel;
    XQueryColors(fDisplay, DefaultColormap(fDisplay, fScreen), entries, 256);
    for (size_t pixel = 0; pixel < 256; ++pixel) {
      fColourMap[pixel] = uint32_t(entries[pixel].red >> 8) << 16 | uint32_t(entries[pixel].green >> 8) << 8 |
                          uint32_t(entries[pixel].blue >> 8);
    }
  }

  uint32_t FromPixel(unsigned long pixel) const {
    if (Indexed()) return fColourMap[pixel & 255];
    Visual* visual = DefaultVisual(fDisplay, fScreen);
    auto channel = [](unsigned long value, unsigned long mask) {
      if (mask == 0) return 0u;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      const unsigned long maximum = mask >> shift;
      return unsigned(((value & mask) >> shift) * 255 / maximum);
    };
    return channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 |
           channel(pixel, visual->blue_mask);
  }

  pid_t fServer = -1;
  std::string fName;
  ::Display* fDisplay = nullptr;
  std::vector<std::pair<int, int>> fSizes;  // of each screen
  std::string fFolder;                      // Xorg's configuration and log
  std::map<uint32_t, unsigned long> fCells;  // on an 8-bit server: the pixel of each colour drawn
  std::array<uint32_t, 256> fColourMap{};    // and the colour of each pixel, as last read
  int fScreen = 0;
  int fWidth = 0, fHeight = 0;
};
