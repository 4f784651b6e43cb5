// A request body in, as a peer of the privileged helper sends it: decoded, then handled against a
// simulated SMC.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "helper/helper_service.h"
#include "platform/home/home.h"
#include "platform/smc/smc_user_client.h"
#include "platform/xpc/xpc.h"

namespace {
class DiscardingPeer final : public nv::platform::xpc::PeerConnection {
 public:
  const nv::platform::xpc::PeerCredentials& credentials() const override { return creds_; }
  bool sendReply(const nv::platform::xpc::Dictionary& reply) override { return !reply.empty(); }

 private:
  nv::platform::xpc::PeerCredentials creds_;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nv-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  ::setenv("NIMBREVAXON_HOME", tmpl.c_str(), 1);
  nv::platform::setHomeOverride(std::filesystem::path(tmpl));
  nv::platform::smc::setProcessPrivileged(true);
  // "sleep" prints a line per request; keep the fuzzer's output readable.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = nv::platform::xpc::decodeMessageBody(std::span(data, size));
  if (!message) return 0;
  DiscardingPeer peer;
  nv::helper::handleHelperMessage(nv::platform::xpc::Event::dictionary(std::move(*message)), peer);
  return 0;
}
