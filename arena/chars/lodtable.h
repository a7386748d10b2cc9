// Pools of model instances by part and detail level, shared by every
// character: a character holds a node of a part only for the frames it
// needs it, and takes another level's node when its detail value moves.
#pragma once
#include <vector>

class CPliInstance;
struct PartLevel;

struct PartNode {
    PartLevel* level = nullptr;
    PartNode* prev = nullptr;
    PartNode* next = nullptr;
    CPliInstance* instance = nullptr;
};

struct PartLevel {
    PartNode* inUse = nullptr;
    PartNode* free = nullptr;
    float lower = 0.0f, upper = 0.0f; // lower <= value < upper
    int owner = 0;                    // part id
    int index = 0;
};

class CPartLodTable {
  public:
    CPartLodTable() = default;
    ~CPartLodTable() { Free(); }
    CPartLodTable(const CPartLodTable&) = delete;
    CPartLodTable& operator=(const CPartLodTable&) = delete;

    void Create(int parts, int nodes);
    void Free();
    void SetLevels(int part, int count);
    // False (with a message) when the part, the level or the node array is
    // out of room.
    bool AddInstance(int part, int level, CPliInstance* instance);
    void SetRange(int part, int level, float lower, float upper);
    void ReturnAll();
    // The node for value (clamped to 0..2): the held one while it still
    // fits, else a free node of the first level whose range holds the value
    // or of a coarser one; none when nothing fits (the held node is given
    // back then). A part id outside the table gives none, with a message.
    PartNode* Take(int part, float value, PartNode* held);
    void GiveBack(PartNode* node);

    int Parts() const { return int(m_levels.size()); }
    int Levels(int part) const;
    PartLevel* Level(int part, int level);
    int FreeCount(int part, int level) const;
    int InUseCount(int part, int level) const;
    int NodesUsed() const { return m_used; }

  private:
    std::vector<std::vector<PartLevel>> m_levels;
    std::vector<PartNode> m_nodes;
    int m_used = 0;
};
