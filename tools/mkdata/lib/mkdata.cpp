/*
 * Runs the whole data build into one output folder. A single GameTree is passed through a fixed
 * sequence of writers, one for each kind of data, and is finished once the last has succeeded. The
 * writers share one error string, and the first failure ends the run, so later writers and the
 * finishing step are not reached.
 */
#include "tools/mkdata/lib/mkdata.h"

#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/cursors.h"
#include "tools/mkdata/lib/faces.h"
#include "tools/mkdata/lib/passdata.h"
#include "tools/mkdata/lib/players.h"
#include "tools/mkdata/lib/fonts.h"
#include "tools/mkdata/lib/frontart.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/layouts.h"
#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/models.h"
#include "tools/mkdata/lib/overlays.h"
#include "tools/mkdata/lib/stories.h"
#include "tools/mkdata/lib/rip.h"
#include "tools/mkdata/lib/scdata.h"
#include "tools/mkdata/lib/setplays.h"
#include "tools/mkdata/lib/setupart.h"
#include "tools/mkdata/lib/sounddata.h"
#include "tools/mkdata/lib/speechdata.h"
#include "tools/mkdata/lib/startup.h"
#include "tools/mkdata/lib/teamlogos.h"
#include "tools/mkdata/lib/world.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace mkdata {

// Returns true only if the folder, every writer and the final finish() succeed. A failing writer
// is named on stderr along with its own error text; a failure to create the folder or to finish
// returns false with no message from here.
bool build_all(const std::string& root) {
    std::error_code ec;
    // Creates missing parent folders too, and a folder that already exists is no error. With the
    // error_code form a failure is reported through ec instead of being thrown.
    std::filesystem::create_directories(root, ec);
    if (ec) return false;
    // Each writer hands its files to the tree, which puts them where the
    // game file table says: in their folders or inside their archives.
    GameTree tree(root);
    // One string is enough for all the writers, since the function returns as soon as one of them
    // fails and the text is printed before that.
    std::string error;
    // The pattern for each step below: pass the tree and the error string, and on false print the
    // step's label with the text and stop. A new writer needs the same check, or its failure would
    // go unnoticed and the build would still report success.
    if (!build_table_fonts(tree, &error)) {
        std::fprintf(stderr, "mkdata: fonts: %s\n", error.c_str());
        return false;
    }
    if (!build_cursors(tree, &error)) {
        std::fprintf(stderr, "mkdata: cursors: %s\n", error.c_str());
        return false;
    }
    if (!build_front_art(tree, &error)) {
        std::fprintf(stderr, "mkdata: front-end pictures: %s\n", error.c_str());
        return false;
    }
    if (!build_startup(tree, &error)) {
        std::fprintf(stderr, "mkdata: start-up screens: %s\n", error.c_str());
        return false;
    }
    if (!build_team_logos(tree, &error)) {
        std::fprintf(stderr, "mkdata: team logos: %s\n", error.c_str());
        return false;
    }
    if (!build_layouts(tree, &error)) {
        std::fprintf(stderr, "mkdata: layouts: %s\n", error.c_str());
        return false;
    }
    if (!build_setup_art(tree, &error)) {
        std::fprintf(stderr, "mkdata: set-up pictures and credits: %s\n", error.c_str());
        return false;
    }
    // Adds the base league and the text banks, so a failure in either is printed under this one
    // label.
    if (!build_league(tree, &error)) {
        std::fprintf(stderr, "mkdata: league: %s\n", error.c_str());
        return false;
    }
    if (!build_models(tree, &error)) {
        std::fprintf(stderr, "mkdata: models: %s\n", error.c_str());
        return false;
    }
    // Arena meshes are a step of their own after the models, with their own label, so the message
    // tells which of the two failed.
    if (!build_arena_meshes(tree, &error)) {
        std::fprintf(stderr, "mkdata: arena meshes: %s\n", error.c_str());
        return false;
    }
    if (!build_scdata(tree, &error)) {
        std::fprintf(stderr, "mkdata: scdata: %s\n", error.c_str());
        return false;
    }
    if (!build_characters(tree, &error)) {
        std::fprintf(stderr, "mkdata: characters: %s\n", error.c_str());
        return false;
    }
    if (!build_pass_data(tree, &error)) {
        std::fprintf(stderr, "mkdata: pass data: %s\n", error.c_str());
        return false;
    }
    if (!build_players(tree, &error)) {
        std::fprintf(stderr, "mkdata: players: %s\n", error.c_str());
        return false;
    }
    if (!build_world(tree, &error)) {
        std::fprintf(stderr, "mkdata: world: %s\n", error.c_str());
        return false;
    }
    if (!build_sound(tree, &error)) {
        std::fprintf(stderr, "mkdata: sound: %s\n", error.c_str());
        return false;
    }
    if (!build_speech(tree, &error)) {
        std::fprintf(stderr, "mkdata: speech: %s\n", error.c_str());
        return false;
    }
    if (!build_faces(tree, &error)) {
        std::fprintf(stderr, "mkdata: faces: %s\n", error.c_str());
        return false;
    }
    if (!build_overlays(tree, &error)) {
        std::fprintf(stderr, "mkdata: overlays: %s\n", error.c_str());
        return false;
    }
    if (!build_stories(tree, &error)) {
        std::fprintf(stderr, "mkdata: stories: %s\n", error.c_str());
        return false;
    }
    if (!build_setplays(tree, &error)) {
        std::fprintf(stderr, "mkdata: set plays: %s\n", error.c_str());
        return false;
    }
    // Has to stay after the last writer, when the tree has been given all its files. It takes no
    // error string, so its result is all there is to pass on.
    if (!tree.finish()) return false;
    return true;
}

}  // namespace mkdata
