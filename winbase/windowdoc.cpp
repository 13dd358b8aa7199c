// The document part page layouts and favourites see.
#include "winbase/windowdoc.h"

#include "data/chart.h"
#include "studies/study.h"
#include "appstate/chartstore.h"
#include "appstate/pagefile.h"
#include "qtplatform/frames.h"
#include "winbase/appservices.h"

#include <cstdlib>
#include <cstring>

CKvWindowDoc::CKvWindowDoc(int kind) {
  // The chart-like windows (the pane container draws the race and the
  // distribution, the map erases with the background) start from the
  // default template's colours and panes too.
  if (kind == KIND_CHART || kind == KIND_SLFMAP || kind == KIND_HORSE_RACE ||
      kind == KIND_PRICE_VOL_DIST) {
    // NewChartSettings hands back a heap record: its fields are copied and the record is deleted.
    ChartSettings* s = g_chart_store.NewChartSettings();
    m_settings = *s;
    delete s;
  }
  m_settings.window_kind = kind;
  // The destructor frees m_settings.items, so no items pointer copied from the template's record
  // is kept.
  m_settings.items = nullptr;
}

CKvWindowDoc::~CKvWindowDoc() {
  free_study_list(m_pending);
  free(m_settings.items);
}

// The previous pending list is freed before the new one is taken over.
void CKvWindowDoc::TakePendingStudies(StudyDef* list) {
  free_study_list(m_pending);
  m_pending = list;
}

int CKvWindowDoc::ChangeSymbol(const char* symbol, int mode) {
  (void)mode;
  // A null symbol clears the name; a longer one is cut to the field's size.
  snprintf(m_settings.symbol, sizeof m_settings.symbol, "%s", symbol ? symbol : "");
  return 0;  // no chart is loaded by this base
}

void CKvWindowDoc::FillWindowDescriptor(WindowDescriptor* d) {
  d->kind = Kind();
  QByteArray path = GetPathName().toUtf8();
  snprintf(d->path, sizeof d->path, "%s", path.constData());
  d->settings = m_settings;
  // The descriptor gets its own items block below, so the copied pointer is cleared first. It
  // stays null when item_count is outside 1..PAGE_ITEMS_MAX or there are no items.
  d->settings.items = nullptr;
  if (KvView* v = GetFirstView())
    if (KvChildFrame* f = v->GetParentFrame())
      f->SavePlacement(d->settings.normal_rect, &d->settings.show_cmd);
  int n = m_settings.item_count;
  if (n >= 1 && n <= PAGE_ITEMS_MAX && m_settings.items) {
    d->settings.items = malloc((size_t)n * PAGE_ITEM_SIZE);
    memcpy(d->settings.items, m_settings.items, (size_t)n * PAGE_ITEM_SIZE);
  }
  d->extra_count = m_extra_count;
  QByteArray extra = m_extra.toUtf8();
  snprintf(d->extra, sizeof d->extra, "%s", extra.constData());
  chart_rec* chart = ChartRecord();
  // A loaded chart lends its record's studies; before that, the pending list is lent.
  lend_descriptor_studies(d, chart ? &chart->studies : &m_pending);
}

void CKvWindowDoc::RestoreWindowDescriptor(const WindowDescriptor* d) {
  // The old items block is freed before the struct copy overwrites its pointer.
  free(m_settings.items);
  m_settings = d->settings;
  // The kind comes from the descriptor, not from the settings it carries.
  m_settings.window_kind = d->kind;
  m_settings.items = nullptr;
  int n = d->settings.item_count;
  if (n >= 1 && n <= PAGE_ITEMS_MAX && d->settings.items) {
    m_settings.items = malloc((size_t)n * PAGE_ITEM_SIZE);
    memcpy(m_settings.items, d->settings.items, (size_t)n * PAGE_ITEM_SIZE);
  }
  m_extra_count = d->extra_count;
  m_extra = QString::fromUtf8(d->extra);
  if (KvView* v = GetFirstView())
    if (KvChildFrame* f = v->GetParentFrame())
      f->RestorePlacement(d->settings.normal_rect, d->settings.show_cmd);
}

std::vector<CKvWindowDoc*> kv_window_docs(int kind) {
  std::vector<CKvWindowDoc*> out;
  CKvAppServices* app = kv_app_services();
  if (!app) return out;
  // Kind 0 takes every template from 1 to KIND_COUNT - 1; documents of a template that are not
  // CKvWindowDoc are skipped.
  for (int k = 1; k < KIND_COUNT; k++) {
    if (kind && k != kind) continue;
    if (KvDocTemplate* t = app->DocTemplate(k))
      for (KvDocument* d : t->documents())
        if (auto* w = dynamic_cast<CKvWindowDoc*>(d)) out.push_back(w);
  }
  return out;
}
