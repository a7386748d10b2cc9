#include "tools/mkdata/lib/shotanims.h"

#include "match/shot/reach.h"
#include "match/shot/resolve.h"
#include "match/shot/shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace mkdata {

namespace {

// A source motion's frames: its windup top and its hit as fractions.
constexpr double kSourceTop = 0.4, kSourceHit = 0.5;
// Body channels of the positional joints: the stick's heel, tip and the
// puck on it (x, height, forward; centimetres, the model facing -z).
constexpr int kHeel = 3 + 3 * 3, kTip = 3 + 3 * 4, kPuck = 3 + 3 * 5;
// Model centimetres to world units.
constexpr double kUnits = 48.0 / 30.48;
// How far ahead of his plane (centimetres) a glove save holds the wrist:
// clear of his body, and low down clear of his pads.
constexpr double kGloveAhead = 25.0, kLowGloveAhead = 45.0;
// Below this height (world units) he goes down for a glove save.
constexpr int kLowSave = 130;

// The source frame shown at frame f of a move timed to (contact, release)
// of frames in all.
int source_frame(int f, int contact, int release, int frames, int sourceFrames) {
    const double last = sourceFrames - 1;
    const double top = kSourceTop * last, hit = kSourceHit * last;
    double s;
    if (f <= contact) s = contact > 0 ? top * f / contact : top;
    else if (f <= release) s = top + (hit - top) * (f - contact) / std::max(1, release - contact);
    else s = hit + (last - hit) * (f - release) / std::max(1, frames - 1 - release);
    return std::clamp(int(std::lround(s)), 0, sourceFrames - 1);
}

AnimSource retimed(const AnimSource& src, const std::string& name, int contact, int release) {
    AnimSource a;
    a.name = name;
    a.flags = src.flags;
    a.frameTime = src.frameTime;
    const int frames = release + 12;
    for (int f = 0; f < frames; ++f)
        a.frames.push_back(src.frames[size_t(source_frame(f, contact, release, frames, int(src.frames.size())))]);
    return a;
}

void put(std::vector<AnimSource>& bank, int index, AnimSource a) {
    if (int(bank.size()) <= index) bank.resize(size_t(index + 1), bank.back());
    bank[size_t(index)] = std::move(a);
}

// The grid of save moves: six laterals by four heights.
std::vector<SaveMove> make_save_moves() {
    static const int kIndexes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0B, 0x0C, 0x0D, 0x0E,
                                   0x0F, 0x10, 0x11, 0x12, 0x13, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};
    static const int kLaterals[] = {-168, -100, -36, 36, 100, 168};
    static const int kHeights[] = {12, 54, 108, 168};
    std::vector<SaveMove> out;
    int n = 0;
    for (int h : kHeights)
        for (int l : kLaterals) {
            SaveMove m;
            m.index = kIndexes[n++];
            m.lateral = l, m.height = h;
            // Low saves, the pads in the middle, then glove, blocker and body high.
            m.type = h < 48 ? 0 : (h < 120 && std::abs(l) < 96) ? 1 : (h >= 120 && l < 0) ? 2 : (l >= 0 ? 3 : 4);
            m.contact = 4 + std::abs(l) / 24 + h / 48;
            // On his left, the glove side of an unmirrored goalie, he reaches
            // with the glove and can hold the puck.
            m.glove = l > 0;
            out.push_back(m);
        }
    return out;
}

// The blade's place in the goalie's frame (lateral to his left, height)
// at a frame of a save move. The spot search reads an unmirrored goalie's
// table with the puck's offset to his left (and a mirrored one's with the
// offset to his right, where his mirrored moves carry the blade), so the
// table is written in the unmirrored skeleton's left.
void blade_at(const AnimSource& a, int frame, double* lateral, double* height) {
    const std::vector<int>& c = a.frames[size_t(std::min(frame, int(a.frames.size()) - 1))];
    *lateral = c[size_t(kHeel)] * kUnits;
    *height = c[size_t(kHeel + 1)] * kUnits;
}

// A glove save's wrist likewise.
void glove_at(const AnimSource& a, int frame, double* lateral, double* height) {
    const std::vector<int>& c = a.frames[size_t(std::min(frame, int(a.frames.size()) - 1))];
    double w[3] = {0, 0, 0};
    frame_joint(c, "lwrist", w);
    *lateral = w[0] * kUnits;
    *height = w[1] * kUnits;
}

// Channels of the glove save's pose: the pelvis (his body carried along),
// the stick's joints, his upper body's lean and the glove arm's shoulder
// and forearm angles.
constexpr int kPelvis = 3 + 3 * 1, kStick = 3 + 3 * 2;
constexpr int kTorso = CHAR_ANGLECHANNEL0 + 3 * 1;
constexpr int kShoulder = CHAR_ANGLECHANNEL0 + 3 * 4, kForearm = CHAR_ANGLECHANNEL0 + 3 * 5;

int turn_of(double degrees) {
    return int(std::lround(degrees * 1024.0 / 360.0));
}

// The glove save's pose at its contact, from a body pose (standing, or
// for a low one down on his knees): the glove arm (his left) reaches for
// the spot (centimetres in his frame), bending him forward for a low one,
// and what it cannot reach the body makes up, shifting with the stick
// (and dropping no further than a hand's breadth, so his legs stay above
// the ice).
std::vector<int> solve_glove_pose(const std::vector<int>& body, const double target[3]) {
    std::vector<int> c = body, best = body;
    double bestCost = 1e30;
    // Only a low one bends him: leaning, his body would come in front.
    const int most = target[1] < kLowSave / kUnits ? 60 : 0;
    for (int lean = 0; lean <= most; lean += 15)
        for (int sx = -60; sx <= 180; sx += 10)
            for (int sz = 0; sz <= 170; sz += 10)
                for (int ex = 0; ex <= 90; ex += 30) {
                    c[size_t(kTorso)] = body[size_t(kTorso)] - turn_of(lean);
                    c[size_t(kShoulder)] = turn_of(sx), c[size_t(kShoulder + 2)] = turn_of(sz);
                    c[size_t(kForearm)] = turn_of(ex);
                    double w[3];
                    if (!frame_joint(c, "lwrist", w)) return body;
                    // The least body shift, then the least lean and the arm
                    // least bent.
                    const double cost =
                        std::hypot(w[0] - target[0], w[1] - target[1], w[2] - target[2]) + 0.05 * lean + 0.01 * ex;
                    if (cost < bestCost) bestCost = cost, best = c;
                }
    double w[3];
    frame_joint(best, "lwrist", w);
    for (int k = 0; k < 3; ++k) {
        const int shift = std::max(k == 1 ? -8 : -1000, int(std::lround(target[k] - w[k])));
        best[size_t(kPelvis + k)] += shift;
        for (int j = 0; j < 4; ++j) best[size_t(kStick + 3 * j + k)] += shift;
    }
    return best;
}

// Solved once a move: the builder makes the banks more than once.
const std::vector<int>& glove_pose(const AnimSource& src, const SaveMove& m) {
    static std::map<std::pair<int, std::vector<int>>, std::vector<int>> solved;
    const auto key = std::make_pair(m.index, src.frames.front());
    auto it = solved.find(key);
    if (it == solved.end()) {
        // A low one from the save's lowest frame, down on his knees.
        const std::vector<int>* body = &src.frames.front();
        if (m.height < kLowSave)
            for (const std::vector<int>& f : src.frames)
                if (f[size_t(kPelvis + 1)] < (*body)[size_t(kPelvis + 1)]) body = &f;
        const double ahead = m.height < kLowSave ? kLowGloveAhead : kGloveAhead;
        const double target[3] = {m.lateral / kUnits, m.height / kUnits, -ahead};
        it = solved.emplace(key, solve_glove_pose(*body, target)).first;
    }
    return it->second;
}

AnimSource glove_anim(const AnimSource& src, const SaveMove& m) {
    AnimSource a;
    char name[16];
    std::snprintf(name, sizeof name, "gsave_%02x", m.index);
    a.name = name;
    a.frameTime = src.frameTime;
    const std::vector<int>& rest = src.frames.front();
    const std::vector<int>& pose = glove_pose(src, m);
    for (int f = 0; f < m.contact + 8; ++f) {
        // Straight to the pose by the contact frame, and held.
        const double u = std::min(1.0, double(f) / m.contact);
        std::vector<int> c = rest;
        for (size_t i = 0; i < c.size(); ++i) c[i] += int(std::lround((pose[i] - rest[i]) * u));
        a.frames.push_back(std::move(c));
    }
    return a;
}

AnimSource save_anim(const AnimSource& src, const SaveMove& m) {
    if (m.glove) return glove_anim(src, m);
    AnimSource a;
    char name[16];
    std::snprintf(name, sizeof name, "gsave_%02x", m.index);
    a.name = name;
    a.frameTime = src.frameTime;
    const int frames = m.contact + 8;
    const std::vector<int>& rest = src.frames.front();
    const int tx = int(std::lround(m.lateral / kUnits)), ty = int(std::lround(m.height / kUnits));
    for (int f = 0; f < frames; ++f) {
        std::vector<int> c = src.frames[size_t(std::min(f, int(src.frames.size()) - 1))];
        // The blade goes straight to its spot by the contact frame and stays.
        const double u = std::min(1.0, double(f) / m.contact);
        const int dx = int(std::lround((tx - rest[size_t(kHeel)]) * u));
        const int dy = int(std::lround((ty - rest[size_t(kHeel + 1)]) * u));
        for (int j : {kHeel, kTip, kPuck}) {
            c[size_t(j)] = rest[size_t(j)] + dx;
            c[size_t(j + 1)] = rest[size_t(j + 1)] + dy;
            c[size_t(j + 2)] = rest[size_t(j + 2)];
        }
        a.frames.push_back(std::move(c));
    }
    return a;
}

} // namespace

const std::vector<SaveMove>& save_moves() {
    static const std::vector<SaveMove> moves = make_save_moves();
    return moves;
}

void add_shot_anims(std::vector<AnimBankDesc>& banks) {
    if (banks.size() <= 0x16 || banks[0x16].anims.size() < 2 || banks[0x0B].anims.empty()) return;
    std::vector<AnimSource>& shots = banks[0x16].anims;
    const AnimSource shoot = shots[0], pass = shots[1];
    bool done[256] = {};
    for (const ShotMoveRow& row : kShotMoves) {
        if (!row.anim) continue;
        const int bank = int(row.anim >> 16), index = int(row.anim & 0xFFFF);
        std::vector<AnimSource>& target = banks[size_t(bank)].anims;
        if (bank == 0x16 && done[index]) {
            // A second row on the same animation: its own release event.
            target[size_t(index)].events.push_back({uint16_t(row.release), 1, SHOT_RELEASE_EVENT, int16_t(row.index)});
            std::sort(target[size_t(index)].events.begin(), target[size_t(index)].events.end(),
                      [](const AnimSource::Event& a, const AnimSource::Event& b) { return a.frame < b.frame; });
            continue;
        }
        if (bank == 0x16) done[index] = true;
        AnimSource a = retimed(row.kind == SHOTKIND_PASS ? pass : shoot, row.name, row.contact, row.release);
        a.events.push_back({uint16_t(row.release), 1, SHOT_RELEASE_EVENT, int16_t(row.index)});
        put(target, index, std::move(a));
    }
    const AnimSource base = banks[0x0B].anims.front();
    for (const SaveMove& m : save_moves()) {
        AnimSource a = save_anim(base, m);
        a.events.push_back({uint16_t(m.contact), ANIM_REPLAYMARK_CHANNEL, ANIM_REPLAYMARK_SAVE, int16_t(m.glove ? 1 : 0)});
        put(banks[0x0B].anims, m.index, std::move(a));
    }
}

Bytes make_reach_table(int set) {
    return make_reach_table(set, character_banks()[0x0B].anims);
}

Bytes make_reach_table(int set, const std::vector<AnimSource>& goalieBank) {
    std::vector<ReachEntry> entries(REACH_ENTRIES, ReachEntry{0, 0, 0});
    std::vector<AnimSource> anims;
    for (const SaveMove& m : save_moves())
        if (size_t(m.index) < goalieBank.size()) anims.push_back(goalieBank[size_t(m.index)]);
    if (anims.size() != save_moves().size()) return REACH_Write(entries);
    // Covering the puck he first has to get up: two ticks slower.
    const int extra = set == 0 ? 2 : 0;
    for (size_t n = 0; n < anims.size(); ++n) {
        const SaveMove& m = save_moves()[n];
        for (int f = 1; f <= m.contact; ++f) {
            double lateral, height;
            if (m.glove)
                glove_at(anims[n], f, &lateral, &height);
            else
                blade_at(anims[n], f, &lateral, &height);
            const int col = SHOT_ReachColumn(int32_t(std::lround(lateral)));
            const int row = SHOT_ReachRow(int32_t(std::lround(height)));
            if (col < 0 || row < 0) continue;
            // How well the blade sits on the cell's centre.
            const double cx = (col - 20) * 12.0, cy = row * 12.0 + 6.0;
            const int quality = std::max(1, 100 - int(std::lround(4.0 * std::hypot(lateral - cx, height - cy))));
            for (int outcome = 0; outcome < REACH_OUTCOMES; ++outcome) {
                // A shot to score finds him a few ticks late there: the
                // entry understates his time, so he sets off too late.
                const int ticks = std::min(99, f + extra - (outcome ? 3 : 0));
                if (ticks < 1) continue;
                const size_t i = size_t(((col * REACH_ROWS + row) * REACH_TYPES + m.type) * REACH_OUTCOMES + outcome);
                ReachEntry& e = entries[i];
                if (e.ticks != 0 && e.ticks <= ticks) continue;
                e.move = uint32_t(0x0B << 16 | m.index);
                e.ticks = uint16_t(ticks);
                e.quality = uint16_t(outcome ? 0 : quality);
            }
        }
    }
    return REACH_Write(entries);
}

} // namespace mkdata
