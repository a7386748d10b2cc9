/*
 * Loads the bench figure models, makes the instances with a trajectory for each, and draws those
 * whose trajectory has an active controller. BENCHFIG_Init fills the shared Bench, outside code
 * gets at a trajectory through BENCHFIG_Trajectory, and BENCHFIG_Draw hands its matrix to the
 * instance. The textures come from uniform 0 of gCharacterSet, which has to be there before
 * BENCHFIG_Init for the shapes to be bound.
 */
#include "arena/crowd/benchfig.h"

#include "arena/chars/charset.h"
#include "engine/plissen/plimodel.h"
#include "engine/texpage/texpage.h"
#include "engine/traj/trajectory.h"
#include "shell/gamefile/gamefile.h"

#include <cstdio>
#include <memory>

namespace {

const char* const kModels[BENCHFIG_KINDS] = {"medlb.pli", "medls.pli", "medlg.pli"};

struct Figure {
    CPliInstance* instance = nullptr;
    std::unique_ptr<CTrajectory> trajectory;
};

struct Bench {
    CTexGroup* group = nullptr;
    std::unique_ptr<CPliModel> models[BENCHFIG_KINDS];
    Figure figures[BENCHFIG_KINDS][BENCHFIG_PERKIND];
    int drawn = 0;
};
// Never destroyed: a program that exits during a match has freed the heap
// the models live in by the time static destructors would run; the arena's
// shutdown gives them back.
Bench& g = *new Bench;

} // namespace

void BENCHFIG_Init() {
    // Clears an earlier set first, so that a repeated call does not leak its instances.
    BENCHFIG_Shutdown();
    g.group = gCharacterSet.Uniform(0);
    GAMEFILE_OpenArchiveByName("players.viv");
    if (g.group) gTexPageManager.SelectGroup(g.group);
    std::unique_ptr<CPliModel> models[BENCHFIG_KINDS];
    CPliModel* loading[BENCHFIG_KINDS];
    for (int k = 0; k < BENCHFIG_KINDS; ++k) models[k] = std::make_unique<CPliModel>(), loading[k] = models[k].get();
    CHAR_LoadArchiveModels(loading, kModels, BENCHFIG_KINDS);
    for (int k = 0; k < BENCHFIG_KINDS; ++k) {
        CPliModel* model = models[k].get();
        // A failed model leaves its figures without instance or trajectory, which drawing skips;
        // the local pointer frees the model on return.
        if (!model->Loaded()) {
            std::fprintf(stderr, "BENCHFIG_Init: %s is missing or refused; no such figures\n", kModels[k]);
            continue;
        }
        for (Figure& f : g.figures[k]) {
            f.instance = model->NewInstance(0, model->Flags() & PLI_MODELCREATION, nullptr);
            if (!f.instance) continue;
            f.instance->ResetMaterials();
            if (g.group) f.instance->BindShapes(g.group);
            f.trajectory = std::make_unique<CTrajectory>();
        }
        // Moving the pointer leaves the model at its address, so the instances made from it above
        // stay valid.
        g.models[k] = std::move(models[k]);
    }
    GAMEFILE_OpenArchiveByName(nullptr);
}

void BENCHFIG_Draw() {
    for (auto& kind : g.figures)
        for (Figure& f : kind) {
            CController* c = f.trajectory ? f.trajectory->m_pController : nullptr;
            if (!f.instance || !c || !c->m_active) continue;
            // Must come before the trajectory's matrix is read for the instance below.
            c->UpdateRenderMatrix();
            if (g.group) gTexPageManager.SelectGroup(g.group);
            f.instance->SetMatrix(f.trajectory->m_matrix);
            f.instance->BeginDraw(0xFFFF);
            f.instance->Draw();
            f.instance->EndDraw();
            ++g.drawn;
        }
}

void BENCHFIG_Shutdown() {
    for (auto& kind : g.figures)
        for (Figure& f : kind) {
            // The trajectory is detached before it is destroyed, and the instances go before the
            // models they were made from.
            if (f.trajectory) f.trajectory->Detach();
            delete f.instance;
            f.instance = nullptr;
            f.trajectory.reset();
        }
    for (auto& m : g.models) m.reset();
    g.group = nullptr;
    g.drawn = 0;
}

CTrajectory* BENCHFIG_Trajectory(int kind, int i) {
    if (kind < 0 || kind >= BENCHFIG_KINDS || i < 0 || i >= BENCHFIG_PERKIND) return nullptr;
    return g.figures[kind][i].trajectory.get();
}

int BENCHFIG_DrawnCount() {
    return g.drawn;
}
