/*
 * Tests NoteTable's 108-note frequency table: nine octaves of twelve equal-tempered notes, with
 * each A exact at 27.5·2^k Hz. They also cover FillOctaves, which writes twelve values per octave,
 * and FillNoteList, which fills a Win32 list box with one label-plus-frequency item per note.
 * FormatDouble is checked across ordinary, rounding-carry and out-of-range inputs. The list tests
 * run against a real popup list box that is created and destroyed around each test.
 */
#include "NoteTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Expected list box labels, one per note in table order, each compared verbatim with the
// six-decimal frequency appended, so any label change in NoteTable must be mirrored here.
const char* const kExpectedLabels[NoteTable::kNotes] = {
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

// Starting at A0 = 27.5 Hz and doubling per octave, index 12k+9 must equal that A exactly; every
// other note must lie within a relative 1e-12 of a·2^((j−9)/12), e.g. C of octave k (j=0) is
// a·2^(−0.75).
TEST(NoteTable, HoldsEqualTemperedNotesWithExactAs) {
  NoteTable table;
  double a = 27.5;
  for (int k = 0; k < 9; ++k, a *= 2) {
    EXPECT_EQ(table.frequencies[12 * k + 9], a) << "octave " << k;
    for (int j = 0; j < 12; ++j) {
      double expected = a * std::pow(2.0, (j - 9) / 12.0);
      EXPECT_NEAR(table.frequencies[12 * k + j], expected, expected * 1e-12) << k << " " << j;
    }
  }
  // Index 57 = 12·4+9 is A4, and doubling 27.5 four times gives exactly 440.
  EXPECT_EQ(table.frequencies[57], 440.0);
  char text[32];
  // Index 24 is C2: 110·2^(−0.75) ≈ 65.406391 at six decimals.
  NoteTable::FormatDouble(text, table.frequencies[24], 6);
  EXPECT_STREQ(text, "65.406391");
  NoteTable::FormatDouble(text, table.frequencies[96], 6);
  EXPECT_STREQ(text, "4186.009045");
  NoteTable::FormatDouble(text, table.frequencies[0], 6);
  EXPECT_STREQ(text, "16.351598");
  NoteTable::FormatDouble(text, table.frequencies[107], 6);
  EXPECT_STREQ(text, "7902.132820");
}

// Zero or negative octave counts must leave the buffer untouched, while one octave fills only
// indices 0 to 11, with the passed frequency landing at index 9.
TEST(NoteTable, FillOctavesWritesNothingForNoOctaves) {
  double values[24];
  for (double& v : values) v = -1;
  NoteTable::FillOctaves(440.0f, 0, values);
  NoteTable::FillOctaves(440.0f, -3, values);
  for (double v : values) EXPECT_EQ(v, -1);
  NoteTable::FillOctaves(440.0f, 1, values);
  EXPECT_EQ(values[9], 440.0);
  EXPECT_EQ(values[12], -1);  // exactly 12 values per octave
}

class NoteList : public ::testing::Test {
 protected:
  // Subclassing hands the parentless popup list box to the CListBox wrapper, and TearDown destroys
  // it, so each test starts with an empty list.
  void SetUp() override {
    HWND hWnd = ::CreateWindowExA(0, "ListBox", "", WS_POPUP | LBS_NOTIFY | WS_VSCROLL, 0, 0, 200,
                                  200, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(list.SubclassWindow(hWnd));
  }
  void TearDown() override { list.DestroyWindow(); }
  CListBox list;
};

// Item data holds the address of the table's own frequency entry, so the list's data stays valid
// only while that NoteTable lives.
TEST_F(NoteList, HoldsEveryNoteInOrderWithItsFrequencyAddress) {
  NoteTable table;
  table.FillNoteList(list);
  ASSERT_EQ(list.GetCount(), NoteTable::kNotes);
  for (int i = 0; i < NoteTable::kNotes; ++i) {
    char number[32];
    NoteTable::FormatDouble(number, table.frequencies[i], 6);
    CString text;
    list.GetText(i, text);
    EXPECT_EQ(std::string(text), std::string(kExpectedLabels[i]) + number) << i;
    EXPECT_EQ(list.GetItemData(i), reinterpret_cast<DWORD_PTR>(&table.frequencies[i])) << i;
  }
  CString text;
  list.GetText(0, text);
  EXPECT_EQ(std::string(text), "C0: 16.351598");
  list.GetText(57, text);
  EXPECT_EQ(std::string(text), "A4 440.000000");
  list.GetText(107, text);
  EXPECT_EQ(std::string(text), "B8 7902.132820");
}

// The 12-character prefix, compared case-insensitively, must match item 57 alone; SelectString
// begins searching after index 57 and wraps around to find it, and the selected item's data must
// read back 440.
TEST_F(NoteList, A4PrefixSelectsItem57Only) {
  NoteTable table;
  table.FillNoteList(list);
  int matches = 0;
  for (int i = 0; i < NoteTable::kNotes; ++i) {
    CString text;
    list.GetText(i, text);
    if (_strnicmp(text, "A4 440.00000", 12) == 0) {
      ++matches;
      EXPECT_EQ(i, 57);
    }
  }
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(list.SelectString(57, "A4 440.00000"), 57);
  EXPECT_EQ(list.GetCurSel(), 57);
  EXPECT_EQ(*reinterpret_cast<double*>(list.GetItemData(list.GetCurSel())), 440.0);
}

struct FormatCase {
  double x;
  int decimals;
  const char* expected;
};

class FormatDouble : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDouble, WritesFixedDecimals) {
  // Pre-filling with 'X' exposes a missing terminator, since the string comparison would then run
  // into the filler.
  char out[64];
  std::memset(out, 'X', sizeof out);
  NoteTable::FormatDouble(out, GetParam().x, GetParam().decimals);
  EXPECT_STREQ(out, GetParam().expected);
  // The widest expected result, "-2147483647.50000000000", is 1+10+1+11 = 23 characters, so a
  // 24-byte buffer suffices.
  EXPECT_LE(std::strlen(out), 23u);
}

// Zero prints as "0" whatever the decimal count, and requests above 11 decimals yield 11 digits,
// as 1/3 with 20 shows.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatDouble,
    ::testing::Values(FormatCase{0.0, 6, "0"}, FormatCase{-0.0, 11, "0"}, FormatCase{0.0, 0, "0"},
                      FormatCase{440.0, 6, "440.000000"}, FormatCase{27.5, 11, "27.50000000000"},
                      FormatCase{-2.5, 2, "-2.50"}, FormatCase{0.5, 3, "0.500"},
                      FormatCase{2.5, -3, "2.500"}, FormatCase{1.0 / 3.0, 20, "0.33333333333"},
                      FormatCase{2.5, 0, "2.?"}, FormatCase{0.1, 1, "0.1"},
                      FormatCase{0.01, 6, "0.010000"}, FormatCase{1.999999, 6, "1.999999"},
                      FormatCase{0.125, 2, "0.13"}, FormatCase{440.0, 11, "440.00000000000"},
                      FormatCase{-2147483647.5, 11, "-2147483647.50000000000"},
                      FormatCase{1.5, -2147483647 - 1, "1.50000000000"}));

// A fraction that rounds up to a whole unit carries into the integer part.
INSTANTIATE_TEST_SUITE_P(
    RoundingCarry, FormatDouble,
    ::testing::Values(FormatCase{0.9999999, 6, "1.000000"}, FormatCase{1.9999996, 6, "2.000000"},
                      FormatCase{-0.9999999, 6, "-1.000000"}, FormatCase{9.96, 1, "10.0"},
                      FormatCase{2147483647.9999997, 6, "2147483648.000000"},
                      FormatCase{0.99999999999999, 11, "1.00000000000"}));

// Outside the 32-bit integer part no digits are invented.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, FormatDouble,
    ::testing::Values(FormatCase{2147483648.0, 6, "?"}, FormatCase{-1e300, 6, "-?"},
                      FormatCase{NAN, 6, "?"}, FormatCase{INFINITY, 6, "?"},
                      FormatCase{-INFINITY, 11, "-?"}));

// Passes as long as the call returns without writing through the null buffer.
TEST(FormatDoubleNull, WritesNothingWithoutABuffer) { NoteTable::FormatDouble(nullptr, 1.5, 6); }

}  // namespace
