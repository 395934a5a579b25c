// The temporary folders of the tests: a fresh folder that goes, with all it
// holds, when its object goes; and the listing and removal of folders.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace TempFolders {

// Every name in the folder `dir`, sorted (none when it cannot be read).
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes `path` with everything below it, write-protected folders included.
inline void RemoveTree(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& n : Entries(path)) RemoveTree(path + "/" + n);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A fresh folder "<prefix>.XXXXXX" in TMPDIR (else /tmp), removed with
// everything in it when the object goes; `dir` is empty when it could not
// be made.
struct TempFolder {
  std::string dir;

  explicit TempFolder(const std::string& prefix = "kelvaron") {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
  }
  ~TempFolder() { RemoveTree(dir); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of `name` in the folder.
  std::string At(const std::string& name) const { return dir + "/" + name; }

  // Every name in the folder, sorted.
  std::vector<std::string> Entries() const { return TempFolders::Entries(dir); }
};

}  // namespace TempFolders
