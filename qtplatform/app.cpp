/*
 * Sets up the window layer's application object. The constructor runs after QApplication's own
 * setup, puts numeric formatting back to "C", connects posted-message dispatch and, when asked,
 * installs the services. The destructor closes every document before the templates are destroyed.
 */
#include "qtplatform/app.h"

#include "qtplatform/frames.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/wnd.h"

#include <clocale>

void kv_reset_numeric_locale() {
  std::setlocale(LC_NUMERIC, "C");
}

KvApp::KvApp(int& argc, char** argv, bool install_services) : QApplication(argc, argv) {
  // Must come after QApplication's construction, which has taken the locale from the user's
  // environment.
  kv_reset_numeric_locale();
  kv_install_qt_dispatcher();
  if (install_services) kv_install_qt_services();
}

KvApp::~KvApp() {
  CloseAllDocuments();
  m_templates.clear();
}

KvApp* KvApp::instance() {
  return dynamic_cast<KvApp*>(QCoreApplication::instance());
}

void KvApp::AddDocTemplate(std::unique_ptr<KvDocTemplate> t) {
  m_templates.push_back(std::move(t));
}

void KvApp::CloseAllDocuments() {
  for (auto& t : m_templates) t->CloseAllDocuments();
}

// Stops at the first document whose SaveModified refuses, so documents after it are not asked.
bool KvApp::SaveAllModified() {
  for (auto& t : m_templates)
    for (KvDocument* d : t->documents())
      if (d->IsModified() && !d->SaveModified()) return false;
  return true;
}
