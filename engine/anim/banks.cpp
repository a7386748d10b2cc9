/*
 * Finds a list of animation banks in an archive image, checks the banks it marks for loading and
 * hands out their records by bank and index. Banks are not copied: entries and records point into
 * the image, which must stay in place until Unload or Free. BuildCache, called after Load, decodes
 * the flagged animations into one block, and CachedRows finds their rows by record address.
 */
#include "engine/anim/banks.h"

#include "sys/abort/abort.h"
#include "sys/archive/archive.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

CAnimBanks gAnimBanks;

namespace {

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

void CAnimBanks::Refuse(const char* name, const char* why) const {
    if (m_archive.empty())
        SYS_aborthook("CAnimBanks::Load - %s: %s\n", name, why);
    else
        SYS_aborthook("CAnimBanks::Load - %s: %s (archive %s)\n", name, why, m_archive.c_str());
}

// Frees the old banks first, so a failed load leaves none. A marked bank that is refused only
// loses its flag: the load still succeeds and that bank reports 0 animations.
bool CAnimBanks::Load(const char* listName, const void* image, size_t bytes, const char* archive) {
    Free();
    m_archive = archive ? archive : "";
    int offset = 0, size = 0;
    if (!image || !BIG_findentryin(image, bytes, listName, 0, &offset, &size)) {
        Refuse(listName, "not in the archive");
        return false;
    }
    const uint8_t* list = static_cast<const uint8_t*>(image) + offset;
    if (size < 4) {
        Refuse(listName, "cut short");
        return false;
    }
    uint32_t count = u32(list);
    // Each entry takes 20 bytes, a 16-byte name and a flag word, after the 4-byte count: 3 banks
    // need 64 bytes.
    if (count > 0xFFFF || 4 + 20 * uint64_t(count) > uint64_t(size)) {
        Refuse(listName, "more banks than it holds");
        return false;
    }
    m_entries.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        Entry& e = m_entries[i];
        std::memcpy(e.name, list + 4 + 20 * i, 16);
        e.name[15] = 0; // at most 15 characters: ".bnm" is appended
        if (u32(list + 20 + 20 * i) & 1) {
            e.flags = 1;
            if (!LoadBank(e, static_cast<const uint8_t*>(image), bytes)) e.flags = 0;
        }
    }
    return true;
}

bool CAnimBanks::LoadBank(Entry& e, const uint8_t* image, size_t bytes) {
    char name[24];
    std::snprintf(name, sizeof name, "%s.bnm", e.name);
    int offset = 0, size = 0;
    if (!BIG_findentryin(image, bytes, name, 0, &offset, &size)) {
        Refuse(name, "not in the archive");
        return false;
    }
    const uint8_t* bank = image + offset;
    if (size < 16) {
        Refuse(name, "cut short");
        return false;
    }
    uint32_t n = u32(bank + 12);
    if (n > 0xFFFF || 16 + 4 * uint64_t(n) > uint64_t(size)) {
        Refuse(name, "more animations than it holds");
        return false;
    }
    for (uint32_t k = 0; k < n; k++) {
        uint32_t at = u32(bank + 16 + 4 * k);
        const char* why = "a record outside the bank";
        // The offset test comes first, so the size left for the record is never negative.
        // ANCheckAnim replaces the default reason when it refuses.
        if (at > uint32_t(size) || !ANCheckAnim(AnimRecord{bank + at, size - int(at)}, &why)) {
            char text[80];
            std::snprintf(text, sizeof text, "animation %u: %s", k, why);
            Refuse(name, text);
            return false;
        }
    }
    // Set only once every record has passed, so the other methods read offsets without checking
    // them again.
    e.bank = bank;
    e.size = size;
    return true;
}

const CAnimBanks::Entry* CAnimBanks::GetBank(int n) const {
    return n >= 0 && n < Count() ? &m_entries[size_t(n)] : nullptr;
}

int CAnimBanks::AnimCount(int bank) const {
    const Entry* e = GetBank(bank);
    return e && e->bank ? int(u32(e->bank + 12)) : 0;
}

// A bad index or an unloaded bank gives a record with a null base; test it before reading any
// field.
AnimRecord CAnimBanks::GetBankAnim(int bank, int index) const {
    const Entry* e = GetBank(bank);
    if (!e || !e->bank || index < 0 || index >= AnimCount(bank)) return AnimRecord{nullptr, 0};
    uint32_t at = u32(e->bank + 16 + 4 * index);
    return AnimRecord{e->bank + at, e->size - int(at)};
}

// The high half is the bank, the low half the index: 0x00020005 is animation 5 of bank 2.
AnimRecord CAnimBanks::GetAnim(uint32_t id) const {
    return GetBankAnim(int(id >> 16), int(id & 0xFFFF));
}

int CAnimBanks::CountFlaggedFrames() const {
    int total = 0;
    for (int b = 0; b < Count(); b++)
        for (int k = 0; k < AnimCount(b); k++) {
            AnimRecord r = GetBankAnim(b, k);
            if (r.Flags() & ANF_DECODEATLOAD) total += r.Frames();
        }
    return total;
}

// Having nothing to cache counts as success; only a failed allocation gives false.
bool CAnimBanks::BuildCache() {
    if (m_cache) return true;
    int frames = CountFlaggedFrames();
    if (!frames) return true;
    // 320 bytes a frame. The loop below must select the same records as CountFlaggedFrames, or the
    // rows would overrun the block.
    m_cache = static_cast<float*>(MEM_alloc("ANIMCASH", frames * AN_MAXCHANNELS * 4, MEM_HIGHEND));
    if (!m_cache) return false;
    float* next = m_cache;
    for (int b = 0; b < Count(); b++)
        for (int k = 0; k < AnimCount(b); k++) {
            AnimRecord r = GetBankAnim(b, k);
            if (!(r.Flags() & ANF_DECODEATLOAD)) continue;
            // A record that fails to decode gets no rows in the map, but its counted space is
            // still skipped.
            if (ANDecodeAnim(r, next)) m_rows[r.base] = next;
            next += size_t(r.Frames()) * AN_MAXCHANNELS;
        }
    return true;
}

const float* CAnimBanks::CachedRows(const AnimRecord& r) const {
    auto it = m_rows.find(r.base);
    return it == m_rows.end() ? nullptr : it->second;
}

// Entries keep their names and places, so bank numbers do not shift. The map goes with the block
// its rows point into.
void CAnimBanks::Unload() {
    for (Entry& e : m_entries) e.bank = nullptr, e.size = 0;
    m_rows.clear();
    if (m_cache) MEM_free(m_cache);
    m_cache = nullptr;
}

void CAnimBanks::Free() {
    Unload();
    m_entries.clear();
}
