/*
 * Builds the frequencies of 108 equal-tempered notes into one heap array, nine octaves of 12
 * starting from A0 = 27.5 Hz and doubling each octave. It then loads those notes with their labels
 * into a list box, whose item data points back into that array. FormatDouble turns a value into
 * text with a fixed count of decimals, rounding the last place and carrying into the integer part.
 */
#include "NoteTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Octave by octave, C first. The irregular ones are intended: the colon
// after the first, no flat name for C#1 and C#2, no slash from octave 6 on.
const char* const kLabels[NoteTable::kNotes] = {
    "C0: ", "C#0/Db0 ", "D0 ", "D#0/Eb0 ", "E0 ", "F0 ", "F#0/Gb0 ", "G0 ", "G#0/Ab0 ", "A0 ", "A#0/Bb0 ", "B0 ",
    "C1 ", "C#1 ", "D1 ", "D#1/Eb1 ", "E1 ", "F1 ", "F#1/Gb1 ", "G1 ", "G#1/Ab1 ", "A1 ", "A#1/Bb1 ", "B1 ",
    "C2 ", "C#2 ", "D2 ", "D#2/Eb2 ", "E2 ", "F2 ", "F#2/Gb2 ", "G2 ", "G#2/Ab2 ", "A2 ", "A#2/Bb2 ", "B2 ",
    "C3 ", "C#3/Db3 ", "D3 ", "D#3/Eb3 ", "E3 ", "F3 ", "F#3/Gb3 ", "G3 ", "G#3/Ab3 ", "A3 ", "A#3/Bb3 ", "B3 ",
    "C4 ", "C#4/Db4 ", "D4 ", "D#4/Eb4 ", "E4 ", "F4 ", "F#4/Gb4 ", "G4 ", "G#4/Ab4 ", "A4 ", "A#4/Bb4 ", "B4 ",
    "C5 ", "C#5/Db5 ", "D5 ", "D#5/Eb5 ", "E5 ", "F5 ", "F#5/Gb5 ", "G5 ", "G#5/Ab5 ", "A5 ", "A#5/Bb5 ", "B5 ",
    "C6 ", "C#6Db6 ", "D6 ", "D#6Eb6 ", "E6 ", "F6 ", "F#6Gb6 ", "G6 ", "G#6Ab6 ", "A6 ", "A#6Bb6 ", "B6 ",
    "C7 ", "C#7Db7 ", "D7 ", "D#7Eb7 ", "E7 ", "F7 ", "F#7Gb7 ", "G7 ", "G#7Ab7 ", "A7 ", "A#7Bb7 ", "B7 ",
    "C8 ", "C#8Db8 ", "D8 ", "D#8Eb8 ", "E8 ", "F8 ", "F#8Gb8 ", "G8 ", "G#8Ab8 ", "A8 ", "A#8Bb8 ", "B8 ",
};

}  // namespace

NoteTable::NoteTable() : frequencies(new double[kNotes]) {
  // Nine octaves of 12 fill exactly kNotes entries; A4 lands at index 4 * 12 + 9 = 57, with 27.5 *
  // 16 = 440.
  FillOctaves(27.5f, 9, frequencies);
}

NoteTable::~NoteTable() { delete[] frequencies; }

void NoteTable::FillOctaves(float a, int octaves, double* destination) {
  for (int k = 0; k < octaves; ++k) {
    // Octave k fills entries 12k to 12k + 11, and the A passed in doubles each time, so the array
    // runs upward from C0 without gaps.
    FillOctave(a, destination + 12 * k);
    a = a * 2.0f;
  }
}

void NoteTable::FillOctave(float a, double* out) {
  const double A = a;
  for (int s = -9; s <= 2; ++s) {
    // s counts semitones from A, so index s + 9 puts C (s = -9) first and A at index 9. For a =
    // 27.5 the C entry is 27.5 * 2^(-9/12), about 16.35, while the A itself is stored unscaled.
    out[s + 9] = s == 0 ? A : std::pow(2.0, static_cast<double>(s) / 12.0) * A;
  }
}

void NoteTable::FillNoteList(CListBox& list) const {
  for (int i = 0; i < kNotes; ++i) {
    char number[32];
    FormatDouble(number, frequencies[i], 6);
    char text[64];
    std::snprintf(text, sizeof text, "%s%s", kLabels[i], number);
    list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&frequencies[i]));
  }
}

void NoteTable::FormatDouble(char* out, double x, int decimals) {
  if (!out) return;
  out[0] = '\0';
  if (x == 0.0) {
    std::strcpy(out, "0");
    return;
  }
  char* p = out;
  if (x < 0) *p++ = '-';
  const double a = std::fabs(x);
  // Written as a negated comparison so that NaN, for which every comparison is false, also takes
  // this branch; what passes fits the int cast below.
  if (!(a < 2147483648.0)) {
    std::strcpy(p, "?");
    return;
  }
  const double f = std::fmod(a, 1.0);
  long long whole = static_cast<int>(std::floor(a));
  if (decimals == 0) {
    std::sprintf(p, "%lld.?", whole);
    return;
  }
  long long places = decimals < 0 ? -static_cast<long long>(decimals) : decimals;
  if (places > 11) places = 11;
  const int n = static_cast<int>(places);
  const double scale = std::pow(10.0, n);
  // Rounds half up at the last place: f = 0.05 with three places gives l = 50, and the %0*lld
  // below pads it to "050", keeping the fraction's leading zeros.
  double l = std::floor(scale * f + 0.5);
  if (l >= scale) {
    // 0.9999999 at six places: the rounded fraction is a whole unit.
    whole += 1;
    l = 0;
  }
  std::sprintf(p, "%lld.%0*lld", whole, n, static_cast<long long>(l));
}
