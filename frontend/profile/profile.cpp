/*
 * Keeps a user's profile in three forms, with the challenge and card tables they draw on.
 * CUserProfile holds the common data and its byte image; CSavedProfile adds a challenge block per
 * difficulty and packs the whole for storage; CMatchProfile is the copy one side plays with,
 * filled by LoadFromSaved or LoadGuest. A ChallengeBlock marks earned ids, pays their points into
 * the profile and runs a timed queue of notices, which advances when UpdateNotice is called.
 */
#include "frontend/profile/profile.h"

#include "broadcast/overlay/ovman.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int g_values[CHAL_COUNT];
uint32_t (*g_ticks)() = nullptr;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool card_ok(int card, int kind) {
    return card >= 0 && card < PROFILE_CARDS && kind >= 0 && kind < PROFILE_KINDS;
}

// The player cards: the first rows as the league numbers its first players,
// then primary ids rising evenly to 970 over the league's players; the
// alternatives are players a club traded for the card's player.
struct PlayerCard {
    int16_t id, alt;
};
constexpr int kLastPrimary = 970;
// The ids between card 3 (14) and the last card (970) are spaced by multiplying before dividing,
// so rounding does not add up from card to card. Card 10 has the alternative 1000 + 70 = 1070.
constexpr PlayerCard card_row(int card) {
    switch (card) {
    case 0: return {7, -1};
    case 1: return {10, 1266};
    case 2: return {13, 986};
    case 3: return {14, 1240};
    default: break;
    }
    const int id = 14 + (card - 3) * (kLastPrimary - 14) / (PROFILE_PLAYERCARDS - 1 - 3);
    // Every fifth card has an alternative among the later players.
    const int alt = card % 5 == 0 ? 1000 + card * 7 : -1;
    return {int16_t(id), int16_t(alt)};
}

} // namespace

// ---- Challenge values, texts, blocks ------------------------------------------

int CHAL_GetValue(int id) {
    if (id < 0 || id >= CHAL_COUNT) return 0;
    // Four steps of 21 ids: 0-20 are worth 200, 21-41 300, 42-62 400 and 63-83 500. A value set to
    // 0 counts as unset and comes back as this default.
    if (g_values[id] == 0) g_values[id] = 200 + 100 * (id / 21);
    return g_values[id];
}

void CHAL_SetValue(int id, int value) {
    if (id >= 0 && id < CHAL_COUNT) g_values[id] = value;
}

const char* CHAL_GetText(int id, int which) {
    return TXT_Get(2, which == 1 ? id + CHAL_COUNT : id + which);
}

// Also puts the values of the ids, which the profiles share, back to their defaults, so a value
// from CHAL_SetValue lasts until the next block is set up. Side and notices are left as they are.
void InitChallengeBlock(ChallengeBlock* block) {
    std::memset(block->earned, 0, sizeof block->earned);
    for (int id = 0; id < CHAL_COUNT; ++id) CHAL_SetValue(id, 200 + 100 * (id / 21));
}

void ChallengeBlock::ClearNotices() {
    count = 0;
    displayLeft = 0;
    lastUpdate = 0;
    startDelay = 0;
    opening = 0;
}

// The layout is fixed by byte offset: 84 flags, side at 84, queue at 88-107, then four words up to
// 123 and the opening flag, 128 bytes with the filler. CHAL_ReadBlock has to match it.
void CHAL_WriteBlock(const ChallengeBlock& b, uint8_t* out) {
    std::memcpy(out, b.earned, CHAL_COUNT);
    put32(out + 84, uint32_t(b.side));
    for (int i = 0; i < 5; ++i) put32(out + 88 + 4 * i, uint32_t(b.queue[i]));
    put32(out + 108, uint32_t(b.count));
    put32(out + 112, uint32_t(b.displayLeft));
    put32(out + 116, b.lastUpdate);
    put32(out + 120, uint32_t(b.startDelay));
    out[124] = b.opening;
    out[125] = out[126] = out[127] = 0;
}

void CHAL_ReadBlock(const uint8_t* in, ChallengeBlock* b) {
    for (int i = 0; i < CHAL_COUNT; ++i) b->earned[i] = in[i] ? 1 : 0;
    b->side = int32_t(get32(in + 84));
    for (int i = 0; i < 5; ++i) b->queue[i] = int32_t(get32(in + 88 + 4 * i));
    b->count = int32_t(get32(in + 108));
    b->displayLeft = int32_t(get32(in + 112));
    b->lastUpdate = get32(in + 116);
    b->startDelay = int32_t(get32(in + 120));
    b->opening = in[124];
    std::memset(b->filler, 0, sizeof b->filler);
}

void CHAL_SetTickSource(uint32_t (*ticks)()) {
    g_ticks = ticks;
}

uint32_t CHAL_Now() {
    return g_ticks ? g_ticks() : TIMER_getticks();
}

void ChallengeBlock::Award(int id, CUserProfile* profile, int difficulty) {
    // The flag is tested first, so a repeat pays nothing and shows nothing. With the default
    // values, a first award of id 70 at difficulty 3 pays 500 * 4 = 2000.
    if (id < 0 || id >= CHAL_COUNT || earned[id]) return;
    earned[id] = 1;
    QueueNotice(id);
    if (profile) profile->AddPoints(CHAL_GetValue(id) * ((difficulty & 3) + 1));
}

void ChallengeBlock::QueueNotice(int id) {
    const uint32_t now = CHAL_Now();
    // displayLeft was right at lastUpdate, so the time passed since comes off here. With 240 left
    // at tick 1000, tick 1200 has 40 left and joins the burst; tick 1240 has 0 and starts a new
    // one. The unsigned sum keeps this right across a wrap of the tick counter.
    if (int32_t(uint32_t(displayLeft) + lastUpdate - now) <= 0) {
        startDelay = 80;
        opening = 1;
        OVMAN_PostEvent(side == 0 ? 45 : 46, 0, 0);
        lastUpdate = now;
        queue[0] = id;
        count = 1;
        displayLeft = 240;
        return;
    }
    // A burst shows at most four; later ones only lengthen it.
    if (count >= 0 && count < 5) queue[count] = id;
    if (count < 4) ++count;
    displayLeft += 240;
}

int ChallengeBlock::UpdateNotice() {
    const uint32_t now = CHAL_Now();
    const int32_t elapsed = int32_t(now - lastUpdate);
    lastUpdate = now;
    if (startDelay > 0) {
        startDelay -= elapsed;
        return CHAL_NOTHING;
    }
    const int home = side == 0;
    if (opening) {
        opening = 0;
        OVMAN::HidePanelsOfKind(home ? 36 : 37);
        OVMAN_PostEvent(home ? 43 : 44, 0, 0);
    }
    if (displayLeft > 0) {
        displayLeft -= elapsed;
        // Ids come up newest first, 240 ticks apiece. Three queued ids make 720 ticks: queue[2]
        // shows until 480 are left, then count drops to 2 and queue[1] shows until 240, then
        // queue[0]. The panel is hidden and posted again at each change.
        if (displayLeft <= (count - 1) * 240) {
            if (count > 1) --count;
            OVMAN::HidePanelsOfKind(home ? 34 : 35);
            OVMAN_PostEvent(home ? 43 : 44, 0, 0);
        }
        return queue[std::clamp(count, 1, 5) - 1];
    }
    displayLeft = 0;
    count = 0;
    OVMAN::HidePanelsOfKind(home ? 34 : 35);
    return queue[0];
}

// ---- Cards ---------------------------------------------------------------------

int CARD_GetPlayerId(int card) {
    if (card < 0 || card >= PROFILE_PLAYERCARDS) return CARD_NOPLAYER;
    return card_row(card).id;
}

int CARD_GetAltPlayerId(int card) {
    if (card < 0 || card >= PROFILE_PLAYERCARDS) return CARD_NOPLAYER;
    const int alt = card_row(card).alt;
    return alt < 0 ? CARD_NOPLAYER : alt;
}

// ---- CUserProfile --------------------------------------------------------------

CUserProfile::CUserProfile() = default;
CUserProfile::~CUserProfile() = default;

void CUserProfile::SetName(const char* text) {
    if (!text) text = "";
    // Cut before the comparison, so a long text whose start equals the present name is no change
    // and leaves m_unchanged alone.
    char cut[PROFILE_NAMESIZE] = {};
    std::strncpy(cut, text, PROFILE_NAMECHARS);
    if (std::strcmp(cut, m_name) == 0) return;
    std::memcpy(m_name, cut, sizeof m_name);
    m_unchanged = 0;
}

int CUserProfile::NameNumber(const char* name) {
    char upper[PROFILE_NAMESIZE] = {};
    std::strncpy(upper, name ? name : "", sizeof upper - 1);
    TXT_UpperName(upper);
    int sum = 0;
    for (const char* p = upper; *p; ++p) {
        const int c = uint8_t(*p);
        if (c >= '0' && c <= '9')
            sum += c - '0';
        else if (c == 'K')
            sum += 11;
        else if (c == 'V')
            sum += 22;
        else
            sum += std::abs(c - 'A') % 9 + 1;
    }
    return sum;
}

// -1 marks a guest (see LoadGuest), so a sum that comes to it is drawn again; the tick counter
// moves on and ends the loop.
void CUserProfile::AssignUniqueId() {
    do {
        m_uniqueId = int32_t(uint32_t(NameNumber(m_name)) + TIMER_getticks());
    } while (m_uniqueId == -1);
}

void CUserProfile::AddPoints(int n) {
    // A profile at the maximum stays there, for additions and subtractions alike. Below it the sum
    // is made in 64 bits, so it cannot overflow before the clamp.
    if (m_points == PROFILE_MAXPOINTS) return;
    m_points = int32_t(std::clamp<int64_t>(int64_t(m_points) + n, 0, PROFILE_MAXPOINTS));
    m_unchanged = 0;
}

void CUserProfile::SubtractPoints(int n) {
    if (m_points == PROFILE_MAXPOINTS) return;
    m_points = int32_t(std::clamp<int64_t>(int64_t(m_points) - n, 0, PROFILE_MAXPOINTS));
    m_unchanged = 0;
}

int CUserProfile::GetCardCount(int card, int kind) const {
    return card_ok(card, kind) ? m_cards[card][kind] : 0;
}

void CUserProfile::SetCardCount(int card, int kind, int count) {
    if (card_ok(card, kind)) m_cards[card][kind] = uint8_t(std::clamp(count, 0, 255));
}

int CUserProfile::GetCelebration(int i) const {
    return i >= 0 && i < PROFILE_CELEBRATIONS ? m_celebrations[i] : 0;
}

void CUserProfile::SetCelebration(int i, int value) {
    if (i < 0 || i >= PROFILE_CELEBRATIONS || m_celebrations[i] == value) return;
    m_celebrations[i] = value;
    m_unchanged = 0;
}

void CUserProfile::ResetCelebrations() {
    for (int i = 0; i < PROFILE_CELEBRATIONS; ++i) m_celebrations[i] = i + 1;
}

int CUserProfile::GetUnlock(int i) const {
    return i >= 0 && i < PROFILE_UNLOCKS ? m_unlocks[i] : 0;
}

void CUserProfile::SetUnlock(int i, int flag) {
    if (i < 0 || i >= PROFILE_UNLOCKS || m_unlocks[i] == (flag ? 1 : 0)) return;
    m_unlocks[i] = flag ? 1 : 0;
    m_unchanged = 0;
}

bool CUserProfile::UseCard(int card, int kind) {
    if (!card_ok(card, kind) || m_cards[card][kind] == 0) return false;
    --m_cards[card][kind];
    // The choice hangs on kind 3 whichever kind was just used: once none of that kind is left,
    // slots holding this card's celebration (value card - 164) return to their default i + 1.
    if (card >= CARD_FIRSTCELEBRATION && card < CARD_FIRSTUNLOCK && m_cards[card][3] == 0) {
        for (int i = 0; i < PROFILE_CELEBRATIONS; ++i)
            if (m_celebrations[i] == card - 164) m_celebrations[i] = i + 1;
    }
    if (card >= CARD_FIRSTUNLOCK && m_cards[card][3] == 0) m_unlocks[card - CARD_FIRSTUNLOCK] = 0;
    m_unchanged = 0;
    return true;
}

int CUserProfile::Save(uint8_t* image) const {
    put32(image + 0, uint32_t(m_slot));
    put32(image + 4, uint32_t(m_uniqueId));
    image[8] = m_unchanged;
    std::memcpy(image + PROFILE_IMAGE_NAME, m_name, PROFILE_NAMESIZE);
    put32(image + PROFILE_IMAGE_POINTS, uint32_t(m_points));
    put32(image + 29, m_reserved);
    std::memcpy(image + PROFILE_IMAGE_CARDS, m_cards, sizeof m_cards);
    for (int i = 0; i < PROFILE_CELEBRATIONS; ++i)
        put32(image + PROFILE_IMAGE_CELEBRATIONS + 4 * i, uint32_t(m_celebrations[i]));
    std::memcpy(image + PROFILE_IMAGE_UNLOCKS, m_unlocks, PROFILE_UNLOCKS);
    return PROFILE_IMAGE_BLOCKS;
}

// The slot stored at offset 0 is not taken over; m_slot stays with the object that loads.
int CUserProfile::Load(const uint8_t* image) {
    m_uniqueId = int32_t(get32(image + 4));
    m_unchanged = image[8] ? 1 : 0;
    // Outside input: the name ends within its field and holds at most nine
    // characters; the points stay in range.
    std::memset(m_name, 0, sizeof m_name);
    std::memcpy(m_name, image + PROFILE_IMAGE_NAME, PROFILE_NAMECHARS);
    m_points = int32_t(std::clamp<int64_t>(int32_t(get32(image + PROFILE_IMAGE_POINTS)), 0, PROFILE_MAXPOINTS));
    m_reserved = get32(image + 29);
    std::memcpy(m_cards, image + PROFILE_IMAGE_CARDS, sizeof m_cards);
    for (int i = 0; i < PROFILE_CELEBRATIONS; ++i)
        m_celebrations[i] = int32_t(get32(image + PROFILE_IMAGE_CELEBRATIONS + 4 * i));
    for (int i = 0; i < PROFILE_UNLOCKS; ++i) m_unlocks[i] = image[PROFILE_IMAGE_UNLOCKS + i] ? 1 : 0;
    return PROFILE_IMAGE_BLOCKS;
}

// ---- CSavedProfile -------------------------------------------------------------

CSavedProfile::CSavedProfile(int slot) {
    for (ChallengeBlock& b : m_blocks) InitChallengeBlock(&b);
    m_slot = slot;
    ResetCelebrations();
    m_points = PROFILE_NEWPOINTS;
}

CSavedProfile::CSavedProfile(int slot, const void* packed, int length) {
    for (ChallengeBlock& b : m_blocks) InitChallengeBlock(&b);
    m_valid = false;
    // The unpacked size is checked before the buffer is allocated, since it has room for exactly
    // PROFILE_IMAGESIZE bytes. Missing data, a wrong size or a failed unpack leaves m_valid false.
    if (packed && length > 0 && PACK_unpacksizebuf(packed, size_t(length)) == PROFILE_IMAGESIZE) {
        auto* image = static_cast<uint8_t*>(MEM_alloc("TEMP_PROF", PROFILE_IMAGESIZE, 0));
        if (image) {
            if (PACK_unpackbuf(packed, size_t(length), image, PROFILE_IMAGESIZE) == PROFILE_IMAGESIZE) {
                Load(image);
                m_valid = true;
            }
            MEM_free(image);
        }
    }
    m_slot = slot;
}

int CSavedProfile::Save(uint8_t* image) const {
    int at = CUserProfile::Save(image);
    for (const ChallengeBlock& b : m_blocks) {
        CHAL_WriteBlock(b, image + at);
        at += int(sizeof(ChallengeBlock));
    }
    std::memset(image + at, 0, size_t(PROFILE_IMAGESIZE - at));
    return at;
}

int CSavedProfile::Load(const uint8_t* image) {
    int at = CUserProfile::Load(image);
    for (ChallengeBlock& b : m_blocks) {
        CHAL_ReadBlock(image + at, &b);
        at += int(sizeof(ChallengeBlock));
    }
    return at;
}

ChallengeBlock* CSavedProfile::GetChallengeBlock(int difficulty) {
    return difficulty >= 0 && difficulty < PROFILE_DIFFICULTIES ? &m_blocks[difficulty] : nullptr;
}

// The caller owns the returned block and has to free it. Null with a length of 0 means that a
// buffer could not be had or the size pass failed.
void* CSavedProfile::Pack(int* length) const {
    *length = 0;
    auto* raw = static_cast<uint8_t*>(MEM_alloc("PROF_RAWDATA", PROFILE_IMAGESIZE, 0));
    if (!raw) return nullptr;
    Save(raw);
    // This pass has no output and tells the size to allocate; the second one writes.
    const int size = PACK_lzpack(raw, PROFILE_IMAGESIZE, nullptr, 0);
    void* packed = size > 0 ? MEM_alloc("PACKED_PROFILE", size, 0) : nullptr;
    if (packed) *length = PACK_lzpack(raw, PROFILE_IMAGESIZE, packed, 1);
    MEM_free(raw);
    return packed;
}

// ---- CMatchProfile -------------------------------------------------------------

CMatchProfile::CMatchProfile() {
    InitChallengeBlock(&m_block);
    m_slot = -1;
}

bool CMatchProfile::UseCard(int card, int kind) {
    if (!CUserProfile::UseCard(card, kind)) return false;
    if (m_cardUses[card][kind] < 255) ++m_cardUses[card][kind];
    return true;
}

void CMatchProfile::ClearCardUses() {
    std::memset(m_cardUses, 0, sizeof m_cardUses);
}

void CMatchProfile::ResetMatchState() {
    std::memset(m_cards, 0, sizeof m_cards);
    ClearCardUses();
    // Straight to 0: a subtraction leaves a profile at the top alone, and the
    // next occupant of the side would start with its points.
    m_points = 0;
    m_unchanged = 0;
    m_pointsAtStart = 0;
    ResetCelebrations();
    std::memset(m_unlocks, 0, sizeof m_unlocks);
}

void CMatchProfile::LoadFromSaved(const CSavedProfile* saved, int difficulty, const GameSetupRecord& setup) {
    ResetMatchState();
    if (!saved) {
        m_profileSlot = PROFILE_NONE;
        m_tracking = 0;
        return;
    }
    // The saved block carries the side it was stored with, while the notices choose their overlay
    // events by it; this object's own side is therefore put back after the copy.
    const int32_t side = m_block.side;
    m_block = saved->m_blocks[difficulty & 3];
    m_block.side = side;
    m_block.ClearNotices();
    std::memcpy(m_name, saved->m_name, sizeof m_name);
    m_uniqueId = saved->m_uniqueId;
    m_points = std::min(saved->m_points, PROFILE_MAXPOINTS);
    m_pointsAtStart = m_points;
    const SetupTeamBlock& team = setup.team[m_slot == 1 ? 1 : 0];
    // Finds a player's slot by the low 12 bits of his entry; 20 means he is not in this side's
    // line-up.
    auto find = [&](int id) {
        for (int s = 0; s < 20; ++s)
            if (int(DB_Get32(team.entries[s].player) & 0xFFF) == id) return s;
        return 20;
    };
    // A player's cards count when he, or else the card's alternative, is in the line-up; the
    // others get no uses in this match.
    for (int card = 0; card < PROFILE_PLAYERCARDS; ++card) {
        int slot = find(CARD_GetPlayerId(card));
        if (slot == 20) slot = find(CARD_GetAltPlayerId(card));
        m_rosterSlot[card] = uint8_t(slot);
        for (int k = 0; k < PROFILE_KINDS; ++k) m_cards[card][k] = slot < 20 ? saved->m_cards[card][k] : 0;
    }
    // These cards depend on no player; 169 is carried over in game mode 2 and otherwise keeps the
    // 0 from ResetMatchState. The counts from CARD_FIRSTCELEBRATION on are not copied; the
    // celebration choices and unlock flags are, below.
    for (int card = PROFILE_PLAYERCARDS; card < CARD_FIRSTCELEBRATION; ++card)
        if (card != 169 || setup.gameMode == 2) std::memcpy(m_cards[card], saved->m_cards[card], PROFILE_KINDS);
    std::memcpy(m_celebrations, saved->m_celebrations, sizeof m_celebrations);
    std::memcpy(m_unlocks, saved->m_unlocks, sizeof m_unlocks);
    m_tracking = 1;
}

void CMatchProfile::LoadGuest(const char* name) {
    ResetMatchState();
    SetName(name);
    m_uniqueId = -1;
    // A guest starts from nothing earned: the block of whoever played this
    // side before would otherwise go into the guest's new profile.
    InitChallengeBlock(&m_block);
    // InitChallengeBlock clears the earned flags but not the notice timers, so a notice of the
    // last occupant is dropped here.
    m_block.ClearNotices();
    m_tracking = 1;
}
