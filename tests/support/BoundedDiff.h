#pragma once
// Comparisons of long sequences (request logs, file contents, bodies of megabytes) whose failure
// says where they part, in a few lines, instead of printing both whole:
//
//   EXPECT_TRUE(lumastra_test::SameSequence(urls, expected));
//   EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(body.size())));
//
// The message gives both sizes, the first position at which they differ and a few elements either
// side of it, each element cut short; bytes of a string are shown in hexadecimal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>

namespace lumastra_test {
namespace bounded {

inline constexpr std::size_t kContext = 3;         // elements shown either side of the first difference
inline constexpr std::size_t kElementChars = 160;  // of each element's printed form

template <class T>
std::string Show(const T& element) {
  std::string text = ::testing::PrintToString(element);
  if (text.size() > kElementChars) text = text.substr(0, kElementChars) + "...";
  return text;
}

inline std::string Show(char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned char>(byte));
  return text;
}

template <class Sequence>
std::string Window(const Sequence& s, std::size_t from, std::size_t to, const char* separator) {
  std::string text = from > 0 ? "... " : "";
  auto it = std::begin(s);
  std::advance(it, static_cast<std::ptrdiff_t>(from));
  for (std::size_t i = from; i < to; ++i, ++it) text += (i > from ? separator : "") + Show(*it);
  if (to < static_cast<std::size_t>(std::size(s))) text += " ...";
  return text;
}

}  // namespace bounded

template <class A, class B>
::testing::AssertionResult SameSequence(const A& actual, const B& expected) {
  const auto a = static_cast<std::size_t>(std::size(actual));
  const auto b = static_cast<std::size_t>(std::size(expected));
  auto pa = std::begin(actual);
  auto pb = std::begin(expected);
  std::size_t at = 0;
  while (at < a && at < b && *pa == *pb) ++at, ++pa, ++pb;
  if (at == a && at == b) return ::testing::AssertionSuccess();
  const std::size_t from = at > bounded::kContext ? at - bounded::kContext : 0;
  const char* separator = std::is_same_v<std::decay_t<decltype(*pa)>, char> ? " " : ", ";
  return ::testing::AssertionFailure()
         << "sizes " << a << " and " << b << ", first difference at " << at << "\n  actual:   "
         << bounded::Window(actual, from, std::min(a, at + bounded::kContext + 1), separator)
         << "\n  expected: "
         << bounded::Window(expected, from, std::min(b, at + bounded::kContext + 1), separator);
}

}  // namespace lumastra_test
