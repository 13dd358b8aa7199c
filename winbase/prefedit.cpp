// Dates and times of day of the preference pages and set-up dialogs.
#include "winbase/prefedit.h"

#include "settings/settings.h"
#include "data/dates.h"

#include <QByteArray>
#include <QRegularExpression>

QString pref_date_text(int date) {
  // Styles outside 0 to 6 are shown as style 0.
  int style = g_date_style >= 0 && g_date_style <= 6 ? g_date_style : 0;
  char buf[16];
  // At most 11 characters of the formatted date are kept.
  return QString::fromLatin1(format_date(date, buf, style)).left(11);
}

int pref_read_date(const QString& text) {
  int date = parse_user_date(text.trimmed().toLatin1().constData());
  // The yyyymmdd result is split by division; a day past the month's end, such as the 31st of a
  // 30-day month, gives 0.
  int y = date / 10000, m = (date / 100) % 100, d = date % 100;
  if (y < 1900 || y > 2050 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return 0;
  return date;
}

int pref_read_time(const QString& text) {
  QByteArray t = text.trimmed().toLatin1();
  // Empty text returns -1 before parsing, so it stays apart from midnight (0).
  if (t.isEmpty()) return -1;
  return parse_time_of_day(t.constData());
}

bool pref_time_text_ok(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "^(\\d{1,2}(\\s*:\\s*\\d{1,2}){1,2}(\\s*[aApP][mM]?)?|\\d{1,6})$"));
  QString t = text.trimmed();
  return t.isEmpty() || form.match(t).hasMatch();
}

QString pref_time_text(int seconds) {
  if (seconds < 0) return QString();
  char buf[32];
  return QString::fromLatin1(format_time(seconds, buf));
}
