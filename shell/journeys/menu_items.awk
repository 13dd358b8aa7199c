# Reads res/menus.cpp and prints what one menu of a frame's menu bar shows,
# in order: "sub NAME" (a submenu), "item NAME" or "sep".  The journeys find
# a command's row in the open menu by this list.
#   awk -v frame=IDR_CHART -v prefix="View/Chart Type" -f menu_items.awk res/menus.cpp
# An empty prefix lists the menu bar's titles.  Names are shown without "&"
# and without the shortcut after the tab.
function norm(p) {
  gsub(/&/, "", p)
  sub(/\\t.*/, "", p)
  gsub(/\\\\\//, "\001", p)
  return p
}
function restore(s) {
  gsub(/\001/, "/", s)
  return s
}
/^const Entry k[A-Za-z0-9]+\[\] = \{/ {
  name = $3
  sub(/\[\].*/, "", name)
  inarr = 1
  next
}
inarr && /^\};/ { inarr = 0; next }
inarr {
  line = $0
  while (match(line, /\{[A-Za-z0-9_]+, "([^"\\]|\\.)*"\}/)) {
    e = substr(line, RSTART, RLENGTH)
    line = substr(line, RSTART + RLENGTH)
    sub(/^\{[A-Za-z0-9_]+, "/, "", e)
    sub(/"\}$/, "", e)
    n[name]++
    path[name, n[name]] = norm(e)
  }
  next
}
$0 ~ ("case " frame ":") { inframe = 1 }
inframe {
  line = $0
  while (match(line, /\.(add\(k[A-Za-z0-9]+\)|empty\("[^"]*"\))/)) {
    e = substr(line, RSTART, RLENGTH)
    line = substr(line, RSTART + RLENGTH)
    if (e ~ /^\.add/) {
      a = e
      sub(/^\.add\(/, "", a)
      sub(/\)$/, "", a)
      for (i = 1; i <= n[a]; i++) all[++count] = path[a, i]
    } else {
      t = e
      sub(/^\.empty\("/, "", t)
      sub(/"\)$/, "", t)
      all[++count] = norm(t) "/"
    }
  }
  if ($0 ~ /\.done\(\)/) inframe = 0
}
END {
  last = ""
  for (i = 1; i <= count; i++) {
    p = all[i]
    if (prefix == "") {
      rest = p
    } else if (index(p, prefix "/") == 1) {
      rest = substr(p, length(prefix) + 2)
    } else {
      last = ""
      continue
    }
    if (rest == "") continue
    slash = index(rest, "/")
    if (slash) {
      c = substr(rest, 1, slash - 1)
      if (c != last) print "sub " restore(c)
      last = c
    } else if (rest == "-") {
      print "sep"
      last = ""
    } else {
      print "item " restore(rest)
      last = ""
    }
  }
}
