#include "sim/Faults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <iterator>
#include <tuple>
#include <utility>

#include "lib/epp/Commands.h"
#include "lib/pc/Printable.h"

namespace sim {

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// How a word read as a number fared.
enum class Number { Ok, NotANumber, OutOfRange, NotFinite };

// A whole number, decimal or with 0x in hexadecimal.
Number toLong(std::string_view s, long& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    if (p != s.data() + s.size() || ec == std::errc::invalid_argument) return Number::NotANumber;
    return ec == std::errc::result_out_of_range ? Number::OutOfRange : Number::Ok;
}

// A decimal fraction such as 0.25, -1.5 or 1e-3, read the same whatever the
// locale. Infinities and NaN are read so that they can be refused by name.
Number toDouble(std::string_view s, double& out) {
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (p != s.data() + s.size() || ec == std::errc::invalid_argument) return Number::NotANumber;
    if (ec == std::errc::result_out_of_range) return Number::OutOfRange;
    return std::isfinite(out) ? Number::Ok : Number::NotFinite;
}

// Messages are built by appending: GCC 12 warns falsely (-Wrestrict) about
// chains of operator+ that begin with a literal. Words from the plan are
// shown with their control bytes escaped.
std::string quoted(std::string_view word, std::string_view after = {}) {
    std::string s = "\"";
    s.append(pc::printable(word)).append("\"").append(after);
    return s;
}

std::string shortest(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

// Reads the numbered words of one directive and checks their ranges. Every
// number of every directive goes through integer() or real(), so each gets
// the same checks: a number at all, finite, within its field's range; the
// message names the value as written.
class Line {
public:
    Line(const std::vector<std::string_view>& w, std::string& error) : w_(w), error_(error) {}

    bool count(size_t least, size_t most) {
        if (w_.size() - 1 >= least && w_.size() - 1 <= most) return true;
        return fail("wrong number of values for " + quoted(w_[0]));
    }
    bool integer(size_t i, long low, long high, long& out) {
        const std::string range = std::to_string(low) + ".." + std::to_string(high);
        switch (toLong(w_[i], out)) {
            case Number::Ok:
                if (out >= low && out <= high) return true;
                return outOfRange(i, range);
            case Number::OutOfRange:
                return outOfRange(i, range);
            default:
                return fail(quoted(w_[i], " is not a number"));
        }
    }
    bool real(size_t i, double low, double high, double& out) {
        const std::string range = shortest(low) + ".." + shortest(high);
        switch (toDouble(w_[i], out)) {
            case Number::Ok:
                // Written so that a NaN, should one get here, fails too.
                if (out >= low && out <= high) return true;
                return outOfRange(i, range);
            case Number::OutOfRange:
                return outOfRange(i, range);
            case Number::NotFinite:
                return fail(quoted(w_[i], " is not a finite number"));
            default:
                return fail(quoted(w_[i], " is not a number"));
        }
    }
    // Words 2 and 3: "at SECONDS" or "on-track T", after `what`.
    bool moment(double& atSeconds, int& onTrack, std::string_view what) {
        if (w_[2] == "at") return real(3, 0, 1e7, atSeconds);
        long track = 0;
        if (w_[2] != "on-track") {
            std::string message = "expected \"at\" or \"on-track\" after ";
            return fail(message.append(what));
        }
        if (!integer(3, 0, 34, track)) return false;
        onTrack = static_cast<int>(track);
        return true;
    }

    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }

private:
    bool outOfRange(size_t i, const std::string& range) {
        return fail(pc::printable(w_[i]) + " is out of range " + range);
    }

    const std::vector<std::string_view>& w_;
    std::string& error_;
};

// The bridge's commands by the names the library gives them, for `refuse`.
// A plan may write them with or without "cmd_" and in any case.
struct CommandName {
    std::string_view name;
    uint8_t code;
};
// clang-format off
constexpr CommandName kCommandNames[] = {
    {"fdInit",         epp::cmd_fdInit},         {"fdStart",      epp::cmd_fdStart},
    {"fdStop",         epp::cmd_fdStop},         {"MoveHeadInc",  epp::cmd_MoveHeadInc},
    {"MoveHeadDec",    epp::cmd_MoveHeadDec},    {"MoveHeadTo",   epp::cmd_MoveHeadTo},
    {"MoveHeadToZero", epp::cmd_MoveHeadToZero}, {"LinkTest250",  epp::cmd_LinkTest250},
    {"LinkTest500",    epp::cmd_LinkTest500},    {"Version",      epp::cmd_Version},
    {"SpeedTest",      epp::cmd_SpeedTest},      {"ClockTest",    epp::cmd_ClockTest},
    {"SetSeqTable",    epp::cmd_SetSeqTable},    {"GetEncTrack",  epp::cmd_GetEncTrack},
    {"GetRawTrack",    epp::cmd_GetRawTrack},    {"DuplexTest",   epp::cmd_DuplexTest},
    {"PutRawTrack",    epp::cmd_PutRawTrack},
};
// clang-format on

bool sameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<uint8_t> commandCode(std::string_view word) {
    if (word.size() > 4 && sameLetters(word.substr(0, 4), "cmd_")) word.remove_prefix(4);
    for (const CommandName& command : kCommandNames)
        if (sameLetters(word, command.name)) return command.code;
    return std::nullopt;
}

// Twenty revolutions' worth: enough for any stream a test wants.
constexpr long kMaxRawLength = 200'000;

bool parseLine(const std::vector<std::string_view>& w, FaultPlan& plan, std::string& error) {
    Line line(w, error);
    const std::string_view name = w[0];
    long a = 0, b = 0, c = 0;
    double x = 0;
    using Kind = DiskFault::Kind;

    auto trackSector = [&](Kind kind) {
        if (!line.count(2, 2) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 15, b))
            return false;
        plan.disk.push_back({kind, static_cast<int>(a), static_cast<int>(b), 0});
        return true;
    };

    if (name == "damage-data") return trackSector(Kind::DamageData);
    if (name == "damage-address") return trackSector(Kind::DamageAddress);
    if (name == "weak" || name == "varies") {
        if (!line.count(2, 3) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 15, b))
            return false;
        x = 0.5;
        if (w.size() == 4 && !line.real(3, 0, 1, x)) return false;
        plan.disk.push_back({name == "weak" ? Kind::Weak : Kind::Varies, static_cast<int>(a),
                             static_cast<int>(b), x});
        return true;
    }
    if (name == "worn") {
        if (!line.count(2, 3) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 15, b))
            return false;
        c = 1;
        if (w.size() == 4 && !line.integer(3, 0, 1'000'000, c)) return false;
        plan.disk.push_back(
            {Kind::Worn, static_cast<int>(a), static_cast<int>(b), static_cast<double>(c)});
        return true;
    }
    if (name == "wrong-track") {
        if (!line.count(2, 3) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 255, b))
            return false;
        c = -1;
        if (w.size() == 4 && !line.integer(3, 0, 15, c)) return false;
        plan.disk.push_back(
            {Kind::WrongTrack, static_cast<int>(a), static_cast<int>(c), static_cast<double>(b)});
        return true;
    }
    if (name == "wrong-sector") {
        if (!line.count(3, 3) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 15, b) ||
            !line.integer(3, 16, 255, c))
            return false;
        plan.disk.push_back(
            {Kind::WrongSector, static_cast<int>(a), static_cast<int>(b), static_cast<double>(c)});
        return true;
    }
    if (name == "blank") {
        if (!line.count(1, 1) || !line.integer(1, 0, 34, a)) return false;
        plan.disk.push_back({Kind::Blank, static_cast<int>(a), -1, 0});
        return true;
    }
    if (name == "off-centre") {
        if (!line.count(2, 2) || !line.integer(1, 0, 34, a) || !line.real(2, -2, 2, x))
            return false;
        plan.disk.push_back({Kind::OffCentre, static_cast<int>(a), -1, x});
        return true;
    }
    if (name == "needs-table") {
        if (!line.count(2, 2) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 3, b))
            return false;
        plan.disk.push_back({Kind::NeedsTable, static_cast<int>(a), -1, static_cast<double>(b)});
        return true;
    }
    if (name == "refuse") {
        if (!line.count(2, 3)) return false;
        const std::string_view command = w[1];
        if (const auto code = commandCode(command)) {
            a = *code;
        } else if ((command[0] >= 'A' && command[0] <= 'Z') ||
                   (command[0] >= 'a' && command[0] <= 'z') || command[0] == '_') {
            return line.fail("unknown command " + quoted(command) +
                             " (a code 0..255 or a name such as cmd_GetEncTrack)");
        } else if (!line.integer(1, 0, 255, a)) {
            return false;
        }
        if (!line.integer(2, 1, 1L << 30, b)) return false;
        bool atArgument = false;
        if (w.size() == 4) {
            if (w[3] != "argument") return line.fail("expected \"argument\", not " + quoted(w[3]));
            atArgument = true;
        }
        plan.refusals.push_back({static_cast<uint8_t>(a), static_cast<int>(b), atArgument});
        return true;
    }
    if (name == "hang") {
        if (!line.count(1, 1) || !line.integer(1, 0, 1L << 40, a)) return false;
        plan.hangAfterBytes = a;
        return true;
    }
    if (name == "seq-reply" || name == "frame-status") {
        if (!line.count(2, 2) || !line.integer(1, 1, 1L << 30, a)) return false;
        if (name == "seq-reply" && w[2] == "none") {
            b = -1;
        } else if (!line.integer(2, 0, 255, b)) {
            return false;
        }
        auto& list = name == "seq-reply" ? plan.seqReplies : plan.frameStatuses;
        list.push_back({static_cast<int>(a), static_cast<int>(b)});
        return true;
    }
    if (name == "key") {
        if (!line.count(3, 3)) return false;
        const auto code = parseKeyName(w[1]);
        if (!code) return line.fail("unknown key " + quoted(w[1]));
        KeyPress key{*code};
        if (!line.moment(key.atSeconds, key.onTrack, "the key")) return false;
        plan.keys.push_back(key);
        return true;
    }
    if (name == "signal") {
        if (!line.count(3, 3)) return false;
        const auto number = parseSignalName(w[1]);
        if (!number) return line.fail("unknown signal " + quoted(w[1]));
        PlannedSignal planned{*number};
        if (!line.moment(planned.atSeconds, planned.onTrack, "the signal")) return false;
        plan.signals.push_back(planned);
        return true;
    }
    if (name == "absent") {
        if (!line.count(0, 0)) return false;
        plan.absent = true;
        return true;
    }
    if (name == "pc-slow") {
        if (!line.count(1, 1) || !line.integer(1, 0, 1'000'000, a)) return false;
        plan.pcSlowMicroseconds = static_cast<int>(a);
        return true;
    }
    if (name == "write-protect") {
        if (!line.count(0, 0)) return false;
        plan.writeProtect = true;
        return true;
    }
    if (name == "underrun" || name == "wrong-sum") {
        if (!line.count(1, 1) || !line.integer(1, 1, 1L << 30, a)) return false;
        (name == "underrun" ? plan.underruns : plan.wrongSums).push_back(static_cast<int>(a));
        return true;
    }
    if (name == "status") {
        if (!line.count(2, 2) || !line.integer(1, 1, 1L << 30, a) || !line.integer(2, 0, 255, b))
            return false;
        plan.writeStatuses.push_back({static_cast<int>(a), static_cast<int>(b)});
        return true;
    }
    if (name == "short-time") {
        if (!line.count(1, 2) || !line.integer(1, 1, 1L << 30, a)) return false;
        b = 150;
        if (w.size() == 3 && !line.integer(2, 0, 255, b)) return false;
        plan.shortTimes.push_back({static_cast<int>(a), static_cast<int>(b)});
        return true;
    }
    if (name == "refuse-byte") {
        if (!line.count(2, 2) || !line.integer(1, 1, 1L << 30, a) ||
            !line.integer(2, 0, 1L << 30, b))
            return false;
        plan.refusedBytes.push_back({static_cast<int>(a), static_cast<int>(b)});
        return true;
    }
    if (name == "speed") {
        if (!line.count(1, 1) || !line.real(1, 0.5, 1.5, x)) return false;
        plan.speed = x;
        return true;
    }
    if (name == "raw-end" || name == "raw-length") {
        const long most = name == "raw-end" ? 255 : kMaxRawLength;
        if (!line.count(2, 2) || !line.integer(1, 1, 1L << 30, a) || !line.integer(2, 0, most, b))
            return false;
        (name == "raw-end" ? plan.rawEnds : plan.rawLengths)
            .push_back({static_cast<int>(a), static_cast<int>(b)});
        return true;
    }
    return line.fail("unknown directive " + quoted(name));
}

}  // namespace

std::optional<uint16_t> parseKeyName(std::string_view name) {
    if (name == "esc") return 0x011B;
    if (name == "enter") return 0x1C0D;
    if (name == "space") return 0x3920;
    if (name == "tab") return 0x0F09;
    long code = 0;
    if (name.size() > 1 && toLong(name, code) == Number::Ok && code >= 0 && code <= 0xFFFF)
        return static_cast<uint16_t>(code);
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return static_cast<uint8_t>(name[0]);
    return std::nullopt;
}

std::optional<int> parseSignalName(std::string_view name) {
    struct Named {
        std::string_view name;
        int number;
    };
    // clang-format off
    constexpr Named kSignals[] = {
        {"HUP",  SIGHUP},
        {"INT",  SIGINT},
        {"QUIT", SIGQUIT},
        {"KILL", SIGKILL},
        {"PIPE", SIGPIPE},
        {"TERM", SIGTERM},
        {"XFSZ", SIGXFSZ},
    };
    // clang-format on
    std::string upper;
    for (const char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    std::string_view bare = upper;
    if (bare.substr(0, 3) == "SIG") bare.remove_prefix(3);
    for (const Named& s : kSignals)
        if (s.name == bare) return s.number;
    long number = 0;
    if (toLong(name, number) == Number::Ok && number >= 1 && number < NSIG)
        return static_cast<int>(number);
    return std::nullopt;
}

void sortByInstance(FaultPlan& plan) {
    const auto byInstance = [](const NumberedReply& a, const NumberedReply& b) {
        return a.instance < b.instance;
    };
    for (auto* list : {&plan.seqReplies, &plan.frameStatuses, &plan.writeStatuses, &plan.shortTimes,
                       &plan.refusedBytes, &plan.rawEnds, &plan.rawLengths})
        std::stable_sort(list->begin(), list->end(), byInstance);
    std::sort(plan.underruns.begin(), plan.underruns.end());
    std::sort(plan.wrongSums.begin(), plan.wrongSums.end());
    // A refusal at the code byte before one at the argument.
    std::stable_sort(plan.refusals.begin(), plan.refusals.end(),
                     [](const CommandRefusal& a, const CommandRefusal& b) {
                         return std::tie(a.command, a.instance, a.atArgument) <
                                std::tie(b.command, b.instance, b.atArgument);
                     });
}

const NumberedReply* findInstance(const std::vector<NumberedReply>& list, int instance) {
    const auto after =
        std::upper_bound(list.begin(), list.end(), instance,
                         [](int n, const NumberedReply& r) { return n < r.instance; });
    if (after == list.begin() || std::prev(after)->instance != instance) return nullptr;
    return &*std::prev(after);
}

bool hasInstance(const std::vector<int>& list, int instance) {
    return std::binary_search(list.begin(), list.end(), instance);
}

const CommandRefusal* findRefusal(const std::vector<CommandRefusal>& list, uint8_t command,
                                  int instance) {
    const auto first =
        std::lower_bound(list.begin(), list.end(), std::pair(command, instance),
                         [](const CommandRefusal& r, const std::pair<uint8_t, int>& key) {
                             return std::pair(r.command, r.instance) < key;
                         });
    if (first == list.end() || first->command != command || first->instance != instance)
        return nullptr;
    return &*first;
}

std::optional<FaultPlan> parseFaultPlan(std::string_view text, std::string& error) {
    FaultPlan plan;
    // An editor's UTF-8 byte-order mark is no part of the first directive.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const auto w = words(line);
        if (w.empty()) continue;
        std::string what;
        const size_t diskFaults = plan.disk.size();
        if (!parseLine(w, plan, what)) {
            error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        }
        for (size_t k = diskFaults; k < plan.disk.size(); ++k) plan.disk[k].line = number;
    }
    sortByInstance(plan);
    return plan;
}

}  // namespace sim
