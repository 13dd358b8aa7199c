// The program's own help window.
//
// Help pages are HTML files of the Help folder; the user's browser shows
// them when one takes the page.  Where none does (a desktop without a web
// browser), CKvHelpWindow shows it: a QTextBrowser that reads the shipped
// pages and follows their links, with Back, Forward and Contents.  One
// window serves every help request; each request brings it forward on
// the page asked for.
#pragma once

#include <QWidget>

class QTextBrowser;
class QUrl;

class CKvHelpWindow : public QWidget {
 public:
  explicit CKvHelpWindow(QWidget* parent = nullptr);
  // The help window owned by owner, or null.
  static CKvHelpWindow* Find(const QWidget* owner);

  // Shows the page at path (a file of the Help folder) and raises the
  // window; contents is the page the Contents button goes to.
  void ShowPage(const QString& path, const QString& contents);
  QTextBrowser* Browser() const { return m_browser; }

 private:
  void update_title();
  QTextBrowser* m_browser;
  QString m_contents;
};
