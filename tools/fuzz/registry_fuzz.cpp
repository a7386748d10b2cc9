// libFuzzer target for the settings store's reader: any bytes are refused
// cleanly or parse; what parses (up to the damage of a refused text) is
// written and read back to the same store, and the written form is stable.
#include "platform/registry/store.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rs = plat::regstore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rs::Store s;
    std::string err;
    if (!rs::parse(std::string_view(reinterpret_cast<const char*>(data), size), &s, &err) && err.empty()) abort();
    // What parsed, the whole text or what came before its damage, is what the
    // settings keep and write back.
    std::string text = rs::format(s);
    rs::Store back;
    if (!rs::parse(text, &back, &err)) abort();
    if (back.keys.size() != s.keys.size()) abort();
    for (size_t i = 0; i < s.keys.size(); ++i) {
        if (back.keys[i].path != s.keys[i].path || back.keys[i].values.size() != s.keys[i].values.size()) abort();
        for (size_t j = 0; j < s.keys[i].values.size(); ++j) {
            const rs::Value& a = s.keys[i].values[j];
            const rs::Value& b = back.keys[i].values[j];
            if (a.name != b.name || a.type != b.type || a.data != b.data) abort();
        }
    }
    if (rs::format(back) != text) abort();
    return 0;
}
