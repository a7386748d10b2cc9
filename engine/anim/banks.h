// The match's animation library: the bank list "krv.4dk" and the banks it
// names (".bnm"), used where they lie in the loaded archive image. An
// animation is named by its id: bank number << 16 | index in the bank.
// Animations flagged for it are decoded whole into a cache once.
#pragma once
#include "engine/anim/bankdecode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CAnimBanks {
  public:
    struct Entry {
        char name[16];
        const uint8_t* bank = nullptr; // inside the archive image
        int size = 0;
        uint32_t flags = 0; // bit 0 loaded
    };

    // Reads the list from the archive image of bytes bytes and every bank it
    // flags for loading. A damaged list or bank is refused with a message
    // naming it and the archive (a damaged bank stays unloaded); false when
    // the list is missing or damaged. archive is the archive's path as it was
    // opened, for the messages.
    bool Load(const char* listName, const void* image, size_t bytes, const char* archive = nullptr);
    int Count() const { return int(m_entries.size()); }
    const Entry* GetBank(int n) const;
    // The record of animation (id & 0xFFFF) of bank (id >> 16); a null base
    // when there is none.
    AnimRecord GetAnim(uint32_t id) const;
    AnimRecord GetBankAnim(int bank, int index) const;
    int AnimCount(int bank) const;
    // Frames of every animation flagged for decoding at load.
    int CountFlaggedFrames() const;
    // Decodes the flagged animations into the cache ("ANIMCASH").
    bool BuildCache();
    bool CacheBuilt() const { return m_cache != nullptr; }
    // The decoded rows of an animation, or null when it is not in the cache.
    const float* CachedRows(const AnimRecord& record) const;
    void Unload();
    void Free();

  private:
    bool LoadBank(Entry& e, const uint8_t* image, size_t bytes);
    void Refuse(const char* name, const char* why) const;
    std::vector<Entry> m_entries;
    std::string m_archive;
    float* m_cache = nullptr;
    std::unordered_map<const uint8_t*, const float*> m_rows;
};

extern CAnimBanks gAnimBanks;
