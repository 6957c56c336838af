#include "sim/Faults.h"

#include <charconv>
#include <cstdlib>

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

bool toLong(std::string_view s, long& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size();
}

// Messages are built by appending: GCC 12 warns falsely (-Wrestrict) about
// chains of operator+ that begin with a literal.
std::string quoted(std::string_view word, std::string_view after = {}) {
    std::string s = "\"";
    s.append(word).append("\"").append(after);
    return s;
}

bool toDouble(std::string_view s, double& out) {
    const std::string copy(s);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size();
}

// Reads the numbered words of one directive and checks their ranges.
class Line {
public:
    Line(const std::vector<std::string_view>& w, std::string& error) : w_(w), error_(error) {}

    bool count(size_t least, size_t most) {
        if (w_.size() - 1 >= least && w_.size() - 1 <= most) return true;
        return fail("wrong number of values for " + quoted(w_[0]));
    }
    bool integer(size_t i, long low, long high, long& out) {
        if (!toLong(w_[i], out)) return fail(quoted(w_[i], " is not a number"));
        if (out < low || out > high)
            return fail(std::string(w_[i]) + " is outside " + std::to_string(low) + ".." +
                        std::to_string(high));
        return true;
    }
    bool real(size_t i, double low, double high, double& out) {
        if (!toDouble(w_[i], out)) return fail(quoted(w_[i], " is not a number"));
        if (out < low || out > high) return fail(std::string(w_[i]) + " is out of range");
        return true;
    }
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }

private:
    const std::vector<std::string_view>& w_;
    std::string& error_;
};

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
    if (name == "weak") {
        if (!line.count(2, 3) || !line.integer(1, 0, 34, a) || !line.integer(2, 0, 15, b))
            return false;
        x = 0.5;
        if (w.size() == 4 && !line.real(3, 0, 1, x)) return false;
        plan.disk.push_back({Kind::Weak, static_cast<int>(a), static_cast<int>(b), x});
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
        if (!line.count(2, 3) || !line.integer(1, 0, 255, a) || !line.integer(2, 1, 1L << 30, b))
            return false;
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
        if (w[2] == "at") {
            if (!line.real(3, 0, 1e7, key.atSeconds)) return false;
        } else if (w[2] == "on-track") {
            if (!line.integer(3, 0, 34, a)) return false;
            key.onTrack = static_cast<int>(a);
        } else {
            return line.fail("expected \"at\" or \"on-track\" after the key");
        }
        plan.keys.push_back(key);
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
    if (name.size() > 1 && toLong(name, code) && code >= 0 && code <= 0xFFFF)
        return static_cast<uint16_t>(code);
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return static_cast<uint8_t>(name[0]);
    return std::nullopt;
}

std::optional<FaultPlan> parseFaultPlan(std::string_view text, std::string& error) {
    FaultPlan plan;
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
        if (!parseLine(w, plan, what)) {
            error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        }
    }
    return plan;
}

}  // namespace sim
