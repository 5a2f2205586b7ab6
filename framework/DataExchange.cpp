// Data exchange between dialog controls and members, with range checks.
// Saving reads each control in the order of DoDataExchange; the first field
// that fails shows its prompt and ends the exchange (Fail throws, and
// UpdateData catches it), so earlier members hold their new values and
// later ones keep theirs.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App.h"
#include "Wnd.h"

namespace {

struct ExchangeFailed {};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole text that is one decimal floating-point number, blanks allowed
// around it. Not-a-number texts are refused: they would pass every range
// check.
bool ParseDouble(const char* text, double* value) {
  while (IsBlank(*text)) ++text;
  char* end = nullptr;
  double d = std::strtod(text, &end);
  if (end == text || std::isnan(d)) return false;
  while (IsBlank(*end)) ++end;
  if (*end != '\0') return false;
  *value = d;
  return true;
}

// A whole text of decimal digits, blanks allowed around them. A value
// beyond 32 bits becomes the largest one, which the range check refuses.
bool ParseDWord(const char* text, DWORD* value) {
  while (IsBlank(*text)) ++text;
  const char* digits = text;
  unsigned long long v = 0;
  while (*text >= '0' && *text <= '9') {
    if (v <= 0xFFFFFFFFull) v = v * 10 + static_cast<unsigned>(*text - '0');
    ++text;
  }
  if (text == digits) return false;
  while (IsBlank(*text)) ++text;
  if (*text != '\0') return false;
  *value = v > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<DWORD>(v);
  return true;
}

std::string WindowText(HWND hWnd) {
  int n = ::GetWindowTextLengthA(hWnd);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  int got = ::GetWindowTextA(hWnd, &text[0], n + 1);
  text.resize(static_cast<size_t>(got));
  return text;
}

// Replaces %1 and %2 in a prompt.
std::string FormatPrompt(const char* prompt, const char* first, const char* second) {
  std::string out;
  for (const char* p = prompt; *p; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void FailWith(CDataExchange* pDX, const std::string& prompt) {
  AfxMessageBox(prompt.c_str());
  pDX->Fail();
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWnd = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  m_hWndLastControl = hWnd;
  m_bEditLastControl = false;
  return hWnd;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWnd = PrepareCtrl(nIDC);
  m_bEditLastControl = true;
  return hWnd;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw ExchangeFailed{};
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const ExchangeFailed&) {
    return FALSE;
  }
  return TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd) return;  // bound at the first exchange
  rControl.SubclassWindow(pDX->PrepareCtrl(nIDC));
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
  HWND hWnd = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    double d = 0;
    if (!ParseDouble(WindowText(hWnd).c_str(), &d)) FailWith(pDX, AFX_PROMPT_PARSE_REAL);
    value = d;
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", 15, value);
    ::SetWindowTextA(hWnd, text);
  }
}

void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value) {
  HWND hWnd = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    DWORD v = 0;
    if (!ParseDWord(WindowText(hWnd).c_str(), &v)) FailWith(pDX, AFX_PROMPT_PARSE_UINT);
    value = v;
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", value);
    ::SetWindowTextA(hWnd, text);
  }
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWnd = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(hWnd).c_str();
  } else if (::SendMessageA(hWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
    // No item begins with the text: it becomes the edit field's text.
    ::SetWindowTextA(hWnd, value);
  }
}

void DDV_MinMaxDouble(CDataExchange* pDX, double const& value, double minVal, double maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char lo[32];
  char hi[32];
  std::snprintf(lo, sizeof lo, "%.*g", 15, minVal);
  std::snprintf(hi, sizeof hi, "%.*g", 15, maxVal);
  FailWith(pDX, FormatPrompt(AFX_PROMPT_REAL_RANGE, lo, hi));
}

void DDV_MinMaxDWord(CDataExchange* pDX, DWORD const& value, DWORD minVal, DWORD maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char lo[32];
  char hi[32];
  std::snprintf(lo, sizeof lo, "%lu", minVal);
  std::snprintf(hi, sizeof hi, "%lu", maxVal);
  FailWith(pDX, FormatPrompt(AFX_PROMPT_UINT_RANGE, lo, hi));
}
