// Faces: "faces01.viv" with the face models (a textured grid over the front
// of the head, following the "head" bone, with the 31 facial morphs), the
// facial animation "facial.ani", the face pictures "F0000000.fsh" to "F0000008.fsh"
// with their "3DUV" records, the eye, teeth and tongue shapes "eyemouth"
// and the key-point template "template.mrk"; and "potato.viv" with the
// eight skin-tone files of the face builder (a base "sk%02d" with its 31
// key points as hot spots, and the eyes, noses, lips, eyebrows, beards and
// mouths drawn over it).
#pragma once
#include "tools/mkdata/lib/models.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

constexpr int FACE_PICTURE = 128;
// F0000000 (the default) and the players' faces F0000001-F0000040: the
// league gives each player one of them, every player of a team his own.
constexpr int FACE_PLAYERFACES = 40;
constexpr int FACE_FILES = FACE_PLAYERFACES + 1;
constexpr int FACE_CROWDFIRST = 7000, FACE_CROWDFILES = 32;

// The face model ("face3" and the other names share it).
PliModelDesc face_model();
// "facial.ani": F = 32 bytes a frame, 134 clips, clip 0 the pose library.
Bytes facial_anim();
// Weight byte of a morph weight w (byte / 128 - 0.5 = w).
uint8_t facial_byte(float w);
// The 128 x 128 face picture of face n (ARGB rows): a skin tone with eyes,
// brows, nose, mouth and, for some, a moustache or a beard, each feature
// chosen from its templates by n.
std::vector<uint32_t> face_picture(int n);
// Where the picture's features lie: rows and columns of the eyes (left eye
// first), the mouth and the brows (x0, y0, x1, y1, ends excluded).
struct FaceBox {
    int x0, y0, x1, y1;
};
FaceBox face_eye_box(int side);
FaceBox face_mouth_box();
// The face file of face n: "FAC1" and the "3DUV" records.
Bytes face_file(int n);
// The template's 40 key points, in its 500 x 400 picture, which is also the
// size of the skin-tone bases.
constexpr int FACE_WINDOW_W = 500, FACE_WINDOW_H = 400;
std::vector<std::array<float, 2>> face_template();
// Key points 0-30 of skin tone t's base (where its features are drawn; the
// eyes marked tighter, as the builder spreads them).
std::vector<std::array<float, 2>> face_tone_points(int t);

bool build_faces(GameTree& tree, std::string* error);

} // namespace mkdata
