// CString: a narrow (ANSI code page) text value. Only what the dialogs use.
#pragma once

#include <windows.h>

#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* psz) : m_str(psz ? psz : "") {}  // NOLINT: implicit like the texts it stands for
  CString(const char* pch, int nLength) : m_str(pch, pch + nLength) {}

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  operator const char*() const { return m_str.c_str(); }
  const char* GetString() const { return m_str.c_str(); }

  CString& operator=(const char* psz) {
    m_str = psz ? psz : "";
    return *this;
  }
  CString& operator+=(const char* psz) {
    if (psz) m_str += psz;
    return *this;
  }
  // Exact, case-sensitive comparison.
  bool operator==(const char* psz) const { return m_str == (psz ? psz : ""); }
  bool operator!=(const char* psz) const { return !(*this == psz); }

  // Loads a string resource of the program; false (and empty) when it is
  // missing.
  bool LoadString(UINT nID);

 private:
  std::string m_str;
};
