// libmpg123's decoding of an MPEG stream, the tests' reference: floats scaled
// to 16 bits, gapless off. Optional outputs: the channel count and rate of
// the stream, and how many decoding failures it met.
#pragma once
#ifdef HOCKEY_HAVE_MPG123
#include <mpg123.h>

#include <cstdint>
#include <vector>

namespace soundtest {

inline std::vector<double> mpg123_reference(const std::vector<uint8_t>& data, int* channels = nullptr,
                                            long* rate = nullptr, int* errors = nullptr) {
    static bool init = (mpg123_init(), true);
    (void)init;
    std::vector<double> out;
    int err = 0;
    if (errors) *errors = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return out;
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    mpg123_open_feed(h);
    mpg123_feed(h, data.data(), data.size());
    std::vector<float> buf(1 << 16);
    for (;;) {
        size_t got = 0;
        int r = mpg123_read(h, (unsigned char*)buf.data(), buf.size() * sizeof(float), &got);
        for (size_t i = 0; i < got / sizeof(float); i++) out.push_back(buf[i] * 32768.0);
        if (r == MPG123_NEW_FORMAT) {
            long rt;
            int ch, enc;
            mpg123_getformat(h, &rt, &ch, &enc);
            if (channels) *channels = ch;
            if (rate) *rate = rt;
            continue;
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (r != MPG123_OK) {
            if (errors) ++*errors;
            break;
        }
    }
    mpg123_delete(h);
    return out;
}

} // namespace soundtest
#endif
