#include "tools/mkdata/lib/passdata.h"

#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"

#include <cstdint>
#include <cstring>

namespace mkdata {
namespace {

constexpr int GAMEDATA = 3;
constexpr int SHOTS = 0x16;

struct Cell {
    uint32_t index; // in the shots bank, 0 empty
    int contact, release;
    float aim;
};

// Cells each net octant leaves empty besides row 4: a one-timer needs the
// puck in front of him or passing by.
bool left_empty(int row, int column) {
    return row == 4 || ((row == 3 || row == 5) && column >= 1) || (row == 6 && column == 2);
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void putf(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

struct Reception {
    int index, contact;
    double distance, angle;
};
// The match's reception table, by animation.
const Reception kReceptions[] = {
    {11, 4, 206.7, 67.9}, {12, 4, 218.4, 63.5}, {6, 5, 316.2, 16.6},  {13, 2, 284.9, 32.3}, {14, 5, 134.5, 55.6},
    {7, 4, 210.4, 67.8},  {15, 5, 176.1, 98.0}, {55, 2, 202.9, 74.0}, {8, 3, 218.3, 60.5},  {16, 5, 159.3, 127.7},
    {56, 5, 41.7, -29.9}, {57, 5, 61.7, 43.7},  {17, 4, 229.9, -43.6}, {58, 4, 41.7, 113.9}, {18, 3, 253.5, -63.3},
    {19, 3, 249.0, -43.4}, {9, 3, 288.3, -81.7}, {20, 3, 198.8, -10.0}, {21, 3, 148.6, 31.4}, {10, 3, 256.7, -8.8},
};

} // namespace

bool onetimer_frames(int index, int* contact, int* release) {
    // Five keep the frames every table gives them; the others are numbered
    // from 59 up to the shots' own rows.
    static const int kFixed[][3] = {{25, 18, 18}, {87, 4, 12}, {143, 5, 16}, {59, 5, 15}, {115, 4, 18}};
    int c = 0, r = 0;
    for (const auto& k : kFixed)
        if (k[0] == index) c = k[1], r = k[2];
    if (!c) {
        if (index < 59 || index > 171) return false;
        c = 3 + index % 4;
        r = c + (index % 3) * 4;
    }
    if (contact) *contact = c;
    if (release) *release = r;
    return true;
}

bool onetimer_target(int index, double* distance, double* angle) {
    if (!onetimer_frames(index, nullptr, nullptr)) return false;
    // The five every table gives; the others spread in front of him, from
    // his backhand side round to his forehand.
    static const double kFixed[][3] = {{25, 175, 21}, {87, 252, 21}, {143, 197, 152}, {59, 110, 39}, {115, 110, 35}};
    double d = 110.0 + double((index * 37) % 150), a = -40.0 + double((index * 53) % 120);
    for (const auto& k : kFixed)
        if (int(k[0]) == index) d = k[1], a = k[2];
    if (distance) *distance = d;
    if (angle) *angle = a;
    return true;
}

bool reception_target(int index, int* contact, double* distance, double* angle) {
    for (const Reception& r : kReceptions)
        if (r.index == index) {
            if (contact) *contact = r.contact;
            if (distance) *distance = r.distance;
            if (angle) *angle = r.angle;
            return true;
        }
    return false;
}

Bytes make_onetimer_table() {
    Cell cells[192] = {};
    int n = 0;
    for (int o = 0; o < 8; ++o)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 3; ++c) {
                if (left_empty(r, c)) continue;
                // The one-timer animations of the shots bank: 59..171, past
                // the receptions and before the shots.
                const uint32_t index = uint32_t(59 + (n * 7) % 113);
                int contact = 0, release = 0;
                onetimer_frames(int(index), &contact, &release);
                cells[o * 24 + r * 3 + c] = {index, contact, release, float(o * 45)};
                ++n;
            }
    // The cells every table keeps as they are.
    cells[0 * 24 + 0 * 3 + 0] = {25, 18, 18, 0};
    cells[0 * 24 + 1 * 3 + 2] = {87, 4, 12, 25};
    cells[0 * 24 + 3 * 3 + 0] = {143, 5, 16, 34};
    cells[4 * 24 + 0 * 3 + 1] = {59, 5, 15, 190};
    cells[4 * 24 + 7 * 3 + 1] = {115, 4, 18, 212};
    Bytes b;
    for (const Cell& k : cells) {
        double distance = 0, angle = 0;
        if (k.index && !blade_at(SHOTS, int(k.index), k.contact, &distance, &angle)) return {};
        put32(b, k.index ? uint32_t(SHOTS) << 16 | k.index : 0);
        put16(b, k.index ? k.contact : 0);
        put16(b, k.index ? k.release : 0);
        putf(b, float(distance));
        putf(b, float(angle));
        putf(b, k.index ? k.aim : 0.0f);
    }
    return b;
}

bool build_pass_data(GameTree& tree, std::string* error) {
    Bytes table = make_onetimer_table();
    if (table.empty()) {
        if (error) *error = "a one-timer animation is shorter than its contact frame";
        return false;
    }
    tree.put_in_folder(GAMEDATA, "onetimer.tbl", std::move(table));
    return true;
}

} // namespace mkdata
