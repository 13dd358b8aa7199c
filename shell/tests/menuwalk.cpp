/*
 * Gathers every command id a user can reach from the main frame into one flat list of
 * reached_command entries. Menus are walked first, then five named toolbars, then the accelerator
 * table. walk_menu recurses through submenus and extends a slash-separated path as it goes. The
 * list is not deduplicated, so one id appears once for each place it is found.
 */
#include "shell/tests/menuwalk.h"

#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "res/resource.h"
#include "shell/mainfrm.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// Depth first, and only leaf actions with a nonzero id are recorded. For example, "&File/" plus
// the item "E&xit" gives "&File/E&xit". menu_id is passed down unchanged, so nested items report
// the top menu's id.
void walk_menu(QMenu* menu, unsigned menu_id, const std::string& path,
               std::vector<reached_command>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    std::string text = a->text().toStdString();
    if (QMenu* sub = a->menu()) {
      walk_menu(sub, menu_id, path + text + "/", out);
      continue;
    }
    unsigned id = kv_action_id(a);
    if (!id) continue;
    reached_command c;
    c.id = id;
    c.source = reached_command::MENU;
    c.menu_id = menu_id;
    c.where = path + text;
    c.text = text;
    out.push_back(c);
  }
}

}  // namespace

std::vector<reached_command> walk_reachable_commands(KvMainFrame* frame) {
  std::vector<reached_command> out;
  // Submenus are indexed from 0 and the loop stops at the first index that returns null.
  for (unsigned menu_id : {0u, (unsigned)IDR_CHART})
    for (int i = 0; QMenu* m = frame->GetSubMenu(menu_id, i); i++)
      walk_menu(m, menu_id, m->title().toStdString() + "/", out);
  // A toolbar the frame does not hold is skipped. Buttons keep the default menu_id 0, and their
  // tooltip serves as the text.
  for (unsigned bar_id : {(unsigned)ID_MAIN_TOOLBAR, (unsigned)ID_SLF_BAR,
                          (unsigned)ID_PLAYBACK_BAR, (unsigned)ID_ADVISOR_BAR,
                          (unsigned)ID_DRAW_BAR}) {
    QToolBar* bar = frame->GetControlBar(bar_id);
    if (!bar) continue;
    for (QAction* a : bar->actions()) {
      unsigned id = kv_action_id(a);
      if (a->isSeparator() || !id) continue;
      reached_command c;
      c.id = id;
      c.source = reached_command::TOOLBAR;
      c.where = "toolbar " + bar->windowTitle().toStdString();
      c.text = a->toolTip().toStdString();
      out.push_back(c);
    }
  }
  // Key entries leave text empty; where is "key " followed by the key string.
  for (const KvAccel& k : kv_res_accelerators()) {
    reached_command c;
    c.id = k.id;
    c.source = reached_command::KEY;
    c.where = std::string("key ") + k.keys;
    out.push_back(c);
  }
  return out;
}
