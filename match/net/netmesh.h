// The goal net as a collision shape: "collnet.rip" describes the net at the
// positive end in its own frame (x across the rink, height, depth = y minus
// the net origin's y, growing into the net) with three sections: "MOUTH"
// (its first quad's corners give the goal mouth), "MESH" (the netting) and
// "POST" (the frame). Each quad faces the way the puck meets it from outside
// the net; from inside, its vertices are taken in reverse order.
//
// The puck physics mirrors the puck to the positive end (y times the sign of
// its y) and asks three questions: is it near the net, did its path pass the
// goal mouth, and did it hit the netting or the frame.
#pragma once
#include "match/net/rip.h"
#include "match/rink/geom.h"

#include <string>
#include <vector>

struct NetQuad {
    RinkVec v[4];
};

struct NetMesh {
    void* block = nullptr; // the loaded file, when NET_LoadMesh loaded it
    RipFile file;
    // Goal-mouth corners: top left, top right, bottom right, bottom left.
    RinkVec mouth[4];
    int mesh = -1, post = -1; // the sections' places in the side table
    std::vector<NetQuad> netting, frame; // decoded from "MESH" and "POST"
    // The positive net's origin (x, y), the point the file's frame hangs on.
    float originX = 0, originY = 4272;
};

enum { NET_HIT_NONE = 0, NET_HIT_NETTING = 1, NET_HIT_FRAME = 2 };

// Reads a net from a .rip image (kept by the caller while the mesh lives):
// the sections, the mouth corners (each the first of the first "MOUTH" quad's
// vertices A-D that meets its rule: top left x <= 0 and height >= 10, top
// right x >= 0 and height >= 10, bottom right x >= 0 and height <= 10, bottom
// left x <= 0 and height <= 10), the netting and the frame. A file that lacks
// a section or a corner, or holds a coordinate that is not a finite number,
// is refused with the reason.
bool NET_ReadMesh(const void* data, int size, NetMesh* mesh, std::string* error);
// Loads "collnet.rip" (unpacked when packed) from the game folders or the
// current archive. A missing or bad file is a fatal error naming the file and
// the reason (through the abort hook); the result is then false and the mesh
// empty.
bool NET_LoadMesh(NetMesh* mesh, const char* name = "collnet.rip");
void NET_FreeMesh(NetMesh* mesh);
// The match's net.
extern NetMesh gNetMesh;

// The net origin: the positive net's position (the net at negative y
// mirrored to the positive end).
void NET_SetOrigin(NetMesh* mesh, float x, float y);

// False when both points (world, mirrored to +y) lie beyond the same face of
// the box x -180..180, height 0..188, depth -12..180 about the net origin.
bool NET_IsNearNet(const NetMesh* mesh, const RinkVec& previous, const RinkVec& current);
// Whether the step from previous to current passes through the goal mouth
// from the ice side: never when previous lies beyond the goal line; a height
// of exactly 0 counts as 1 (a sliding puck is tested just above the ice).
bool NET_CrossesMouth(const NetMesh* mesh, const RinkVec& current, const RinkVec& previous);
// Tests the step against every netting quad, then every frame quad, in file
// order; the first hit wins. inside takes the faces from inside the net. On a
// hit contact is the crossing moved 12 along the face normal (world, mirrored
// to +y, height at least 0) and normal the face's unit normal. Returns
// NET_HIT_NETTING, NET_HIT_FRAME or NET_HIT_NONE.
int NET_HitMesh(const NetMesh* mesh, bool inside, const RinkVec& current, const RinkVec& previous, RinkVec* contact,
                RinkVec* normal);
