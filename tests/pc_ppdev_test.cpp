// The parallel port through ppdev, on a device of the test's own that logs
// every call and fails the calls the test says: the claim and its order,
// the refusals and the null port they leave, the status with the port's own
// time-out flag, the data cycles and the control writes, and the release.
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "lib/pc/Console.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/Files.h"
#include "lib/pc/Pc.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/HardwarePc.h"
#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/PpdevPort.h"
#include "tests/FakePpdev.h"
#include "tests/ProgramRun.h"

namespace pc::hw {
namespace {

// The calls of a good claim on the first descriptor.
const Log kClaimed = {"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "PPGETMODES 3",
                      "PPSETMODE 3 EPP"};
// Compatibility mode before the release: the kernel's close then has no
// mode to leave, and no line moves.
const Log kReleased = {"PPSETMODE 3 COMPAT", "PPRELEASE 3", "close 3"};

struct Port {
    FakePpdev device;
    std::ostringstream diagnostics;
    std::unique_ptr<PpdevPort> port;

    Port& open(std::string path = kDefaultParportDevice) {
        port = std::make_unique<PpdevPort>(device, "imgread", diagnostics, std::move(path));
        return *this;
    }
    uint8_t status() { return port->in(kPortStatus); }
};

// ---------------------------------------------------------------- the claim

TEST(PpdevClaim, OpensClaimsExclusivelyAndSetsEppWithoutNegotiating) {
    Port p;
    p.open();
    EXPECT_TRUE(p.port->available());
    EXPECT_EQ(p.device.log, kClaimed);
    EXPECT_EQ(p.device.openFlags & O_ACCMODE, O_RDWR);
    EXPECT_NE(p.device.openFlags & O_NONBLOCK, 0) << "an unanswered cycle must not block";
    EXPECT_EQ(p.diagnostics.str(), "");
    EXPECT_EQ(p.status(), 0x00);
    EXPECT_EQ(p.port->in(kPortEppData), 0xFF);  // nothing queued: EAGAIN
    p.port.reset();
    for (const std::string& call : p.device.log)
        EXPECT_EQ(call.find("PPNEGOT"), std::string::npos) << call;
}

TEST(PpdevClaim, OpensTheDeviceItIsGiven) {
    Port p;
    p.open("/dev/parport2");
    EXPECT_EQ(p.device.log.front(), "open /dev/parport2");
    EXPECT_TRUE(p.port->available());
}

// With lp loaded, the exclusive claim is refused; a plain claim on a fresh
// descriptor keeps lp off all the same.
TEST(PpdevClaim, FallsBackToAPlainClaimWhenAnotherDriverIsRegistered) {
    Port p;
    p.device.ioctlRefusals[PPCLAIM] = {ENXIO};
    p.open();
    EXPECT_TRUE(p.port->available());
    EXPECT_EQ(p.device.log,
              (Log{"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "close 3", "open /dev/parport0",
                   "PPCLAIM 4", "PPGETMODES 4", "PPSETMODE 4 EPP"}));
    EXPECT_EQ(p.diagnostics.str(), "");
    const size_t before = p.device.log.size();
    p.status();
    p.port.reset();
    EXPECT_EQ(p.device.since(before),
              (Log{"PPRSTATUS 4", "PPSETMODE 4 COMPAT", "PPRELEASE 4", "close 4"}));
    EXPECT_TRUE(p.device.openFds.empty());
}

TEST(PpdevClaim, ReleasesAndClosesOnceOnDestruction) {
    Port p;
    p.open();
    EXPECT_EQ(p.device.openFds, std::set<int>{3});
    p.port.reset();
    EXPECT_EQ(p.device.since(kClaimed.size()), kReleased);
    EXPECT_TRUE(p.device.openFds.empty());
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    std::deque<int> openRefusals;
    std::map<unsigned long, std::deque<int>> ioctlRefusals;
    std::string why;  // between "imgread: /dev/parport0: " and "; acting as..."
    Log calls;
};

class PpdevRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PpdevRefusal, SaysWhyOnceClosesWhatItOpenedAndNothingAnswers) {
    const RefusalCase& c = GetParam();
    Port p;
    p.device.openRefusals = c.openRefusals;
    p.device.ioctlRefusals = c.ioctlRefusals;
    p.open();
    const std::string line =
        "imgread: /dev/parport0: " + c.why + "; acting as a port where nothing answers\n";
    EXPECT_FALSE(p.port->available());
    EXPECT_EQ(p.diagnostics.str(), line);
    EXPECT_EQ(p.device.log, c.calls);
    EXPECT_TRUE(p.device.openFds.empty()) << "a descriptor was left open";

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.status(), 0x00) << "status must never show ready";
        EXPECT_EQ(p.port->in(kPortEppData), 0xFF);
        EXPECT_EQ(p.port->in(kPortControl), 0xFF);
    }
    p.port->out(kPortControl, 0x04);
    p.port->out(kPortEppData, 0x55);
    p.port->out(kPortStatus, 0x01);
    p.port.reset();
    EXPECT_EQ(p.device.log, c.calls) << "the null port must not reach the device";
    EXPECT_EQ(p.diagnostics.str(), line) << "said more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PpdevRefusal,
    ::testing::Values(
        RefusalCase{"OpenNotPermitted",
                    {EACCES},
                    {},
                    "Permission denied (add yourself to the group that owns /dev/parport0, then "
                    "log in again: the group counts only from a new login)",
                    {"open /dev/parport0"}},
        RefusalCase{"NoDeviceNode",
                    {ENOENT},
                    {},
                    "No such file or directory (is the ppdev module loaded?)",
                    {"open /dev/parport0"}},
        RefusalCase{"NoPortBehindTheNode",
                    {ENODEV},
                    {},
                    "No such device (no parallel port behind it)",
                    {"open /dev/parport0"}},
        RefusalCase{"OpenBusy", {EBUSY}, {}, "Device or resource busy", {"open /dev/parport0"}},
        RefusalCase{"NotAPpdevDevice",
                    {},
                    {{PPEXCL, {ENOTTY}}},
                    "cannot claim the port: Inappropriate ioctl for device (not a ppdev device)",
                    {"open /dev/parport0", "PPEXCL 3", "close 3"}},
        RefusalCase{"HeldByAnotherProgram",
                    {},
                    {{PPCLAIM, {ENXIO, ENXIO}}},
                    "cannot claim the port: No such device or address (another program holds it)",
                    {"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "close 3", "open /dev/parport0",
                     "PPCLAIM 4", "close 4"}},
        RefusalCase{
            "ReopenForThePlainClaimFails",
            {0, EACCES},
            {{PPCLAIM, {ENXIO}}},
            "Permission denied (add yourself to the group that owns /dev/parport0, then log in "
            "again: the group counts only from a new login)",
            {"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "close 3", "open /dev/parport0"}},
        RefusalCase{"ClaimFailsOtherwise",
                    {},
                    {{PPCLAIM, {EINTR}}},
                    "cannot claim the port: Interrupted system call",
                    {"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "close 3"}},
        RefusalCase{"NoEppMode",
                    {},
                    {{PPSETMODE, {EINVAL}}},
                    "cannot set EPP mode: Invalid argument",
                    {"open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "PPGETMODES 3",
                     "PPSETMODE 3 EPP", "PPRELEASE 3", "close 3"}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- status

struct StatusCase {
    const char* name;
    uint8_t lines;  // what PPRSTATUS reads
    bool timedOut;  // whether a data cycle failed before
    uint8_t seen;
};

class PpdevStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PpdevStatus, IsTheLinesWithTheOwnTimeoutFlagInBitZero) {
    const StatusCase& c = GetParam();
    Port p;
    p.open();
    if (c.timedOut) p.port->in(kPortEppData);  // nothing answers
    p.device.status = c.lines;
    const size_t before = p.device.log.size();
    EXPECT_EQ(p.status(), c.seen);
    EXPECT_EQ(p.device.since(before), Log{"PPRSTATUS 3"});
}

INSTANTIATE_TEST_SUITE_P(Lines, PpdevStatus,
                         ::testing::Values(StatusCase{"ReadyNoTimeout", 0x80, false, 0x80},
                                           StatusCase{"BusyNoTimeout", 0x78, false, 0x78},
                                           StatusCase{"StaleHardwareBitHidden", 0x81, false, 0x80},
                                           StatusCase{"AllLinesHighNoTimeout", 0xFF, false, 0xFE},
                                           StatusCase{"TimeoutShownWhileReady", 0x80, true, 0x81},
                                           StatusCase{"TimeoutShownWhileBusy", 0x00, true, 0x01},
                                           StatusCase{"TimeoutWithHardwareBit", 0xFF, true, 0xFF}),
                         [](const auto& info) { return info.param.name; });

TEST(PpdevStatusRead, AFailedStatusReadNeverShowsReady) {
    Port p;
    p.open();
    p.device.status = 0x80;
    p.device.ioctlRefusals[PPRSTATUS] = {EIO};
    EXPECT_EQ(p.status(), 0x00);
    EXPECT_EQ(p.status(), 0x80) << "the next read reaches the lines again";
}

// ---------------------------------------------------------------- data cycles

struct FailureCase {
    const char* name;
    int result;  // kNoByte: 0 bytes moved; otherwise -errno
};

class PpdevDataFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PpdevDataFailure, AFailedReadFloatsAndSetsTheFlagUntilCleared) {
    Port p;
    p.open();
    p.device.status = 0x80;
    p.device.dataIn = {GetParam().result, 0x5A};
    EXPECT_EQ(p.status(), 0x80);
    EXPECT_EQ(p.port->in(kPortEppData), 0xFF);
    EXPECT_TRUE(p.port->timedOut());
    EXPECT_EQ(p.status(), 0x81);
    // The flag stays through good cycles, as the hardware bit does.
    EXPECT_EQ(p.port->in(kPortEppData), 0x5A);
    EXPECT_EQ(p.status(), 0x81);
    // Writing a 0 in bit 0 leaves it; a 1 clears it, without a call.
    const size_t before = p.device.log.size();
    p.port->out(kPortStatus, 0xFE);
    EXPECT_TRUE(p.port->timedOut());
    p.port->out(kPortStatus, 0x01);
    EXPECT_FALSE(p.port->timedOut());
    EXPECT_EQ(p.device.since(before), Log{}) << "the status write is the port's own";
    EXPECT_EQ(p.status(), 0x80);
}

TEST_P(PpdevDataFailure, AFailedWriteSetsTheFlag) {
    Port p;
    p.open();
    p.device.writeResults = {GetParam().result == kNoByte ? 0 : GetParam().result};
    const size_t before = p.device.log.size();
    p.port->out(kPortEppData, 0xC3);
    EXPECT_EQ(p.device.since(before), Log{"write 3 1 C3"}) << "one cycle, not retried";
    EXPECT_EQ(p.status(), 0x01);
    p.port->out(kPortStatus, 0x01);
    EXPECT_EQ(p.status(), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Failures, PpdevDataFailure,
                         ::testing::Values(FailureCase{"NoByte", kNoByte},
                                           FailureCase{"NotAnswered", -EAGAIN},
                                           FailureCase{"TimedOut", -ETIMEDOUT},
                                           FailureCase{"IoError", -EIO},
                                           FailureCase{"DeviceGone", -ENODEV}),
                         [](const auto& info) { return info.param.name; });

TEST(PpdevData, EachAccessIsOneByteCycleAndGoodOnesLeaveTheFlagClear) {
    Port p;
    p.open();
    // 0xFF is a byte like any other when the cycle completes.
    p.device.dataIn = {0x00, 0xFF, 0xA5};
    const size_t before = p.device.log.size();
    EXPECT_EQ(p.port->in(kPortEppData), 0x00);
    EXPECT_EQ(p.port->in(kPortEppData), 0xFF);
    p.port->out(kPortEppData, 0x3C);
    EXPECT_EQ(p.port->in(kPortEppData), 0xA5);
    p.port->out(kPortEppData, 0xFF);
    EXPECT_FALSE(p.port->timedOut());
    EXPECT_EQ(p.status() & 0x01, 0);
    EXPECT_EQ(p.device.since(before), (Log{"read 3 1", "read 3 1", "write 3 1 3C", "read 3 1",
                                           "write 3 1 FF", "PPRSTATUS 3"}));
}

TEST(PpdevData, ACycleCutShortBySignalIsMadeAgain) {
    Port p;
    p.open();
    p.device.dataIn = {-EINTR, 0x42};
    p.device.writeResults = {-EINTR, 1};
    EXPECT_EQ(p.port->in(kPortEppData), 0x42);
    p.port->out(kPortEppData, 0x24);
    EXPECT_FALSE(p.port->timedOut());
    EXPECT_EQ(p.device.since(kClaimed.size()),
              (Log{"read 3 1", "read 3 1", "write 3 1 24", "write 3 1 24"}));
}

// ---------------------------------------------------------------- control

class PpdevControl : public ::testing::TestWithParam<uint8_t> {};

TEST_P(PpdevControl, WritesGoToPpwcontrolWithTheValue) {
    Port p;
    p.open();
    const uint8_t value = GetParam();
    p.port->out(kPortControl, value);
    EXPECT_EQ(p.device.since(kClaimed.size()), Log{"PPWCONTROL 3 " + hex2(value)});
    EXPECT_EQ(p.port->in(kPortControl), value);
    EXPECT_EQ(p.device.log.back(), "PPRCONTROL 3");
    EXPECT_FALSE(p.port->timedOut());
}

// INIT low and high (the reset pulse), and other lines.
INSTANTIATE_TEST_SUITE_P(Values, PpdevControl, ::testing::Values(0x00, 0x04, 0x0C, 0x0B, 0x24));

TEST(PpdevPorts, OnlyTheLibrarysRegistersAreServed) {
    Port p;
    p.open();
    p.device.status = 0x80;
    p.device.dataIn = {0x11, 0x22};
    for (uint16_t other : {uint16_t{0x378}, uint16_t{0x37B}, uint16_t{0x37D}, uint16_t{0x77A},
                           uint16_t{0x80}, uint16_t{0x3F8}, uint16_t{0x279}, uint16_t{0x27C}}) {
        EXPECT_EQ(p.port->in(other), 0xFF) << std::hex << other;
        p.port->out(other, 0x01);
    }
    EXPECT_EQ(p.device.log, kClaimed) << "a refused port reached the device";
    EXPECT_EQ(p.port->in(kPortEppData), 0x11) << "a refused read used up a data cycle";
}

// ---------------------------------------------------------------- the PC

// Lends the test's device to a PC that keeps its device.
class LentDevice final : public PpdevDevice {
public:
    explicit LentDevice(PpdevDevice& to) : to_(to) {}
    int open(const char* path, int flags) override { return to_.open(path, flags); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return to_.ioctl(fd, request, argument);
    }
    int claim(int fd, int64_t patienceNs) override { return to_.claim(fd, patienceNs); }
    ssize_t read(int fd, void* buffer, size_t count) override {
        return to_.read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override {
        return to_.write(fd, buffer, count);
    }
    void close(int fd) override { to_.close(fd); }

private:
    PpdevDevice& to_;
};

TEST(PpdevHardwarePc, ThePortsOfThePcReachThePpdevPort) {
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    FakePpdev device;
    std::ostringstream diagnostics;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        HardwarePc machine(console, files,
                           makePpdevPort(std::make_unique<LentDevice>(device), "trackraw",
                                         diagnostics, "/dev/parport1"),
                           std::make_unique<SystemMonotonicClock>(), fds[0]);
        pc::Pc& pc = machine;
        EXPECT_TRUE(machine.port().available());
        device.status = 0x80;
        device.dataIn = {0x99};
        EXPECT_EQ(pc.inb(pc::kPortStatus), 0x80);
        EXPECT_EQ(pc.inb(pc::kPortEppData), 0x99);
        pc.outb(pc::kPortEppData, 0x66);
        pc.outb(pc::kPortControl, 0x04);
        EXPECT_EQ(pc.inb(pc::kPortEppData), 0xFF);
        EXPECT_EQ(pc.inb(pc::kPortStatus), 0x81);
        pc.outb(pc::kPortStatus, 0x01);
        EXPECT_EQ(pc.inb(pc::kPortStatus), 0x80);
        uint16_t code = 0;
        EXPECT_FALSE(pc.keyWaiting(code));
        EXPECT_EQ(&pc.console(), &console);
    }
    EXPECT_EQ(device.log,
              (Log{"open /dev/parport1", "PPEXCL 3", "PPCLAIM 3", "PPGETMODES 3", "PPSETMODE 3 EPP",
                   "PPRSTATUS 3", "read 3 1", "write 3 1 66", "PPWCONTROL 3 04", "read 3 1",
                   "PPRSTATUS 3", "PPRSTATUS 3", "PPSETMODE 3 COMPAT", "PPRELEASE 3", "close 3"}));
    EXPECT_EQ(diagnostics.str(), "");
    close(fds[0]);
    close(fds[1]);
}

// The system device: no ppdev node here, and a node that is not ppdev.
TEST(PpdevSystemDevice, AMissingDeviceMakesTheNullPc) {
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    std::ostringstream diagnostics;
    auto machine = makePpdevPc(console, files, "imgwrite", diagnostics, "/nonexistent/parport0");
    const std::string port =
        "imgwrite: /nonexistent/parport0: No such file or directory (is the ppdev module "
        "loaded?); acting as a port where nothing answers\n";
    // The test's standard input may or may not be a terminal.
    EXPECT_EQ(diagnostics.str().substr(0, port.size()), port);
    EXPECT_EQ(machine->inb(pc::kPortStatus), 0x00);
    EXPECT_EQ(machine->inb(pc::kPortEppData), 0xFF);
}

TEST(PpdevSystemDevice, ANodeThatIsNotPpdevIsRefusedAtTheClaim) {
    SystemPpdevDevice device;
    std::ostringstream diagnostics;
    PpdevPort port(device, "imgread", diagnostics, "/dev/null");
    EXPECT_FALSE(port.available());
    EXPECT_EQ(diagnostics.str(),
              "imgread: /dev/null: cannot claim the port: Inappropriate ioctl for device (not a "
              "ppdev device); acting as a port where nothing answers\n");
}

TEST(PpdevSystemDevice, AnEmptyDeviceMeansTheFirstPort) {
    if (access(kDefaultParportDevice, F_OK) == 0) GTEST_SKIP() << "a real port is here";
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    std::ostringstream diagnostics;
    auto machine = makePpdevPc(console, files, "imgread", diagnostics, "");
    EXPECT_EQ(diagnostics.str().rfind("imgread: /dev/parport0: ", 0), 0u) << diagnostics.str();
}

}  // namespace
}  // namespace pc::hw

namespace pc::hw {
namespace {

// ---------------------------------------------------------------- waiting

// The hint names the group that owns the device, as the system has it.
TEST(PpdevRefusalHint, NamesTheDevicesOwnGroupAndANewLogin) {
    test::Scratch dir;
    dir.writeText("parport9", "");
    const std::string path = dir.path("parport9");
    const group* owner = getgrgid(getegid());
    ASSERT_NE(owner, nullptr);
    Port p;
    p.device.openRefusals = {EACCES};
    p.open(path);
    const std::string name = owner->gr_name;
    // Appended, not chained from a literal: GCC 12 warns falsely (-Wrestrict)
    // about such chains.
    std::string line = "imgread: ";
    line.append(path).append(": Permission denied (").append(path).append(" belongs to group ");
    line.append(name).append(": add yourself with sudo usermod -aG ").append(name);
    line.append(" $USER, then log in again: the group counts only from a new login); acting as ");
    line.append("a port where nothing answers\n");
    EXPECT_EQ(p.diagnostics.str(), line);
}

TEST(PpdevClaimWait, ABusyPortIsWaitedForAndSaidSo) {
    Port p;
    // The glance finds it busy, and the first slice of the wait too.
    p.device.ioctlRefusals[PPCLAIM] = {ETIMEDOUT, ETIMEDOUT};
    p.open();
    EXPECT_TRUE(p.port->available());
    EXPECT_EQ(p.diagnostics.str(), "imgread: /dev/parport0: waiting for the port ...\n");
    EXPECT_EQ(p.device.patience,
              (std::vector<int64_t>{kClaimGlanceNs, kClaimSliceNs, kClaimSliceNs}));
}

// The wait is made of slices so that a request to stop the run ends it
// within one; the port is then given up without a word: the run ends.
TEST(PpdevClaimWait, AStopRequestEndsTheWaitWithinASlice) {
    struct AfterClaims final : pc::StopRequest {
        const FakePpdev& device;
        explicit AfterClaims(const FakePpdev& d) : device(d) {}
        int signal() const override { return device.patience.size() >= 4 ? SIGINT : 0; }
    };
    Port p;
    p.device.ioctlRefusals[PPCLAIM] = std::deque<int>(200, ETIMEDOUT);
    const AfterClaims stop(p.device);
    p.port = std::make_unique<PpdevPort>(p.device, "imgread", p.diagnostics, kDefaultParportDevice,
                                         &stop);
    EXPECT_FALSE(p.port->available());
    EXPECT_EQ(p.device.patience.size(), 4u) << "the wait went on after the stop";
    EXPECT_EQ(p.diagnostics.str(), "imgread: /dev/parport0: waiting for the port ...\n");
    EXPECT_TRUE(p.device.openFds.empty());
}

TEST(PpdevClaimWait, APortThatStaysBusyIsGivenUpWithAClearMessage) {
    Port p;
    // The glance and every slice of the ten seconds.
    p.device.ioctlRefusals[PPCLAIM] =
        std::deque<int>(1 + kClaimPatienceNs / kClaimSliceNs, ETIMEDOUT);
    p.open();
    EXPECT_FALSE(p.port->available());
    EXPECT_EQ(p.diagnostics.str(),
              "imgread: /dev/parport0: waiting for the port ...\n"
              "imgread: /dev/parport0: cannot claim the port: the port stayed busy for 10 "
              "seconds (another program holds it); acting as a port where nothing answers\n");
    EXPECT_TRUE(p.device.openFds.empty());
    EXPECT_EQ(p.status(), 0x00) << "the null port: the probe ends the run with exit code 1";
}

TEST(PpdevModes, APortWithoutHardwareEppIsUsedWithAWarning) {
    Port p;
    p.device.modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
    p.open();
    EXPECT_TRUE(p.port->available());
    EXPECT_EQ(p.diagnostics.str(),
              "imgread: /dev/parport0: the port has no hardware EPP; the kernel's software EPP "
              "is used, which may be too slow for the bridge\n");
}

TEST(PpdevModes, AKernelThatCannotTellIsNotGuessedAt) {
    Port p;
    p.device.ioctlRefusals[PPGETMODES] = {ENOTTY};
    p.open();
    EXPECT_TRUE(p.port->available());
    EXPECT_EQ(p.diagnostics.str(), "");
}

TEST(Patience, ABlockingCallIsCutShortAndTheAlarmPutBack) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct sigaction before {};
    sigaction(SIGALRM, nullptr, &before);
    const int result = callWithPatience(
        [](int fd, unsigned long) {
            char c = 0;
            return static_cast<int>(::read(fd, &c, 1));
        },
        fds[0], 0, 50'000'000);
    EXPECT_EQ(result, -ETIMEDOUT);
    struct sigaction after {};
    sigaction(SIGALRM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(callWithPatience(
                  [](int fd, unsigned long) {
                      char c = 0;
                      return static_cast<int>(::read(fd, &c, 1)) - 1;
                  },
                  fds[0], 0, 5'000'000'000),
              0)
        << "a call that returns in time keeps its result";
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace pc::hw
