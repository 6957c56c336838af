// The platform options: what is taken out of the command line, what is left
// for the program, and what is refused.
#include <gtest/gtest.h>

#include "launch/Options.h"

namespace {

using launch::BridgeKind;

std::optional<launch::PlatformOptions> parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "prog");
    return launch::parseOptions(args, error);
}

TEST(Options, PlatformOptionsAreTakenOutWhereverTheyStand) {
    std::string error;
    auto o = parse({"-f", "--bridge=sim:disk.woz", "img.dsk", "--sim-seed=7",
                    "--sim-clock=23:59:58", "--cp866", "--", "--utf8"},
                   error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->bridge, BridgeKind::Sim);
    EXPECT_EQ(o->simDisk, "disk.woz");
    EXPECT_EQ(o->simSeed, 7u);
    EXPECT_EQ(o->simClockUs, (23 * 3600 + 59 * 60 + 58) * int64_t{1'000'000});
    EXPECT_EQ(o->encoding, pc::ConsoleEncoding::Cp866);
    // After a bare "--" everything is the program's, even what looks like an option.
    EXPECT_EQ(o->programArgs, (std::vector<std::string>{"-f", "img.dsk", "--utf8"}));

    o = parse({"img"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bridge, BridgeKind::DirectIo) << "without --bridge, the hardware";
    o = parse({"--bridge=ppdev:/dev/parport1"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bridge, BridgeKind::Ppdev);
    EXPECT_EQ(o->ppdevDevice, "/dev/parport1");
    o = parse({"--bridge=sim"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->simDisk, "");
}

TEST(Options, BadOptionsAreRefusedWithTheirName) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--bridge=usb"}, "usb"},
        {{"--bridge="}, "--bridge"},
        {{"--sim-seed=x"}, "--sim-seed"},
        {{"--sim-clock=25:00:00"}, "--sim-clock"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--utf8=yes"}, "--utf8"},
        {{"--sim-faults=plan"}, "--bridge=sim"},
        // Every number is read whole and checked: no NaN, no overflow.
        {{"--sim-clock=12:00:nan"}, "12:00:nan"},
        {{"--sim-clock=12:00:inf"}, "--sim-clock"},
        {{"--sim-clock=12:00:60"}, "--sim-clock"},
        {{"--sim-clock=12:60:00"}, "--sim-clock"},
        {{"--sim-clock=12:00:1e1"}, "--sim-clock"},
        {{"--sim-clock=+1:00:00"}, "--sim-clock"},
        {{"--sim-clock= 1:00:00"}, "--sim-clock"},
        {{"--sim-clock=123:00:00"}, "--sim-clock"},
        {{"--sim-clock=12:00:00."}, "--sim-clock"},
        {{"--sim-clock=12:00:00.1234567891"}, "--sim-clock"},
        {{"--sim-clock=12:00"}, "--sim-clock"},
        {{"--sim-seed=18446744073709551616"}, "out of range"},
        {{"--sim-seed=-1"}, "--sim-seed"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(Options, TimesOfDayToTheMicrosecond) {
    const struct {
        const char* value;
        int64_t us;
    } cases[] = {
        {"0:0:0", 0},
        {"00:00:00.5", 500'000},
        {"23:59:59.999999", 86'399'999'999},
        {"23:59:59.9999999", 86'399'999'999},  // finer than a microsecond is cut
        {"12:34:56.000001", (12 * 3600 + 34 * 60 + 56) * int64_t{1'000'000} + 1},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto o = parse({std::string("--sim-clock=") + c.value}, error);
        ASSERT_TRUE(o) << c.value << ": " << error;
        EXPECT_EQ(o->simClockUs, c.us) << c.value;
    }
    std::string error;
    const auto o = parse({"--sim-seed=18446744073709551615"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->simSeed, UINT64_MAX);
}

}  // namespace
