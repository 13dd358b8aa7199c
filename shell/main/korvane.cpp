// Starts Korvane: the Qt application object, then the shell's start-up,
// the message loop and the shut-down.
#include "platform/clock.h"
#include "settings/datadirs.h"
#include "data/cmdline.h"
#include "data/dates.h"
#include "qtplatform/app.h"
#include "res/resource.h"
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

// KORVANE_CLOCK="yyyymmdd hh:mm:ss" (UTC) starts the program's clock at
// that instant, from which it runs on: the user journeys drive a session
// at a chosen time of the market's day.
static void start_clock_from_environment() {
  const char* text = std::getenv("KORVANE_CLOCK");
  int date = 0, h = 0, m = 0, s = 0;
  if (!text || sscanf(text, "%d %d:%d:%d", &date, &h, &m, &s) != 4) return;
  if (!valid_date(date, 0)) return;
  kv_clock_start_at_utc_ms(date_to_seconds(date, h * 3600 + m * 60 + s) * 1000);
}

int main(int argc, char** argv) {
  start_clock_from_environment();
  KvApp app(argc, argv);  // takes Qt's own options out of argv; LC_NUMERIC back to "C"
  QApplication::setApplicationName(QStringLiteral("Korvane"));
  QApplication::setDesktopFileName(QStringLiteral("korvane"));
  kv_res_install();
  // What the installation brings (plug-ins, the defaults of a new data
  // root) lies beside the binary.
  snprintf(g_program_dir, sizeof g_program_dir, "%s",
           QCoreApplication::applicationDirPath().toUtf8().constData());
  app.setWindowIcon(kv_res_icon(IDR_MAINFRAME));

  char* command_line = join_command_line(argc, argv);
  int rc = 0;
  {
    CKvChartApp shell;
    bool running = shell.InitInstance(command_line);
    std::free(command_line);
    if (running) rc = app.exec();
    int exit_rc = shell.ExitInstance();
    if (!rc) rc = exit_rc;
  }
  return rc;
}
