/*
 * Keeps the match flags in one array and checks a request for 1 against those already set.
 */
#include "shell/options/options.h"

CGameOptionFlags gGameOptionFlags;

int CGameOptionFlags::Set(int index, int value) {
    if (index < 0 || index >= COUNT) return 0;
    // Only the low byte counts, so 257 is handled as 1.
    int v = value & 0xFF;
    if (v == 1) {
        if ((index == 4 && m_flags[9]) || (index == 5 && (m_flags[9] || m_flags[4])) || (index == 7 && m_flags[6]))
            v = 0;
    }
    m_flags[index] = v;
    return v;
}

bool CGameOptionFlags::IsSet(int index) const {
    return index >= 0 && index < COUNT && m_flags[index] != 0;
}

void CGameOptionFlags::Clear() {
    for (int32_t& f : m_flags) f = 0;
}
