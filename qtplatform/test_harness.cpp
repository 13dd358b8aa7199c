/*
 * Drives widgets in tests as a user would: controls are found by id through kv_find_control and
 * get real clicks, key and mouse events, so their own handlers and signals run in a user's order.
 * Waiting spins the event loop and also sends deferred deletions. kv_when_modal polls from a timer
 * so a test can act inside the loop that DoModal runs. Each driver returns false when the control
 * is missing or unusable, or does not end in the asked state.
 */
#include "qtplatform/test_harness.h"

#include "qtplatform/app.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>

KvApp* kv_test_app() {
  static KvApp* app = nullptr;
  if (!app) {
    // Set only when unset, so a run on a real display can choose its own platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv are static because the application object keeps using them for its whole life.
    static int argc = 1;
    static char name[] = "korvane-test";
    static char* argv[] = {name, nullptr};
    // Message boxes and file dialogs stay with the services the test set up.
    app = new KvApp(argc, argv, false);
  }
  return app;
}

void kv_pump_events(int ms) {
  QElapsedTimer t;
  t.start();
  // A do-while, so even ms 0 processes what is pending once; deferred deletions are also sent, so
  // objects ended with deleteLater go away during the wait.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (t.elapsed() < ms);
}

bool kv_wait_until(const std::function<bool()>& pred, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  // The predicate is checked before any pumping, so an already true one returns at once; false
  // comes only after timeout_ms has passed.
  while (!pred()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool kv_click(QWidget* root, int id) {
  auto* b = qobject_cast<QAbstractButton*>(kv_find_control(root, id));
  if (!b || !b->isEnabled()) return false;
  b->click();
  return true;
}

static void send_key(QWidget* w, int key, const QString& text,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(w, &release);
}

bool kv_type(QWidget* root, int id, const QString& text) {
  QWidget* w = kv_find_control(root, id);
  QLineEdit* edit = qobject_cast<QLineEdit*>(w);
  // A drop-list combo has no line edit, so edit stays null and the call is refused.
  if (auto* c = qobject_cast<QComboBox*>(w)) edit = c->lineEdit();
  if (!edit || !edit->isEnabled()) return false;
  edit->setFocus();
  // Ctrl+A then Delete empties the field; each character is then sent as key 0 with its text,
  // which the edit inserts. The final text is compared, so a refused character gives false.
  send_key(edit, Qt::Key_A, QString(), Qt::ControlModifier);
  send_key(edit, Qt::Key_Delete, QString());
  for (QChar ch : text) send_key(edit, 0, QString(ch));
  return edit->text() == text;
}

// A left click, pressed and released, in the middle of the item's visible
// part (an item may be wider than the list).
static void click_item(QAbstractItemView* list, const QModelIndex& item) {
  list->scrollTo(item);
  QWidget* port = list->viewport();
  // The centre of the part inside the viewport: an item rect 0..400 wide in a 200-wide viewport is
  // clicked at x 100.
  QPoint at = list->visualRect(item).intersected(port->rect()).center();
  QPoint global = port->mapToGlobal(at);
  for (QEvent::Type type :
       {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The press reports the left button held and the release none; the move carries no button at
    // all.
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &e);
  }
}

bool kv_choose(QWidget* root, int id, int index) {
  QWidget* w = kv_find_control(root, id);
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (index < 0 || index >= c->count() || !c->isEnabled()) return false;
    // The list opens and the item is clicked: Qt's own code then closes the
    // list and sets the chosen item, in the order a user's click gives.
    c->showPopup();
    QAbstractItemView* list = c->view();
    if (!list || !list->isVisible()) return false;
    click_item(list, c->model()->index(index, c->modelColumn(), c->rootModelIndex()));
    if (list->isVisible()) c->hidePopup();  // the click was not taken
    return c->currentIndex() == index;
  }
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    // a list box takes the click as a user's, whose current row changes
    // before its selection does
    if (index < 0 || index >= l->count() || !l->isEnabled() || !l->isVisible()) return false;
    click_item(l, l->model()->index(index, 0));
    return l->currentRow() == index;
  }
  return false;
}

bool kv_set_check(QWidget* root, int id, bool checked) {
  auto* b = qobject_cast<QAbstractButton*>(kv_find_control(root, id));
  if (!b) return false;
  // Clicks only when the state differs, so no needless toggle is sent; a disabled button ignores
  // click and so gives false.
  if (b->isChecked() != checked) b->click();
  return b->isChecked() == checked;
}

void kv_when_modal(std::function<void(QWidget*)> fn) {
  // The timer has no parent and polls every 5 ms, firing only while an event loop runs, so it must
  // be set up before DoModal blocks.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    QWidget* m = QApplication::activeModalWidget();
    if (!m) return;
    // Stopped before fn runs, since fn may spin the event loop and the timer would otherwise call
    // it again on the same dialog.
    timer->stop();
    timer->deleteLater();
    fn(m);
  });
  timer->start();
}

bool kv_grab_png(QWidget* w, const QString& path) {
  return w && w->grab().save(path, "PNG");
}

bool kv_save_png(const QImage& image, const QString& path) {
  return image.save(path, "PNG");
}
