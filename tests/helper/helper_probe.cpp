// A client of the helper that is not the application: sends one request and reports how it went.
//   nv_helper_probe COMMAND CODE VALUE          connects on its own
//   nv_helper_probe --fd N G COMMAND CODE VALUE speaks over connection N, inherited from the process
//                                               that connected (and was checked) before, once a
//                                               byte arrives on the inherited descriptor G
//   nv_helper_probe --register HELPER           registers HELPER as the helper's daemon (as this
//                                               program), has it started by a request, prints the
//                                               reply and then waits until it is killed
// Exit status: 0 a reply came (its "ReturnVal" on standard output), 3 no session, 4 no reply,
// 5 the inherited connection was closed before the request went out.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "helper/helper_service.h"
#include "platform/daemon/service_management.h"
#include "platform/xpc/xpc.h"

namespace xpc = nv::platform::xpc;

// The reply on fd within 10 s; false when the connection closed or nothing came.
static bool replyOn(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buf[512];
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.size() >= 4) {
      std::size_t len = (static_cast<unsigned char>(got[0]) << 24) | (static_cast<unsigned char>(got[1]) << 16) |
                        (static_cast<unsigned char>(got[2]) << 8) | static_cast<unsigned char>(got[3]);
      if (got.size() >= 4 + len) {
        auto body = xpc::decodeMessageBody(std::span(reinterpret_cast<const std::uint8_t*>(got.data()) + 4, len));
        if (!body) return false;
        auto it = body->find("ReturnVal");
        std::printf("%s\n", it == body->end() ? "" : it->second.c_str());
        return true;
      }
    }
  }
}

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--fd") {
    int fd = std::atoi(argv[2]);
    char go;
    if (::read(std::atoi(argv[3]), &go, 1) != 1) return 2;
    auto frame = xpc::frameMessage({{"Command", argv[4]}, {"Code", argv[5]}, {"Value", argv[6]}});
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return 5;
    return replyOn(fd) ? 0 : 4;
  }
  if (argc == 3 && std::string(argv[1]) == "--register") {
    nv::platform::daemon::DaemonDefinition d;
    d.label = nv::helper::kHelperLabel;
    d.programArguments = {argv[2]};
    d.machServices = {{nv::helper::kHelperMachService, true}};
    d.associatedExecutable = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!nv::platform::daemon::DaemonService(nv::helper::kHelperDaemonPlist, d).registerService()) return 3;
    auto session = xpc::Session::create(nv::helper::kHelperMachService);
    auto reply = session ? session->sendSync({{"Command", "write"}, {"Code", "ACLC"}, {"Value", "3"}}) : std::nullopt;
    if (!reply) return 4;
    std::printf("%s\n", (*reply)["ReturnVal"].c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (argc != 4) return 2;
  auto session = xpc::Session::create(nv::helper::kHelperMachService);
  if (!session) return 3;
  auto reply = session->sendSync({{"Command", argv[1]}, {"Code", argv[2]}, {"Value", argv[3]}});
  if (!reply) return 4;
  auto it = reply->find("ReturnVal");
  std::printf("%s\n", it == reply->end() ? "" : it->second.c_str());
  return 0;
}
