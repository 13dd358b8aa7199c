# The steps a user journey is written in: start Korvane, type, click menu
# items and buttons, take pictures, wait for windows and files.  Sourced by
# run_journey.sh, which has set up the display, the temporary home and the
# data root; a journey file defines `journey` and calls these.
#
# A new journey is a file NAME.journey in this folder with a function
# `journey`, for example
#     journey() {
#       kv_start
#       kv_new_window 2 Quotes || kv_fail "no Quotes window"
#       kv_menu "Trading/Manage Accounts..." && kv_dialog '^Trade Accounts$'
#       kv_shot accounts
#       kv_key Escape
#       kv_exit
#     }
# CMake finds it at the next configure and registers the test Journey.NAME.
# At hand: KV_ROOT (the data root), KV_PROFILE (the settings file), KV_OUT
# (pictures and logs), KV_BUILD (the build folder, for its tools).
#
# Every wait polls a condition up to a deadline; nothing waits a fixed time
# for the program.  A step that cannot go on ends the journey (kv_fail); a
# wrong result that leaves the rest worth running is noted (kv_note_fault)
# and fails the journey at its end, so one run shows every fault it meets.

KV_FAULTS=0
KV_PID=""
KV_RUNS=0
KV_STEP=0

# Times are the shell's own clock in microseconds (EPOCHREALTIME without
# its decimal point): a journey asks some thousand times.
kv_log() {
  local ms=$(((${EPOCHREALTIME//[!0-9]/} - KV_T0) / 1000))
  printf '[%4d.%01ds] %s\n' $((ms / 1000)) $((ms % 1000 / 100)) "$*" >&2
}

# Ends the journey with a picture of the screen as it was.
kv_fail() {
  kv_log "FAIL: $*"
  "$KV_LOOK" shot "$KV_OUT/failed.png" 2>/dev/null && kv_log "screen at the failure: $KV_OUT/failed.png"
  kv_log "windows: $("$KV_LOOK" windows 2>/dev/null | awk '{$1=""; print}' | paste -sd'|')"
  if [ -n "${xpid:-}" ] && ! kill -0 "$xpid" 2>/dev/null; then
    kv_log "the X server of the journey (Xvfb) had ended: $(tail -n 3 "$KV_OUT/xvfb.log" | paste -sd'|')"
  fi
  exit 1
}

kv_note_fault() {
  kv_log "FAULT: $*"
  KV_FAULTS=$((KV_FAULTS + 1))
}

kv_check() {  # kv_check DESCRIPTION COMMAND...: a fault unless the command succeeds
  local what=$1
  shift
  if "$@"; then kv_log "ok: $what"; else kv_note_fault "$what"; fi
}

# kv_wait SECONDS DESCRIPTION COMMAND...: polls the command until it succeeds.
kv_wait() {
  local limit=$1 what=$2
  shift 2
  local end=$((${EPOCHREALTIME//[!0-9]/} + limit * 1000000))
  while ! "$@"; do
    [ "${EPOCHREALTIME//[!0-9]/}" -lt "$end" ] || return 1
    sleep 0.1
  done
  return 0
}

kv_must() {  # kv_must SECONDS DESCRIPTION COMMAND...: kv_wait or end the journey
  local limit=$1 what=$2
  kv_wait "$@" || kv_fail "$what: not within ${limit}s"
  kv_log "ok: $what"
}

# --- windows ---------------------------------------------------------------

kv_windows() { "$KV_LOOK" windows; }

# The id of the shown top-level window whose whole name matches the regular
# expression (the newest when several do); fails when there is none.
kv_window() {
  local id
  id=$(kv_windows | awk -v re="^($1)\$" '$6 == "normal" { n = $0; for (i = 1; i <= 6; i++) sub(/^[^ ]* /, "", n); if (n ~ re) id = $1 } END { if (id) print id; else exit 1 }') || return 1
  echo "$id"
}
kv_has_window() { kv_window "$1" >/dev/null; }
kv_no_window() { ! kv_window "$1" >/dev/null; }

kv_geometry() {  # kv_geometry ID: "X Y W H"
  kv_windows | awk -v id="$1" '$1 == id { print $2, $3, $4, $5; found = 1 } END { exit !found }'
}

# The program's main window: its largest normal window named Korvane...,
# larger than a message box of that name.
kv_main() {
  kv_windows | awk '$6 == "normal" && $7 ~ /^Korvane/ && $4 >= 600 && $5 >= 300 && $4 * $5 > best { best = $4 * $5; id = $1 }
                    END { if (id) print id; else exit 1 }'
}

kv_popups() { kv_windows | awk '$6 == "override"'; }
kv_no_popup() { [ -z "$(kv_popups)" ]; }

# Names of the normal windows other than the main window (message boxes,
# dialogs).
kv_other_windows() {
  local main
  main=$(kv_main) || main=none
  kv_windows | awk -v main="$main" '$6 == "normal" && $1 != main { n = $0; for (i = 1; i <= 6; i++) sub(/^[^ ]* /, "", n); print $1, n }'
}

# --- pictures --------------------------------------------------------------

# kv_shot NAME: the screen as $KV_OUT/NN-NAME.png, its path in KV_SHOT.
kv_shot() {
  KV_STEP=$((KV_STEP + 1))
  KV_SHOT=$(printf '%s/%02d-%s.png' "$KV_OUT" "$KV_STEP" "$1")
  "$KV_LOOK" shot "$KV_SHOT" || kv_fail "no picture of the screen"
  kv_log "picture: $KV_SHOT"
}

kv_scratch_shot() { "$KV_LOOK" shot "$KV_TMP/look.png" && echo "$KV_TMP/look.png"; }

# kv_ink PNG X Y W H: "COLOURS PERMILLE" of the rectangle.
kv_ink() { "$KV_LOOK" ink "$@"; }

# kv_shows PNG X Y W H MIN_PERMILLE: the rectangle is not blank (at least
# MIN_PERMILLE pixels in a thousand are drawn on its background).
kv_shows() {
  local png=$1 min=$6 got
  got=$("$KV_LOOK" ink "$png" "$2" "$3" "$4" "$5" | awk '{ print $2 }') || return 1
  [ "${got:-0}" -ge "$min" ]
}

# kv_read PNG X Y W H [CHARS]: the text of one line in the rectangle, as a
# reader sees it: the rectangle is blown up as black ink on white (kvlook
# glyphs) and read by tesseract as a single line made only of CHARS (by
# default the characters of numbers), spaces dropped.  The program's small
# unsmoothed fonts read right at one scale and not at another, each scale
# slipping on other letters: the text is read at three scales and the
# reading most of them give wins (the first scale's when all differ).  The
# rectangle should hold the one text and no rule or border: the journey
# computes it from the window's geometry and the row height.
kv_read() {
  local png=$1 chars=${6:-0123456789.,-+%} scale page
  command -v tesseract >/dev/null || kv_fail "tesseract is missing (scripts/deps.sh installs it)"
  KV_READS=$((${KV_READS:-0} + 1))
  for scale in 3 4 6; do
    page="$KV_TMP/read-$KV_READS-$scale.png"
    "$KV_LOOK" glyphs "$png" "$2" "$3" "$4" "$5" "$scale" "$page" || return 1
    # One thread: six journeys may read at once on a shared machine.
    OMP_THREAD_LIMIT=1 tesseract "$page" - --psm 7 --dpi 300 -c tessedit_char_whitelist="$chars" 2>/dev/null |
      tr -d ' \n\f'
    echo
  done | awk '{ n[$0]++; if (NR == 1) first = $0; if (n[$0] > best) { best = n[$0]; won = $0 } }
              END { print (best > 1 ? won : first) }'
}

# kv_same_number A B: two numbers read off the screen are equal (a reader
# may drop a trailing zero, "1001.0" for "1001.00"; thousands commas are
# ignored).
kv_same_number() {
  awk -v a="${1//,/}" -v b="${2//,/}" 'BEGIN { exit !(a ~ /^[-+]?[0-9.]+%?$/ && b ~ /^[-+]?[0-9.]+%?$/ && a + 0 == b + 0) }'
}

# kv_list_grid X Y W H: the grid of the list window in that box of the
# latest picture: KV_GRID_X the left edges of its columns and the right
# edge of the last (the header's separators, the first column starting at
# the list's frame, the last ending with the header's colour), KV_GRID_Y the lines under the header and under each
# row, down the first column's right end (where no text and no frame of a
# changed cell reaches).
kv_list_grid() {
  local x=$1 y=$2 w=$3 h=$4 dy w1
  KV_GRID_X=()
  for ((dy = 20; dy < 50; dy++)); do
    mapfile -t KV_GRID_X < <("$KV_LOOK" cols "$KV_SHOT" $((x + 5)) $((y + dy)) $((w - 10)) 1 | awk '$2 - $1 < 2 { print $1 }')
    [ "${#KV_GRID_X[@]}" -ge 3 ] && break
  done
  [ "${#KV_GRID_X[@]}" -ge 3 ] || return 1
  # The last column ends where the header's colour does: no separator
  # follows it.
  local end
  read -r end _ w1 _ < <("$KV_LOOK" span "$KV_SHOT" $((KV_GRID_X[-1] + 2)) $((y + dy)))
  KV_GRID_X=($((x + 4)) "${KV_GRID_X[@]}" $((end + w1)))
  mapfile -t KV_GRID_Y < <("$KV_LOOK" pixel "$KV_SHOT" $((KV_GRID_X[1] - 1)) $((y + dy)) $((h - dy)) |
    awk '{ r = substr($2, 1, 2); g = substr($2, 3, 2); b = substr($2, 5, 2) }
         r == g && g == b && r < "D8" && $1 > last + 2 { print $1; last = $1 }')
  [ "${#KV_GRID_Y[@]}" -ge 2 ]
}

# kv_cell_text COLUMN ROW: the text of a cell of the grid kv_list_grid
# found (both counted from 0, row 0 the first under the header), inside the
# frame a changed value gets.
kv_cell_text() {
  local x0=$((KV_GRID_X[$1] + 3)) x1=$((KV_GRID_X[$1 + 1] - 3))
  local y0=$((KV_GRID_Y[$2] + 2)) y1=$((KV_GRID_Y[$2 + 1] - 3))
  kv_read "$KV_SHOT" "$x0" "$y0" $((x1 - x0)) $((y1 - y0))
}

# kv_diff A.png B.png X Y W H: "PERMILLE X Y W H" (kvlook diff).
kv_diff() { "$KV_LOOK" diff "$@"; }

# The picture stops changing (a blinking text cursor aside).
kv_settle() {
  "$KV_LOOK" settle 10000 || kv_log "the screen kept changing for 10s"
}

# kv_changed PNG X Y W H [SECONDS]: waits until the screen differs from the
# picture in that rectangle by more than a text cursor; the box of the
# change in KV_BOX.
kv_changed() {
  KV_BOX=$("$KV_LOOK" change "$1" "$2" "$3" "$4" "$5" $((${6:-0} * 1000)))
}

# kv_wait_change SECONDS WHAT PNG X Y W H: waits for the screen to change in
# the rectangle, then for it to settle; a fault when nothing changed.
kv_wait_change() {
  local limit=$1 what=$2
  shift 2
  if kv_changed "$@" "$limit"; then
    kv_settle
    kv_log "ok: $what"
    return 0
  fi
  kv_note_fault "$what: the screen did not change within ${limit}s"
  return 1
}

# --- input -----------------------------------------------------------------

kv_focus() {  # kv_focus ID: keyboard focus to that window
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || kv_log "the focus did not go to window $1"
}
kv_key() { xdotool key --delay 60 "$@"; }
kv_type() { xdotool type --delay 60 "$1"; }
# kv_move X Y: the pointer to that spot.  mousemove --sync waits for the
# pointer to move, which a pointer already there never does (xdotool gives
# up after 15 s).
kv_move() { kv_pointer_at "$1" "$2" || xdotool mousemove --sync "$1" "$2"; }
kv_pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }
kv_click() {  # kv_click X Y [BUTTON]
  if kv_pointer_at "$1" "$2"; then
    xdotool click "${3:-1}"
  else
    xdotool mousemove --sync "$1" "$2" click "${3:-1}"
  fi
}

# kv_menu "View/Chart Type/OHLC": chooses the command in the main window's
# menu bar with the mouse, as a user does.  The menu bar's titles and each
# open menu's rows are found in the picture of the screen and matched to
# res/menus.cpp's list for the frame shown (the chart frame's bar has more
# titles than the empty frame's).  A greyed row is a fault: the menu is
# closed and kv_menu returns 1.
kv_menu() {
  local path=$1 frame shot idx
  local prefix="" rest=$path part kind y pop
  local top=${path%%/*}
  kv_open_bar_menu "$top" || kv_fail "no menu $top in the menu bar"
  frame=$KV_MENU_FRAME
  prefix=$top
  rest=${path#*/}
  local open=1
  while :; do
    kv_wait 5 "menu $prefix opens" kv_popup_count_is "$open" || kv_fail "menu $prefix did not open"
    pop=$(kv_popups | tail -n 1)
    read -r _ px py pw ph _ <<<"$pop"
    shot=$(kv_scratch_shot)
    part=${rest%%/*}
    # The menu's rows without the rules between them, and the list's
    # entries without its separators: the same count, row for entry.
    local rows entries n_rows n_entries
    rows=$("$KV_LOOK" rows "$shot" $((px + 3)) $((py + 3)) $((pw - 6)) $((ph - 6)) | awk '$1 == "item"')
    entries=$(kv_menu_list "$frame" "$prefix" | grep -v '^sep$')
    n_rows=$(echo "$rows" | grep -c .)
    n_entries=$(echo "$entries" | grep -c .)
    # Menus filled at run time (Window) may show more rows than listed.
    if [ "$n_rows" -lt "$n_entries" ]; then
      kv_fail "menu $prefix shows $n_rows rows where $n_entries are listed"
    fi
    idx=$(echo "$entries" | awk -v p="$part" '$0 == "item " p || $0 == "sub " p { print NR; exit }')
    [ -n "$idx" ] || kv_fail "no entry $part in menu $prefix"
    kind=$(echo "$entries" | sed -n "${idx}p" | cut -d' ' -f1)
    read -r _ y0 y1 dark < <(echo "$rows" | sed -n "${idx}p")
    y=$(((y0 + y1) / 2))
    if [ "$kind" = item ] && [ "$dark" -gt 110 ]; then
      kv_note_fault "$path is greyed"
      kv_shot "greyed-$(echo "$path" | tr -c 'A-Za-z0-9\n' '-')"
      kv_close_menus
      return 1
    fi
    kv_click $((px + pw / 3)) "$y"
    if [ "$kind" = item ]; then
      kv_wait 5 "the menu closes" kv_no_popup || { kv_note_fault "the menu stayed open after $path"; kv_close_menus; return 1; }
      kv_log "menu: $path"
      return 0
    fi
    prefix="$prefix/$part"
    rest=${rest#*/}
    open=$((open + 1))
  done
}

kv_popup_count_is() { [ "$(kv_popups | grep -c .)" -ge "$1" ]; }

# kv_open_bar_menu TITLE: clicks the title in the main window's menu bar;
# the frame whose menu bar shows (IDR_MAINFRAME or IDR_CHART) in
# KV_MENU_FRAME.  1 when the bar has no such title.
kv_open_bar_menu() {
  local top=$1 main shot bar titles idx by0 by1 wx wy ww wh ntitles x0 x1
  main=$(kv_main) || kv_fail "no main window for the menu $top"
  kv_focus "$main"
  read -r wx wy ww wh < <(kv_geometry "$main")
  shot=$(kv_scratch_shot) || kv_fail "no picture for the menu $top"
  # The bar is at the window's top.
  bar=$("$KV_LOOK" menubar "$shot" "$wx" "$wy" "$ww") || kv_fail "no menu bar at the top of the main window"
  read -r by0 by1 < <(echo "$bar" | head -n 1)
  titles=$(echo "$bar" | tail -n +2)
  ntitles=$(echo "$titles" | grep -c .)
  for KV_MENU_FRAME in IDR_MAINFRAME IDR_CHART; do
    [ "$(kv_menu_list "$KV_MENU_FRAME" "" | grep -c .)" = "$ntitles" ] && break
    KV_MENU_FRAME=""
  done
  [ -n "$KV_MENU_FRAME" ] || kv_fail "the menu bar shows $ntitles titles, which is no frame's menu bar"
  idx=$(kv_menu_list "$KV_MENU_FRAME" "" | awk -v t="$top" '$0 == "sub " t { print NR; exit }')
  [ -n "$idx" ] || return 1
  read -r x0 x1 < <(echo "$titles" | sed -n "${idx}p")
  kv_click $(((x0 + x1) / 2)) $(((by0 + by1) / 2))
}

# kv_menu_rows TITLE: opens the menu of the bar and lists its rows as
# "item Y0 Y1 DARKNESS" in KV_MENU_ROWS, the open menu's box in KV_PX
# KV_PY KV_PW KV_PH.  For menus the program fills while it runs (the
# favourites), whose rows res/menus.cpp does not list.
kv_menu_rows() {
  local pop shot
  kv_open_bar_menu "$1" || kv_fail "no menu $1 in the menu bar"
  kv_wait 5 "menu $1 opens" kv_popup_count_is 1 || kv_fail "menu $1 did not open"
  kv_settle
  pop=$(kv_popups | tail -n 1)
  read -r _ KV_PX KV_PY KV_PW KV_PH _ <<<"$pop"
  shot=$(kv_scratch_shot)
  KV_MENU_ROWS=$("$KV_LOOK" rows "$shot" $((KV_PX + 3)) $((KV_PY + 3)) $((KV_PW - 6)) $((KV_PH - 6)) | awk '$1 == "item"')
}

# kv_menu_row N: clicks the N-th row of the menu kv_menu_rows opened; 1
# (the menu closed) when it has fewer rows.
kv_menu_row() {
  local y0 y1
  if [ "$(echo "$KV_MENU_ROWS" | grep -c .)" -lt "$1" ]; then
    kv_close_menus
    return 1
  fi
  read -r _ y0 y1 _ < <(echo "$KV_MENU_ROWS" | sed -n "${1}p")
  kv_click $((KV_PX + KV_PW / 3)) $(((y0 + y1) / 2))
  kv_wait 5 "the menu closes" kv_no_popup || { kv_close_menus; return 1; }
}

kv_close_menus() {
  local i
  for i in 1 2 3 4; do
    kv_no_popup && return 0
    kv_key Escape
    kv_wait 2 "a menu closes" kv_popup_fewer "$(kv_popups | grep -c .)" || true
  done
  kv_no_popup || kv_fail "the menus do not close"
}
kv_popup_fewer() { [ "$(kv_popups | grep -c .)" -lt "$1" ]; }

kv_menu_list() {  # kv_menu_list FRAME PREFIX
  # Read from res/menus.cpp once a journey for each menu.
  local cached
  cached="$KV_TMP/menu-$1-$(printf '%s' "$2" | cksum | tr ' ' -)"
  [ -f "$cached" ] ||
    awk -v frame="$1" -v prefix="$2" -f "$KV_JOURNEYS/menu_items.awk" "$KV_SOURCE/res/menus.cpp" >"$cached"
  cat "$cached"
}

# --- the program -----------------------------------------------------------

# kv_start [ARGS...]: starts korvane and waits for its main window.  Start-up
# on a healthy data root shows no message box; each one shown is a fault,
# pictured and closed so the journey goes on.
kv_start() {
  KV_RUNS=$((KV_RUNS + 1))
  local log="$KV_OUT/korvane-run$KV_RUNS.log"
  "$KV_KORVANE" "$@" >"$log" 2>&1 &
  KV_PID=$!
  kv_must 60 "korvane starts (run $KV_RUNS)" kv_started
  kv_settle
  local other
  while other=$(kv_other_windows) && [ -n "$other" ]; do
    local id name
    read -r id name <<<"$(echo "$other" | head -n 1)"
    kv_note_fault "start-up showed the window \"$name\""
    kv_shot "start-up-message"
    kv_close_window "$id" "$name"
  done
  kv_settle
  kv_work_area
}

# The work area where the windows open: the rectangle of the colour at the
# main window's middle, while no window covers it (else the whole main
# window), in KV_AX KV_AY KV_AW KV_AH.
kv_work_area() {
  kv_main_geometry
  local shot
  shot=$(kv_scratch_shot) || kv_fail "no picture of the screen"
  read -r KV_AX KV_AY KV_AW KV_AH < <("$KV_LOOK" span "$shot" $((KV_WX + KV_WW / 2)) $((KV_WY + KV_WH / 2)))
  if [ "${KV_AW:-0}" -lt $((KV_WW / 2)) ] || [ "${KV_AH:-0}" -lt $((KV_WH / 2)) ]; then
    read -r KV_AX KV_AY KV_AW KV_AH <<<"$KV_WX $KV_WY $KV_WW $KV_WH"
  fi
  kv_log "the work area is at $KV_AX,$KV_AY size ${KV_AW}x$KV_AH"
}
# kv_close_window ID NAME: Escape (Cancel or Close of a dialog, OK of a
# message box with one button), else Enter.
kv_close_window() {
  kv_focus "$1"
  kv_key Escape
  kv_wait 5 "\"$2\" closes" kv_window_gone "$1" && return 0
  kv_focus "$1"
  kv_key Return
  kv_wait 5 "\"$2\" closes" kv_window_gone "$1" || kv_fail "\"$2\" closes neither on Escape nor on Enter"
}

kv_started() {
  kill -0 "$KV_PID" 2>/dev/null || kv_fail "korvane ended during start-up: $(tail -n 5 "$KV_OUT/korvane-run$KV_RUNS.log")"
  kv_main >/dev/null
}
kv_window_gone() { ! kv_windows | awk -v id="$1" '$1 == id { f = 1 } END { exit !f }'; }

kv_running() { [ -n "$KV_PID" ] && kill -0 "$KV_PID" 2>/dev/null; }

# File/Exit, and the program ends with exit code 0.
kv_exit() {
  kv_menu "File/Exit" || kv_fail "File/Exit cannot be chosen"
  kv_must 60 "korvane ends after File/Exit" kv_not_running
  local rc=0
  wait "$KV_PID" || rc=$?
  KV_PID=""
  [ "$rc" = 0 ] || kv_note_fault "korvane ended with exit code $rc"
}
kv_not_running() { ! kill -0 "$KV_PID" 2>/dev/null; }

# Ends a program still running when the journey ends (after a failure).
kv_stop() {
  if kv_running; then
    kill "$KV_PID" 2>/dev/null
    wait "$KV_PID" 2>/dev/null || true
  fi
}

# kv_dialog TITLE_RE: waits for a dialog (a normal top-level window) of that
# title and gives it the keyboard; its id in KV_DIALOG, its geometry in
# KV_DX KV_DY KV_DW KV_DH.
kv_dialog() {
  kv_wait 15 "window $1" kv_has_window "$1" || kv_fail "no window \"$1\" appeared"
  KV_DIALOG=$(kv_window "$1")
  read -r KV_DX KV_DY KV_DW KV_DH < <(kv_geometry "$KV_DIALOG")
  kv_focus "$KV_DIALOG"
  kv_log "ok: window \"$1\" is shown"
}

# --- files -----------------------------------------------------------------

kv_sum() { cksum <"$1" 2>/dev/null | awk '{ print $1 "-" $2 }'; }
kv_same_file() { [ "$(kv_sum "$1")" = "$2" ]; }

# A paper account's trade file (ACCOUNTS/NAME.trades, 128-byte records with
# the signed quantity in bytes 20-23, little endian): its trade count, and
# the quantities summed (the position).
kv_trades_in() { echo $(($(stat -c %s "$1" 2>/dev/null || echo 0) / 128)); }
kv_trades_net() {
  local n i sum=0
  n=$(kv_trades_in "$1")
  for ((i = 0; i < n; i++)); do
    sum=$((sum + $(od -An -t d4 -j $((i * 128 + 20)) -N 4 "$1" | tr -d ' ')))
  done
  echo "$sum"
}

# --- steps shared by journeys ---------------------------------------------

# The main window's geometry in KV_WX KV_WY KV_WW KV_WH.
kv_main_geometry() {
  local main
  main=$(kv_main) || kv_fail "no main window"
  read -r KV_WX KV_WY KV_WW KV_WH < <(kv_geometry "$main")
}

# kv_new_window KIND_INDEX NAME: File/New, the kind chosen in the New
# dialog's list (1 is Chart, the first row, which the dialog selects), OK.
# The picture before the dialog opened is in KV_BEFORE, the box of the
# window that opened in KV_BOX ("X Y W H"); 1 when no window opened, 2 when
# the list has no row of that index (the last Down moved nothing; the
# dialog is closed with Escape).
kv_new_window() {
  local index=$1 name=$2 i
  kv_main_geometry
  kv_settle
  KV_BEFORE="$KV_TMP/before-new-$index.png"
  "$KV_LOOK" shot "$KV_BEFORE"
  kv_menu "File/New" || return 1
  kv_dialog '^New$'
  kv_shot "new-dialog-$name"
  kv_key Home
  for ((i = 1; i < index; i++)); do
    if ((i == index - 1)); then
      local row_before="$KV_TMP/new-row-$index.png"
      kv_settle
      "$KV_LOOK" shot "$row_before"
      kv_key Down
      if ! kv_changed "$row_before" "$KV_DX" "$KV_DY" "$KV_DW" "$KV_DH" 3; then
        kv_log "the New dialog has no row $index"
        kv_key Escape
        kv_must 10 "the New dialog closes" kv_no_window '^New$'
        return 2
      fi
    else
      kv_key Down
    fi
  done
  kv_key Return
  kv_must 10 "the New dialog closes" kv_no_window '^New$'
  kv_wait_change 20 "a $name window opens" "$KV_BEFORE" "$KV_AX" "$KV_AY" "$KV_AW" "$KV_AH" || return 1
  # The box of the whole window, now that it is drawn.
  kv_changed "$KV_BEFORE" "$KV_AX" "$KV_AY" "$KV_AW" "$KV_AH" || true
}

# kv_top_band X Y W H: the height of the band at the top of a window in the
# latest picture that differs from the window's own background: its title
# bar, and in a list window the row of column titles under it.
kv_top_band() {
  "$KV_LOOK" rows "$KV_SHOT" "$@" | awk -v top="$2" '$1 == "item" && $2 <= top + 2 { print $3 - $2 + 1; found = 1; exit } END { if (!found) print 0 }'
}

# The horse race bar of INTC in the latest picture, whose price file's last
# day is its quote (the test feed moves only TEST): measured down the middle
# of its body, its wick's ends and its body's ends
# stand from the previous close's row as the day's high, low, open and close
# stand from the previous close in DATA/INTC.dyd (256 bytes of header, then
# 32-byte bars of open, high, low and close as floats). "ok" or what differs.
kv_race_bar_of_intc() {  # kv_race_bar_of_intc X Y W H
  local f="$KV_ROOT/DATA/INTC.dyd" n prev open high low close x column=""
  n=$(od -An -t d4 -j 104 -N 4 "$f" | tr -d ' ')
  read -r prev < <(od -An -t f4 -j $((256 + (n - 2) * 32 + 12)) -N 4 "$f")
  read -r open high low close < <(od -An -t f4 -j $((256 + (n - 1) * 32)) -N 16 "$f")
  # A column through the body (its up or down colour; bodies are wider than
  # 4 pixels), then the wick's: the one with the longest black run through
  # the body.
  local best=0 span result body=""
  for ((x = $1; x < $1 + $3; x += 4)); do
    if "$KV_LOOK" pixel "$KV_SHOT" "$x" "$2" "$4" | grep -Eq ' (00FF00|FF0000)$'; then
      body=$x
      break
    fi
  done
  [ -n "$body" ] || { echo "no bar body in the horse race"; return; }
  for ((x = body - 8; x <= body + 8; x++)); do
    read -r span result < <("$KV_LOOK" pixel "$KV_SHOT" "$x" "$2" "$4" | kv_bar_column)
    if [ "$span" -gt "$best" ]; then
      best=$span
      column=$result
    fi
  done
  [ "$best" -gt 0 ] || column="no bar in the horse race"
  echo "$column"
}

# kv_bar_column: the column's pixels ("Y RRGGBB") in, "SPAN ok" or "SPAN what
# differs" out, SPAN the rows from the wick's top to its bottom.
kv_bar_column() {
  awk -v prev="$prev" -v open="$open" -v high="$high" -v low="$low" -v cl="$close" '
    # The black runs that touch the body: the wick above and below it.
    $2 == "000000" { if (!black) run = $1; black = 1; if (body_bottom && !gap) wick_bottom = $1; next }
    $2 == "00FF00" || $2 == "FF0000" {
      if (!body_top) { body_top = $1 - 1; wick_top = black ? run : body_top }
      body_bottom = $1 + 1; black = 0; next
    }
    { black = 0; if (body_bottom) gap = 1 }
    END {
      if (!body_top) { print 0; exit }
      h = (high - prev) / prev; l = (low - prev) / prev; o = (open - prev) / prev; c = (cl - prev) / prev
      top = o > c ? o : c; bottom = o > c ? c : o
      # Pixels per unit of change from the body, the zero row from its top.
      if (top == bottom) { print 0; exit }
      ppu = (body_bottom - body_top) / (top - bottom); zero = body_top + top * ppu
      want_top = zero - h * ppu; want_bottom = zero - l * ppu
      printf "%d ", wick_bottom - wick_top
      if (wick_top - want_top > 2 || want_top - wick_top > 2 || wick_bottom - want_bottom > 2 || want_bottom - wick_bottom > 2)
        printf "wick %d-%d where the file gives %.0f-%.0f (body %d-%d)\n", wick_top, wick_bottom, want_top, want_bottom, body_top, body_bottom
      else
        print "ok"
    }'
}
