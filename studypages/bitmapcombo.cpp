/*
 * A drop-list whose items are pictures rather than text. The constructor installs DrawItem as the
 * owner-draw callback for 14-pixel items. LoadLineStyles fills the caller's ten images and adds
 * one item per image. Each item's data holds only the address of its image, which DrawItem reads
 * back when painting.
 */
#include "studypages/bitmapcombo.h"

#include "res/resource.h"

#include <QPalette>

#include <algorithm>

CBitmapComboBox::CBitmapComboBox(QWidget* parent) : KvComboBox(false, parent) {
  SetOwnerDraw(14, [this](KvDC& dc, const KvRect& r, int index, bool selected) {
    DrawItem(dc, r, index, selected);
  });
  setMinimumWidth(80 + 24);
}

void CBitmapComboBox::LoadLineStyles(QImage bitmaps[10]) {
  for (int k = 0; k < 5; k++) {
    // Consecutive ids are paired: IDB_STYLE_0 + 2k goes to thin slot k and the next id to wide
    // slot 5+k, so for k=2 the ids at offsets 4 and 5 land in slots 2 and 7.
    bitmaps[k] = kv_res_bitmap(IDB_STYLE_0 + 2 * k);
    bitmaps[5 + k] = kv_res_bitmap(IDB_STYLE_0 + 2 * k + 1);
  }
  for (int k = 0; k < 10; k++) AddBitmap(&bitmaps[k]);
  SetCurSel(0);
}

int CBitmapComboBox::AddBitmap(const QImage* bitmap) {
  int i = AddString(QString());
  // Only the address is kept, so the caller's images must stay alive as long as the combo.
  if (i >= 0) SetItemData(i, reinterpret_cast<std::uintptr_t>(bitmap));
  return i;
}

void CBitmapComboBox::DrawItem(KvDC& dc, const KvRect& r, int index, bool selected) {
  QColor fill = palette().color(selected ? QPalette::Highlight : QPalette::Base);
  dc.FillSolidRect(r, kv_colorref(fill));
  // The background is filled before the index check, so an item with no valid index (such as -1)
  // still shows the plain fill.
  if (index < 0 || index >= GetCount()) return;
  auto* bitmap = reinterpret_cast<const QImage*>(GetItemData(index));
  if (!bitmap || bitmap->isNull()) return;
  // A plain copy of the picture from the item's corner; where the item is
  // wider the fill shows.
  int w = std::min(r.Width(), bitmap->width()), h = std::min(r.Height(), bitmap->height());
  dc.BitBlt(r.left, r.top, w, h, *bitmap, 0, 0);
}
