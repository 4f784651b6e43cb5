/*
 * Checks how an event's sender id is resolved to the product and maker text of a registry device,
 * and whether that device counts as a trackpad. The fixture loads a registry with HID services at
 * the top level, a service nested below its device, a property that is not text, and a parent
 * cycle. The second test counts registry searches to show that each sender's answer is looked up
 * once and then cached for the whole run.
 */
#include "engine/own_event.h"
#include "engine/sender_device.h"
#include "engine_fixture.h"
#include "platform/ioregistry/registry.h"

namespace nv::test {
namespace {

// Builds one registry entry as dictionary text: its id, an array of parent entries and the HID
// flag, followed by any extra keys copied in as they are, such as names() output.
std::string service(std::uint64_t id, const std::string& parents, bool hid, const std::string& props = "") {
  return "<dict><key>id</key><integer>" + std::to_string(id) + "</integer><key>parents</key><array>" + parents +
         "</array><key>hid</key>" + (hid ? "<true/>" : "<false/>") + props + "</dict>";
}
// One parent reference for a parents array; several are joined together, as for service 201.
std::string id(std::uint64_t v) { return "<integer>" + std::to_string(v) + "</integer>"; }
std::string names(const std::string& product, const std::string& maker) {
  return "<key>Product</key><string>" + product + "</string><key>Manufacturer</key><string>" + maker + "</string>";
}

class SenderDeviceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    machine("<key>IORegistry</key><array>" +
            service(100, "", true, names("Magic TRACKPAD", "APPLE Inc.")) +
            service(101, "", true, names("Trackpad Pro", "Other Corp")) +
            service(102, "", true, names("Magic Mouse", "Apple Inc.")) +
            // A pointer service two levels below its HID device.
            service(200, id(201), false) + service(201, id(202) + id(203), false) + service(203, id(201), false) +
            service(202, "", true, names("Deep Trackpad", "Apple")) +
            // Properties that are not text.
            service(300, "", true, "<key>Product</key><integer>5</integer>") +
            // A cycle without a device.
            service(400, id(401), false) + service(401, id(400), false) + "</array>");
  }
  // A left mouse-down that carries only the sender field, which is all isTrackpadEvent needs to
  // look up the device.
  static ev::Event from(std::int64_t sender) {
    ev::Event e(ev::type::kLeftMouseDown);
    e.setIntegerValueField(ev::field::kSender, sender);
    return e;
  }
};

TEST_F(SenderDeviceTest, TrackpadTest) {
  struct Case {
    const char* name;
    std::int64_t sender;
    bool trackpad;
    engine::SenderNames names;
  };
  // Sender 1 counts as a trackpad even though senderDevice(1) finds no names. Case 100 passes with
  // its names in mixed case, so the match ignores case. Service 200 is found through 201 to 202.
  // Service 203 points back to 201, so the parent walk must stop there, just as it must in the
  // 400/401 cycle.
  const Case cases[] = {
      {"no device", 0, false, {}},
      {"sender 1, whatever is found", 1, true, {}},
      {"trackpad and apple in any case", 100, true, {"Magic TRACKPAD", "APPLE Inc."}},
      {"a trackpad of another maker", 101, false, {"Trackpad Pro", "Other Corp"}},
      {"an Apple device that is no trackpad", 102, false, {"Magic Mouse", "Apple Inc."}},
      {"device two levels above the service", 200, true, {"Deep Trackpad", "Apple"}},
      {"properties that are not text", 300, false, {}},
      {"a registry cycle without a device", 400, false, {}},
      {"unknown id", 999, false, {}},
      {"the own-event marker", engine::ownEventMarker, false, {}},
      {"a negative sender counts as none", -5, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::isTrackpadEvent(from(c.sender)), c.trackpad);
    // senderDevice takes an unsigned id, and casting -5 would wrap to a huge value, so negative
    // senders are checked only through isTrackpadEvent.
    if (c.sender >= 0) {
      EXPECT_EQ(engine::senderDevice(static_cast<std::uint64_t>(c.sender)), c.names);
    }
  }
}

TEST_F(SenderDeviceTest, EachSenderIsSearchedOnceAndKeptForTheRun) {
  engine::isTrackpadEvent(from(0));
  EXPECT_EQ(engine::senderDeviceCacheSize(), 1u) << "sender 0 is cached as two empty texts";
  // Five lookups of sender 100 must cost exactly one registry search: the first stores the result
  // and the rest read it.
  int before = platform::ioregistry::control::searchCount();
  for (int i = 0; i < 5; ++i) engine::isTrackpadEvent(from(100));
  EXPECT_EQ(platform::ioregistry::control::searchCount(), before + 1);
  // The device goes away and comes back under a new id: a new entry; the old one stays.
  machine("<key>IORegistry</key><array>" + service(500, "", true, names("Magic Trackpad", "Apple")) + "</array>");
  // The new registry no longer has service 100, yet the cached answer still holds. Sender 500 is
  // searched fresh, so the cache now holds senders 0, 100 and 500.
  EXPECT_TRUE(engine::isTrackpadEvent(from(100)));
  EXPECT_TRUE(engine::isTrackpadEvent(from(500)));
  EXPECT_EQ(engine::senderDeviceCacheSize(), 3u);
}

}  // namespace
}  // namespace nv::test
