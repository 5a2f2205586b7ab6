// The message box text of a Play that the engine refused: what the refusal
// means to the user, in the dialog's words, with the planner's own counts
// that the engine hands back in PlayResult. Each text that refuses a
// duration states the rule the planner applies, the counts of the duration
// typed under that rule, and the least duration to enter.
#pragma once

#include <string>

#include "AsioHost.h"

// kind: the SignalKind (ParvexDlg.h) that was asked for; seconds and
// frequency: the dialog's duration and tone frequency as they were passed
// (a tone until stopped and the noises ignore the duration). pairLabel: for
// kPairUnusable, the selected pair as the output list shows it, or null when
// the list does not show it. A refused argument or stream start is told in
// the engine's own words (result.reason).
std::string PlayRefusalText(const PlayResult& result, int kind, double seconds, double frequency,
                            const char* pairLabel);
