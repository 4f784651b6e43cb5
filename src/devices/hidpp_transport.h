#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/device_tables.h"

// HID++ reports and their transport: short reports (id 0x10, 7 bytes) and long reports (id 0x11,
// 20 bytes), the software-id counter, and the send that waits for the answer.
//
// Each request is armed before it is sent and completes only on the answer to itself: same
// device, same device index (byte 1), and bytes 2-3 equal to its own (or, for an error answer,
// bytes 3-4), whichever handler saw the answer. An error answer ends the wait like any answer.
// Requests from other threads on one transport go one at a time. The main loop's handlers (the
// windows' controls, the report and tap handlers) never wait for a device: they send with
// sendWithoutResult, and the answer is taken by the report handlers when it comes. A wait on the
// main loop's thread (an initialisation step that a test's manual queue runs there) keeps the loop
// served, so answers (and nested requests) are handled inside it.
namespace nv::devices {

inline constexpr double kAnswerTimeout = 3.0;
inline constexpr std::uint8_t kShortReportId = 0x10;
inline constexpr std::uint8_t kLongReportId = 0x11;
inline constexpr std::size_t kShortReportLength = 7;
inline constexpr std::size_t kLongReportLength = 20;
// Byte 2 of a HID++ 2.0 error answer.
inline constexpr std::uint8_t kErrorFeatureIndex = 0xFF;

// usbAck serves receivers and USB connections, btAck Bluetooth.
enum class AckSet { usbAck, btAck };

enum class AckResult { Answered, Rejected, NoAnswer };

// The outcome of one request. cells: 0 = 255 once answered; long answers put bytes 3-12 in cells
// 1-10; short answers put bytes 4-6 in cells 2-4 (cell 1 keeps the request's byte 3).
struct Ack {
  AckResult result = AckResult::NoAnswer;
  std::array<std::uint8_t, 11> cells{};
  bool ok() const { return result == AckResult::Answered; }
};

// The next software id: 1-15, never 0. Any thread.
std::uint8_t nextSwId();
void setSwIdForTest(std::uint8_t value);

// Sends report (byte 0 its id, length 7 or 20) and waits up to 3 s for its answer.
Ack sendAndWait(AckSet set, const DeviceHandle& device, const std::vector<std::uint8_t>& report);

// True only for an answer (an error answer or no answer within 3 s is false).
bool sendShortReport(const DeviceHandle& device, const std::vector<std::uint8_t>& report);
bool sendLongReport(const DeviceHandle& device, const std::vector<std::uint8_t>& report);
bool sendBtReportAndWait(const DeviceHandle& device, const std::vector<std::uint8_t>& report);
bool sendReportAndWait(const DeviceHandle& device, const std::vector<std::uint8_t>& report, std::uint8_t reportId,
                       std::size_t length);

// For a request whose answer only the report handlers read. On the main loop's thread it sends
// and returns at once (the answer is handled when it comes); on another thread it waits as
// sendAndWait does, so that thread's requests still go one at a time. False: not sent (bad
// report, no device, the transport refused it or is ending).
bool sendWithoutResult(AckSet set, const DeviceHandle& device, const std::vector<std::uint8_t>& report);

// Transport routing of HID++ 2.0 requests to mice and keyboards, by the "Transport" property:
// Bluetooth in the text, or no text property: btAck; else USB in the text: usbAck; else none
// (the request is dropped).
std::optional<AckSet> routeFor(const DeviceHandle& device);
// Sends on the routed transport; a dropped request counts as not answered.
Ack sendRouted(const DeviceHandle& device, const std::vector<std::uint8_t>& report);
// sendWithoutResult on the routed transport; a dropped request is false.
bool sendRoutedWithoutResult(const DeviceHandle& device, const std::vector<std::uint8_t>& report);

// Run by the report handlers after their own handling: completes the waiting request this
// report answers, if any, on the cells it was sent with.
void matchAnswer(const DeviceHandle& sender, const std::uint8_t* report, std::size_t length);

// Requests waiting right now (tests).
std::size_t pendingRequestCount();
void resetTransport();
// At quit: every wait off the main thread ends now (as unanswered) and later sends fail at once.
void endTransportWaits();

// A 20-byte long request: 0x11, device index, feature index, function << 4 | next software id.
std::vector<std::uint8_t> longRequest(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t function,
                                      std::initializer_list<std::uint8_t> params = {});

// One tick of a receiver's pairing countdown.
void pairingCountdownTick(int dongleIndex);

}  // namespace nv::devices
