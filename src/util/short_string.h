#pragma once
// ShortString: the length-prefixed text of the system, 0 to 255 bytes of code
// page 437 with a maximum declared where it is used (a host path, PathString,
// is the one longer kind). Assigning a longer value
// keeps its first characters and drops the rest without an error; stored
// archives and callers rely on that cut, so it is never an exception.
// Nothing here allocates: the bytes live inside the object.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace util {

namespace short_string_detail {
template <std::size_t N>
struct ClearedBytes {
  std::array<char, N> bytes{};
};
// A host path's 4 KiB are not cleared on every construction: only the
// first Length() bytes are ever read or copied.
template <std::size_t N>
struct UnclearedBytes {
  std::array<char, N> bytes;
};
}  // namespace short_string_detail

template <std::size_t Max>
class ShortString {
  static_assert(Max <= 65535, "a short string's length fits 16 bits");
  using LengthWord = std::conditional_t<(Max <= 255), std::uint8_t, std::uint16_t>;

 public:
  static constexpr std::size_t kMaxLength = Max;

  constexpr ShortString() = default;
  constexpr ShortString(const ShortString& other) { Assign(other.View()); }
  constexpr ShortString& operator=(const ShortString& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  // Implicit on purpose: every text assignment of the system cuts silently.
  constexpr ShortString(std::string_view text) { Assign(text); }                    // NOLINT
  constexpr ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT
  template <std::size_t Other>
  constexpr ShortString(const ShortString<Other>& other) {  // NOLINT
    Assign(other.View());
  }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<LengthWord>(std::min(text.size(), Max));
    std::copy_n(text.begin(), length_, storage_.bytes.begin());
  }
  constexpr void Append(std::string_view text) {
    const std::size_t room = Max - length_;
    const std::size_t taken = std::min(text.size(), room);
    std::copy_n(text.begin(), taken, storage_.bytes.begin() + length_);
    length_ = static_cast<LengthWord>(length_ + taken);
  }
  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }
  // Keeps at most the first `length` bytes.
  constexpr void Truncate(std::size_t length) {
    if (length < length_) length_ = static_cast<LengthWord>(length);
  }
  // Removes `count` bytes from 0-based `index` (fewer if the text ends sooner).
  constexpr void Erase(std::size_t index, std::size_t count) {
    if (index >= length_) return;
    count = std::min<std::size_t>(count, length_ - index);
    std::copy(storage_.bytes.begin() + index + count, storage_.bytes.begin() + length_,
              storage_.bytes.begin() + index);
    length_ = static_cast<LengthWord>(length_ - count);
  }

  constexpr std::size_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  // The bound restates the class invariant (length_ <= Max) for the
  // optimiser, which otherwise warns about copies it cannot prove in range.
  constexpr std::string_view View() const {
    return {storage_.bytes.data(), length_ <= Max ? length_ : Max};
  }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
  // 0-based access; the caller keeps the index below Length().
  constexpr char operator[](std::size_t index) const { return storage_.bytes[index]; }
  constexpr char& operator[](std::size_t index) { return storage_.bytes[index]; }
  // The last byte, or code 0 for the empty text (the separator rule of the
  // path functions counts an empty text as ending in a separator).
  constexpr char Last() const { return length_ == 0 ? '\0' : storage_.bytes[length_ - 1]; }

 private:
  static constexpr std::size_t kRoom = Max == 0 ? 1 : Max;
  using Storage = std::conditional_t<(Max <= 255), short_string_detail::ClearedBytes<kRoom>,
                                     short_string_detail::UnclearedBytes<kRoom>>;

  LengthWord length_ = 0;
  Storage storage_;
};

// Byte-wise comparison as unsigned values, a prefix being the smaller:
// std::char_traits<char> compares as unsigned char.
template <std::size_t A, std::size_t B>
constexpr bool operator==(const ShortString<A>& a, const ShortString<B>& b) {
  return a.View() == b.View();
}
template <std::size_t A>
constexpr bool operator==(const ShortString<A>& a, std::string_view b) {
  return a.View() == b;
}
template <std::size_t A, std::size_t B>
constexpr std::strong_ordering operator<=>(const ShortString<A>& a, const ShortString<B>& b) {
  // compare(), not <=>: libc++ 14 has no <=> for string_view.
  const int order = a.View().compare(b.View());
  if (order < 0) return std::strong_ordering::less;
  return order == 0 ? std::strong_ordering::equal : std::strong_ordering::greater;
}

using String79 = ShortString<79>;
using String255 = ShortString<255>;
// A path as long as a host takes one (PATH_MAX less its terminator), for the
// tool that writes below a host directory; the engine's own names stay 79.
using PathString = ShortString<4095>;

}  // namespace util
