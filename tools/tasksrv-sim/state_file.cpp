// The state file: the families' parts gathered into one JSON object,
// read at start and written whole, through a temporary file beside it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

struct StateIo {
  std::string name;
  SaveState save;
  LoadState load;
};

std::vector<StateIo>& state_ios() {
  static std::vector<StateIo> list;
  return list;
}

std::string state_path;
// Under the state lock: the text FILE holds ("" when that is not known),
// and the state it was made from, which a refused write goes back to.
std::string written;
bool have_saved = false;
StateCopy saved;

// Temporary files are FILE.saving-XXXXXX.
constexpr char kSavingMark[] = ".saving-";
constexpr size_t kUniqueLength = 6;

// A new temporary file beside `path`, open for writing; -1 with errno.
int make_temporary(const std::string& path, std::vector<char>* name) {
  std::string temp = path + kSavingMark + std::string(kUniqueLength, 'X');
  name->assign(temp.begin(), temp.end());
  name->push_back('\0');
  return mkstemp(name->data());
}

// The directory FILE is in, "." for a bare name.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int open_directory(const std::string& path) {
  return ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

enum class Written {
  kYes,     // FILE holds `text`, flushed to the disk
  kNo,      // FILE is as it was
  kUnsure,  // renamed, but the directory not flushed: FILE may hold either
};

// `text` into a temporary file beside `path`, flushed, renamed over it,
// and the rename flushed with the directory.
Written write_atomically(const std::string& path, const std::string& text, std::string* error) {
  std::vector<char> name;
  int fd = make_temporary(path, &name);
  if (fd < 0) {
    *error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return Written::kNo;
  }
  // The file keeps the mode it had; a new one is readable by all.
  struct stat old {};
  fchmod(fd, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  bool ok = write_all(fd, text) && fsync(fd) == 0;
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && std::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    unlink(name.data());
    *error = std::strerror(saved_errno);
    return Written::kNo;
  }
  // A file system that cannot flush a directory (EINVAL) keeps a rename
  // as it keeps it.
  int dir = open_directory(path);
  if (dir < 0 || (fsync(dir) != 0 && errno != EINVAL)) {
    *error = std::string("cannot flush the directory: ") + std::strerror(errno);
    if (dir >= 0) ::close(dir);
    return Written::kUnsure;
  }
  ::close(dir);
  return Written::kYes;
}

}  // namespace

bool add_state_io(const char* name, SaveState save, LoadState load) {
  state_ios().push_back({name, save, load});
  return true;
}

Json save_all() {
  Json state = Json::object();
  for (const StateIo& io : state_ios()) state[io.name] = io.save();
  return state;
}

void load_all(const Json& state) {
  if (!state.is_object()) throw StateError("/: expected an object");
  for (const auto& member : state.items()) {
    bool known = false;
    for (const StateIo& io : state_ios()) known = known || io.name == member.key();
    if (!known) throw StateError(child_path("", member.key()) + ": unknown member");
  }
  // A family left out keeps its fresh state.
  for (const StateIo& io : state_ios()) {
    auto section = state.find(io.name);
    if (section != state.end()) io.load(*section, child_path("", io.name));
  }
}

void set_state_file(const std::string& path) { state_path = path; }
bool has_state_file() { return !state_path.empty(); }

// What a save cut short (a kill -9 between its write and its rename) left
// beside FILE.
void remove_left_temporaries() {
  size_t slash = state_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : state_path.substr(0, slash + 1);
  std::string prefix =
      (slash == std::string::npos ? state_path : state_path.substr(slash + 1)) + kSavingMark;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  for (dirent* e; (e = readdir(d)) != nullptr;) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + kUniqueLength && name.compare(0, prefix.size(), prefix) == 0)
      unlink((slash == std::string::npos ? name : dir + name).c_str());
  }
  closedir(d);
}

bool check_state_path(std::string* error) {
  if (state_path.empty()) return true;
  remove_left_temporaries();
  std::vector<char> name;
  int fd = make_temporary(state_path, &name);
  if (fd < 0)
    return *error = state_path + ": cannot create a file beside it: " + std::strerror(errno), false;
  ::close(fd);
  unlink(name.data());
  // Each save flushes the directory too.
  int dir = open_directory(state_path);
  if (dir < 0)
    return *error = state_path + ": cannot open its directory: " + std::strerror(errno), false;
  ::close(dir);
  struct stat st {};
  if (stat(state_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return *error = state_path + ": not a regular file", false;
  return true;
}

bool load_state_file(std::string* error) {
  if (state_path.empty()) return true;
  std::FILE* f = std::fopen(state_path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return true;  // the first write makes it
    return *error = state_path + ": " + std::strerror(errno), false;
  }
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
  int readError = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (readError != 0) return *error = state_path + ": " + std::strerror(readError), false;
  try {
    load_all(parse_state_text(text));
  } catch (const StateError& e) {
    return *error = state_path + ": " + e.what(), false;
  }
  return true;
}

bool save_state(std::string* error, bool always) {
  if (state_path.empty()) return true;
  std::string text = state_text(save_all());
  if (always || text != written) {
    Written w = write_atomically(state_path, text, error);
    if (w == Written::kUnsure) {
      // Put back what FILE held, if that can be done; else what it holds
      // is not known, and the next save writes whatever it finds.
      std::string ignored;
      if (written.empty() || write_atomically(state_path, written, &ignored) != Written::kYes)
        written.clear();
    }
    if (w != Written::kYes) {
      if (have_saved) restore_state(saved);
      return false;
    }
    written = std::move(text);
  }
  saved = copy_state();
  have_saved = true;
  return true;
}

}  // namespace sim
