// The default desktop services of the line editor and the alert overlay.
#include "chart/chartui.h"

#include "platform/services.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMetaObject>

#include <string>

namespace {

void default_post_notice(const char* text) {
  QCoreApplication* app = QCoreApplication::instance();
  // The text is copied so the queued call owns its own string after the caller's buffer is gone. A
  // null text becomes empty.
  std::string copy = text ? text : "";
  // With no application object, the box shows at once. Otherwise the call is queued to the
  // application object's thread and runs from its event loop.
  if (!app) {
    kv_message_box(copy.c_str(), "Korvane", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  QMetaObject::invokeMethod(
      app, [copy] { kv_message_box(copy.c_str(), "Korvane", MB_OK | MB_ICONEXCLAMATION); },
      Qt::QueuedConnection);
}

void default_move_pointer(int dy) {
  QPoint p = QCursor::pos();
  // Moves the cursor dy pixels down, or up for a negative dy, keeping its x.
  QCursor::setPos(p.x(), p.y() + dy);
}

chart_ui_services g_ui = {default_post_notice, default_move_pointer};

}  // namespace

// Installs new services, keeping the default for any member left null. It returns the services in
// use before, so a caller can put them back.
chart_ui_services chart_ui_install(const chart_ui_services& s) {
  chart_ui_services old = g_ui;
  g_ui.post_notice = s.post_notice ? s.post_notice : default_post_notice;
  g_ui.move_pointer = s.move_pointer ? s.move_pointer : default_move_pointer;
  return old;
}

void chart_post_notice(const char* text) {
  g_ui.post_notice(text);
}

void chart_move_pointer(int dy) {
  g_ui.move_pointer(dy);
}
