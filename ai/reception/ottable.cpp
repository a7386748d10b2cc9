/*
 * Converts the one-timer table between its file bytes and the in-memory entries. Both directions
 * build each number from single bytes, so the result depends on neither the machine's byte order
 * nor its alignment. OTTABLE_Read checks the size once, then decodes and checks cell by cell,
 * writing to the caller's table as it goes. A refused cell ends the read through fail, which wipes
 * what was already written. OTTABLE_Write does no checks.
 */
#include "ai/reception/ottable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

uint32_t get32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; a plain p[3] << 24 would work on a signed
    // int and could reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
float getf(const uint8_t* p) {
    const uint32_t v = get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void putf(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

bool fail(std::string* error, OneTimerEntry out[192], int cell, const char* what) {
    if (error) {
        char text[160];
        // A negative cell means the fault concerns the whole file. Otherwise the index is split up
        // for the message: cell 100 gives net octant 4, row 1, column 1.
        if (cell < 0)
            std::snprintf(text, sizeof text, "\"%s\": %s", OTTABLE_FILE, what);
        else
            std::snprintf(text, sizeof text, "\"%s\": cell %d (net octant %d, row %d, column %d): %s", OTTABLE_FILE,
                          cell, cell / 24, cell / 3 % 8, cell % 3, what);
        *error = text;
    }
    std::memset(out, 0, sizeof(OneTimerEntry) * OTTABLE_CELLS);
    return false;
}

bool in_range(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

bool OTTABLE_Read(const void* data, int size, OneTimerEntry out[192], OtAnimCheck check, std::string* error) {
    // The exact size is what lets the loop step 20 bytes per cell without any further bounds
    // check.
    if (!data || size != OTTABLE_SIZE) {
        char what[64];
        std::snprintf(what, sizeof what, "%d bytes, not %d", size, OTTABLE_SIZE);
        return fail(error, out, -1, what);
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < OTTABLE_CELLS; ++i, p += OTTABLE_RECORD) {
        OneTimerEntry e;
        e.anim = get32(p);
        e.contact = get16(p + 4);
        e.release = get16(p + 6);
        e.bladeDistance = getf(p + 8);
        e.bladeAngle = getf(p + 12);
        e.aimAngle = getf(p + 16);
        // An empty cell skips the checks below, and whatever its other fields held is dropped to
        // zero.
        if (!e.anim) {
            out[i] = OneTimerEntry{};
            continue;
        }
        if (check && !check(e.anim)) {
            char what[64];
            std::snprintf(what, sizeof what, "animation %u:%u is not in the banks", e.anim >> 16, e.anim & 0xFFFF);
            return fail(error, out, i, what);
        }
        // A release equal to the contact is accepted on purpose: ONETIMER_Fire takes that equality
        // as the sign of a slap shot.
        if (e.contact < 1 || e.contact > OTTABLE_MAX_FRAME || e.release < e.contact || e.release > OTTABLE_MAX_FRAME)
            return fail(error, out, i, "bad contact or release frame");
        if (!in_range(e.bladeDistance, 0, 1000) || !in_range(e.bladeAngle, -360, 360) ||
            !in_range(e.aimAngle, -360, 360))
            return fail(error, out, i, "bad blade or aim value");
        out[i] = e;
    }
    return true;
}

std::vector<uint8_t> OTTABLE_Write(const OneTimerEntry table[192]) {
    std::vector<uint8_t> b;
    b.reserve(OTTABLE_SIZE);
    for (int i = 0; i < OTTABLE_CELLS; ++i) {
        const OneTimerEntry& e = table[i];
        put32(b, e.anim);
        put16(b, uint16_t(e.contact));
        put16(b, uint16_t(e.release));
        putf(b, e.bladeDistance);
        putf(b, e.bladeAngle);
        putf(b, e.aimAngle);
    }
    return b;
}
