/*
 * Checks a bank image once, at construction, and builds an index of pointers into it. Build walks
 * the motion tables first and the segments after them, because the keys of a take name tables that
 * must already be counted. CheckMotion and CheckTake descend into the nested records and compare
 * each size with the room its parent leaves, so that the players can later follow sizes without
 * testing them. Nothing in the image is copied, so it must outlive the bank and stay unchanged.
 * The lookups answer null or zero for an index outside the bank.
 */
#include "engine/seq/sbkbank.h"

#include "sys/math/math.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Shared by the whole program; null selects DefaultRandom.
SBKRANDOM g_random = nullptr;

int DefaultRandom() {
    // The mask keeps the result between 0 and 32767, so a remainder taken from it is a valid
    // index.
    return int(MATH_rand() & 0x7FFF);
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // vsnprintf cuts longer text at 255 characters and still ends it with a zero.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A record of at least min bytes whose size fits the room its parent leaves.
bool Fits(uint32_t size, uint32_t min, size_t room) {
    // Callers with too little room to read a size pass 0, which falls below the minimum. The
    // minimum also makes each walk move forward at every record.
    return size >= min && size <= room;
}

// The event block of a move: 8-byte events, each of a known type.
bool CheckEvents(const uint8_t* p, uint32_t size, std::string& why) {
    // Starts past the block's own size word; the caller has made sure that size is at least 4. An
    // end event closes the check, and the bytes after it are not looked at, just as the move
    // player never reads them.
    for (uint32_t at = 4; at + 8 <= size; at += 8) {
        int type = SbkU16(p + at + 2);
        if (type == SBK_EVENTEND) return true;
        if (type != SBK_EVENTFIRE) {
            why = Format("move event of unknown type %d", type);
            return false;
        }
    }
    // Without an end event the block must hold whole events: size 20 leaves 16 bytes, two events,
    // while 22 leaves 18 and is refused.
    if ((size - 4) % 8) {
        why = "move event cut off by its block";
        return false;
    }
    return true;
}

bool CheckStream(const uint8_t* p, uint32_t size, int channel, std::string& why) {
    uint32_t at = 4;
    while (at + 4 <= size) {
        int type = SbkU16(p + at + 2);
        at += 4;
        if (type == SBK_END) return true;
        // These payload sizes must match what CControlCurveChannel::HandleCommand reads: one
        // float, or four floats and a length. Zero marks an unknown type.
        uint32_t payload = type == SBK_SETVALUE ? 4 : type == SBK_CURVE ? 20 : 0;
        if (!payload) {
            why = Format("channel %d: command of unknown type %d", channel, type);
            return false;
        }
        // The loop condition keeps at within size, so the subtraction cannot wrap below zero.
        if (size - at < payload) {
            why = Format("channel %d: command runs past its stream", channel);
            return false;
        }
        at += payload;
    }
    // One to three bytes are left over, too few for a command head. A stream of 12 bytes holding
    // one set value ends exactly at 12 and passes; with 14 bytes, 2 remain and it fails.
    if (at != size) {
        why = Format("channel %d: command runs past its stream", channel);
        return false;
    }
    return true;
}

} // namespace

// Bytes between the fixed track head and the first variant. The check here and
// CControlTrackPlayer::Start both use it, so a change moves the variants for both.
int SBK_TrackExtra(int objectClass) {
    return objectClass == SBK_CHARACTER ? 28 : 0;
}

// Bytes between the fixed move head and the event block, chosen by the class of the track and
// handed to each move by NextMove.
int SBK_MoveExtra(int objectClass) {
    return objectClass == SBK_CHARACTER ? 16 : objectClass == SBK_CAMERA ? 4 : 0;
}

int SEQ_Random() {
    // An installed generator is masked too, so callers can rely on a non-negative result whatever
    // it returns.
    return g_random ? g_random() & 0x7FFF : DefaultRandom();
}

void SEQ_SetRandom(SBKRANDOM rnd) {
    g_random = rnd;
}

CControlSegmentBank::CControlSegmentBank(const uint8_t* image, size_t size, SBKRANDOM rnd)
    : m_image(image), m_size(size) {
    // A failed build drops everything gathered so far, so no half-read bank can be used; m_error
    // keeps the reason.
    if (!Build(rnd ? rnd : SEQ_Random)) {
        m_tables.clear();
        m_segments.clear();
        m_takeSegment.clear();
        m_cast = 0;
        m_maxRoles = 0;
        if (m_error.empty()) m_error = "damaged bank";
    }
}

// Walks tracks, variants, moves and streams with one offset per level. Each child is checked
// against what is left of its parent before its offset advances, so the remainders never go
// negative. Spare bytes at the end of a record are accepted.
bool CControlSegmentBank::CheckMotion(const uint8_t* m, uint32_t size, std::string& why) const {
    if (size < SBK_MOTIONHEAD + SBK_MOTIONEXTRA) {
        why = Format("motion size %u too small", size);
        return false;
    }
    int roles = m[4], slots = m[5];
    if (roles > SBK_MAXSLOTS || slots > SBK_MAXSLOTS) {
        why = Format("motion has %d role entries and %d tracks (64 at most)", roles, slots);
        return false;
    }
    uint32_t at = SBK_MOTIONHEAD + SBK_MOTIONEXTRA;
    for (int s = 0; s < slots; s++) {
        // The head up to its class byte must be there before the class
        // tells how long the head is.
        if (size - at < SBK_TRACKHEAD) {
            why = Format("track %d runs past its motion", s);
            return false;
        }
        const uint8_t* t = m + at;
        uint32_t tsize = SbkU16(t);
        int cls = t[16];
        uint32_t thead = SBK_TRACKHEAD + SBK_TrackExtra(cls);
        if (!Fits(tsize, thead, size - at)) {
            why = Format("track %d: size %u outside its motion", s, tsize);
            return false;
        }
        int variants = SbkU16(t + 2);
        uint32_t vat = thead;
        for (int v = 0; v < variants; v++) {
            // Two bytes must remain before the size word itself can be read.
            if (tsize - vat < 2) {
                why = Format("track %d, variant %d runs past its track", s, v);
                return false;
            }
            const uint8_t* va = t + vat;
            uint32_t vsize = SbkU16(va);
            if (!Fits(vsize, SBK_VARIANTHEAD, tsize - vat)) {
                why = Format("track %d, variant %d: size %u outside its track", s, v, vsize);
                return false;
            }
            int moves = SbkU16(va + 2);
            uint32_t mat = SBK_VARIANTHEAD;
            for (int k = 0; k < moves; k++) {
                if (vsize - mat < 2) {
                    why = Format("track %d, variant %d, move %d runs past its variant", s, v, k);
                    return false;
                }
                const uint8_t* mv = va + mat;
                uint32_t msize = SbkU16(mv);
                uint32_t body = SBK_MOVEHEAD + SBK_MoveExtra(cls);
                // The extra 4 bytes are the size word of the event block, which is read next.
                if (!Fits(msize, body + 4, vsize - mat)) {
                    why = Format("track %d, variant %d, move %d: size %u outside its variant", s, v, k, msize);
                    return false;
                }
                uint32_t esize = SbkU32(mv + body);
                if (!Fits(esize, 4, msize - body)) {
                    why = Format("track %d, variant %d, move %d: event block size %u outside its move", s, v, k,
                                 esize);
                    return false;
                }
                std::string sub;
                if (!CheckEvents(mv + body, esize, sub)) {
                    why = Format("track %d, variant %d, move %d: %s", s, v, k, sub.c_str());
                    return false;
                }
                int channels = mv[7];
                uint32_t mask = SbkU32(mv + 8);
                uint32_t sat = body + esize;
                // Follows the same rule as CControlMovePlayer::Tick: a stream for each set bit
                // below both the channel count and 32. Six channels with mask 0x25 need three
                // streams, for channels 0, 2 and 5; bits past the channel count are ignored.
                for (int c = 0; c < channels && c < 32; c++) {
                    if (!(mask >> c & 1)) continue;
                    uint32_t ssize = msize - sat >= 4 ? SbkU32(mv + sat) : 0;
                    if (!Fits(ssize, 4, msize - sat)) {
                        why = Format("track %d, variant %d, move %d: channel %d stream size %u outside its move", s,
                                     v, k, c, ssize);
                        return false;
                    }
                    if (!CheckStream(mv + sat, ssize, c, sub)) {
                        why = Format("track %d, variant %d, move %d: %s", s, v, k, sub.c_str());
                        return false;
                    }
                    sat += ssize;
                }
                mat += msize;
            }
            vat += vsize;
        }
        at += tsize;
    }
    return true;
}

// Needs seg.defs filled in, since the number of alternatives in a step stands in the segment
// header and not in the take. The caller has checked that size covers the take head.
bool CControlSegmentBank::CheckTake(const SbkSegment& seg, const uint8_t* t, uint32_t size,
                                    std::string& why) const {
    uint32_t at = SBK_TAKEHEAD;
    for (int s = 0; s < seg.steps; s++) {
        const SbkStepDef& def = seg.defs[size_t(s)];
        uint32_t ssize = size - at >= 4 ? SbkU32(t + at) : 0;
        if (!Fits(ssize, 8, size - at)) {
            why = Format("step %d: size %u outside its take", s, ssize);
            return false;
        }
        const uint8_t* st = t + at;
        uint32_t aat = 8;
        for (uint32_t a = 0; a < def.alternatives; a++) {
            uint32_t asize = ssize - aat >= 4 ? SbkU32(st + aat) : 0;
            if (!Fits(asize, 12, ssize - aat)) {
                why = Format("step %d, alternative %u: size %u outside its step", s, a, asize);
                return false;
            }
            const uint8_t* al = st + aat;
            int keys = SbkU16(al + 8);
            uint32_t kat = 12;
            for (int k = 0; k < keys; k++) {
                uint32_t ksize = asize - kat >= 2 ? SbkU16(al + kat) : 0;
                if (!Fits(ksize, SBK_KEYHEAD, asize - kat)) {
                    why = Format("step %d, alternative %u, key %d: size %u outside its alternative", s, a, k, ksize);
                    return false;
                }
                const uint8_t* key = al + kat;
                uint32_t events = SbkU32(key + 32);
                // Dividing the room avoids an overflow: 0x40000001 events times 4 would wrap to 4
                // bytes in 32 bits and pass.
                if (events > (ksize - SBK_KEYHEAD) / 4) {
                    why = Format("step %d, alternative %u, key %d: %u cue events past the key", s, a, k, events);
                    return false;
                }
                // Bits 4 to 14 hold the table number, so a word of 0x0125 names table 18.
                int first = SbkU16(key + 2) >> 4 & 0x7FF;
                uint16_t second = SbkU16(key + 16);
                // Bits 5 to 14 hold a second table, which counts only when bit 0 is set: 0x0041
                // names table 2, while 0x0040 names none and is not checked.
                int other = second >> 5 & 0x3FF;
                if (first >= GetTableCount() || ((second & 1) && other >= GetTableCount())) {
                    why = Format("step %d, alternative %u, key %d: motion table %d not in the bank", s, a, k,
                                 first >= GetTableCount() ? first : other);
                    return false;
                }
                kat += ksize;
            }
            aat += asize;
        }
        at += ssize;
    }
    return true;
}

bool CControlSegmentBank::Build(SBKRANDOM rnd) {
    size_t at = 0;
    // Bytes left from the current offset. Each record is checked against it before at moves on,
    // which keeps at within m_size.
    auto room = [&] { return m_size - at; };
    // Twelve bytes are the least a bank can have: the table count, the cast count and the segment
    // count, 4 bytes each.
    if (!m_image || m_size < 12) {
        m_error = "bank too short";
        return false;
    }
    uint32_t tables = SbkU32(m_image);
    at = 4;
    // Every table takes at least its 4-byte head: a count the image cannot
    // hold is refused before anything is allocated for it.
    if (tables > room() / 4) {
        m_error = Format("%u motion tables do not fit the bank", tables);
        return false;
    }
    m_tables.resize(tables);
    for (uint32_t i = 0; i < tables; i++) {
        if (room() < 4) {
            m_error = Format("table %u runs past the end of the bank", i);
            return false;
        }
        int count = SbkU16(m_image + at);
        at += 4;
        SbkTable& tab = m_tables[i];
        // As with the tables, an impossible count is refused before memory is reserved for it.
        if (size_t(count) > room() / (SBK_MOTIONHEAD + SBK_MOTIONEXTRA)) {
            m_error = Format("table %u: %d motions do not fit the bank", i, count);
            return false;
        }
        tab.motions.reserve(size_t(count));
        for (int k = 0; k < count; k++) {
            uint32_t size = room() >= 4 ? SbkU32(m_image + at) : 0;
            std::string why;
            if (!Fits(size, SBK_MOTIONHEAD + SBK_MOTIONEXTRA, room())) {
                m_error = Format("table %u, motion %d: size %u outside the bank", i, k, size);
                return false;
            }
            if (!CheckMotion(m_image + at, size, why)) {
                m_error = Format("table %u, motion %d: %s", i, k, why.c_str());
                return false;
            }
            tab.motions.push_back(m_image + at);
            at += size;
        }
        // Each table starts its rotation at a random motion. With 7 motions and a draw of 23 it
        // starts at 2. The test for zero avoids a division by zero on an empty table.
        tab.next = count ? uint16_t(rnd() % count) : 0;
    }
    if (room() < 8) {
        m_error = "bank ends before its segments";
        return false;
    }
    // Capped before the conversion so that a huge count stays positive: 0xFFFFFFFF becomes
    // 2147483647 and is refused below.
    m_cast = int(std::min<uint32_t>(SbkU32(m_image + at), 0x7FFFFFFF));
    uint32_t segments = SbkU32(m_image + at + 4);
    at += 8;
    if (uint32_t(m_cast) > 65536) {
        m_error = Format("cast count %d too large", m_cast);
        return false;
    }
    if (segments > room() / (4 + SBK_SEGHEAD)) {
        m_error = Format("%u segments do not fit the bank", segments);
        return false;
    }
    m_segments.resize(segments);
    for (uint32_t i = 0; i < segments; i++) {
        SbkSegment& seg = m_segments[i];
        if (room() < 4 + SBK_SEGHEAD) {
            m_error = Format("segment %u runs past the end of the bank", i);
            return false;
        }
        int takes = SbkU16(m_image + at);
        at += 4;
        const uint8_t* h = m_image + at;
        seg.header = h;
        // The room test above covers the whole fixed header, so these fields can be read before
        // hsize is checked.
        seg.steps = SbkU16(h);
        uint32_t hsize = SbkU16(h + 2);
        seg.roles = SbkU16(h + 4);
        if (!Fits(hsize, SBK_SEGHEAD, room())) {
            m_error = Format("segment %u: header size %u outside the bank", i, hsize);
            return false;
        }
        if (seg.steps > (hsize - SBK_SEGHEAD) / SBK_STEPDEFHEAD) {
            m_error = Format("segment %u: %d steps do not fit its header", i, seg.steps);
            return false;
        }
        // Kept as the largest role count over all segments.
        m_maxRoles = std::max(m_maxRoles, int(seg.roles));
        seg.defs.resize(seg.steps);
        uint32_t dat = SBK_SEGHEAD;
        for (int s = 0; s < seg.steps; s++) {
            const uint8_t* d = h + dat;
            // The size sits at byte 10 of the definition, so it is read only when a full
            // definition head is left; otherwise 0 makes Fits fail.
            uint32_t dsize = hsize - dat >= SBK_STEPDEFHEAD ? SbkU16(d + 10) : 0;
            if (!Fits(dsize, SBK_STEPDEFHEAD, hsize - dat)) {
                m_error = Format("segment %u, step definition %d: size %u outside its header", i, s, dsize);
                return false;
            }
            uint32_t alts = SbkU32(d + 4);
            if (alts > (dsize - SBK_STEPDEFHEAD) / SBK_DESCRIPTOR) {
                m_error = Format("segment %u, step definition %d: %u alternatives past its size", i, s, alts);
                return false;
            }
            seg.defs[size_t(s)] = {d, SbkI32(d), alts, SbkI16(d + 8)};
            dat += dsize;
        }
        at += hsize;
        if (size_t(takes) > room() / SBK_TAKEHEAD) {
            m_error = Format("segment %u: %d takes do not fit the bank", i, takes);
            return false;
        }
        seg.takes.reserve(size_t(takes));
        for (int k = 0; k < takes; k++) {
            uint32_t size = room() >= 4 ? SbkU32(m_image + at) : 0;
            if (!Fits(size, SBK_TAKEHEAD, room())) {
                m_error = Format("segment %u, take %d: size %u outside the bank", i, k, size);
                return false;
            }
            std::string why;
            if (!CheckTake(seg, m_image + at, size, why)) {
                m_error = Format("segment %u, take %d, %s", i, k, why.c_str());
                return false;
            }
            seg.takes.push_back(m_image + at);
            m_takeSegment.emplace_back(m_image + at, int(i));
            at += size;
        }
    }
    // SegmentOfTake searches this list by halves, which needs it in pointer order.
    std::sort(m_takeSegment.begin(), m_takeSegment.end());
    return true;
}

SbkSegment* CControlSegmentBank::GetSegmentHeader(int segment) {
    return segment >= 0 && segment < GetSegmentCount() ? &m_segments[size_t(segment)] : nullptr;
}

int CControlSegmentBank::GetTakeCount(int segment) const {
    return segment >= 0 && segment < GetSegmentCount() ? int(m_segments[size_t(segment)].takes.size()) : 0;
}

const uint8_t* CControlSegmentBank::GetTake(int segment, int take) const {
    // GetTakeCount gives 0 for a bad segment, so this one test covers both indices.
    if (take < 0 || take >= GetTakeCount(segment)) return nullptr;
    return m_segments[size_t(segment)].takes[size_t(take)];
}

int CControlSegmentBank::GetMotionCount(int table) const {
    return table >= 0 && table < GetTableCount() ? int(m_tables[size_t(table)].motions.size()) : 0;
}

const uint8_t* CControlSegmentBank::GetMotion(int table, int index) const {
    if (index < 0 || index >= GetMotionCount(table)) return nullptr;
    return m_tables[size_t(table)].motions[size_t(index)];
}

// Hands out the motions of a table in turn and wraps after the last: from position 5 of 7 it gives
// 5, 6, 0 and so on. Null for an empty or unknown table.
const uint8_t* CControlSegmentBank::NextMotion(int table) {
    int count = GetMotionCount(table);
    if (!count) return nullptr;
    SbkTable& t = m_tables[size_t(table)];
    const uint8_t* m = t.motions[t.next];
    if (++t.next >= count) t.next = 0;
    return m;
}

SbkSegment* CControlSegmentBank::SegmentOfTake(const uint8_t* take) {
    // Segment numbers start at 0, so the pair with -1 sorts just before the entry of this take and
    // the search lands on it. A pointer that is not the start of a take fails the comparison
    // below.
    auto it = std::lower_bound(m_takeSegment.begin(), m_takeSegment.end(), std::make_pair(take, -1));
    if (it == m_takeSegment.end() || it->first != take) return nullptr;
    return &m_segments[size_t(it->second)];
}

void CControlSegmentBank::SetNextPosition(int table, int position) {
    int count = GetMotionCount(table);
    // Any position is wrapped into the table, negative ones too: with 5 motions, 7 becomes 2 and
    // -1 becomes 4. An empty or unknown table is left alone.
    if (count) m_tables[size_t(table)].next = uint16_t(((position % count) + count) % count);
}
