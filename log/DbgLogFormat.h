// Text helpers of the debug log, shared by its writers and its tests. They
// write into the caller's buffer, never past `capacity` bytes (the terminating
// zero included), cut what does not fit, and allocate nothing.
#pragma once

#include <cstddef>

// Fixed-point text of `value` with `digits` places after the point, from the
// C runtime's _fcvt digits: "440.000000", "0.050000", "-1.000000", and with
// no places the text ends with the point ("4." for 3.7).
void FormatFixed(double value, int digits, char* text, std::size_t capacity);

// "hh:mm:ss mmm": hours, minutes and seconds as two digits, the milliseconds
// as three, so midnight plus 7 ms reads "00:00:00 007".
void FormatTimeOfDay(int hours, int minutes, int seconds, int milliseconds,
                     char* text, std::size_t capacity);
