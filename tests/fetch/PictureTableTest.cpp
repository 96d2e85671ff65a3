/*
 * Pins down a table of 218 picture addresses and the rule that steps from one index to the next.
 * The whole-table tests gather indices 1 to 218 into a vector and check each address's form, count
 * how many have a given shape, or look for repeats. The others probe the two ends, indices outside
 * the range and the full cycle of successors. No test keeps state for another, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"

namespace {

std::vector<std::string> AllAddresses() {
  std::vector<std::string> all;
  for (int i = 1; i <= 218; ++i) all.push_back(GetPictureAddress(i).str());
  return all;
}

// The size check comes first because the unsigned subtraction would wrap for a string shorter than
// the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string HostOf(const std::string& address) {
  const std::size_t start = address.find("://") + 3;
  return address.substr(start, address.find('/', start) - start);
}

// The query is cut off first so that a slash inside it is not taken for the last one in the path.
std::string LastSegment(const std::string& address) {
  const std::string path = address.substr(0, address.find('?'));
  return path.substr(path.rfind('/') + 1);
}

// A name under a top-level domain that never resolves; example.com and its siblings are served.
bool IsUnresolvableHost(const std::string& host) { return EndsWith(host, ".example"); }

TEST(PictureTable, EveryAddressIsAnAbsoluteWebAddressOnAHostThatNeverResolves) {
  for (const std::string& a : AllAddresses()) {
    SCOPED_TRACE(a);
    EXPECT_GE(a.size(), 30u);
    EXPECT_LE(a.size(), 141u);
    for (char c : a) EXPECT_TRUE(c > ' ' && c < 0x7F) << "character " << int(c);
    // Stops the test here on failure, because HostOf relies on the scheme separator.
    ASSERT_TRUE(a.starts_with("http://") || a.starts_with("https://"));
    const std::string host = HostOf(a);
    EXPECT_TRUE(IsUnresolvableHost(host)) << host;
    const std::size_t path = a.find('/', a.find("://") + 3);
    // Fatal because npos + 1 wraps to 0, which would let the next check pass.
    ASSERT_NE(path, std::string::npos);
    EXPECT_GT(a.size(), path + 1) << "no path";
  }
}

struct ShapeCase {
  const char* what;
  std::function<bool(const std::string&)> holds;
  // An exact count over the table; one address may count in several rows. The five rows about
  // endings add up to the whole: 213 + 1 + 1 + 2 + 1 = 218.
  int count;
};

TEST(PictureTable, HasTheShapeTheFetchingCopesWith) {
  const std::vector<ShapeCase> cases = {
      {"http", [](const std::string& a) { return a.starts_with("http://"); }, 217},
      {"https", [](const std::string& a) { return a.starts_with("https://"); }, 1},
      {"ends in .jpg", [](const std::string& a) { return EndsWith(a, ".jpg"); }, 213},
      {"ends in .JPG", [](const std::string& a) { return EndsWith(a, ".JPG"); }, 1},
      {"ends in .jpeg", [](const std::string& a) { return EndsWith(a, ".jpeg"); }, 1},
      {"last path segment without suffix",
       [](const std::string& a) {
         return a.find('?') == std::string::npos && LastSegment(a).find('.') == std::string::npos;
       },
       2},
      {"ends in a query parameter",
       [](const std::string& a) {
         // Looks for a dot after the last equals sign: "?id=7" counts, "?f=a.jpg" does not.
         return a.find('?') != std::string::npos && a.find('.', a.rfind('=')) == std::string::npos;
       },
       1},
      {"query string", [](const std::string& a) { return a.find('?') != std::string::npos; }, 3},
      {"%20", [](const std::string& a) { return a.find("%20") != std::string::npos; }, 7},
      {"other percent escapes",
       [](const std::string& a) {
         for (std::size_t p = a.find('%'); p != std::string::npos; p = a.find('%', p + 1))
           if (a.compare(p, 3, "%20") != 0) return true;
         return false;
       },
       0},
      {"shortest possible", [](const std::string& a) { return a.size() == 30; }, 1},
      {"longest possible", [](const std::string& a) { return a.size() == 141; }, 1},
  };
  const auto all = AllAddresses();
  for (const auto& c : cases) {
    int n = 0;
    for (const auto& a : all) n += c.holds(a) ? 1 : 0;
    EXPECT_EQ(n, c.count) << c.what;
  }
}

TEST(PictureTable, SomeAddressStandsAtTwoIndices) {
  const auto all = AllAddresses();
  const std::set<std::string> distinct(all.begin(), all.end());
  EXPECT_LT(distinct.size(), all.size());
  // Between one and two entries are repeats, so 216 or 217 distinct addresses pass.
  EXPECT_GE(distinct.size(), all.size() - 2);
}

TEST(PictureTable, LooksUpTheFirstAndLastEntries) {
  EXPECT_EQ(GetPictureAddress(1), "http://gallery.velmora-fans.example/images/people/velmora/shot001.jpg");
  EXPECT_EQ(GetPictureAddress(218), "http://members.fan.example/gallery/velmora/2001/shot218.jpg");
}

TEST(PictureTable, IndicesOutsideTheTableHaveNoAddress) {
  for (int index : {0, -1, 219, 220, 1000, INT_MIN, INT_MIN + 1, INT_MAX}) {
    EXPECT_TRUE(GetPictureAddress(index).IsEmpty()) << index;
  }
}

TEST(PictureTable, SuccessorRule) {
  // From 218 upwards the successor is 1; below that it is index + 1, even for negatives. INT_MAX
  // must wrap without being incremented, which would overflow.
  const std::vector<std::pair<int, int>> cases = {
      {1, 2},   {217, 218},   {218, 1},
      {219, 1}, {1000, 1},    {0, 1},
      {-1, 0},  {INT_MAX, 1}, {INT_MIN, INT_MIN + 1},
  };
  for (const auto& [index, next] : cases) EXPECT_EQ(NextPictureIndex(index), next) << index;
}

// The size limit ends the loop at 219 visits if the rule never leads back to 1.
TEST(PictureTable, TheSuccessorRuleVisitsEveryIndexOnceAndComesBackAfter218Steps) {
  std::vector<int> visited;
  int index = 1;
  do {
    visited.push_back(index);
    index = NextPictureIndex(index);
  } while (index != 1 && visited.size() <= 218);
  ASSERT_EQ(visited.size(), 218u);
  for (int i = 0; i < 218; ++i) EXPECT_EQ(visited[static_cast<std::size_t>(i)], i + 1);
}

}  // namespace
