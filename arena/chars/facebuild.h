// Created players' faces: a face code (skin tone, eyes, nose, lips,
// eyebrows, mouth or beard, eye colour) composed from the parts of
// "potato.viv" into a face picture, written with its palette, eye, teeth
// and tongue shapes and the face model's texture coordinates ("3DUV") as a
// shape file in the user's faces folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char* FACE_FOLDER = "user\\faces";

// The selections of a face code.
struct FaceCode {
    int skin, eyes, nose, lips, brows, mouth, eyeColour, spare;
};
FaceCode FACEBUILD_Decode(uint32_t code);
// The part shape numbers a code's selections name: eyes "ey%02d", eyebrows
// "eb%02d", and mouth "bd%02d" (beard, below 8) or "mu%02d".
int FACEBUILD_EyeShape(int eyes);
int FACEBUILD_BrowShape(int brows);
// The eye table's entry of an eye colour (0..14, else 0).
int FACEBUILD_EyeEntry(int colour);

// The key-point template "template.mrk": int32 N, then N points {x, y} in
// the 500 x 400 template picture. False, with *why naming the fault, for a
// file cut short, a count outside 1..4096 or a point outside the picture.
bool FACE_ReadTemplate(const uint8_t* data, size_t size, std::vector<float>* xy, const char** why);
constexpr int FACE_TEMPLATEPOINTS = 40; // the base's 31 and 9 fixed ones

struct FaceBuilder {
    int loadedSkin = -1;
    void* skinImage = nullptr; // the loaded skin-tone file
    FaceCode code{};
    bool changed = false;
    char lastName[160] = {};
    int writes = 0; // face files written
};

void FACEBUILD_Create();
void FACEBUILD_Destroy();
FaceBuilder* FACEBUILD_Get();
void FACEBUILD_SetCode(uint32_t code);
// Builds the face file of id (nothing when the last file built is the same
// and the code did not change): 0, or nonzero when it failed (reported).
// The face archive "faces01.viv" is the current archive afterwards.
int FACEBUILD_Build(int id);
