/*
 * Implements the file operations on shared in-memory nodes. Files leads from a name to a node and
 * Handles from a handle number to the same node, so erasing or replacing a name never touches what
 * an open handle sees. A save makes a node with MemCreateTemp, fills it through its handle, gives
 * it a name if it has none yet, and MemReplace then moves that name over the target. The table
 * Twin gathers the operations for FileSys. All state is global to the process and unguarded, so
 * the code must run on one thread.
 */
#include "tests/support/MemFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace MemFiles {
namespace {

using FileSys::Handle;
using FileSys::NoHandle;

// The bytes of one file, shared by its name and its open handles.
struct Node {
  std::string bytes;
  bool readOnly = false;
  uint64_t inode = 0;    // tells files apart, as the real inode does
  int64_t modified = 0;  // counts the changes, like a modification time
};

struct Open {
  std::shared_ptr<Node> node;  // empty: the slot is free
  // May lie beyond the end of the bytes when another handle has cut the same node.
  size_t pos = 0;
  // Settled when the handle is made: a later change of readOnly does not affect handles already
  // open.
  bool writable = false;
};

std::map<std::string, std::shared_ptr<Node>> Files;
// The index is the handle. Closed slots stay in place and are used again, so the other handles
// keep their numbers.
std::vector<Open> Handles;
unsigned long TempCounter = 0;
// Clear leaves this counter and Clock running, so a stamp taken before Clear cannot match a file
// made after it.
uint64_t LastInode = 0;
int64_t Clock = 0;
std::vector<std::string> Locks;  // lock handle k holds Locks[k]; "" when free

std::shared_ptr<Node> NewNode() {
  auto node = std::make_shared<Node>();
  node->inode = ++LastInode;
  node->modified = ++Clock;
  return node;
}

// The pointer holds only until the next NewHandle, which may grow Handles and move the slots.
Open* Slot(Handle h) {
  if (h < 0 || static_cast<size_t>(h) >= Handles.size() || !Handles[h].node) {
    errno = EBADF;
    return nullptr;
  }
  return &Handles[h];
}

// Takes the lowest free slot, as POSIX does with descriptors: with 0, 1 and 2 open, closing 1
// makes the next open return 1. A handle kept after its close may thus reach another file.
Handle NewHandle(std::shared_ptr<Node> node, bool writable) {
  size_t k = 0;
  while (k < Handles.size() && Handles[k].node) ++k;
  if (k == Handles.size()) Handles.emplace_back();
  Handles[k] = Open{std::move(node), 0, writable};
  return static_cast<Handle>(k);
}

std::shared_ptr<Node> Find(const std::string& name) {
  auto it = Files.find(name);
  return it == Files.end() ? nullptr : it->second;
}

// A fresh name beside `target` in the form of the real backend's temporary
// files (".NAME.kvtmp-<inode in hexadecimal>-xxxxxxxx").
std::string FreshTempName(const std::string& target, uint64_t inode) {
  const size_t slash = target.find_last_of('/');
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(inode));
  for (;;) {
    unsigned long v = ++TempCounter;
    std::string suffix(8, 'a');
    // Writes the counter in base 36, lowest digit first: 1 gives "baaaaaaa", 36 gives "abaaaaaa".
    for (char& c : suffix) {
      c = digits[v % 36];
      v /= 36;
    }
    // The cut at 200 keeps the last part of the name to at most 1 + 200 + 7 + 16 + 1 + 8 = 233
    // bytes, below the usual limit of 255. MemStaleTemps must cut at the same length to find these
    // names.
    std::string name = prefix + "." + base.substr(0, 200) + ".kvtmp-" + hex + "-" + suffix;
    if (Files.count(name) == 0) return name;
  }
}

// The named temporary files of the saves in progress (the real backend's
// locks on them).
std::vector<std::string> InProgress;

// A name that is not listed, the empty one included, changes nothing, so callers need not check
// first.
void EndProgress(const std::string& name) {
  InProgress.erase(std::remove(InProgress.begin(), InProgress.end(), name), InProgress.end());
}

Handle MemOpenExisting(const std::string& name, bool* writable) {
  std::shared_ptr<Node> node = Find(name);
  *writable = false;
  if (!node) {
    errno = ENOENT;
    return NoHandle;
  }
  *writable = !node->readOnly;
  return NewHandle(node, *writable);
}

// A missing file passes, since a save may create it; only an empty name or a read-only file is
// refused.
bool MemCheckSave(const std::string& name, std::string* target) {
  *target = name;
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  std::shared_ptr<Node> node = Find(name);
  if (node && node->readOnly) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Without a name the node lives through its handle alone: closing that handle before MemNameTemp
// loses the bytes.
Handle MemCreateTemp(const std::string& target, bool named, std::string* tempName) {
  tempName->clear();
  std::shared_ptr<Node> node = NewNode();
  if (named) {
    *tempName = FreshTempName(target, node->inode);
    Files[*tempName] = node;
    InProgress.push_back(*tempName);
  }
  return NewHandle(node, true);
}

bool MemNameTemp(Handle h, const std::string& target, std::string* tempName) {
  Open* o = Slot(h);
  if (o == nullptr) return false;
  *tempName = FreshTempName(target, o->node->inode);
  Files[*tempName] = o->node;
  InProgress.push_back(*tempName);
  return true;
}

// A missing model makes the file writable. The handle keeps its own right to write, so writing can
// go on after a read-only mode was adopted.
void MemAdoptMode(Handle h, const std::string& model) {
  Open* o = Slot(h);
  std::shared_ptr<Node> old = Find(model);
  if (o != nullptr) o->node->readOnly = old ? old->readOnly : false;
}

size_t MemRead(Handle h, void* buf, size_t n) {
  Open* o = Slot(h);
  if (o == nullptr) return 0;
  const std::string& bytes = o->node->bytes;
  // Also guards the unsigned subtraction below, which would wrap if the position lay past the end.
  // The end of the file leaves errno alone; a bad handle sets it.
  if (o->pos >= bytes.size()) return 0;
  const size_t moved = std::min(n, bytes.size() - o->pos);
  std::memcpy(buf, bytes.data() + o->pos, moved);
  o->pos += moved;
  return moved;
}

size_t MemWrite(Handle h, const void* buf, size_t n) {
  Open* o = Slot(h);
  if (o == nullptr) return 0;
  if (!o->writable) {
    errno = EBADF;
    return 0;
  }
  std::string& bytes = o->node->bytes;
  // Grows but never shrinks: 3 bytes written at position 4 of 10 leave the size at 10. A gap
  // before the position is filled with zero bytes.
  if (bytes.size() < o->pos + n) bytes.resize(o->pos + n);
  if (n > 0) std::memcpy(bytes.data() + o->pos, buf, n);
  o->pos += n;
  o->node->modified = ++Clock;
  return n;
}

bool MemRewind(Handle h) {
  Open* o = Slot(h);
  if (o == nullptr) return false;
  o->pos = 0;
  return true;
}

bool MemCut(Handle h, bool* atStart) {
  Open* o = Slot(h);
  if (o == nullptr) return false;
  if (!o->writable) {
    errno = EINVAL;
    return false;
  }
  // Cuts at the current position; a file that is already shorter is not extended.
  if (o->node->bytes.size() > o->pos) o->node->bytes.resize(o->pos);
  o->node->modified = ++Clock;
  *atStart = o->pos == 0;
  return true;
}

bool MemSync(Handle h) { return Slot(h) != nullptr; }

bool MemSyncFolder(const std::string&) { return true; }

bool MemClose(Handle h) {
  Open* o = Slot(h);
  if (o == nullptr) return false;
  *o = Open{};
  return true;
}

// Works for named and unnamed files; a handle no longer open does not stop the name from being
// removed.
void MemDiscard(Handle h, const std::string& tempName) {
  if (Open* o = Slot(h)) *o = Open{};
  if (!tempName.empty()) Files.erase(tempName);
  EndProgress(tempName);
}

bool MemReplace(const std::string& from, const std::string& to) {
  std::shared_ptr<Node> node = Find(from);
  if (!node) {
    errno = ENOENT;
    return false;
  }
  // Comes before the test for equal names, so that the save counts as finished in that case too.
  EndProgress(from);
  // Without this return the erase below would remove the file itself.
  if (from == to) return true;
  Files[to] = node;
  Files.erase(from);
  return true;
}

bool MemRenameNoReplace(const std::string& from, const std::string& to) {
  if (!Find(from)) {
    errno = ENOENT;
    return false;
  }
  if (Files.count(to) != 0) {
    errno = EEXIST;
    return false;
  }
  return MemReplace(from, to);
}

bool MemExists(const std::string& name) { return Files.count(name) != 0; }

bool MemTaken(const std::string& name) { return Files.count(name) != 0; }

bool MemRemove(const std::string& name) {
  if (Files.erase(name) == 0) {
    errno = ENOENT;
    return false;
  }
  return true;
}

bool MemCopyMode(const std::string& model, const std::string& name) {
  std::shared_ptr<Node> from = Find(model);
  std::shared_ptr<Node> to = Find(name);
  if (!from || !to) {
    errno = ENOENT;
    return false;
  }
  to->readOnly = from->readOnly;
  return true;
}

void MemStamp(const std::string& name, FileSys::Stamp* s) {
  *s = FileSys::Stamp{};
  std::shared_ptr<Node> node = Find(name);
  if (!node) return;
  s->exists = true;
  s->readable = true;
  s->device = 1;
  s->inode = node->inode;
  s->size = node->bytes.size();
  s->modifiedNs = node->modified;
  uint64_t hash = 1469598103934665603ull;  // 64-bit FNV-1a, as on disk
  for (unsigned char c : node->bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  s->checksum = hash;
}

// One lock per base, as a second lock of the same base is refused on disk
// (or waited for, which in one process would never end: refused too).
Handle MemLockBase(const std::string& cfgPath, bool, bool* busy) {
  *busy = std::find(Locks.begin(), Locks.end(), cfgPath) != Locks.end();
  if (*busy) return NoHandle;
  // An empty string marks a free slot; the index found is the lock handle, so slots are cleared
  // and never erased.
  auto free = std::find(Locks.begin(), Locks.end(), std::string());
  if (free == Locks.end()) free = Locks.insert(Locks.end(), std::string());
  *free = cfgPath;
  return static_cast<Handle>(free - Locks.begin());
}

void MemUnlockBase(Handle lock) {
  if (lock >= 0 && static_cast<size_t>(lock) < Locks.size()) Locks[lock].clear();
}

// The names FreshTempName gives beside `target` that state the inode of
// their file, of no save in progress: the leftovers a killed program would
// leave (in one process, only a save abandoned without Close or Discard).
void MemStaleTemps(const std::string& target, std::vector<std::string>* names) {
  names->clear();
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string prefix = folder + "." + base.substr(0, 200) + ".kvtmp-";
  for (const auto& entry : Files) {
    const std::string& n = entry.first;
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(entry.second->inode));
    const std::string stem = prefix + hex + "-";
    // For target "a/b.cfg" and inode 26 the name must be "a/.b.cfg.kvtmp-1a-" and 8 more
    // characters. A file put under such a name with another inode is passed over.
    if (n.size() != stem.size() + 8 || n.compare(0, stem.size(), stem) != 0) continue;
    if (!std::all_of(n.begin() + static_cast<long>(stem.size()), n.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
      continue;
    if (std::find(InProgress.begin(), InProgress.end(), n) != InProgress.end()) continue;
    // The map's own pointer counts as one. The loop must take entries by reference: a copy would
    // raise each count to 2 and hide every leftover.
    if (entry.second.use_count() > 1) continue;  // another name or an open handle
    names->push_back(n);
  }
}

// Counts the names that share the node; MemNameTemp on a file that already has a name gives it a
// second one.
unsigned MemLinks(const std::string& name) {
  std::shared_ptr<Node> node = Find(name);
  if (!node) return 0;
  unsigned n = 0;
  for (const auto& entry : Files) n += entry.second == node;
  return n;
}

// Every name is a regular file here.
Handle MemOpenInPlace(const std::string&, bool* inPlace) {
  *inPlace = false;
  return NoHandle;
}

// The entries are matched by position, so their order must be that of the fields of
// FileSys::Backend; two swapped functions of the same signature would still compile.
const FileSys::Backend Twin = {
    MemOpenExisting, MemCheckSave,  MemCreateTemp, MemNameTemp, MemAdoptMode,
    MemRead,         MemWrite,      MemRewind,     MemCut,      MemSync,
    MemSyncFolder,   MemClose,      MemDiscard,    MemReplace,  MemRenameNoReplace,
    MemExists,       MemTaken,      MemRemove,     MemCopyMode, MemStamp,
    MemLockBase,     MemUnlockBase, MemStaleTemps, MemLinks,    MemOpenInPlace,
};

}  // namespace

void Install() { FileSys::SetBackend(Twin); }

const FileSys::Backend& Backend() { return Twin; }

// Handle and lock numbers start again at 0, so those given out earlier must not be used any more.
void Clear() {
  Files.clear();
  Handles.clear();
  Locks.clear();
  InProgress.clear();
  TempCounter = 0;
}

// Makes a new node even for an existing name: handles open on the old one keep the old bytes, and
// the inode in the stamp changes.
void Put(const std::string& name, const std::string& bytes) {
  std::shared_ptr<Node> node = NewNode();
  node->bytes = bytes;
  Files[name] = node;
}

std::string Get(const std::string& name) {
  std::shared_ptr<Node> node = Find(name);
  return node ? node->bytes : std::string();
}

bool Has(const std::string& name) { return Files.count(name) != 0; }

bool Holds(const std::string& name, const std::string& bytes) {
  std::shared_ptr<Node> node = Find(name);
  return node && node->bytes == bytes;
}

void SetReadOnly(const std::string& name, bool readOnly) {
  if (std::shared_ptr<Node> node = Find(name)) node->readOnly = readOnly;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : Files) names.push_back(entry.first);
  return names;
}

// Counts the slots in use, as the size of Handles includes closed ones.
int OpenHandles() {
  return static_cast<int>(
      std::count_if(Handles.begin(), Handles.end(), [](const Open& o) { return bool(o.node); }));
}

int LocksHeld() {
  return static_cast<int>(
      std::count_if(Locks.begin(), Locks.end(), [](const std::string& l) { return !l.empty(); }));
}

}  // namespace MemFiles
