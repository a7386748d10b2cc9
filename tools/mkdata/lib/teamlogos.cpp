#include "tools/mkdata/lib/teamlogos.h"

#include "tools/mkdata/lib/eightbit.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/players.h"
#include "tools/mkdata/lib/shapes.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace mkdata {

namespace {

constexpr int TEAMS = 56, LOGO_ARCHIVE = 3, POG_ARCHIVE = 4;

FshShape picture(const std::string& name, int w, int h, const std::vector<uint32_t>& argb) {
    FshShape s;
    s.name = name;
    s.type = '}';
    s.width = w, s.height = h;
    s.centrex = w / 2, s.centrey = h / 2;
    s.pixels.resize(size_t(w * h * 4));
    for (size_t n = 0; n < argb.size(); ++n) {
        const uint32_t c = argb[n];
        s.pixels[n * 4 + 0] = uint8_t(c), s.pixels[n * 4 + 1] = uint8_t(c >> 8);
        s.pixels[n * 4 + 2] = uint8_t(c >> 16), s.pixels[n * 4 + 3] = uint8_t(c >> 24);
    }
    return s;
}

// The emblem: a shield of the team's colour with a trim border and a trim
// chevron across it; transparent around it. Drawn on a unit square so that
// every size shows the same picture.
std::vector<uint32_t> emblem(int team, int size) {
    std::vector<uint32_t> px(size_t(size * size), 0);
    const uint32_t body = logo_colour(team), trim = logo_trim(team);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const float x = (float(i) + 0.5f) / float(size) * 2 - 1, y = (float(j) + 0.5f) / float(size) * 2 - 1;
            // Straight sides above, a round point below.
            const bool inside = std::fabs(x) < 0.9f && y > -0.9f && (y < 0.1f || x * x + (y - 0.1f) * (y - 0.1f) < 0.81f);
            if (!inside) continue;
            const bool edge = std::fabs(x) > 0.75f || y < -0.75f || (y >= 0.1f && x * x + (y - 0.1f) * (y - 0.1f) > 0.56f);
            const bool chevron = std::fabs(y + 0.15f - std::fabs(x) * 0.6f) < 0.12f;
            px[size_t(j * size + i)] = edge || chevron ? trim : body;
        }
    return px;
}

// A round badge: the team's colour inside a trim ring.
std::vector<uint32_t> badge(uint32_t body, uint32_t trim, int size, float squeeze) {
    std::vector<uint32_t> px(size_t(size * size), 0);
    if (squeeze < 0.04f) squeeze = 0.04f;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const float x = ((float(i) + 0.5f) / float(size) * 2 - 1) / squeeze;
            const float y = (float(j) + 0.5f) / float(size) * 2 - 1;
            const float r = x * x + y * y;
            if (r < 0.9f) px[size_t(j * size + i)] = r > 0.6f || std::fabs(y) < 0.12f ? trim : body;
        }
    return px;
}

} // namespace

uint32_t logo_colour(int team) {
    return uniform_colour(team, false);
}

uint32_t logo_trim(int team) {
    // Gold on every other team, white on the rest.
    return team % 2 ? 0xFFF0C030u : 0xFFF0F0F0u;
}

std::vector<uint32_t> team_emblem(int team, int size) {
    return emblem(team, size);
}

Bytes team_logo_file(int team) {
    std::vector<FshShape> shapes;
    for (int n = 0; n < 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "LG%02d", n);
        shapes.push_back(picture(name, LOGO_SIZES[n], LOGO_SIZES[n], emblem(team, LOGO_SIZES[n])));
    }
    return write_fsh(shapes);
}

Bytes emblem_file(int team, int size) {
    FshShape s = picture("USER", size, size, emblem(team, size));
    return write_fsh(std::span<const FshShape>(&s, 1));
}

Bytes team_pog_file(int team) {
    // Drawn large and brought down as a created face is. The work takes a
    // while and its result never changes, so each team's is made once.
    constexpr int ART = 128;
    static std::mutex lock;
    static std::map<int, Bytes> made;
    std::lock_guard<std::mutex> hold(lock);
    auto it = made.find(team);
    if (it != made.end()) return it->second;
    Bytes pog = eight_bit_picture_file(badge(logo_colour(team), logo_trim(team), ART, 1.0f), ART, POG_SIZE, "POG0");
    if (!pog.empty()) made[team] = pog;
    return pog;
}

Bytes shared_pog_file() {
    std::vector<FshShape> shapes;
    for (int n = 0; n < BADGE_FRAMES; ++n) {
        const double turn = 2 * 3.14159265358979 * n / BADGE_FRAMES;
        const float c = float(std::cos(turn));
        // The front silver and blue, the back darker, narrowing as it turns.
        const bool front = c >= 0;
        char name[32];
        std::snprintf(name, sizeof name, "B%03d", n);
        shapes.push_back(picture(name, BADGE_SIZE, BADGE_SIZE,
                                 badge(front ? 0xFF2050C0u : 0xFF182860u, front ? 0xFFE0E0E8u : 0xFF808088u,
                                       BADGE_SIZE, std::fabs(c))));
    }
    return write_fsh(shapes);
}

bool build_team_logos(GameTree& tree, std::string* error) {
    for (int team = 0; team < TEAMS; ++team) {
        Bytes logo = team_logo_file(team), pog = team_pog_file(team);
        if (logo.empty() || pog.empty()) {
            if (error) *error = "team " + std::to_string(team) + "'s logo or pog could not be written";
            return false;
        }
        char name[32];
        std::snprintf(name, sizeof name, "LOGO%02d.FSH", team);
        tree.put_in_archive(LOGO_ARCHIVE, name, std::move(logo));
        std::snprintf(name, sizeof name, "POG%02d.fsh", team);
        tree.put_in_archive(POG_ARCHIVE, name, std::move(pog));
    }
    Bytes shared = shared_pog_file();
    if (shared.empty()) {
        if (error) *error = "the shared pog file could not be written";
        return false;
    }
    tree.put_in_archive(POG_ARCHIVE, "POG56.FSH", std::move(shared));
    return true;
}

} // namespace mkdata
