// Ten match options that user profiles unlock (0-9, each 0 or 1), set before
// a match and cleared by the front end; some exclude others.
#pragma once
#include <cstdint>

class CGameOptionFlags {
  public:
    static constexpr int COUNT = 10;
    // Stores the value and returns what was stored: a request for 1 becomes 0
    // when it conflicts (4 while 9 is set; 5 while 9 or 4 is set; 7 while 6
    // is set). An index outside 0-9 stores nothing and gives 0.
    int Set(int index, int value);
    bool IsSet(int index) const;
    void Clear();

  private:
    int32_t m_flags[COUNT] = {};
};

extern CGameOptionFlags gGameOptionFlags;
