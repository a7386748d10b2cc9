#include "tools/mkdata/lib/rip.h"

#include <cmath>
#include <cstring>

namespace mkdata {

namespace {

using V = std::array<float, 3>;

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putf(Bytes& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

V sub(const V& a, const V& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

Bytes make_rip(const std::vector<RipSectionDesc>& sections) {
    Bytes out;
    put32(out, uint32_t(sections.size()));
    for (const RipSectionDesc& s : sections) {
        if (s.name.size() > 31 || s.name.find('\0') != std::string::npos) return {};
        char name[32] = {};
        std::memcpy(name, s.name.data(), s.name.size());
        out.insert(out.end(), name, name + 32);
        put32(out, uint32_t(s.quads.size()));
        put32(out, 0);
    }
    for (const RipSectionDesc& s : sections)
        for (const RipQuadDesc& q : s.quads) {
            put32(out, 0);
            for (const auto& v : q.v)
                for (float f : v) putf(out, f);
            for (const auto& uv : q.uv)
                for (float f : uv) putf(out, f);
            for (float f : q.normal) putf(out, f);
        }
    return out;
}

RipQuadDesc rip_quad(V a, V b, V c, V d, V facing) {
    RipQuadDesc q;
    V n = cross(sub(b, a), sub(c, a));
    if (dot(n, facing) < 0) {
        q.v = {d, c, b, a};
        n = {-n[0], -n[1], -n[2]};
    } else {
        q.v = {a, b, c, d};
    }
    float len = std::sqrt(dot(n, n));
    if (len > 0) q.normal = {n[0] / len, n[1] / len, n[2] / len};
    return q;
}

std::vector<RipSectionDesc> collnet_sections() {
    // Cage half width, height and depth; the pipe of the posts and crossbar is
    // about as thick as a real one (9.5), so that a puck on a post's face
    // meets the post: the goal mouth's test reaches 2% of the opening's width
    // past its right edge and 1% past its left, and that stays inside the
    // posts. The crossbar keeps the thin pipe: the opening's top edge has
    // the smaller tolerance, and the cage stays inside the near-net box.
    const float W = 146.5f, H = 192, D = 144, P = 10.5f, bar = 4;
    const float iw = W - P, ih = H - bar; // the opening
    const V out{0, 0, -1}, back{0, 0, 1}, up{0, 1, 0}, down{0, -1, 0}, left{-1, 0, 0}, right{1, 0, 0};

    RipSectionDesc mouth{"MOUTH", {}};
    // Top left, top right, bottom right, bottom left, facing the ice.
    mouth.quads.push_back(rip_quad({-iw, ih, 0}, {iw, ih, 0}, {iw, 0, 0}, {-iw, 0, 0}, out));

    RipSectionDesc mesh{"MESH", {}};
    mesh.quads.push_back(rip_quad({-W, 0, D}, {W, 0, D}, {W, H, D}, {-W, H, D}, back));
    mesh.quads.push_back(rip_quad({-W, 0, P}, {-W, 0, D}, {-W, H, D}, {-W, H, P}, left));
    mesh.quads.push_back(rip_quad({W, 0, P}, {W, 0, D}, {W, H, D}, {W, H, P}, right));
    mesh.quads.push_back(rip_quad({-W, H, P}, {W, H, P}, {W, H, D}, {-W, H, D}, up));

    RipSectionDesc post{"POST", {}};
    for (float s : {-1.0f, 1.0f}) {
        V outward = s < 0 ? left : right, inward = s < 0 ? right : left;
        post.quads.push_back(rip_quad({s * iw, 0, 0}, {s * W, 0, 0}, {s * W, ih, 0}, {s * iw, ih, 0}, out));
        post.quads.push_back(rip_quad({s * W, 0, 0}, {s * W, 0, P}, {s * W, H, P}, {s * W, H, 0}, outward));
        post.quads.push_back(rip_quad({s * iw, 0, 0}, {s * iw, 0, P}, {s * iw, ih, P}, {s * iw, ih, 0}, inward));
    }
    post.quads.push_back(rip_quad({-W, ih, 0}, {W, ih, 0}, {W, H, 0}, {-W, H, 0}, out));
    post.quads.push_back(rip_quad({-iw, ih, 0}, {iw, ih, 0}, {iw, ih, P}, {-iw, ih, P}, down));
    post.quads.push_back(rip_quad({-W, H, 0}, {W, H, 0}, {W, H, P}, {-W, H, P}, up));
    return {mouth, mesh, post};
}

Bytes make_collnet() {
    return make_rip(collnet_sections());
}

} // namespace mkdata
