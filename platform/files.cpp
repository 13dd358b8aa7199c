// Files and folders: paths, case-tolerant lookup, atomic replace, copy,
// move, listing, and file errors that keep their cause.
#include "platform/files.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// ---- errors -----------------------------------------------------------------

const char *kv_file_cause_name(int cause) {
  // Position i holds the name of cause i. A value outside the table gives "unknown".
  static const char *const names[] = {
      "none",         "generic",          "fileNotFound",     "badPath",       "tooManyOpenFiles",
      "accessDenied", "invalidFile",      "removeCurrentDir", "directoryFull", "badSeek",
      "hardIO",       "sharingViolation", "lockViolation",    "diskFull",      "endOfFile"};
  if (cause < 0 || cause >= (int)(sizeof names / sizeof names[0])) return "unknown";
  return names[cause];
}

// Several errno values fold into one cause, which is why os_error keeps the exact value. EEXIST
// counts as access denied.
int kv_file_cause_from_errno(int err) {
  switch (err) {
    case 0:
      return KV_FE_NONE;
    case ENOENT:
      return KV_FE_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return KV_FE_BAD_PATH;
    case EMFILE:
    case ENFILE:
      return KV_FE_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
      return KV_FE_ACCESS_DENIED;
    case EBADF:
      return KV_FE_INVALID_FILE;
    case EBUSY:
    case ETXTBSY:
      return KV_FE_SHARING_VIOLATION;
    case ENOTEMPTY:
      return KV_FE_DIRECTORY_FULL;
    case ESPIPE:
      return KV_FE_BAD_SEEK;
    case EIO:
      return KV_FE_HARD_IO;
    case EDEADLK:
    case ENOLCK:
      return KV_FE_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return KV_FE_DISK_FULL;
    default:
      return KV_FE_GENERIC;
  }
}

// A null err is ignored, so callers may pass null when they do not need the cause. The file name
// is truncated to the buffer.
void kv_file_error_set(kv_file_error *err, int e, const char *file) {
  if (!err) return;
  err->cause = kv_file_cause_from_errno(e);
  err->os_error = e;
  snprintf(err->file, sizeof err->file, "%s", file ? file : "");
}

const char *kv_file_error_words(const kv_file_error *err) {
  // The exact errno picks the wording first. Only an os_error of 0 falls through to the cause
  // switch; any other unlisted errno gives strerror's text.
  switch (err->os_error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the size limit of the file or the process
      return "the disk is full";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "the disk is read-only";
    case ENOENT: {
      // A missing folder is the more useful thing to say when it is one.
      std::string dir = kv_path_dir_name(err->file);
      struct stat st;
      // Any stat failure on the folder reports the folder as missing. Example: "/no/such/x.cfg"
      // with no "/no/such" gives "the folder does not exist".
      if (!dir.empty() && stat(dir.c_str(), &st) != 0) return "the folder does not exist";
      return "the file does not exist";
    }
    case ENOTDIR:
      return "a part of the path is not a folder";
    case EISDIR:
      return "a folder has that name";
    case ENAMETOOLONG:
      return "the name is too long";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case EIO:
      return "the disk could not be read or written";
    case EBUSY:
    case ETXTBSY:
      return "the file is in use";
    case 0:
      break;
    default:
      return strerror(err->os_error);
  }
  switch (err->cause) {
    case KV_FE_FILE_NOT_FOUND:
      return "the file does not exist";
    case KV_FE_ACCESS_DENIED:
      return "permission denied";
    case KV_FE_INVALID_FILE:
      return "it is not a regular file";
    case KV_FE_DISK_FULL:
      return "the disk is full";
    case KV_FE_END_OF_FILE:
      return "the file ends too early";
    case KV_FE_HARD_IO:
      return "the disk could not be read or written";
    default:
      return "the file could not be used";
  }
}

void kv_format_file_error(char *buf, size_t size, const kv_file_error *err) {
  // Example: a cause of 2 for "/d/x" with ENOENT prints "CFileException::fileNotFound(2) for /d/x
  // (the file does not exist)".
  snprintf(buf, size, "CFileException::%s(%d) for %s (%s)", kv_file_cause_name(err->cause),
           err->cause, err->file, kv_file_error_words(err));
}

// ---- paths ------------------------------------------------------------------

void kv_path_normalize(char *path) {
  // Works in place: backslashes become slashes and nothing else changes.
  for (char *p = path; *p; p++)
    if (*p == '\\') *p = '/';
}

std::string kv_path_normalized(const char *path) {
  std::string s = path ? path : "";
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string kv_path_join(const std::string &a, const std::string &b) {
  std::string bb = kv_path_normalized(b.c_str());
  // An empty a gives b alone. Trailing slashes of a go, but a lone root stays. Example: ("dir//",
  // "/x") gives "dir/x", and ("/", "x") gives "/x".
  if (a.empty()) return bb;
  std::string aa = kv_path_normalized(a.c_str());
  while (aa.size() > 1 && aa.back() == '/') aa.pop_back();
  size_t i = 0;
  while (i < bb.size() && bb[i] == '/') i++;
  if (aa == "/") return aa + bb.substr(i);
  return aa + "/" + bb.substr(i);
}

int kv_path_join(char *out, size_t size, const char *a, const char *b) {
  std::string s = kv_path_join(std::string(a ? a : ""), std::string(b ? b : ""));
  // A buffer that is too small gets an empty string and 0 comes back; the result is never
  // truncated.
  if (s.size() + 1 > size) {
    if (size) out[0] = 0;
    return 0;
  }
  memcpy(out, s.c_str(), s.size() + 1);
  return 1;
}

// Either separator counts, and a path that ends in a separator has an empty base name.
const char *kv_path_base_name(const char *path) {
  const char *b = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// Examples: "a/b" gives "a", "/b" gives "/", and "b" gives "".
std::string kv_path_dir_name(const char *path) {
  const char *b = kv_path_base_name(path);
  if (b == path) return "";
  std::string d(path, b - path - 1);
  if (d.empty()) return "/";
  return kv_path_normalized(d.c_str());
}

// Refuses names that could leave the folder or that hold control characters or DEL. Other bytes,
// non-ASCII ones included, pass.
int kv_symbol_file_name_ok(const char *symbol) {
  if (!symbol || !*symbol) return 0;
  if (!strcmp(symbol, ".") || !strcmp(symbol, "..")) return 0;
  for (const unsigned char *p = (const unsigned char *)symbol; *p; p++)
    if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\') return 0;
  return 1;
}

// ---- existence and case ------------------------------------------------------

int kv_file_exists(const char *path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts as a file.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int kv_dir_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool path_exists(const std::string &p) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing here, unlike
  // in kv_file_exists.
  return lstat(p.c_str(), &st) == 0;
}

static std::string child(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// Resolves comps[k..] below dir.  Where the exact name is missing, every
// entry equal without regard to case is tried in turn, so "DATA" finds
// "Data/ibm.dyd" even when a folder "data" exists beside it.
static std::string resolve_from(const std::string &dir, const std::vector<std::string> &comps,
                                size_t k) {
  // Every component has been matched. A relative path whose components were all consumed without
  // any folder yields ".".
  if (k == comps.size()) return dir.empty() ? "." : dir;
  const std::string &c = comps[k];
  std::string exact = child(dir, c);
  // "." and ".." are taken literally and never matched by case. When the exact entry exists but
  // nothing below it resolves, the search backtracks to the case variants.
  if (c == "." || c == ".." || path_exists(exact)) {
    std::string r = resolve_from(exact, comps, k + 1);
    if (!r.empty() || c == "." || c == "..") return r;
  }
  std::vector<std::string> candidates;
  if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strcasecmp(e->d_name, c.c_str()) == 0 && c != e->d_name) candidates.push_back(e->d_name);
    closedir(d);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const std::string &n : candidates) {
    std::string r = resolve_from(child(dir, n), comps, k + 1);
    if (!r.empty()) return r;
  }
  return "";
}

std::string kv_resolve_case(const char *path) {
  std::string p = kv_path_normalized(path);
  if (p.empty()) return "";
  // An existing path comes back as given, after separator normalization, without any folder scan.
  if (path_exists(p)) return p;
  std::vector<std::string> comps;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    // Repeated and trailing slashes produce no empty components. A leading slash starts the search
    // at the root.
    if (j > i) comps.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return resolve_from(p[0] == '/' ? "/" : "", comps, 0);
}

int kv_resolve_case(const char *path, char *out, size_t size) {
  std::string s = kv_resolve_case(path);
  // On failure, or when the result is too long, out becomes empty and 0 comes back.
  if (s.empty() || s.size() + 1 > size) {
    if (size) out[0] = 0;
    return 0;
  }
  memcpy(out, s.c_str(), s.size() + 1);
  return 1;
}

int kv_open_existing(const char *path, int flags, kv_file_error *err) {
  std::string p = kv_path_normalized(path);
  // O_CREAT is stripped, so this never creates a file. Only ENOENT triggers the case-blind retry;
  // other errors are reported at once.
  int fd = open(p.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
  if (fd >= 0) return fd;
  int e = errno;
  if (e == ENOENT) {
    std::string r = kv_resolve_case(p.c_str());
    if (!r.empty()) {
      fd = open(r.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
      if (fd >= 0) return fd;
      e = errno;
    }
  }
  // The error names the normalized path that was asked for, not a resolved one.
  kv_file_error_set(err, e, p.c_str());
  return -1;
}

FILE *kv_fopen_existing(const char *path, const char *mode, kv_file_error *err) {
  std::string p = kv_path_normalized(path);
  // As above, the case-blind retry happens only after ENOENT.
  FILE *f = fopen(p.c_str(), mode);
  if (f) return f;
  int e = errno;
  if (e == ENOENT) {
    std::string r = kv_resolve_case(p.c_str());
    if (!r.empty()) {
      f = fopen(r.c_str(), mode);
      if (f) return f;
      e = errno;
    }
  }
  kv_file_error_set(err, e, p.c_str());
  return nullptr;
}

// ---- whole files ------------------------------------------------------------

int kv_read_file(const char *path, std::string *out, kv_file_error *err) {
  // Opened without waiting, so that a FIFO or a device in a file's place
  // is refused instead of blocking the reader until someone writes to it.
  int fd = kv_open_existing(path, O_RDONLY | O_NONBLOCK, err);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    kv_file_error_set(err, EINVAL, kv_path_normalized(path).c_str());
    if (err) err->cause = KV_FE_INVALID_FILE;
    close(fd);
    return 0;
  }
  // Once the file is known to be regular, blocking reads are restored.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      kv_file_error_set(err, errno, path);
      close(fd);
      return 0;
    }
    if (n == 0) break;
    out->append(buf, (size_t)n);
  }
  close(fd);
  return 1;
}

// The caller owns the struct until kv_atomic_commit or kv_atomic_abort deletes it. tmp is removed
// on abort and on a failed commit.
struct kv_atomic_file {
  std::string path;  // final name
  std::string tmp;   // temporary file beside it
  FILE *f;
};

// The target: the existing file whatever its case, so that a replace
// never leaves two files whose names differ only in case.
static std::string replace_target(const char *path) {
  // A path that exists in any form, even as a link, is used as given.
  std::string p = kv_path_normalized(path);
  if (!path_exists(p)) {
    std::string r = kv_resolve_case(p.c_str());
    if (!r.empty()) return r;
  }
  return p;
}

// Temporary files of a save that a crash cut short: ".NAME.XXXXXX" beside
// NAME, left longer ago than any save takes, go before the next save.
constexpr int64_t KV_STALE_TEMP_S = 300;

static void remove_stale_temps(const std::string &dir, const char *base) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  // mkostemp names are "." + base + "." + six characters, hence the exact length of prefix plus 6
  // below.
  std::string prefix = std::string(".") + base + ".";
  int64_t now = (int64_t)time(nullptr);
  while (struct dirent *e = readdir(d)) {
    size_t len = strlen(e->d_name);
    if (len != prefix.size() + 6 || strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
      continue;
    struct stat st;
    // Only regular files are considered, and links are not followed. Example: a temporary file
    // last changed 301 s ago is removed, while one changed 300 s ago stays.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (now - (int64_t)st.st_mtime > KV_STALE_TEMP_S) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// The process's umask, read without changing it (setting it to read it back
// would race other threads creating files); 022 where /proc does not say.
static mode_t process_umask() {
  mode_t m = 022;
  // The "e" flag opens the file close-on-exec.
  if (FILE *f = fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned v;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "Umask: %o", &v) == 1) {
        m = (mode_t)v & 0777;
        break;
      }
    fclose(f);
  }
  return m;
}

kv_atomic_file *kv_atomic_begin(const char *path, kv_file_error *err, unsigned mode) {
  std::string target = replace_target(path);
  std::string dir = kv_path_dir_name(target.c_str());
  // Leftovers are cleared before each new temporary file is created beside the target.
  remove_stale_temps(dir.empty() ? std::string(".") : dir, kv_path_base_name(target.c_str()));
  std::string tmpl = kv_path_join(dir.empty() ? std::string(".") : dir,
                                  std::string(".") + kv_path_base_name(target.c_str()) + ".XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  // mkostemp fills in XXXXXX in place, hence the writable vector, and creates the file with mode
  // 0600 until the fchmod below.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    kv_file_error_set(err, errno, target.c_str());
    return nullptr;
  }
  // A regular file that stands at the name keeps its own mode.  Anything
  // else (no file, or a symbolic link, whose target may be any file or
  // folder of anyone's) gives the new file the asked mode less the umask,
  // as creating it with open() would.
  struct stat st;
  // Example: asked mode 0666 with umask 022 gives 0644.
  mode_t m = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                 ? (st.st_mode & 07777)
                 : ((mode_t)mode & 0777 & ~process_umask());
  fchmod(fd, m);
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    kv_file_error_set(err, errno, target.c_str());
    close(fd);
    unlink(name.data());
    return nullptr;
  }
  return new kv_atomic_file{target, name.data(), f};
}

FILE *kv_atomic_stream(kv_atomic_file *f) {
  return f ? f->f : nullptr;
}

static void sync_dir_of(const std::string &path) {
  std::string dir = kv_path_dir_name(path.c_str());
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int kv_atomic_commit(kv_atomic_file *f, kv_file_error *err) {
  if (!f) return 0;
  int e = 0;
  // A failed flush that leaves errno at 0 is reported as EIO.
  if (fflush(f->f) != 0 || ferror(f->f)) e = errno ? errno : EIO;
  // fsync runs before the rename, so the new contents reach the disk before they take the name.
  if (!e && fsync(fileno(f->f)) != 0) e = errno;
  // fclose always runs, so the stream is released even after an earlier error.
  if (fclose(f->f) != 0 && !e) e = errno;
  // The temporary file sits in the target's folder, so rename swaps the name in one step, and
  // readers see either the old file or the new one.
  if (!e && rename(f->tmp.c_str(), f->path.c_str()) != 0) e = errno;
  if (e) {
    // A failed commit removes the temporary file and leaves the target as it was.
    unlink(f->tmp.c_str());
    kv_file_error_set(err, e, f->path.c_str());
    delete f;
    return 0;
  }
  // Syncing the folder makes the rename itself durable. Failures here are ignored.
  sync_dir_of(f->path);
  delete f;
  return 1;
}

void kv_atomic_abort(kv_atomic_file *f) {
  if (!f) return;
  // Closes without syncing and removes the temporary file; the target is untouched.
  fclose(f->f);
  unlink(f->tmp.c_str());
  delete f;
}

int kv_write_file_atomic(const char *path, const void *data, size_t len, kv_file_error *err,
                         unsigned mode) {
  kv_atomic_file *f = kv_atomic_begin(path, err, mode);
  if (!f) return 0;
  // errno is cleared first, so a short write that sets no errno is reported as EIO.
  errno = 0;
  // With zero length, fwrite is skipped and an empty file is still committed.
  if (len && fwrite(data, 1, len, f->f) != len) {
    int e = errno ? errno : EIO;
    kv_file_error_set(err, e, f->path.c_str());
    kv_atomic_abort(f);
    return 0;
  }
  return kv_atomic_commit(f, err);
}

int kv_copy_file(const char *from, const char *to, int fail_if_exists, kv_file_error *err) {
  // A target differing only in case also counts as existing.
  if (fail_if_exists && !kv_resolve_case(to).empty()) {
    kv_file_error_set(err, EEXIST, to);
    return 0;
  }
  int in = kv_open_existing(from, O_RDONLY, err);
  if (in < 0) return 0;
  struct stat st;
  // The source's permission bits are carried over, or 0644 when fstat fails.
  unsigned mode = fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0644;
  kv_atomic_file *f = kv_atomic_begin(to, err, mode);
  if (!f) {
    close(in);
    return 0;
  }
  // Set again because kv_atomic_begin keeps an existing target's mode and masks a new one with the
  // umask; the copy takes the source's mode in both cases.
  fchmod(fileno(f->f), mode);
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      kv_file_error_set(err, errno, from);
      kv_atomic_abort(f);
      close(in);
      return 0;
    }
    if (n == 0) break;
    errno = 0;
    if (fwrite(buf, 1, (size_t)n, f->f) != (size_t)n) {
      kv_file_error_set(err, errno ? errno : EIO, f->path.c_str());
      kv_atomic_abort(f);
      close(in);
      return 0;
    }
  }
  close(in);
  return kv_atomic_commit(f, err);
}

int kv_move_file(const char *from, const char *to, int replace, kv_file_error *err) {
  std::string src = kv_resolve_case(from);
  if (src.empty()) {
    kv_file_error_set(err, ENOENT, from);
    return 0;
  }
  // Resolves to an existing case variant of the destination, so a replace does not leave two names
  // that differ only in case.
  std::string dst = replace_target(to);
  if (!replace && path_exists(dst)) {
    kv_file_error_set(err, EEXIST, dst.c_str());
    return 0;
  }
  if (rename(src.c_str(), dst.c_str()) == 0) {
    sync_dir_of(dst);
    return 1;
  }
  // EXDEV means the two paths are on different file systems, and every other rename error is
  // final.
  if (errno != EXDEV) {
    kv_file_error_set(err, errno, src.c_str());
    return 0;
  }
  // Another file system: copy (synced) then remove the source.
  if (!kv_copy_file(src.c_str(), dst.c_str(), 0, err)) return 0;
  // If this unlink fails, both the copy and the source remain.
  if (unlink(src.c_str()) != 0) {
    kv_file_error_set(err, errno, src.c_str());
    return 0;
  }
  return 1;
}

int kv_delete_file(const char *path, kv_file_error *err) {
  std::string p = kv_path_normalized(path);
  if (unlink(p.c_str()) == 0) return 1;
  int e = errno;
  if (e == ENOENT) {
    std::string r = kv_resolve_case(p.c_str());
    // Retried through the case-blind lookup. That unlink's error replaces ENOENT.
    if (!r.empty() && unlink(r.c_str()) == 0) return 1;
    if (!r.empty()) e = errno;
  }
  kv_file_error_set(err, e, p.c_str());
  return 0;
}

int kv_make_dirs(const char *path, kv_file_error *err) {
  std::string p = kv_path_normalized(path);
  std::error_code ec;
  // With an error_code, create_directories does not throw. An error is tolerated when the folder
  // exists afterwards, for instance when another process created it meanwhile.
  std::filesystem::create_directories(p, ec);
  if (ec && !kv_dir_exists(p.c_str())) {
    kv_file_error_set(err, ec.value(), p.c_str());
    return 0;
  }
  // Also catches a path that exists as a file and not a folder.
  if (!kv_dir_exists(p.c_str())) {
    kv_file_error_set(err, ENOTDIR, p.c_str());
    return 0;
  }
  return 1;
}

int kv_remove_tree(const char *path) {
  std::error_code ec;
  std::filesystem::remove_all(kv_path_normalized(path), ec);
  // A missing path is not an error.
  return ec ? 0 : 1;
}

int64_t kv_file_size(const char *path) {
  struct stat st;
  std::string p = kv_resolve_case(path);
  // The path is found without regard to case; -1 means not found or not readable by stat.
  if (p.empty() || stat(p.c_str(), &st) != 0) return -1;
  return (int64_t)st.st_size;
}

int64_t kv_file_mtime(const char *path) {
  struct stat st;
  std::string p = kv_resolve_case(path);
  if (p.empty() || stat(p.c_str(), &st) != 0) return -1;
  return (int64_t)st.st_mtime;
}

// ---- listing ----------------------------------------------------------------

static bool wild_match(const char *p, const char *s) {
  // Iterative match with one backtrack point for the last "*".
  const char *star = nullptr, *resume = nullptr;
  // Example: "a*c" against "abbc" matches "a", saves the star, fails "c" against "b" twice while
  // moving the resume point, then matches the final "c".
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && tolower((unsigned char)*p) == tolower((unsigned char)*s))) {
      p++;
      s++;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

int kv_wildcard_name_match(const char *pattern, const char *name) {
  // "*.*" and "*" match every name, including names with no dot.
  if (!strcmp(pattern, "*.*") || !strcmp(pattern, "*")) return 1;
  if (wild_match(pattern, name)) return 1;
  // "name.*" also matches "name" (no extension), as the folder search did.
  size_t n = strlen(pattern);
  // Example: "readme.*" matches "README" through the head "readme".
  if (n >= 2 && !strcmp(pattern + n - 2, ".*") && !strchr(name, '.')) {
    std::string head(pattern, n - 2);
    return wild_match(head.c_str(), name) ? 1 : 0;
  }
  return 0;
}

int kv_list_dir(const char *pattern_path, std::vector<kv_dir_entry> *out, kv_file_error *err) {
  out->clear();
  std::string pp = kv_path_normalized(pattern_path);
  std::string dir = kv_path_dir_name(pp.c_str());
  std::string pattern = kv_path_base_name(pp.c_str());
  if (pattern.empty()) pattern = "*";
  // Only the folder part is resolved without regard to case; the pattern is matched against each
  // entry. No folder part means the current directory.
  std::string real_dir = dir.empty() ? std::string(".") : kv_resolve_case(dir.c_str());
  if (real_dir.empty()) {
    kv_file_error_set(err, ENOENT, dir.c_str());
    return 0;
  }
  DIR *d = opendir(real_dir.c_str());
  if (!d) {
    kv_file_error_set(err, errno, real_dir.c_str());
    return 0;
  }
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (!kv_wildcard_name_match(pattern.c_str(), e->d_name)) continue;
    kv_dir_entry ent;
    ent.name = e->d_name;
    struct stat st;
    std::string full = real_dir + "/" + e->d_name;
    // stat follows links. An entry whose stat fails, such as a dangling link, is still listed,
    // with zeroes.
    if (stat(full.c_str(), &st) == 0) {
      ent.is_dir = S_ISDIR(st.st_mode);
      ent.size = (int64_t)st.st_size;
      ent.mtime = (int64_t)st.st_mtime;
    } else {
      ent.is_dir = false;
      ent.size = 0;
      ent.mtime = 0;
    }
    out->push_back(ent);
  }
  closedir(d);
  // Sorted without regard to case, with ties broken by byte order, so "A" comes before "a" and the
  // order is the same on every run.
  std::sort(out->begin(), out->end(), [](const kv_dir_entry &a, const kv_dir_entry &b) {
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return 1;
}
