// User profiles: a named player identity that lives across matches. A saved
// profile (one per slot 0-9, kept in a card file) holds points, collectible
// cards, three goal-celebration choices, nine unlock flags and one challenge
// block per difficulty; during a match each side works on a match copy whose
// earnings are folded back after a completed match (profilelist.h).
//
// Card numbers: 0-152 player cards, 153-170 match cards (169 only in game
// mode 2), 171-179 celebration cards (value card - 164), 180-188 unlock
// cards (flag card - 180). Challenge ids: group x 21 + item, 84 of them.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameSetupRecord;

constexpr int PROFILE_SLOTS = 10;
constexpr int PROFILE_GUEST = -1; // a guest match profile
constexpr int PROFILE_NONE = 11;  // no profile
constexpr int PROFILE_NAMESIZE = 16;
constexpr int PROFILE_NAMECHARS = 9;
constexpr int32_t PROFILE_MAXPOINTS = 999999999;
constexpr int PROFILE_NEWPOINTS = 2000;
constexpr int PROFILE_CARDS = 189;
constexpr int PROFILE_KINDS = 4;
constexpr int PROFILE_PLAYERCARDS = 153;
constexpr int PROFILE_CELEBRATIONS = 3;
constexpr int PROFILE_UNLOCKS = 9;
constexpr int PROFILE_DIFFICULTIES = 4;
constexpr int CARD_NOPLAYER = 2328;
constexpr int CARD_FIRSTCELEBRATION = 171, CARD_FIRSTUNLOCK = 180;
constexpr int CHAL_COUNT = 84;
constexpr int CHAL_NOTHING = 84; // what the notice update answers while nothing shows

// The raw image of a saved profile, which a card file holds packed.
constexpr int PROFILE_IMAGESIZE = 1336;
constexpr int PROFILE_IMAGE_NAME = 9, PROFILE_IMAGE_POINTS = 25, PROFILE_IMAGE_CARDS = 33;
constexpr int PROFILE_IMAGE_CELEBRATIONS = 789, PROFILE_IMAGE_UNLOCKS = 801, PROFILE_IMAGE_BLOCKS = 810;
constexpr int PROFILE_IMAGE_END = 1322;

class CUserProfile;

// The earned flags of one difficulty and the queue of notices that the
// match's overlays show; the same 128-byte layout in memory and in the image.
struct ChallengeBlock {
    uint8_t earned[CHAL_COUNT];
    int32_t side;        // whose overlay shows the notices (0 home, 1 away)
    int32_t queue[5];    // challenge ids
    int32_t count;       // notices queued
    int32_t displayLeft; // timer ticks
    uint32_t lastUpdate; // the timer tick of the last update
    int32_t startDelay;  // timer ticks
    uint8_t opening;     // the notice panel is to open
    uint8_t filler[3];

    // Sets the flag, queues the notice and adds value x (difficulty + 1)
    // points; nothing for an id already earned (or outside 0-83).
    void Award(int id, CUserProfile* profile, int difficulty);
    void QueueNotice(int id);
    // The id to show now, CHAL_NOTHING during the start delay; drives the
    // notice panels (overlay events 43-46).
    int UpdateNotice();
    // Bytes 108-124: nothing queued or showing.
    void ClearNotices();
};
static_assert(sizeof(ChallengeBlock) == 128);
static_assert(offsetof(ChallengeBlock, side) == 84 && offsetof(ChallengeBlock, queue) == 88);
static_assert(offsetof(ChallengeBlock, count) == 108 && offsetof(ChallengeBlock, startDelay) == 120);
static_assert(offsetof(ChallengeBlock, opening) == 124);

// Clears the earned flags and (re)writes the value table.
void InitChallengeBlock(ChallengeBlock* block);
void CHAL_WriteBlock(const ChallengeBlock& block, uint8_t* out);
void CHAL_ReadBlock(const uint8_t* in, ChallengeBlock* block);

// The value of a challenge: 200 + 100 x group (0 outside 0-83).
int CHAL_GetValue(int id);
void CHAL_SetValue(int id, int value);
// TASKTEXT (text slot 2): which 1 the description, else the title (id + which).
const char* CHAL_GetText(int id, int which);

// The player ids of player cards 0-152 (2328 outside, or for no alternative).
int CARD_GetPlayerId(int card);
int CARD_GetAltPlayerId(int card);

// The timer ticks the notices count in (the system timer when null).
void CHAL_SetTickSource(uint32_t (*ticks)());
uint32_t CHAL_Now();

class CUserProfile {
  public:
    CUserProfile();
    virtual ~CUserProfile();
    virtual bool UseCard(int card, int kind);
    // Writes the base fields into a raw image; the position after them.
    virtual int Save(uint8_t* image) const;
    // Reads them back: the name is ended within its field, cut to 9
    // characters, points held in range, unlock flags 0 or 1.
    virtual int Load(const uint8_t* image);

    void SetName(const char* text);
    const char* Name() const { return m_name; }
    static int NameNumber(const char* name);
    void AssignUniqueId();
    void AddPoints(int n);
    void SubtractPoints(int n);
    int32_t Points() const { return m_points; }
    int GetCardCount(int card, int kind) const;
    void SetCardCount(int card, int kind, int count);
    int GetCelebration(int i) const;
    void SetCelebration(int i, int value);
    void ResetCelebrations();
    int GetUnlock(int i) const;
    void SetUnlock(int i, int flag);

    int32_t m_slot = 0;
    int32_t m_uniqueId = 0;
    uint8_t m_unchanged = 0;
    char m_name[PROFILE_NAMESIZE] = {};
    int32_t m_points = 0;
    uint32_t m_reserved = 0;
    uint8_t m_cards[PROFILE_CARDS][PROFILE_KINDS] = {};
    int32_t m_celebrations[PROFILE_CELEBRATIONS] = {};
    uint8_t m_unlocks[PROFILE_UNLOCKS] = {};
};

class CSavedProfile : public CUserProfile {
  public:
    // A new profile: 2000 points, celebrations 1, 2, 3, cleared blocks.
    explicit CSavedProfile(int slot);
    // From a card file's packed data (of length bytes): the profile of that
    // slot; Valid() false when the data does not unpack to a whole image.
    CSavedProfile(int slot, const void* packed, int length);
    int Save(uint8_t* image) const override;
    int Load(const uint8_t* image) override;
    ChallengeBlock* GetChallengeBlock(int difficulty);
    bool Valid() const { return m_valid; }
    // The packed image in a new "PACKED_PROFILE" block (MEM_free it), its
    // length in *length; null when memory runs out.
    void* Pack(int* length) const;

    ChallengeBlock m_blocks[PROFILE_DIFFICULTIES] = {};

  private:
    bool m_valid = true;
};

class CMatchProfile : public CUserProfile {
  public:
    CMatchProfile();
    bool UseCard(int card, int kind) override;
    void ResetMatchState();
    // From the saved profile for the match's difficulty (null: no profile);
    // the cards follow the line-up of this side's block of the set-up.
    void LoadFromSaved(const CSavedProfile* saved, int difficulty, const GameSetupRecord& setup);
    // A guest: the name, id -1, a cleared challenge block, tracking on.
    void LoadGuest(const char* name);
    void ClearCardUses();
    void SetTracking(int on) { m_tracking = on; }
    void SetProfileSlot(int n) { m_profileSlot = n; }

    ChallengeBlock m_block = {};
    int32_t m_tracking = 0;
    int32_t m_profileSlot = PROFILE_NONE;
    uint8_t m_cardUses[PROFILE_CARDS][PROFILE_KINDS] = {};
    uint8_t m_rosterSlot[PROFILE_PLAYERCARDS] = {};
    int32_t m_pointsAtStart = 0;
};
