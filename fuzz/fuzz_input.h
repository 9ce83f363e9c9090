#pragma once

// Shared by the fuzz harnesses: reading typed values off a fuzz input, and
// failing loudly when a property does not hold (the fuzzer and the replay
// tests both stop at an abort).

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::fuzzing::fail(#condition, __FILE__, __LINE__))

// Takes values off the front of the input; past its end every value is 0
// or empty, so every input is a valid one.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t number(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  // A text of up to `maxUnits` UTF-16 units, its length first: raw units
  // (any, lone surrogates and NULs included) when the length byte is odd,
  // else UTF-8 (broken sequences read as U+FFFD).
  QString text(int maxUnits = 64) {
    const uint8_t head = byte();
    const int n = (head >> 1) % (maxUnits + 1);
    QString out;
    if (head & 1) {
      for (int i = 0; i < n && !empty(); ++i) out += QChar(char16_t(number(2)));
    } else {
      QByteArray utf8;
      for (int i = 0; i < n && !empty(); ++i) utf8 += char(byte());
      out = QString::fromUtf8(utf8);
    }
    return out;
  }
  // The rest of the input as bytes.
  QByteArray rest() {
    const QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(size_ - at_));
    at_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzing
