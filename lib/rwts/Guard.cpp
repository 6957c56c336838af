#include "lib/rwts/Guard.h"

#include "lib/pc/Halt.h"
#include "lib/timer/Timer.h"

namespace rwts {

void Guard::i_Cmd(uint8_t cmd, uint8_t arg) {
    if (link_.SendCMD(cmd, arg, 40)) return;
    console_.text("Мост не пожелал принять команду [");
    console_.number(cmd);
    console_.line("] :((");
    throw pc::Halt{kExitCommandRefused};
}

bool Guard::i_RecvByte(uint8_t& Data, uint8_t TimeOut) {
    pc::Pc& pc = link_.pc();
    const timer::Deadline deadline(pc.clock(), 4 * TimeOut);
    for (;;) {
        pc.outb(epp::pStatus, epp::bSt_TimeOut);
        if (link_.is_DeviceBusy(TimeOut)) break;
        if (deadline.passed(pc.clock())) break;
        Data = pc.inb(epp::pData);
        if (!(pc.inb(epp::pStatus) & epp::bSt_TimeOut)) return true;
    }
    console_.line("В ожидании данных прошло слишком много времени. Может быть мост завис ?");
    NeedGlobalReset = true;
    return false;
}

void Guard::resetLink() {
    console_.newline();
    console_.text("Сброс линка...");
    console_.flush();
    link_.InitEPP();
    NeedGlobalReset = false;
    console_.line(" done");
}

void Guard::Err(std::string_view s) {
    console_.line(s);
    NeedGlobalReset = true;
}

}  // namespace rwts
