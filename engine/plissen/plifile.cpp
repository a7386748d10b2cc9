/*
 * Turns the raw bytes of a model image into checked table reads and then into vertex lists for
 * drawing. PLI_Check fills a PliFile and hands it out once the ranges and indices that later reads
 * rely on are proved to lie inside the image. The row readers copy fields by byte offset without
 * checking again, so they may run only after that proof, or within the check once their table's
 * size is known. PLI_Compile walks the groups with the same cursor steps as the check, so a change
 * to one walk must be made in the other.
 */
#include "engine/plissen/plifile.h"

#include <algorithm>
#include <cctype>

namespace {

// The bytes are copied rather than read through a cast pointer, because a file offset need not be
// a multiple of two. Callers widen the result to int with its sign, so 0xFFFF arrives as -1.
int16_t s16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Stores the reason if the caller asked for one and returns false either way, so that PLI_Check
// can leave with one statement.
bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

} // namespace

// A missing table (offset 0), an offset past the end or an element size of 0 gives 0, which also
// keeps the subtraction from wrapping and the divisor from being 0. An incomplete last element is
// dropped: 1000 bytes with vertices from 900 leave 100 / 12 = 8.
size_t PliFile::capacity(int table) const {
    if (!has(table) || h.offset[table] > size || !PLI_ELEMENTSIZE[table]) return 0;
    return (size - h.offset[table]) / size_t(PLI_ELEMENTSIZE[table]);
}

// The name is copied as 8 raw bytes and may have no closing zero, so it must be compared with
// PLI_NameEqual and not as a C string.
PliMaterial PliFile::material(int i) const {
    const uint8_t* p = data + at(PLI_MATERIAL, size_t(i));
    PliMaterial m;
    std::memcpy(m.name, p, 8);
    std::memcpy(m.texture, p + 8, 4);
    m.flags = u32(p + 12), m.word = u32(p + 16), m.colour = u32(p + 20), m.envColour = u32(p + 24);
    return m;
}
PliMorph PliFile::morph(int i) const {
    const uint8_t* p = data + at(PLI_MORPH, size_t(i));
    PliMorph m;
    std::memcpy(m.name, p, 8);
    m.count = u32(p + 8), m.firstIndex = u32(p + 12), m.firstDelta = u32(p + 16);
    return m;
}
PliPart PliFile::part(int i) const {
    const uint8_t* p = data + at(PLI_PART, size_t(i));
    PliPart m;
    std::memcpy(m.name, p, 8);
    m.firstGroup = s16(p + 12), m.groupCount = s16(p + 14), m.link = u32(p + 16);
    return m;
}
// material and perPrim are single bytes and cannot be negative; primCount is signed, which is why
// PLI_Check tests its sign.
PliGroup PliFile::group(int i) const {
    const uint8_t* p = data + at(PLI_GROUP, size_t(i));
    PliGroup g;
    g.flags = u32(p), g.shape = u32(p + 4), g.verts = u32(p + 8), g.uvs = u32(p + 12), g.third = u32(p + 16);
    g.colours = u32(p + 20), g.normals = u32(p + 24), g.extra = u32(p + 28);
    g.perPrim = p[32], g.material = p[33], g.primCount = s16(p + 36), g.firstPrim = s16(p + 40);
    return g;
}
PliSegment PliFile::segment(int i) const {
    const uint8_t* p = data + at(PLI_SEGMENT, size_t(i));
    PliSegment s;
    std::memcpy(s.name, p, 8);
    s.firstVertex = s16(p + 8), s.vertexCount = s16(p + 10), s.firstNormal = s16(p + 12);
    s.normalCount = s16(p + 14), s.firstSkin = s16(p + 16), s.skinCount = s16(p + 18);
    s.originJoint = s16(p + 20), s.matrix = s16(p + 22);
    std::memcpy(s.pivot, p + 24, 12);
    return s;
}
PliBlend PliFile::blend(int i) const {
    const uint8_t* p = data + at(PLI_BLEND, size_t(i));
    PliBlend b;
    b.a = s16(p), b.b = s16(p + 2);
    std::memcpy(&b.w, p + 4, 4);
    return b;
}

// With 100 drawn vertices, firstBlended 80 and skinBase 30 this is max(100, 110) = 110. The header
// counts are 16-bit, so the sums here fit an int easily.
int PliFile::positionCount() const {
    return std::max(h.drawnCount, h.firstBlended + h.skinBase);
}
// Continuing that example with 20 blends: max(100, 80 + 20, 30 + 110) = 140. As skinBase is not
// negative, the result is never below positionCount().
int PliFile::scratchCount() const {
    return std::max({h.drawnCount, h.firstBlended + h.blendCount, h.skinBase + positionCount()});
}

// Bytes past storedLen count as zero, and the loop stops at the first zero, so a short name is not
// read beyond its end. Characters after the eighth are ignored: "FrontLeft" equals a stored
// "FRONTLEF". The cast to uint8_t is needed because tolower is undefined for negative char values.
bool PLI_NameEqual(const char* stored, size_t storedLen, const char* name) {
    for (size_t i = 0; i < 8; ++i) {
        char a = i < storedLen ? stored[i] : 0, b = name[i];
        if (std::tolower(uint8_t(a)) != std::tolower(uint8_t(b))) return false;
        if (!a) return true;
    }
    return true;
}

// The tests build on each other: signs first, then table offsets, then table sizes, and only then
// the rows and the indices they hold. Moving a row test up would read through an offset that is
// not yet proved. out is written only on success, and both out and why may be null.
bool PLI_Check(const uint8_t* data, size_t size, PliFile* out, std::string* why) {
    if (!data || size < size_t(PLI_HEADERSIZE)) return fail(why, "shorter than its header");
    PliFile f;
    f.data = data, f.size = size;
    PliHeader& h = f.h;
    h.flags = data[4];
    h.firstBlended = s16(data + 8), h.drawnCount = s16(data + 10), h.skinBase = s16(data + 12);
    h.blendCount = s16(data + 14), h.primCount = s16(data + 20), h.materialCount = s16(data + 24);
    h.morphCount = s16(data + 26), h.partCount = s16(data + 28), h.groupCount = s16(data + 30);
    h.nodeCount = s16(data + 32), h.alphaUsed = s16(data + 34), h.segmentCount = s16(data + 36);
    h.segMatrixCount = s16(data + 38);
    for (int t = 0; t < PLI_TABLES; ++t) h.offset[t] = u32(data + 40 + 4 * t);
    // Negative counts must go before any is cast to size_t, where -1 would turn into a huge
    // number. alphaUsed is left out because it is used as a yes or no and not as a size.
    const int counts[] = {h.firstBlended, h.drawnCount, h.skinBase,   h.blendCount, h.primCount,
                          h.materialCount, h.morphCount, h.partCount, h.groupCount, h.nodeCount,
                          h.segmentCount, h.segMatrixCount};
    for (int c : counts)
        if (c < 0) return fail(why, "a negative count");
    // Offset 0 means the table is absent and is accepted here; a table that is needed then fails
    // later because its capacity is 0.
    for (int t = 0; t < PLI_TABLES; ++t)
        if (h.offset[t] && (h.offset[t] < size_t(PLI_HEADERSIZE) || h.offset[t] > size))
            return fail(why, "table " + std::to_string(t) + " outside the file");
    // Counted tables lie wholly inside the file.
    const std::pair<int, int> counted[] = {{PLI_MATERIAL, h.materialCount}, {PLI_MORPH, h.morphCount},
                                           {PLI_PART, h.partCount},         {PLI_GROUP, h.groupCount},
                                           {PLI_NODE, h.nodeCount},         {PLI_SEGMENT, h.segmentCount},
                                           {PLI_BLEND, h.blendCount}};
    for (auto [t, n] : counted)
        if (size_t(n) > f.capacity(t)) return fail(why, "table " + std::to_string(t) + " runs past the end");
    // Vertices have no count of their own in the header, so the table must hold at least the
    // positions an instance copies.
    if (size_t(f.positionCount()) > f.capacity(PLI_VERTEX)) return fail(why, "vertex table runs past the end");

    // These tables carry no count either. The room up to the end of the file is the only limit
    // there is for them, and it may take in bytes of tables that follow.
    const size_t indices = f.capacity(PLI_INDEX), uvs = f.capacity(PLI_UV), normals = f.capacity(PLI_NORMAL);
    const size_t colours = f.capacity(PLI_COLOUR), shapes = f.capacity(PLI_PRIMSHAPE);
    // Checks both levels of an index list: that its n entries lie in the index table, and that
    // each value in them is from 0 to limit - 1. The range test comes first because f.index does
    // not check.
    auto listOk = [&](size_t first, size_t n, size_t limit) {
        if (first + n > indices) return false;
        for (size_t i = 0; i < n; ++i) {
            int v = f.index(first + i);
            if (v < 0 || size_t(v) >= limit) return false;
        }
        return true;
    };

    // Groups must number their primitives without gaps: after groups of 3 and 2 the next has to
    // start at 5. PLI_Compile and the colour passes depend on this when they pair groups with
    // compiled primitives through one running counter.
    int running = 0;
    for (int gi = 0; gi < h.groupCount; ++gi) {
        PliGroup g = f.group(gi);
        std::string where = "group " + std::to_string(gi) + ": ";
        if (g.material >= h.materialCount) return fail(why, where + "no such material");
        if (g.perPrim > 4) return fail(why, where + "more than 4 vertices a primitive");
        if (g.primCount < 0 || g.firstPrim != running) return fail(why, where + "primitives out of order");
        running += g.primCount;
        if (running > h.primCount) return fail(why, where + "more primitives than the model counts");
        // Each list has its own cursor, as the flags decide separately which of them move on after
        // a primitive.
        size_t v = g.verts, t = g.uvs, c = g.colours, n = g.normals, s = g.shape;
        // The texture pass reads one entry per vertex whatever PLIG_UVPERVERTEX says, so it needs
        // a cursor apart from t although both begin at g.uvs.
        size_t tex = g.uvs;
        int groupVertices = 0;
        for (int p = 0; p < g.primCount; ++p) {
            if (s >= shapes) return fail(why, where + "primitive shape outside its table");
            int k = f.primVertices(s);
            if (k < 2 || k > 4) return fail(why, where + "a primitive of " + std::to_string(k) + " vertices");
            // A group goes to the driver as one mesh of one primitive size.
            if (p == 0) groupVertices = k;
            if (k != groupVertices) return fail(why, where + "primitives of different sizes");
            if (!listOk(v, size_t(k), size_t(h.drawnCount))) return fail(why, where + "vertex index out of range");
            if (g.flags & PLIG_UV) {
                if (!listOk(tex, size_t(k), uvs)) return fail(why, where + "texture coordinate out of range");
                tex += size_t(k);
            }
            // Without the flag the whole group keeps using one entry. Only its presence is tested
            // here: PLI_Compile compares the value as part of a key and does not look up a
            // coordinate with it.
            size_t tn = (g.flags & PLIG_UVPERVERTEX) ? size_t(k) : 1;
            if (t + tn > indices) return fail(why, where + "texture index list runs past the end");
            if (f.has(PLI_COLOUR)) {
                size_t cn = (g.flags & PLIG_COLOURPERVERTEX) ? size_t(k) : 1;
                if (!listOk(c, cn, colours)) return fail(why, where + "colour index out of range");
                if (g.flags & PLIG_COLOURPERVERTEX) c += size_t(k);
            }
            if (g.flags & PLIG_NORMALS) {
                if (!listOk(n, size_t(k), normals)) return fail(why, where + "normal index out of range");
            } else if (n + 1 > indices) {
                return fail(why, where + "normal index list runs past the end");
            }
            v += size_t(k);
            if (g.flags & PLIG_UVPERVERTEX) t += size_t(k);
            if (g.flags & PLIG_NORMALS) n += size_t(k);
            if (g.flags & PLIG_SHAPEPERPRIM) ++s;
        }
    }
    for (int pi = 0; pi < h.partCount; ++pi) {
        PliPart p = f.part(pi);
        if (p.firstGroup < 0 || p.groupCount < 0 || p.firstGroup + p.groupCount > h.groupCount)
            return fail(why, "part " + std::to_string(pi) + ": groups out of range");
        if (p.link >= uint32_t(h.partCount)) return fail(why, "part " + std::to_string(pi) + ": no such link");
    }
    const int positions = f.positionCount(), scratch = f.scratchCount();
    for (int si = 0; si < h.segmentCount; ++si) {
        PliSegment s = f.segment(si);
        std::string where = "segment " + std::to_string(si) + ": ";
        if (s.firstVertex < 0 || s.vertexCount < 0 || s.firstVertex + s.vertexCount > h.drawnCount)
            return fail(why, where + "vertices out of range");
        // A segment without normals may hold any firstNormal, so the start is tested only when the
        // count is above 0.
        if (s.normalCount < 0 || (s.normalCount > 0 && (s.firstNormal < 0 ||
                                                         size_t(s.firstNormal + s.normalCount) > normals)))
            return fail(why, where + "normals out of range");
        if (s.firstSkin < 0 || s.skinCount < 0 || s.firstSkin + s.skinCount > positions ||
            h.skinBase + s.firstSkin + s.skinCount > scratch)
            return fail(why, where + "skin vertices out of range");
        // -1 marks a segment without a matrix of its own.
        if (s.matrix != -1 && (s.matrix < 0 || s.matrix >= h.segMatrixCount))
            return fail(why, where + "no such segment matrix");
    }
    for (int bi = 0; bi < h.blendCount; ++bi) {
        PliBlend b = f.blend(bi);
        // Both sources are counted from skinBase, and the entry firstBlended + bi that belongs to
        // the blend must be a drawn vertex.
        if (b.a < 0 || b.b < 0 || h.skinBase + b.a >= scratch || h.skinBase + b.b >= scratch ||
            h.firstBlended + bi >= h.drawnCount)
            return fail(why, "blend " + std::to_string(bi) + " out of range");
    }
    for (int mi = 0; mi < h.morphCount; ++mi) {
        PliMorph m = f.morph(mi);
        // The deltas of a morph target are stored in the vertex table itself, so they are bounded
        // by that table's capacity and not by positionCount().
        if (!listOk(m.firstIndex, m.count, size_t(positions)) ||
            size_t(m.firstDelta) + m.count > f.capacity(PLI_VERTEX))
            return fail(why, "morph target " + std::to_string(mi) + " out of range");
    }
    if (out) *out = f;
    return true;
}

// f must have passed PLI_Check, and out is overwritten completely. A drawn vertex keeps its own
// number for the first combination that uses it; each further combination becomes a clone numbered
// from D upwards.
void PLI_Compile(const PliFile& f, PliCompiled* out) {
    struct Key {
        int vertex = -1, material = 0, uv = 0, normal = 0;
        bool operator==(const Key& o) const {
            return vertex == o.vertex && material == o.material && uv == o.uv && normal == o.normal;
        }
    };
    const int D = f.h.drawnCount;
    std::vector<Key> temp(static_cast<size_t>(D));
    std::vector<Key> clones;
    PliCompiled& c = *out;
    c = PliCompiled{};
    c.drawn = D;
    // With D = 10, vertex 5 first used with texture index 3 stays 5. A use with texture index 4
    // becomes clone 10, and later uses of that same combination find 10 again.
    auto lookup = [&](const Key& k) -> uint32_t {
        Key& slot = temp[size_t(k.vertex)];
        // vertex -1 marks a slot nobody has claimed; the first key to arrive takes it and then
        // matches itself on the next line.
        if (slot.vertex < 0) slot = k;
        if (slot == k) return uint32_t(k.vertex);
        for (size_t i = 0; i < clones.size(); ++i)
            if (clones[i] == k) return uint32_t(D + int(i));
        clones.push_back(k);
        return uint32_t(D + int(clones.size()) - 1);
    };
    for (int gi = 0; gi < f.h.groupCount; ++gi) {
        PliGroup g = f.group(gi);
        PliMaterial m = f.material(g.material);
        size_t v = g.verts, t = g.uvs, n = g.normals, s = g.shape;
        for (int p = 0; p < g.primCount; ++p) {
            int k = f.primVertices(s);
            // The page stays 0xFF until the texture pass sets it. The bias is the low flag byte
            // read as signed, so 0xFE gives -2.
            PliPrim prim{uint8_t(k), 0xFF, uint8_t((g.flags & PLIG_CULL) ? 1 : 0), int8_t(m.flags & 0xFF),
                         uint32_t(c.indices.size()), (g.flags & PLIG_NORMALS) ? int32_t(n) : -1, gi};
            c.prims.push_back(prim);
            // One normal index stands for the whole primitive in its keys: the first of its list,
            // or the group's single entry when PLIG_NORMALS is off.
            const int normal = f.index(n);
            for (int i = 0; i < k; ++i) {
                Key key{f.index(v + size_t(i)), g.material, f.index(t + ((g.flags & PLIG_UVPERVERTEX) ? i : 0)),
                        normal};
                c.indices.push_back(lookup(key));
            }
            v += size_t(k);
            if (g.flags & PLIG_UVPERVERTEX) t += size_t(k);
            if (g.flags & PLIG_NORMALS) n += size_t(k);
            if (g.flags & PLIG_SHAPEPERPRIM) ++s;
        }
    }
    // Clones ordered by their source vertex, so that each drawn vertex's
    // clones are one run.
    std::vector<int> order(clones.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return clones[size_t(a)].vertex < clones[size_t(b)].vertex; });
    // The inverse of order: clones from vertices 7, 2, 7 with D = 10 sort to 1, 0, 2, so old index
    // 10 becomes 11, 11 becomes 10 and 12 stays. Indices already handed out need this translation.
    std::vector<uint32_t> newIndex(clones.size());
    for (size_t i = 0; i < order.size(); ++i) newIndex[size_t(order[i])] = uint32_t(D) + uint32_t(i);
    for (uint32_t& i : c.indices)
        if (i >= uint32_t(D)) i = newIndex[i - uint32_t(D)];
    c.total = D + int(clones.size());
    c.cloneCount.assign(size_t(D), 0);
    for (const Key& k : clones) ++c.cloneCount[size_t(k.vertex)];
    c.remap.resize(size_t(c.total));
    c.cloneStart.resize(size_t(D));
    // Gives each drawn vertex its run: with one clone of 2 and two of 7, the runs start at 10 and
    // 11, and remap[11] and remap[12] are both 7. A vertex without clones also gets a start, which
    // means nothing while its count is 0.
    int next = D;
    for (int i = 0; i < D; ++i) {
        c.remap[size_t(i)] = i;
        c.cloneStart[size_t(i)] = next;
        for (int j = 0; j < c.cloneCount[size_t(i)]; ++j) c.remap[size_t(next++)] = i;
    }
    // Texture pass: the coordinates of every vertex of a textured group.
    c.u.assign(size_t(c.total), 0.0f);
    c.v.assign(size_t(c.total), 0.0f);
    size_t pi = 0;
    for (int gi = 0; gi < f.h.groupCount; ++gi) {
        PliGroup g = f.group(gi);
        size_t tex = g.uvs;
        for (int p = 0; p < g.primCount; ++p, ++pi) {
            PliPrim& prim = c.prims[pi];
            // The loop header still advances pi for an untextured group, which keeps the later
            // groups paired with their own primitives.
            if (!(g.flags & PLIG_UV)) continue;
            // Bits 8 to 15 of the group flags: 0x380 is textured and gives page 3.
            prim.page = uint8_t(g.flags >> 8);
            for (int i = 0; i < prim.count; ++i) {
                float uv[2];
                f.uv(size_t(f.index(tex++)), uv);
                uint32_t cv = c.indices[prim.first + uint32_t(i)];
                c.u[cv] = uv[0], c.v[cv] = uv[1];
            }
        }
    }
}
