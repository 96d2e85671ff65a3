/*
 * Searches and slices CString by byte, bringing out-of-range positions and counts into the text's
 * bounds and reporting "not found" as -1.
 */
#include "platform/afx/String.h"

#include <strings.h>

#include <algorithm>

namespace {
int Position(std::size_t found) { return found == std::string::npos ? -1 : static_cast<int>(found); }
// For "abc", -2 becomes 0 and 9 becomes 3; without this, substr would throw for a start past the
// end.
std::size_t Clamp(const std::string& s, int index) {
  return static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(s.size())));
}
}  // namespace

int CString::Find(char c, int start) const { return Position(m_text.find(c, Clamp(m_text, start))); }
// A null or empty sub matches at the clamped start: in "abc" with start 9 the result is 3.
int CString::Find(const char* sub, int start) const {
  return Position(m_text.find(sub ? sub : "", Clamp(m_text, start)));
}
int CString::ReverseFind(char c) const { return Position(m_text.rfind(c)); }
CString CString::Left(int count) const { return CString(m_text.substr(0, Clamp(m_text, count))); }
CString CString::Mid(int first) const { return CString(m_text.substr(Clamp(m_text, first))); }
// For "abcde" and count 2, the slice starts at 5 - 2 = 3 and gives "de".
CString CString::Right(int count) const {
  const std::size_t n = Clamp(m_text, count);
  return CString(m_text.substr(m_text.size() - n));
}
int CString::CompareNoCase(const char* other) const {
  return ::strcasecmp(m_text.c_str(), other ? other : "");
}
