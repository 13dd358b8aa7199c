// Shared libraries found in a folder without regard to the name's case.
#include "platform/dynlib.h"

#include "platform/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <string.h>
#include <string>
#include <strings.h>

// Owns the dlopen handle. path is the file actually loaded, which kv_dynlib_path returns.
struct kv_dynlib {
  void *handle;
  std::string path;
};

// Kept per thread so that one thread's failure does not overwrite another thread's message. Each
// open clears it.
static thread_local std::string t_dl_error;

// The file in folder named name or name + ".so", exact name first.
static std::string find_library(const char *folder, const char *name) {
  // The folder itself is found without regard to case. An empty result means it could not be
  // found.
  std::string dir = kv_resolve_case(folder);
  if (dir.empty()) return "";
  std::string with_ext = std::string(name) + ".so";
  // The exact name is tried first, then name plus ".so". kv_file_exists accepts only regular
  // files, following links.
  for (const std::string &n : {std::string(name), with_ext}) {
    std::string p = dir + "/" + n;
    if (kv_file_exists(p.c_str())) return p;
  }
  DIR *d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  // The case-blind scan takes the first readdir entry that matches either form. readdir order is
  // unspecified, so when several case variants exist, which one loads is not fixed.
  while (struct dirent *e = readdir(d)) {
    if (!strcasecmp(e->d_name, name) || !strcasecmp(e->d_name, with_ext.c_str())) {
      std::string p = dir + "/" + e->d_name;
      if (kv_file_exists(p.c_str())) {
        found = p;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

kv_dynlib *kv_dynlib_open(const char *folder, const char *name) {
  t_dl_error.clear();
  // A name containing a slash is refused, so the search stays inside the folder.
  if (!name || !*name || strchr(name, '/')) {
    t_dl_error = "bad library name";
    return nullptr;
  }
  std::string path = find_library(folder, name);
  if (path.empty()) {
    t_dl_error = std::string("no library ") + name + " in " + folder;
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here and not at a later call.
  // RTLD_LOCAL keeps the library's symbols out of the global namespace.
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *e = dlerror();
    t_dl_error = e ? e : "cannot load";
    return nullptr;
  }
  return new kv_dynlib{h, path};
}

void *kv_dynlib_symbol(kv_dynlib *lib, const char *symbol) {
  if (!lib) return nullptr;
  // Clears any earlier dlerror, so the dlerror read after dlsym belongs to this lookup.
  dlerror();
  void *p = dlsym(lib->handle, symbol);
  if (!p) {
    const char *e = dlerror();
    t_dl_error = e ? e : std::string("no symbol ") + symbol;
  }
  return p;
}

void kv_dynlib_close(kv_dynlib *lib) {
  if (!lib) return;
  dlclose(lib->handle);
  delete lib;
}

const char *kv_dynlib_path(const kv_dynlib *lib) {
  return lib ? lib->path.c_str() : "";
}
const char *kv_dynlib_error(void) {
  return t_dl_error.c_str();
}
