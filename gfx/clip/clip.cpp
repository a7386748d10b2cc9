// Outcodes, the polygon clippers and the line clipper of the 3D layer.
#include "gfx/clip/clip.h"

#include "gfx/render/render.h"

#include <cmath>
#include <cstddef>
#include <cstring>

RENDERCLIPLIMITS RENDER_clip = {0.0f, 0.0f, 640.0f, 480.0f, 0.9999f, 0.00004f};

namespace {

constexpr int SLOTS = 100;
constexpr uint32_t UNWEIGHTED = 0x10000; // vertex flag: u, v interpolated as they stand

int format = 0;
int clipmask = 255;
uint32_t vertexflags = 0;
int secondtexture = 0;
int vertexsize = VORTELVERTEX_SIZE;

// The work area: 100 slots of the current vertex size. The driver reads the
// clipped polygon straight from here.
alignas(16) uint8_t work[SLOTS * VORTELVERTEX_SIZE2];

// A vertex as the clippers compute with it.
struct CV {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v, u2, v2;
};

inline CV load(const void* p) {
    CV c{};
    std::memcpy(&c, p, size_t(vertexsize));
    return c;
}
inline void store(void* p, const CV& c) {
    std::memcpy(p, &c, size_t(vertexsize));
}
inline uint8_t* slot(int i) {
    return work + size_t(i) * size_t(vertexsize);
}

// Floats compared as integer keys of their 32-bit patterns: the pattern as it
// stands for positive floats, the magnitude bits flipped for negative ones,
// so the keys order every float (negative clip limits included) and -0.0
// still counts as below 0.
inline int32_t bits(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? i ^ 0x7FFFFFFF : i;
}

inline uint8_t xbit(float x) {
    int32_t b = bits(x);
    return b < bits(RENDER_clip.left) ? RENDER_LEFT : b > bits(RENDER_clip.right) ? RENDER_RIGHT : 0;
}
inline uint8_t ybit(float y) {
    int32_t b = bits(y);
    return b < bits(RENDER_clip.top) ? RENDER_TOP : b > bits(RENDER_clip.bottom) ? RENDER_BOTTOM : 0;
}

// One byte channel of a colour word on an edge: c(s) - trunc((c(s) - c(e)) t).
inline uint32_t channel(uint32_t s, uint32_t e, int shift, float t) {
    int cs = int((s >> shift) & 0xFF), ce = int((e >> shift) & 0xFF);
    int r = cs - int(std::trunc(float(cs - ce) * t));
    return uint32_t(r & 0xFF) << shift;
}
inline uint32_t allchannels(uint32_t s, uint32_t e, float t) {
    return channel(s, e, 24, t) | channel(s, e, 16, t) | channel(s, e, 8, t) | channel(s, e, 0, t);
}

// The colours of a vertex made on the edge s-e, by format.
void colours(CV& n, const CV& s, const CV& e, float t) {
    switch (format) {
    case 2: {
        uint32_t g = channel(s.colour, e.colour, 0, t);
        n.colour = 0xFF000000u | g << 16 | g << 8 | g;
        break;
    }
    case 3:
        n.colour = allchannels(s.colour, e.colour, t);
        break;
    case 4:
        n.colour = (s.colour & 0x00FFFFFFu) | channel(s.colour, e.colour, 24, t);
        break;
    case 6: {
        uint32_t g = channel(s.colour, e.colour, 0, t);
        n.colour = channel(s.colour, e.colour, 24, t) | g << 16 | g << 8 | g;
        break;
    }
    case 7:
        n.colour = allchannels(s.colour, e.colour, t);
        n.colour2 = allchannels(s.colour2, e.colour2, t);
        break;
    default: // 0 and 5
        n.colour = s.colour;
        break;
    }
}

inline float lerp(float s, float e, float t) {
    return s - (s - e) * t;
}

// The polygon being clipped: work-slot numbers and their codes.
struct Poly {
    int n = 0;
    int slots[SLOTS];
    uint8_t codes[SLOTS];
};

enum Plane { NEARP, FARP, BOTTOMP, TOPP, LEFTP, RIGHTP };

// Makes the vertex where the edge s-e crosses the plane; its code is
// returned, the vertex stored in work slot `into`.
uint8_t crossing(Plane plane, const CV& s, uint8_t cs, const CV& e, int into) {
    CV n = load(slot(into)); // keeps the slot's second colour word
    float t;
    uint8_t code;
    switch (plane) {
    case NEARP:
    case FARP: {
        float limit = plane == NEARP ? RENDER_clip.nearlimit : RENDER_clip.farlimit;
        t = (s.rhw - limit) / (s.rhw - e.rhw);
        n.x = lerp(s.x, e.x, t);
        n.y = lerp(s.y, e.y, t);
        n.z = plane == NEARP ? 0.0f : 1.0f;
        n.rhw = limit;
        code = uint8_t(RENDER_NEAR | ybit(n.y) | xbit(n.x));
        break;
    }
    case BOTTOMP:
    case TOPP: {
        float limit = plane == BOTTOMP ? RENDER_clip.bottom : RENDER_clip.top;
        t = (s.y - limit) / (s.y - e.y);
        n.x = lerp(s.x, e.x, t);
        n.y = limit;
        n.z = lerp(s.z, e.z, t);
        n.rhw = lerp(s.rhw, e.rhw, t);
        code = plane == BOTTOMP ? uint8_t((cs & 0xCB) | RENDER_BOTTOM | xbit(n.x))
                                : uint8_t((cs & 0xC7) | RENDER_TOP | xbit(n.x));
        break;
    }
    default: {
        float limit = plane == LEFTP ? RENDER_clip.left : RENDER_clip.right;
        t = (s.x - limit) / (s.x - e.x);
        n.x = limit;
        n.y = lerp(s.y, e.y, t);
        n.z = lerp(s.z, e.z, t);
        n.rhw = lerp(s.rhw, e.rhw, t);
        code = plane == LEFTP ? uint8_t((cs & 0xDF) | RENDER_LEFT) : uint8_t((cs & 0xEF) | RENDER_RIGHT);
        break;
    }
    }
    n.u = lerp(s.u, e.u, t);
    n.v = lerp(s.v, e.v, t);
    n.u2 = lerp(s.u2, e.u2, t);
    n.v2 = lerp(s.v2, e.v2, t);
    colours(n, s, e, t);
    store(slot(into), n);
    return code;
}

constexpr uint8_t planebit[6] = {RENDER_NEAR, RENDER_FAR,  RENDER_BOTTOM,
                                 RENDER_TOP,  RENDER_LEFT, RENDER_RIGHT};

// One plane, Sutherland-Hodgman: each edge from the last vertex round; the
// start goes in when inside, and a crossing adds a new vertex. False when the
// work area has no room left (a degenerate polygon; it is dropped).
bool clipplane(Poly& p, Plane plane, int& next) {
    const uint8_t bit = planebit[plane];
    Poly out;
    for (int k = 0; k < p.n; ++k) {
        int si = p.slots[(k + p.n - 1) % p.n], ei = p.slots[k];
        uint8_t cs = p.codes[(k + p.n - 1) % p.n], ce = p.codes[k];
        if (!(cs & bit)) {
            out.slots[out.n] = si;
            out.codes[out.n++] = cs;
        }
        if ((cs ^ ce) & bit) {
            if (next >= SLOTS || out.n >= SLOTS) return false;
            CV s = load(slot(si)), e = load(slot(ei));
            out.codes[out.n] = crossing(plane, s, cs, e, next);
            out.slots[out.n++] = next++;
        }
    }
    p = out;
    return true;
}

uint8_t orcodes(const Poly& p) {
    uint8_t o = 0;
    for (int k = 0; k < p.n; ++k) o |= p.codes[k];
    return o;
}

} // namespace

void RENDER_setviewport(float x, float y, float w, float h, float nearlimit, float farlimit) {
    RENDER_clip.left = x;
    RENDER_clip.top = y;
    RENDER_clip.right = x + w;
    RENDER_clip.bottom = y + h;
    RENDER_clip.nearlimit = nearlimit;
    RENDER_clip.farlimit = farlimit;
    for (int i = 0; i < SLOTS; ++i) std::memset(slot(i) + offsetof(CV, colour2), 0, 4);
}

void RENDER_setvertexformat(int f) {
    format = f;
    clipmask = f == 5 ? 1 : 255;
}

int RENDER_getvertexformat() {
    return format;
}

int RENDER_getclipmask() {
    return clipmask;
}

uint8_t RENDER_outcodexyzw(const float v[4]) {
    uint8_t code = uint8_t(xbit(v[0]) | ybit(v[1]));
    if (bits(v[3]) < 0) return code ^ 0x3D; // behind the eye: mirrored
    if (bits(v[3]) > bits(RENDER_clip.nearlimit)) return code | RENDER_NEAR;
    if (bits(v[2]) >= bits(1.0f)) return code | RENDER_FAR;
    return code;
}

uint8_t RENDER_outcode(const VORTELVERTEX* vertex, uint8_t* code) {
    float v[4] = {vertex->x, vertex->y, vertex->z, vertex->rhw};
    uint8_t c = RENDER_outcodexyzw(v);
    if (code) *code = c;
    return c;
}

uint8_t RENDER_outcodefull(const VORTELVERTEX* vertex, uint8_t* code) {
    uint8_t c = uint8_t(xbit(vertex->x) | ybit(vertex->y));
    if (bits(vertex->z) < 0)
        c |= RENDER_NEAR;
    else if (bits(vertex->z) >= bits(1.0f))
        c |= RENDER_FAR;
    if (code) *code = c;
    return c;
}

uint8_t RENDER_outcodesides(const VORTELVERTEX* vertex, uint8_t* code) {
    uint8_t c = uint8_t(xbit(vertex->x) | ybit(vertex->y));
    if (code) *code = c;
    return c;
}

uint8_t RENDER_outcodedepthsign(const VORTELVERTEX* vertex, uint8_t* code) {
    uint8_t c = bits(vertex->z) < 0 ? RENDER_NEAR : 0;
    if (code) *code = c;
    return c;
}

namespace {

// Clips a copy of the polygon in the work area; the visible part as a fan of
// work-slot triples. The triangle count, or -1 when nothing is left.
int clipintowork(VORTELVERTEX* const* vertices, const uint8_t* codes, int flags, int count, uint32_t* fan) {
    if (format == 1 || format < 0 || format > 7) return -1;
    if (!vertices || !codes || count < 3 || count > 4) return -1;
    const bool weight = vertexflags != UNWEIGHTED;
    Poly p;
    for (int k = 0; k < count; ++k) {
        CV c = load(vertices[k]);
        if (weight) {
            c.u *= c.rhw, c.v *= c.rhw;
            c.u2 *= c.rhw, c.v2 *= c.rhw;
        }
        store(slot(k), c);
        p.slots[k] = k;
        p.codes[k] = codes[k];
    }
    p.n = count;
    int next = count;
    auto plane = [&](Plane pl) { return clipplane(p, pl, next) && p.n >= 3; };
    if (format == 5) {
        // Only the near plane; the driver's clip rectangle does the rest.
        if ((flags & RENDER_NEAR) && !plane(NEARP)) return -1;
        uint8_t all = 0xFF;
        for (int k = 0; k < p.n; ++k) all &= p.codes[k];
        if (all) return -1;
    } else {
        if ((flags & RENDER_NEAR) && !plane(NEARP)) return -1;
        if ((flags & RENDER_FAR) && !plane(FARP)) return -1;
        flags = orcodes(p);
        if ((flags & RENDER_BOTTOM) && !plane(BOTTOMP)) return -1;
        if ((flags & RENDER_TOP) && !plane(TOPP)) return -1;
        flags = orcodes(p);
        if ((flags & RENDER_LEFT) && !plane(LEFTP)) return -1;
        if ((flags & RENDER_RIGHT) && !plane(RIGHTP)) return -1;
    }
    for (int k = 0; k < p.n; ++k) {
        CV c = load(slot(p.slots[k]));
        if (weight && c.rhw != 0.0f) {
            c.u /= c.rhw, c.v /= c.rhw;
            c.u2 /= c.rhw, c.v2 /= c.rhw;
        }
        store(slot(p.slots[k]), c);
    }
    for (int k = 1; k + 1 < p.n; ++k) {
        fan[3 * (k - 1)] = uint32_t(p.slots[0]);
        fan[3 * (k - 1) + 1] = uint32_t(p.slots[k]);
        fan[3 * (k - 1) + 2] = uint32_t(p.slots[k + 1]);
    }
    return p.n - 2;
}

} // namespace

int RENDER_clippolygon(VORTELVERTEX* const* vertices, const uint8_t* codes, int flags, int count) {
    uint32_t fan[3 * RENDER_CLIPMAXTRIANGLES];
    int n = clipintowork(vertices, codes, flags, count, fan);
    if (n < 0) return -1;
    RENDER_flushtris(n, reinterpret_cast<VORTELVERTEX*>(work), fan);
    return 0;
}

int RENDER_cliptriangleindices(VORTELVERTEX* const* vertices, const uint8_t* codes, int flags,
                               uint32_t* triples) {
    if (!triples) return 0;
    int n = clipintowork(vertices, codes, flags, 3, triples);
    return n < 0 ? 0 : n;
}

VORTELVERTEX* RENDER_clipworkarea() {
    return reinterpret_cast<VORTELVERTEX*>(work);
}

void RENDER_clipline(const VORTELVERTEX* va, const VORTELVERTEX* vb, int codea, int codeb) {
    if (codea & codeb) return;
    if (!codea && !codeb) {
        RENDER_drawline(const_cast<VORTELVERTEX*>(va), const_cast<VORTELVERTEX*>(vb));
        return;
    }
    // Copies without texture coordinates.
    VORTELVERTEX a{va->x, va->y, va->z, va->rhw, va->colour, va->colour2, 0, 0, 0, 0};
    VORTELVERTEX b{vb->x, vb->y, vb->z, vb->rhw, vb->colour, vb->colour2, 0, 0, 0, 0};
    int ca = codea, cb = codeb;
    auto sides = [](const VORTELVERTEX& v) { return xbit(v.x) | ybit(v.y); };
    // The depth planes move a vertex to the plane along the line.
    auto depth = [&](VORTELVERTEX& v, int& c, const VORTELVERTEX& o, int bit, float limit, float z) {
        if (!(c & bit)) return;
        float t = (v.rhw - limit) / (v.rhw - o.rhw);
        v.x = v.x - t * (v.x - o.x);
        v.y = v.y - t * (v.y - o.y);
        v.z = z;
        v.rhw = limit;
        c = (c & ~(0x3C | bit)) | sides(v);
    };
    depth(a, ca, b, RENDER_NEAR, RENDER_clip.nearlimit, 0.0f);
    if (ca & cb) return;
    depth(b, cb, a, RENDER_NEAR, RENDER_clip.nearlimit, 0.0f);
    if (ca & cb) return;
    depth(a, ca, b, RENDER_FAR, RENDER_clip.farlimit, 1.0f);
    if (ca & cb) return;
    depth(b, cb, a, RENDER_FAR, RENDER_clip.farlimit, 1.0f);
    if (ca & cb) return;
    auto leftright = [&](VORTELVERTEX& v, int& c, const VORTELVERTEX& o) {
        if (!(c & (RENDER_LEFT | RENDER_RIGHT))) return;
        float limit = (c & RENDER_LEFT) ? RENDER_clip.left : RENDER_clip.right;
        v.y = v.y - (v.x - limit) / (v.x - o.x) * (v.y - o.y);
        v.x = limit;
        c = (c & ~0x3C) | ybit(v.y);
    };
    leftright(a, ca, b);
    if (ca & cb) return;
    leftright(b, cb, a);
    if (ca & cb) return;
    auto topbottom = [&](VORTELVERTEX& v, int& c, const VORTELVERTEX& o) {
        if (!(c & (RENDER_TOP | RENDER_BOTTOM))) return;
        float limit = (c & RENDER_TOP) ? RENDER_clip.top : RENDER_clip.bottom;
        v.x = v.x - (v.y - limit) / (v.y - o.y) * (v.x - o.x);
        v.y = limit;
        c &= ~(RENDER_TOP | RENDER_BOTTOM);
    };
    topbottom(a, ca, b);
    topbottom(b, cb, a);
    RENDER_drawline(&a, &b);
}

uint32_t RENDER_setvertexflags(uint32_t flags) {
    uint32_t old = vertexflags;
    vertexflags = flags;
    return old;
}

int RENDER_setsecondtexture(int on) {
    if ((on == 0 || on == 1) && (on ? VORTELVERTEX_SIZE2 : VORTELVERTEX_SIZE) != vertexsize) {
        vertexsize = on ? VORTELVERTEX_SIZE2 : VORTELVERTEX_SIZE;
        std::memset(work, 0, sizeof work); // the slots move
    }
    secondtexture = on;
    return on ? on - 1 : 0;
}

int RENDER_vertexsize() {
    return vertexsize;
}
