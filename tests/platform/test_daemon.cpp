// A daemon for the launchd tests: serves the mach service it is started for and answers every
// message with its pid and its first argument.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/daemon/launchd.h"
#include "platform/xpc/xpc.h"

int main(int argc, char** argv) {
  using namespace nv::platform;
  ::signal(SIGPIPE, SIG_IGN);
  if (argc < 3) return 2;
  std::string service = argv[1];
  std::string tag = argv[2];
  xpc::Listener listener(
      service, [](const xpc::PeerCredentials&) { return true; },
      [tag](const xpc::Event& event, xpc::PeerConnection& peer) {
        if (!event.isDictionary()) return;
        peer.sendReply({{"pid", std::to_string(::getpid())}, {"tag", tag}});
      },
      launchd::takeListenSocket());
  if (!listener.listening()) return 1;
  listener.run();
  return 0;
}
