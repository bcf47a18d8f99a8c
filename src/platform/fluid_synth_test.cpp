// Where the PulseAudio client library would find its server, in a world of
// the test's own: its environment, configuration files and sockets all in a
// scoped temporary folder, the system's places included.

#include "platform/fluid_synth.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::ScopedTempDir;

// A socket file at `path`, as a server leaves one: listening or not, it is
// the kind of file the library connects to.
void MakeSocket(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
  close(fd);
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// "@" in a case stands for the test's folder.
std::string At(const std::string& text, const std::string& root) {
  std::string out;
  for (char c : text) out += c == '@' ? root : std::string(1, c);
  return out;
}

struct PulseCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;  // path: text
  std::vector<std::string> sockets;
  bool found;
};

// The library's order: the environment's server, else the configuration's
// (the named file, else the user's, else the system's, each with its .d
// folder), else the runtime socket (PULSE_RUNTIME_PATH, else
// XDG_RUNTIME_DIR/pulse) or the system's.  A named server decides alone.
TEST(PulseServerTest, FoundWhereTheClientLibraryLooks) {
  const std::string conf = "default-server = unix:@/srv/native\n";
  const std::vector<PulseCase> cases = {
      {"nothing anywhere", {{"XDG_RUNTIME_DIR", "@/run"}}, {}, {}, false},
      {"runtime folder", {{"XDG_RUNTIME_DIR", "@/run"}}, {}, {"@/run/pulse/native"}, true},
      {"PULSE_RUNTIME_PATH",
       {{"PULSE_RUNTIME_PATH", "@/rt"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/rt/native"},
       true},
      {"PULSE_RUNTIME_PATH hides the runtime folder's",
       {{"PULSE_RUNTIME_PATH", "@/rt"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       false},
      {"a plain file is no socket", {{"XDG_RUNTIME_DIR", "@/run"}}, {{"@/run/pulse/native", ""}}, {}, false},
      {"system socket", {}, {}, {"@/sys/native"}, true},
      {"PULSE_SERVER unix:", {{"PULSE_SERVER", "unix:@/srv/native"}}, {}, {"@/srv/native"}, true},
      {"PULSE_SERVER a bare path", {{"PULSE_SERVER", "@/srv/native"}}, {}, {"@/srv/native"}, true},
      {"PULSE_SERVER on the network", {{"PULSE_SERVER", "tcp:sound.example:4713"}}, {}, {}, true},
      {"PULSE_SERVER a host name", {{"PULSE_SERVER", "sound.example"}}, {}, {}, true},
      {"PULSE_SERVER a list, machine prefix",
       {{"PULSE_SERVER", "{0123abcd}unix:@/gone/native  unix:@/srv/native"}},
       {},
       {"@/srv/native"},
       true},
      {"PULSE_SERVER names a missing socket: the runtime one is not tried",
       {{"PULSE_SERVER", "unix:@/gone/native"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       false},
      {"PULSE_SERVER empty names none",
       {{"PULSE_SERVER", ""}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       false},
      {"PULSE_SERVER beats client.conf",
       {{"PULSE_SERVER", "unix:@/gone/native"}, {"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf}},
       {"@/srv/native"},
       false},
      {"XDG_CONFIG_HOME client.conf",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf}},
       {"@/srv/native"},
       true},
      {"HOME client.conf",
       {{"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", conf}},
       {"@/srv/native"},
       true},
      {"XDG_CONFIG_HOME before HOME",
       {{"XDG_CONFIG_HOME", "@/config"}, {"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", conf}},
       {"@/srv/native"},
       false},
      {"system client.conf when the user has none",
       {{"HOME", "@/home"}},
       {{"@/etc/client.conf", conf}},
       {"@/srv/native"},
       true},
      {"the user's client.conf hides the system's",
       {{"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", "autospawn = no\n"}, {"@/etc/client.conf", conf}},
       {"@/srv/native"},
       false},
      {"PULSE_CLIENTCONFIG before the user's",
       {{"PULSE_CLIENTCONFIG", "@/named.conf"}, {"HOME", "@/home"}},
       {{"@/named.conf", conf},
        {"@/home/.config/pulse/client.conf", "default-server = unix:@/gone/native\n"}},
       {"@/srv/native"},
       true},
      {"client.conf names a missing socket: the runtime one is not tried",
       {{"XDG_CONFIG_HOME", "@/config"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {{"@/config/pulse/client.conf", "default-server = unix:@/gone/native\n"}},
       {"@/run/pulse/native"},
       false},
      {"client.conf.d overrides, in name order",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", "default-server = unix:@/gone/native\n"},
        {"@/config/pulse/client.conf.d/10-a.conf", "default-server = unix:@/gone/other\n"},
        {"@/config/pulse/client.conf.d/20-b.conf", conf},
        {"@/config/pulse/client.conf.d/30-c.conf.off", "default-server = unix:@/gone/native\n"}},
       {"@/srv/native"},
       true},
      {"client.conf on the network",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", "default-server = tcp:sound.example\n"}},
       {},
       true},
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string root = dir.Path().string();
    for (const auto& [path, text] : c.files) WriteText(At(path, root), At(text, root));
    for (const std::string& path : c.sockets) MakeSocket(At(path, root));
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.env) env[name] = At(value, root);
    platform::PulseWhereabouts where;
    where.getenv = [&env](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    };
    where.systemConfig = root + "/etc/client.conf";
    where.systemSocket = root + "/sys/native";
    EXPECT_EQ(platform::HasPulseServer(where), c.found);
  }
}

TEST(PulseServerTest, ClientConfServerIsTheLastSettingOutsideComments) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::nullopt},
      {"default-server = unix:/a\n", "unix:/a"},
      {"  default-server\t=\tunix:/a b  \r\n", "unix:/a b"},
      {"default-server=unix:/a\ndefault-server = tcp:b\n", "tcp:b"},
      {"default-server = unix:/a\ndefault-server =\n", std::nullopt},
      {"; default-server = unix:/a\n# default-server = unix:/b\n", std::nullopt},
      {"default-server = unix:/a ; a comment\n", "unix:/a"},
      {"default-server-x = unix:/a\ndefault-sink = unix:/b\n", std::nullopt},
      {"[section]\ndefault-server = unix:/a", "unix:/a"},
      {"default-server unix:/a\n", std::nullopt},
  };
  for (const auto& [text, server] : cases) {
    EXPECT_EQ(platform::ClientConfServer(text), server) << text;
  }
}

}  // namespace
