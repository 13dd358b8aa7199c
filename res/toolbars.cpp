// Toolbars of the main frame, and the prompt texts of commands: the status
// text and, after "\n", the tool tip.
#include "res/commands.h"
#include "res/resource.h"

namespace {

// One row of the prompt table: a command id and its prompt text, with the status text and tool tip
// split by the "\n" inside the text.
struct Prompt {
  unsigned id;
  const char* text;
};

// kv_res_prompt scans this table from the top and returns the first match, so if an id were listed
// twice the later entry would never be seen. Entries for commands that are on no toolbar, such as
// ID_NEW_CHART, are still found by callers that ask for prompts directly.
const Prompt kPrompts[] = {
    {ID_FILE_NEW, "Create a new window\nNew"},
    {ID_FILE_OPEN, "Open a chart file\nOpen"},
    {ID_FILE_PRINT, "Print the active chart\nPrint"},
    {ID_ADVISOR_ACCOUNT, "Current advisor account in use\nAdvisor Acct"},
    {ID_HELP_ABOUT, "Show the program version\nAbout"},
    {ID_NEW_CHART, "Open a new Chart\nNew Chart"},
    {ID_SLF_FIRST_CHART, "Create new chart with first symbol in current SLFMap\nChart"},
    {ID_SLF_MAP, "Create new SLFMap chart from current SLF File\nSLFMap"},
    {ID_SLF_QUOTES, "Create new quotes chart with symbols from current SLF file\nQuotes"},
    {ID_SLF_HORSE_RACE,
     "Create new horse race chart with symbols from current SLF file\nHorse Race"},
    {ID_TIME_SALES, "Create new time & sales window\nTime&Sales"},
    {ID_PVD, "Create new Price Volume Distribution chart\nPVD"},
    {ID_UPDATE_DAILY,
     "Update daily charts of all symbols in current SLF file\nUpdate Daily Charts"},
    {ID_UPDATE_ALL_NOW, "Update data for all symbol files now\nUpdate"},
    {ID_QUOTE_COLLECTION, "Quote Collection ON/OFF\nQuote Collection On/Off"},
    {ID_ACCOUNT_UPDATES, "Request account updates\nAcct Updates"},
    {ID_PLAY_INIT, "Initialize playback\nInitialize"},
    {ID_PLAY_CLOSE, "Close playback\nClose"},
    {ID_PLAY_START, "Start playback\nStart"},
    {ID_PLAY_STOP, "Stop playback\nStop"},
    {ID_PLAY_REWIND, "Rewind and Clear Chart\nRewind"},
    {ID_PLAY_SKIP, "Skip playback data\nSkip"},
    {ID_PLAY_REALTIME, "Playback speed realtime\nRealtime"},
    {ID_PLAY_ACCELERATE, "Accelerate playback speed\nAccelerate"},
    {ID_PLAY_MAX, "Playback at max speed\nMax Speed"},
    {ID_SLF_COMBO, "Current symbol list file (SLF) in use\nSLF"},
    {ID_LINE_COLOR_COMBO, "Current line color in use\nLine Color"},
    {ID_LINE_STYLE_COMBO, "Currently selected line style\nLine Style"},
    {ID_DRAW_NONE, "Arrow mode\nArrow"},
    {ID_DRAW_HORIZONTAL, "Draw a horizontal line\nHorizontal Line"},
    {ID_DRAW_VERTICAL, "Draw a vertical line\nVertical Line"},
    {ID_DRAW_FINITE, "Draw a 2 point finite line\nFinite Line"},
    {ID_DRAW_RAY, "Draw a ray\nRay"},
    {ID_DRAW_INFINITE, "Draw a 2 point infinite line\nInfinite Line"},
    {ID_DRAW_FIBONACCI, "Draw Fibonacci lines\nFibonacci"},
    {ID_DRAW_CHANNEL, "Draw channel lines\nChannel"},
    {ID_DRAW_PARALLEL, "Draw a line parallel to the selected one\nParallel Line"},
};

// Turns a list of command ids into toolbar buttons, keeping their order. An id of 0 becomes a
// separator: it is not looked up and gets a null prompt. An id missing from kPrompts also gets
// null, because kv_res_prompt returns null for it.
std::vector<KvToolButton> buttons(std::initializer_list<unsigned> ids) {
  std::vector<KvToolButton> out;
  // Each id is passed twice, once as unsigned and once converted to int. For example {ID_FILE_NEW,
  // 0} gives two entries: the first carries "Create a new window\nNew", the second has id 0 and
  // null text.
  for (unsigned id : ids) out.push_back({id, int(id), id ? kv_res_prompt(id) : nullptr});
  return out;
}

}  // namespace

// Linear search over the static table. The returned pointer points into kPrompts, so it stays
// valid for the whole run. An unknown id gives null.
const char* kv_res_prompt(unsigned command_id) {
  for (const Prompt& p : kPrompts)
    if (p.id == command_id) return p.text;
  return nullptr;
}

// Builds the button list of a toolbar resource on each call. Any resource id not handled here
// gives an empty list.
std::vector<KvToolButton> kv_res_toolbar(int id) {
  switch (id) {
    case IDR_MAINFRAME:
      // The three zeros are separators, splitting the main bar into groups: file commands, chart
      // creation, updates, and print/help.
      return buttons({ID_FILE_NEW, ID_FILE_OPEN, 0, ID_SLF_FIRST_CHART, ID_SLF_MAP, ID_SLF_QUOTES,
                      ID_SLF_HORSE_RACE, ID_TIME_SALES, ID_PVD, 0, ID_UPDATE_DAILY,
                      ID_QUOTE_COLLECTION, ID_ACCOUNT_UPDATES, 0, ID_FILE_PRINT, ID_HELP_ABOUT});
    case IDR_PLAYBACK_BAR:
      return buttons({ID_PLAY_INIT, ID_PLAY_CLOSE, 0, ID_PLAY_START, ID_PLAY_STOP, ID_PLAY_REWIND,
                      ID_PLAY_SKIP, 0, ID_PLAY_REALTIME, ID_PLAY_ACCELERATE, ID_PLAY_MAX});
    case IDR_DRAW_BAR:
      return buttons({ID_LINE_COLOR_COMBO, ID_LINE_STYLE_COMBO, 0, ID_DRAW_NONE, ID_DRAW_HORIZONTAL,
                      ID_DRAW_VERTICAL, ID_DRAW_FINITE, ID_DRAW_RAY, ID_DRAW_INFINITE,
                      ID_DRAW_FIBONACCI, ID_DRAW_CHANNEL, ID_DRAW_PARALLEL});
    case IDR_SLF_BAR:
      // A bar of one entry whose id names the symbol-list combo; the advisor bar below is built
      // the same way.
      return buttons({ID_SLF_COMBO});
    case IDR_ADVISOR_BAR:
      return buttons({ID_ADVISOR_ACCOUNT});
    default:
      return {};
  }
}
