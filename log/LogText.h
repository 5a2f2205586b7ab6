// Assembly of the debug log's lines in fixed buffers, shared by the file log
// and the deferred record: nothing here allocates or writes past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Appends to a fixed char buffer, keeping it zero-terminated; what does not
// fit within `limit` characters is cut.
class TextCursor {
public:
  TextCursor(char* text, std::size_t limit) : text_(text), limit_(limit) { text_[0] = '\0'; }

  void Put(const char* piece) { Put(piece, std::strlen(piece)); }

  void Put(const char* piece, std::size_t count) {
    const std::size_t room = limit_ - length_;
    if (count > room) count = room;
    std::memcpy(text_ + length_, piece, count);
    length_ += count;
    text_[length_] = '\0';
  }

  void Put(char c) { Put(&c, 1); }

  void PutInt(int value) {
    char digits[16];   // _itoa in radix 10 needs at most 12 bytes
    _itoa(value, digits, 10);
    Put(digits);
  }

  void PutCount(std::uint64_t value) {
    char digits[24];   // at most 20 digits
    _ui64toa(value, digits, 10);
    Put(digits);
  }

private:
  char* text_;
  std::size_t limit_;
  std::size_t length_ = 0;
};

// One line, assembled in a buffer of `Capacity` bytes that counts the line
// end (when the line is ended) and the zero byte. An overlong line loses its
// tail, never its "\n", and never runs past the buffer.
template <std::size_t Capacity, bool EndsLine>
class LogLine {
public:
  LogLine() : cursor_(text_, Capacity - 1 - (EndsLine ? 1 : 0)) {}

  TextCursor& Text() { return cursor_; }

  const char* Finish() {
    if (EndsLine) std::strcat(text_, "\n");
    return text_;
  }

private:
  char text_[Capacity];
  TextCursor cursor_;
};
