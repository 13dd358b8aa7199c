// CKvHeatMapView: the SLFMap window. One coloured cell per symbol of a
// symbol list (or of symbols typed or dropped in), coloured by the chosen
// change measure; the user sorts, marks, excludes, hides and deletes
// symbols, constrains the grid, shows mini charts, manages the symbols'
// alerts and asks for data updates of all of them.
#pragma once

#include "qtplatform/canvas.h"
#include "winbase/windowstate.h"
#include "windows/heatmaplayout.h"

#include <QString>

struct ChartSettings;

// Bits of the map in its settings' display flags (the flags word).
enum : uint32_t {
  MAP_FLAG_MINI_CHARTS = 1u << 11,
  MAP_ROWS_SHIFT = 12,     // 5 bits: fixed rows, 0 none
  MAP_COLUMNS_SHIFT = 17,  // 5 bits: fixed columns, 0 none
  MAP_FIELD_MASK = 0x1F,
  MAP_FIXED_MAX = 31,
};

class CKvHeatMapView : public KvCanvasView, public CKvWindowStateView, public CKvSymbolCellsView {
 public:
  CKvHeatMapView();
  ~CKvHeatMapView() override;

  void OnInitialUpdate() override;
  void OnUpdate(KvView* sender, intptr_t hint) override;
  void SaveWindowState(WindowDescriptor* d) override;
  void RestoreWindowState(const WindowDescriptor* d) override;
  int GetCellInfo(int index, uint32_t* flags, const char** symbol,
                  const char** description) override;
  void SortForSave(int by_name) override;

  // 1 added (or a deleted cell of the symbol taken again), 0 not: the text
  // is trimmed and must be 1-31 characters.
  int AddSymbol(const QString& text);
  void Sort(int key);
  // The constraint as the dialog sets it; 0 refused (a number of 32 or
  // more, or below 1 for the chosen mode).
  int SetConstraint(int mode, int rows, int columns);

  // Cell operations on a symbol (the first cell of it that is not deleted).
  void ExcludeSymbol(const char* symbol);
  void HideSymbol(const char* symbol);
  void DeleteSymbol(const char* symbol);
  void UnhideAll();
  void ClearAlerts(bool all);
  void RearmAlerts();
  void UpdateAll(unsigned command);

  CHeatMapLayout& Layout() { return m_layout; }
  HeatMapCell* Cells() { return m_cells; }
  int CellCount() const { return m_cell_count; }
  int ShownCount() const { return m_shown_count; }
  int Constraint() const { return m_constraint; }
  const QString& Typed() const { return m_typed; }
  const QString& Name() const { return m_name; }
  uint32_t ViewBit() const { return m_view_bit; }
  void SetPopupSymbol(const char* symbol);
  // The popup menu as it shows at a point of the client area.
  QMenu* BuildPopupMenu(int x, int y);

 protected:
  void OnDraw(KvDC& dc) override;
  void OnSize(int cx, int cy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum : uint32_t {
    STATE_CAPTURED = 0x1,
    STATE_TYPING = 0x2,
    STATE_LAYOUT = 0x4,
    STATE_CANDLE_MARK = 0x8,
  };
  void map_commands();
  void sort_command(int key);
  void relayout();
  HeatMapCell* popup_cell();
  void typed_changed();
  void erase_typed();
  int shown_in_use() const;
  ChartSettings* settings() const;
  void set_title(int balance, bool with_balance);

  QString m_name;
  uint32_t m_view_bit = 0;
  int m_cell_count = 0;
  int m_shown_count = 0;
  HeatMapCell m_cells[HEATMAP_CELLS_MAX];
  CHeatMapLayout m_layout;
  uint32_t m_state = STATE_LAYOUT;
  QString m_typed;
  int m_popup_cell = -1;
  QString m_popup_symbol;
  int m_constraint = HEATMAP_FREE;
  int m_balance = 0;
  bool m_balance_known = false;
};
