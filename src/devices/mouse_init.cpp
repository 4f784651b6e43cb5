/*
 * Runs the mouse initialisation step on the step's thread in three parts. It discovers features
 * through root queries, re-sends the divertable-control settings, then sends the reads whose
 * answers bring the mouse in line with its saved entry. Every read of the shared tables goes
 * through onMain and rechecks alive, so a slot that changes hands mid-step yields empty results
 * and a final -1. Requests wait in sendAndWait. Only a missing answer stops the step, returning
 * the code tied to that request; refusals let it continue.
 */
#include "devices/mouse_init.h"

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/feature_requests.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/init_step.h"

namespace nv::devices {

namespace {
bool alive(int i, const StepStart& s) { return stillHolds<MouseSlots>(i, s); }

// Runs an update of the slot's UI on the main loop, if the slot still holds the device then.
template <class F>
void postUI(int i, const StepStart& s, F f) {
  // i, s and f are copied into the posted task, because it runs after this call has returned.
  platform::mainLoop().post([i, s, f] {
    if (alive(i, s)) sharedMiceUI().m.modify([&](auto& m) { f(m[i]); });
  });
}

// Each feature is paired with the code returned when its discovery query gets no answer; the array
// order is the query order.
const std::pair<FeatureID, int> kDiscovery[] = {
    {FeatureID::ID_1000, 1},  {FeatureID::ID_1001, 1},  {FeatureID::ID_1004, 1},  {FeatureID::ID_2201, 11},
    {FeatureID::ID_2202, 11}, {FeatureID::ID_1B04, 3},  {FeatureID::ID_2110, 7},  {FeatureID::ID_2111, 7},
    {FeatureID::ID_2150, 9},  {FeatureID::ID_8100, 12}, {FeatureID::ID_8110, 12}, {FeatureID::ID_2121, 11},
    {FeatureID::ID_8060, 11}, {FeatureID::ID_8061, 11}, {FeatureID::ID_19B0, 11}, {FeatureID::ID_19C0, 11},
};
}  // namespace

int applyDeviceFeatures(int i) {
  StepStart s;
  if (int rc = beginStep<MouseSlots>(i, s)) return rc;
  const int o = s.opt;

  // A request that could not be built also gives nullopt, so a feature lost with its slot fails
  // with that request's code.
  auto send = [&](std::optional<std::vector<std::uint8_t>> report) -> std::optional<Ack> {
    if (!report) return std::nullopt;
    auto ack = sendAndWait(s.route, s.dev, *report);
    // A refusal is an answer: the step goes on, without data from it (callers check ok()).
    if (ack.result == AckResult::NoAnswer) return std::nullopt;
    return ack;
  };
  // A request to the feature found for f, built on the main loop (nullopt: slot gone or no feature).
  auto request = [&](FeatureID f, std::uint8_t fn, std::vector<std::uint8_t> params) {
    return onMain([&]() -> std::optional<std::vector<std::uint8_t>> {
      if (!alive(i, s)) return std::nullopt;
      const auto& map = settings::sharedMiceOpt().m.get()[o].featureMap;
      auto it = map.find(raw(f));
      if (it == map.end()) return std::nullopt;
      auto r = longRequest(s.usbIndex, it->second, fn);
      // Parameters fill the report from byte 4 on; any beyond the report's length are dropped.
      for (std::size_t k = 0; k < params.size() && 4 + k < r.size(); ++k) r[4 + k] = params[k];
      return r;
    });
  };
  auto has = [&](FeatureID f) {
    return onMain([&] { return alive(i, s) && settings::sharedMiceOpt().m.get()[o].featureMap.count(raw(f)) > 0; });
  };

  // Feature discovery, one root query at a time; the report handler stores each answer.
  for (auto [feature, code] : kDiscovery) {
    auto query = onMain([&, feature = feature]() -> std::optional<std::vector<std::uint8_t>> {
      if (!alive(i, s)) return std::nullopt;
      const std::uint16_t number = featureNumber(feature);
      // A root request (feature index 0, function 0) carrying the feature number high byte first:
      // 0x1234 gives 0x12, 0x34.
      auto r = longRequest(s.usbIndex, 0, 0, {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
      sharedMiceNoUI().m.modify([&](auto& m) {
        // The feature and the report's byte 3 are stored before the request goes out, so the
        // answer is matched to this query.
        m[i].featInQuest = feature;
        m[i].featQueryTag = r[3];
      });
      return r;
    });
    // -1 when the slot lost its device before the query was built.
    if (!query) return -1;
    if (!send(query)) return code;

    // The control scan runs only after ID_1B04's own query has been answered and its index stored.
    if (feature == FeatureID::ID_1B04 && has(FeatureID::ID_1B04)) {
      auto count = send(request(FeatureID::ID_1B04, 0, {}));
      if (!count) return 4;
      // A refused count gives zero controls, so the loop is skipped.
      const int controls = count->ok() ? count->cells[2] : 0;
      for (int r = 0; r < controls; ++r) {
        auto info = send(request(FeatureID::ID_1B04, 1, {static_cast<std::uint8_t>(r), 0}));
        if (!info) return 5;
        if (!info->ok()) continue;
        // The control ID is built high byte first from cells 2 and 3: 0x00, 0x52 gives 82.
        const std::uint16_t cid = static_cast<std::uint16_t>(info->cells[2] * 256 + info->cells[3]);
        const std::uint8_t flags = info->cells[10];
        auto button = buttonForCid(cid);
        if (!button) continue;
        // A control counts as divertable when its button number is above 4 or flag bit 0x08 is
        // set. emplace keeps an existing saved value, and controls that are not divertable are
        // erased.
        const bool divertable = *button > 4 || (flags & 0x08);
        onMain([&] {
          if (!alive(i, s)) return;
          settings::sharedMiceOpt().m.modify([&](auto& m) {
            auto& quirks = m[o].quirks;
            if (divertable)
              quirks.emplace(cid, true);
            else
              quirks.erase(cid);
          });
        });
      }
    }
  }

  // Diverted controls, as saved.
  postUI(i, s, [quirks = onMain([&] { return alive(i, s) ? settings::sharedMiceOpt().m.get()[o].quirks
                                                          : std::map<std::uint16_t, bool>{}; })](MouseUI& m) {
    m.quirks = quirks;
  });
  if (has(FeatureID::ID_1B04)) {
    auto ids = onMain([&] {
      std::vector<std::uint16_t> out;
      if (alive(i, s))
        for (auto& [id, on] : settings::sharedMiceOpt().m.get()[o].quirks) out.push_back(id);
      return out;
    });
    // Every saved control is re-sent with its saved on or off setting; an unanswered one stops the
    // step with 6.
    for (auto id : ids) {
      auto on = onMain([&] {
        if (!alive(i, s)) return false;
        const auto& q = settings::sharedMiceOpt().m.get()[o].quirks;
        auto it = q.find(id);
        return it != q.end() && it->second;
      });
      const std::uint8_t hi = static_cast<std::uint8_t>(id >> 8), lo = static_cast<std::uint8_t>(id);
      if (!send(request(FeatureID::ID_1B04, 3, {hi, lo, static_cast<std::uint8_t>(on ? 0x23 : 0x22), hi, lo, 0x08})))
        return 6;
    }
  }

  // Feature steps: the reads whose answers bring the mouse in line with the saved entry.
  struct Read {
    std::uint8_t fn;
    std::vector<std::uint8_t> params;
    int code;
  };
  // Stops at the first unanswered read and returns that read's code; 0 when all are answered.
  auto reads = [&](FeatureID f, std::initializer_list<Read> list) -> int {
    for (const auto& rd : list)
      if (!send(request(f, rd.fn, rd.params))) return rd.code;
    return 0;
  };
  int rc = 0;
  if (has(FeatureID::ID_1000) && (rc = reads(FeatureID::ID_1000, {{0, {0, 0, 0, 0, 0, 0}, 2}}))) return rc;
  if (has(FeatureID::ID_1001) && (rc = reads(FeatureID::ID_1001, {{0, {}, 2}}))) return rc;
  if (has(FeatureID::ID_1004) && (rc = reads(FeatureID::ID_1004, {{1, {0, 0, 0, 0, 0, 0}, 2}}))) return rc;
  if (has(FeatureID::ID_2110)) {
    postUI(i, s, [](MouseUI& m) { m.smartShiftSupported = true; });
    if ((rc = reads(FeatureID::ID_2110, {{0, {}, 8}}))) return rc;
  }
  if (has(FeatureID::ID_2111)) {
    postUI(i, s, [](MouseUI& m) { m.smartShiftSupported = true; });
    if ((rc = reads(FeatureID::ID_2111, {{0, {}, 8}, {1, {}, 8}}))) return rc;
  }
  if (has(FeatureID::ID_2121)) {
    postUI(i, s, [](MouseUI& m) { m.hasHiresWheel = true; });
    if ((rc = reads(FeatureID::ID_2121, {{0, {}, 11}, {1, {}, 11}}))) return rc;
  }
  if (has(FeatureID::ID_2150)) {
    postUI(i, s, [](MouseUI& m) { m.hasThumbWheel = true; });
    if ((rc = reads(FeatureID::ID_2150, {{0, {}, 10}, {1, {}, 11}}))) return rc;
  }
  if (has(FeatureID::ID_8100)) {
    auto onboard = onMain([&] { return alive(i, s) && settings::sharedMiceOpt().m.get()[o].OnboardProfileEn; });
    postUI(i, s, [onboard](MouseUI& m) {
      m.OnboardProfileValid = true;
      m.OnboardProfileEn = onboard;
    });
    // The onboard profile setting is sent directly, and its outcome does not stop the step.
    setOnboardProfile(i, onboard);
  }
  if (has(FeatureID::ID_8110) &&
      (rc = reads(FeatureID::ID_8110, {{4, {1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 14}})))
    return rc;
  if (has(FeatureID::ID_2201) && (rc = reads(FeatureID::ID_2201, {{1, {0}, 12}, {2, {0}, 13}}))) return rc;
  if (has(FeatureID::ID_2202) && (rc = reads(FeatureID::ID_2202, {{3, {0, 0}, 12}, {5, {0}, 13}}))) return rc;
  if (has(FeatureID::ID_8060) && (rc = reads(FeatureID::ID_8060, {{0, {}, 10}, {1, {}, 11}}))) return rc;
  if (has(FeatureID::ID_8061) && (rc = reads(FeatureID::ID_8061, {{1, {}, 10}, {2, {1}, 11}}))) return rc;
  if (has(FeatureID::ID_19C0)) {
    // The saved threshold shows from the start: a mouse on Bluetooth never answers it back.
    auto pressure = onMain([&] {
      // If the slot is gone, the MouseUI default pressure is shown instead.
      return alive(i, s) ? settings::sharedMiceOpt().m.get()[o].pressure : MouseUI{}.pressure;
    });
    postUI(i, s, [pressure](MouseUI& m) {
      m.hasPressure = true;
      m.pressure = pressure;
    });
    if ((rc = reads(FeatureID::ID_19C0, {{1, {}, 10}}))) return rc;
  }
  if (has(FeatureID::ID_19B0)) {
    auto saved = onMain([&] {
      std::tuple<std::vector<std::uint8_t>, std::vector<bool>, std::vector<std::uint16_t>> out;
      if (alive(i, s)) {
        const auto& m = settings::sharedMiceOpt().m.get()[o];
        out = {m.pattern, m.patternEn, m.haptic};
      }
      return out;
    });
    postUI(i, s, [saved](MouseUI& m) {
      m.hasHaptic = true;
      m.pattern = std::get<0>(saved);
      m.patternEn = std::get<1>(saved);
      // The saved strength too (as the pressure above); a short saved list keeps the slot's length.
      const auto& haptic = std::get<2>(saved);
      for (std::size_t k = 0; k < haptic.size() && k < m.haptic.size(); ++k) m.haptic[k] = haptic[k];
    });
    if ((rc = reads(FeatureID::ID_19B0, {{1, {}, 10}}))) return rc;
  }
  // A slot that changed hands during the step is not done.
  return onMain([&] { return alive(i, s); }) ? 0 : -1;
}

}  // namespace nv::devices
