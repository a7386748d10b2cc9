// Exports an entry point under its decorated name: '_', the name, '$' and
// the byte count of its arguments (four a piece), which is checked here.
// GNU linkers read '@' in a symbol as a version mark, hence the '$'.
#pragma once

namespace plat::glide3 {
template <class R, class... A>
constexpr int argBytes(R (*)(A...)) {
    return int(4 * sizeof...(A));
}
} // namespace plat::glide3

#define GLIDE3_EXPORT(ret, name, bytes, ...)                                                                   \
    extern "C" __attribute__((visibility("default"))) ret name(__VA_ARGS__) __asm__("_" #name "$" #bytes);     \
    static_assert(::plat::glide3::argBytes(name) == (bytes), #name ": argument bytes differ from its name");   \
    extern "C" ret name(__VA_ARGS__)

#define GLIDE3_HOST extern "C" __attribute__((visibility("default")))
