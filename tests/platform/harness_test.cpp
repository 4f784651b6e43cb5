// The harness of the whole program: the input script's reader and the session record's lines.
#include "platform/events/harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/events/event_tap.h"
#include "platform/home/home.h"
#include "platform/machine_file.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace ev = platform::events;

class HarnessTest : public HomeTest {
 protected:
  // Truncates script.plist each call, so every call replaces the previous script; the body goes
  // between the plist header and its closing tag.
  std::filesystem::path write(const std::string& body) {
    auto p = platform::home() / "script.plist";
    std::ofstream out(p, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" << body << "</plist>\n";
    return p;
  }
  // From now on, the type of every event a head tap at the HID level sees goes into seenByHid.
  void watchHid() {
    // A head tap at the HID level sees each event posted there before other taps do; the member
    // keeps it alive for the test.
    hidTap_ = ev::createTap(ev::TapLocation::Hid, ev::TapPlacement::HeadInsert, ev::TapOptions::Default,
                            ev::kMaskAllEvents, [this](ev::TapProxy, ev::EventType t, ev::Event&) {
                              seenByHid.push_back(t);
                              return ev::TapResult::pass();
                            });
    hidTap_->runLoopSource()->addToMainLoop();
  }
  std::vector<ev::EventType> seenByHid;

 private:
  ev::EventTapRef hidTap_;
};

TEST_F(HarnessTest, ReadsEventsWithTheirTimesLocationsFlagsAndFields) {
  // The first entry's location mixes a real and an integer, and its flags 131072 are 0x20000; the
  // second has an integer time and no location.
  auto p = write(R"(<array>
    <dict><key>time</key><real>0.5</real><key>type</key><integer>22</integer>
      <key>location</key><array><real>1.5</real><integer>2</integer></array><key>flags</key><integer>131072</integer>
      <key>fields</key><dict><key>11</key><integer>-1</integer><key>93</key><real>-1.25</real></dict></dict>
    <dict><key>time</key><integer>1</integer><key>type</key><integer>5</integer></dict></array>)");
  std::string error;
  auto events = ev::readInputScript(p, error);
  ASSERT_TRUE(events) << error;
  ASSERT_EQ(events->size(), 2u);
  const auto& e = (*events)[0].event;
  EXPECT_EQ((*events)[0].time, 0.5);
  EXPECT_EQ(e.type(), 22u);
  EXPECT_EQ(e.location(), (ev::Point{1.5, 2}));
  EXPECT_EQ(e.flags(), 0x20000u);
  EXPECT_EQ(e.integerValueField(11), -1);
  EXPECT_EQ(e.doubleValueField(93), -1.25);
  // Field 96 is not in the script, so it reads as zero.
  EXPECT_EQ(e.integerValueField(96), 0) << "absent fields are 0";
  // An integer time is read as the double 1.0, and a missing location is the origin.
  EXPECT_EQ((*events)[1].time, 1.0);
  EXPECT_EQ((*events)[1].event.location(), (ev::Point{0, 0}));
}

TEST_F(HarnessTest, RefusesMalformedScripts) {
  // Each case pairs a name with a script body that readInputScript must refuse while filling in
  // error.
  const std::pair<const char*, std::string> cases[] = {
      {"root not an array", "<dict/>"},
      {"entry not a dictionary", "<array><integer>1</integer></array>"},
      {"no time", "<array><dict><key>type</key><integer>5</integer></dict></array>"},
      {"negative time", "<array><dict><key>time</key><real>-1</real><key>type</key><integer>5</integer></dict></array>"},
      {"no type", "<array><dict><key>time</key><real>0</real></dict></array>"},
      {"type as text", "<array><dict><key>time</key><real>0</real><key>type</key><string>5</string></dict></array>"},
      {"location of one number",
       "<array><dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>location</key><array><real>1</real></array></dict></array>"},
      {"field key not a number",
       "<array><dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>fields</key><dict><key>x1</key><integer>1</integer></dict></dict></array>"},
      {"field value not a number",
       "<array><dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>fields</key><dict><key>1</key><string>a</string></dict></dict></array>"},
      {"await of a path", "<array><dict><key>time</key><real>0</real><key>await</key><string>../go</string></dict></array>"},
      {"await of a hidden name", "<array><dict><key>time</key><real>0</real><key>await</key><string>.go</string></dict></array>"},
      {"await of nothing", "<array><dict><key>time</key><real>0</real><key>await</key><string></string></dict></array>"},
      {"await of a number", "<array><dict><key>time</key><real>0</real><key>await</key><integer>1</integer></dict></array>"},
      {"the type field written as a field",
       "<array><dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>fields</key><dict><key>55</key><integer>22</integer></dict></dict></array>"},
  };
  for (const auto& [name, body] : cases) {
    std::string error;
    EXPECT_FALSE(ev::readInputScript(write(body), error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  std::string error;
  // A file that does not exist and a file that is not a property list are refused too; here only
  // the return value is checked.
  EXPECT_FALSE(ev::readInputScript(platform::home() / "missing.plist", error));
  { std::ofstream(platform::home() / "garbage.plist") << "not a property list"; }
  EXPECT_FALSE(ev::readInputScript(platform::home() / "garbage.plist", error));
}

TEST_F(HarnessTest, SessionLinesListEveryFieldByNumber) {
  ev::Event e(22);
  e.setLocation({1, 2.5});
  e.setFlags(0x100);
  e.setIntegerValueField(96, -12);
  e.setDoubleValueField(93, 3);
  e.setDoubleValueField(113, 0.475);
  EXPECT_EQ(ev::sessionLine(e, 0.1234567),
            R"({"time":0.123457,"type":22,"location":[1.0,2.5],"flags":256,"fields":{"93":3.0,"96":-12,"113":0.475}})");
}

TEST_F(HarnessTest, PostsTheScriptAtTheHidLevelAndRecordsWhatReachesApplications) {
  write(R"(<array><dict><key>time</key><real>0.25</real><key>type</key><integer>5</integer>
    <key>location</key><array><real>7</real><real>8</real></array></dict></array>)");
  // The machine description names the script relative to home.
  writeMachineDescription("<key>InputScript</key><string>script.plist</string>");
  watchHid();
  // Advancing before the harness starts shows the recorded time counts from startHarness: the 0.25
  // entry is recorded as 0.25, not 1.25.
  loop().advance(1.0);  // the record's clock starts when the harness does
  ev::startHarness();
  loop().advance(0.2);
  // At 0.2 after the start the 0.25 entry is not yet due.
  EXPECT_TRUE(seenByHid.empty());
  // At 0.3 it has been posted.
  loop().advance(0.1);
  ev::stopHarness();
  EXPECT_EQ(seenByHid, (std::vector<ev::EventType>{5}));
  // One JSON line for each event that reached the session.
  std::ifstream in(platform::home() / "run" / "session.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, R"({"time":0.25,"type":5,"location":[7.0,8.0],"flags":0,"fields":{}})");
  // The single scripted event gives exactly one line.
  EXPECT_FALSE(std::getline(in, line));
}

// Wheel notches without the fields a device's notch carries are said on standard error, one line
// for each kind of fault however many entries have it, and still posted; a whole notch, a
// continuous scroll and other events are not.
TEST_F(HarnessTest, NotchesWithoutADevicesFieldsAreSaidOncePerKind) {
  // Builds a type 22 entry at time t with the given field entries.
  const auto notch = [](double t, const std::string& fields) {
    return "<dict><key>time</key><real>" + std::to_string(t) +
           "</real><key>type</key><integer>22</integer><key>fields</key><dict>" + fields + "</dict></dict>";
  };
  // The test treats these field sets as complete notches, one on each axis.
  const std::string whole = "<key>11</key><integer>-1</integer><key>93</key><real>-1</real><key>96</key><integer>-10</integer>";
  const std::string tilt = "<key>12</key><integer>1</integer><key>94</key><real>1</real><key>97</key><integer>10</integer>";
  struct Case {
    const char* name;
    std::string entries;
    // The entry each line names, in order.
    std::vector<std::string> said;
  };
  // Cases in order: nothing said; one line for entry 1 covering all hundred faulty notches; two
  // lines, one for each kind of fault, in the order given.
  const std::vector<Case> cases = {
      {"whole notches, a continuous scroll, a click", notch(0, whole) + notch(0.01, tilt) +
           notch(0.02, "<key>88</key><integer>1</integer><key>96</key><integer>3</integer>") +
           "<dict><key>time</key><real>0.03</real><key>type</key><integer>1</integer></dict>",
       {}},
      {"lines only, a hundred times", [&] {
         std::string s = "<dict><key>time</key><real>0</real><key>type</key><integer>5</integer></dict>";
         for (int i = 0; i < 100; ++i) s += notch(0.01 * i, "<key>11</key><integer>1</integer>");
         return s;
       }(),
       {"entry 1 is a wheel notch without all of the fields"}},
      {"a tilt without its point delta, then a notch of nothing",
       notch(0, whole) + notch(0.1, "<key>12</key><integer>1</integer><key>94</key><real>1</real>") +
           notch(0.2, "<key>87</key><integer>4242</integer>") + notch(0.3, "<key>93</key><real>2</real>"),
       {"entry 1 is a wheel notch without all of the fields", "entry 2 is a wheel notch that moves no axis"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = write("<array>" + c.entries + "</array>");
    writeMachineDescription("<key>InputScript</key><string>script.plist</string>");
    // Standard error is captured only around startHarness, so the lines are said when the script
    // is read, before any event is due.
    testing::internal::CaptureStderr();
    ev::startHarness();
    const std::string err = testing::internal::GetCapturedStderr();
    // Two seconds passes the latest entry in any case (0.99), so all are posted before the stop.
    loop().advance(2.0);
    ev::stopHarness();
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), c.said.size()) << err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(p.string()), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(c.said[i]), std::string::npos) << lines[i];
    }
    // Only the hundred-notch case checks that the line counts the other 99 entries.
    if (c.said.size() == 1 && std::string(c.name).find("hundred") != std::string::npos) {
      EXPECT_NE(lines[0].find("and 99 more entries like it"), std::string::npos) << lines[0];
    }
  }
  // They are posted all the same: the record holds each event, none reached a tap that took it.
  std::ifstream record(platform::home() / "run" / "session.jsonl");
  std::size_t n = 0;
  for (std::string l; std::getline(record, l);) ++n;
  // Four matches the last case's four entries, so the record holds only the latest run and none of
  // them was dropped.
  EXPECT_EQ(n, 4u);
}

// An awaited file holds the script at its place until the file is in run/; what follows is timed
// from the moment it is found.
TEST_F(HarnessTest, AwaitHoldsTheScriptUntilItsFileIsThere) {
  // The await entry sits between two events, at 0.2.
  write(R"(<array>
    <dict><key>time</key><real>0.1</real><key>type</key><integer>5</integer></dict>
    <dict><key>time</key><real>0.2</real><key>await</key><string>go-on</string></dict>
    <dict><key>time</key><real>0.3</real><key>type</key><integer>10</integer></dict></array>)");
  writeMachineDescription("<key>InputScript</key><string>script.plist</string>");
  watchHid();
  ev::startHarness();
  // Five seconds pass with the file absent and only the first event posted.
  loop().advance(5.0);
  EXPECT_EQ(seenByHid, (std::vector<ev::EventType>{5})) << "the script waits";
  { std::ofstream(platform::homeSubdir("run") / "go-on") << ""; }
  // The file is seen within 0.05 and the next entry is 0.1 (0.3 minus 0.2) after that, so at 0.09
  // nothing new has come.
  loop().advance(0.09);  // found within one look (0.05), the next entry 0.1 after that
  EXPECT_EQ(seenByHid, (std::vector<ev::EventType>{5}));
  // At 0.16 in total, past 0.05 plus 0.1, the type 10 event has been posted.
  loop().advance(0.07);
  ev::stopHarness();
  EXPECT_EQ(seenByHid, (std::vector<ev::EventType>{5, 10}));
}

}  // namespace
}  // namespace nv::test
