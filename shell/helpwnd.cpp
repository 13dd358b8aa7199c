// The program's own help window.
#include "shell/helpwnd.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

CKvHelpWindow::CKvHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // QTextBrowser resolves relative links from the current page's location.
  setObjectName(QStringLiteral("KorvaneHelp"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("help-browser")));
  m_browser = new QTextBrowser(this);
  // Links between the shipped pages open here; a web address goes to the
  // desktop's handler, as a page of the user's browser would.
  m_browser->setOpenExternalLinks(true);

  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* back = bar->addAction(QIcon::fromTheme(QStringLiteral("go-previous")),
                                 QStringLiteral("&Back"), m_browser, &QTextBrowser::backward);
  back->setShortcut(QKeySequence::Back);
  // Back and Forward start disabled; the browser's backwardAvailable and forwardAvailable signals
  // enable them as history builds up.
  back->setEnabled(false);
  QAction* forward = bar->addAction(QIcon::fromTheme(QStringLiteral("go-next")),
                                    QStringLiteral("&Forward"), m_browser, &QTextBrowser::forward);
  forward->setShortcut(QKeySequence::Forward);
  forward->setEnabled(false);
  // Contents does nothing until ShowPage has given it a page.
  bar->addAction(QIcon::fromTheme(QStringLiteral("go-home")), QStringLiteral("&Contents"), this,
                 [this] {
                   if (!m_contents.isEmpty()) m_browser->setSource(QUrl::fromLocalFile(m_contents));
                 });
  connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  // Every page change re-reads the document title into the window title.
  connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { update_title(); });
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(m_browser, 1);
  resize(720, 560);
  // Before any page is loaded the document title is empty, so the fallback title shows.
  update_title();
}

// Only owner's direct children are searched, and the first help window found is returned.
CKvHelpWindow* CKvHelpWindow::Find(const QWidget* owner) {
  if (owner)
    for (QObject* o : owner->children())
      if (auto* w = dynamic_cast<CKvHelpWindow*>(o)) return w;
  return nullptr;
}

// setSource emits sourceChanged, so the title follows the new page; showNormal undoes a minimised
// state, and raise and activateWindow bring the window in front.
void CKvHelpWindow::ShowPage(const QString& path, const QString& contents) {
  m_contents = contents;
  m_browser->setSource(QUrl::fromLocalFile(path));
  m_browser->setFocus();  // Tab goes from link to link, Enter follows one
  show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CKvHelpWindow::update_title() {
  // The pages' own titles name the program's help already.
  QString page = m_browser->documentTitle();
  setWindowTitle(page.isEmpty() ? QStringLiteral("Korvane Help") : page);
}
