// A value's bits as another type of the same size: std::bit_cast, which the
// web build's C++ library lacks. Compilers make a plain move of it, and it
// inlines into loops compiled for other processor features.
#pragma once

#include <cstring>
#include <type_traits>

namespace audio {

template <class To, class From>
inline __attribute__((always_inline)) To BitCopy(const From& from) {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace audio
