// Worlds: the static part of a rendered scene, read from a world script
// (".wms"): variables, regions of the floor plan, model objects, texture
// groups, placed instances, draw entries and light groups. The world loads
// what the script names and then serves the scene: look-ups by name,
// per-frame updates and visibility, drawing of its entries with callbacks
// around each, regions whose members move between them, and light groups.
// Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "engine/world/wmsread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPliModel;
class CPliInstance;
class CTexGroup;
struct SHAPEFILE;
class CWorld;

constexpr int WORLD_NAMELENGTH = WMS_NAMELENGTH;
constexpr int WORLD_MEMBERPOOL = 64;
// Scripts larger than this are refused.
constexpr int WORLD_MAXSCRIPT = 4 << 20;

using WorldCallback = int (*)(void* user);

struct CWorldVariable {
    std::string name;
    float value = 0;
};

struct CWorldMember {
    std::string name = "Empty";
    uint32_t handle = 0; // region id << 16 | pool index
    int type = 0;
    WorldCallback callbackA = nullptr, callbackB = nullptr;
    const float* position = nullptr; // x, y, z
    void* user = nullptr;
};

class CWorldRegion {
  public:
    uint32_t AddMember(const char* name, const float* position, WorldCallback a, WorldCallback b, int type,
                       void* user);
    // Unlinks the member; with toPool the record goes back to the pool,
    // else it is returned for the caller to reuse. Null when not a member.
    CWorldMember* RemoveMember(uint32_t handle, bool toPool);
    bool Contains(const float* point) const;

    std::string name;
    float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    std::string bound[4]; // the variable references the bounds came from
    int id = 0;
    std::vector<CWorldMember*> members; // newest first (at the front)
    CWorld* world = nullptr;
};

struct CWorldObject {
    std::string name, file, variable;
    std::unique_ptr<CPliModel> model;
    CWorld* world = nullptr;
    void (*update)(CPliModel* model, int frame) = nullptr;
    float box[6] = {}; // min x, max x, min y, max y, min z, max z
    CVector3 corners[8];
    ~CWorldObject();
};

struct CWorldTexture {
    std::string name, file, variable;
    SHAPEFILE* shapes = nullptr; // kept only with "keeptextures yes"
    int backColour = 0;
    CTexGroup* group = nullptr;
    CWorld* world = nullptr;
    void (*update)(SHAPEFILE* shapes, int frame) = nullptr;
    void Bind();
    ~CWorldTexture();
};

struct CWorldInstance {
    std::string name;
    CPliInstance* instance = nullptr;
    CWorldObject* object = nullptr;
    CWorldTexture* texture = nullptr;
    CWorld* world = nullptr;
    bool reflectX = false, reflectZ = false, noCull = false;
    bool visible = true, drawn = false;
    uint32_t drawFlags = 0;
    const int* watchInt = nullptr;      // visible when it holds 1
    const int* watchRecord = nullptr;   // visible when its first int is not 1
    bool (*visibility)(CWorldInstance* instance) = nullptr;
    void (*update)(CPliInstance* instance, int frame) = nullptr;
    std::vector<uint8_t> partMask;
    bool maskInForce = false;
    ~CWorldInstance();
};

class CWorldDraw {
  public:
    enum Type { NONE = 0, MODEL = 1, PART = 2, BSP = 3, REGION = 4 };
    void Draw();
    void AddCallback(WorldCallback fn, void* user, int phase, bool append);
    void RemoveCallback(WorldCallback fn);

    std::string name;
    CWorldInstance* instance = nullptr;
    int type = NONE;
    std::string partName;
    int part = -1;
    CWorldRegion* region = nullptr;
    bool enabled = true;
    struct Callback {
        WorldCallback fn;
        void* user;
        int phase; // 0 before, 1 after
    };
    std::vector<Callback> callbacks;
};

class CWorldLightGroup {
  public:
    void SetIntensity(float v);
    std::string name;
    struct Member {
        CWorldInstance* instance;
        int mode; // 0 vertex colours, 1 ambient lighting
    };
    std::vector<Member> members;
    float intensity = 1.0f;
};

class CWorld {
  public:
    explicit CWorld(const char* name);
    ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // Loads the script text (unpacked when packed); 0 when it cannot be.
    int Open(const char* file);
    // The script from memory (the fuzz target and tests).
    void SetText(const char* text, size_t size, const char* file = "script");
    // Reads the sections and loads what they name: 1, or 0 with everything
    // freed and Error() saying where and why.
    int Parse();
    void Close();
    void Free();
    const std::string& Error() const { return m_error; }
    const std::string& ScriptName() const { return m_scriptName; }

    CWorldObject* FindObject(const char* name) const;
    CWorldDraw* FindDraw(const char* name) const;
    CWorldTexture* FindTexture(const char* name) const;
    CWorldInstance* FindInstance(const char* name) const;
    CWorldRegion* FindRegion(const char* name) const;
    CWorldLightGroup* FindLightGroup(const char* name) const;
    CWorldRegion* GetRegionById(uint32_t handle) const;
    CWorldRegion* FindRegionAt(const float* point) const;
    CWorldMember* FindMember(uint32_t handle) const;

    // A name already defined keeps its value.
    void AddVariable(const char* name, float value);
    float GetVariable(const char* reference) const;

    void AddCallback(WorldCallback fn, void* user);
    void RemoveCallback(WorldCallback fn);
    void Update();
    void UpdateVisibility();
    void DrawAll();
    void ReserveVertices();
    // The new handle (the old one when the member stays where it is).
    uint32_t MoveToRegionAt(uint32_t handle);

    void SetFrameValue(const int* frame) { m_frame = frame; }
    // Called when a texture group is made; may change its flags.
    void SetTextureHook(void (*hook)(CWorldTexture* texture, uint32_t* flags)) { m_textureHook = hook; }

    // Entries in script order; list order (look-ups, drawing) is the
    // reverse, newest first.
    const std::vector<CWorldDraw*>& Draws() const { return m_draws; }
    const std::vector<CWorldInstance*>& Instances() const { return m_instances; }
    const std::vector<CWorldRegion*>& Regions() const { return m_regions; }

  private:
    friend class CWorldRegion;
    bool Build(const WmsScript& script, std::string* why);
    // A file of the fast-load pack in a new block; null when absent.
    void* LoadFile(const char* name, size_t* size);
    CWorldMember* TakeMember();

    std::string m_name, m_scriptName, m_file;
    std::vector<char> m_text;
    std::vector<uint8_t> m_pack;
    std::vector<CWorldObject*> m_objects;
    std::vector<CWorldTexture*> m_textures;
    std::vector<CWorldInstance*> m_instances;
    std::vector<CWorldDraw*> m_draws;
    std::vector<CWorldVariable> m_variables;
    std::vector<CWorldRegion*> m_regions;
    std::vector<CWorldMember> m_pool;
    std::vector<CWorldMember*> m_free;
    std::vector<CWorldLightGroup*> m_lightGroups;
    const int* m_frame = nullptr;
    struct WorldCallbackEntry {
        WorldCallback fn;
        void* user;
    };
    std::vector<WorldCallbackEntry> m_callbacks;
    void (*m_textureHook)(CWorldTexture*, uint32_t*) = nullptr;
    std::string m_error;
};
