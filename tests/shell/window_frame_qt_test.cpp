// The Qt window as the X server holds it for a window manager: the buttons its
// frame may offer, the icon it is shown with and its title. Runs on the xcb
// platform with the display in DISPLAY, and skips without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit_qt.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The window's frame, as Motif's hints (which window managers still read) describe it.
constexpr unsigned long kHintsFunctions = 1 << 0, kHintsDecorations = 1 << 1;
constexpr unsigned long kFunctionAll = 1 << 0, kFunctionMinimize = 1 << 3, kFunctionMaximize = 1 << 4,
                        kFunctionClose = 1 << 5;
constexpr unsigned long kDecorAll = 1 << 0, kDecorTitle = 1 << 3, kDecorMenu = 1 << 4, kDecorMinimize = 1 << 5,
                        kDecorMaximize = 1 << 6;

// ARGB pixels alike as they are drawn: Qt's trip through premultiplied alpha
// changes the colour of faint pixels, but not what the colour times the alpha
// makes of them.
bool SamePixel(unsigned long shown, QRgb file) {
  const int alpha = static_cast<int>(shown >> 24 & 0xFF);
  if (std::abs(alpha - qAlpha(file)) > 1) return false;
  for (const int shift : {16, 8, 0}) {
    const int drawn = static_cast<int>(shown >> shift & 0xFF) * alpha / 255;
    const int wanted = static_cast<int>(file >> shift & 0xFF) * qAlpha(file) / 255;
    if (std::abs(drawn - wanted) > 2) return false;
  }
  return true;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

class QtWindowFrame : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // A loaded machine's X server may turn a connection away for a moment.
    QElapsedTimer clock;
    clock.start();
    while (!display_ && clock.elapsed() < 30000) {
      display_.reset(XOpenDisplay(nullptr));
      if (!display_) usleep(100000);
    }
    ASSERT_NE(display_, nullptr) << "no connection to " << std::getenv("DISPLAY");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    toolkit_ = std::make_unique<QtToolkit>();
    ASSERT_TRUE(toolkit_->OpenWindow(640, 480, u"Quimbly II 0.9b"));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) window_ = widget->winId();
    }
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    toolkit_.reset();
    application_.reset();
  }

  // The window's property `name` as 32-bit items, once the program has set it.
  std::vector<unsigned long> Property(const char* name) {
    const Atom atom = XInternAtom(display_.get(), name, False);
    std::vector<unsigned long> items;
    QElapsedTimer clock;
    clock.start();
    while (items.empty() && clock.elapsed() < 5000) {
      QApplication::processEvents();
      Atom type = None;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_.get(), window_, atom, 0, 1 << 22, False, AnyPropertyType, &type, &format, &count,
                             &left, &data) == Success &&
          data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib's way with format 32
        items.assign(longs, longs + count);
      }
      if (data) XFree(data);
    }
    return items;
  }

  // The window's name as the X server holds it now (_NET_WM_NAME, UTF-8).
  std::string NameOnTheServer() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_.get(), window_, XInternAtom(display_.get(), "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_.get(), "UTF8_STRING", False), &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8) {
      name.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return name;
  }

  std::unique_ptr<Display, DisplayCloser> display_;
  int argc_ = 3;
  char name_[16] = "window_frame", option_[16] = "-platform", platform_[8] = "xcb";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QtToolkit> toolkit_;
  unsigned long window_ = 0;
};

// As on Windows: a title bar, a system menu, minimize and close, no maximize;
// and its size is fixed (the smallest and largest sizes are its own).
TEST_F(QtWindowFrame, OffersMinimizeAndCloseButNoMaximizeAndKeepsItsSize) {
  const std::vector<unsigned long> hints = Property("_MOTIF_WM_HINTS");
  ASSERT_GE(hints.size(), 3u) << "no frame hints";
  const unsigned long flags = hints[0], functions = hints[1], decorations = hints[2];
  ASSERT_EQ(flags & (kHintsFunctions | kHintsDecorations), kHintsFunctions | kHintsDecorations);
  EXPECT_EQ(functions & (kFunctionAll | kFunctionMaximize), 0u) << std::hex << functions;
  EXPECT_EQ(functions & (kFunctionMinimize | kFunctionClose), kFunctionMinimize | kFunctionClose)
      << std::hex << functions;
  EXPECT_EQ(decorations & (kDecorAll | kDecorMaximize), 0u) << std::hex << decorations;
  EXPECT_EQ(decorations & (kDecorTitle | kDecorMenu | kDecorMinimize), kDecorTitle | kDecorMenu | kDecorMinimize)
      << std::hex << decorations;

  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display_.get(), window_, &size, &supplied));
  ASSERT_EQ(size.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(size.min_width, 640);
  EXPECT_EQ(size.min_height, 480);
  EXPECT_EQ(size.max_width, 640);
  EXPECT_EQ(size.max_height, 480);
}

// _NET_WM_ICON: width, height and ARGB pixels for each size in turn. Every size
// of the program's icon is there, pixel for pixel as the files hold it.
TEST_F(QtWindowFrame, ShowsTheProgramsIconInEachOfItsSizes) {
  const std::vector<unsigned long> icon = Property("_NET_WM_ICON");
  ASSERT_FALSE(icon.empty()) << "the window has no icon of its own";
  std::map<unsigned long, std::vector<unsigned long>> images;
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    const unsigned long width = icon[at], height = icon[at + 1], pixels = width * height;
    ASSERT_LE(at + 2 + pixels, icon.size()) << "a cut image";
    if (width == height) images[width].assign(icon.begin() + at + 2, icon.begin() + at + 2 + pixels);
    at += 2 + pixels;
  }
  for (const int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    const QString file = QStringLiteral(QUIMBLY_RESOURCES "/hicolor/%1x%1/apps/quimbly.png").arg(size);
    const QImage picture = QImage(file).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.width(), size) << file.toStdString();
    ASSERT_TRUE(images.count(size)) << "no " << size << "x" << size << " image";
    const std::vector<unsigned long>& shown = images[size];
    int differing = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) differing += !SamePixel(shown[y * size + x], picture.pixel(x, y));
    }
    EXPECT_EQ(differing, 0);
  }
}

// A pass sets the title and goes straight on to the file's work, which may run
// no event loop for a while: the title is on the X server without waiting for one.
TEST_F(QtWindowFrame, ATitleReachesTheServerWithoutTheEventLoop) {
  QElapsedTimer clock;
  clock.start();
  while (NameOnTheServer() != "Quimbly II 0.9b" && clock.elapsed() < 5000) QApplication::processEvents();
  ASSERT_EQ(NameOnTheServer(), "Quimbly II 0.9b");

  toolkit_->SetWindowTitle(u"/pages/caf\u00e9.htm");
  const std::string shown = "/pages/caf\xc3\xa9.htm";
  clock.restart();
  while (NameOnTheServer() != shown && clock.elapsed() < 5000) {
  }
  EXPECT_EQ(NameOnTheServer(), shown);
}

}  // namespace
