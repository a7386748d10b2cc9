// The control-segment bank ("gamedata/scdata.sbk"): motion tables of
// interchangeable motions and the segments (scripted scenes) that start
// them, key by key. The file image is borrowed and never written: the bank
// checks every record against its parent once, at load, and keeps what it
// works out (addresses of records, the step choices, the links from takes to
// their headers) in its own tables. After a successful load the players walk
// the image by the size fields without further checks.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---- Little-endian reads from the image ----
inline uint16_t SbkU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t SbkI16(const uint8_t* p) { return int16_t(SbkU16(p)); }
inline uint32_t SbkU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t SbkI32(const uint8_t* p) { return int32_t(SbkU32(p)); }
inline float SbkF32(const uint8_t* p) {
    uint32_t u = SbkU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A read cursor that never leaves its record: reads past the end give 0.
struct SbkCursor {
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    bool Has(int n) const { return p && end - p >= n; }
    uint8_t U8() { return Has(1) ? *p++ : (Skip(1), 0); }
    uint16_t U16() { uint16_t v = Has(2) ? SbkU16(p) : 0; Skip(2); return v; }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() { uint32_t v = Has(4) ? SbkU32(p) : 0; Skip(4); return v; }
    int32_t I32() { return int32_t(U32()); }
    float F32() { float v = Has(4) ? SbkF32(p) : 0.0f; Skip(4); return v; }
    void Skip(int n) { p = (p && end - p >= n) ? p + n : end; }
};

// ---- Record layout ----
constexpr int SBK_MOTIONHEAD = 56;      // motion fields before its header word
constexpr int SBK_MOTIONEXTRA = 4;      // the channel players' motion header word
constexpr int SBK_TRACKHEAD = 20;
constexpr int SBK_VARIANTHEAD = 20;
constexpr int SBK_MOVEHEAD = 12;
constexpr int SBK_KEYHEAD = 36;
constexpr int SBK_STEPDEFHEAD = 44;
constexpr int SBK_DESCRIPTOR = 32;
constexpr int SBK_SEGHEAD = 20;
constexpr int SBK_TAKEHEAD = 20;
constexpr int SBK_MAXSLOTS = 64;
constexpr int SBK_CASTBASE = 10000;     // role entries from here name cast slots

// Object classes of a track (they choose the object of an unbound slot and
// decide the headers its track and moves carry).
enum : int { SBK_CHARACTER = 0, SBK_CAMERA = 1, SBK_LIGHT = 2, SBK_SCENE = 3, SBK_ARENA = 4 };
// Header bytes of a track (after its 20 bytes) and of each move body: a
// character's track carries its value and offset transform (28) and each of
// its moves an animation (16); a camera move carries the scene-flag word.
int SBK_TrackExtra(int objectClass);
int SBK_MoveExtra(int objectClass);

// Command and event types.
enum : int { SBK_END = 0, SBK_SETVALUE = 1, SBK_CURVE = 2 };
enum : int { SBK_EVENTEND = 0, SBK_EVENTFIRE = 1 };

// Step definitions of a segment's header, with the choice the bank keeps
// for them (read from the file at load, then set before a step starts).
struct SbkStepDef {
    const uint8_t* record = nullptr;
    int32_t part = 0;
    uint32_t alternatives = 0;
    int16_t choice = 0;
};

struct SbkSegment {
    const uint8_t* header = nullptr;
    uint16_t steps = 0;
    uint16_t roles = 0;
    std::vector<SbkStepDef> defs;
    std::vector<const uint8_t*> takes;
};

struct SbkTable {
    uint16_t next = 0;
    std::vector<const uint8_t*> motions;
};

using SBKRANDOM = int (*)(); // 0..32767, the generator the bank draws from

class CControlSegmentBank {
  public:
    // Indexes the image; rnd draws each table's first motion (null: the
    // engine's generator, SEQ_Random). Check Valid() afterwards.
    CControlSegmentBank(const uint8_t* image, size_t size, SBKRANDOM rnd = nullptr);
    virtual ~CControlSegmentBank() = default;
    CControlSegmentBank(const CControlSegmentBank&) = delete;
    CControlSegmentBank& operator=(const CControlSegmentBank&) = delete;

    bool Valid() const { return m_error.empty(); }
    // Why the bank was refused ("segment 3, take 0, step 1: ..."), or "".
    const std::string& Error() const { return m_error; }

    virtual int GetSegmentCount() const { return int(m_segments.size()); }
    // Null (or 0) for indexes outside the bank.
    virtual SbkSegment* GetSegmentHeader(int segment);
    virtual int GetTakeCount(int segment) const;
    virtual const uint8_t* GetTake(int segment, int take) const;
    virtual int GetCastCount() const { return m_cast; }
    virtual int GetTableCount() const { return int(m_tables.size()); }
    virtual int GetMotionCount(int table) const;
    virtual const uint8_t* GetMotion(int table, int index) const;
    // The table's next motion in rotation; null for an empty or unknown table.
    virtual const uint8_t* NextMotion(int table);

    // The segment a take belongs to (the link the file reserves a word for).
    SbkSegment* SegmentOfTake(const uint8_t* take);
    // The largest role count of any segment.
    int MaxRoles() const { return m_maxRoles; }
    const uint8_t* Image() const { return m_image; }
    size_t Size() const { return m_size; }
    // Forces a table's rotation position (tests).
    void SetNextPosition(int table, int position);

  private:
    const uint8_t* m_image;
    size_t m_size;
    std::string m_error;
    int m_cast = 0;
    int m_maxRoles = 0;
    std::vector<SbkTable> m_tables;
    std::vector<SbkSegment> m_segments;
    std::vector<std::pair<const uint8_t*, int>> m_takeSegment; // sorted by address

    bool Build(SBKRANDOM rnd);
    bool CheckMotion(const uint8_t* m, uint32_t size, std::string& why) const;
    bool CheckTake(const SbkSegment& seg, const uint8_t* t, uint32_t size, std::string& why) const;
};

// The engine's generator for the sequencer's picks (each table's first
// motion, the variants of tracks): the system library's seeded generator
// unless the game installs its own (the match's presentation generator).
int SEQ_Random();
void SEQ_SetRandom(SBKRANDOM rnd);
