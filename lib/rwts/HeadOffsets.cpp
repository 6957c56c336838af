#include "lib/rwts/HeadOffsets.h"

#include "lib/epp/Commands.h"

namespace rwts {

void nudgeHead(Guard& guard, const tOffset& entry) {
    if (entry.dir == dBack) guard.i_Cmd(epp::cmd_MoveHeadDec, entry.pulse);
    if (entry.dir == dForw) guard.i_Cmd(epp::cmd_MoveHeadInc, entry.pulse);
}

}  // namespace rwts
