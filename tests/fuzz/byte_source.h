// Takes the parts of a fuzz input one after another.  An exhausted input
// gives zeros and empty texts, so that every input describes a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  /// Two bytes, low byte first.
  std::size_t word() {
    std::size_t low = byte();
    return low | static_cast<std::size_t>(byte()) << 8;
  }

  /// A text of at most `max` bytes, preceded by its two-byte length.
  std::string text(std::size_t max) { return take(word() % (max + 1)); }

  /// A text of at most 255 bytes, preceded by a one-byte length.
  std::string short_text() { return take(byte()); }

  bool empty() const { return at_ == size_; }

  /// Whatever is left.
  std::string rest() { return take(size_ - at_); }

 private:
  std::string take(std::size_t n) {
    if (n > size_ - at_) n = size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
