#include "lib/pc/linux/TerminalKeyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc::hw {

namespace {

// The BIOS buffer holds 15 keys; past a few more, bytes stay with the
// terminal until the program takes some keys.
constexpr size_t kKeysAhead = 16;

int millisecondsUntil(int64_t leftNs) {
    return leftNs <= 0 ? 0 : static_cast<int>((leftNs + 999'999) / 1'000'000);
}

// A wait for a key looks at the stop request at least this often.
constexpr int kStopLookMs = 100;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, MonotonicClock& clock, const pc::StopRequest* stop)
    : fd_(fd), clock_(clock), stop_(stop), terminal_(fd) {}

void TerminalKeyboard::readAvailable() {
    // From the background a read would stop the process (SIGTTIN); the keys
    // wait until the job is in the foreground again.
    if (!present() || !terminal_.inForeground()) return;
    uint8_t bytes[32];
    while (decoder_.waiting() < kKeysAhead) {
        // Raw mode alone does not make the read return at once: after a stop
        // the shell may have put the terminal back into line mode, until the
        // continue handler sets raw mode again. So the read only takes what
        // the terminal says it holds.
        pollfd watch{fd_, POLLIN, 0};
        const int ready = poll(&watch, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = read(fd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN) hungUp_ = true;  // EIO: the terminal is gone
        // A readable terminal that gives nothing has hung up (or is at the
        // end of a line-mode input): nothing more comes now.
        if (got <= 0) break;
        const int64_t now = clock_.nowNs();
        for (ssize_t i = 0; i < got; ++i) decoder_.feed(bytes[i], now);
    }
    decoder_.settle(clock_.nowNs());
}

void TerminalKeyboard::awaitEscapeFollower() {
    for (;;) {
        const auto due = decoder_.deadline();
        if (!due || !decoder_.holdsLoneEscape()) return;
        pollfd watch{fd_, POLLIN, 0};
        const int ready = poll(&watch, 1, millisecondsUntil(*due - clock_.nowNs()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            readAvailable();
            return;
        }
        // The wait itself measured the time the Esc had for a follower.
        decoder_.settle(std::max(clock_.nowNs(), *due));
        return;
    }
}

bool TerminalKeyboard::keyWaiting(uint16_t& code) {
    if (stopped()) {
        code = pc::kStopKey;
        return true;
    }
    terminal_.keepRaw();
    readAvailable();
    // Deciding the Esc here, not at the next poll: the programs poll once a
    // track, and an Esc left undecided would end the run a track late.
    if (decoder_.waiting() == 0 && decoder_.holdsLoneEscape() && present() &&
        terminal_.inForeground())
        awaitEscapeFollower();
    return decoder_.peek(code);
}

uint16_t TerminalKeyboard::keyRead() {
    uint16_t code = 0;
    while (!keyWaiting(code)) {
        if (!present()) return kNoKeyboardKey;
        // Sleep until a byte comes, or until held-back bytes are due; the
        // stop request is looked at in between.
        int timeoutMs = kStopLookMs;
        if (const auto due = decoder_.deadline())
            timeoutMs = std::min(timeoutMs, millisecondsUntil(*due - clock_.nowNs()));
        pollfd watch{fd_, POLLIN, 0};
        const int ready = poll(&watch, 1, timeoutMs);
        if (ready < 0 && errno != EINTR) return kNoKeyboardKey;
        // A terminal that hung up stays "readable" with nothing to read:
        // take what it still held, and then there is no keyboard any more.
        if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            readAvailable();
            if (!decoder_.peek(code)) {
                hungUp_ = true;
                return kNoKeyboardKey;
            }
        }
    }
    if (stopped()) return code;
    decoder_.take(code);
    return code;
}

}  // namespace pc::hw
