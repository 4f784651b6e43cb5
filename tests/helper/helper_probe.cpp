// A client of the helper that is not the application: sends one request and reports how it went.
// Exit status: 0 a reply came (its "ReturnVal" on standard output), 3 no session, 4 no reply.
#include <cstdio>

#include "helper/helper_service.h"
#include "platform/xpc/xpc.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto session = nv::platform::xpc::Session::create(nv::helper::kHelperMachService);
  if (!session) return 3;
  auto reply = session->sendSync({{"Command", argv[1]}, {"Code", argv[2]}, {"Value", argv[3]}});
  if (!reply) return 4;
  auto it = reply->find("ReturnVal");
  std::printf("%s\n", it == reply->end() ? "" : it->second.c_str());
  return 0;
}
