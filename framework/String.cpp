/*
 * Loads string resources into CString; text longer than 511 characters is cut short.
 */
#include "String.h"

#include "App.h"

bool CString::LoadString(UINT nID) {
  char buffer[512];
  int n = ::LoadStringA(AfxGetResourceHandle(), nID, buffer, sizeof buffer);
  m_str.assign(buffer, buffer + (n > 0 ? n : 0));
  return n > 0;
}
