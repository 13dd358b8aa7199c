// Every command a user can reach from the main window: the items of its
// menus (the one without a window and the one of the windows), the buttons
// of its toolbars and its accelerator keys, each with where it is found.
#pragma once

#include <string>
#include <vector>

class KvMainFrame;

struct reached_command {
  enum Source { MENU, TOOLBAR, KEY };
  unsigned id = 0;
  Source source = MENU;
  unsigned menu_id = 0;  // MENU: the menu (0 without a window) it is part of
  std::string where;     // "&File/E&xit", "toolbar Main", "key Ctrl+N"
  std::string text;      // the item's text or the button's tip, "" for a key
};

// The menus as the frame built them (with the changes made since), the
// toolbars it holds and the accelerator table it was given.
std::vector<reached_command> walk_reachable_commands(KvMainFrame* frame);
