// Models (.pli): a plain description of a model and its writer, and the
// game's procedural low-poly models: the rink surface with its markings,
// boards and glass, the nets, and the skater's and goalie's bodies in
// segments named after the skeleton's bones, with a blend table that
// stretches skin between neighbouring segments.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

using Vec3 = std::array<float, 3>;

struct PliModelDesc {
    struct Material {
        std::string name, texture; // 8 and 4 characters at most
        uint32_t flags = 0;        // low byte: depth bias; 0x200 takes a shape by name
        uint32_t colour = 0xFFFFFFFF, env = 0;
    };
    struct Prim {
        std::vector<int> v, uv, n; // one entry per vertex each
    };
    struct Group {
        int material = 0;
        bool cull = true;
        bool textured = false;
        int page = 0;
        std::vector<Prim> prims; // all of one size
    };
    struct Part {
        std::string name;
        int firstGroup = 0, groupCount = 0;
    };
    struct Segment {
        std::string name;
        int firstVertex = 0, vertexCount = 0, firstNormal = 0, normalCount = 0, firstSkin = 0, skinCount = 0;
        int matrix = -1;
        Vec3 pivot{};
    };
    struct Blend {
        int a = 0, b = 0;
        float w = 0.5f;
    };
    struct Morph {
        std::string name;
        std::vector<int> vertices;
        std::vector<Vec3> deltas;
    };

    uint8_t flags = 0;
    std::vector<Material> materials;
    std::vector<Vec3> positions; // drawn vertices, then the instance part (skin vertices)
    int drawn = -1;              // -1: every position
    int firstBlended = -1;       // -1: the drawn count
    int skinBase = 0;
    std::vector<Vec3> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<Group> groups;
    std::vector<Part> parts;
    std::vector<Segment> segments;
    int segmentMatrices = 0;
    std::vector<Blend> blends;
    std::vector<Morph> morphs;
};

Bytes write_pli(const PliModelDesc& model);

// The bones the character models' segments follow, parents first, with
// their origin joints in the rest pose (standing, facing -z, y up).
struct ModelBone {
    const char* name;
    int parent; // -1 none
    Vec3 origin;
};
const std::vector<ModelBone>& character_bones();

PliModelDesc rink_model();
PliModelDesc boards_model();
PliModelDesc glass_model();
PliModelDesc net_model();
PliModelDesc skater_model();
PliModelDesc goalie_model();
// The debug shapes of the arena archive: a cross of three bars about the
// origin and an arrow from the origin along +z.
PliModelDesc cross_model();
PliModelDesc arrow_model();

// Every model into the game data folder, with the shapes their materials
// name in "models.fsh".
bool build_models(GameTree& tree, std::string* error);

} // namespace mkdata
