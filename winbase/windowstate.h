// What a view of a kind other than the chart lends the document of its
// window: its own state for page layouts and favourites, and (the symbol
// map) its symbol cells for the symbol-list save.  The document (every
// kind's document is the chart window's, chartwin/chartdoc.h) finds them on
// its first view by these interfaces; the market windows (windows/) derive
// from them without knowing that document.
#pragma once

#include <cstdint>

struct WindowDescriptor;

// A view of a kind other than the chart saves and restores its own state
// (list columns, map cells ...) through these; the document calls them for
// its first view.
class CKvWindowStateView {
 public:
  virtual ~CKvWindowStateView() = default;
  virtual void SaveWindowState(WindowDescriptor* d) = 0;
  virtual void RestoreWindowState(const WindowDescriptor* d) = 0;
};

// A view that holds symbol cells (the symbol map) lends them to the
// document's symbol-list save.
class CKvSymbolCellsView {
 public:
  virtual ~CKvSymbolCellsView() = default;
  // The cell's flags, its record's symbol and description (null without a
  // record); 1 for an index at or past the cells in use, else 0.
  virtual int GetCellInfo(int index, uint32_t* flags, const char** symbol,
                          const char** description) = 0;
  // Sorts by name before the list is written (by_name set), by the view's
  // own key afterwards.
  virtual void SortForSave(int by_name) = 0;
};
