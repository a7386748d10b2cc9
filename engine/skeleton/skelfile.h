// Skeleton files (.4db): named joints with rest positions, named bones whose
// type says how their rotation is found, and the tables the animation
// playback reads (layers, mirror partners). The file image is kept as read;
// what the loader works out (bone records decoded and checked, rest offsets
// relative to each bone's origin) lives beside it, never written into it.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>
#include <vector>

struct PliSkelBone {
    int origin;     // joint
    int firstChild; // joint
    int childCount;
    int parent; // bone, -1 none
    int link;   // joint, -1 none
    int type;   // 1, 2: from channels; 3-6: aimed by joints
    int aim[6]; // joints
};

struct PliSkeletonFile {
    uint8_t* image = nullptr; // the file as read (a block of the memory pool)
    int size = 0;
    int joints = 0, channels = 0, positional = 0, angleTriples = 0, bones = 0;
    int jointNames = 0, restPositions = 0, boneNames = 0, layerTable = 0, mirrorTable = 0, bindRotations = 0;
    std::vector<PliSkelBone> bone;
    // Rest positions: absolute as in the file, and with the child joints of
    // bones of type 1 and 2 made relative to their bone's origin.
    std::vector<CVector3> absoluteRest, relativeRest;

    const char* JointName(int j) const { return reinterpret_cast<const char*>(image + jointNames + 8 * j); }
    const char* BoneName(int b) const { return reinterpret_cast<const char*>(image + boneNames + 8 * b); }
    CMatrix3 BindRotation(int b) const;
    // The layer table's entry (20 bytes) and a mirror partner, read from the
    // file. The mirror table speaks of pose elements: one entry per
    // positional joint, then one per angle triple, each naming the element
    // it swaps with.
    const uint8_t* Layer(int slot) const;
    int MirrorPartner(int index) const;
};

// Loads the skeleton of name with its extension replaced by ".4db" (folder
// kept). Null for a missing file; a damaged one is refused with a message
// naming it, through the abort hook.
PliSkeletonFile* PLI_LoadSkeletonFile(const char* name, int heap = 0);
// The same from bytes in memory (copied); origin names the data in messages.
PliSkeletonFile* PLI_ReadSkeleton(const void* data, int size, const char* origin);
void PLI_FreeSkeletonFile(PliSkeletonFile* skeleton);
int PLI_FindJoint(const PliSkeletonFile* skeleton, const char* name);
int PLI_FindBone(const PliSkeletonFile* skeleton, const char* name);
// 3 x joint for a positional joint; 3 x (positional joints + rank among the
// bones of type 1 and 2) for such a bone; else -1.
int PLI_FindChannel(const PliSkeletonFile* skeleton, const char* name);

// Evaluates the skeleton for the channel values under m: the positional
// joints transformed by m, then the bones in table order (channel angles
// 1024 a turn, consumed three at a time by bones of type 1 and 2). joints
// (one per joint) and rotations (one per bone) are filled.
void PLI_EvaluateSkeleton(const PliSkeletonFile* skeleton, const CMatrix4& m, const float* channels,
                          CVector3* joints, CMatrix3* rotations);
