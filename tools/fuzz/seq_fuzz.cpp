// libFuzzer target for the control-segment bank reader: any bytes are
// refused with a reason, or indexed and then played, every take of every
// segment through the segment player, the channel players and plain layers
// on every slot, wholly inside the bank.
#include "engine/seq/segplayer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Track : public CControlTrackPlayer {
  public:
    CControlSegmentActor layers[2];
    int GetLayerCount() override { return 2; }
    CControlMovePlayer* GetLayer(int n) override { return &layers[n]; }
};

// Hands every slot that no role binds a track player of its own.
class Channel : public CControlChannelPlayer {
  public:
    Track pool[SBK_MAXSLOTS];
    int next = 0;

  protected:
    CControlTrackPlayer* CreateSlotObject(const float*, int32_t, const SbkPlayRecord&) override {
        return &pool[next++ % SBK_MAXSLOTS];
    }
};

int Fixed() {
    return 7;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so any read past it is seen.
    std::vector<uint8_t> image(data, data + size);
    const std::vector<uint8_t> before = image;
    CControlSegmentBank bank(image.data(), image.size(), Fixed);
    if (!bank.Valid()) {
        if (bank.Error().empty()) __builtin_trap();
        return 0;
    }
    Channel c0, c1;
    CControlChannelPlayer* channels[2] = {&c0, &c1};
    CControlSegmentPlayer player(&bank, channels);
    std::vector<Track> roles(size_t(bank.MaxRoles()) + 1);
    std::vector<CControlTrackPlayer*> rolePtr, castPtr;
    for (Track& t : roles) rolePtr.push_back(&t);
    std::vector<Track> cast(size_t(bank.GetCastCount() < 64 ? bank.GetCastCount() : 64) + 1);
    for (int i = 0; i < bank.GetCastCount(); i++) castPtr.push_back(&cast[size_t(i) % cast.size()]);
    castPtr.push_back(nullptr);
    int budget = 20000; // ticks over the whole input
    for (int s = 0; s < bank.GetSegmentCount() && budget > 0; s++) {
        for (int k = 0; k < bank.GetTakeCount(s) && budget > 0; k++) {
            player.Load(bank.GetTake(s, k), rolePtr.data(), castPtr.data());
            while (player.Loaded() && budget > 0) {
                if (player.IsReady()) {
                    SbkStepDef* def = player.PeekStepDef();
                    if (def) CControlSegmentPlayer::SetChoice(def, budget % 5 - 1);
                    player.NextStep();
                }
                player.Tick();
                c0.Tick();
                c1.Tick();
                budget--;
            }
            player.Stop();
            c0.Stop();
            c1.Stop();
        }
    }
    if (image != before) __builtin_trap(); // the bank never writes its image
    return 0;
}
