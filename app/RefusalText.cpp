#include "RefusalText.h"

#include <cstdio>

#include "ParvexDlg.h"

namespace {

// Durations in a message: whole milliseconds without trailing zeros.
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Rates, frequencies and typed durations as the planner takes them: ten
// significant digits show every rate, every note of the list and every
// duration the dialog accepts as it is.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string CountText(unsigned count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

std::string CyclesText(unsigned cycles) { return CountText(cycles, " whole cycle", " whole cycles"); }

std::string SamplesText(unsigned samples) { return CountText(samples, " sample", " samples"); }

// "512 samples": the buffer a request was planned with.
std::string BufferText(const PlayResult& result) {
  return SamplesText(static_cast<unsigned>(result.framesPerBuffer));
}

// " Enter at least 0.075 s, which plays 2 whole cycles (0.1 s)." for a
// burst: the cycles that duration rounds to, and how long they last where
// that differs from the duration entered in whole milliseconds. Nothing
// when the planner knows no duration that plays.
std::string EnterAtLeast(const PlayResult& result, bool burst, double frequency) {
  if (result.leastSeconds <= 0) return "";
  const std::string least = SecondsText(result.leastSeconds);
  std::string text = " Enter at least " + least + " s";
  if (burst) {
    text += ", which plays " + CyclesText(result.leastCycles);
    const std::string lasts = SecondsText(result.leastCycles / frequency);
    if (lasts != least) text += " (" + lasts + " s)";
  }
  return text + ".";
}

// A tone's two rules: at least two whole cycles (a duration's cycles are
// rounded half up), and its samples, from its start to the end of its decay,
// reach beyond one buffer.
std::string ToneText(const PlayResult& result, bool burst, double seconds, double frequency) {
  const std::string hz = NumberText(frequency);
  const std::string noun = burst ? "burst" : "tone";
  std::string text = burst ? "A " + NumberText(seconds) + " s burst at " + hz + " Hz rounds to "
                           : "A tone at " + hz + " Hz until stopped is planned as ";
  text += CyclesText(result.cycles);
  if (result.refusal == PlayRefusal::kTooFewCycles) {
    text += " (half cycles round up), but a " + noun + " needs at least two.";
  } else {
    text += ", which fill " + SamplesText(result.samples) + " at " + NumberText(result.sampleRate) + " Hz, but a " +
            noun + " must be longer than one buffer of " + BufferText(result) + ".";
  }
  // A tone until stopped has no duration to enter.
  return burst ? text + EnterAtLeast(result, true, frequency) : text;
}

// A sweep plays rate x seconds / buffer rounded half up whole buffers, and
// at least two.
std::string SweepText(const PlayResult& result, double seconds) {
  return "A " + NumberText(seconds) + " s sweep at " + NumberText(result.sampleRate) +
         " Hz lasts less than 1.5 buffers of " + BufferText(result) +
         ", but a sweep plays whole buffers (half a buffer rounds up) and needs two." +
         EnterAtLeast(result, false, 0.0);
}

}  // namespace

std::string PlayRefusalText(const PlayResult& result, int kind, double seconds, double frequency,
                            const char* pairLabel) {
  switch (result.refusal) {
    case PlayRefusal::kNoEngine: return "Can't interface with the ASIO driver!";
    case PlayRefusal::kNoRate: return "The device reports no usable sample rate.";
    case PlayRefusal::kPairUnusable:
      if (pairLabel == nullptr) return "This device offers no output that can play.";
      return std::string(pairLabel) +
             " cannot play: the device does not offer both of its channels as outputs. Choose another output.";
    case PlayRefusal::kBusy:
      return "The previous signal is still playing out on the device. Press Play again once it has ended.";
    case PlayRefusal::kTooFewCycles:
    case PlayRefusal::kTooShort:
      if (kind == kSignalLinearSweep || kind == kSignalLogSweep) return SweepText(result, seconds);
      if (kind == kSignalPinkNoise || kind == kSignalWhiteNoise)
        return "This noise holds no samples at a sample rate of " + NumberText(result.sampleRate) + " Hz.";
      return ToneText(result, kind == kSignalToneBurst, seconds, frequency);
    case PlayRefusal::kNoState: return "There is not enough memory to play this signal.";
    default:
      // The engine's refusal of an argument or of the stream's start, in its
      // own words.
      return result.reason != nullptr ? result.reason : "Can't interface with the ASIO driver!";
  }
}
