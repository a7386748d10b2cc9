// libFuzzer targets for the readers of league files and text banks. Build
// with -DFUZZ_LEAGUE or -DFUZZ_TEXTBANK (run-league-fuzz.sh does). Any bytes
// are refused or read wholly inside themselves: every table a league file
// lists, every string a bank lists.
#include "shell/text/text.h"
#include "shell/league/db.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_LEAGUE)
    if (size < DB_DATASTART) return 0;
    // The file's exact bytes, so that a read past them shows.
    std::vector<uint8_t> file(data, data + size);
    DbHeader h;
    DbTableEntry dir[DB_ENTRIES];
    DB_DecodeHeader(file.data(), &h);
    DB_DecodeDirectory(file.data() + DB_HEADERSIZE, dir);
    const char* why = nullptr;
    if (!DB_CheckLayout(h, dir, file.size(), &why)) {
        if (!why) abort();
        return 0;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < h.count; ++i) {
        if (!dir[i].size) continue;
        std::vector<uint8_t> table(file.begin() + dir[i].offset, file.begin() + dir[i].offset + dir[i].size);
        for (uint32_t r = 0; r < dir[i].count; ++r) sum += table[size_t(r) * dir[i].recsize];
    }
    uint8_t back[DB_DATASTART];
    DB_EncodeHeader(h, back);
    DB_EncodeDirectory(dir, back + DB_HEADERSIZE);
    if (std::memcmp(back + 48, file.data() + 48, DB_DIRSIZE) != 0) abort();
    return int(sum & 0);
#elif defined(FUZZ_TEXTBANK)
    std::vector<uint8_t> bank(data, data + size);
    int count = TXT_CheckBank(bank.data(), bank.size());
    size_t total = 0;
    for (int n = 0; n < count; ++n) {
        uint32_t off;
        std::memcpy(&off, bank.data() + 4 * size_t(n), 4);
        total += std::strlen(reinterpret_cast<const char*>(bank.data() + off));
    }
    return int(total & 0);
#else
#error "choose a reader"
#endif
}
