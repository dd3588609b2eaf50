#include "toolkit_qt.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "drop_text.h"
#include "native_path_posix.h"

namespace {

// Text and QString are both UTF-16 and neither validates, so the units are copied
// as they are: a lone surrogate standing for a file-name byte must survive.
QString ToQString(TextView text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

Text ToText(const QString& string) {
  return Text(reinterpret_cast<const char16_t*>(string.constData()), static_cast<std::size_t>(string.size()));
}

QString Shown(const Text& text) { return ToQString(UpToFirstZero(text)); }

// Qt takes "[*]" in a window title for the place of its unsaved-changes mark and
// drops it; doubled, it stands for itself. File names do contain it.
QString TitleOf(const Text& text) {
  QString title = Shown(text);
  title.replace(QLatin1StringView("[*]"), QLatin1StringView("[*][*]"));
  return title;
}

// The path exactly as the file system spells it. QUrl::toLocalFile() would decode
// it as UTF-8 and lose every name that isn't; the percent-encoded bytes keep it.
Text PathOfFileUrl(const QUrl& url) {
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return TextOfNativePath(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A file on this machine by its full path: a file URL with no host or this
// machine's, and a path that can name a file, which one with a zero byte can't,
// and that stays one row.
bool IsLocalFileUrl(const QUrl& url) {
  const QString host = url.host();
  const QString path = url.path(QUrl::FullyEncoded);
  return url.isLocalFile() && (host.isEmpty() || host == QLatin1StringView("localhost")) && path.startsWith(u'/') &&
         !path.contains(QLatin1StringView("%00")) && !HoldsLineBreak(PathOfFileUrl(url));
}

// Files only, as a file manager offers them, and only to be copied.
bool IsFileDrop(const QDropEvent& drop) {
  const QMimeData* mime = drop.mimeData();
  if (!(drop.possibleActions() & Qt::CopyAction) || !mime || !mime->hasUrls()) return false;
  const QList<QUrl> urls = mime->urls();
  return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), IsLocalFileUrl);
}

Text DropText(const QMimeData& mime) {
  const QList<QUrl> urls = mime.urls();
  Text text;
  for (qsizetype i = 0; i < urls.size(); ++i) {
    if (i > 0) text.push_back(u'\n');
    text += PathOfFileUrl(urls[i]);
  }
  return text;
}

// The program's icon in the sizes scripts/make-icon draws, from the same picture
// as the Windows icon. The files are built into the program, so that the
// window shows it however the program was started, installed or from the
// build tree.
QIcon ProgramIcon() {
  QIcon icon;
  for (const char* size : {"16x16", "48x48", "256x256"}) {
    icon.addFile(QStringLiteral(":/hicolor/%1/apps/quimbly.png").arg(QLatin1StringView(size)));
  }
  return icon;
}

// A reply of the X server's, freed as xcb wants.
template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XReply<Reply> Own(Reply* reply) {
  return XReply<Reply>(reply, &std::free);
}

// Whether `window` is the one in front, as the X server has it at this moment;
// nothing where the platform is not X or the window manager doesn't say. Qt
// learns of a change only from the events it has dispatched, and takes a window
// for active until a while after it has lost the focus.
std::optional<bool> InFrontOnX(const QWidget& window) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !window.windowHandle()) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  if (!connection) return std::nullopt;  // the offscreen platform answers, without one
  const auto id = static_cast<xcb_window_t>(window.winId());
  static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
  const auto atom =
      Own(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr));
  const auto tree = Own(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE || !tree) return std::nullopt;
  const auto active = Own(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, tree->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!active || active->type != XCB_ATOM_WINDOW ||
      xcb_get_property_value_length(active.get()) != sizeof(xcb_window_t)) {
    return std::nullopt;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get())) == id;
}

// Hands out what the thread's event loop has for us; true when anything was dispatched.
bool Dispatch(QEventLoop::ProcessEventsFlags flags) {
  return QAbstractEventDispatcher::instance()->processEvents(flags);
}

// Ticks on a click anywhere in its strip, as the Windows check box does, not
// only over its box and caption.
class StripCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& at) const override { return rect().contains(at); }
};

}  // namespace

// The main window: its close button asks, and the loop decides.
class QtToolkit::Window final : public QWidget {
 public:
  explicit Window(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    onClose_();
  }

 private:
  std::function<void()> onClose_;
};

// Watches the widget that takes the drops and answers the drag itself: only
// while the toolkit `takesDrops`, and at every step of the drag, so that a drop
// welcome as it came is still refused once a pass has started.
class QtToolkit::DropFilter final : public QObject {
 public:
  DropFilter(QObject* target, std::function<bool()> takesDrops, std::function<void(Text)> onDrop)
      : QObject(target), takesDrops_(std::move(takesDrops)), onDrop_(std::move(onDrop)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    if (!IsFileDrop(*drop) || !takesDrops_()) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) onDrop_(DropText(*drop->mimeData()));
    return true;
  }

 private:
  std::function<bool()> takesDrops_;
  std::function<void(Text)> onDrop_;
};

// Qt has no asynchronous key state, so the presses and releases of the polled
// keys are followed as they pass through the application. A press counts only
// when the main window was active as it came: a key that closed a message box,
// or was typed into another window, must not act on the window however long it
// is held afterwards.
class QtToolkit::KeyTracker final : public QObject {
 public:
  explicit KeyTracker(std::function<bool()> windowActive) : windowActive_(std::move(windowActive)) {}

  // Every poll uses up the press, whether it `counts` or not.
  std::uint16_t Poll(Key key, bool counts) {
    State& state = key == Key::Escape ? escape_ : delete_;
    const bool pressed = std::exchange(state.pressedSincePoll, false);
    if (!counts || !state.down) return 0;
    return pressed ? kKeyPressedSinceLastPoll : 0x8000;
  }

 protected:
  // A key event can reach the filter more than once on its way up the widgets;
  // noting it is the same every time.
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    State* state = StateOf(key->key());
    if (!state || key->isAutoRepeat()) return false;
    state->down = type == QEvent::KeyPress && windowActive_();
    state->pressedSincePoll |= state->down;
    return false;
  }

 private:
  struct State {
    bool down = false;
    bool pressedSincePoll = false;
  };
  State* StateOf(int qtKey) {
    if (qtKey == Qt::Key_Escape) return &escape_;
    if (qtKey == Qt::Key_Delete) return &delete_;
    return nullptr;
  }
  std::function<bool()> windowActive_;
  State escape_;
  State delete_;
};

QtToolkit::QtToolkit()
    : keys_(std::make_unique<KeyTracker>([this] { return WindowIsActive(); })),
      core_([this](const Text& title) { ShowTitle(title); }) {
  qApp->installEventFilter(keys_.get());
}

QtToolkit::~QtToolkit() = default;

bool QtToolkit::OpenWindow(int width, int height, const Text& title) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  controls_.clear();
  window_ = std::make_unique<Window>([this] { core_.Queue(EventKind::CloseRequest); });
  // As the Win32 window: title bar, system menu, minimize and close, and no
  // maximize, since the size is fixed.
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
  window_->setWindowIcon(ProgramIcon());
  window_->setFixedSize(width, height);
  window_->setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(width, height), screen->availableGeometry()));
  SetWindowTitle(title);
  window_->show();
  window_->activateWindow();
  return true;
}

void QtToolkit::Place(int control, QWidget* widget, int x, int y, int width, int height) {
  widget->setGeometry(x, y, width, height);
  widget->show();  // the window is already showing, so children must be shown themselves
  controls_[control] = widget;
}

void QtToolkit::CreateList(int control, int x, int y, int width, int height) {
  auto* list = new QListWidget(window_.get());
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setTextElideMode(Qt::ElideMiddle);  // a row too long keeps its file name in view
  Place(control, list, x, y, width, height);
  list->setFocus();  // Down and Delete work at once
}

void QtToolkit::PlaceButton(int control, QAbstractButton* button, int x, int y, int width, int height) {
  QObject::connect(button, &QAbstractButton::clicked, window_.get(),
                   [this, control] { core_.Queue(EventKind::Control, control); });
  Place(control, button, x, y, width, height);
}

void QtToolkit::CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) {
  PlaceButton(control, new QPushButton(Shown(caption), window_.get()), x, y, width, height);
}

void QtToolkit::CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) {
  PlaceButton(control, new StripCheckBox(Shown(caption), window_.get()), x, y, width, height);
}

void QtToolkit::EnableFileDrops(int control) {
  QWidget* target = Find<QWidget>(control);
  if (!target) return;
  auto* filter = new DropFilter(
      target, [this] { return core_.TakesDrops(); },
      [this](Text paths) { core_.Queue(EventKind::Drop, -1, std::move(paths)); });
  const auto acceptThrough = [filter](QWidget* widget) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(filter);
  };
  acceptThrough(target);  // drops on its frame and scroll bars
  // A scrolling control such as the list shows its rows on a widget of its own.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) acceptThrough(area->viewport());
}

template <typename Widget>
Widget* QtToolkit::Find(int control) const {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : qobject_cast<Widget*>(found->second);
}

// Qt's xcb platform sends a title to the X server at once, so it is on screen
// although the work that follows may keep the event loop away for a while.
void QtToolkit::ShowTitle(const Text& title) {
  if (!window_) return;
  window_->setWindowTitle(TitleOf(title));
}

// The rows of a drop are appended right after its event is handed out; once
// they are in, at the next call for an event or a box, the list shows the last.
void QtToolkit::ShowLastRow() {
  if (filled_) std::exchange(filled_, nullptr)->scrollToBottom();
}

EventKind QtToolkit::WaitForEvent() {
  ShowLastRow();
  core_.SettleForWait();
  if (!core_.HasEvent()) Dispatch(QEventLoop::WaitForMoreEvents);
  return core_.HasEvent() ? core_.TakeQueued() : EventKind::Other;
}

EventKind QtToolkit::TakeEvent() {
  ShowLastRow();
  if (core_.HasEvent()) return core_.TakeQueued();
  if (!core_.Tick()) return EventKind::None;
  const bool dispatched = Dispatch(QEventLoop::AllEvents);
  if (core_.HasEvent()) return core_.TakeQueued();
  return dispatched ? EventKind::Other : EventKind::None;
}

int QtToolkit::LastEventControl() { return core_.LastControl(); }

Text QtToolkit::LastDropText() { return core_.LastDropText(); }

int QtToolkit::RowCount(int control) {
  const auto* list = Find<QListWidget>(control);
  return list ? list->count() : 0;
}

void QtToolkit::AppendRow(int control, const Text& row) {
  auto* list = Find<QListWidget>(control);
  if (!list) return;
  list->addItem(Shown(row));
  filled_ = list;
}

void QtToolkit::RemoveRow(int control, int row) {
  if (auto* list = Find<QListWidget>(control)) delete list->takeItem(row);
}

Text QtToolkit::RowText(int control, int row) {
  const auto* list = Find<QListWidget>(control);
  const QListWidgetItem* item = list ? list->item(row) : nullptr;
  return item ? ToText(item->text()) : Text();
}

int QtToolkit::SelectedRow(int control) {
  const auto* list = Find<QListWidget>(control);
  if (!list) return -1;
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void QtToolkit::SelectRow(int control, int row) {
  auto* list = Find<QListWidget>(control);
  if (!list) return;
  if (row >= 0 && row < list->count()) {
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  } else {
    list->selectionModel()->clear();  // the selection and the current row
  }
}

bool QtToolkit::IsChecked(int control) {
  const auto* button = Find<QAbstractButton>(control);
  return button && button->isChecked();
}

void QtToolkit::SetWindowTitle(const Text& title) { core_.SetTitle(title); }

void QtToolkit::ShowMessageBox(const Text& title, const Text& text) {
  ShowLastRow();
  core_.SettleForBox();
  // Owned by the main window, and so transient for it, only while it is in front:
  // a box that comes while the user works in another program doesn't pull the
  // main window up with it. Application-modal either way.
  QWidget* owner = WindowInFront() ? window_.get() : nullptr;
  QMessageBox box(QMessageBox::NoIcon, TitleOf(title), Shown(text), QMessageBox::Ok, owner);
  // Qt makes a dialog without an owner transient for the program's group leader,
  // and so for all its windows: a plain window is transient for none.
  if (!owner) {
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }
  box.setTextFormat(Qt::PlainText);  // a path is not markup
  box.exec();
  // A drag that entered the window during the pass and left it while the box
  // blocked it: Qt keeps no note of that leave, and would take the next drag for
  // the same one, never showing it to the list. It has left.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(window_->windowHandle(), &leave);
}

// Keys count only while the window is the active one: what is typed into another
// program, or into the message box, must not act on the window.
std::uint16_t QtToolkit::PollKey(Key key) { return keys_->Poll(key, WindowIsActive()); }

bool QtToolkit::WindowIsActive() const { return window_ && QApplication::activeWindow() == window_.get(); }

bool QtToolkit::WindowInFront() const {
  if (!window_) return false;
  return InFrontOnX(*window_).value_or(WindowIsActive());
}
