/*
 * Exercises the small JSON file that remembers link ports and when each was last used. Loading
 * seeds a missing file, retires old ports and returns the ones to serve; updating changes one
 * port's time or, if asked, appends it; the tracker sits above that and limits how often a use
 * reaches the disk. The tests pass the current time in and then read the file back, so the
 * returned list and the stored list are checked separately.
 */
#include "bridge/records/link_ports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;

constexpr u128 kNow = 1'700'000'000'000;

// Reads through the real parser. A failed read is recorded as a test failure and gives an empty
// list, so the caller's comparison still runs.
std::vector<LinkPort> stored_ports(const fs::path& dir) {
  auto file = read_link_ports_file(dir / std::string(kLinkPortsFileName));
  EXPECT_TRUE(file) << file.error().message;
  return file ? file->ports : std::vector<LinkPort>{};
}

TEST(LinkPorts, MissingFileIsSeededOnlyBesideARegistry) {
  // The file is created in both rounds; a registry beside it decides whether it starts with port
  // 9899 or with an empty list.
  for (const bool has_registry : {false, true}) {
    ScopedTempDir dir;
    if (has_registry) write_file(dir / "document_registry.json", "{}");
    auto ports = load_link_ports_at(dir.path(), LinkPortsConfig{}, kNow);
    if (has_registry) {
      EXPECT_EQ(ports, std::vector<std::uint16_t>{9899});
      EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9899, kNow}}));
    } else {
      EXPECT_TRUE(ports.empty());
      EXPECT_EQ(read_file(dir.path() / std::string(kLinkPortsFileName)), "{\n  \"ports\": []\n}");
    }
  }
}

TEST(LinkPorts, RetiresAtThirtyDaysAndNeverReturnsZeroOrThePreferredPort) {
  ScopedTempDir dir;
  // Age is compared with the limit inclusively, so one millisecond separates 9905 from 9903. For
  // 9901 a plain unsigned now minus lastUsed would wrap to a huge age and retire the port.
  const std::vector<LinkPort> ports{
      {9905, kNow - kLinkPortRetireMs},      // exactly 30 days: retired
      {9903, kNow - kLinkPortRetireMs + 1},  // kept
      {0, kNow},                             // kept, never served
      {9898, kNow},                          // the preferred port: kept, never served
      {9901, kNow + 5000},                   // a future time counts as fresh
  };
  ASSERT_TRUE(write_link_ports_file(dir.path() / std::string(kLinkPortsFileName), ports));
  // Two filters apply: retirement removes a port from the file as well, while 0 and 9898 are left
  // out of the returned list only.
  EXPECT_EQ(load_link_ports_at(dir.path(), LinkPortsConfig{}, kNow),
            (std::vector<std::uint16_t>{9903, 9901}));
  // The rewrite after retirement keeps the stored order.
  EXPECT_EQ(
      stored_ports(dir.path()),
      (std::vector<LinkPort>{
          {9903, kNow - kLinkPortRetireMs + 1}, {0, kNow}, {9898, kNow}, {9901, kNow + 5000}}));
}

TEST(LinkPorts, UnreadableFileIsLeftAloneUntilAnAppendReplacesIt) {
  ScopedTempDir dir;
  const fs::path file = dir.path() / std::string(kLinkPortsFileName);
  // The three texts fail in different ways: no JSON at all, a port above the 16-bit maximum of
  // 65535, and an entry without its time.
  for (const std::string bad : {"not json", R"({"ports":[{"port":70000,"lastUsedUnixMs":1}]})",
                                R"({"ports":[{"port":9901}]})"}) {
    write_file(file, bad);
    EXPECT_TRUE(load_link_ports_at(dir.path(), LinkPortsConfig{}, kNow).empty()) << bad;
    EXPECT_EQ(read_file(file), bad);
    update_link_port_file(dir.path(), 9902, kNow, false);  // update only: nothing written
    EXPECT_EQ(read_file(file), bad);
  }
  // With the append flag set, unreadable content counts as an empty list, so the new file holds
  // 9902 alone.
  update_link_port_file(dir.path(), 9902, kNow, true);
  EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9902, kNow}}));
}

TEST(LinkPorts, UpdatesSortByPortAndNeverMoveTimeBack) {
  ScopedTempDir dir;
  // Stored out of order on purpose: the writer keeps the order it is given, and the update below
  // does the sorting.
  ASSERT_TRUE(write_link_ports_file(dir.path() / std::string(kLinkPortsFileName),
                                    {{9907, 10}, {9901, 50}}));
  update_link_port_file(dir.path(), 9904, 20, true);
  EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9901, 50}, {9904, 20}, {9907, 10}}));
  update_link_port_file(dir.path(), 9901, 40, true);  // an older time writes nothing
  EXPECT_EQ(stored_ports(dir.path())[0], (LinkPort{9901, 50}));
}

TEST(LinkPorts, TrackerWritesAtMostOncePerDayPerPort) {
  ScopedTempDir dir;
  const fs::path file = dir.path() / std::string(kLinkPortsFileName);
  // A last use of 0 makes the first noted use far older than a day, so it is written at once.
  ASSERT_TRUE(write_link_ports_file(file, {{9901, 0}}));
  auto tracker = new_link_port_tracker(dir.path(), LinkPortsConfig{});
  ASSERT_TRUE(tracker);

  note_link_port_use_at(*tracker, 9901, kNow);
  EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9901, kNow}}));
  const u128 hour = 3'600'000;
  // 23 hours after the stored time is too soon to write; a gap of 24 hours is enough.
  note_link_port_use_at(*tracker, 9901, kNow + 23 * hour);
  EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9901, kNow}}));
  note_link_port_use_at(*tracker, 9901, kNow + 24 * hour);
  EXPECT_EQ(stored_ports(dir.path()), (std::vector<LinkPort>{{9901, kNow + 24 * hour}}));

  note_link_port_use_at(*tracker, 9898, kNow);  // the primary port
  note_link_port_use_at(*tracker, 9902, kNow);  // not in the file
  EXPECT_EQ(stored_ports(dir.path()).size(), 1u);

  LinkPortsConfig off;
  off.servesLinkPorts = false;
  // With serving turned off there is no tracker, so callers must test the result before they
  // dereference it.
  EXPECT_FALSE(new_link_port_tracker(dir.path(), off));
}

TEST(LinkPorts, FileBytesAndRoundTripAbove64Bits) {
  ScopedTempDir dir;
  // This is 18446744073709551623, which would shrink to 7 if any step went through a 64-bit
  // integer.
  const u128 big = (u128{1} << 64) + 7;
  ASSERT_TRUE(write_link_ports_file(dir.path() / std::string(kLinkPortsFileName),
                                    {{9899, big}, {9900, 0}}));
  EXPECT_EQ(
      read_file(dir.path() / std::string(kLinkPortsFileName)),
      "{\n  \"ports\": [\n    {\n      \"port\": 9899,\n      \"lastUsedUnixMs\": "
      "18446744073709551623\n    },\n    {\n      \"port\": 9900,\n      \"lastUsedUnixMs\": 0\n"
      "    }\n  ]\n}");
  EXPECT_EQ(stored_ports(dir.path())[0].lastUsedUnixMs, big);
  // Finding one name alone shows that the write left no temporary file behind.
  for (const auto& item : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(item.path().filename(), kLinkPortsFileName);
  }
}

}  // namespace
}  // namespace lirn::bridge
