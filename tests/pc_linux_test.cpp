// The Linux PC backend's parts that run without the hardware: the key
// decoder, the tick counter and the BIOS wait on a clock of the test's own,
// the port logic on a port primitive of the test's own, the privilege
// decision, and the terminal keyboard on pseudo-terminals and pipes.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "lib/pc/Console.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/Files.h"
#include "lib/pc/Halt.h"
#include "lib/pc/Pc.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/BiosWait.h"
#include "lib/pc/linux/DirectPort.h"
#include "lib/pc/linux/ExitGuard.h"
#include "lib/pc/linux/HardwarePc.h"
#include "lib/pc/linux/KeyDecoder.h"
#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/MonotonicTicks.h"
#include "lib/pc/linux/ParportClaim.h"
#include "lib/pc/linux/PortAccess.h"
#include "lib/pc/linux/PortLock.h"
#include "lib/pc/linux/Privileges.h"
#include "lib/pc/linux/RawTerminal.h"
#include "lib/pc/linux/TerminalKeyboard.h"
#include "tests/FakePpdev.h"

namespace pc::hw {
namespace {

constexpr int64_t kMs = 1'000'000;  // nanoseconds
constexpr int64_t kSecondUs = 1'000'000;
constexpr const char* kNoParport = "/nonexistent/parport0";
// The direct port's claim device where the test claims nothing.
FakePpdev noClaim;

// A steady clock that moves only as the test says: by `step` on every read
// (so that spinning ends), and to the deadline on a sleep, unless the sleep
// is to be cut short by a signal.
class FakeClock final : public MonotonicClock {
public:
    explicit FakeClock(int64_t start = 0) : now(start) {}

    int64_t nowNs() override {
        const int64_t t = now;
        now += step;
        ++reads;
        return t;
    }
    int sleepUntilNs(int64_t deadlineNs) override {
        sleeps.push_back(deadlineNs);
        if (interruptions > 0) {
            --interruptions;
            now += (deadlineNs - now) / 2;
            return EINTR;
        }
        now = std::max(now, deadlineNs);
        return 0;
    }

    int64_t now;
    int64_t step = 0;
    int64_t reads = 0;
    int interruptions = 0;
    std::vector<int64_t> sleeps;
};

// ---------------------------------------------------------------- keys

std::vector<uint16_t> keysOf(KeyDecoder& decoder) {
    std::vector<uint16_t> keys;
    uint16_t code = 0;
    while (decoder.take(code)) keys.push_back(code);
    return keys;
}

// Every byte at time 0, then whatever is held back settled long after.
std::vector<uint16_t> decodeAll(const std::string& bytes) {
    KeyDecoder decoder;
    for (char c : bytes) decoder.feed(static_cast<uint8_t>(c), 0);
    decoder.settle(1000 * kMs);
    return keysOf(decoder);
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
};

class KeyDecoderTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, DecodesToBiosCodes) {
    EXPECT_EQ(decodeAll(GetParam().bytes), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    CursorKeys, KeyDecoderTable,
    ::testing::Values(
        KeyCase{"Up", "\x1b[A", {0x48E0}}, KeyCase{"Down", "\x1b[B", {0x50E0}},
        KeyCase{"Right", "\x1b[C", {0x4DE0}}, KeyCase{"Left", "\x1b[D", {0x4BE0}},
        KeyCase{"UpApplicationMode", "\x1bOA", {0x48E0}},
        KeyCase{"LeftApplicationMode", "\x1bOD", {0x4BE0}},
        KeyCase{"HomeXterm", "\x1b[H", {0x47E0}}, KeyCase{"EndXterm", "\x1b[F", {0x4FE0}},
        KeyCase{"HomeSs3", "\x1bOH", {0x47E0}}, KeyCase{"HomeVt", "\x1b[1~", {0x47E0}},
        KeyCase{"Ins", "\x1b[2~", {0x52E0}}, KeyCase{"Del", "\x1b[3~", {0x53E0}},
        KeyCase{"EndVt", "\x1b[4~", {0x4FE0}}, KeyCase{"PgUp", "\x1b[5~", {0x49E0}},
        KeyCase{"PgDn", "\x1b[6~", {0x51E0}}, KeyCase{"HomeRxvt", "\x1b[7~", {0x47E0}},
        KeyCase{"CtrlUpAsUp", "\x1b[1;5A", {0x48E0}}, KeyCase{"ShiftTab", "\x1b[Z", {0x0F00}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, KeyDecoderTable,
    ::testing::Values(KeyCase{"F1Ss3", "\x1bOP", {0x3B00}}, KeyCase{"F2Ss3", "\x1bOQ", {0x3C00}},
                      KeyCase{"F3Ss3", "\x1bOR", {0x3D00}}, KeyCase{"F4Ss3", "\x1bOS", {0x3E00}},
                      KeyCase{"F1Vt", "\x1b[11~", {0x3B00}}, KeyCase{"F4Vt", "\x1b[14~", {0x3E00}},
                      KeyCase{"F5", "\x1b[15~", {0x3F00}}, KeyCase{"F6", "\x1b[17~", {0x4000}},
                      KeyCase{"F7", "\x1b[18~", {0x4100}}, KeyCase{"F8", "\x1b[19~", {0x4200}},
                      KeyCase{"F9", "\x1b[20~", {0x4300}}, KeyCase{"F10", "\x1b[21~", {0x4400}},
                      KeyCase{"F11", "\x1b[23~", {0x8500}}, KeyCase{"F12", "\x1b[24~", {0x8600}},
                      KeyCase{"F1LinuxConsole", "\x1b[[A", {0x3B00}},
                      KeyCase{"F5LinuxConsole", "\x1b[[E", {0x3F00}},
                      KeyCase{"ShiftF1Xterm", "\x1b[1;2P", {0x3B00}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    PlainKeys, KeyDecoderTable,
    ::testing::Values(KeyCase{"EnterCr", "\r", {0x1C0D}}, KeyCase{"EnterLf", "\n", {0x1C0D}},
                      KeyCase{"BackspaceDel", "\x7f", {0x0E08}},
                      KeyCase{"BackspaceCtrlH", "\x08", {0x0E08}}, KeyCase{"Tab", "\t", {0x0F09}},
                      KeyCase{"Space", " ", {0x3920}}, KeyCase{"LowerA", "a", {0x1E61}},
                      KeyCase{"UpperA", "A", {0x1E41}}, KeyCase{"LowerQ", "q", {0x1071}},
                      KeyCase{"LowerM", "m", {0x326D}}, KeyCase{"UpperZ", "Z", {0x2C5A}},
                      KeyCase{"LowerL", "l", {0x266C}}, KeyCase{"LowerY", "y", {0x1579}},
                      KeyCase{"LowerN", "n", {0x316E}}, KeyCase{"Digit1", "1", {0x0231}},
                      KeyCase{"Digit9", "9", {0x0A39}}, KeyCase{"Digit0", "0", {0x0B30}},
                      KeyCase{"Bang", "!", {0x0221}}, KeyCase{"Slash", "/", {0x352F}},
                      KeyCase{"Question", "?", {0x353F}}, KeyCase{"Minus", "-", {0x0C2D}},
                      KeyCase{"Backslash", "\\", {0x2B5C}}, KeyCase{"CtrlA", "\x01", {0x1E01}},
                      KeyCase{"CtrlZ", "\x1a", {0x2C1A}},
                      KeyCase{"Word", "yes", {0x1579, 0x1265, 0x1F73}}),
    [](const auto& info) { return info.param.name; });

// Escape handling: never a code with 0x1B as its character unless it is
// the Esc key itself.
INSTANTIATE_TEST_SUITE_P(
    Escapes, KeyDecoderTable,
    ::testing::Values(KeyCase{"LoneEsc", "\x1b", {0x011B}},
                      KeyCase{"TwoEscs", "\x1b\x1b", {0x011B, 0x011B}},
                      KeyCase{"EscThenLetter", "\x1bx", {0x011B, 0x2D78}},
                      KeyCase{"EscThenEnter", "\x1b\r", {0x011B, 0x1C0D}},
                      KeyCase{"TwoSequences", "\x1b[A\x1b[B", {0x48E0, 0x50E0}},
                      KeyCase{"SequenceThenLetter", "\x1b[Ca", {0x4DE0, 0x1E61}},
                      KeyCase{"UnknownTilde", "\x1b[99~", {0x0000}},
                      KeyCase{"UnknownLetter", "\x1b[X", {0x0000}},
                      KeyCase{"PrivateParameters", "\x1b[?1c", {0x0000}},
                      KeyCase{"CutOffSequence", "\x1b[", {0x0000}},
                      KeyCase{"CutOffByControlByte", "\x1b[1\x07", {0x0000, 0x2207}},
                      KeyCase{"BrokenBySecondEsc", "\x1b[\x1b[A", {0x0000, 0x48E0}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Utf8, KeyDecoderTable,
                         ::testing::Values(KeyCase{"CyrillicCapitalA", "\xD0\x90", {0x0080}},
                                           KeyCase{"CyrillicSmallYa", "\xD1\x8F", {0x00EF}},
                                           KeyCase{
                                               "CyrillicThenAscii", "\xD0\x90z", {0x0080, 0x2C7A}},
                                           KeyCase{"EuroHasNoCp866", "\xE2\x82\xAC", {}},
                                           KeyCase{"SmileIsNoControlKey", "\xE2\x98\xBA", {}},
                                           KeyCase{"StrayContinuation", "\x80", {}},
                                           KeyCase{"InvalidLeadByte", "\xC0\xAF", {}},
                                           KeyCase{"OverlongSlash", "\xE0\x80\xAF", {}},
                                           KeyCase{"Surrogate", "\xED\xA0\x80", {}},
                                           KeyCase{"CutOffByAscii", "\xD0q", {0x1071}},
                                           KeyCase{"CutOffAtEnd", "\xE2\x82", {}}),
                         [](const auto& info) { return info.param.name; });

TEST(KeyDecoderTiming, LoneEscWaitsForTheTimeout) {
    KeyDecoder decoder;
    uint16_t code = 0;
    decoder.feed(0x1B, 100 * kMs);
    ASSERT_EQ(decoder.deadline(), 130 * kMs);
    decoder.settle(129 * kMs);
    EXPECT_FALSE(decoder.peek(code)) << "Esc decided before 30 ms";
    decoder.settle(130 * kMs);
    ASSERT_TRUE(decoder.peek(code));
    EXPECT_EQ(code, 0x011B);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderTiming, SequenceBytesWithinTheTimeoutStayOneKey) {
    KeyDecoder decoder;
    decoder.feed(0x1B, 0);
    decoder.settle(29 * kMs);
    decoder.feed('[', 29 * kMs);
    // The timeout runs from the last byte, not from the Esc.
    decoder.settle(58 * kMs);
    decoder.feed('A', 58 * kMs);
    decoder.settle(200 * kMs);
    EXPECT_EQ(keysOf(decoder), std::vector<uint16_t>{0x48E0});
}

TEST(KeyDecoderTiming, BytesAfterASettledEscAreKeysOfTheirOwn) {
    KeyDecoder decoder;
    decoder.feed(0x1B, 0);
    decoder.settle(30 * kMs);
    decoder.feed('[', 31 * kMs);
    decoder.feed('A', 31 * kMs);
    EXPECT_EQ(keysOf(decoder), (std::vector<uint16_t>{0x011B, 0x1A5B, 0x1E41}));
}

TEST(KeyDecoderTiming, CompleteKeysNeedNoSettling) {
    KeyDecoder decoder;
    for (char c : std::string("\x1b[3~x")) decoder.feed(static_cast<uint8_t>(c), 0);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    EXPECT_EQ(keysOf(decoder), (std::vector<uint16_t>{0x53E0, 0x2D78}));
}

TEST(KeyDecoderQueue, PeekLeavesTheKeyAndTakeKeepsOrder) {
    KeyDecoder decoder;
    decoder.feed('a', 0);
    decoder.feed('b', 0);
    uint16_t code = 0;
    ASSERT_TRUE(decoder.peek(code));
    ASSERT_TRUE(decoder.peek(code));
    EXPECT_EQ(code, 0x1E61);
    EXPECT_EQ(decoder.waiting(), 2u);
    ASSERT_TRUE(decoder.take(code));
    EXPECT_EQ(code, 0x1E61);
    ASSERT_TRUE(decoder.take(code));
    EXPECT_EQ(code, 0x3062);
    EXPECT_FALSE(decoder.take(code));
}

// ---------------------------------------------------------------- ticks

constexpr int64_t kDayUs = kMicrosecondsPerDay;

struct TickCase {
    const char* name;
    int64_t startUs;    // time of day at construction
    int64_t elapsedNs;  // steady time since
    int32_t ticks;
};

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, CountsLikeTheBios) {
    const TickCase& c = GetParam();
    // The steady clock's origin is far from zero: only the elapsed time counts.
    FakeClock clock(7'000'000'000'000'000);
    MonotonicTicks ticks(clock, c.startUs);
    clock.now += c.elapsedNs;
    EXPECT_EQ(ticks.ticks(), c.ticks);
}

constexpr int64_t kDayNs = kDayUs * 1000;

INSTANTIATE_TEST_SUITE_P(
    Ticks, TickTable,
    ::testing::Values(TickCase{"Midnight", 0, 0, 0}, TickCase{"OneSecond", 0, 1'000 * kMs, 18},
                      TickCase{"OneHour", 0, 3'600'000 * kMs, 65'543},
                      TickCase{"Noon", 12 * 3600 * kSecondUs, 0, 0x1800B0 / 2},
                      TickCase{"JustBeforeMidnight", 86'399'900'000, 0, 0x1800AE},
                      TickCase{"AcrossMidnight", 86'399'900'000, 200 * kMs, 1},
                      TickCase{"LastTickOfTheDay", 0, kDayNs - 1000, 0x1800AF},
                      TickCase{"WholeDayWraps", 0, kDayNs, 0},
                      TickCase{"TenThousandDays", 6 * 3600 * kSecondUs,
                               10'000 * kDayNs + 3'600'000 * kMs,
                               ticksAtTimeOfDay(7 * 3600 * kSecondUs)},
                      TickCase{"CenturyOfUptime", 0, 36'524 * kDayNs + 1'000 * kMs, 18}),
    [](const auto& info) { return info.param.name; });

TEST(Ticks, NeverLeaveTheDayOverAFullDayOfReads) {
    FakeClock clock;
    MonotonicTicks ticks(clock, 23 * 3600 * kSecondUs);
    int32_t previous = ticks.ticks();
    int wraps = 0;
    for (int i = 0; i < 48 * 60; ++i) {  // a minute at a time for two days
        clock.now += 60'000 * kMs;
        const int32_t now = ticks.ticks();
        ASSERT_GE(now, 0);
        ASSERT_LT(now, kTicksPerDay);
        if (now < previous) ++wraps;
        previous = now;
    }
    EXPECT_EQ(wraps, 2);
}

TEST(Ticks, TimeOfDayAfterWrapsIntoTheDay) {
    EXPECT_EQ(timeOfDayAfter(kDayUs - 1, 1000), 0);
    EXPECT_EQ(timeOfDayAfter(kDayUs - 1, 999), kDayUs - 1);
    EXPECT_EQ(timeOfDayAfter(5, 3 * kDayNs + 2000), 7);
    EXPECT_EQ(timeOfDayAfter(0, INT64_MAX), (INT64_MAX / 1000) % kDayUs);
}

TEST(Ticks, LocalTimeOfDayFollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t utc = localTimeOfDayMicroseconds();
    const int64_t expected = (static_cast<int64_t>(std::time(nullptr)) % 86'400) * kSecondUs;
    setenv("TZ", "UTC-3", 1);  // three hours east
    tzset();
    const int64_t east = localTimeOfDayMicroseconds();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    auto near = [](int64_t a, int64_t b) {
        const int64_t d = ((a - b) % kDayUs + kDayUs) % kDayUs;
        return std::min(d, kDayUs - d) < 2 * kSecondUs;
    };
    EXPECT_TRUE(near(utc, expected)) << utc << " vs " << expected;
    EXPECT_TRUE(near(east, utc + 3 * 3600 * kSecondUs)) << east << " vs " << utc;
}

// ---------------------------------------------------------------- wait

struct WaitCase {
    const char* name;
    uint16_t cx, dx;
    int64_t microseconds;
    bool sleeps;
};

class WaitTable : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTable, WaitsCxDxMicroseconds) {
    const WaitCase& c = GetParam();
    EXPECT_EQ(biosWaitMicroseconds(c.cx, c.dx), c.microseconds);
    FakeClock clock(1'000'000 * kMs);
    clock.step = 1000;  // each read costs a microsecond, so a spin ends
    BiosWait wait(clock);
    const int64_t start = clock.now;
    wait.wait(c.cx, c.dx);
    const int64_t deadline = start + c.microseconds * 1000;
    if (c.sleeps) {
        ASSERT_EQ(clock.sleeps.size(), 1u);
        EXPECT_EQ(clock.sleeps[0], deadline);
    } else {
        EXPECT_TRUE(clock.sleeps.empty());
        EXPECT_GE(clock.now, deadline);
        EXPECT_LE(clock.now, deadline + 2000) << "spun on past the deadline";
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitTable,
                         ::testing::Values(WaitCase{"Nothing", 0, 0, 0, false},
                                           WaitCase{"OneMicrosecond", 0, 1, 1, false},
                                           WaitCase{"LongestSpin", 0, 99, 99, false},
                                           WaitCase{"ShortestSleep", 0, 100, 100, true},
                                           WaitCase{"LowWordOnly", 0, 0xC350, 50'000, true},
                                           WaitCase{"HighWordOnly", 1, 0, 65'536, true},
                                           WaitCase{"OneSecond", 0x000F, 0x4240, 1'000'000, true},
                                           WaitCase{"Longest", 0xFFFF, 0xFFFF, 4'294'967'295,
                                                    true}),
                         [](const auto& info) { return info.param.name; });

TEST(Wait, SignalsDoNotShortenTheSleep) {
    FakeClock clock;
    clock.interruptions = 3;
    BiosWait wait(clock);
    wait.wait(0x0001, 0x86A0);  // 100 ms
    const int64_t deadline = 100 * kMs;
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>(4, deadline)));
    EXPECT_GE(clock.now, deadline);
}

TEST(Wait, SystemClockWaitsAtLeastTheTime) {
    SystemMonotonicClock clock;
    BiosWait wait(clock);
    for (uint16_t dx : {uint16_t{50}, uint16_t{2000}}) {
        const int64_t start = clock.nowNs();
        wait.wait(0, dx);
        EXPECT_GE(clock.nowNs() - start, int64_t{dx} * 1000) << dx << " us";
    }
}

// ---------------------------------------------------------------- port

// A port primitive that refuses what the test says, and otherwise keeps
// the registers as bytes: the ECR behaves like one, the rest read back.
class FakePorts final : public PortAccess {
public:
    int grant(uint16_t first, uint16_t count) override {
        grants.emplace_back(first, count);
        if (first == kPortStatus || first == kPortEppData) return refuseBase;
        if (first == kPortEcr) return refuseEcr;
        return EINVAL;
    }
    uint8_t in(uint16_t port) override {
        reads.push_back(port);
        const auto it = registers.find(decoded(port));
        return it == registers.end() ? 0xFF : it->second;
    }
    void out(uint16_t port, uint8_t value) override {
        writes.emplace_back(port, value);
        if (port == kPortEcr && ecrIsLatch) return;
        if (port == kPortEcr && ecrKeepsMode)
            value = static_cast<uint8_t>((registers[port] & kEcrModeMask) | (value & 0x1F));
        registers[decoded(port)] = value;
    }
    // A card that decodes ten address bits sees 0x77A as 0x37A.
    uint16_t decoded(uint16_t port) const {
        return port == kPortEcr && ecrMirrorsControl ? kPortControl : port;
    }
    std::vector<uint8_t> ecrWrites() const {
        std::vector<uint8_t> values;
        for (const auto& [port, value] : writes)
            if (port == kPortEcr) values.push_back(value);
        return values;
    }

    int refuseBase = 0;
    int refuseEcr = 0;
    bool ecrMirrorsControl = false;
    bool ecrIsLatch = false;    // reads a value that no write changes
    bool ecrKeepsMode = false;  // takes no mode but its own (no EPP, or EPP off in the BIOS)
    std::map<uint16_t, uint8_t> registers;
    std::vector<std::pair<uint16_t, uint16_t>> grants;
    std::vector<uint16_t> reads;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

struct RefusalCase {
    const char* name;
    int error;
    std::string line;
};

class NullPortTable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NullPortTable, SaysWhyOnceAndNothingAnswers) {
    FakePorts ports;
    ports.refuseBase = GetParam().error;
    std::ostringstream diagnostics;
    DirectPort port(ports, noClaim, "", "imgread", diagnostics);
    EXPECT_FALSE(port.available());
    EXPECT_EQ(diagnostics.str(), GetParam().line);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port.in(kPortStatus), 0x00) << "status must never show ready";
        EXPECT_EQ(port.in(kPortEppData), 0xFF);
        EXPECT_EQ(port.in(kPortControl), 0xFF);
    }
    port.out(kPortControl, 0x04);
    port.out(kPortEppData, 0x55);
    EXPECT_TRUE(ports.reads.empty());
    EXPECT_TRUE(ports.writes.empty());
    EXPECT_EQ(diagnostics.str(), GetParam().line) << "said more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, NullPortTable,
    ::testing::Values(
        RefusalCase{"NoPermission", EPERM,
                    "imgread: parallel port 0x378 not available: Operation not permitted (needs "
                    "root or CAP_SYS_RAWIO; --bridge=ppdev needs neither, only access to the "
                    "port's /dev/parportN); acting as a port where nothing answers\n"},
        RefusalCase{"NotX86", ENOSYS,
                    "imgread: parallel port 0x378 not available: Function not implemented (no "
                    "port I/O on this machine; try --bridge=ppdev); acting as a port where nothing "
                    "answers\n"}),
    [](const auto& info) { return info.param.name; });

TEST(DirectPortAccess, AsksForTheRegistersAndTheEcr) {
    FakePorts ports;
    std::ostringstream diagnostics;
    DirectPort port(ports, noClaim, "", "imgread", diagnostics);
    EXPECT_TRUE(port.available());
    // Status and control, EPP data, the ECR: not the data register at the
    // base, nor the EPP address register, which the library never uses.
    EXPECT_EQ(ports.grants,
              (std::vector<std::pair<uint16_t, uint16_t>>{{0x379, 2}, {0x37C, 1}, {0x77A, 1}}));
    EXPECT_EQ(diagnostics.str(), "");
}

TEST(DirectPortAccess, ServesOnlyTheLibrarysRegisters) {
    FakePorts ports;
    std::ostringstream diagnostics;
    DirectPort port(ports, noClaim, "", "imgread", diagnostics);
    ports.registers[kPortStatus] = 0x87;
    ports.reads.clear();
    ports.writes.clear();
    EXPECT_EQ(port.in(kPortStatus), 0x87);
    port.out(kPortControl, 0x04);
    port.out(kPortEppData, 0xA5);
    EXPECT_EQ(ports.writes,
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x37A, 0x04}, {0x37C, 0xA5}}));
    for (uint16_t other : {uint16_t{0x378}, uint16_t{0x37B}, uint16_t{0x37D}, uint16_t{0x77A},
                           uint16_t{0x80}, uint16_t{0x3F8}}) {
        ports.registers[other] = 0x12;
        EXPECT_EQ(port.in(other), 0xFF) << std::hex << other;
        port.out(other, 0x34);
    }
    EXPECT_EQ(ports.reads, std::vector<uint16_t>{kPortStatus});
    EXPECT_EQ(ports.writes.size(), 2u);
}

struct EcrCase {
    const char* name;
    std::optional<uint8_t> ecr;  // none: nothing at the address (reads 0xFF)
    bool present;
    // ECR writes: the presence test's toggle and its undoing, then the mode.
    std::vector<uint8_t> onStart;
    std::vector<uint8_t> onEnd;
    bool mirrorsControl = false;
    bool latch = false;
};

class EcrTable : public ::testing::TestWithParam<EcrCase> {};

TEST_P(EcrTable, EnterEppModeAndPutTheModeBack) {
    const EcrCase& c = GetParam();
    FakePorts ports;
    ports.ecrMirrorsControl = c.mirrorsControl;
    ports.ecrIsLatch = c.latch;
    if (c.ecr) ports.registers[ports.decoded(kPortEcr)] = *c.ecr;
    const uint8_t control = c.mirrorsControl ? *c.ecr : 0xCC;
    ports.registers[kPortControl] = control;
    std::ostringstream diagnostics;
    {
        DirectPort port(ports, noClaim, "", "imgread", diagnostics);
        EXPECT_EQ(port.hasEcr(), c.present);
        EXPECT_EQ(ports.ecrWrites(), c.onStart);
        EXPECT_EQ(ports.registers[kPortControl], control)
            << "the control register was left changed";
        ports.writes.clear();
    }
    EXPECT_EQ(ports.ecrWrites(), c.onEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EcrTable,
    ::testing::Values(EcrCase{"NoEcr", std::nullopt, false, {}, {}},
                      EcrCase{"FromStandard", 0x15, true, {0x05, 0x15, 0x95}, {0x15}},
                      EcrCase{"FromPs2", 0x35, true, {0x25, 0x35, 0x95}, {0x35}},
                      // 011 to 100 must pass through 001.
                      EcrCase{"FromEcp", 0x75, true, {0x65, 0x75, 0x35, 0x95}, {0x35, 0x75}},
                      EcrCase{"FromFifo", 0x41, true, {0x51, 0x41, 0x21, 0x81}, {0x21, 0x41}},
                      EcrCase{"AlreadyEpp", 0x95, true, {0x85, 0x95}, {}},
                      // Full and empty at once: no FIFO, and nothing is written.
                      EcrCase{"FifoBitsBothSet", 0x17, false, {}, {}},
                      // The control register seen again at 0x77A: the toggle
                      // shows on it, is undone, and the mode is never written.
                      EcrCase{"MirrorOfTheControlRegister", 0xC4, false, {0xD4, 0xC4}, {}, true},
                      EcrCase{
                          "LatchThatDoesNotFollow", 0x15, false, {0x05, 0x15}, {}, false, true}),
    [](const auto& info) { return info.param.name; });

// A chip whose ECR keeps its mode when EPP is written does not do EPP: the
// port is said to be unusable, with what to set, and nothing answers; the
// mode is put back all the same.
TEST(DirectPortAccess, AnEcrThatDoesNotTakeEppMakesTheNullPort) {
    FakePorts ports;
    ports.ecrKeepsMode = true;
    ports.registers[kPortEcr] = 0x35;  // PS/2
    std::ostringstream diagnostics;
    {
        DirectPort port(ports, noClaim, "", "imgread", diagnostics);
        EXPECT_FALSE(port.available());
        EXPECT_EQ(port.in(kPortStatus), kNullStatus);
        ports.writes.clear();
    }
    EXPECT_EQ(diagnostics.str(),
              "imgread: parallel port 0x378 not available: the port does not do EPP: its ECR "
              "(0x77A) keeps mode 001 when EPP (100) is written; set the parallel port to EPP "
              "(or ECP+EPP) in the BIOS setup; acting as a port where nothing answers\n");
    EXPECT_EQ(ports.ecrWrites(), std::vector<uint8_t>{}) << "the mode never changed";
}

// Without an ECR the EPP time-out bit tells, as the link uses it: cleared
// before each transfer attempt, it reads clear on an EPP port until a cycle
// fails. The link's own accesses are all that is watched.
class StatusPorts final : public PortAccess {
public:
    enum class Bit { ClearedByWrite, ClearedByRead, Stuck };
    Bit bit = Bit::ClearedByWrite;
    bool timedOut = true;  // left by an earlier run
    int grant(uint16_t first, uint16_t) override { return first == kPortEcr ? EINVAL : 0; }
    uint8_t in(uint16_t port) override {
        if (port != kPortStatus) return 0x00;
        const uint8_t value = static_cast<uint8_t>(0x80 | (timedOut ? 0x01 : 0x00));
        if (bit == Bit::ClearedByRead) timedOut = false;
        return value;
    }
    void out(uint16_t port, uint8_t value) override {
        if (port == kPortStatus && (value & 0x01) != 0 && bit == Bit::ClearedByWrite)
            timedOut = false;
    }
};

TEST(DirectPortAccess, APortWhoseTimeOutBitNeverClearsDoesNotDoEpp) {
    const struct {
        StatusPorts::Bit bit;
        bool epp;
    } cases[] = {
        {StatusPorts::Bit::ClearedByWrite, true},
        // Some chips clear the bit when the status is read: the stale
        // time-out of an earlier run shows once.
        {StatusPorts::Bit::ClearedByRead, true},
        {StatusPorts::Bit::Stuck, false},
    };
    for (const auto& c : cases) {
        StatusPorts ports;
        ports.bit = c.bit;
        std::ostringstream diagnostics;
        DirectPort port(ports, noClaim, "", "imgread", diagnostics);
        // Two transfer attempts as the link makes them.
        for (int attempt = 0; attempt < 2; ++attempt) {
            port.out(kPortStatus, 0x01);
            port.in(kPortStatus);
            port.out(kPortEppData, 0x0A);
            port.in(kPortStatus);
        }
        EXPECT_EQ(port.available(), c.epp);
        if (c.epp) {
            EXPECT_EQ(diagnostics.str(), "");
        } else {
            EXPECT_EQ(diagnostics.str(),
                      "imgread: parallel port 0x378 not available: the port does not do EPP: its "
                      "EPP time-out bit (status bit 0) does not clear; set the parallel port to "
                      "EPP (or ECP+EPP) in the BIOS setup; acting as a port where nothing "
                      "answers\n");
            EXPECT_EQ(port.in(kPortStatus), kNullStatus);
        }
    }
}

TEST(DirectPortAccess, WithoutTheEcrGrantThePortStillWorks) {
    FakePorts ports;
    ports.refuseEcr = EPERM;
    ports.registers[kPortEcr] = 0x35;
    std::ostringstream diagnostics;
    DirectPort port(ports, noClaim, "", "imgread", diagnostics);
    EXPECT_TRUE(port.available());
    EXPECT_FALSE(port.hasEcr());
    EXPECT_TRUE(ports.writes.empty());
    EXPECT_EQ(diagnostics.str(), "");
}

TEST(DirectPortAccess, AClaimThatCannotBeOpenedIsToldButNotFatal) {
    FakePorts ports;
    std::ostringstream diagnostics;
    SystemPpdevDevice system;
    DirectPort port(ports, system, "/", "imgread", diagnostics);  // a directory: EISDIR
    EXPECT_TRUE(port.available());
    EXPECT_EQ(diagnostics.str(),
              "imgread: /: Is a directory; using the port without claiming it\n");
}

// ---------------------------------------------------------------- the lock

// Two runs on one port: the second waits as for a busy port, says so once,
// and after ten seconds gives up; a stop request ends its wait at once.
TEST(PortLock, ASecondRunWaitsThenGivesUpOrStops) {
    const std::string folder = ::testing::TempDir() + "locks_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ostringstream said;
    FakeClock clock;
    const std::string name = portLockName(kPortBase);
    EXPECT_EQ(name, "lork-port-378.lock");
    PortLock first(folder, name, clock, "imgread", said, nullptr);
    ASSERT_EQ(first.state(), PortLock::State::Held);
    {
        std::ostringstream second;
        const int64_t start = clock.now;
        PortLock lock(folder, name, clock, "imgwrite", second, nullptr);
        EXPECT_EQ(lock.state(), PortLock::State::Busy);
        EXPECT_FALSE(lock.mayUsePort());
        EXPECT_GE(clock.now - start, kClaimPatienceNs);
        EXPECT_EQ(second.str(), "imgwrite: " + folder + "/" + name +
                                    ": waiting for the port ...\nimgwrite: another run uses the "
                                    "port (" +
                                    folder + "/" + name +
                                    " stayed locked for 10 seconds); acting as a port where "
                                    "nothing answers\n");
    }
    {
        struct Stopped final : pc::StopRequest {
            int signal() const override { return SIGTERM; }
        } stop;
        std::ostringstream second;
        PortLock lock(folder, name, clock, "imgwrite", second, &stop);
        EXPECT_EQ(lock.state(), PortLock::State::Stopped);
        EXPECT_EQ(second.str(), "");
    }
    EXPECT_EQ(said.str(), "");
    std::filesystem::remove_all(folder);
}

TEST(PortLock, BothBackendsNameOnePortAlikeAndALockThatCannotBeMadeIsNoBar) {
    const std::string listing = ::testing::TempDir() + "listing_" + std::to_string(getpid());
    std::filesystem::create_directories(listing + "/parport1");
    std::ofstream(listing + "/parport1/base-addr") << "888\t1912\n";
    EXPECT_EQ(portLockNameForDevice("/dev/parport1", listing), portLockName(0x378));
    EXPECT_EQ(portLockNameForDevice("/dev/parport7", listing), "lork-parport7.lock");
    std::filesystem::remove_all(listing);

    FakeClock clock;
    std::ostringstream said;
    PortLock lock("/nonexistent", "x.lock", clock, "imgread", said, nullptr);
    EXPECT_EQ(lock.state(), PortLock::State::Unavailable);
    EXPECT_TRUE(lock.mayUsePort());
    EXPECT_EQ(said.str(),
              "imgread: cannot take the port's lock /nonexistent/x.lock: No such file or "
              "directory; going on without it\n");
}

TEST(ParportClaimStates, NoPpdevMeansNothingToClaim) {
    char file[] = "/tmp/pc_linux_test_XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const char* device : {kNoParport, "/dev/null", static_cast<const char*>(file)}) {
        SystemPpdevDevice system;
        std::ostringstream diagnostics;
        ParportClaim claim(system, device, "imgread", diagnostics);
        EXPECT_EQ(claim.state(), ParportClaim::State::NoDevice) << device;
        EXPECT_FALSE(claim.held());
    }
    unlink(file);
}

TEST(ParportLookup, FindsTheParportWhoseBaseIs0x378) {
    const std::string listing = "/tmp/pc_linux_test_parports_" + std::to_string(getpid());
    auto port = [&](const std::string& name, const std::string& base) {
        const std::string dir = listing + "/" + name;
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        FILE* f = fopen((dir + "/base-addr").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(base.c_str(), f);
        fclose(f);
    };
    port("parport0", "632\t1656\n");  // 0x278
    port("parport1", "888\t1912\n");  // 0x378
    ASSERT_EQ(system(("mkdir -p " + listing + "/default").c_str()), 0);
    EXPECT_EQ(parportDeviceAt(0x378, listing), "/dev/parport1");
    EXPECT_EQ(parportDeviceAt(0x3BC, listing), "") << "no port there: nothing to claim";
    EXPECT_EQ(parportDeviceAt(0x378, listing + "/none"), "") << "no parport driver";
    ASSERT_EQ(system(("rm -rf " + listing).c_str()), 0);
}

// ---------------------------------------------------------------- privileges

struct IdCase {
    const char* text;
    std::optional<uint32_t> id;
};

TEST(Privileges, ParseIdTakesOnlyPlainDecimalIds) {
    const IdCase cases[] = {{"1000", 1000u},
                            {"0", 0u},
                            {"4294967294", 4294967294u},
                            {"", std::nullopt},
                            {"12a", std::nullopt},
                            {"-1", std::nullopt},
                            {" 1", std::nullopt},
                            {"4294967295", std::nullopt},
                            {"99999999999", std::nullopt}};
    for (const IdCase& c : cases) EXPECT_EQ(parseId(c.text), c.id) << '"' << c.text << '"';
    EXPECT_EQ(parseId(nullptr), std::nullopt);
}

struct DropCase {
    const char* name;
    Identity identity;
    std::optional<Credentials> target;
};

class DropTable : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTable, BecomesTheUserWhoRanIt) {
    EXPECT_EQ(privilegeDropTarget(GetParam().identity), GetParam().target);
}

Identity ids(uint32_t uid, uint32_t euid, uint32_t suid, uint32_t gid, uint32_t egid, uint32_t sgid,
             std::optional<uint32_t> sudoUid = std::nullopt,
             std::optional<uint32_t> sudoGid = std::nullopt) {
    return Identity{uid, euid, suid, gid, egid, sgid, sudoUid, sudoGid};
}

INSTANTIATE_TEST_SUITE_P(
    Identities, DropTable,
    ::testing::Values(
        DropCase{"PlainUser", ids(1000, 1000, 1000, 100, 100, 100), std::nullopt},
        DropCase{"PlainRoot", ids(0, 0, 0, 0, 0, 0), std::nullopt},
        DropCase{"Sudo", ids(0, 0, 0, 0, 0, 0, 1000, 100), Credentials{1000, 100}},
        DropCase{"SudoWithoutGroup", ids(0, 0, 0, 0, 0, 0, 1000), std::nullopt},
        DropCase{"SudoToAnotherUser", ids(1001, 1001, 1001, 101, 101, 101, 1000, 100),
                 std::nullopt},
        DropCase{"SetuidRoot", ids(1000, 0, 0, 100, 100, 100), Credentials{1000, 100}},
        DropCase{"SetuidRootSudoIgnored", ids(1000, 0, 0, 100, 100, 100, 5, 5),
                 Credentials{1000, 100}},
        DropCase{"SavedRootOnly", ids(1000, 1000, 0, 100, 100, 100), Credentials{1000, 100}},
        DropCase{"Setgid", ids(1000, 1000, 1000, 100, 7, 7), Credentials{1000, 100}}),
    [](const auto& info) { return info.param.name; });

// Runs `body` in a child process and returns its exit status (or the signal
// that ended it, negated).
template <typename Body>
int inChild(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(Privileges, BecomeForGoodLeavesNoWayBackToRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give it up";
    const int status = inChild([] {
        std::string reason;
        if (!becomeForGood(Credentials{65534, 65534}, reason)) return 10;
        if (getuid() != 65534 || geteuid() != 65534 || getgid() != 65534 || getegid() != 65534)
            return 11;
        if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0) return 12;
        // Nothing left to drop: a second call is a no-op that succeeds.
        return dropPrivileges(reason) ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
}

// The file-capability case: a user's process that holds CAP_SYS_RAWIO and
// nothing else, made here from root with the capability kept over the
// change of user.
TEST(Privileges, ACopyWithTheRawIoCapabilityHoldsNoneAfterTheDrop) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a process with a capability";
    auto capabilitiesOf = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
        return std::string("?");
    };
    const int status = inChild([&] {
        if (prctl(PR_SET_KEEPCAPS, 1) != 0) return 80;
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 81;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        data[0].effective = data[0].permitted = 1u << CAP_SYS_RAWIO;
        if (syscall(SYS_capset, &header, data) != 0) return 82;
        if (capabilitiesOf("CapEff:") != "0000000000020000") return 83;
        std::string reason;
        if (!dropPrivileges(reason)) return 84;
        if (capabilitiesOf("CapEff:") != "0000000000000000") return 85;
        if (capabilitiesOf("CapPrm:") != "0000000000000000") return 86;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- keyboard

// A pseudo-terminal: the test types into `master`, the keyboard reads the
// other side.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

bool isCooked(const termios& t) {
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

// keyWaiting until a key shows, for up to a second of real time: bytes
// typed into a pty reach the other side a little later.
std::optional<uint16_t> waitForKey(TerminalKeyboard& keyboard) {
    uint16_t code = 0;
    for (int i = 0; i < 1000; ++i) {
        if (keyboard.keyWaiting(code)) return code;
        usleep(1000);
    }
    return std::nullopt;
}

TEST(Keyboard, PipedInputIsNoKeyboardAndIsLeftUnread) {
    int fds[2];
    // Non-blocking, so that a keyboard that wrongly reads fails the test
    // instead of hanging it.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ASSERT_EQ(write(fds[1], "y\n", 2), 2);
    FakeClock clock;
    {
        TerminalKeyboard keyboard(fds[0], clock);
        EXPECT_FALSE(keyboard.present());
        uint16_t code = 0;
        EXPECT_FALSE(keyboard.keyWaiting(code));
        EXPECT_EQ(keyboard.keyRead(), kNoKeyboardKey) << "must not wait for ever";
    }
    char left[4] = {};
    EXPECT_EQ(read(fds[0], left, sizeof left), 2);
    EXPECT_EQ(std::string(left, 2), "y\n");
    close(fds[0]);
    close(fds[1]);
}

TEST(Keyboard, RawWhileItLivesAndRestoredAfter) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    ASSERT_TRUE(isCooked(pty.settings()));
    FakeClock clock;
    {
        TerminalKeyboard keyboard(pty.slave, clock);
        ASSERT_TRUE(keyboard.present());
        const termios raw = pty.settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(raw.c_cc[VMIN], 0);
        EXPECT_EQ(raw.c_cc[VTIME], 0);
    }
    EXPECT_TRUE(isCooked(pty.settings()));
}

TEST(Keyboard, KeysStayWaitingUntilRead) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    FakeClock clock;  // standing still: an Esc can only be part of a sequence
    TerminalKeyboard keyboard(pty.slave, clock);
    pty.type("\x1b[Aq\r");
    EXPECT_EQ(waitForKey(keyboard), 0x48E0);
    uint16_t code = 0;
    ASSERT_TRUE(keyboard.keyWaiting(code));
    EXPECT_EQ(code, 0x48E0) << "keyWaiting took the key";
    EXPECT_EQ(keyboard.keyRead(), 0x48E0);
    EXPECT_EQ(keyboard.keyRead(), 0x1071);
    EXPECT_EQ(keyboard.keyRead(), 0x1C0D);
    EXPECT_FALSE(keyboard.keyWaiting(code));
}

TEST(Keyboard, KeyReadSettlesALoneEsc) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    SystemMonotonicClock clock;
    TerminalKeyboard keyboard(pty.slave, clock);
    pty.type("\x1b");
    const int64_t start = clock.nowNs();
    EXPECT_EQ(keyboard.keyRead(), 0x011B);
    EXPECT_LT(clock.nowNs() - start, 1000 * kMs);
}

TEST(Keyboard, AHungUpTerminalEndsTheWait) {
    auto pty = std::make_unique<Pty>();
    ASSERT_GE(pty->slave, 0);
    FakeClock clock;
    TerminalKeyboard keyboard(pty->slave, clock);
    pty->type("z");
    ASSERT_EQ(waitForKey(keyboard), 0x2C7A);
    close(pty->master);
    pty->master = -1;
    EXPECT_EQ(keyboard.keyRead(), 0x2C7A);
    EXPECT_EQ(keyboard.keyRead(), kNoKeyboardKey);
}

TEST(Keyboard, OnlyOneKeyboardOwnsATerminalAtATime) {
    Pty first, second;
    ASSERT_GE(first.slave, 0);
    ASSERT_GE(second.slave, 0);
    FakeClock clock;
    {
        TerminalKeyboard owner(first.slave, clock);
        TerminalKeyboard other(second.slave, clock);
        EXPECT_TRUE(owner.present());
        EXPECT_FALSE(other.present());
        EXPECT_TRUE(isCooked(second.settings()));
    }
    TerminalKeyboard later(second.slave, clock);
    EXPECT_TRUE(later.present());
}

class KeyboardSignals : public ::testing::TestWithParam<int> {};

TEST_P(KeyboardSignals, RestoreTheTerminalAndDieOfTheSignal) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int signal = GetParam();
    const int status = inChild([&] {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file
        std::signal(signal, SIG_DFL);     // whatever the test runner left
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock);
        if (!keyboard.present() || isCooked(pty.settings())) return 20;
        raise(signal);
        return 21;
    });
    EXPECT_EQ(status, -signal);
    EXPECT_TRUE(isCooked(pty.settings()));
}

// Every signal whose default ends the process; a few of them here, the
// whole list below.
INSTANTIATE_TEST_SUITE_P(Signals, KeyboardSignals,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1,
                                           SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGABRT, SIGRTMIN + 2, SIGRTMAX),
                         [](const auto& info) { return "Signal" + std::to_string(info.param); });

TEST(ExitGuards, CoverEverySignalWhoseDefaultEndsTheProcess) {
    const std::vector<int> covered = terminatingSignals();
    for (int signal : {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,  SIGFPE,
                       SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGXCPU, SIGXFSZ,
                       SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMAX})
        EXPECT_NE(std::find(covered.begin(), covered.end(), signal), covered.end()) << signal;
    for (int signal : {SIGKILL, SIGSTOP, SIGTSTP, SIGCONT, SIGCHLD, SIGWINCH, SIGURG})
        EXPECT_EQ(std::find(covered.begin(), covered.end(), signal), covered.end()) << signal;
}

TEST(Keyboard, TerminateRestoresTheTerminal) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = inChild([&] {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGABRT, SIG_DFL);
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock);
        if (isCooked(pty.settings())) return 50;
        std::terminate();
    });
    EXPECT_EQ(status, -SIGABRT);
    EXPECT_TRUE(isCooked(pty.settings()));
}

TEST(Keyboard, AStopPutsTheSettingsBackAndContinuingSetsRawAgain) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // A session of its own with the job in a group of its own, so that the
    // group is not orphaned and SIGTSTP really stops it.
    const int status = inChild([&] {
        setsid();
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            std::signal(SIGTSTP, SIG_DFL);
            int result = 0;
            {
                FakeClock clock;
                TerminalKeyboard keyboard(pty.slave, clock);
                if (isCooked(pty.settings())) _exit(60);
                raise(SIGTSTP);
                // Continued: raw again, whatever the "shell" did meanwhile.
                if (isCooked(pty.settings())) result = 61;
            }
            _exit(result);
        }
        setpgid(job, job);
        int st = 0;
        if (waitpid(job, &st, WUNTRACED) != job || !WIFSTOPPED(st)) return 62;
        if (!isCooked(pty.settings())) return 63;
        kill(job, SIGCONT);
        if (waitpid(job, &st, 0) != job || !WIFEXITED(st)) return 64;
        return WEXITSTATUS(st);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(isCooked(pty.settings()));
}

// As the shell leaves the terminal when fg takes a job that was running in
// the background (started with &, or continued with bg): line mode, and no
// SIGCONT to tell the program. The poll itself puts raw mode back, and never
// blocks, whatever mode it finds.
TEST(Keyboard, ThePollPutsALineModeTerminalBackIntoRawMode) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = inChild([&] {
        alarm(5);  // a poll that blocks ends the child by SIGALRM
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock);
        termios cooked = pty.settings();
        cooked.c_lflag |= ICANON | ECHO;
        cooked.c_cc[VMIN] = 1;
        tcsetattr(pty.slave, TCSANOW, &cooked);
        uint16_t code = 0;
        if (keyboard.keyWaiting(code)) return 70;
        if (isCooked(pty.settings())) return 71;
        pty.type("a");  // no line end: readable in raw mode only
        for (int i = 0; i < 1000; ++i) {
            if (keyboard.keyWaiting(code)) return code == 0x1E61 ? 0 : 72;
            usleep(1000);
        }
        return 73;
    });
    EXPECT_EQ(status, 0);
}

TEST(Keyboard, ALoneEscIsDecidedAtThePollThatFindsIt) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    FakeClock clock;  // standing still: only the poll's own wait can decide it
    TerminalKeyboard keyboard(pty.slave, clock);
    pty.type("\x1b");
    usleep(50'000);
    uint16_t code = 0;
    ASSERT_TRUE(keyboard.keyWaiting(code)) << "Esc left for a later poll";
    EXPECT_EQ(code, 0x011B);
}

TEST(Keyboard, AnIgnoredSignalStaysIgnored) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = inChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock);
        if (!keyboard.present()) return 40;
        raise(SIGHUP);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(isCooked(pty.settings()));
}

TEST(Keyboard, ExitWithoutTheDestructorStillRestores) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = inChild([&] {
        static FakeClock clock;
        // Never destroyed; kept in static storage so that no leak is reported.
        alignas(TerminalKeyboard) static unsigned char storage[sizeof(TerminalKeyboard)];
        new (storage) TerminalKeyboard(pty.slave, clock);
        if (isCooked(pty.settings())) return 30;
        std::exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(isCooked(pty.settings()));
}

TEST(Keyboard, SignalHandlersAreGivenBack) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    const auto original = std::signal(SIGTERM, SIG_DFL);
    sigaction(SIGTERM, nullptr, &before);
    {
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock);
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    std::signal(SIGTERM, original);
}

// ---------------------------------------------------------------- stops

// The first stop signal is a request: the process lives on, the terminal
// is given back at once and for good, every poll reads Esc. The second
// ends the process, as the signal's default does.
class StopSignalTable : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTable, TheFirstAsksTheSecondEnds) {
    const int signal = GetParam();
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = inChild([&] {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file
        std::signal(signal, SIG_DFL);
        StopSignals stop;
        FakeClock clock;
        TerminalKeyboard keyboard(pty.slave, clock, &stop);
        if (isCooked(pty.settings()) || stop.requested()) return 10;
        raise(signal);
        if (stop.signal() != signal) return 11;
        if (!isCooked(pty.settings())) return 12;
        uint16_t code = 0;
        if (!keyboard.keyWaiting(code) || code != pc::kStopKey) return 13;
        if (keyboard.keyRead() != pc::kStopKey) return 14;
        if (!isCooked(pty.settings())) return 15;  // the poll set raw mode again
        raise(signal == SIGINT ? SIGTERM : SIGINT);
        return 16;
    });
    EXPECT_EQ(status, signal == SIGINT ? -SIGTERM : -SIGINT);
    EXPECT_TRUE(isCooked(pty.settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTable,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return "Signal" + std::to_string(info.param); });

TEST(StopSignals, OtherSignalsStillEndTheProcessAndAnIgnoredOneStaysIgnored) {
    EXPECT_EQ(inChild([] {
                  std::signal(SIGUSR1, SIG_DFL);
                  StopSignals stop;
                  raise(SIGUSR1);
                  return 20;
              }),
              -SIGUSR1);
    EXPECT_EQ(inChild([] {
                  std::signal(SIGHUP, SIG_IGN);  // as nohup starts a run
                  StopSignals stop;
                  raise(SIGHUP);
                  return stop.requested() ? 21 : 0;
              }),
              0);
}

// ---------------------------------------------------------------- the PC

TEST(HardwarePcWiring, EachServiceReachesItsPart) {
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    auto ports = std::make_unique<FakePorts>();
    ports->refuseBase = EPERM;
    FakePorts& portsSeen = *ports;
    auto clock = std::make_unique<FakeClock>(5 * kMs);
    FakeClock& time = *clock;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::ostringstream diagnostics;
    HardwarePc machine(console, files,
                       makeDirectPort(std::move(ports), std::make_unique<FakePpdev>(), "",
                                      "trackraw", diagnostics),
                       std::move(clock), fds[0]);
    pc::Pc& pc = machine;

    EXPECT_EQ(diagnostics.str().rfind("trackraw: parallel port 0x378 not available: ", 0), 0u);
    EXPECT_EQ(pc.inb(pc::kPortStatus), 0x00);
    EXPECT_EQ(pc.inb(pc::kPortEppData), 0xFF);
    pc.outb(pc::kPortControl, 0x04);
    EXPECT_TRUE(portsSeen.writes.empty());

    const int32_t before = pc.clock();
    time.now += 10'000 * kMs;
    const int32_t after = pc.clock();
    const int32_t advanced = (after - before + kTicksPerDay) % kTicksPerDay;
    EXPECT_TRUE(advanced == 182 || advanced == 183) << advanced;

    const int64_t waitStart = time.now;
    pc.biosWait(0x0002, 0x0000);
    EXPECT_EQ(time.sleeps, std::vector<int64_t>{waitStart + 131'072'000});

    uint16_t code = 0;
    EXPECT_FALSE(pc.keyWaiting(code));
    EXPECT_EQ(pc.keyRead(), kNoKeyboardKey);
    EXPECT_EQ(&pc.console(), &console);
    EXPECT_EQ(&pc.files(), &files);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace pc::hw
