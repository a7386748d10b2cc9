/*
 * Checks the league database, the game setup record made from it, and the builder that makes the
 * base league file. The fixture writes a built league and a text bank into a scratch folder;
 * open() then scans, selects and opens in that order, which fills the global gDbTables. Edits made
 * to the loaded tables stay in memory until DB_SaveLeague, while DB_WriteTable goes to the file,
 * so tests use reopen() to see what reached the disk. GAMESETUP_LoadExhibition comes before
 * MakeGameSetup, which draws on the exhibition settings, the tables and gGameSettings.
 */
#include "shell/text/text.h"
#include "sys/tests/test_pool.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/tests/shell_fixture.h"
#include "sys/file/file.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"

#include <cstring>

using namespace shelltest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& path) {
    std::string s = slurp(path);
    return Bytes(s.begin(), s.end());
}
void put_bytes(const std::string& path, const Bytes& b) {
    spit(path, std::string(b.begin(), b.end()));
}

// A scratch game folder holding the builder's base league and text banks.
class League : public ShellTest {
  protected:
    std::string base;
    Bytes original;
    void SetUp() override {
        ShellTest::SetUp();
        // A function-local static is initialised once per process, so the pool and file system
        // start with the first test of this fixture; later tests only check the stored result.
        static bool started = [] {
            TEST_MemPool();
            return FILESYS_init(0, 0, 0) == 1;
        }();
        ASSERT_TRUE(started);
        // Kept in memory as the reference that later tests compare the file with, or copy and
        // damage.
        original = mkdata::make_base_league();
        base = dir + "/DB/krvlg000.dbf";
        put_bytes(base, original);
        put_bytes(dir + "/REQUIRED/FRONT.ENG", mkdata::make_text_bank(mkdata::bank_strings(0)));
        char cwd[SETTINGS_PATHSIZE];
        uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
        // The path, the added backslash and the terminator take n + 2 bytes, which n + 1 < sizeof
        // cwd guarantees for a buffer of SETTINGS_PATHSIZE.
        ASSERT_TRUE(n > 0 && n + 1 < sizeof cwd);
        std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%.*s\\", int(n), cwd);
        // The installed copy and the game folder are the same place here. The copy takes sizeof
        // installedFrom bytes, so gameDirectory must be at least that large.
        std::memcpy(gGameSettings.installedFrom, gGameSettings.gameDirectory, sizeof gGameSettings.installedFrom);
        gGameSettings.gameMode = 2;
        gGameSettings.leagueSlot = 0;
        gGameSettings.language = 0;
        // The database is global: whatever an earlier test loaded must go before this test's file
        // is scanned. A write limit of -1 means no limit.
        DB_ReleaseAll();
        DB_SetWriteLimit(-1);
        TXT_LoadBank(0, 0);
    }
    void TearDown() override {
        DB_CloseLeague();
        DB_ReleaseAll();
        TXT_FreeAll();
        ShellTest::TearDown();
    }
    // The three calls build on one another, and 0 is success for each, DB_IsOpen included. Mode 5
    // keeps the league settings table, mode 2 drops it. A failed ASSERT leaves only this helper,
    // so the calling test still runs on.
    void open(int mode = 2) {
        gGameSettings.gameMode = mode;
        ASSERT_EQ(DB_ScanLeagues(), 0);
        ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
        ASSERT_EQ(DB_OpenLeague(), 0);
        ASSERT_EQ(DB_IsOpen(), 0);
    }
    // Throws away the loaded tables without saving, so whatever is read afterwards comes from the
    // file.
    void reopen(int mode = 2) {
        DB_CloseLeague();
        DB_ReleaseAll();
        open(mode);
    }
};

TEST_F(League, ScanSelectOpenChangeSaveRoundTrip) {
    open();
    EXPECT_STREQ(DB_GetTeamText(23, 0), "Coldspring");
    EXPECT_STREQ(DB_GetTeamText(23, 1), "Bobcats");
    EXPECT_STREQ(DB_GetTeamText(54, 1), "Blades"); // a custom team's own text
    EXPECT_STREQ(DB_GetTeamText(36, 0), "Sweden");
    // The answer is 0 for yes and 2 for no, so it can't be used as a plain truth value.
    // DB_HasCareerFlag below answers the same way.
    EXPECT_EQ(DB_IsNationalTeam(36), 0);
    EXPECT_EQ(DB_IsNationalTeam(23), 2);
    EXPECT_EQ(DB_GetRosterSlotPlayer(23, 0), 460);
    EXPECT_EQ(DB_GetRosterSlotPosition(23, 18), 5);
    EXPECT_EQ(DB_GetRosterSlotPlayer(23, 25), DB_NOPLAYER);
    EXPECT_EQ(DB_IsRosterSlotActive(23, 3), 0);
    EXPECT_EQ(DB_GetPlayerTeam(460), 23);
    // DB_PLAYERS is one past the last player id. Out-of-range ids, teams and slots give a "none"
    // value or a null pointer.
    EXPECT_EQ(DB_GetPlayerTeam(DB_PLAYERS), DB_TEAM_NONE);
    EXPECT_EQ(DB_GetRawTeam(56), nullptr);
    EXPECT_EQ(DB_GetRosterSlot(0, 40), nullptr);
    EXPECT_EQ(DB_CountPlayers(23, 5), 2);
    EXPECT_EQ(DB_TableCount(DBKEY_PLAYERS), 1413);
    // With a league loaded, a key without a table counts -1; after a refused scan the answer is -2
    // instead.
    EXPECT_EQ(DB_TableCount(3), -1);
    EXPECT_EQ(gDbTables.leagueSettings, nullptr); // dropped outside the league modes
    uint32_t* slot = DB_GetRosterSlot(23, 0);
    ASSERT_NE(slot, nullptr);
    // A slot without a position names no player whatever its id bits hold.
    uint32_t keep = DB_Get32(slot);
    // Bits 12-14 of the slot word are the position; clearing them alone leaves the id bits in
    // place.
    DB_Put32(slot, 0, keep & ~(7u << 12));
    EXPECT_EQ(DB_GetRosterSlotPlayer(23, 0), DB_NOPLAYER);
    // Put back before the save below, or the emptied slot would go into the file.
    DB_Put32(slot, 0, keep);

    // Team 58 sets the career flag; another team leaves it.
    EXPECT_EQ(DB_HasCareerFlag(460), 2);
    EXPECT_EQ(DB_SetPlayerTeam(460, DB_TEAM_CREATEDFLAG), 0);
    EXPECT_EQ(DB_HasCareerFlag(460), 0);
    EXPECT_EQ(DB_SetPlayerTeam(460, 7), 0);
    EXPECT_EQ(DB_HasCareerFlag(460), 0);
    // Team 70 is refused with 2 and changes nothing: the player is still on team 7 after the
    // reopen.
    EXPECT_EQ(DB_SetPlayerTeam(460, 70), 2);
    DB_Put16(DB_GetTeamRecord(7, 1), 2, 11); // seven's season wins
    ASSERT_EQ(DB_SaveLeague(), 0);
    EXPECT_EQ(bytes_of(base).size(), original.size()); // every table kept its size: written in place

    reopen();
    EXPECT_EQ(DB_GetPlayerTeam(460), 7);
    EXPECT_EQ(DB_HasCareerFlag(460), 0);
    EXPECT_EQ(DB_Get16(DB_GetTeamRecord(7, 1), 2), 11);
    // The record comes back in a block of its own, which the caller must free.
    void* rec = DB_ReadRecord(DBKEY_PLAYERS, 460, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(DB_Get32(rec) & 0xFFF, 460u);
    MEM_free(rec);
    EXPECT_EQ(DB_ReadRecord(DBKEY_EXHIBITION, 0, nullptr), nullptr);
    EXPECT_EQ(DB_ReadRecord(DBKEY_PLAYERS, 2000, nullptr), nullptr); // past the table
}

TEST_F(League, SavedLeaguesByNameAndSlotAndTheBaseOnlyExhibition) {
    Bytes saved = original;
    // The league name is the 32 bytes at 16. Without clearing them first, the tail of the longer
    // old name would stay and the result would read "MY LEAGUEEAGUE".
    std::memset(saved.data() + 16, 0, 32);
    std::memcpy(saved.data() + 16, "MY LEAGUE", 9);
    put_bytes(dir + "/DB/krvlg003.dbf", saved);
    put_bytes(dir + "/DB/krvlg100.dbf", Bytes(10, 1));  // a leftover temporary file: ignored
    put_bytes(dir + "/DB/krvlgabc.dbf", Bytes(10, 1));  // no slot: ignored
    Bytes bad = saved;
    // Byte 6 belongs to the header's version, so the rest of this file is still a well-formed
    // league.
    bad[6] = 37;
    put_bytes(dir + "/DB/krvlg004.dbf", bad); // another version: skipped, the rest scans
    testing::internal::CaptureStderr();
    ASSERT_EQ(DB_ScanLeagues(), 0);
    testing::internal::GetCapturedStderr();
    const char* name = nullptr;
    int slot = 0;
    // Name and slot are both input and output. A null name with slot 0 finds the base league and
    // fills in its name; a given name with slot 0 searches by name, so "MY LEAGUE" comes back as
    // slot 3.
    ASSERT_EQ(DB_FindLeague(&name, &slot), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_STREQ(name, "KREVONA LEAGUE");
    name = "MY LEAGUE";
    slot = 0;
    ASSERT_EQ(DB_FindLeague(&name, &slot), 0);
    EXPECT_EQ(slot, 3);
    // A slot whose league has another name answers 1; a slot without a usable league answers 2, as
    // slot 4 does because the scan skipped its file.
    slot = 3;
    name = "OTHER";
    EXPECT_EQ(DB_FindLeague(&name, &slot), 1);
    slot = 4;
    name = nullptr;
    EXPECT_EQ(DB_FindLeague(&name, &slot), 2);

    ASSERT_EQ(DB_SelectLeague("MY LEAGUE", 0), 0);
    int current = -1;
    EXPECT_STREQ(DB_CurrentHeader(&current), "MY LEAGUE");
    EXPECT_EQ(current, 3);
    Bytes ex(148, 0);
    ex[140] = 9;
    // The exhibition record goes to the base league even while slot 3 is selected, and the
    // selection is slot 3 again afterwards. Loading it below keeps the selection too.
    ASSERT_EQ(DB_WriteTable(DBKEY_EXHIBITION, ex.data(), 148, 1), 0);
    EXPECT_EQ(DB_CurrentSlot(), 3);
    EXPECT_EQ(bytes_of(dir + "/DB/krvlg003.dbf"), saved); // the saved league is untouched
    ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
    EXPECT_EQ(gExhibitionSettings[140], 9);
    EXPECT_EQ(DB_CurrentSlot(), 3);
}

// A table that grows moves every later one; their contents stay.
TEST_F(League, GrowingATableMovesTheLaterOnes) {
    open(5);
    int size = 0, count = 0;
    uint8_t* trades = static_cast<uint8_t*>(DB_ReadTableNamed(DBKEY_TRADES, &size, &count, "t"));
    ASSERT_NE(trades, nullptr);
    trades[100] = 0x5A;
    // Same size and count as before, so this write moves nothing; the changed byte is a marker to
    // look for once the tables have moved.
    ASSERT_EQ(DB_WriteTable(DBKEY_TRADES, trades, size, count), 0);
    int games = gDbTables.seasonGameCount;
    ASSERT_GT(games, 0);
    // Three extra games of 8 bytes each account for the 24 bytes the file must grow by.
    Bytes more(size_t(games + 3) * 8, 0);
    std::memcpy(more.data(), gDbTables.seasonGames, size_t(games) * 8);
    // Marks the first added record, index games, which the reopened table must show at byte games
    // * 8.
    more[size_t(games) * 8] = 7;
    ASSERT_EQ(DB_WriteTable(DBKEY_SEASONGAMES, more.data(), int(more.size()), games + 3), 0);
    Bytes now = bytes_of(base);
    EXPECT_EQ(now.size(), original.size() + 24);
    // The first word of the header is the file's size and has to follow the growth.
    EXPECT_EQ(DB_Get32(now.data()), uint32_t(now.size()));
    // A rewrite goes through this temporary file, which must not remain once it has succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir + "/DB/krvlg100.dbf"));
    reopen(5);
    EXPECT_EQ(gDbTables.seasonGameCount, games + 3);
    EXPECT_EQ(gDbTables.seasonGames[games * 8], 7);
    EXPECT_EQ(gDbTables.trades[100], 0x5A);
    EXPECT_STREQ(DB_GetTeamText(23, 0), "Coldspring");
    MEM_free(trades);
}

// A rewrite stopped after any of its writes (as a crash would stop it)
// leaves the league file whole; the next rewrite goes through.
TEST_F(League, InterruptedRewriteLeavesTheLeagueWhole) {
    open(5);
    int games = gDbTables.seasonGameCount;
    // One game fewer changes the table's size, which forces a full rewrite instead of a write in
    // place. The bytes are copied out first because reopen() in the loop replaces the loaded
    // tables.
    Bytes fewer(size_t(games - 1) * 8);
    std::memcpy(fewer.data(), gDbTables.seasonGames, fewer.size());
    int writes = 0;
    // Allows 0 writes, then 1, then 2 and so on, so the rewrite is stopped once at each possible
    // point. The first limit that lets it finish is the number of writes it needs.
    for (int limit = 0;; ++limit) {
        SCOPED_TRACE(limit);
        DB_SetWriteLimit(limit);
        int r = DB_WriteTable(DBKEY_SEASONGAMES, fewer.data(), int(fewer.size()), games - 1);
        // Lifted at once, so that a failed check below can't leave the limit on.
        DB_SetWriteLimit(-1);
        if (r == 0) {
            writes = limit;
            break;
        }
        ASSERT_EQ(r, 2);
        // Byte for byte the old file: a stopped rewrite may not have touched it at all.
        EXPECT_EQ(bytes_of(base), original);
        reopen(5);
        EXPECT_EQ(gDbTables.seasonGameCount, games);
        // Ends the loop if the rewrite never succeeds, whatever the limit.
        ASSERT_LT(limit, 40);
    }
    EXPECT_GE(writes, 3); // header, directory, tables
    reopen(5);
    EXPECT_EQ(gDbTables.seasonGameCount, games - 1);
}

TEST_F(League, ShortOrLyingFilesAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes cut(original.begin(), original.begin() + 1000);
    // The directory starts at byte 48, right after the header, and its entries are 32 bytes long
    // with the table's offset at +16. So 48 + 16 is the first table's offset and 48 + 32 + 16 the
    // second's.
    Bytes lying = original;
    DB_Put32(lying.data(), 48 + 16, 5000000); // the first table's offset past the end
    Bytes gap = original;
    // The second table now claims to start 4 bytes late, which leaves a hole behind the first.
    DB_Put32(gap.data(), 48 + 32 + 16, DB_Get32(gap.data(), 48 + 32 + 16) + 4);
    Bytes records = original;
    DB_Put32(records.data(), 48 + 12, 100); // raw teams of 100 bytes
    Bytes many = original;
    DB_Put32(many.data(), 8, 21);
    const Case cases[] = {
        {"cut", cut}, {"lying", lying}, {"gap", gap}, {"records", records}, {"many", many}, {"tiny", Bytes(20, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(base, c.bytes);
        // Forgets the previous case, so that the scan and the two checks after it depend on this
        // file alone.
        DB_ReleaseAll();
        testing::internal::CaptureStderr();
        EXPECT_EQ(DB_ScanLeagues(), 2);
        std::string err = testing::internal::GetCapturedStderr();
        // Named by the file read, never by its drive-letter game path.
        EXPECT_NE(err.find("league file " + std::string(stdfs::canonical(base).string()) + " "), std::string::npos)
            << err;
        EXPECT_EQ(err.find("C:\\"), std::string::npos) << err;
        EXPECT_EQ(DB_TableCount(0), -2);
        EXPECT_EQ(DB_OpenLeague(), 2);
    }
}

TEST_F(League, EffectiveRatings) {
    open();
    int skater = 460, goalie = 478; // team 23: slot 0 a centre, slot 18 a goalie
    // Position 5 is the goalie, and it decides which layout of rating fields applies; the bool
    // passed to DB_SetRatingField must agree with it.
    ASSERT_EQ(DB_GetPlayerPosition(DB_GetPlayerRecord(goalie)), 5);
    uint8_t* r = DB_GetRatingRecord(skater);
    uint8_t* g = DB_GetRatingRecord(goalie);
    ASSERT_TRUE(r && g);
    // Known fields: skater type 0 = 40 (w0 bit 20), type 8 = 30 (w1 bit 0); goalie type 4 = 45 (w3 bit 12).
    DB_SetRatingField(r, false, 0, 40);
    DB_SetRatingField(r, false, 8, 30);
    // 63 is the most a 6-bit field holds, well over 50, so the effect of the clamp shows.
    DB_SetRatingField(r, false, 3, 63);
    DB_SetRatingField(g, true, 4, 45);
    DB_SetRatingField(g, true, 2, 20);
    // Trends A=idx 7 (18), B=idx 0 (-9), C=idx 5 (9), D=idx 3 (6).
    auto career = [](int p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        uint8_t* w = DB_GetCareer(p);
        // Keeps the low 7 bits and writes the four trend indexes at bits 18, 21, 24 and 27, 3 bits
        // apart. The other bits become 0.
        DB_Put32(w, 0, (DB_Get32(w) & 0x7F) | a << 18 | b << 21 | c << 24 | d << 27);
    };
    career(skater, 7, 0, 5, 3);
    career(goalie, 7, 0, 5, 3);
    // The condition code sits from bit 9 of the player's 4-byte injury word; the whole word is
    // overwritten.
    auto injure = [](int p, uint32_t code) { DB_Put32(gDbTables.injuries, 4 * p, code << 9); };
    struct Case {
        // Kind 0 is the stored rating and kind 1 adds the trends; the higher kinds also take in
        // the condition code or a bonus or penalty of 10. Clamp 1 caps the result at 50.
        int player, type, kind, clamp, code, value;
    };
    // Traced for goalie type 2, kind 5, code 9: 20 stored plus trend A's 18 is 38, less 10 for the
    // kind and 10 for the condition is 18. For skater type 0 the weighted trends sum to 90 - 54 +
    // 18 + 6 = 60, and the integer division by 14 gives 4.
    const Case cases[] = {
        {skater, 0, 0, 0, 0, 40},
        {skater, 3, 0, 0, 0, 63},                                   // raw: 0-63
        {skater, 3, 0, 1, 0, 50},                                   // clamped
        {skater, 0, 1, 0, 0, 40 + (5 * 18 + 6 * -9 + 2 * 9 + 6) / 14}, // 40 + 60/14 = 44
        {skater, 8, 1, 0, 0, 30 + 18},                              // type 8 takes A
        {skater, 0, 2, 0, 1, 44 - 10},                              // condition 1
        {skater, 8, 2, 0, 1, 48},                                   // type 8 is spared
        {skater, 0, 3, 0, 7, 54},                                   // condition 7 adds 10
        {skater, 0, 3, 1, 7, 50},
        {goalie, 4, 1, 0, 0, 45 + 9},                               // goalie type 4 takes C
        {goalie, 4, 3, 0, 9, 54},                                   // spared by code 9
        {goalie, 4, 4, 0, 0, 54},                                   // and by kinds 4 and 5
        {goalie, 2, 4, 0, 0, 20 + 18 + 10},
        {goalie, 2, 5, 0, 9, 20 + 18 - 10 - 10},
        {goalie, 2, 5, 1, 9, 18},
        {goalie, 15, 1, 0, 0, 0},                                   // goalies have 15 types
    };
    for (const Case& c : cases) {
        // The rating reads the code from the injury table, not from an argument, so it is set for
        // every case; code 0 also clears the one before.
        injure(c.player, uint32_t(c.code));
        EXPECT_EQ(DB_GetPlayerRating(c.player, c.type, c.kind, c.clamp), c.value)
            << c.player << " type " << c.type << " kind " << c.kind << " code " << c.code;
    }
}

TEST_F(League, FreePoolPreparation) {
    open();
    DB_PreparePool(0);
    int pooled = 0;
    for (int p = 0; p < DB_PLAYERS; ++p)
        pooled += DB_GetPlayerTeam(p) == DB_TEAM_FREE && DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == 5;
    EXPECT_GE(pooled, 60);
    // Teams 0 to 29 lose their rosters to the pool; the national and custom teams checked below
    // keep theirs.
    for (int t = 0; t < 30; ++t) EXPECT_EQ(DB_GetRosterSlotPlayer(t, 0), DB_NOPLAYER) << t;
    EXPECT_EQ(DB_GetRoster(3)[12], 0xFF);
    EXPECT_NE(DB_GetRosterSlotPlayer(36, 0), DB_NOPLAYER); // national rosters stay
    EXPECT_NE(DB_GetRosterSlotPlayer(54, 0), DB_NOPLAYER);

    // A database short of goalies: the search ends instead of going round for ever.
    reopen();
    // Turns the goalies above id 100 into position 1, which leaves too few to reach the 60 found
    // above.
    for (int p = 0; p <= DB_POOLEND; ++p) {
        uint8_t* rec = DB_GetPlayerRecord(p);
        if (DB_GetPlayerPosition(rec) == 5 && p > 100) DB_Put32(rec, 0, (DB_Get32(rec) & ~(7u << 12)) | 1u << 12);
    }
    DB_PreparePool(0);
    pooled = 0;
    for (int p = 0; p < DB_PLAYERS; ++p)
        pooled += DB_GetPlayerTeam(p) == DB_TEAM_FREE && DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == 5;
    EXPECT_LT(pooled, 60);
}

TEST_F(League, ResetRostersFromTheInstalledBase) {
    open();
    // These three changes are made in memory only, so the file still has the built rosters for the
    // reset to read.
    DB_ClearRoster(23);
    DB_SetPlayerTeam(5, 40);
    DB_Put32(DB_GetRosterSlot(54, 0), 0, 1234);
    DB_ResetRosters();
    EXPECT_EQ(DB_GetRosterSlotPlayer(23, 0), 460);
    // A player's team is set again to match the restored rosters: player 5 returns from team 40 to
    // team 0.
    EXPECT_EQ(DB_GetPlayerTeam(5), 0);
    EXPECT_EQ(DB_Get32(DB_GetRosterSlot(54, 0)), 1234u); // the custom rosters are kept
    EXPECT_EQ(DB_GetPlayerTeam(700), DB_TEAM_NONE);      // not on a roster
}

// Reads the record by byte offset instead of by member, so a shift in its layout fails here. The
// second team's block starts at 1640, and the low 6 bits of a block's first word are the team.
void expect_setup_basics(const GameSetupRecord& s, int mode, int home, int away) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_EQ(DB_Get16(b, 3312), GAMESETUP_VERSION);
    EXPECT_EQ(b[3363], mode);
    EXPECT_EQ(b[3397], home);
    EXPECT_EQ(b[3398], away);
    EXPECT_EQ(b[3362], 1);
    EXPECT_EQ(DB_Get32(b, 3456), 11u);
    EXPECT_EQ(DB_Get32(b, 3460), 11u);
    EXPECT_EQ(DB_Get32(b, 0) & 0x3F, uint32_t(home));
    EXPECT_EQ(DB_Get32(b, 1640) & 0x3F, uint32_t(away));
    float crowd;
    std::memcpy(&crowd, b + 3388, 4);
    EXPECT_GE(crowd, 0.4f);
    EXPECT_LE(crowd, 1.0f);
}

TEST_F(League, ExhibitionSetupIsIdenticalForAFixedSeed) {
    open();
    ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
    gGameSettings.gameMode = 2;
    // A non-zero fixed seed is stored in the record, at 3364. It is global, so it goes back to 0
    // after the two builds.
    gFixedSeed = 1234;
    // Static storage starts zeroed, so bytes that the build leaves alone, padding included,
    // compare equal too.
    static GameSetupRecord a, b;
    MATH_srand(77);
    MakeGameSetup(&a);
    // The generator has to restart from the same point, since the first build may have advanced
    // it.
    MATH_srand(77);
    MakeGameSetup(&b);
    gFixedSeed = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    expect_setup_basics(a, 2, 23, 7);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(&a);
    EXPECT_EQ(DB_Get32(r, 3364), 1234u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 8), "COLDSPRING");
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 36), "BOBCATS");
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 1640 + 8), "GREYHAVEN");
    // Overtime kind: the default rules' (overtime, then a shootout).
    EXPECT_EQ(GAMESETUP_OvertimeKind(&a), 3);
    // 18 skaters then 2 goalies, names upper-cased, ratings effective (at most 50).
    for (int e = 0; e < 20; ++e) {
        const SetupPlayerEntry& en = a.team[0].entries[e];
        int pos = int((DB_Get32(en.player) >> 12) & 7);
        EXPECT_EQ(pos == 5, e >= 18) << e;
        char upper[16];
        // The low 12 bits of the entry's first word are the player id, which leads back to the
        // database record; the name is at byte 28 in both.
        TXT_CopyUpperName(upper, reinterpret_cast<const char*>(DB_GetPlayerRecord(int(DB_Get32(en.player) & 0xFFF)) + 28));
        EXPECT_STREQ(reinterpret_cast<const char*>(en.player + 28), upper);
        EXPECT_LE(DB_RatingField(en.rating, pos == 5, 0), 50);
    }
    // The line-up names entries: the roster's goalie slot 18 is entry 18.
    EXPECT_EQ(a.team[0].lineup[52], 18);
    EXPECT_EQ(a.team[0].lineup[0], 0);
    EXPECT_EQ(a.team[0].lineup[63], 0xFF);
    // The date is today's day number.
    int y, m, d;
    DB_DateFromDay(a.date, &y, &m, &d); // a 16-bit day number, read unsigned
    EXPECT_GE(y, 2024);

    // Run once on its own and once more after the setup is in place; the values checked below are
    // those of the second call.
    GAMESETUP_ClearLineState(&gGameSetup);
    gGameSetup.setup = a;
    GAMESETUP_ClearLineState(&gGameSetup);
    // lineState begins at 3656 of the whole record. The two arrays at 3848 and 4248 are 400 bytes
    // apart, 20 entries of 20 bytes, so entry 18 of the first is at 192 + 360 = 552.
    EXPECT_EQ(gGameSetup.lineState[3848 - 3656 + 20 * 18], 1);
    EXPECT_EQ(gGameSetup.lineState[4248 - 3656 + 20 * 18 + 1], 1);
}

TEST_F(League, SameTeamBothSidesGetsSuffixesWithinTheirFields) {
    open();
    ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
    // Bytes 140 and 141 are the home and away team.
    gExhibitionSettings[140] = gExhibitionSettings[141] = 23;
    gGameSettings.gameMode = 2;
    static GameSetupRecord s;
    MakeGameSetup(&s);
    EXPECT_STREQ(s.team[0].city, "COLDSPRING(H)");
    EXPECT_STREQ(s.team[1].city, "COLDSPRING(A)");
    EXPECT_STREQ(s.team[0].name, "BOBCATS"); // no room in the 8-byte field: left whole
    EXPECT_STREQ(s.team[0].shortName, "COLDSPRING(H)");
    EXPECT_STREQ(s.team[0].text3, "COLDSPRING ARENA"); // text 3 gets none
    // Refreshing a loaded record keeps one suffix each.
    GAMESETUP_Refresh(&s);
    EXPECT_STREQ(s.team[0].city, "COLDSPRING(H)");
    // A national team at home: overtime kind 3.
    gExhibitionSettings[140] = 40;
    MakeGameSetup(&s);
    EXPECT_EQ(GAMESETUP_OvertimeKind(&s), 3);
    // Team against itself without a crowd.
    gGameSettings.gameMode = 4;
    // In mode 4 one team, read from bit 14 up of the word at 144, plays both sides.
    DB_Put32(gExhibitionSettings, 144, 12u << 14);
    MakeGameSetup(&s);
    EXPECT_EQ(s.homeTeam, 12);
    EXPECT_EQ(s.awayTeam, 12);
    EXPECT_EQ(s.crowd, 0.0f);
}

TEST_F(League, LeagueModeSetup) {
    open(5);
    ASSERT_NE(gDbTables.leagueSettings, nullptr);
    ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
    static GameSetupRecord s;
    MakeGameSetup(&s);
    // The league's current game: its places in the team list (place p is team p - 1 here).
    const uint8_t* ls = gDbTables.leagueSettings;
    // Places count from 1 and the team list starts at byte 55, so place 1 reads byte 55, which
    // holds team 0 in the built league.
    int home = ls[55 + ls[9120] - 1], away = ls[55 + ls[9121] - 1];
    EXPECT_EQ(home, ls[9120] - 1);
    expect_setup_basics(s, 5, home, away);
    EXPECT_EQ(s.date, DB_DayNumber(2026, 10, 16));
    EXPECT_STREQ(s.leagueName, "KREVONA LEAGUE");
    EXPECT_EQ(s.playoffRound, 1);
    EXPECT_EQ(s.byte3394, home); // no team at +9719: the home team
    EXPECT_EQ(GAMESETUP_OvertimeKind(&s), 3); // the default rules'
}

TEST(SetupRules, CrowdFactorOfAnEmptyArenaAndDayNumbers) {
    EXPECT_EQ(DB_DayNumber(1900, 1, 1), 0);
    EXPECT_EQ(DB_DayNumber(1900, 3, 1), 60); // 1900 counts as a leap year here
    EXPECT_EQ(DB_DayNumber(1901, 1, 1), 366);
    // Samples every seventh day to the end of 2100 and takes it to a date and back, crossing month
    // ends and leap years.
    for (int day = 0; day < DB_DayNumber(2100, 12, 31); day += 7) {
        int y, m, d;
        DB_DateFromDay(day, &y, &m, &d);
        ASSERT_EQ(DB_DayNumber(y, m, d), day) << y << "-" << m << "-" << d;
    }
    int y, m, d;
    DB_DateFromDay(DB_DayNumber(2024, 2, 29), &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    gGameSettings.language = 3;
    EXPECT_STREQ(GAMESETUP_SideSuffix(0), "(K)");
    EXPECT_STREQ(GAMESETUP_SideSuffix(1), "(V)");
    // No fixture surrounds this test, so the global language must be put back by hand.
    gGameSettings.language = 0;
}

TEST_F(League, SavedFileHeaders) {
    put_bytes(dir + "/USER/KRV2K105.GAM", mkdata::make_saved_header("GAME"));
    put_bytes(dir + "/USER/KRV2K001.HLT", mkdata::make_saved_header("HLIT"));
    put_bytes(dir + "/USER/KRV2K106.GAM", mkdata::make_saved_header("GAME", 525));
    // Twenty bytes are fewer than the 48 of a header, so the read comes up short.
    put_bytes(dir + "/USER/KRV2K107.GAM", Bytes(20, 0));
    uint8_t h[48];
    EXPECT_EQ(GAMESETUP_ReadFileHeader("USER\\KRV2K105.GAM", h), GAMESETUP_TAG_GAME);
    EXPECT_NE(DB_Get32(h, 44), 0u); // the file's time
    EXPECT_EQ(GAMESETUP_ReadFileHeader("USER\\KRV2K001.HLT", h), GAMESETUP_TAG_HLIT);
    // A tag of 0 means refused: the right "GAME" tag doesn't help a header built with 525, and a
    // short or absent file gives the same answer.
    EXPECT_EQ(GAMESETUP_ReadFileHeader("USER\\KRV2K106.GAM", h), 0u);
    EXPECT_EQ(GAMESETUP_ReadFileHeader("USER\\KRV2K107.GAM", h), 0u);
    EXPECT_EQ(GAMESETUP_ReadFileHeader("USER\\NONE.GAM", h), 0u);
}

TEST(LeagueBuilder, SameSeedSameBytes) {
    EXPECT_EQ(mkdata::make_base_league(5), mkdata::make_base_league(5));
    EXPECT_NE(mkdata::make_base_league(5), mkdata::make_base_league(6));
    Bytes f = mkdata::make_base_league();
    DbHeader h;
    DB_DecodeHeader(f.data(), &h);
    DbTableEntry dir[DB_ENTRIES];
    // The directory follows the header directly. The layout check also gets the real file size, so
    // tables running past the end would be caught.
    DB_DecodeDirectory(f.data() + DB_HEADERSIZE, dir);
    const char* why = nullptr;
    EXPECT_TRUE(DB_CheckLayout(h, dir, f.size(), &why)) << why;
    EXPECT_STREQ(h.name, "KREVONA LEAGUE");
}

// The built league has a few skaters who fight (rating 13 above its floor,
// line-up word 15 bits 22-27) and no goalie who does.
TEST(LeagueBuilder, AFewSkatersHaveAFightingTemper) {
    const auto tables = mkdata::league_tables(mkdata::LEAGUE_SEED);
    const mkdata::LeagueTable *players = nullptr, *ratings = nullptr;
    for (const auto& t : tables) {
        // These point into tables, which therefore has to outlive them.
        if (t.key == 1) players = &t;
        if (t.key == 2) ratings = &t;
    }
    ASSERT_TRUE(players && ratings);
    int skaters = 0, tempered = 0;
    for (uint32_t i = 0; i < ratings->count; ++i) {
        uint32_t kind, word;
        // Player records are 44 bytes with the position in the first word; rating records are 20
        // bytes with the temper in the last word. memcpy avoids reading a word through a byte
        // pointer.
        std::memcpy(&kind, &players->data[i * 44], 4);
        std::memcpy(&word, &ratings->data[i * 20 + 16], 4);
        const int position = int(kind >> 12 & 15), temper = int(word >> 22 & 63);
        if (position == 0) continue; // an unused record
        EXPECT_LE(temper, 8);
        if (position == 5) {
            EXPECT_EQ(temper, 0) << "goalie " << i;
            continue;
        }
        ++skaters;
        tempered += temper > 0;
    }
    // Makes sure there are enough skaters for the two ratios below to mean something.
    ASSERT_GT(skaters, 500);
    // Between a sixteenth and a fifth of the skaters must be tempered: of 800, more than 50 and
    // fewer than 160.
    EXPECT_GT(tempered * 16, skaters);
    EXPECT_LT(tempered * 5, skaters);
}

} // namespace
