/*
 * Keeps a 640 x 480 window and the shape file drawn into it, and frees both at destruction. Render
 * loads the file afresh, selects and clears the window, then draws the file's first shape, so the
 * window has the picture once Render has run.
 */
#include "frontend/widgets/loadpicture.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "shell/gamefile/gamefile.h"
#include "sys/mem/mem.h"

#include <cstdio>

namespace {
constexpr int PICTURE_ROW = 279;
constexpr const char* PICTURE_FILE = "E3.fsh";
} // namespace

CLoadPicture::CLoadPicture(int homeTeam, int awayTeam)
    : m_window(WINDOW_create(640, 480, 16, 16)), m_home(homeTeam), m_away(awayTeam) {}

CLoadPicture::~CLoadPicture() {
    if (m_window) WINDOW_destroy(m_window);
    if (m_file) MEM_free(m_file);
}

void CLoadPicture::LoadBackground() {
    // Each call loads the file anew; the one before goes.
    if (m_file) MEM_free(m_file);
    // The shape came from the file just freed, so it is dropped before the load; when the load
    // fails both pointers end up null and Render leaves a cleared window.
    m_picture = nullptr;
    // The row's file is the archive when the row lives in a folder.
    if (!GAMEFILE_SelectArchiveOf(PICTURE_ROW))
        if (const GameFileRow* row = GAMEFILE_Row(PICTURE_ROW)) GAMEFILE_OpenArchiveByName(row->name);
    m_file = SHAPE_tryload(PICTURE_FILE, 16);
    if (!m_file) {
        std::fprintf(stderr, "SHAPE_loadfile - UNABLE TO LOAD FILE %s\n", PICTURE_FILE);
        return;
    }
    m_picture = SHAPE_count(m_file) > 0 ? SHAPE_get(m_file, 0) : nullptr;
}

void CLoadPicture::Render() {
    LoadBackground();
    if (!m_window) return;
    WINDOW_set(m_window);
    WINDOW_clear(255);
    if (m_picture) SHAPE_draw(m_picture, 0, 0);
}
