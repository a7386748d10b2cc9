// Fitting the face models to a composed face picture by its key points: the
// template's 40 key points and a fixed triangulation carry each face vertex
// from where the models' texture coordinates put it in the template picture
// to where the same feature lies in the picture, and reshape the models to
// the picture's proportions. The result is written as the face's shape file
// with the picture, the eye, teeth and tongue shapes, a quantised palette and
// the per-vertex "3DUV" records.
#pragma once
#include <cstdint>
#include <vector>

class CPliModel;
struct SHAPE;

constexpr int FACE_KEYPOINTS = 40;   // the base's 31 and the 9 fixed ones
constexpr int FACE_FIXEDPOINTS = 9;
constexpr int FACE_TRIANGLES = 70;   // also "no triangle"
constexpr int FACE_WINDOWW = 500, FACE_WINDOWH = 400; // the template picture

struct FacePoint {
    float x = 0, y = 0;
};

const FacePoint& FACE_FixedPoint(int i); // 0..8: key points 31..39
const int* FACE_Triangle(int i);         // three key point indices
// The first triangle of the key points k holding p (edges included), or
// FACE_TRIANGLES.
int FACE_FindTriangle(const FacePoint* k, FacePoint p);
// p carried from triangle tri of `from` to the same triangle of `to`.
FacePoint FACE_MapPoint(const FacePoint* from, const FacePoint* to, int tri, FacePoint p);
// The picture's key points evened out in place: temples and chin sides
// levelled, missing lip points taken from their partners, the lips' pairs
// centred and the eyes' points spread.
void FACE_AdjustKeyPoints(FacePoint* s);

// One face model's fitting work. Points: loeye, lteye, lieye, lbeye, roeye,
// rteye, rieye, rbeye, lmouth, rmouth (vertex indices, -1 none).
enum { FP_LOEYE, FP_LTEYE, FP_LIEYE, FP_LBEYE, FP_ROEYE, FP_RTEYE, FP_RIEYE, FP_RBEYE, FP_LMOUTH, FP_RMOUTH, FP_COUNT };
struct FaceFitRecord {
    std::vector<FacePoint> templ;  // each vertex's place in the template picture
    std::vector<FacePoint> orig;   // each vertex's model x and y
    std::vector<int> tri;          // its template triangle (FACE_TRIANGLES none)
    std::vector<uint8_t> numbered; // "P0", "P1", ...: never moved
    std::vector<int> faceList, leftEye, rightEye, mouth;
    int point[FP_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float height = 0; // the model's extent in y
    // The fit's results.
    std::vector<FacePoint> tex, pos;
};

// A record from a face model's vertices, materials ("face", "bley", "teth",
// "tung") and named points, against the template key points t. False for a
// model without vertices or without a "face" material.
bool FACE_GatherRecord(CPliModel& model, const FacePoint* t, FaceFitRecord* r);
// Fits a record to the picture's (adjusted) key points s: its texture
// places and moved vertices. Returns the picture's aspect against the
// template's.
float FACE_FitRecord(FaceFitRecord& r, const FacePoint* t, const FacePoint* s);

// The texture area the fitted face vertices cover in the picture (floor of
// the smallest, ceiling of the largest).
struct FaceArea {
    int x0, y0, x1, y1;
};
FaceArea FACE_TextureArea(const FaceFitRecord* r, int count);
// The u and v (0..1 of the 128 x 128 face picture) of a texture place.
void FACE_PictureUV(const FaceArea& a, FacePoint tex, float* u, float* v);
// The "3DUV" pairs of a record: per vertex (dx, u) and (dy, v) as signed
// 16-bit halves, moves in 1/32 units scaled down to below 4 when larger.
std::vector<int32_t> FACE_UVRecords(const FaceFitRecord& r, const FaceArea& a);

// The builder's key point stage: Init loads the eye shapes, the template
// and the two face models ("face3", "face4") from "faces01.viv"; Build fits
// them to a composed 32-bit face picture (the template picture's size) and
// writes "<folder>\F<id>" (0; 3 when the key points do not match the
// template; 1 when something is missing or the file cannot be written).
int FACE_KeyPointInit(const char* folder);
int FACE_KeyPointBuild(int id, int eyeColour, const SHAPE* picture, int count, const FacePoint* points);
void FACE_KeyPointFree();
