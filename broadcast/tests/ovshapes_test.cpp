// The overlay shapes: the builder's archive fills every slot of the shape
// table, a logo file led by a "!PAL" shape gives its next two shapes,
// players without their own face share one read, and a damaged file leaves
// only its own slots empty.
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"

#include <gtest/gtest.h>

namespace {

class OverlayShapes : public OverlayDisplay {
  protected:
    void TearDown() override {
        OVSHAPES_Free();
        OverlayDisplay::TearDown();
    }
    int load(const mkdata::Bytes& overlays, const mkdata::Bytes& faces) {
        return OVSHAPES_LoadFrom(overlays.data(), overlays.size(), faces.data(), faces.size());
    }
};

TEST_F(OverlayShapes, EverySlotIsFilledAndTheFontLoads) {
    // The huge font is not in this archive (nor in a game folder here).
    EXPECT_EQ(load(overlay_archive(), face_archive()), 1);
    int empty = 0;
    for (int slot = 0; slot < OVSHAPES_SLOTS; ++slot) empty += OVSHAPES_Get(slot) == nullptr;
    EXPECT_EQ(empty, 0);
    EXPECT_NE(OVSHAPES_Cursor(), nullptr);
    EXPECT_EQ(std::string(OVSHAPES_Get(OVS_QV00)->name, 4), "QV00");
    EXPECT_EQ(std::string(OVSHAPES_Get(OVS_GR01)->name, 4), "GR01");
    EXPECT_EQ(std::string(OVSHAPES_Get(175)->name, 4), "ARWR");
    EXPECT_EQ(OVSHAPES_Get(33), OVSHAPES_Get(34)) << "FGT0 twice";
    EXPECT_NE(OVSHAPES_SmallFont(), nullptr);
}

TEST_F(OverlayShapes, ALogoFileLedByAPaletteShapeGivesItsNextTwo) {
    gGameSetup.setup.team[0].word0 = 54; // the custom team's file starts with "!PAL"
    ASSERT_GE(load(overlay_archive(), face_archive()), 0);
    const CTexGroup* home = OVSHAPES_Group(OVG_HOME);
    const CTexGroup* away = OVSHAPES_Group(OVG_AWAY);
    ASSERT_TRUE(home && away);
    EXPECT_EQ(std::string(home->GetShape(0)->name, 4), "!PAL");
    EXPECT_EQ(OVSHAPES_Get(OVS_HOME0), home->GetShape(1));
    EXPECT_EQ(OVSHAPES_Get(OVS_HOME1), home->GetShape(2));
    EXPECT_EQ(OVSHAPES_Get(OVS_AWAY0), away->GetShape(0));
    EXPECT_EQ(OVSHAPES_Get(OVS_AWAY1), away->GetShape(1));
}

TEST_F(OverlayShapes, PlayersWithoutAFaceShareOneRead) {
    ASSERT_GE(load(overlay_archive(), face_archive()), 0);
    EXPECT_EQ(OVSHAPES_FaceReads(), 1);
    OVSHAPES_Free();
    // One player with a face of his own: one more read.
    mkdata::Bytes face = mkdata::overlay_face_files()[0].data;
    ASSERT_GE(load(overlay_archive(), face_archive({{"0105.fsh", face}})), 0);
    EXPECT_EQ(OVSHAPES_FaceReads(), 2);
    OVSHAPES_Free();
    // Flags 22-23: no face of his own even when the archive has one.
    gGameSetup.setup.team[0].entries[5].flags |= 1u << 22;
    ASSERT_GE(load(overlay_archive(), face_archive({{"0105.fsh", face}})), 0);
    EXPECT_EQ(OVSHAPES_FaceReads(), 1);
}

TEST_F(OverlayShapes, ADamagedFileLeavesOnlyItsOwnSlotsEmpty) {
    std::vector<mkdata::ArchiveEntry> entries = mkdata::overlay_shape_files();
    for (auto& e : entries)
        if (e.name == "common5.fsh") e.data.resize(e.data.size() / 2);
    EXPECT_EQ(load(overlay_archive(entries), face_archive()), 2);
    EXPECT_EQ(OVSHAPES_Get(OVS_GR00), nullptr);
    EXPECT_NE(OVSHAPES_Get(OVS_PRIM), nullptr);
    EXPECT_NE(OVSHAPES_Get(OVS_FR00), nullptr);
    // A damaged mouse file: no pointer, and nothing else lost.
    OVSHAPES_Free();
    entries = mkdata::overlay_shape_files();
    for (auto& e : entries)
        if (e.name == "ovmouse.fsh") e.data.resize(e.data.size() / 2);
    EXPECT_EQ(load(overlay_archive(entries), face_archive()), 2);
    EXPECT_EQ(OVSHAPES_Cursor(), nullptr);
    EXPECT_NE(OVSHAPES_Get(OVS_GR00), nullptr);
    // No archive at all: nothing, and no crash.
    OVSHAPES_Free();
    EXPECT_GT(OVSHAPES_LoadFrom(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(OVSHAPES_Get(OVS_FR00), nullptr);
}

TEST_F(OverlayShapes, AFaceIsDrawnIntoItsFrameOnlyInLivePlay) {
    ASSERT_GE(load(overlay_archive(), face_archive()), 0);
    const TexShapeEntry* prim = OVSHAPES_Get(OVS_PRIM);
    ASSERT_TRUE(prim && prim->group);
    CTexPage* page = prim->group->GetPage(prim->page);
    ASSERT_TRUE(page && page->Texture() && page->Texture()->pixels);
    auto texels = [&] {
        const uint8_t* px = page->Texture()->pixels;
        return std::vector<uint8_t>(px, px + size_t(page->CurrentSize()) * size_t(page->CurrentSize()) * 2);
    };
    const std::vector<uint8_t> before = texels();
    gReplay.mode = 4; // a replay plays
    OVSHAPES_DrawFace(0, 3, 0);
    EXPECT_TRUE(texels() == before);
    gReplay.mode = 1;
    OVSHAPES_DrawFace(0, 3, 0);
    EXPECT_FALSE(texels() == before);
    // The next frame's face leaves the first frame's alone (the stars screen
    // fills all three before it draws).
    const TexShapeEntry* scnd = OVSHAPES_Get(OVS_SCND);
    ASSERT_TRUE(scnd && scnd->group == prim->group && scnd->page == prim->page);
    const int size = page->CurrentSize();
    auto frame = [&](const TexShapeEntry* e) {
        const std::vector<uint8_t> all = texels();
        std::vector<uint8_t> out;
        const int x0 = int(e->left * float(size) + 0.5f), y0 = int(e->top * float(size) + 0.5f);
        for (int y = y0; y < int(e->bottom * float(size) + 0.5f); ++y)
            out.insert(out.end(), all.begin() + (size_t(y) * size_t(size) + size_t(x0)) * 2,
                       all.begin() + (size_t(y) * size_t(size) + size_t(int(e->right * float(size) + 0.5f))) * 2);
        return out;
    };
    const std::vector<uint8_t> first = frame(prim), second = frame(scnd);
    OVSHAPES_DrawFace(1, 4, 1);
    EXPECT_TRUE(frame(prim) == first);
    EXPECT_FALSE(frame(scnd) == second);
}

} // namespace
