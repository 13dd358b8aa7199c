// The chart store: toggles, default chart template, favourites and the
// import list.
#include "appstate/chartstore.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/services.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/dates.h"
#include "data/debugtrace.h"
#include "data/lefield.h"
#include "data/statmsg.h"
#include "studies/study.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// The one store the program uses. Its destructor frees the favourite list and the import list.
CChartStore g_chart_store;
// Also serves as the dir text of the web entry that LoadImportList adds when the list comes up
// empty.
const char kImportWebName[] = "Download from Internet";

namespace {

// A nonzero flag also brings up the status window; zero only adds the message.
void status_msg(int flag, const char* text) {
  statmsg(nullptr, 0, text, nullptr, flag ? STATMSG_ADD | STATMSG_SHOW_WINDOW : STATMSG_ADD);
}

// Formats the error into a buffer the size of a path plus room for the cause, and adds it to the
// status messages without showing the window.
void report_file_error(const kv_file_error& err) {
  char text[KV_PATH_MAX + 120];
  kv_format_file_error(text, sizeof text, &err);
  status_msg(0, text);
}

}  // namespace

CChartStore::~CChartStore() {
  FreeFavorites();
  FreeImportList();
}

// ============================================================================
// Toggles
// ============================================================================

void CChartStore::ToggleAutoUpdate() {
  g_auto_update = !g_auto_update;
}
// Returns 0 or 1, whatever nonzero value the global holds.
int CChartStore::GetAutoUpdate() const {
  return g_auto_update != 0;
}
void CChartStore::ToggleContUpdate() {
  g_cont_update = !g_cont_update;
}
int CChartStore::GetContUpdate() const {
  return g_cont_update != 0;
}
int CChartStore::GetShowGridlines() const {
  return g_show_gridlines != 0;
}

// ============================================================================
// Default chart template
// ============================================================================

void CChartStore::ResetDefaultTemplate(int today) {
  // The favourite list is emptied here too, so no records from before survive a reset;
  // LoadFavorites fills it again.
  FreeFavorites();
  m_favorites = FavoriteFileHeader{};
  // A today of 0 takes the current date from today_date.
  default_chart_settings(&m_template, today ? today : today_date(0));
  // A second pane (the volume) opens under a price pane that keeps most
  // of the window: seven tenths.  With a third pane the studies of the
  // middle pane (RSI, MACD, stochastics) get three tenths under a price
  // pane of half the window, and the volume the last fifth; a fourth pane
  // takes a fifth from the price pane.
  m_template.saved_splits[0][0] = 0.7f;
  m_template.saved_splits[0][1] = 0.5f;
  m_template.saved_splits[1][1] = 0.8f;
  m_template.saved_splits[0][2] = 0.4f;
  m_template.saved_splits[1][2] = 0.6f;
  m_template.saved_splits[2][2] = 0.8f;
  g_settings_defaults.MktDays |= 0x3E;  // Monday to Friday
  // Sets the candle-size field of the preference flags to 1 and keeps every other bit.
  g_pref_flags = (g_pref_flags & ~PREF_CANDLE_SIZE_MASK) | (1u << PREF_CANDLE_SIZE_SHIFT);
}

ChartSettings* CChartStore::NewChartSettings() {
  // The template is copied whole, then the item pointer is cleared so the new chart never shares
  // or frees the template's items.
  ChartSettings* s = new ChartSettings(m_template);
  s->items = nullptr;
  // Three bits from bit 15 give a candle size of 0 to 7.
  s->candle_size = (int32_t)((g_pref_flags >> 15) & 7);
  // Ids start at 1 and rise by one per call: the first chart gets 1, the second 2.
  s->chart_id = m_next_chart_id++;
  if (s->flags & 0x20) {
    s->flags &= ~CS_FLAG_NO_PRICE_STUDIES;
    s->flags |= CS_FLAG_HIDE_LABELS;
  }
  return s;
}

// ============================================================================
// Favourites
// ============================================================================

FavoriteRecord* parse_favorite_file(const uint8_t* data, size_t len) {
  // An image needs at least 24 + 1572 = 1596 bytes, the header and one descriptor;
  // read_descriptor_studies checks the study count against what follows.
  if (len < FAVORITE_HEADER_SIZE + WINDOW_DESCRIPTOR_SIZE) return nullptr;
  if (get_le16(data) != FAVORITE_VERSION) return nullptr;
  FavoriteRecord* f = new_descriptor();
  if (!f) return nullptr;
  decode_descriptor(data + FAVORITE_HEADER_SIZE, f);
  page_reader r{data, len, FAVORITE_HEADER_SIZE + WINDOW_DESCRIPTOR_SIZE};
  // A refused study block frees the record together with any studies read so far.
  if (!read_descriptor_studies(&r, f)) {
    free_descriptor(f);
    return nullptr;
  }
  // The default mark, the path and the changed mark are the running
  // program's, never the file's.
  f->flags = 0;
  f->path[0] = 0;
  f->use_changed = 0;
  f->settings.symbol[0] = 0;
  f->settings.item_count = 0;  // favourites carry no items
  return f;
}

int CChartStore::LoadFavorites() {
  // A second load replaces the list; its records are not leaked.
  FreeFavorites();
  m_favorites = FavoriteFileHeader{};
  char dir[KV_PATH_MAX];
  data_folder_path(dir, sizeof dir, KV_DIR_FAVORITE, nullptr);
  std::vector<kv_dir_entry> entries;
  kv_list_dir((std::string(dir) + "/*.fav").c_str(), &entries, nullptr);
  std::vector<std::string> names;
  for (const kv_dir_entry& e : entries) {
    if (e.is_dir) continue;
    // Drops the four characters of ".fav", which the listing pattern puts at the end of every
    // name.
    names.push_back(e.name.substr(0, e.name.size() - 4));
  }
  // Case-insensitive order. InsertFavorite places a record after every one with an equal or higher
  // use count, so favourites with the same count keep this alphabetical order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  bool found_default = false;
  for (const std::string& name : names) {
    if (g_option_flags & OPT_TRACE_CHARTSTORE) debug_trace("%s\n", name.c_str());
    std::string path = std::string(dir) + "/" + name + ".fav";
    std::string image;
    kv_file_error err{};
    // An unreadable file is reported and skipped; one that parses to null is skipped without a
    // message.
    if (!kv_read_file(path.c_str(), &image, &err)) {
      report_file_error(err);
      continue;
    }
    FavoriteRecord* f = parse_favorite_file((const uint8_t*)image.data(), image.size());
    if (!f) continue;
    snprintf(f->path, sizeof f->path, "%s", path.c_str());
    // The default is matched on the full path, so a setting that names a moved file matches
    // nothing.
    if (g_settings.DefaultFavorite[0] && path == g_settings.DefaultFavorite) {
      f->flags |= DESC_DEFAULT;
      found_default = true;
    }
    InsertFavorite(f);
  }
  // A default favourite that was not loaded is forgotten, so afterwards the setting names only a
  // loaded file or nothing.
  if (!found_default) g_settings.DefaultFavorite[0] = 0;
  // Always 1: a missing folder or bad files only give a shorter list.
  return 1;
}

int CChartStore::SaveFavorite(const ChartSettings* settings, const char* path, chart_rec* chart) {
  std::string image(FAVORITE_HEADER_SIZE, '\0');
  uint8_t* h = (uint8_t*)image.data();
  put_le16(h, FAVORITE_VERSION);
  // The count of the list at save time; the reader ignores it.
  put_le16(h + 2, (uint16_t)m_favorites.count);
  WindowDescriptor rec{};
  rec.kind = 1;
  rec.settings = *settings;
  rec.settings.items = nullptr;
  rec.settings.item_count = 0;
  {
    // The study list belongs to the live chart, so it is counted and encoded under the chart lock.
    // The stack descriptor only points at it and never frees it.
    kv_lock guard(g_chart_lock);
    rec.studies = chart ? chart->studies : nullptr;
    // study_count has to match the studies written behind the record, since the reader takes
    // exactly that many 224-byte blocks.
    for (StudyDef* s = rec.studies; s; s = s->next) rec.study_count++;
    uint8_t block[WINDOW_DESCRIPTOR_SIZE];
    encode_descriptor(&rec, block);
    image.append((const char*)block, sizeof block);
    write_descriptor_studies(&rec, &image);
  }
  // Use counts not yet written back go into their files first: the list
  // is read again from the files, and a favourite saved over gets a fresh
  // record.
  FlushFavorites();
  kv_file_error err{};
  // For example, "a.fav" is copied to "a.favbak" before it is replaced.
  std::string bak = std::string(path) + "bak";
  // With no old file there is nothing to copy. A failed backup stops the save before the target is
  // written, and the write goes through a temporary file.
  bool ok = !kv_file_exists(path) || kv_copy_file(path, bak.c_str(), 0, &err);
  if (ok) ok = kv_write_file_atomic(path, image.data(), image.size(), &err);
  if (!ok) {
    report_file_error(err);
    return 0;
  }
  // The list is rebuilt from the folder, so the new favourite lands in use-count order and the old
  // record of an overwritten file is dropped.
  FreeFavorites();
  LoadFavorites();
  if (favorites_reloaded) favorites_reloaded();
  return 1;
}

void CChartStore::FlushFavorites() {
  for (FavoriteRecord* f = m_favorites.head; f; f = f->next) {
    if (!f->use_changed) continue;
    // The mark is cleared before the file is read, so a favourite whose file is gone or short is
    // not tried again.
    f->use_changed = 0;
    std::string image;
    if (!kv_read_file(f->path, &image, nullptr) ||
        image.size() < FAVORITE_HEADER_SIZE + WINDOW_DESCRIPTOR_SIZE)
      continue;
    // Only the use count changes; the record keeps its file form (no path,
    // no default mark, no changed mark) and the studies behind it stay.
    uint8_t* rec = (uint8_t*)image.data() + FAVORITE_HEADER_SIZE;
    // In the descriptor layout of encode_descriptor, 1552 and 1554 hold use_count and use_changed;
    // the changed word is written back as 0.
    put_le16(rec + 1552, (uint16_t)f->use_count);
    put_le16(rec + 1554, 0);
    kv_file_error err{};
    if (!kv_write_file_atomic(f->path, image.data(), image.size(), &err)) report_file_error(err);
  }
}

void CChartStore::InsertFavorite(FavoriteRecord* f) {
  FavoriteRecord** p = &m_favorites.head;
  while (*p && (*p)->use_count >= f->use_count) p = &(*p)->next;
  f->next = *p;
  *p = f;
  m_favorites.count++;
}

FavoriteRecord* CChartStore::RemoveFavorite(FavoriteRecord* f) {
  for (FavoriteRecord** p = &m_favorites.head; *p; p = &(*p)->next) {
    // A null f takes the first record; FreeFavorites empties the list this way.
    if (!f || *p == f) {
      FavoriteRecord* found = *p;
      *p = found->next;
      found->next = nullptr;
      m_favorites.count--;
      return found;
    }
  }
  return nullptr;
}

void CChartStore::FreeFavorites() {
  while (FavoriteRecord* f = RemoveFavorite(nullptr)) free_descriptor(f);
  m_favorites.count = 0;
}

FavoriteRecord* CChartStore::FindFavorite(int chart_id) const {
  for (FavoriteRecord* f = m_favorites.head; f; f = f->next)
    if (f->settings.chart_id == chart_id) return f;
  return nullptr;
}

// ============================================================================
// Import list
// ============================================================================

void encode_import_source(const ImportSource* s, uint8_t* p) {
  // Zeroing first leaves the link word and the unused bytes (12 to 15) as 0 in the file.
  memset(p, 0, IMPORT_SOURCE_SIZE);
  put_le16(p + 4, s->flags);
  put_le16(p + 6, (uint16_t)s->format);
  put_le16(p + 8, (uint16_t)s->slot);
  put_le16(p + 10, (uint16_t)s->order);
  put_le32(p + 16, (uint32_t)s->time_span);
  put_text_field(p + 20, s->dir, IMPORT_DIR_SIZE);
  put_text_field(p + 280, s->pattern, IMPORT_PATTERN_SIZE);
}

void decode_import_source(const uint8_t* p, ImportSource* s) {
  // Each text is cut at the last byte of its field, so a field with no terminator in the file
  // still ends inside the struct.
  memset(s, 0, sizeof *s);
  s->flags = get_le16(p + 4);
  s->format = (int16_t)get_le16(p + 6);
  s->slot = (int16_t)get_le16(p + 8);
  s->order = (int16_t)get_le16(p + 10);
  s->time_span = (int32_t)get_le32(p + 16);
  memcpy(s->dir, p + 20, IMPORT_DIR_SIZE);
  s->dir[IMPORT_DIR_SIZE - 1] = 0;
  memcpy(s->pattern, p + 280, IMPORT_PATTERN_SIZE);
  s->pattern[IMPORT_PATTERN_SIZE - 1] = 0;
}

std::string CChartStore::ImportPath() const {
  // A non-empty Import setting overrides the default file in the config folder.
  if (g_settings.Import[0]) return g_settings.Import;
  char path[KV_PATH_MAX];
  data_folder_path(path, sizeof path, KV_DIR_CONFIG, "Import.imp");
  return path;
}

int parse_import_list(const uint8_t* data, size_t len, CChartStore* store) {
  store->FreeImportList();
  ImportListHeader& h = store->ImportList();
  // A short image or another revision returns 0, after the list was already emptied;
  // LoadImportList then deletes the file.
  if (len < IMPORT_HEADER_SIZE || get_le16(data) != IMPORT_REVISION) return 0;
  int count = (int16_t)get_le16(data + 2);
  // The two enable words are kept even when the entries are refused below.
  h.web_enabled = (int32_t)get_le32(data + 8);
  h.file_enabled = (int32_t)get_le32(data + 12);
  // For example, a 36 + 412 byte image holds one entry, so a count of 2 returns 1 with an empty
  // list.
  if (count < 0 || (size_t)count > (len - IMPORT_HEADER_SIZE) / IMPORT_SOURCE_SIZE) {
    // Entries cut off: what was read is dropped.
    return 1;
  }
  for (int i = 0; i < count; i++) {
    ImportSource* s = CChartStore::NewImportSource();
    if (!s) break;
    decode_import_source(data + IMPORT_HEADER_SIZE + (size_t)i * IMPORT_SOURCE_SIZE, s);
    // AddImportSource clears this mark and drops entries marked removed unless they are the web
    // entry.
    s->flags |= IMPORT_NEW;
    store->AddImportSource(s);
  }
  return 1;
}

int CChartStore::LoadImportList() {
  FreeImportList();
  std::string path = ImportPath(), image;
  // A missing file is not an error: the list stays empty and gets the web entry below.
  if (kv_read_file(path.c_str(), &image, nullptr)) {
    if (!parse_import_list((const uint8_t*)image.data(), image.size(), this)) {
      kv_message_box("import.imp file has older revision #,\nFile will be deleted", "Korvane",
                     MB_OK);
      if (!kv_delete_file(path.c_str(), nullptr)) {
        std::string text = "Unable to delete\n" + path;
        kv_message_box(text.c_str(), "Korvane", MB_OK | MB_ICONSTOP);
        return 0;
      }
      // After the file is deleted the list is emptied again, so the web entry below is the only
      // one.
      FreeImportList();
    }
  }
  // Whenever the list is empty here, whether from a missing, deleted or entry-less file, it gets a
  // single web entry at order 0.
  if (!m_import.head) {
    ImportSource* web = NewImportSource();
    web->flags |= IMPORT_WEB;
    snprintf(web->dir, sizeof web->dir, "%s", kImportWebName);
    AddImportSource(web);
  }
  return 1;
}

int CChartStore::SaveImportList() {
  int ok = 1;
  // An unmodified list is not written, but the list is freed either way, so it must be loaded
  // again before it is used.
  if (m_import.flags & IMPORT_LIST_MODIFIED) {
    std::string image(IMPORT_HEADER_SIZE, '\0');
    uint8_t* h = (uint8_t*)image.data();
    put_le16(h, IMPORT_REVISION);
    // Entries are written in list order, each with the slot and order it holds now.
    put_le16(h + 2, (uint16_t)m_import.count);
    put_le32(h + 8, (uint32_t)m_import.web_enabled);
    put_le32(h + 12, (uint32_t)m_import.file_enabled);
    uint8_t rec[IMPORT_SOURCE_SIZE];
    for (ImportSource* s = m_import.head; s; s = s->next) {
      encode_import_source(s, rec);
      image.append((const char*)rec, sizeof rec);
    }
    std::string path = ImportPath();
    kv_file_error err{};
    if (kv_write_file_atomic(path.c_str(), image.data(), image.size(), &err)) {
      m_import.flags &= ~IMPORT_LIST_MODIFIED;
    } else {
      char cause[KV_PATH_MAX + 120];
      kv_format_file_error(cause, sizeof cause, &err);
      std::string text = "Can't create file " + path + "\n" + cause;
      kv_message_box(text.c_str(), "Korvane", MB_OK);
      ok = 0;
    }
  }
  FreeImportList();
  return ok;
}

void CChartStore::FreeImportList() {
  while (ImportSource* s = UnlinkImportSource(nullptr)) free(s);
  // The fresh header sets both enable words back to 1 and clears the modified mark.
  m_import = ImportListHeader{};
}

ImportSource* CChartStore::NewImportSource() {
  ImportSource* s = (ImportSource*)calloc(1, sizeof(ImportSource));
  // calloc leaves every other field zero, texts and link included.
  if (s) s->flags = IMPORT_NEW;
  return s;
}

ImportSource* CChartStore::AddImportSource(ImportSource* s) {
  // A removed entry that is not the web entry is freed and null comes back; the caller must not
  // touch s afterwards.
  if ((s->flags & IMPORT_REMOVED) && !(s->flags & IMPORT_WEB)) {
    free(s);
    return nullptr;
  }
  s->next = nullptr;
  ImportSource** p = &m_import.head;
  while (*p) p = &(*p)->next;
  *p = s;
  // Slot and order both take the entry's position at the end: the third entry added gets 2.
  s->slot = s->order = m_import.count++;
  s->flags &= ~IMPORT_NEW;
  return s;
}

ImportSource* CChartStore::UnlinkImportSource(ImportSource* s) {
  for (ImportSource** p = &m_import.head; *p; p = &(*p)->next) {
    if (!s || *p == s) {
      ImportSource* found = *p;
      *p = found->next;
      found->next = nullptr;
      m_import.count--;
      return found;
    }
  }
  return nullptr;
}

// The first entry with that order wins.
ImportSource* CChartStore::FindImportSource(int order) const {
  for (ImportSource* s = m_import.head; s; s = s->next)
    if (s->order == order) return s;
  return nullptr;
}

ImportSource* CChartStore::FindWebImportSource() const {
  for (ImportSource* s = m_import.head; s; s = s->next)
    if (s->flags & IMPORT_WEB) return s;
  return nullptr;
}

// Rebuilds the list in rising order from 0 to count-1 and sets each slot to its order: orders
// 2,0,1 become a list 0,1,2 with slots 0,1,2.
void CChartStore::RenumberImportList() {
  ImportSource *head = nullptr, **tail = &head;
  int n = m_import.count;
  for (int order = 0; order < n; order++) {
    ImportSource* s = FindImportSource(order);
    // An order that no entry holds is skipped, and a second entry with an order already taken
    // stays behind.
    if (!s) continue;
    // Unlinked by hand: the count stays that of the whole list.
    for (ImportSource** p = &m_import.head; *p; p = &(*p)->next)
      if (*p == s) {
        *p = s->next;
        break;
      }
    s->next = nullptr;
    s->slot = s->order;
    *tail = s;
    tail = &s->next;
    if (g_option_flags & OPT_TRACE_CHARTSTORE)
      debug_trace("Import=[%d, %d] %s\n", s->slot, s->order, s->dir);
  }
  // Entries whose order matched no position keep their place behind.
  *tail = m_import.head;
  m_import.head = head;
}
