// The fault plan: a small text that tells the simulated bridge, drive and
// diskette what to get wrong. One directive a line; blank lines and
// everything after '#' are ignored. Tracks are 0 to 34; sectors are logical
// sector numbers 0 to 15, the order of the image file and of the track line.
//
//   damage-data T S          the sector's data field fails its checksum
//   damage-address T S       the sector's address field fails its checksum
//   weak T S [CHANCE]        the data field reads right only with CHANCE
//                            (default 0.5) on each stream of the track
//   varies T S [CHANCE]      each time the head passes the sector's data
//                            field it reads, with CHANCE (default 0.5), as a
//                            second content that differs in one byte; both
//                            carry a correct checksum
//   worn T S [N]             the data field reads right only the first N
//                            times (default 1) the bridge reads it, then
//                            never again (a surface that sheds)
//   wrong-track T VALUE [S]  address fields (all, or sector S) say track VALUE
//   wrong-sector T S VALUE   the sector's address field names sector VALUE
//                            (16 to 255, a number no sector has)
//   blank T                  nothing recorded on the track
//   off-centre T QUARTERS    the recording lies QUARTERS quarter tracks off
//                            the centre (may be negative); the head hears it
//                            from the quarter before its new centre to the
//                            quarter after it
//   needs-table T TABLE      only sequencer table TABLE (0-3) reads the track
//   refuse CMD N [argument]  the N-th command CMD is not taken (its code byte,
//                            or with "argument" its argument byte); the bridge
//                            then stays busy until the link is reset. CMD is
//                            a code 0 to 255 or a command's name, with or
//                            without "cmd_", in any case: cmd_GetEncTrack,
//                            fdstop
//   hang N                   the bridge falls silent after sending N bytes,
//                            until the link is reset (0: it never sends)
//   seq-reply N VALUE|none   the N-th sequencer-table command answers VALUE,
//                            or nothing: the bridge then stays busy until the
//                            link is reset
//   frame-status N VALUE     the N-th complete sector frame closes with VALUE
//   key KEY at SECONDS       a key is pressed SECONDS after the start
//   key KEY on-track T       a key is pressed when the head first reaches T
//                            (KEY: esc, enter, space, one character, or a
//                            BIOS key code such as 0x011B)
//   signal SIG at SECONDS    the process is sent signal SIG (INT, TERM, HUP,
//   signal SIG on-track T    QUIT, KILL, with or without SIG, or a number)
//                            at the first tick SECONDS after the start, or
//                            once the head has reached T, as a user or a
//                            script would send it in the middle of a run
//   absent                   no bridge on the port
//   pc-slow MICROSECONDS     every EPP data cycle of the PC takes this much
//                            longer (a slow PC, for overruns and underruns)
//
// For the write stream (N counts the raw track writes from 1):
//   write-protect            the diskette is write-protected
//   underrun N               the N-th write runs dry and reports an underrun
//   wrong-sum N              the N-th write answers a byte sum one too high
//   status N VALUE           the N-th write answers status VALUE
//   short-time N [MS]        the N-th write reports MS (default 150) ms
//   refuse-byte N M          in the N-th write the bridge does not take byte
//                            M (0 the first after the command) and stays busy
//                            until the link is reset
//   speed FACTOR             the drive turns FACTOR times as fast as it should
//
// For the raw track stream (N counts the raw track captures from 1):
//   raw-end N VALUE          the N-th raw stream ends with the byte VALUE
//                            instead of 0x27 (0x4D: an overrun; another value
//                            below 0x80: a protocol fault; 0x80 and above: no
//                            end byte, the stream just stops)
//   raw-length N BYTES       the N-th raw stream sends BYTES disk bytes before
//                            its end byte (normally about one and a half
//                            revolutions, some 9,400 bytes)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct DiskFault {
    enum class Kind {
        DamageData,
        DamageAddress,
        Weak,
        WrongTrack,
        Blank,
        OffCentre,
        NeedsTable,
        WrongSector,
        Varies,
        Worn,
    };
    Kind kind;
    int track = 0;
    int sector = -1;  // logical; -1 for the whole track
    double value = 0;
    int line = 0;  // of the plan, for messages; 0 for a fault not from a plan
};

struct CommandRefusal {
    uint8_t command;
    int instance;  // 1 for the first time the command is sent
    bool atArgument;
};

struct NumberedReply {
    int instance;
    int value;  // -1: no reply at all
};

struct KeyPress {
    uint16_t code;
    double atSeconds = -1;  // or
    int onTrack = -1;
};

struct PlannedSignal {
    int number;
    double atSeconds = -1;  // or
    int onTrack = -1;
};

// The lists of numbered directives (by command and instance for the
// refusals) are sorted by instance, stably, so that the directives for one
// instance keep their plan order; the find functions below rely on it. The
// parser sorts them; a plan built by hand with several entries in a list
// goes through sortByInstance().
struct FaultPlan {
    std::vector<DiskFault> disk;
    std::vector<CommandRefusal> refusals;
    long hangAfterBytes = -1;
    std::vector<NumberedReply> seqReplies;
    std::vector<NumberedReply> frameStatuses;
    std::vector<KeyPress> keys;
    std::vector<PlannedSignal> signals;
    bool absent = false;
    int pcSlowMicroseconds = 0;

    bool writeProtect = false;
    std::vector<int> underruns;
    std::vector<int> wrongSums;
    std::vector<NumberedReply> writeStatuses;
    std::vector<NumberedReply> shortTimes;
    std::vector<NumberedReply> refusedBytes;  // instance, byte offset
    double speed = 1.0;

    std::vector<NumberedReply> rawEnds;     // instance, end byte
    std::vector<NumberedReply> rawLengths;  // instance, disk bytes before the end byte
};

void sortByInstance(FaultPlan& plan);

// The directive for the `instance`-th event of its kind, the last in the
// plan when several name it, or null. Logarithmic in the list's length, so
// that a plan of many thousand lines costs little per event.
const NumberedReply* findInstance(const std::vector<NumberedReply>& list, int instance);
bool hasInstance(const std::vector<int>& list, int instance);
// The refusal of the `instance`-th command `command`: one at its code byte
// where the plan has one, otherwise one at its argument, or null.
const CommandRefusal* findRefusal(const std::vector<CommandRefusal>& list, uint8_t command,
                                  int instance);

// The plan, or nothing with `error` naming the line and what is wrong. A
// UTF-8 byte-order mark at the start is skipped.
std::optional<FaultPlan> parseFaultPlan(std::string_view text, std::string& error);

// "esc", "enter", "space", "tab", one character, or a number (0x011B).
std::optional<uint16_t> parseKeyName(std::string_view name);

// A signal's name (INT, SIGTERM, in any case) or number.
std::optional<int> parseSignalName(std::string_view name);

}  // namespace sim
