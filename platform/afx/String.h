#pragma once
// The program's 8-bit string. Thin on purpose: a value type over std::string with the handful of
// operations the program's code uses; copying is cheap enough for names and addresses.

#include <string>
#include <string_view>

#include "platform/win/Types.h"

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit, as callers expect
  CString(const char* text, int length)
      : m_text(text ? std::string(text, static_cast<std::size_t>(length)) : "") {}
  CString(std::string text) : m_text(std::move(text)) {}  // NOLINT
  CString(std::string_view text) : m_text(text) {}        // NOLINT

  operator LPCTSTR() const { return m_text.c_str(); }  // NOLINT
  const std::string& str() const { return m_text; }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  BOOL IsEmpty() const { return m_text.empty() ? TRUE : FALSE; }
  void Empty() { m_text.clear(); }
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Right(int count) const;
  int CompareNoCase(const char* other) const;
  // Loads a string from the program's string table; FALSE when there is none of that id.
  BOOL LoadString(UINT id);

  CString& operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
  }
  CString& operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
  }
  CString& operator+=(const char* other) {
    m_text += other ? other : "";
    return *this;
  }
  CString& operator+=(char c) {
    m_text += c;
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, const char* b) { return a += b; }
  friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }

 private:
  std::string m_text;
};
