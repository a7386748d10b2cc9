// The set-up screen's rules: the slot commands, the moves, the profiles that
// follow the controllers, and the slots written into the game set-up.
#include "frontend/setup/conset.h"

#include "frontend/loop/loop.h"
#include "frontend/menu/menu.h"
#include "frontend/profile/profwidget.h"
#include "frontend/setup/userrec.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"

#include <cstring>

namespace {

// The profile cyclers by side, 0 home and 1 away; either may be null, and they are not owned here.
MenuItem* g_cyclers[2] = {nullptr, nullptr};

bool league_open() {
    return gGameSettings.gameMode >= 5 && gGameSettings.gameMode <= 7;
}

// Empty slots carry owner 15, so they fail this test while this machine has another number; that
// is why the searches for a device need no separate empty check.
bool mine(uint32_t w) {
    return CONSET_SlotOwner(w) == gSetupState.machine;
}

// Only joypads are written into the buffer, device 3 as "joypad3"; the other names are literals,
// so use the returned pointer and not the buffer.
const char* device_name(int device, char out[12]) {
    if (device == 0) return "keyboard";
    if (device >= 1 && device <= 5) {
        out[0] = 'j', out[1] = 'o', out[2] = 'y', out[3] = 'p', out[4] = 'a', out[5] = 'd';
        out[6] = char('0' + device), out[7] = 0;
        return out;
    }
    return "none";
}

void log_slot(int n) {
    const uint32_t w = gSetupState.slots[n];
    char name[12];
    FELOG_Line("slot %d %s %d", n, device_name(CONSET_SlotEmpty(w) ? 6 : CONSET_SlotDevice(w), name),
               CONSET_SlotLocked(w) ? 1 : 0);
}

// Leaves the profile cyclers alone; callers count the sides before and after and pass both to
// CONSET_UpdateProfiles.
void empty_slot(int n) {
    gSetupState.slots[n] = SETUPSTATE_EmptySlot(n);
    log_slot(n);
}

void assign(int slot, int device) {
    int before[2], after[2];
    CONSET_CountSides(before);
    FE_PlayCue(0);
    uint32_t& w = gSetupState.slots[slot];
    // Keeps the lock (bit 0) and the slot number (bits 9-12), clears the rest, then writes device
    // and owner: device 2 on machine 1 adds 4 | 16 = 20.
    w = (w & (1u | 15u << 9)) | uint32_t(device & 7) << 1 | uint32_t(gSetupState.machine & 15) << 4;
    // Slots 5 and 11 are the goalies, which are locked as soon as they are filled.
    if (slot % 6 == 5) w |= 1;
    log_slot(slot);
    // The device's old slot is emptied only after the new one is filled, so for a moment it sits
    // in both and the second count has to wait for this loop. Joypad 1 going from slot 2 to slot
    // 7, alone, gives before {1, 0} and after {0, 1}.
    for (int n = 0; n < CONSET_SLOTS; ++n)
        if (n != slot && mine(gSetupState.slots[n]) && CONSET_SlotDevice(gSetupState.slots[n]) == device) empty_slot(n);
    CONSET_CountSides(after);
    CONSET_UpdateProfiles(before, after, slot / 6);
}

void remove(int device) {
    int before[2], after[2];
    CONSET_CountSides(before);
    for (int n = 0; n < CONSET_SLOTS; ++n)
        if (mine(gSetupState.slots[n]) && CONSET_SlotDevice(gSetupState.slots[n]) == device) empty_slot(n);
    FE_PlayCue(1);
    CONSET_CountSides(after);
    CONSET_UpdateProfiles(before, after, 0);
    // The first call clears the cycler of any side that lost its last controller and enables the
    // home one if it still has some. This one passes equal counts, so nothing is cleared or chosen
    // again and it can only enable the away cycler.
    CONSET_UpdateProfiles(after, after, 1);
}

void start_match() {
    // A front end that already has a result ignores further play commands.
    if (gFrontEndResult) return;
    // The exhibition's slots as the screen leaves them: the set-up made from
    // them gives the sides without users to the computer.
    uint8_t* users = gExhibitionSettings + 116;
    uint8_t* controllers = gExhibitionSettings + 128;
    for (int n = 0; n < CONSET_SLOTS; ++n) {
        const uint32_t w = gSetupState.slots[n];
        const bool used = !CONSET_SlotEmpty(w);
        const int key = used ? USERREC_KeyOfDevice(CONSET_SlotDevice(w)) : 0;
        // A used slot without a record key still gets 1, since zero would mark it as having no
        // user.
        users[n] = uint8_t(used ? (key > 0 ? key : 1) : 0);
        controllers[n] = uint8_t(used ? CONSET_SlotDevice(w) : 0);
    }
    // The teams chosen are the exhibition's: the set-up is made from it.
    gExhibitionSettings[140] = gGameSetup.setup.homeTeam;
    gExhibitionSettings[141] = gGameSetup.setup.awayTeam;
    MakeGameSetup(&gGameSetup.setup);
    // Must come after MakeGameSetup, so that owners, users, controllers and lock bits in the
    // record come from the current slot words whatever the builder put there.
    CONSET_WriteControllers(&gGameSetup.setup);
    char text[13];
    CONSET_ControllerText(gGameSetup.setup, text);
    FELOG_Line("setup %d %d %s", gGameSetup.setup.homeTeam, gGameSetup.setup.awayTeam, text);
    MENU_RequestRefresh();
    FE_StartMatch();
}

} // namespace

int CONSET_DeviceSlot(int device) {
    // The first match is enough, because assign empties every other slot of this machine that
    // holds the same device.
    for (int n = 0; n < CONSET_SLOTS; ++n)
        if (mine(gSetupState.slots[n]) && CONSET_SlotDevice(gSetupState.slots[n]) == device) return n;
    return -1;
}

void CONSET_CountSides(int out[2]) {
    out[0] = out[1] = 0;
    for (int n = 0; n < CONSET_SLOTS; ++n)
        if (mine(gSetupState.slots[n])) ++out[n / 6];
}

bool CONSET_SideChoosable(int side) {
    const GameSetupRecord& s = gGameSetup.setup;
    if (!s.teamFlag[side & 1]) return false;
    // With flag bit 0 clear either side may be taken; with it set, machine 1 gets only the home
    // side and any other machine only the away side.
    if (!(s.flags & 1)) return true;
    return side == (s.machine == 1 ? 0 : 1);
}

int CONSET_Command(MenuItem*, int command, int value, int second, int) {
    // The result is 1 even when a command is refused or unknown, so a caller that needs to know
    // the outcome must look at the slots, as CONSET_Move does after placing a device.
    if (gSetupState.variant != 0) return 1;
    GameSetupRecord& s = gGameSetup.setup;
    switch (command) {
    case CONSET_HOMETEAM:
    case CONSET_AWAYTEAM:
        if (value < 0 || value >= 56) break;
        // The command number doubles as the side: 0 loads the home team, 1 the away team.
        SETUPSTATE_LoadTeam(&s, command, value);
        FELOG_Line("team %d %d", command, value);
        break;
    case CONSET_LEVEL:
        // The level is the low two bits and the other rules stay: 0x16 with level 1 becomes 0x15.
        // Outside game modes 5-7 the exhibition settings get the same change.
        s.rules = (s.rules & ~3u) | uint32_t(value & 3);
        if (!league_open()) DB_Put32(gExhibitionSettings, 0, (DB_Get32(gExhibitionSettings) & ~3u) | uint32_t(value & 3));
        break;
    case CONSET_SWAP: {
        // Both teams are read before either is loaded, so the second load does not depend on what
        // the first one wrote.
        const int home = s.homeTeam, away = s.awayTeam;
        SETUPSTATE_LoadTeam(&s, 0, away);
        SETUPSTATE_LoadTeam(&s, 1, home);
        FELOG_Line("swap %d %d", away, home);
        break;
    }
    case CONSET_LOCK:
        if (value >= 0 && value < CONSET_SLOTS && !CONSET_SlotEmpty(gSetupState.slots[value])) {
            uint32_t& w = gSetupState.slots[value];
            // A filled goalie slot cannot stay unlocked, so unlocking it sends its controller out
            // instead. That may leave the side without controllers, which is why the profiles are
            // updated here and not for a plain lock toggle.
            if (value % 6 == 5 && CONSET_SlotLocked(w)) {
                const int device = CONSET_SlotDevice(w);
                (void)device;
                int before[2], after[2];
                CONSET_CountSides(before);
                empty_slot(value);
                CONSET_CountSides(after);
                CONSET_UpdateProfiles(before, after, value / 6);
            } else {
                w ^= 1;
                log_slot(value);
            }
        }
        gSetupState.columns = 1;
        break;
    case CONSET_PLAY:
        start_match();
        break;
    case CONSET_ASSIGN:
        gSetupState.columns = 1;
        if (value < 0 || value >= CONSET_SLOTS || second < 0 || second > 5) break;
        // An occupied slot is not taken over; its device has to leave first.
        if (!CONSET_SlotEmpty(gSetupState.slots[value])) break;
        if (league_open() && !CONSET_SideChoosable(value / 6)) break;
        assign(value, second);
        break;
    case CONSET_REMOVE:
        remove(second);
        gSetupState.columns = 1;
        break;
    case CONSET_REDRAW:
        gSetupState.columns = 1;
        break;
    default:
        break;
    }
    return 1;
}

int CONSET_TeamList(int out[64]) {
    int n = 0;
    for (int team = 0; team < 56; ++team) {
        if (!DB_GetRawTeam(team) || !DB_GetRoster(team)) continue;
        int dressed = 0;
        for (int slot = 0; slot < 40; ++slot) {
            // (The league's checks answer 0 for yes.)
            if (DB_GetRosterSlotPosition(team, slot) && DB_IsRosterSlotActive(team, slot) == 0) ++dressed;
        }
        // A side needs its goalie and two lines at least.
        if (dressed >= 12) out[n++] = team;
    }
    return n;
}

// Goes through CONSET_Command, so the variant check and the logging apply to a step as to a direct
// choice.
void CONSET_StepTeam(int side, int step) {
    const GameSetupRecord& s = gGameSetup.setup;
    if (s.flags & (side ? 4u : 2u)) return; // this side's team is fixed
    int teams[64];
    const int n = CONSET_TeamList(teams);
    if (n == 0) return;
    const int team = side ? s.awayTeam : s.homeTeam;
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i)
        if (teams[i] == team) at = i;
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // with 5 teams, stepping back from 0 gives (-1 + 5) % 5 = 4. A team missing from the list
    // starts at the first entry going forward, at the last going back.
    at = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    CONSET_Command(nullptr, side ? CONSET_AWAYTEAM : CONSET_HOMETEAM, teams[at]);
}

int CONSET_TeamSideOf(int device) {
    const int slot = CONSET_DeviceSlot(device);
    if (slot >= 0) return slot / 6;
    return device == 0 ? 0 : -1;
}

bool CONSET_Move(int device, int move) {
    const int at = CONSET_DeviceSlot(device);
    if (at >= 0) {
        const int side = at / 6, first = side * 6;
        if (move == CONSET_UP || move == CONSET_DOWN) {
            const int step = move == CONSET_UP ? -1 : 1;
            // Occupied slots are skipped and the search stops at the side's edge: from slot 8, up
            // tries 7, then 6, and gives up.
            for (int n = at + step; n >= first && n < first + 6; n += step)
                if (CONSET_SlotEmpty(gSetupState.slots[n])) {
                    CONSET_Command(nullptr, CONSET_ASSIGN, n, device);
                    return true;
                }
            return false;
        }
        // Crossing sides takes two moves: the first only returns the device to the column, the
        // next puts it in the first empty slot of the side asked for.
        if ((move == CONSET_TOHOME && side == 1) || (move == CONSET_TOAWAY && side == 0)) {
            CONSET_Command(nullptr, CONSET_REMOVE, 0, device);
            return true;
        }
        return false;
    }
    if (move != CONSET_TOHOME && move != CONSET_TOAWAY) return false;
    const int first = move == CONSET_TOHOME ? 0 : 6;
    for (int n = first; n < first + 6; ++n)
        if (CONSET_SlotEmpty(gSetupState.slots[n])) {
            CONSET_Command(nullptr, CONSET_ASSIGN, n, device);
            // The command may have been refused, for instance for a side that cannot be chosen in
            // game modes 5-7, so the slot is checked before success is reported.
            return CONSET_DeviceSlot(device) == n;
        }
    return false;
}

// ---- Profiles ----

void CONSET_SetCyclers(MenuItem* home, MenuItem* away) {
    g_cyclers[0] = home;
    g_cyclers[1] = away;
}

void CONSET_ChooseHomeProfile(int slot) {
    if (CMatchProfile* p = gProfileList.GetProfile(0)) p->SetProfileSlot(slot);
    FELOG_Line("profile 0 %d", slot);
}

namespace {

void choose_profile(int side, int slot) {
    if (side == 0) {
        CONSET_ChooseHomeProfile(slot);
        return;
    }
    if (CMatchProfile* p = gProfileList.GetProfile(side)) p->SetProfileSlot(slot);
    FELOG_Line("profile %d %d", side, slot);
}

} // namespace

void CONSET_UpdateProfiles(const int before[2], const int after[2], int side) {
    for (int s = 0; s < 2; ++s)
        if (before[s] > 0 && after[s] == 0 && g_cyclers[s]) {
            // Selecting calls the cycler's handler with event 12, and with CONSET_ProfileEvent as
            // that handler the match profile is reset as well. The cycler is greyed only
            // afterwards.
            PROFWIDGET_SelectProfile(g_cyclers[s], PROFILE_NONE);
            PROFWIDGET_Disable(g_cyclers[s]);
        }
    if (side < 0 || side > 1 || !g_cyclers[side]) return;
    // Only the first controller on a side, with none on the other, brings in the current profile.
    // Without one the guest is asked for, which changes nothing when the cycler has no guest entry
    // because profiles are saved.
    if (before[side] == 0 && after[side] == 1 && after[1 - side] == 0) {
        const int current = gProfileList.Current();
        PROFWIDGET_SelectProfile(g_cyclers[side], current >= 0 ? current : PROFILE_GUEST);
    }
    if (after[side] > 0) PROFWIDGET_Enable(g_cyclers[side]);
}

int CONSET_ProfileEvent(MenuItem* cycler, int event) {
    if (event != 1 && event != 3 && event != 12) return 0;
    const int side = cycler == g_cyclers[1] ? 1 : 0;
    MenuItem* other = g_cyclers[1 - side];
    // Used when the entry reached is the other side's profile: one more step, onward for event 12.
    // One is enough, as each index occurs once in the table. With entries 0, 1 and none, and the
    // other side on 1, stepping on from 0 lands on none, which both sides may share.
    const int direction = event == 3 ? 3 : 1;
    int slot = event == 12 ? PROFWIDGET_GetProfileSlot(cycler) : PROFWIDGET_Step(cycler, event);
    // The two sides never share a profile.
    if (slot != PROFILE_NONE && other && PROFWIDGET_GetProfileSlot(other) == slot && PROFWIDGET_GetCount(cycler) > 1)
        slot = PROFWIDGET_Step(cycler, direction);
    const CMatchProfile* p = gProfileList.GetProfile(side);
    if (p && p->m_profileSlot != slot) choose_profile(side, slot);
    // Only a step by the user changes the current profile; event 12 also comes from
    // CONSET_UpdateProfiles. The range leaves out the guest (-1) and no profile (11).
    if (event != 12 && slot >= 0 && slot < 10) gProfileList.SetCurrent(slot);
    return 0;
}

// ---- Into the game set-up ----

void CONSET_WriteControllers(GameSetupRecord* setup) {
    for (int n = 0; n < CONSET_SLOTS; ++n) {
        const uint32_t w = gSetupState.slots[n];
        const bool used = !CONSET_SlotEmpty(w);
        const int device = CONSET_SlotDevice(w);
        const int key = used ? USERREC_KeyOfDevice(device) : 0;
        setup->slotMachines[n] = uint8_t(used ? CONSET_SlotOwner(w) : 0);
        // Without a record key the device number plus one is stored, so that the keyboard, device
        // 0, still gives a nonzero user; CONSET_ControllerText shows zero as an empty slot.
        setup->slotUsers[n] = uint8_t(used ? (key > 0 ? key : device + 1) : 0);
        setup->slotControllers[n] = uint8_t(used ? device : 0);
        // Slot n uses bit 16 + n, so slot 5 is bit 21. The bit is cleared for an empty slot even
        // if its word is locked, and the other flags are kept.
        const uint32_t lock = 1u << (16 + n);
        setup->slotFlags = CONSET_SlotLocked(w) && used ? setup->slotFlags | lock : setup->slotFlags & ~lock;
    }
    // The controller layer configures each controller from the record its
    // slot names when the match sets up.
    gCtrlHooks.userBindings = USERREC_Bindings;
}

void CONSET_ControllerText(const GameSetupRecord& setup, char out[13]) {
    for (int slot = 0; slot < CONSET_SLOTS; ++slot) {
        const int device = setup.slotControllers[slot];
        // The user decides whether a slot is empty, since controller 0 means both the keyboard and
        // an unused slot.
        out[slot] = !setup.slotUsers[slot] ? '-' : device == 0 ? 'K' : char('0' + (device % 10));
    }
    out[12] = 0;
}

const char* CONSET_SlotsText() {
    // The buffer is shared by all calls, so copy the text if it must outlast the next one.
    static char text[CONSET_SLOTS + 1];
    for (int n = 0; n < CONSET_SLOTS; ++n) {
        const uint32_t w = gSetupState.slots[n];
        char c = CONSET_SlotEmpty(w) ? '-' : CONSET_SlotDevice(w) == 0 ? 'K' : char('0' + CONSET_SlotDevice(w));
        // Setting bit 0x40 turns a digit into a lower-case letter: '1' (0x31) becomes 'q' (0x71).
        if (CONSET_SlotLocked(w) && c != '-') c = c == 'K' ? 'k' : char(c | 0x40);
        text[n] = c;
    }
    text[CONSET_SLOTS] = 0;
    return text;
}
