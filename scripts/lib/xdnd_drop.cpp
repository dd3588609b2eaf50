// Drops files onto an X window the way a file manager does (XDND, text/uri-list,
// copy action), for scripts that need a filled window without a desktop.
//   xdnd_drop WINDOW X Y FILE-URI...
// WINDOW is the window's title, or its id as 0x followed by hex digits (a window
// whose title keeps changing). X and Y are relative to the window.
// Exits 0 once the window took the drop; 3 when it refused the drag as it
// entered (XdndStatus not accepting), 4 when it refused the drop itself
// (XdndFinished not accepting); 1 when there is no such window or no answer.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kTaken = 0;
constexpr int kFailed = 1;
constexpr int kRefusedEntering = 3;
constexpr int kRefusedAtTheDrop = 4;

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, uriList;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        actionCopy(XInternAtom(d, "XdndActionCopy", False)),
        uriList(XInternAtom(d, "text/uri-list", False)) {}
};

// The window under `root` whose title is `title`, searched depth-first.
Window FindByTitle(Display* d, Window root, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, root, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return root;
  }
  Window parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindByTitle(d, children[i], title);
  if (children) XFree(children);
  return found;
}

// The window `name` names: by its id when it is one, else by its title.
Window WindowNamed(Display* d, Window root, const char* name) {
  char* end = nullptr;
  const unsigned long id = std::strncmp(name, "0x", 2) == 0 ? std::strtoul(name + 2, &end, 16) : 0;
  if (end && end != name + 2 && *end == '\0') return static_cast<Window>(id);
  return FindByTitle(d, root, name);
}

void Send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  const long data[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(d, target, False, NoEventMask, &event);
  XFlush(d);
}

// Hands the uri list to whoever asks for the drag's data.
void AnswerSelection(Display* d, const XSelectionRequestEvent& request, const Atoms& atoms, const std::string& uris) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uriList) {
    XChangeProperty(d, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(d, request.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s WINDOW X Y FILE-URI...\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::fprintf(stderr, "xdnd_drop: no display\n"), kFailed;
  const Atoms atoms(d);
  const Window root = DefaultRootWindow(d);
  const Window target = WindowNamed(d, root, argv[1]);
  if (!target) return std::fprintf(stderr, "xdnd_drop: no window %s\n", argv[1]), kFailed;
  std::string uris;
  for (int i = 4; i < argc; ++i) uris += std::string(argv[i]) + "\r\n";

  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, target, root, std::atoi(argv[2]), std::atoi(argv[3]), &x, &y, &child);

  Send(d, target, atoms.enter, static_cast<long>(source), 5L << 24, static_cast<long>(atoms.uriList), 0, 0);
  Send(d, target, atoms.position, static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
       static_cast<long>(atoms.actionCopy));
  // A drop that fails leaves the window, as a file manager's would, and its source
  // stays a moment, answering: a Qt window whose drag source vanished with the
  // leave judges the next drag, data unread, as it judged this one.
  const auto leave = [&](const char* why, int status) {
    Send(d, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
    std::fprintf(stderr, "xdnd_drop: %s\n", why);
    for (int waited = 0; waited < 50; ++waited) {
      while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionRequest) AnswerSelection(d, event.xselectionrequest, atoms, uris);
      }
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    return status;
  };
  const std::time_t deadline = std::time(nullptr) + 10;
  bool dropped = false;
  while (std::time(nullptr) < deadline) {
    if (!XPending(d)) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == SelectionRequest) AnswerSelection(d, event.xselectionrequest, atoms, uris);
    if (event.type != ClientMessage) continue;
    if (event.xclient.message_type == atoms.status && !dropped) {
      if (!(event.xclient.data.l[1] & 1)) return leave("refused (XdndStatus)", kRefusedEntering);
      if (static_cast<Atom>(event.xclient.data.l[4]) != atoms.actionCopy) {
        return leave("taken, but not as a copy", kFailed);
      }
      Send(d, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.xclient.message_type == atoms.finished) {
      // The drop is over; a target that did not take it says so here.
      const bool accepted = event.xclient.data.l[1] & 1;
      if (!accepted) std::fprintf(stderr, "xdnd_drop: refused (XdndFinished)\n");
      XCloseDisplay(d);
      return accepted ? kTaken : kRefusedAtTheDrop;
    }
  }
  return leave("no answer", kFailed);
}
