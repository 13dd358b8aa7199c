/*
 * Links documents, views and templates with raw pointers that each side clears when the other is
 * destroyed. OpenDocumentFile makes a document, frame and view through the template's factories,
 * attaches the view to both and then loads or creates the content. A document deletes itself
 * through OnCloseDocument when its last view is removed, unless it is already closing. A view's
 * destructor leaves its document, and a document's destructor leaves its template and nulls its
 * views' back pointers.
 */
#include "qtplatform/docview.h"

#include "qtplatform/app.h"
#include "qtplatform/frames.h"

#include <algorithm>

// ---- KvDocument --------------------------------------------------------------

KvDocument::~KvDocument() {
  if (m_template) {
    // Leaving the template's list keeps the template from reaching a deleted document.
    auto& v = m_template->m_docs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  for (KvView* view : m_views) view->m_document = nullptr;
}

void KvDocument::OnCloseDocument() {
  delete this;
}

void KvDocument::UpdateAllViews(KvView* sender, intptr_t hint) {
  // OnUpdate may add or remove views, which would change m_views during the loop.
  std::vector<KvView*> views = m_views;  // a view may go away while updating
  for (KvView* v : views)
    if (v != sender) v->OnUpdate(sender, hint);
}

void KvDocument::SetTitle(const QString& title) {
  m_title = title;
  // Every frame that shows a view of the document takes the new title.
  for (KvView* v : m_views)
    if (KvChildFrame* f = v->GetParentFrame()) f->setWindowTitle(title);
}

void KvDocument::add_view(KvView* v) {
  m_views.push_back(v);
  v->m_document = this;
}

void KvDocument::remove_view(KvView* v) {
  m_views.erase(std::remove(m_views.begin(), m_views.end(), v), m_views.end());
  v->m_document = nullptr;
  // m_closing makes the close happen once, and lets OpenDocumentFile's failure path delete the
  // document itself.
  if (m_views.empty() && !m_closing) {
    m_closing = true;
    OnCloseDocument();
  }
}

// ---- KvView ------------------------------------------------------------------

KvView::KvView(QWidget* parent) : QWidget(parent) {}

KvView::~KvView() {
  if (m_document) m_document->remove_view(this);
}

KvChildFrame* KvView::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* f = dynamic_cast<KvChildFrame*>(w)) return f;
  return nullptr;
}

// ---- KvDocTemplate -------------------------------------------------------------

KvDocTemplate::KvDocTemplate(unsigned resource_id, DocFactory doc, FrameFactory frame,
                             ViewFactory view)
    : m_resource_id(resource_id),
      m_doc(std::move(doc)),
      m_frame(std::move(frame)),
      m_view(std::move(view)) {}

KvDocTemplate::~KvDocTemplate() {
  // Documents still listed after closing have their back pointer cleared so their destructors do
  // not touch this template.
  CloseAllDocuments();
  for (KvDocument* d : std::vector<KvDocument*>(m_docs)) d->m_template = nullptr;
}

KvDocument* KvDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
  KvApp* app = KvApp::instance();
  KvMainFrame* main = app ? app->GetMainWnd() : nullptr;
  if (!main) return nullptr;
  // Added to m_docs before loading, so the failure path's delete removes it again through the
  // destructor.
  KvDocument* doc = m_doc();
  doc->m_template = this;
  m_docs.push_back(doc);
  KvChildFrame* frame = m_frame ? m_frame() : new KvChildFrame;
  unsigned style = WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
  // PreCreateWindow may clear the box bits, and only then are the title bar buttons removed.
  frame->PreCreateWindow(style);
  if (!(style & WS_MAXIMIZEBOX)) frame->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  if (!(style & WS_MINIMIZEBOX)) frame->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  KvView* view = m_view();
  doc->add_view(view);
  frame->attach_view(view);
  bool ok = path.isEmpty() ? doc->OnNewDocument() : doc->OnOpenDocument(path);
  if (!ok) {
    doc->m_closing = true;  // the frame's teardown must not close it twice
    delete frame;           // deletes the view, which leaves the document
    delete doc;
    return nullptr;
  }
  if (!path.isEmpty()) doc->SetPathName(path);
  main->AddChild(frame, visible);
  // Runs after the frame is shown in the main window and the document is loaded.
  view->OnInitialUpdate();
  if (!doc->GetTitle().isEmpty()) frame->setWindowTitle(doc->GetTitle());
  return doc;
}

KvView* KvDocTemplate::CreateView(KvDocument* doc) {
  // The view joins the document but no frame; a null view from the factory is returned as is.
  KvView* view = m_view();
  if (view) doc->add_view(view);
  return view;
}

void KvDocTemplate::CloseAllDocuments() {
  // A frame may hold several views of a document: each frame goes once,
  // and the documents go with their last views.
  std::vector<KvChildFrame*> frames;
  std::vector<KvView*> loose;
  // Frames and loose views are collected first, since each deletion changes the documents' view
  // lists and m_docs.
  for (KvDocument* d : m_docs)
    for (KvView* v : d->views()) {
      KvChildFrame* f = v->GetParentFrame();
      if (!f)
        loose.push_back(v);
      else if (std::find(frames.begin(), frames.end(), f) == frames.end())
        frames.push_back(f);
    }
  // Deleting a frame deletes its views, whose destructors remove them from the documents, and the
  // last view removed deletes the document.
  for (KvChildFrame* f : frames) delete f;
  for (KvView* v : loose) delete v;
}
