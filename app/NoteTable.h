// The 108 notes C0 to B8 in equal temperament (A4 = 440 Hz) and the note
// list built from them.
#pragma once

#include "Framework.h"

class NoteTable {
 public:
  static constexpr int kNotes = 108;

  NoteTable();
  ~NoteTable();
  NoteTable(const NoteTable&) = delete;
  NoteTable& operator=(const NoteTable&) = delete;

  // 12 doubles per octave from the octave's A (single precision, as the
  // octave A is kept), C first; nothing for a count of 0 or below.
  static void FillOctaves(float a, int octaves, double* destination);
  static void FillOctave(float a, double* out);

  // Appends one item per note to an empty, unsorted list box: the note's
  // label and its frequency with six decimals; the item data is the
  // address of the frequency, valid while the table lives.
  void FillNoteList(CListBox& list) const;

  // x with exactly |decimals| decimals (at most 11): "0" for zero,
  // "<int>.?" for 0 decimals. The last place is rounded half up; a fraction
  // that rounds up to a whole unit carries into the integer part. out
  // holds at least 24 characters; a null out is ignored. Values that are
  // not numbers or whose magnitude reaches 2^31 give "?" after the sign.
  static void FormatDouble(char* out, double x, int decimals);

  double* frequencies;  // kNotes values, never moved while the table lives
};
