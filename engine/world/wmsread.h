// The world script's text (".wms") read into plain records: the sections in
// their fixed order, each entry's fields found by keyword with every search
// bounded by the text and by the keywords that end the entry, counts held to
// the entries given, and names checked against the entries they refer to.
// Nothing is loaded here: the world and the fuzz target share it.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

constexpr int WMS_NAMELENGTH = 128; // names are kept to 127 characters
constexpr int WMS_MAXCOUNT = 10000; // entries a section may declare

struct WmsVariable {
    std::string name, value; // the value as written ("%f")
    int line = 0;
};
struct WmsRegion {
    std::string name, bound[4]; // x0, x1, z0, z1: numbers or "<name>", "-<name>"
    int line = 0;
};
struct WmsObject {
    std::string name, file, variable;
    int line = 0;
};
struct WmsTexture {
    std::string name, file, variable;
    bool keep = false;
    int backColour = 0;
    int line = 0;
};
struct WmsInstance {
    std::string name, object, texture;
    bool reflectX = false, reflectZ = false, noCull = false;
    float position[3] = {};
    float orientation[16] = {};
    int line = 0;
};
struct WmsDraw {
    std::string name, target, type, part;
    int line = 0;
};
struct WmsLightGroup {
    std::string name;
    std::vector<std::pair<std::string, int>> members; // instance name, line
    int line = 0;
};

struct WmsScript {
    std::string scriptName;
    std::vector<WmsVariable> variables;
    std::vector<WmsRegion> regions;
    std::vector<WmsObject> objects;
    std::vector<WmsTexture> textures;
    std::vector<WmsInstance> instances;
    std::vector<WmsDraw> draws;
    std::vector<WmsLightGroup> lightGroups;
};

// True with the script read; otherwise why says "<file> line <n>: <reason>".
bool WMS_Read(const char* text, size_t size, const char* file, WmsScript* out, std::string* why);

// Whether a bound is a variable reference ("<name>" or "-<name>").
bool WMS_IsReference(const std::string& bound);
