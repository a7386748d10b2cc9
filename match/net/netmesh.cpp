/*
 * Answers the puck's collision questions against the goal net. A file is loaded, unpacked if need
 * be, split into sections by the RIP reader and decoded into mouth corners and two quad lists. The
 * queries then shift world points by the net origin into the file's frame and test the step from
 * the previous to the current position. The origin outlives loading and freeing, and the loaded
 * block must stay allocated as long as the mesh, whose file image points into it.
 */
#include "match/net/netmesh.h"

#include "sys/abort/abort.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"

#include <cmath>

NetMesh gNetMesh;

namespace {

constexpr float kMouthTolerance = 0.01f;
constexpr float kMeshTolerance = 0.065f;
// Contacts are set this far off the face, along its normal.
constexpr float kContactOffset = 12.0f;
constexpr float kGoalLine = 4272.0f;

bool finite(const RinkVec& v) {
    return std::isfinite(v.x) && std::isfinite(v.h) && std::isfinite(v.y);
}

bool read_quads(const RipFile& file, const RipSection& s, std::vector<NetQuad>* out, std::string* error) {
    out->clear();
    out->reserve(size_t(s.count));
    for (int i = 0; i < s.count; ++i) {
        RipQuad q = RIP_GetQuad(file, s, i);
        NetQuad n;
        for (int k = 0; k < 4; ++k) {
            if (!finite(q.v[k])) {
                *error = std::string("quad ") + std::to_string(i) + " of section \"" + s.name +
                         "\" holds a coordinate that is no finite number";
                return false;
            }
            n.v[k] = q.v[k];
        }
        out->push_back(n);
    }
    return true;
}

// One bit for each face of the box that the point lies beyond; 0 means inside or on its surface.
// With the origin at y 4272, a point at y 4200 has depth -72 and gets 16.
int outcode(const RinkVec& p) {
    int code = 0;
    if (p.x < -180.0f) code |= 1;
    if (p.x > 180.0f) code |= 2;
    if (p.h < 0.0f) code |= 4;
    if (p.h > 188.0f) code |= 8;
    if (p.y < -12.0f) code |= 16;
    if (p.y > 180.0f) code |= 32;
    return code;
}

RinkVec relative(const NetMesh* mesh, const RinkVec& p) {
    return {p.x - mesh->originX, p.h, p.y - mesh->originY};
}

} // namespace

// Everything is built in a fresh mesh and moved over at the end, so a refused file leaves the
// caller's mesh as it was.
bool NET_ReadMesh(const void* data, int size, NetMesh* mesh, std::string* error) {
    NetMesh fresh;
    fresh.originX = mesh->originX, fresh.originY = mesh->originY;
    if (!RIP_Read(data, size, &fresh.file, error)) return false;
    const RipSection* mouth = RIP_FindSection(fresh.file, "MOUTH");
    const RipSection* netting = RIP_FindSection(fresh.file, "MESH");
    const RipSection* frame = RIP_FindSection(fresh.file, "POST");
    if (!mouth || mouth->count < 1) {
        *error = mouth ? "the section \"MOUTH\" holds no quad" : "no section \"MOUTH\"";
        return false;
    }
    if (!netting) {
        *error = "no section \"MESH\"";
        return false;
    }
    if (!frame) {
        *error = "no section \"POST\"";
        return false;
    }
    RipQuad q = RIP_GetQuad(fresh.file, *mouth, 0);
    static const char* const kCorner[4] = {"top left", "top right", "bottom right", "bottom left"};
    for (int corner = 0; corner < 4; ++corner) {
        bool found = false;
        for (int k = 0; k < 4 && !found; ++k) {
            const RinkVec& v = q.v[k];
            if (!finite(v)) continue;
            // Both tests include their limit: a vertex at x 0 is left and right, one at height 10
            // top and bottom, so one vertex can serve several corners. A vertex at x -90, height
            // 120 fits the top left only.
            bool left = v.x <= 0.0f, right = v.x >= 0.0f, top = v.h >= 10.0f, bottom = v.h <= 10.0f;
            bool fits = corner == 0 ? left && top : corner == 1 ? right && top : corner == 2 ? right && bottom : left && bottom;
            if (fits) fresh.mouth[corner] = v, found = true;
        }
        if (!found) {
            *error = std::string("the goal mouth has no ") + kCorner[corner] + " corner";
            return false;
        }
    }
    if (!read_quads(fresh.file, *netting, &fresh.netting, error) ||
        !read_quads(fresh.file, *frame, &fresh.frame, error))
        return false;
    fresh.mesh = int(netting - fresh.file.sections.data());
    fresh.post = int(frame - fresh.file.sections.data());
    // The fresh mesh has no block, so the owner's pointer is carried across the move; otherwise
    // the loaded memory could no longer be freed.
    void* block = mesh->block;
    *mesh = std::move(fresh);
    mesh->block = block;
    return true;
}

bool NET_LoadMesh(NetMesh* mesh, const char* name) {
    // The old mesh goes first, so a failed load leaves an empty mesh, not the previous one.
    NET_FreeMesh(mesh);
    int size = 0;
    void* block = FILE_tryloadwithsize(name, &size, 0);
    if (!block) {
        SYS_aborthook("NET_LoadMesh - cannot load %s\n", name);
        return false;
    }
    // A size of 0 or less means the data is taken as not packed and read as it stands.
    long unpacked = size > 0 ? PACK_unpacksizebuf(block, size_t(size)) : 0;
    if (unpacked > 0) {
        void* plain = unpacked <= 0x7fffffff ? MEM_alloc(name, int(unpacked), 0) : nullptr;
        long got = plain ? PACK_unpackbuf(block, size_t(size), plain, size_t(unpacked)) : PACK_BAD;
        MEM_free(block);
        // A short or failed unpack frees both buffers before the error is raised.
        if (got != unpacked) {
            if (plain) MEM_free(plain);
            SYS_aborthook("NET_LoadMesh - %s: corrupt packed data\n", name);
            return false;
        }
        block = plain;
        size = int(unpacked);
    }
    std::string error;
    // Set before reading, so that NET_ReadMesh keeps it on success and NET_FreeMesh releases it on
    // failure.
    mesh->block = block;
    if (!NET_ReadMesh(block, size, mesh, &error)) {
        NET_FreeMesh(mesh);
        SYS_aborthook("NET_LoadMesh - %s: %s\n", name, error.c_str());
        return false;
    }
    return true;
}

void NET_FreeMesh(NetMesh* mesh) {
    // The origin is put back after the wipe, so a net can be reloaded without placing it again.
    float x = mesh->originX, y = mesh->originY;
    if (mesh->block) MEM_free(mesh->block);
    *mesh = NetMesh{};
    mesh->originX = x, mesh->originY = y;
}

void NET_SetOrigin(NetMesh* mesh, float x, float y) {
    mesh->originX = x;
    mesh->originY = y;
}

bool NET_IsNearNet(const NetMesh* mesh, const RinkVec& previous, const RinkVec& current) {
    // A shared bit means both ends lie beyond the same face, so the step cannot enter the box. The
    // test is coarse: a step that cuts past a corner may still count as near. Depths of -72 (code
    // 16) and 28 (code 0) share nothing, so that step is near.
    return (outcode(relative(mesh, previous)) & outcode(relative(mesh, current))) == 0;
}

// Takes current before previous, the reverse of NET_IsNearNet; swapped arguments would still
// compile.
bool NET_CrossesMouth(const NetMesh* mesh, const RinkVec& current, const RinkVec& previous) {
    if (previous.y > kGoalLine) return false;
    RinkVec from = relative(mesh, previous), to = relative(mesh, current);
    if (from.h == 0.0f) from.h = 1.0f;
    if (to.h == 0.0f) to.h = 1.0f;
    RinkVec normal, point;
    const RinkVec* m = mesh->mouth;
    return GEOM_SegmentHitsQuad(from, to, m[0], m[1], m[2], m[3], &normal, &point, kMouthTolerance);
}

int NET_HitMesh(const NetMesh* mesh, bool inside, const RinkVec& current, const RinkVec& previous, RinkVec* contact,
                RinkVec* normal) {
    RinkVec from = relative(mesh, previous), to = relative(mesh, current);
    const std::vector<NetQuad>* lists[2] = {&mesh->netting, &mesh->frame};
    for (int kind = 0; kind < 2; ++kind) {
        for (const NetQuad& q : *lists[kind]) {
            RinkVec n, p;
            // Reversing the vertices turns the face round, so a puck inside the net meets it from
            // the front and the contact is pushed back to the inside.
            bool hit = inside ? GEOM_SegmentHitsQuad(from, to, q.v[3], q.v[2], q.v[1], q.v[0], &n, &p, kMeshTolerance)
                              : GEOM_SegmentHitsQuad(from, to, q.v[0], q.v[1], q.v[2], q.v[3], &n, &p, kMeshTolerance);
            if (!hit) continue;
            RinkVec at = p + n * kContactOffset;
            *contact = {at.x + mesh->originX, at.h < 0.0f ? 0.0f : at.h, at.y + mesh->originY};
            *normal = n;
            // Returns at the first quad hit in list order, not the nearest along the step. Without
            // a hit, contact and normal are left unwritten.
            return kind == 0 ? NET_HIT_NETTING : NET_HIT_FRAME;
        }
    }
    return NET_HIT_NONE;
}
