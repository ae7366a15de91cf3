#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Draws the values a fuzzer builds its case from out of libFuzzer's bytes.
class FuzzInput {
 public:
  enum class AtEnd {
    kZeros,  // past the end every byte is 0
    kWrap,   // reads round and round: a short input still fills every structure it feeds
  };

  FuzzInput(const std::uint8_t* data, std::size_t size, AtEnd atEnd = AtEnd::kZeros)
      : data_(data), size_(size), atEnd_(atEnd) {}

  bool Empty() const { return pos_ >= size_; }

  std::uint8_t Byte() {
    if (size_ == 0 || (Empty() && atEnd_ == AtEnd::kZeros)) return 0;
    return data_[pos_++ % size_];
  }

  template <typename T>
  T Value() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = Byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // Fewer than `maxUnits` UTF-16 code units of any value, lone surrogates included.
  std::wstring Text(std::uint8_t maxUnits) {
    std::wstring text(Byte() % maxUnits, L'\0');
    for (wchar_t& unit : text) unit = static_cast<wchar_t>(Value<std::uint16_t>());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  AtEnd atEnd_;
  std::size_t pos_ = 0;
};

// A fuzzer's oracle: a broken property stops the run where libFuzzer sees it.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}
