// CKvPriceVolDistView: the price/volume distribution window. One symbol's
// traded volume of the session over price, as horizontal bars drawn by the
// pane container from a copy of the record's price-volume histogram, with
// an optional bid/ask bar, a popup reading the volume of a price row, the
// colour dialog and printing.
#pragma once

#include "qtplatform/canvas.h"
#include "chart/basicchart.h"
#include "chart/pane.h"
#include "winbase/windowstate.h"

#include <QString>
#include <QStringList>

class QPrinter;

class CKvPriceVolDistView : public KvCanvasView, public CKvWindowStateView {
 public:
  CKvPriceVolDistView();
  ~CKvPriceVolDistView() override;

  void OnInitialUpdate() override;
  void OnUpdate(KvView* sender, intptr_t hint) override;
  void SaveWindowState(WindowDescriptor* d) override;
  void RestoreWindowState(const WindowDescriptor* d) override;

  // Shows a symbol (the previous record is given back); 0 when no record
  // could be had.
  int SetSymbol(const QString& text);
  void UpdatePanes(int recalc, int resize, int invalidate, int update_now);
  // Prints black on white when the screen is black; the screen's colours
  // and candle sizes are left as they were.
  void OnPrint(KvDC& dc, const KvRect& printable, bool preview);
  bool PrintTo(QPrinter& printer);
  // The popup's first item for a point: "Volume <n>" on a row, else "Volume".
  QString VolumeText(int x, int y);

  // The lines that say how to fill the window while it shows no volume:
  // without a symbol, or before the symbol's first trade; empty otherwise.
  QStringList EmptyHint() const;

  mqt* Record() const { return m_record; }
  const pvd_record& Data() const { return m_data; }
  CPane& Panes() { return m_panes; }

 protected:
  void OnDraw(KvDC& dc) override;
  bool OnEraseBkgnd(KvDC& dc) override;
  void OnSize(int cx, int cy) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void map_commands();
  void copy_record();
  void draw_hint(KvDC& dc, const ChartSettings* s);
  ChartSettings* settings() const;

  mqt* m_record = nullptr;
  QString m_symbol;
  pvd_record m_data = {};
  CPane m_panes;
  uint32_t m_view_flags = 0;  // bit 3 printing
  KvRect m_client;
};
