// Whether FluidSynth's audio drivers have somewhere to play.  A driver with
// nowhere to go is not merely silent: the PulseAudio client library then
// tries to start a server itself and the ALSA library looks for a card, and
// both complain on standard error where they fail.  So each is tried only
// where its own client library would find its server, looking where that
// library looks and in its order.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/fluid_synth.h"

namespace platform {
namespace {

// More than any client.conf a person writes; the rest of a larger file is
// not read.
constexpr std::size_t kConfigReadLimit = 64 * 1024;
// At most this many files of a client.conf.d folder are read.
constexpr std::size_t kConfigFolderLimit = 64;
// All the files one configuration may draw in, a file counted each time it
// is included: twenty files that each include the next one twice would
// have the last one read a million times.
constexpr std::size_t kConfigFileLimit = 128;

bool IsSocket(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The start of a regular file, and which file it is, however it was named.
struct ConfigFile {
  bool found = false;  // a regular file that could be opened
  dev_t device = 0;
  ino_t inode = 0;
  std::string text;
};

// Anything but a regular file is not found (a FIFO would block).
ConfigFile ReadConfig(const std::string& path) {
  ConfigFile file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return file;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    file.found = true;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.text.resize(kConfigReadLimit);
    std::size_t got = 0;
    while (got < file.text.size()) {
      ssize_t n = read(fd, &file.text[got], file.text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    file.text.resize(got);
  }
  close(fd);
  return file;
}

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The `.conf` files of a client.conf's `.d` folder, in name order.
std::vector<std::string> ConfigFolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
      files.push_back(folder + "/" + name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  if (files.size() > kConfigFolderLimit) files.resize(kConfigFolderLimit);
  return files;
}

std::string Get(const PulseWhereabouts& where, const char* name) {
  const char* value = where.getenv(name);
  return value ? value : "";
}

// The client.conf that the library reads: the one PULSE_CLIENTCONFIG names,
// else the user's when it exists, else the system's.
std::string ClientConfPath(const PulseWhereabouts& where) {
  if (std::string named = Get(where, "PULSE_CLIENTCONFIG"); !named.empty()) return named;
  std::string user;
  if (std::string config = Get(where, "XDG_CONFIG_HOME"); !config.empty()) {
    user = config + "/pulse/client.conf";
  } else if (std::string home = Get(where, "HOME"); !home.empty()) {
    user = home + "/.config/pulse/client.conf";
  }
  return !user.empty() && IsFile(user) ? user : where.systemConfig;
}

// The file an `.include` line names, as written; none for any other line.
// As the library reads one: after leading blanks, in what a comment leaves.
std::optional<std::string> IncludedFile(std::string line) {
  line = line.substr(0, line.find_first_of(";#"));
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, 9, ".include ") != 0) return std::nullopt;
  return Trim(line.substr(start + 9));
}

// A relative name is taken from the including file's folder.
std::string Beside(const std::string& including, const std::string& name) {
  std::size_t slash = including.rfind('/');
  if (name.empty() || name[0] == '/' || slash == std::string::npos) return name;
  return including.substr(0, slash + 1) + name;
}

// The files being read, outermost first, and what they have given so far.
struct IncludeWalk {
  std::vector<std::pair<dev_t, ino_t>> chain;
  std::size_t files = 0;
  std::string text;
};

// `path` added to the walk's text with every `.include` line replaced by
// the file it names, so that a setting counts where the library meets it.
// A missing file adds nothing, as in the library.  False where the library
// would never finish: in a file that includes itself, by whatever name and
// through however many others, it recurses until the stack is gone.  The
// file is known by its device and inode, so that a loop through a link or
// a name like ./client.conf ends at its first turn.  False as well for a
// chain deeper than anyone writes by hand, and past the file limit: the
// library would finish those, but the lookup does not read on to find out.
bool AddWithIncludes(const std::string& path, IncludeWalk& walk) {
  const ConfigFile file = ReadConfig(path);
  if (!file.found) return true;
  const std::pair<dev_t, ino_t> identity(file.device, file.inode);
  if (std::find(walk.chain.begin(), walk.chain.end(), identity) != walk.chain.end()) return false;
  if (walk.chain.size() > kClientConfIncludeDepth || ++walk.files > kConfigFileLimit) return false;
  walk.chain.push_back(identity);
  bool resolved = true;
  std::istringstream lines(file.text);
  std::string line;
  while (resolved && std::getline(lines, line)) {
    if (std::optional<std::string> included = IncludedFile(line)) {
      resolved = AddWithIncludes(Beside(path, *included), walk);
    } else {
      walk.text += line + '\n';
    }
  }
  walk.chain.pop_back();
  return resolved;
}

// The client.conf and then the files of its folder, each with its includes
// in place, as one text; none where they cannot be read to their end.  Only
// the main file has a folder: the library reads an included file, or a
// file of the folder, without one.
std::optional<std::string> ClientConfText(const PulseWhereabouts& where) {
  const std::string path = ClientConfPath(where);
  IncludeWalk walk;
  if (!AddWithIncludes(path, walk)) return std::nullopt;
  for (const std::string& file : ConfigFolderFiles(path + ".d")) {
    if (!AddWithIncludes(file, walk)) return std::nullopt;
  }
  return walk.text;
}

// A server list as the library reads one: entries apart by white space,
// each maybe behind a "{machine}" prefix; "unix:/path" or "/path" is a local
// socket, anything else a network address.
bool ServerListReachable(const std::string& servers) {
  std::istringstream entries(servers);
  std::string entry;
  while (entries >> entry) {
    if (entry[0] == '{') {
      std::size_t close = entry.find('}');
      if (close == std::string::npos) continue;
      entry.erase(0, close + 1);
      if (entry.empty()) continue;
    }
    if (entry.compare(0, 5, "unix:") == 0) {
      if (IsSocket(entry.substr(5))) return true;
    } else if (entry[0] == '/') {
      if (IsSocket(entry)) return true;
    } else {
      return true;  // a network server is trusted: asking it would take a connection
    }
  }
  return false;
}

// ALSA only where the machine has a sound card of its own: without one the
// ALSA library writes its complaints to standard error.
bool HasSoundCard() {
  DIR* folder = opendir("/dev/snd");
  if (!folder) return false;
  bool found = false;
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0) found = true;
  }
  closedir(folder);
  return found;
}

// PipeWire's own socket in the user's runtime folder.
bool HasPipeWireServer() {
  std::vector<std::string> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) folders.push_back(runtime);
  folders.push_back("/run/user/" + std::to_string(getuid()));
  for (const std::string& folder : folders) {
    if (IsSocket(folder + "/pipewire-0")) return true;
  }
  return false;
}

}  // namespace

PulseWhereabouts ProcessPulseWhereabouts() {
  PulseWhereabouts where;
  where.getenv = [](const char* name) -> const char* { return std::getenv(name); };
  return where;
}

std::optional<std::string> ClientConfServer(const std::string& text) {
  std::optional<std::string> server;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find_first_of(";#"));
    std::size_t equals = line.find('=');
    if (equals == std::string::npos || Trim(line.substr(0, equals)) != "default-server") continue;
    std::string value = Trim(line.substr(equals + 1));
    server = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
  return server;
}

PulseServer FindPulseServer(const PulseWhereabouts& where) {
  // The library reads its configuration whatever names the server, so one
  // it would never finish reading decides before PULSE_SERVER does.
  const std::optional<std::string> conf = ClientConfText(where);
  if (!conf) return PulseServer::CONFIG_UNRESOLVED;
  auto answer = [](bool found) { return found ? PulseServer::FOUND : PulseServer::NONE; };
  // A server named in the environment or the configuration is the only one
  // the library tries; an empty PULSE_SERVER names none.
  if (const char* named = where.getenv("PULSE_SERVER")) return answer(ServerListReachable(named));
  if (std::optional<std::string> configured = ClientConfServer(*conf))
    return answer(ServerListReachable(*configured));
  std::string runtime = Get(where, "PULSE_RUNTIME_PATH");
  if (runtime.empty()) {
    if (std::string xdg = Get(where, "XDG_RUNTIME_DIR"); !xdg.empty()) runtime = xdg + "/pulse";
  }
  return answer((!runtime.empty() && IsSocket(runtime + "/native")) || IsSocket(where.systemSocket));
}

std::vector<std::string> UsableAudioDrivers() {
  // The desktop's sound server first: PulseAudio, which PipeWire also
  // serves; PipeWire's own protocol where FluidSynth was built with it; ALSA
  // last.
  std::vector<std::string> drivers;
  const PulseServer pulse = FindPulseServer(ProcessPulseWhereabouts());
  // A configuration that the PulseAudio library might never finish reading
  // means no music at all, and FluidSynth is not even loaded: ALSA's
  // default device is often the library's own plugin, which would read the
  // same files and recurse in them just the same.  Handing the library a
  // server and a harmless configuration of our own instead would mean
  // setting its variables in the process's environment while other threads
  // may read it, and setting aside the player's other settings with the
  // loop.
  if (pulse == PulseServer::CONFIG_UNRESOLVED) return drivers;
  if (pulse == PulseServer::FOUND) drivers.push_back("pulseaudio");
  if (HasPipeWireServer()) drivers.push_back("pipewire");
  if (HasSoundCard()) drivers.push_back("alsa");
  return drivers;
}

}  // namespace platform
