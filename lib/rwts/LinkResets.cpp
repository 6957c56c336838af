#include "lib/rwts/LinkResets.h"

namespace rwts {

bool LinkResetsInARow::leaveTrack(pc::Console& console, uint8_t tr) {
    if (++count_ < kMaxLinkResets) return false;
    console.text("Трек ");
    console.number(tr);
    console.text(" пропущен: ");
    console.number(kMaxLinkResets);
    console.line(" сбросов линка подряд.");
    console.flush();
    return true;
}

}  // namespace rwts
