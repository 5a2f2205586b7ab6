// The application object: its InitInstance is the whole run.
#pragma once

#include "Framework.h"

class CParvexApp : public CWinApp {
 public:
  CParvexApp() = default;
  ~CParvexApp() override = default;

  // Runs the main dialog modally and returns FALSE, so that the program
  // ends when the dialog closes.
  BOOL InitInstance() override;

 protected:
  DECLARE_MESSAGE_MAP()
};
