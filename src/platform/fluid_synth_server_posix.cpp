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

bool IsSocket(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The start of a regular file; empty for anything else (a FIFO would block).
std::string ReadConfig(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.resize(kConfigReadLimit);
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, &text[got], text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  close(fd);
  return text;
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

// The default-server of the client.conf and its folder, the folder's files
// overriding the main one.
std::optional<std::string> ConfiguredServer(const PulseWhereabouts& where) {
  const std::string path = ClientConfPath(where);
  std::optional<std::string> server = ClientConfServer(ReadConfig(path));
  for (const std::string& file : ConfigFolderFiles(path + ".d")) {
    if (std::optional<std::string> set = ClientConfServer(ReadConfig(file))) server = set;
  }
  return server;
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

bool HasPulseServer(const PulseWhereabouts& where) {
  // A server named in the environment or the configuration is the only one
  // the library tries; an empty PULSE_SERVER names none.
  if (const char* named = where.getenv("PULSE_SERVER")) return ServerListReachable(named);
  if (std::optional<std::string> configured = ConfiguredServer(where))
    return ServerListReachable(*configured);
  std::string runtime = Get(where, "PULSE_RUNTIME_PATH");
  if (runtime.empty()) {
    if (std::string xdg = Get(where, "XDG_RUNTIME_DIR"); !xdg.empty()) runtime = xdg + "/pulse";
  }
  return (!runtime.empty() && IsSocket(runtime + "/native")) || IsSocket(where.systemSocket);
}

std::vector<std::string> UsableAudioDrivers() {
  // The desktop's sound server first: PulseAudio, which PipeWire also
  // serves; PipeWire's own protocol where FluidSynth was built with it; ALSA
  // last.
  std::vector<std::string> drivers;
  if (HasPulseServer(ProcessPulseWhereabouts())) drivers.push_back("pulseaudio");
  if (HasPipeWireServer()) drivers.push_back("pipewire");
  if (HasSoundCard()) drivers.push_back("alsa");
  return drivers;
}

}  // namespace platform
