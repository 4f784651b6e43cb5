/*
 * Sends HID++ reports to a device and matches each answer to the request waiting for it.
 * sendAndWait first arms a Pending record in the shared waiter list, then writes the report. It
 * then either keeps the main loop turning or blocks on a condition variable until the answer
 * arrives. matchAnswer, run by the report handlers, fills the first record the answer fits and
 * wakes the waiters. The routed and without-result sends choose the acknowledgement set from the
 * device's transport text and end in sendAndWait. The software-id counter is one atomic; the
 * waiter list and its ending flag sit under one mutex.
 */
#include "devices/hidpp_transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "devices/device_hooks.h"
#include "devices/receiver.h"
#include "platform/runloop/main_loop.h"

namespace nv::devices {

namespace {
std::atomic<std::uint8_t> gSwId{0};

// One armed request: the device, the device index and the bytes 2-3 that an answer must echo, plus
// the Ack that matchAnswer fills. done and ack change only under Waiters::mutex.
struct Pending {
  AckSet set;
  DeviceHandle device;
  std::uint8_t index;
  std::uint8_t byte2, byte3;
  bool isShort;
  bool done = false;
  Ack ack;
};

struct Waiters {
  std::mutex mutex;
  std::condition_variable cv;
  std::list<std::shared_ptr<Pending>> pending;
  // Set at quit: waits off the main thread end at once, and no new one starts.
  bool ending = false;
  // Requests from threads other than the main loop's go one at a time per transport.
  std::mutex usbSerial, btSerial;
};
// Allocated once and never deleted, so no destructor runs at exit while another thread may still
// be waiting on it.
Waiters& waiters() {
  static Waiters* w = new Waiters();
  return *w;
}

void removePending(const std::shared_ptr<Pending>& p) {
  std::lock_guard lock(waiters().mutex);
  waiters().pending.remove(p);
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }
}  // namespace

// Counts 1 to 15 and skips 0: after 3 comes 4, after 15 comes 1. When another thread got in first,
// the compare-exchange reloads old and the step is taken again, so two threads never get the same
// id.
std::uint8_t nextSwId() {
  std::uint8_t old = gSwId.load();
  std::uint8_t next;
  do {
    next = static_cast<std::uint8_t>((old + 1) & 0x0F);
    if (next == 0) next = 1;
  } while (!gSwId.compare_exchange_weak(old, next));
  return next;
}
void setSwIdForTest(std::uint8_t value) { gSwId = value; }

// Example: function 3 with software id 5 makes byte 3 = 0x35. Parameters fill bytes 4 onward; any
// past byte 19 are dropped, so at most 16 are kept and the rest stay 0.
std::vector<std::uint8_t> longRequest(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t function,
                                      std::initializer_list<std::uint8_t> params) {
  std::vector<std::uint8_t> r(kLongReportLength, 0);
  r[0] = kLongReportId;
  r[1] = deviceIndex;
  r[2] = featureIndex;
  r[3] = static_cast<std::uint8_t>((function << 4) | nextSwId());
  std::size_t at = 4;
  for (auto b : params)
    if (at < kLongReportLength) r[at++] = b;
  return r;
}

namespace {
bool wellFormed(const std::vector<std::uint8_t>& report) {
  if (report.size() < 4) return false;
  return (report[0] == kShortReportId && report.size() == kShortReportLength) ||
         (report[0] == kLongReportId && report.size() == kLongReportLength);
}
}  // namespace

// Off the loop's thread this is a full wait under that transport's serial lock, and a Rejected
// answer still counts as sent.
bool sendWithoutResult(AckSet set, const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  if (!platform::mainLoop().isMainThread()) return sendAndWait(set, device, report).result != AckResult::NoAnswer;
  if (!device || !wellFormed(report)) return false;
  {
    std::lock_guard lock(waiters().mutex);
    if (waiters().ending) return false;
  }
  // Nothing is armed: the answer is a report like any other, and its handler takes it.
  return device->setReport(platform::hid::ReportType::Output, report[0], report.data(), report.size()) ==
         platform::hid::kIOReturnSuccess;
}

Ack sendAndWait(AckSet set, const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  Ack none;
  if (!device || !wellFormed(report)) return none;
  const bool isShort = report[0] == kShortReportId;
  auto& loop = platform::mainLoop();
  const bool onLoop = loop.isMainThread();
  auto& w = waiters();
  std::unique_lock<std::mutex> serial;
  if (!onLoop) serial = std::unique_lock(set == AckSet::usbAck ? w.usbSerial : w.btSerial);

  auto p = std::make_shared<Pending>();
  p->set = set;
  p->device = device;
  p->index = report[1];
  p->byte2 = report[2];
  p->byte3 = report[3];
  p->isShort = isShort;
  {
    std::lock_guard lock(w.mutex);
    if (w.ending) return none;
    w.pending.push_back(p);
  }
  int rc = device->setReport(platform::hid::ReportType::Output, report[0], report.data(), report.size());
  if (rc != platform::hid::kIOReturnSuccess) {
    removePending(p);
    return none;
  }
  // Blocking this thread would stop the handlers that deliver answers, so the loop runs one turn
  // at a time until the record is done or 3 s have passed. Requests made inside those turns are
  // served the same way.
  if (onLoop) {
    const double deadline = loop.now() + kAnswerTimeout;
    for (;;) {
      {
        std::lock_guard lock(w.mutex);
        if (p->done) break;
      }
      if (loop.now() >= deadline) break;
      loop.runOnce(deadline);
    }
  } else {
    std::unique_lock lock(w.mutex);
    w.cv.wait_for(lock, std::chrono::duration<double>(kAnswerTimeout), [&] { return p->done || w.ending; });
  }
  // The record is removed in every outcome, so a late answer to a timed-out request finds nothing
  // and is ignored.
  std::lock_guard lock(w.mutex);
  w.pending.remove(p);
  return p->done ? p->ack : none;
}

bool sendShortReport(const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  return sendReportAndWait(device, report, kShortReportId, kShortReportLength);
}
bool sendLongReport(const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  return sendReportAndWait(device, report, kLongReportId, kLongReportLength);
}
bool sendBtReportAndWait(const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  if (report.size() != kLongReportLength || report[0] != kLongReportId) return false;
  return sendAndWait(AckSet::btAck, device, report).ok();
}
bool sendReportAndWait(const DeviceHandle& device, const std::vector<std::uint8_t>& report, std::uint8_t reportId,
                       std::size_t length) {
  if (report.size() != length || report.empty() || report[0] != reportId) return false;
  return sendAndWait(AckSet::usbAck, device, report).ok();
}

// Example: a text with "Bluetooth" gives btAck, "USB" gives usbAck, and a text with neither gives
// nullopt, so the request is dropped. Bluetooth is tested first, so a text naming both words goes
// to btAck.
std::optional<AckSet> routeFor(const DeviceHandle& device) {
  auto transport = platform::hid::textProperty(device, "Transport");
  if (!transport) return AckSet::btAck;
  if (contains(*transport, "Bluetooth")) return AckSet::btAck;
  if (contains(*transport, "USB")) return AckSet::usbAck;
  return std::nullopt;
}

Ack sendRouted(const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  if (!device) return {};
  auto set = routeFor(device);
  if (!set) return {};
  return sendAndWait(*set, device, report);
}

bool sendRoutedWithoutResult(const DeviceHandle& device, const std::vector<std::uint8_t>& report) {
  if (!device) return false;
  auto set = routeFor(device);
  if (!set) return false;
  return sendWithoutResult(*set, device, report);
}

// Records already done are passed over and only the first fit is completed. Two requests with the
// same bytes are therefore answered in the order they were armed.
void matchAnswer(const DeviceHandle& sender, const std::uint8_t* r, std::size_t length) {
  if (!r) return;
  const bool isLong = length == kLongReportLength && r[0] == kLongReportId;
  const bool isShort = length == kShortReportLength && r[0] == kShortReportId;
  if (!isLong && !isShort) return;
  auto& w = waiters();
  std::lock_guard lock(w.mutex);
  for (auto& p : w.pending) {
    // The answer fills the cells its request waits on, whichever handler saw it: a keyboard on
    // a cable is read by the device handler but waits on the cable's cells.
    if (p->done || p->device != sender || p->index != r[1]) continue;
    // Example: a request 11 01 05 35 … answered by 11 01 FF 05 35 … is Rejected, since byte 2 is
    // 0xFF and bytes 3-4 echo its bytes 2-3. Answered by 11 01 05 35 …, it is Answered.
    const bool errorForm = (r[2] == 0xFF || r[2] == 0x8F) && r[3] == p->byte2 && r[4] == p->byte3;
    const bool answerForm = r[2] == p->byte2 && r[3] == p->byte3;
    if (!errorForm && !answerForm) continue;
    p->ack.cells[0] = 255;
    if (isLong) {
      for (int k = 1; k <= 10; ++k) p->ack.cells[k] = r[k + 2];
    } else {
      p->ack.cells[1] = p->byte3;
      if (!errorForm) for (int k = 2; k <= 4; ++k) p->ack.cells[k] = r[k + 2];
    }
    p->ack.result = errorForm ? AckResult::Rejected : AckResult::Answered;
    p->done = true;
    w.cv.notify_all();
    return;
  }
}

std::size_t pendingRequestCount() {
  std::lock_guard lock(waiters().mutex);
  return waiters().pending.size();
}

void resetTransport() {
  std::lock_guard lock(waiters().mutex);
  waiters().pending.clear();
  waiters().ending = false;
  gSwId = 0;
}

void endTransportWaits() {
  auto& w = waiters();
  {
    std::lock_guard lock(w.mutex);
    w.ending = true;
  }
  w.cv.notify_all();
}

// Only receivers 0-3 count. ended is also true for a count that was already 0, so the timer is
// stopped in that case too.
void pairingCountdownTick(int dongleIndex) {
  if (dongleIndex < 0 || dongleIndex > 3) return;
  bool ended = false;
  sharedDongles().d.modify([&](auto& d) {
    auto& e = d[dongleIndex];
    if (e.pairing > 0) --e.pairing;
    ended = e.pairing == 0;
  });
  if (ended) stopPairingTimer();
}

}  // namespace nv::devices
