/*
 * Reads .4db skeletons, checks them, and computes joint positions and bone rotations from channel
 * values. PLI_LoadSkeletonFile finds and unpacks the file, PLI_ReadSkeleton copies the bytes, and
 * decode tests counts, tables and joint references while filling the bone records and rest
 * positions. The later readers, such as BindRotation and PLI_EvaluateSkeleton, index without
 * checks of their own and rely on decode having accepted the file. Bone order matters: a parent
 * precedes its children, so one pass over the table is enough.
 */
#include "engine/skeleton/skelfile.h"

#include "sys/abort/abort.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int kHeader = 64;
// The last field, six 4-byte aim joints from byte 28, ends at 28 + 24 = 52.
constexpr int kBoneRecord = 52;
// Far beyond any character: a count above it is a damaged file.
constexpr int kMaxCount = 4096;

int32_t word(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float real(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

bool refuse(const char* origin, const char* why) {
    SYS_aborthook("PLI_LoadSkeletonFile - %s: %s\n", origin, why);
    return false;
}

// A table of count entries of size bytes at offset lies inside the file.
bool inside(int size, int offset, int count, int entry) {
    // The sum is 64-bit because a damaged offset near 2147483647 plus even a small table would
    // overflow an int and could pass the test.
    return offset >= 0 && count >= 0 && int64_t(offset) + int64_t(count) * entry <= size;
}

bool decode(PliSkeletonFile* s, const char* origin) {
    const uint8_t* p = s->image;
    if (s->size < kHeader) return refuse(origin, "shorter than its header");
    bool offsets = p[2] == '0' && p[3] == '2';
    s->joints = word(p + 4);
    s->channels = word(p + 8);
    s->positional = word(p + 12);
    s->angleTriples = word(p + 16);
    s->bones = word(p + 20);
    for (int n : {s->joints, s->channels, s->positional, s->angleTriples, s->bones})
        if (n < 0 || n > kMaxCount) return refuse(origin, "a count out of range");
    if (s->positional > s->joints) return refuse(origin, "more positional joints than joints");
    s->jointNames = word(p + 28);
    s->restPositions = word(p + 32);
    s->boneNames = word(p + 36);
    int bones = word(p + 40);
    s->layerTable = word(p + 44);
    s->mirrorTable = word(p + 48);
    s->bindRotations = word(p + 52);
    // The header fields read here give no layer count, so only the first layer entry is checked;
    // Layer tests the reach of the others on each call.
    if (!inside(s->size, s->jointNames, s->joints, 8) || !inside(s->size, s->restPositions, s->joints, 12) ||
        !inside(s->size, s->boneNames, s->bones, 8) || !inside(s->size, bones, s->bones, kBoneRecord) ||
        !inside(s->size, s->bindRotations, s->bones, 36) ||
        !inside(s->size, s->mirrorTable, s->positional + s->angleTriples, 4) || !inside(s->size, s->layerTable, 1, 20))
        return refuse(origin, "a table outside the file");

    // Joint references are indexes, or byte offsets (12 a joint, 36 a bone) in "02" files.
    auto joint = [&](int32_t v, int* out) {
        // In a "02" file 24 means joint 2, while 25 is refused because it falls inside a joint.
        if (offsets) {
            if (v % 12) return false;
            v /= 12;
        }
        *out = v;
        return v >= 0 && v < s->joints;
    };
    int rotational = 0;
    s->bone.resize(size_t(s->bones));
    for (int b = 0; b < s->bones; b++) {
        const uint8_t* r = p + bones + b * kBoneRecord;
        PliSkelBone& bone = s->bone[size_t(b)];
        bone.type = r[24];
        bone.childCount = r[26];
        int32_t parent = word(r + 16);
        // -1 means no parent in both forms and must bypass the division test, since -1 % 36 is not
        // 0.
        if (offsets && parent != -1) {
            if (parent % 36) return refuse(origin, "a bone's parent is not a bone");
            parent /= 36;
        }
        bone.parent = parent;
        // Evaluation goes through the table once, so a parent's rotation must be ready before its
        // child needs it.
        if (bone.parent != -1 && (bone.parent < 0 || bone.parent >= b))
            return refuse(origin, "a bone's parent does not come before it");
        if (!joint(word(r), &bone.origin)) return refuse(origin, "a bone's origin is not a joint");
        bone.firstChild = 0;
        if (bone.childCount && !joint(word(r + 4), &bone.firstChild))
            return refuse(origin, "a bone's first child is not a joint");
        if (bone.firstChild + bone.childCount > s->joints) return refuse(origin, "a bone's children run past the joints");
        bone.link = -1;
        // The field is a file offset to a word holding the joint, with 0 for no link. That word is
        // a plain index even in "02" files, so it does not go through joint().
        if (int32_t at = word(r + 12)) {
            if (!inside(s->size, at, 1, 4)) return refuse(origin, "a bone's link outside the file");
            int32_t link = word(p + at);
            if (link < 0 || link >= s->joints) return refuse(origin, "a bone's link is not a joint");
            bone.link = link;
        }
        if (bone.type < 1 || bone.type > 6) return refuse(origin, "a bone of an unknown type");
        for (int k = 0; k < 6; k++) {
            bone.aim[k] = 0;
            // All six must be valid joints for every aimed type, although type 3 uses only the
            // first four.
            if (bone.type >= 3 && !joint(word(r + 28 + 4 * k), &bone.aim[k]))
                return refuse(origin, "an aimed bone's joint is not a joint");
        }
        if (bone.type <= 2) rotational++;
    }
    // Each positional joint and each bone of type 1 or 2 reads three channels: 5 joints and 10
    // bones need 45.
    if (3 * (s->positional + rotational) > s->channels) return refuse(origin, "fewer channels than its joints and bones use");

    s->absoluteRest.resize(size_t(s->joints));
    for (int j = 0; j < s->joints; j++) {
        const uint8_t* r = p + s->restPositions + 12 * j;
        s->absoluteRest[size_t(j)] = CVector3(real(r), real(r + 4), real(r + 8));
    }
    // Child joints relative to their bone's origin, taken at its absolute
    // rest position (an origin that is itself some bone's child would
    // otherwise be read after it was made relative).
    s->relativeRest = s->absoluteRest;
    for (const PliSkelBone& b : s->bone) {
        // Aimed bones place no child joints, so theirs are not made relative here. A joint listed
        // under two turning bones keeps the offset from the later one.
        if (b.type > 2) continue;
        for (int k = 0; k < b.childCount; k++) {
            int j = b.firstChild + k;
            s->relativeRest[size_t(j)] = s->absoluteRest[size_t(j)] - s->absoluteRest[size_t(b.origin)];
        }
    }
    return true;
}

int find_name(const uint8_t* table, int count, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < count; i++) {
        char entry[9] = {};
        // A name may fill all 8 bytes without a terminator, hence the ninth. Only 8 characters are
        // compared, so "LeftShoulder" finds "LeftShou", and the first match wins.
        std::memcpy(entry, table + 8 * i, 8);
        if (strncasecmp(entry, name, 8) == 0) return i;
    }
    return -1;
}

// Row vector times matrix: (1, 0, 0) gives row 0, so the rows are the rotated axes.
CVector3 times(const CVector3& v, const CMatrix3& r) {
    return {v.x * r.m[0] + v.y * r.m[3] + v.z * r.m[6], v.x * r.m[1] + v.y * r.m[4] + v.z * r.m[7],
            v.x * r.m[2] + v.y * r.m[5] + v.z * r.m[8]};
}

CVector3 normalised(CVector3 v) {
    v.Normalise();
    return v;
}

} // namespace

CMatrix3 PliSkeletonFile::BindRotation(int b) const {
    CMatrix3 r;
    for (int i = 0; i < 9; i++) r.m[i] = real(image + bindRotations + 36 * b + 4 * i);
    return r;
}

const uint8_t* PliSkeletonFile::Layer(int slot) const {
    return inside(size, layerTable, slot + 1, 20) && slot >= 0 ? image + layerTable + 20 * slot : nullptr;
}

int PliSkeletonFile::MirrorPartner(int index) const {
    if (index < 0 || index >= positional + angleTriples) return index;
    return word(image + mirrorTable + 4 * index);
}

PliSkeletonFile* PLI_ReadSkeleton(const void* data, int size, const char* origin) {
    if (!data || size <= 0) return nullptr;
    auto* s = new PliSkeletonFile;
    s->image = static_cast<uint8_t*>(MEM_alloc(origin, size, 0));
    if (!s->image) {
        delete s;
        return nullptr;
    }
    std::memcpy(s->image, data, size_t(size));
    s->size = size;
    if (!decode(s, origin)) {
        PLI_FreeSkeletonFile(s);
        return nullptr;
    }
    return s;
}

PliSkeletonFile* PLI_LoadSkeletonFile(const char* name, int heap) {
    if (!name) return nullptr;
    std::string path = name;
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    // Only a dot after the last slash starts an extension: "rink.v2/goalie" keeps its folder and
    // becomes "rink.v2/goalie.4db".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    path += ".4db";
    // Through the packed-file loader: a packed skeleton is unpacked.
    const int unpacked = FILE_tryunpacksize(path.c_str());
    const int size = unpacked > 0 ? unpacked : FILE_trysize(path.c_str());
    if (size <= 0) return nullptr;
    // heap serves this temporary block alone; PLI_ReadSkeleton allocates the copy that is kept
    // with 0, so this one is freed whether or not decoding succeeds.
    void* data = MEM_alloc(path.c_str(), size, heap);
    if (!data) return nullptr;
    const int got = unpacked > 0 ? FILE_tryloadpackat(path.c_str(), data, size) : FILE_tryloadat(path.c_str(), data, size);
    PliSkeletonFile* s = got == size ? PLI_ReadSkeleton(data, size, path.c_str()) : nullptr;
    MEM_free(data);
    return s;
}

void PLI_FreeSkeletonFile(PliSkeletonFile* s) {
    if (!s) return;
    if (s->image) MEM_free(s->image);
    delete s;
}

int PLI_FindJoint(const PliSkeletonFile* s, const char* name) {
    return s ? find_name(s->image + s->jointNames, s->joints, name) : -1;
}

int PLI_FindBone(const PliSkeletonFile* s, const char* name) {
    return s ? find_name(s->image + s->boneNames, s->bones, name) : -1;
}

int PLI_FindChannel(const PliSkeletonFile* s, const char* name) {
    int j = PLI_FindJoint(s, name);
    if (j >= 0 && j < s->positional) return 3 * j;
    int b = PLI_FindBone(s, name);
    if (b < 0 || s->bone[size_t(b)].type > 2) return -1;
    int rank = 0;
    // With 5 positional joints and bone types 1, 3, 2, the third bone has rank 1 and its channels
    // start at 3 x (5 + 1) = 18.
    for (int i = 0; i < b; i++) rank += s->bone[size_t(i)].type <= 2;
    return 3 * (s->positional + rank);
}

// Joints that are neither positional nor children of a type 1 or 2 bone are not written and keep
// what the caller passed in. Aimed bones read joints as they stand at their turn, so the bones
// placing those joints must come earlier.
void PLI_EvaluateSkeleton(const PliSkeletonFile* s, const CMatrix4& m, const float* channels, CVector3* joints,
                          CMatrix3* rotations) {
    CMatrix3 m3;
    m3.SetFromMatrix4(m);
    const CVector3 t = m.Row3(3);
    for (int j = 0; j < s->positional; j++) {
        CVector3 p(channels[3 * j], channels[3 * j + 1], channels[3 * j + 2]);
        joints[j] = times(p, m3) + t;
    }
    constexpr float kTurn = 6.283185307179586f / 1024.0f;
    int next = 3 * s->positional;
    for (int b = 0; b < s->bones; b++) {
        const PliSkelBone& bone = s->bone[size_t(b)];
        CMatrix3& r = rotations[b];
        if (bone.type <= 2) {
            CMatrix3 local;
            local.SetRotationEuler(channels[next] * kTurn, channels[next + 1] * kTurn, channels[next + 2] * kTurn);
            next += 3;
            r = (bone.type == 1 && bone.parent >= 0) ? local.Mul(rotations[bone.parent]) : local.Mul(m3);
            for (int k = 0; k < bone.childCount; k++) {
                int j = bone.firstChild + k;
                joints[j] = times(s->relativeRest[size_t(j)], r) + joints[bone.origin];
            }
            continue;
        }
        const int* a = bone.aim;
        CVector3 d = joints[a[1]] - joints[a[0]];
        CVector3 row0, row1;
        // Type 5 puts row 0 across both vectors, and row 2 comes out opposite to d. With d = (0,
        // 1, 0) and a side vector of (1, 0, 0), the rows are (0, 0, 1), (-1, 0, 0) and (0, -1, 0).
        if (bone.type == 5) {
            row0 = normalised((joints[a[5]] - joints[a[4]]).Cross(d));
            row1 = normalised(row0.Cross(d));
        } else {
            // The other types put row 0 along d and take a side vector from one joint pair (3),
            // the sum of two (4) or their cross product (6). It must not be parallel to d, or the
            // cross product for row 1 has no direction.
            row0 = normalised(d);
            CVector3 sv = joints[a[3]] - joints[a[2]];
            if (bone.type == 4) sv = sv + (joints[a[5]] - joints[a[4]]);
            if (bone.type == 6) sv = sv.Cross(joints[a[5]] - joints[a[4]]);
            row1 = normalised(row0.Cross(sv));
        }
        // Rows 0 and 1 are perpendicular unit vectors, so their cross product needs no
        // normalising.
        CVector3 row2 = row0.Cross(row1);
        r = CMatrix3(row0.x, row0.y, row0.z, row1.x, row1.y, row1.z, row2.x, row2.y, row2.z);
    }
}
