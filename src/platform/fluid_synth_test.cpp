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

using platform::PulseServer;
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
  PulseServer answer;
};

// The user's client.conf at the head of a chain of `depth` included files,
// each naming the next by a relative name; the last one sets `last`.
std::map<std::string, std::string> IncludeChain(std::size_t depth, const std::string& last) {
  std::map<std::string, std::string> files;
  std::string from = "@/config/pulse/client.conf";
  for (std::size_t i = 1; i <= depth; ++i) {
    files[from] = ".include " + std::to_string(i) + ".conf\n";
    from = "@/config/pulse/" + std::to_string(i) + ".conf";
  }
  files[from] = last;
  return files;
}

// The user's client.conf including `ways` times a file that includes
// `ways` times the next, `levels` deep; the last one sets `last`.  No loop,
// but the last file is read ways^levels times.
std::map<std::string, std::string> IncludeFan(int ways, int levels, const std::string& last) {
  std::map<std::string, std::string> files;
  std::string from = "@/config/pulse/client.conf";
  for (int level = 1; level <= levels; ++level) {
    const std::string next = "fan" + std::to_string(level) + ".conf";
    for (int i = 0; i < ways; ++i) files[from] += ".include " + next + "\n";
    from = "@/config/pulse/" + next;
  }
  files[from] = last;
  return files;
}

// The library's order: the environment's server, else the configuration's
// (the named file, else the user's, else the system's, each with its .d
// folder), else the runtime socket (PULSE_RUNTIME_PATH, else
// XDG_RUNTIME_DIR/pulse) or the system's.  A named server decides alone,
// once the configuration, which the library reads first, can be read to
// its end.
TEST(PulseServerTest, FoundWhereTheClientLibraryLooks) {
  const std::string conf = "default-server = unix:@/srv/native\n";
  const std::vector<PulseCase> cases = {
      {"nothing anywhere", {{"XDG_RUNTIME_DIR", "@/run"}}, {}, {}, PulseServer::NONE},
      {"runtime folder", {{"XDG_RUNTIME_DIR", "@/run"}}, {}, {"@/run/pulse/native"}, PulseServer::FOUND},
      {"PULSE_RUNTIME_PATH",
       {{"PULSE_RUNTIME_PATH", "@/rt"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/rt/native"},
       PulseServer::FOUND},
      {"PULSE_RUNTIME_PATH hides the runtime folder's",
       {{"PULSE_RUNTIME_PATH", "@/rt"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       PulseServer::NONE},
      {"a plain file is no socket",
       {{"XDG_RUNTIME_DIR", "@/run"}},
       {{"@/run/pulse/native", ""}},
       {},
       PulseServer::NONE},
      {"system socket", {}, {}, {"@/sys/native"}, PulseServer::FOUND},
      {"PULSE_SERVER unix:",
       {{"PULSE_SERVER", "unix:@/srv/native"}},
       {},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"PULSE_SERVER a bare path",
       {{"PULSE_SERVER", "@/srv/native"}},
       {},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"PULSE_SERVER on the network",
       {{"PULSE_SERVER", "tcp:sound.example:4713"}},
       {},
       {},
       PulseServer::FOUND},
      {"PULSE_SERVER a host name", {{"PULSE_SERVER", "sound.example"}}, {}, {}, PulseServer::FOUND},
      {"PULSE_SERVER a list, machine prefix",
       {{"PULSE_SERVER", "{0123abcd}unix:@/gone/native  unix:@/srv/native"}},
       {},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"PULSE_SERVER names a missing socket: the runtime one is not tried",
       {{"PULSE_SERVER", "unix:@/gone/native"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       PulseServer::NONE},
      {"PULSE_SERVER empty names none",
       {{"PULSE_SERVER", ""}, {"XDG_RUNTIME_DIR", "@/run"}},
       {},
       {"@/run/pulse/native"},
       PulseServer::NONE},
      {"PULSE_SERVER beats client.conf",
       {{"PULSE_SERVER", "unix:@/gone/native"}, {"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::NONE},
      {"XDG_CONFIG_HOME client.conf",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"HOME client.conf",
       {{"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"XDG_CONFIG_HOME before HOME",
       {{"XDG_CONFIG_HOME", "@/config"}, {"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::NONE},
      {"system client.conf when the user has none",
       {{"HOME", "@/home"}},
       {{"@/etc/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"the user's client.conf hides the system's",
       {{"HOME", "@/home"}},
       {{"@/home/.config/pulse/client.conf", "autospawn = no\n"}, {"@/etc/client.conf", conf}},
       {"@/srv/native"},
       PulseServer::NONE},
      {"PULSE_CLIENTCONFIG before the user's",
       {{"PULSE_CLIENTCONFIG", "@/named.conf"}, {"HOME", "@/home"}},
       {{"@/named.conf", conf},
        {"@/home/.config/pulse/client.conf", "default-server = unix:@/gone/native\n"}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"client.conf names a missing socket: the runtime one is not tried",
       {{"XDG_CONFIG_HOME", "@/config"}, {"XDG_RUNTIME_DIR", "@/run"}},
       {{"@/config/pulse/client.conf", "default-server = unix:@/gone/native\n"}},
       {"@/run/pulse/native"},
       PulseServer::NONE},
      {"client.conf.d overrides, in name order",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", "default-server = unix:@/gone/native\n"},
        {"@/config/pulse/client.conf.d/10-a.conf", "default-server = unix:@/gone/other\n"},
        {"@/config/pulse/client.conf.d/20-b.conf", conf},
        {"@/config/pulse/client.conf.d/30-c.conf.off", "default-server = unix:@/gone/native\n"}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"client.conf on the network",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", "default-server = tcp:sound.example\n"}},
       {},
       PulseServer::FOUND},
      // .include lines: the named file is read where the line stands, a
      // relative name from the including file's folder.  The library reads
      // a file that includes itself until the process dies, so such a
      // configuration is never handed to it, whatever names the server.
      {"an include sets the server where it stands",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", "default-server = unix:@/gone/native\n  .include more.conf ; ours\n"},
        {"@/config/pulse/more.conf", conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"a later line overrides an include",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include more.conf\ndefault-server = unix:@/gone/native\n"},
        {"@/config/pulse/more.conf", conf}},
       {"@/srv/native"},
       PulseServer::NONE},
      {"a missing include is skipped",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include @/nowhere.conf\n" + conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"a file included twice in a row is no loop",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include more.conf\n.include more.conf\n"},
        {"@/config/pulse/client.conf.d/a.conf", ".include ../more.conf\n"},
        {"@/config/pulse/more.conf", conf}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"an included file's own folder is not read",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include more.conf\n"},
        {"@/config/pulse/more.conf", conf},
        {"@/config/pulse/more.conf.d/a.conf", ".include a.conf\n"}},
       {"@/srv/native"},
       PulseServer::FOUND},
      {"client.conf includes itself",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include @/config/pulse/client.conf\n" + conf}},
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"client.conf includes itself by another name",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf + ".include ./client.conf\n"}},
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"a drop-in includes itself",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", conf}, {"@/config/pulse/client.conf.d/a.conf", ".include a.conf\n"}},
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"two files include each other",
       {{"XDG_CONFIG_HOME", "@/config"}},
       {{"@/config/pulse/client.conf", ".include b.conf\n"},
        {"@/config/pulse/b.conf", conf + ".include client.conf\n"}},
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"the system's client.conf includes itself",
       {{"HOME", "@/home"}},
       {{"@/etc/client.conf", ".include client.conf\n"}},
       {"@/sys/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"PULSE_SERVER does not save a looping client.conf",
       {{"PULSE_SERVER", "unix:@/srv/native"}, {"PULSE_CLIENTCONFIG", "@/named.conf"}},
       {{"@/named.conf", ".include named.conf\n"}},
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"a chain of includes as deep as the bound",
       {{"XDG_CONFIG_HOME", "@/config"}},
       IncludeChain(platform::kClientConfIncludeDepth, conf),
       {"@/srv/native"},
       PulseServer::FOUND},
      {"a chain of includes past the bound",
       {{"XDG_CONFIG_HOME", "@/config"}},
       IncludeChain(platform::kClientConfIncludeDepth + 1, conf),
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
      {"includes that multiply past reading",
       {{"XDG_CONFIG_HOME", "@/config"}},
       IncludeFan(8, 4, conf),
       {"@/srv/native"},
       PulseServer::CONFIG_UNRESOLVED},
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
    EXPECT_EQ(platform::FindPulseServer(where), c.answer);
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
