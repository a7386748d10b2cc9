// Exports an entry point under its decorated name: '_', the name, '$' and
// the byte count of its arguments (four a piece), which is checked here.
// GNU linkers read '@' in a symbol as a version mark, hence the '$'.
#pragma once
#include "platform/glide3/glide3_abi.h"

#include <type_traits>

namespace plat::glide3 {
template <class R, class... A>
constexpr int argBytes(R (*)(A...)) {
    return int(4 * sizeof...(A));
}
} // namespace plat::glide3

#define GLIDE3_EXPORT(ret, name, bytes, ...)                                                                 \
    extern "C" __attribute__((visibility("default"))) ret name(__VA_ARGS__) __asm__("_" #name "$" #bytes);   \
    static_assert(::plat::glide3::argBytes(name) == (bytes), #name ": argument bytes differ from its name"); \
    static_assert(std::is_same_v<decltype(&name), ::plat::glide3::fn::name>, #name ": type differs");        \
    extern "C" ret name(__VA_ARGS__)

#define GLIDE3_HOST extern "C" __attribute__((visibility("default")))
