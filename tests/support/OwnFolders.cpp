// Every test program runs with a home folder and a temporary folder of its
// own (HOME and TMPDIR), made before main() and removed when it ends, so
// that nothing a test makes there (a rescue that cannot be written beside
// its base goes to the home folder, then to the temporary folder) reaches
// the folders of the user who runs the tests.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

struct OwnFolders {
  OwnFolders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    std::string tmpl = base + "/kelvaron-tests-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    owner = getpid();
    std::error_code ec;
    std::filesystem::create_directory(root + "/home", ec);
    std::filesystem::create_directory(root + "/tmp", ec);
    // Open to others like /tmp: some tests run a step as another user.
    chmod(root.c_str(), 0755);
    chmod((root + "/tmp").c_str(), 01777);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  }
  ~OwnFolders() {
    // Only the process that made them removes them (not a forked child).
    if (root.empty() || getpid() != owner) return;
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
  pid_t owner = 0;
};

OwnFolders Folders;

}  // namespace
