// The profiles' texts and card files: the front end's profile strings, the
// titles and descriptions of the 84 challenges (TASKTEXT: string n the title
// of challenge n, 84 + n its description, lines split by "^") and the card
// names (CARDTEXT: string c card c), and a writer of card files for test
// fixtures.
#pragma once

#include "tools/mkdata/lib/pack.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

// Puts the profile strings into a FRONT bank's strings (growing it).
void profile_front_strings(std::vector<std::string>& strings, int language);
std::vector<std::string> task_strings(int language);
std::vector<std::string> card_strings(int language);

// A saved profile's raw 1336-byte image, field by field.
struct ProfileImage {
    int32_t slot = 0;
    int32_t uniqueId = 1;
    std::string name = "Player"; // written into 16 bytes as given (cut at 16)
    int32_t points = 2000;
    int32_t celebrations[3] = {1, 2, 3};
    uint8_t unlocks[9] = {};
    std::vector<std::pair<int, int>> cards; // (card x 4 + kind, count)
    // The earned ids per difficulty.
    std::vector<int> earned[4];
};
Bytes make_profile_image(const ProfileImage& p);
// The card file: the image packed (type 0x10).
Bytes make_card_file(const ProfileImage& p);

} // namespace mkdata
