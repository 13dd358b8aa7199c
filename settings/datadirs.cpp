// Data folder names and paths under the data root.
#include "settings/datadirs.h"

#include "platform/files.h"
#include "settings/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Indexed by kv_folder, so the order must match the enum exactly. If there were fewer names than
// KV_DIR_COUNT, the remaining entries would be null pointers.
static const char *const folder_names[KV_DIR_COUNT] = {
    "DATA",   "HDATA",  "SLF",      "ALIAS", "CONFIG",   "IMPORT",
    "EXPORT", "SOUNDS", "FAVORITE", "HELP",  "ACCOUNTS", "FERLUMES",
};

char g_program_dir[KV_PROGRAM_DIR_MAX];

// buf is cleared first, so every failure leaves an empty string behind as well as returning null.
// A null or empty rel gives the program folder itself.
char *program_folder_path(char *buf, size_t size, const char *rel) {
  if (!buf || size == 0) return nullptr;
  buf[0] = 0;
  if (!g_program_dir[0]) return nullptr;
  std::string path = rel && *rel ? kv_path_join(std::string(g_program_dir), rel) : g_program_dir;
  kv_path_normalize(path.data());
  // The check leaves room for the terminator. A 9-character path needs a size of at least 10.
  if (path.size() >= size) return nullptr;
  memcpy(buf, path.c_str(), path.size() + 1);
  return buf;
}

const char *data_folder_name(int folder) {
  // An out-of-range index gives "" rather than null, so callers can print or compare the result
  // without a check.
  if (folder < 0 || folder >= KV_DIR_COUNT) return "";
  return folder_names[folder];
}

// Matching ignores case, so "config" and "Config" both give KV_DIR_CONFIG. A null name gives -1.
int data_folder_by_name(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < KV_DIR_COUNT; i++)
    if (strcasecmp(name, folder_names[i]) == 0) return i;
  return -1;
}

// The folder as the settings hold it: a name under the root, or (HELP,
// ACCOUNTS, FERLUMES) a full path.  Empty before the settings are loaded.
static const char *folder_field(int folder) {
  switch (folder) {
    case KV_DIR_DATA:
      return g_settings.DataDir;
    case KV_DIR_HDATA:
      return g_settings.HdataDir;
    case KV_DIR_SLF:
      return g_settings.SlfDir;
    case KV_DIR_ALIAS:
      return g_settings.AliasDir;
    case KV_DIR_CONFIG:
      return g_settings.ConfigDir;
    case KV_DIR_IMPORT:
      return g_settings.ImportDir;
    case KV_DIR_EXPORT:
      return g_settings.ExportDir;
    case KV_DIR_SOUNDS:
      return g_settings.SoundsDir;
    case KV_DIR_FAVORITE:
      return g_settings.FavoriteDir;
    case KV_DIR_HELP:
      return g_settings.HelpDir;
    case KV_DIR_ACCOUNTS:
      return g_settings.AccountsDir;
    case KV_DIR_FERLUMES:
      return g_settings.StudyLibDir;
  }
  return "";
}

// A field that starts with "/" is used as it is. Otherwise the field is joined under g_data_root,
// and an empty field falls back to the upper-case folder name. Example: with ConfigDir "" and name
// "a.cfg", the result is root/CONFIG/a.cfg.
char *data_folder_path(char *buf, size_t size, int folder, const char *name) {
  if (!buf || size == 0) return nullptr;
  buf[0] = 0;
  if (folder < 0 || folder >= KV_DIR_COUNT) return nullptr;
  const char *field = folder_field(folder);
  std::string path;
  if (field[0] == '/')
    path = field;
  else
    path = kv_path_join(g_data_root, field[0] ? field : folder_names[folder]);
  if (name && *name) path = kv_path_join(path, name);
  kv_path_normalize(path.data());
  // The case lookup runs only for a file name, and only when stat finds no exact match. If
  // kv_resolve_case finds nothing, the path built above is kept.
  if (name && *name) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      std::string found = kv_resolve_case(path.c_str());
      if (!found.empty()) path = found;
    }
  }
  // The fit check comes after the case lookup, so it measures the path actually returned.
  if (path.size() >= size) return nullptr;
  memcpy(buf, path.c_str(), path.size() + 1);
  return buf;
}

// Prefers $HOME, then the password entry of the real user id. It gives "" when neither is
// available.
static std::string home_folder(void) {
  const char *home = getenv("HOME");
  if (home && *home) return home;
  struct passwd *pw = getpwuid(getuid());
  if (pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

// Path without trailing "/" (but "/" stays).
static std::string trimmed(const char *path) {
  // Examples: "/a/b//" becomes "/a/b", "/" stays "/", and null becomes "".
  std::string s = path ? path : "";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

int is_home_folder(const char *path) {
  std::string home = trimmed(home_folder().c_str());
  std::string p = trimmed(path);
  if (home.empty() || p.empty()) return 0;
  if (p == home) return 1;
  char a[PATH_MAX], b[PATH_MAX];
  // The text comparison catches the plain case. realpath then matches spellings that go through
  // symlinks or "..". A path that does not exist makes realpath fail, which gives 0.
  return realpath(p.c_str(), a) && realpath(home.c_str(), b) && strcmp(a, b) == 0;
}

char *default_data_root(char *buf, size_t size) {
  std::string root;
  // A relative value is made absolute against the current directory, and a getcwd failure returns
  // null at once. A value that resolves to the home folder itself is dropped, and the XDG or
  // ~/.local choice is used instead.
  const char *env = getenv("KORVANE_INSTALLDIR");
  if (env && *env) {
    root = kv_path_normalized(env);
    if (root[0] != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return nullptr;
      root = kv_path_join(std::string(cwd), root);
    }
    root = trimmed(root.c_str());
    if (is_home_folder(root.c_str())) root.clear();
  }
  if (root.empty()) {
    const char *xdg = getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is absolute; a relative value falls through to the
    // home-based path.
    if (xdg && xdg[0] == '/') {
      root = kv_path_join(trimmed(xdg), "korvane");
    } else {
      std::string home = home_folder();
      if (home.empty()) return nullptr;
      root = kv_path_join(trimmed(home.c_str()), ".local/share/korvane");
    }
  }
  // Unlike the path builders above, buf is left untouched when the root does not fit.
  if (root.size() >= size) return nullptr;
  memcpy(buf, root.c_str(), root.size() + 1);
  return buf;
}

int MakeDirectory(const char *path) {
  if (!path || !*path) {
    errno = ENOENT;
    return 0;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    // The result of mkdir is not checked; the second stat decides instead, so a folder made at the
    // same moment by someone else also counts. mkdir makes only the last component, so a missing
    // parent makes stat fail with ENOENT.
    mkdir(path, 0755);
    if (stat(path, &st) != 0) return 0;  // errno: why it could not be made
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return 0;
  }
  // A folder on a file system mounted read-only (a disk the system made
  // read-only after errors, a read-only share) takes no file either.
  struct statvfs fs;
  if (statvfs(path, &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
    errno = EROFS;
    return 0;
  }
  // The permission bits that apply to this process.  Root included: a
  // folder without write bits counts as read-only although root could
  // still write into it.
  mode_t w;
  // Exactly one class of bits is tested, and only the primary effective group is compared. For a
  // folder owned by another user but in our group, only S_IWGRP decides the result.
  if (st.st_uid == geteuid())
    w = S_IWUSR;
  else if (st.st_gid == getegid())
    w = S_IWGRP;
  else
    w = S_IWOTH;
  if (st.st_mode & w) return 1;
  errno = EACCES;
  return 0;
}
