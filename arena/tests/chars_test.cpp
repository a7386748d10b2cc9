// Characters: the built-in tables against the data builder's files, name
// folding, decals, held items, part slots per kind, body scales on the
// game's skeleton, the detail pools and detail values, the camera target,
// and the shadow and mirror matrices.
#include "arena/chars/charset.h"
#include "sys/tests/test_pool.h"
#include "arena/services.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/skeleton/skelfile.h"
#include "gfx/tests/gfxtest.h"
#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

TEST(CharTables, EveryPartAndDecalFileIsOneTheDataBuilderMakes) {
    EXPECT_EQ(CHAR_PartModelCount(), 157);
    std::vector<std::string> made = mkdata::player_part_files();
    std::set<std::string> files(made.begin(), made.end());
    std::set<int> parts;
    for (const CharPartRow* r = CHAR_PartModels(); r->file; ++r) {
        EXPECT_TRUE(files.count(r->file)) << r->file;
        EXPECT_GE(r->part, 0);
        EXPECT_LT(r->part, CHAR_PARTS);
        EXPECT_GE(r->level, 0);
        EXPECT_LT(r->level, CHAR_LEVELS);
        EXPECT_LT(r->lower, r->upper) << r->file;
        EXPECT_GT(r->poolSize, 0) << r->file;
        parts.insert(r->part);
    }
    for (int s = 0; s < CHAR_DECALPOOLS; ++s) EXPECT_TRUE(files.count(CHAR_DecalFile(s))) << s;
    // Every part a skater or goalie row names has a model.
    for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28,
                  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 70, 71, 72, 73, 74})
        EXPECT_TRUE(parts.count(p)) << p;
    // The standard skater levels: coarse pools larger than fine ones.
    const CharPartRow* body = CHAR_PartModels();
    EXPECT_STREQ(body[0].file, "pbody0.pli");
    EXPECT_EQ(body[0].poolSize, 50);
    EXPECT_EQ(body[5].poolSize, 15);
    EXPECT_FLOAT_EQ(body[0].lower, 1.0f);
    EXPECT_FLOAT_EQ(body[5].upper, 0.175f);
    // Finer levels have more triangles.
    mkdata::PliModelDesc coarse, fine;
    ASSERT_TRUE(mkdata::player_part_model("pbody0.pli", &coarse));
    ASSERT_TRUE(mkdata::player_part_model("pbody5.pli", &fine));
    auto prims = [](const mkdata::PliModelDesc& m) {
        size_t n = 0;
        for (const auto& g : m.groups) n += g.prims.size();
        return n;
    };
    EXPECT_GT(prims(fine), prims(coarse));
    // The posable hands carry the six pose targets.
    mkdata::PliModelDesc hand;
    ASSERT_TRUE(mkdata::player_part_model("plhandb5.pli", &hand));
    ASSERT_EQ(hand.morphs.size(), 6u);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(hand.morphs[size_t(row)].name, CHAR_HandMorphName(row));
}

TEST(CharTables, NamesFoldByLanguage) {
    struct Case {
        const char* in;
        int language;
        const char* out;
    };
    const Case cases[] = {
        {"\xC5" "berg", 0, "Aberg"},          // Western: 197 -> A
        {"M\xFC" "ller", 0, "MUller"},        // 252 -> U (capitals; upper-casing follows)
        {"\x8A" "koda", 0, "\x8A" "koda"},    // 138 is not in the Western list
        {"\x8A" "koda", 5, "Skoda"},          // Central European: 138 -> S
        {"Dvo\xF8" "\xE1" "k", 5, "DvoRAk"},  // 248 -> R, 225 -> A
        {"\xC5" "berg", 5, "Lberg"},          // 197 -> L in the Central European list
        {"Plain", 5, "Plain"},
    };
    for (const Case& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "%s", c.in);
        CHAR_FoldName(name, c.language);
        EXPECT_STREQ(name, c.out) << c.in << " " << c.language;
    }
}

TEST(CharTables, DecalsForOneAndTwoDigitNumbers) {
    const DecalPlan seven = CHAR_PlanDecals(7, 0);
    EXPECT_EQ(std::vector<int>(seven.pool, seven.pool + 6), (std::vector<int>{0, 2, 4, 6, 8, -1}));
    EXPECT_EQ(seven.digit1, 7);
    EXPECT_EQ(seven.digit2, -1);
    const DecalPlan seventeen = CHAR_PlanDecals(17, KINDW_CAPTAIN);
    EXPECT_EQ(std::vector<int>(seventeen.pool, seventeen.pool + 6), (std::vector<int>{1, 3, 5, 7, 8, 9}));
    EXPECT_EQ(seventeen.digit1, 1); // "NUM1" the tens
    EXPECT_EQ(seventeen.digit2, 7);
    EXPECT_EQ(CHAR_PlanDecals(10, KINDW_ASSISTANT).pool[5], 10);
    EXPECT_EQ(CHAR_PlanDecals(10, 0).digit2, 0);
}

TEST(CharTables, NamePlateLettersCentreWithGaps) {
    int xs[16];
    ASSERT_EQ(CHAR_NamePlateLayout("ABC", xs), 3);
    EXPECT_EQ(std::vector<int>(xs, xs + 3), (std::vector<int>{104, 120, 136}));
    ASSERT_EQ(CHAR_NamePlateLayout("O'NE", xs), 4);
    EXPECT_EQ(std::vector<int>(xs, xs + 4), (std::vector<int>{96, -1, 128, 144}));
    // At most 16 letters are counted.
    ASSERT_EQ(CHAR_NamePlateLayout("ABCDEFGHIJKLMNOPQRS", xs), 16);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[15], 240);
}

class CharacterSlots : public ::testing::Test {
  protected:
    void SetUp() override { c_.Bind(&set_, 4); }
    void roster(uint32_t kindWord, const char* name = "Player") {
        RosterEntry e{};
        // A long name fills all 20 bytes, unterminated.
        std::memcpy(e.name, name, std::min(sizeof e.name, std::strlen(name)));
        e.number = 17;
        e.widthScale = 1.0f;
        e.kindWord = kindWord;
        e.height = 1.0f;
        c_.InitFromRoster(e, nullptr, nullptr);
        c_.SetDisplayMode(2);
    }
    std::vector<int> slots() const { return std::vector<int>(c_.m_part, c_.m_part + CHAR_SLOTS); }
    CCharacterSet set_;
    CCharacter c_;
};

TEST_F(CharacterSlots, EachKindFillsItsSlots) {
    struct Case {
        uint32_t kind;
        std::vector<int> slots;
        int head;
        bool stick;
    };
    //             body legs lh  rh  lg  rg  lp  rp  hair helm cap cage foam visr stk shd ref ssh srf lhi rhi lbl rbl
    const Case cases[] = {
        {KIND_SKATER, {0, 1, 27, 28, 3, 4, 29, 30, 5, 6, 74, -1, 7, -1, 32, 8, 9, 33, 34, -1, -1, 70, 71}, 1, true},
        {KIND_SKATER | KINDW_LEFTHANDED | KINDW_VISOR | KINDW_LEGSOUT,
         {0, 2, 27, 28, 3, 4, 29, 30, 5, 6, 74, -1, 7, 10, 31, 8, 9, 33, 34, -1, -1, 70, 71}, 1, true},
        {KIND_GOALIE, {11, 12, 27, 28, 15, 14, 29, 30, 17, 18, 74, 20, 22, -1, 35, 24, 25, 37, 38, -1, -1, -1, -1}, 1, true},
        {KIND_GOALIE | KINDW_LEFTHANDED | KINDW_HELMET2 | KINDW_NECKGUARD,
         {11, 12, 27, 28, 13, 16, 29, 30, 17, 19, 74, 21, 23, 26, 36, 24, 25, 37, 38, -1, -1, -1, -1}, 1, true},
        {KIND_REFEREE | 2u << 4,
         {39, 41, 112, 113, -1, -1, 114, 115, 40, 40, -1, -1, -1, -1, -1, 8, 43, -1, -1, -1, -1, 72, 73}, 1, false},
        {KIND_TRAINER | 5u << 4,
         {49, 51, 112, 113, -1, -1, 114, 115, 50, 50, -1, -1, -1, -1, -1, 8, 53, -1, -1, -1, -1, -1, -1}, 0, false},
    };
    for (const Case& k : cases) {
        roster(k.kind);
        EXPECT_EQ(slots(), k.slots) << std::hex << k.kind;
        EXPECT_EQ(int((c_.m_state & CST_HEADMASK) >> 22), k.head) << std::hex << k.kind;
        EXPECT_EQ((c_.m_state & CST_STICK) != 0, k.stick) << std::hex << k.kind;
    }
}

TEST_F(CharacterSlots, RosterNamesAreFoldedCutAndUpperCased) {
    roster(KIND_SKATER, "\xC5" "kesson-Lindqvist-Bergman");
    EXPECT_STREQ(c_.m_name, "AKESSON-LINDQVIST-B");
    EXPECT_EQ(c_.m_number, 17);
    EXPECT_EQ(c_.m_team, 0);
    roster(KIND_SKATER | 1u << 4);
    EXPECT_EQ(c_.m_team, 1);
    EXPECT_EQ(c_.m_teamIndex, 0);
    roster(KIND_SKATER | 1u << 4);
    EXPECT_EQ(c_.m_teamIndex, 1);
}

// The "Language ID" setting chooses the lists: Czech folds the Central
// European bytes, any other language leaves them.
TEST_F(CharacterSlots, RosterNamesFoldByTheLanguageSetting) {
    const int32_t saved = gGameSettings.language;
    struct Case {
        int language;
        const char* out;
    };
    for (const Case& k : {Case{5, "SKODA DVORAK"}, Case{0, "\x8AKODA DVOOAK"}}) {
        gGameSettings.language = k.language;
        roster(KIND_SKATER, "\x8A" "koda Dvo\xF8\xE1k");
        EXPECT_STREQ(c_.m_name, k.out) << k.language;
    }
    gGameSettings.language = saved;
}

TEST_F(CharacterSlots, DisplayModesThreeAndOneLeaveSlotsAlone) {
    roster(KIND_SKATER);
    const std::vector<int> before = slots();
    c_.m_kind = KIND_GOALIE;
    c_.SetDisplayMode(3); // not yet placed: nothing changes
    EXPECT_EQ(slots(), before);
    c_.SetDisplayMode(1); // out of the scene: nodes given back, slots kept
    EXPECT_EQ(slots(), before);
    EXPECT_EQ(c_.GetDisplayMode(), 1);
    c_.m_needsPose = 0;
    c_.SetDisplayMode(2);
    EXPECT_EQ(c_.m_needsPose, 1);
    EXPECT_EQ(c_.m_part[SLOT_BODY], 11);
}

TEST_F(CharacterSlots, HeldItemsSetPartsAndPoses) {
    roster(KIND_SKATER);
    struct Case {
        int side, item, part, pose;
        bool held;
    };
    const Case cases[] = {
        {0, 1, 57, 0, true},  {1, 1, 61, 0, true},    {0, 2, 64, 2, true},  {1, 4, 62, 0, true},
        {0, 5, 60, 0, true},  {1, 5, -1, 0, true},    {0, 6, 65, -1, true}, {1, 7, 68, -1, true},
        {0, 8, -1, 0, true},  {1, 8, 69, 0, true},    {0, 11, 105, 1, true}, {1, 14, 111, -1, true},
        {0, 0, -1, -1, false}, {1, 15, -1, -1, false},
    };
    for (const Case& k : cases) {
        c_.SetHeldItem(k.side, k.item);
        EXPECT_EQ(c_.m_part[k.side ? SLOT_RHELD : SLOT_LHELD], k.part) << k.side << " " << k.item;
        EXPECT_EQ(c_.m_hand[2 + k.side], k.pose) << k.side << " " << k.item;
        EXPECT_EQ((c_.m_state & (k.side ? CST_RHELD : CST_LHELD)) != 0, k.held) << k.side << " " << k.item;
    }
}

// Body scales by bone kind: the game's skeleton, its leg bones made aimed
// (kind 3) as a skeleton with stretching legs has them. A skater's legs
// take the height; a goalie's lower legs stay uniform, his upper legs not.
TEST_F(CharacterSlots, AimedLegsStretchButNotAGoaliesLowerLegs) {
    TEST_MemPool(); // once a process: the skeleton file's heap
    const mkdata::Bytes bytes = mkdata::write_4db(mkdata::character_skeleton());
    PliSkeletonFile* file = PLI_ReadSkeleton(bytes.data(), int(bytes.size()), "test.4db");
    ASSERT_NE(file, nullptr);
    for (const char* leg : {"luleg", "llleg", "ruleg", "rlleg"}) {
        const int b = PLI_FindBone(file, leg);
        ASSERT_GE(b, 0) << leg;
        file->bone[size_t(b)].type = 3;
    }
    {
        CPliSkeleton skeleton(file); // takes the file
        CPliSkeletonInstance instance(&skeleton, PLISK_SCALES, 0);
        const float w = 1.1f, H = w * ((1.5f - 0.75f) * 0.28f + 0.99f);
        struct Case {
            uint32_t kind;
            const char* bone;
            float x, y, z;
        };
        const Case cases[] = {
            {KIND_SKATER, "luleg", w, H, H},  {KIND_SKATER, "llleg", w, H, H},  {KIND_SKATER, "rlleg", w, H, H},
            {KIND_GOALIE, "luleg", w, H, H},  {KIND_GOALIE, "llleg", w, w, w},  {KIND_GOALIE, "rlleg", w, w, w},
            {KIND_GOALIE, "ltorso", w, 0.975f * H, H}, {KIND_GOALIE, "stick", w, w, w}, {KIND_SKATER, "lhand", w, w, w},
        };
        for (const Case& k : cases) {
            RosterEntry e{};
            e.number = 30;
            e.widthScale = e.height = 1.0f;
            e.kindWord = k.kind;
            c_.InitFromRoster(e, nullptr, &instance);
            c_.ApplyBodyScale(w, 1.5f);
            const CVector3 got = instance.GetBoneScale(PLI_FindBone(file, k.bone));
            EXPECT_FLOAT_EQ(got.x, k.x) << k.kind << " " << k.bone;
            EXPECT_FLOAT_EQ(got.y, k.y) << k.kind << " " << k.bone;
            EXPECT_FLOAT_EQ(got.z, k.z) << k.kind << " " << k.bone;
        }
        c_.InitFromRoster(RosterEntry{}, nullptr, nullptr);
    } // the skeleton frees its file
}

TEST(CharPools, ACoarserFreeLevelOrNone) {
    CPartLodTable t;
    t.Create(CHAR_PARTS, 16);
    t.SetLevels(0, 3);
    const float lo[3] = {1.0f, 0.6f, -1e6f}, hi[3] = {1e6f, 1.0f, 0.6f};
    for (int l = 0; l < 3; ++l) t.SetRange(0, l, lo[l], hi[l]);
    ASSERT_TRUE(t.AddInstance(0, 0, nullptr));
    ASSERT_TRUE(t.AddInstance(0, 2, nullptr));
    t.ReturnAll();
    // The finest level (2) has one instance: the second character gets the
    // next coarser level with a free one (1 has none, so 0), the third none.
    PartNode* a = t.Take(0, 0.3f, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->level->index, 2);
    PartNode* b = t.Take(0, 0.3f, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->level->index, 0);
    EXPECT_EQ(t.Take(0, 0.3f, nullptr), nullptr);
    // A held node that still fits stays; one that does not is given back.
    EXPECT_EQ(t.Take(0, 0.5f, a), a);
    PartNode* moved = t.Take(0, 1.5f, a);
    EXPECT_EQ(moved, nullptr); // level 0's only node is b's
    EXPECT_EQ(t.FreeCount(0, 2), 1);
    t.GiveBack(b);
    EXPECT_EQ(t.Take(0, 5.0f, nullptr)->level->index, 0); // values clamp to 2
    // Parts outside the table, or none, give none.
    EXPECT_EQ(t.Take(-1, 0.5f, nullptr), nullptr);
    EXPECT_EQ(t.Take(116, 0.5f, nullptr), nullptr);
    EXPECT_EQ(t.Take(1, 0.5f, nullptr), nullptr); // no levels
    // The node array is never overrun.
    for (int i = 0; i < 20; ++i) t.AddInstance(0, 1, nullptr);
    EXPECT_EQ(t.NodesUsed(), 16);
}

TEST(CharDetail, QualityFloorAndForcedValues) {
    CCharacter c;
    struct Case {
        float quality, forced, depth;
        bool live, offside;
        float want;
    };
    const Case cases[] = {
        {1.0f, -1.0f, 500.0f, false, false, 0.2f},
        {0.0f, -1.0f, 500.0f, false, false, 1.0f},   // quality 0: every value 1.0
        {0.5f, -1.0f, 500.0f, false, false, 0.6f},   // 1 - 0.5 x 0.8
        {1.0f, -1.0f, 500.0f, true, false, 0.6f},    // the live-play floor
        {1.0f, 0.3f, 500.0f, true, false, 0.3f},     // a forced detail has none
        {1.0f, -1.0f, 500.0f, true, true, 1.0f},     // beyond the boards in live play
        {1.0f, -1.0f, 50000.0f, false, false, 1.0f}, // clamped
    };
    for (const Case& k : cases) {
        gCharacterSet.m_detailQuality = k.quality;
        c.m_forced = k.forced;
        EXPECT_NEAR(CHAR_DetailValue(c, k.depth, 1.0f, k.live, k.offside), k.want, 1e-6f)
            << k.quality << " " << k.forced << " " << k.live;
    }
    gCharacterSet.m_detailQuality = 1.0f;
    c.SetForcedDetail(0.25f);
    EXPECT_FLOAT_EQ(c.m_forced, 0.75f);
    c.SetForcedDetail(-2.0f);
    EXPECT_FLOAT_EQ(c.m_forced, -1.0f);
}

TEST(CharMatrices, ShadowFallsOnTheIceAlongTheLight) {
    const CVector3 L = CVector3(-5000, 12500, 5000) * (1.0f / std::sqrt(5000.f * 5000 * 2 + 12500.f * 12500));
    const CMatrix4 S = CHAR_ShadowProjection(L);
    for (CVector3 p : {CVector3(100, 180, -40), CVector3(-300, 0.1f, 20), CVector3(0, 60, 0)}) {
        const CVector3 s = S.TransformPoint(p);
        const float t = (p.y - 0.1f) / L.y;
        EXPECT_NEAR(s.x, p.x - t * L.x, 1e-3f);
        EXPECT_NEAR(s.y, 0.1f, 1e-5f);
        EXPECT_NEAR(s.z, p.z - t * L.z, 1e-3f);
    }
    // The ice mirror in camera space: a world point's mirror image (y -> -y)
    // seen from the same camera.
    CMatrix4 camera;
    camera.SetRotationY(0.4f);
    camera.SetTranslation(300, 500, -2000);
    CMatrix4 w2c;
    camera.InverseRigid(w2c);
    const CMatrix4 M = CHAR_IceMirror(w2c);
    for (CVector3 p : {CVector3(100, 180, -40), CVector3(-30, 5, 700)}) {
        const CVector3 mirrored = M.TransformPoint(w2c.TransformPoint(p));
        const CVector3 want = w2c.TransformPoint(CVector3(p.x, -p.y, p.z));
        EXPECT_NEAR(mirrored.x, want.x, 1e-2f);
        EXPECT_NEAR(mirrored.y, want.y, 1e-2f);
        EXPECT_NEAR(mirrored.z, want.z, 1e-2f);
    }
}

TEST(CharMatrices, TheRootTurnsAndScalesToTheWorld) {
    CMatrix4 figure;
    figure.SetRotationY(0.0f);
    figure.SetTranslation(100, 0, -500);
    CMatrix4 root;
    CHAR_RootMatrix(figure, &root);
    // The model's front (-z) and left (+x) at angle 0: the figure faces +z,
    // its left toward -x; 30.48 cm is a foot, 48 units.
    const CVector3 nose = root.TransformPoint(CVector3(0, 152, -30.48f));
    EXPECT_NEAR(nose.x, 100.0f, 1e-3f);
    EXPECT_NEAR(nose.y, 152.0f * CHAR_UNITS, 1e-2f);
    EXPECT_NEAR(nose.z, -500.0f + 48.0f, 1e-3f);
    EXPECT_NEAR(root.TransformPoint(CVector3(30.48f, 0, 0)).x, 100.0f - 48.0f, 1e-3f);
}

} // namespace

namespace {

// Without the players' archive every part is absent, each reported by its
// file name; nothing is read past a table, and look-ups outside the set are
// refused.
TEST(CharSetFiles, MissingPartFilesAreAbsentAndReported) {
    TEST_MemPool();
    ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    const std::filesystem::path path =
        std::filesystem::path(base ? base : "/tmp") / ("chars-empty-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    const std::string dir = path.string();
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    CCharacterSet set;
    testing::internal::CaptureStderr();
    set.PreInit(3, 0);
    EXPECT_EQ(set.Get(3), nullptr);
    EXPECT_EQ(set.Get(-1), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    plat::set_game_dir(nullptr);
    EXPECT_NE(err.find("part file pbody0.pli is missing or refused"), std::string::npos) << err;
    EXPECT_NE(err.find("part file cup.pli is missing or refused"), std::string::npos);
    EXPECT_NE(err.find("character 3 outside 0-2"), std::string::npos);
    for (int part = 0; part < CHAR_PARTS; ++part)
        for (int level = 0; level < CHAR_LEVELS; ++level) EXPECT_EQ(set.Model(part, level), nullptr);
    EXPECT_NE(set.Get(2), nullptr);
    EXPECT_EQ(set.Model(116, 0), nullptr);
    EXPECT_EQ(set.PopDecal(0, 0), nullptr); // an empty pool gives no decal
    set.Shutdown();
    std::filesystem::remove_all(path);
}

} // namespace
