#include "platform/runloop/main_loop.h"

#include <atomic>

#include "platform/runloop/real_loop.h"

namespace nv::platform {
namespace {
std::atomic<MainLoop*> gLoop{nullptr};
std::atomic<GlobalQueue*> gQueue{nullptr};

RealLoop& defaultLoop() {
  static RealLoop loop;
  return loop;
}
ThreadQueue& defaultQueue() {
  static ThreadQueue queue;
  return queue;
}
}  // namespace

MainLoop& mainLoop() {
  auto* l = gLoop.load();
  return l ? *l : defaultLoop();
}
GlobalQueue& globalQueue() {
  auto* q = gQueue.load();
  return q ? *q : defaultQueue();
}
void setMainLoop(MainLoop* loop) { gLoop = loop; }
void setGlobalQueue(GlobalQueue* queue) { gQueue = queue; }

}  // namespace nv::platform
