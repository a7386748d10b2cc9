// Formatting of texts that come from data (text banks, caption scripts):
// the text is never handed to printf. Each conversion of the text ("%d",
// "%f" or "%s", with flag and width characters between) takes the next value
// in order, "%%" prints "%", and anything else after a "%", a conversion
// without a value, or a conversion its value cannot fill, refuses the text.
// The output is cut to the buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct UgiArg {
    enum Kind : uint8_t { INT, FLOAT, TEXT } kind = INT;
    int32_t i = 0;
    float f = 0;
    const char* s = nullptr;

    static UgiArg Int(int32_t v) { return {INT, v, 0, nullptr}; }
    static UgiArg Float(float v) { return {FLOAT, 0, v, nullptr}; }
    static UgiArg Text(const char* v) { return {TEXT, 0, 0, v ? v : ""}; }
};

// The length written (without the NUL), or -1 with an empty output when the
// text is refused. Extra values are allowed (they are not shown).
int UGIFMT_Format(char* out, size_t size, const char* format, std::span<const UgiArg> args);
inline int UGIFMT_Format(char* out, size_t size, const char* format, std::initializer_list<UgiArg> args) {
    return UGIFMT_Format(out, size, format, std::span<const UgiArg>(args.begin(), args.size()));
}
