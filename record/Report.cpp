#include "record/Report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "formats/SectorOrder.h"

namespace record {

namespace {

using Json = nlohmann::ordered_json;

const char* codeName(SectorCode code) {
    static constexpr const char* kNames[] = {"ok",       "not_found",   "bad_address",  "checksum",
                                             "epilogue", "wrong_track", "no_data_field"};
    return kNames[static_cast<size_t>(code)];
}

const char* endName(formats::BlockEnd end) {
    switch (end) {
        case formats::BlockEnd::Normal:
            return "normal";
        case formats::BlockEnd::Overrun:
            return "overrun";
        case formats::BlockEnd::ProtocolFault:
            return "protocol_fault";
        case formats::BlockEnd::Cut:
            break;
    }
    return "cut";
}

const char* useName(FileUse use) {
    switch (use) {
        case FileUse::Read:
            return "read";
        case FileUse::Appended:
            return "appended";
        case FileUse::Written:
            break;
    }
    return "written";
}

const char* operationName(FileOperation op) {
    static constexpr const char* kNames[] = {"open", "read", "write", "seek",
                                             "size", "lock", "close"};
    return kNames[static_cast<size_t>(op)];
}

// Objects and arrays with room for their members from the start: a report
// holds thousands of them, and growing each one by one is most of its cost.
Json objectOf(size_t members) {
    Json j = Json::object();
    j.get_ref<Json::object_t&>().reserve(members);
    return j;
}

Json arrayOf(size_t elements) {
    Json j = Json::array();
    j.get_ref<Json::array_t&>().reserve(elements);
    return j;
}

Json tableOf(int table) {
    return table == kTableNotSet ? Json(nullptr) : Json(table);
}

// hh:mm:ss.uuuuuu
std::string timeOfDay(int64_t us) {
    char text[32];
    std::snprintf(
        text, sizeof text, "%02lld:%02lld:%02lld.%06lld",
        static_cast<long long>(us / 3'600'000'000), static_cast<long long>(us / 60'000'000 % 60),
        static_cast<long long>(us / 1'000'000 % 60), static_cast<long long>(us % 1'000'000));
    return text;
}

Json passJson(const RunRecord& run, const PassEntry& e, size_t index) {
    const Pass& p = e.pass;
    Json j = objectOf(11);
    j["pass"] = index + 1;
    j["try"] = p.tries;
    if (run.kind() == ProgramKind::TrackRaw) j["sweep"] = p.sweep;
    j["table"] = tableOf(p.table);
    j["table_switched"] = p.tableSwitched;
    j["offset"] = p.offset;
    j["ticks"] = e.ticks;
    Json codes = arrayOf(kSectors);
    for (SectorCode c : p.codes) codes.push_back(codeName(c));
    j["codes"] = std::move(codes);
    if (p.counted) j["counts"] = p.counts;
    j["link_reset"] = p.linkReset;
    if (p.captured) {
        j["capture"] = {{"bytes", e.captureBytes},
                        {"end", endName(e.end)},
                        {"stored", p.stored},
                        {"intact", e.intact}};
    }
    return j;
}

Json attemptJson(const AttemptEntry& e) {
    const Attempt& a = e.attempt;
    Json replies;
    replies["received"] = a.replies.received;
    if (a.replies.received >= 1) replies["milliseconds"] = a.replies.milliseconds;
    if (a.replies.received >= 2) replies["sum"] = a.replies.sum;
    if (a.replies.received >= 3) replies["status"] = a.replies.status;
    Json j;
    j["attempt"] = a.attempt;
    j["ticks"] = e.ticks;
    j["replies"] = std::move(replies);
    j["expected_sum"] = a.replies.expectedSum;
    j["confirmed"] = a.confirmed;
    j["link_reset"] = a.linkReset;
    return j;
}

// A number of each sector of a track, by logical sector.
template <typename Field>
Json bySector(const std::array<SectorResult, kSectors>& sectors, Field field) {
    Json a = arrayOf(kSectors);
    for (const SectorResult& r : sectors) a.push_back(field(r));
    return a;
}

// The sectors of a track by outcome, each outcome the track has with its
// logical sectors in order, then what the program knows of each sector.
// Grouped so, the outcomes are a few keys a track, not a text a sector.
void sectorsJson(Json& j, const RunRecord& run, int t) {
    const auto& sectors = run.sectors()[t];
    Json byOutcome = objectOf(4);
    for (Outcome o : outcomesOf(run.kind())) {
        Json list;
        for (int s = 0; s < kSectors; ++s)
            if (sectors[s].outcome == o) list.push_back(s);
        if (!list.is_null()) byOutcome[std::string(look(o).name)] = std::move(list);
    }
    j["sectors"] = std::move(byOutcome);
    switch (run.kind()) {
        case ProgramKind::ImgWrite:
            j["attempt"] = sectors[0].pass;
            break;
        case ProgramKind::TrackRaw:
        case ProgramKind::RawConv:
            j["reads"] = bySector(sectors, [](const SectorResult& r) { return r.reads; });
            j["contents"] = bySector(sectors, [](const SectorResult& r) { return r.contents; });
            j["top"] = bySector(sectors, [](const SectorResult& r) { return r.top; });
            break;
        default:
            j["read_at_pass"] = bySector(sectors, [](const SectorResult& r) { return r.pass; });
            if (run.kind() == ProgramKind::ImgReadX) {
                j["offset"] =
                    bySector(sectors, [](const SectorResult& r) { return int{r.offset}; });
                j["count"] = bySector(sectors, [](const SectorResult& r) { return r.count; });
                j["differing_reads"] =
                    bySector(sectors, [](const SectorResult& r) { return r.differing; });
            }
            break;
    }
}

Json trackJson(const RunRecord& run, int t) {
    const TrackLog& log = run.tracks()[t];
    Json j = objectOf(8);
    j["track"] = t;
    switch (run.kind()) {
        case ProgramKind::ImgWrite: {
            Json attempts = Json::array();
            for (const auto& a : log.attempts) attempts.push_back(attemptJson(a));
            j["attempts"] = std::move(attempts);
            break;
        }
        case ProgramKind::RawConv: {
            j["captures"] = run.captures(t);
            Json blocks = Json::array();
            for (const FileCapture& c : run.fileCaptures()[t]) {
                blocks.push_back(
                    {{"descriptor", c.descriptor},
                     {"head_position", c.headPosition},
                     {"table", c.table},
                     {"offset", c.offset},
                     {"bytes", c.bytes},
                     {"end", endName(c.end)},
                     {"intact", c.intact},
                     {"revolution", c.revolution ? Json(*c.revolution) : Json(nullptr)}});
            }
            j["blocks"] = std::move(blocks);
            break;
        }
        default: {
            if (run.kind() == ProgramKind::TrackRaw) j["captures"] = run.captures(t);
            Json passes = arrayOf(log.passes.size());
            for (size_t i = 0; i < log.passes.size(); ++i)
                passes.push_back(passJson(run, log.passes[i], i));
            j["passes"] = std::move(passes);
            break;
        }
    }
    sectorsJson(j, run, t);
    return j;
}

Json placeJson(const fs::Place& p) {
    if (p.block >= 0) return {{"block", p.block}};
    return {{"track", p.track}, {"sector", p.sector}};
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

Json fileJson(const FileView& v, int index) {
    const fs::Catalog& c = v.catalog;
    const fs::FileEntry& f = c.files[static_cast<size_t>(index)];
    const bool prodos = c.kind == fs::FileSystemKind::Prodos;
    Json j = objectOf(12);
    j["name"] = v.fileName(index);
    j["name_bytes"] = hexBytes(f.name);
    j["type"] = fs::typeText(c, f);
    j["type_code"] = f.type;
    j["locked"] = f.locked;
    j[prodos ? "blocks" : "sectors"] = f.count;
    if (prodos) j["eof"] = f.eof;
    if (!prodos) j["deleted"] = f.deleted;
    Json unknown = arrayOf(f.unknown.size());
    for (const fs::SectorRef& s : f.unknown)
        unknown.push_back({{"track", s.track}, {"sector", s.sector}});
    j["unknown"] = std::move(unknown);
    j["state"] = fs::stateName(f.state);
    if (f.deleted) j["remaining"] = f.remaining;
    return j;
}

// The catalog of the image the run wrote or read, and what of each file
// the image does not know.
Json fileSystemJson(const RunRecord& run) {
    if (!run.fileView()) return nullptr;
    const FileView& v = *run.fileView();
    const fs::Catalog& c = v.catalog;
    Json j = objectOf(6);
    j["image"] = v.image;
    j["kind"] = fs::kindName(c.kind);
    switch (c.kind) {
        case fs::FileSystemKind::Dos33:
            j["volume"] = c.volume > 0 ? Json(c.volume) : Json(nullptr);
            break;
        case fs::FileSystemKind::Prodos:
            j["volume"] = fs::volumeText(c);
            break;
        case fs::FileSystemKind::None:
            j["volume"] = nullptr;
            break;
    }
    Json files = arrayOf(c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) files.push_back(fileJson(v, static_cast<int>(i)));
    j["files"] = std::move(files);
    Json problems = arrayOf(c.problems.size());
    for (const fs::Problem& p : c.problems) {
        Json q = objectOf(6);
        q["problem"] = fs::problemName(p.kind);
        q["at"] = placeJson(p.at);
        if (p.target.named()) q["target"] = placeJson(p.target);
        if (p.file >= 0) q["file"] = v.fileName(p.file);
        using Kind = fs::Problem::Kind;
        const bool compared = p.kind == Kind::ListOffset || p.kind == Kind::CountDiffers ||
                              p.kind == Kind::FileCountDiffers;
        if (compared || p.kind == Kind::LongerThanDisk || p.kind == Kind::VolumeLarger)
            q["expected"] = p.expected;
        if (compared) q["found"] = p.found;
        problems.push_back(std::move(q));
    }
    j["problems"] = std::move(problems);
    j["problems_left_out"] = c.problemsLeftOut;
    const fs::CatalogSummary sum = fs::summarize(c, v.view);
    j["summary"] = {{"whole", sum.whole},
                    {"damaged", sum.damaged},
                    {"lost", sum.lost},
                    {"deleted", sum.deleted},
                    {"outside_files", sum.outsideFiles},
                    {"outside_files_unknown", sum.outsideFilesUnknown}};
    return j;
}

}  // namespace

std::string reportJson(const RunRecord& run, const std::function<void()>& beforeImages) {
    const RunInfo& info = run.info();
    Json j;
    j["report"] = "lork-run";
    j["report_version"] = kReportVersion;
    j["program"] = info.program;
    j["version"] = info.version;
    j["command_line"] = info.commandLine;
    Json bridge;
    bridge["kind"] = info.bridge;
    if (info.bridge == "sim") bridge["diskette"] = info.simDisk;
    j["bridge"] = std::move(bridge);
    j["started"] = info.started;
    j["clock"] = {
        {"virtual", info.virtualClock},
        {"start_of_day", timeOfDay(info.startOfDayUs)},
        {"disk_seconds", info.bridge == "none" ? Json(nullptr) : Json(run.diskSeconds())}};

    // The images' fingerprints may still be in the making: their place is
    // kept, and they are filled in after the tracks.
    j["images"] = nullptr;

    const Ending& e = run.ending();
    Json ending;
    ending["how"] = e.how;
    ending["exit_code"] = e.exitCode;
    ending["meaning"] = e.meaning;
    if (e.file) {
        ending["file"] = {{"name", e.file->name},
                          {"operation", operationName(e.file->operation)},
                          {"code", e.file->status.code},
                          {"reason", e.file->status.reason}};
    }
    j["ending"] = std::move(ending);

    Json tracks = arrayOf(kTracks);
    for (int t = 0; t < kTracks; ++t) tracks.push_back(trackJson(run, t));
    j["tracks"] = std::move(tracks);

    Json counts;
    for (Outcome o : outcomesOf(run.kind())) counts[std::string(look(o).name)] = run.count(o);
    Json unread = Json::array();
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSectors; ++s)
            if (isUnread(run.sectors()[t][s].outcome))
                unread.push_back({{"track", t}, {"sector", s}});
    j["summary"] = {{"counts", std::move(counts)}, {"unread", std::move(unread)}};
    j["filesystem"] = fileSystemJson(run);
    if (beforeImages) beforeImages();
    Json images = Json::array();
    for (size_t i = 0; i < run.images().size(); ++i) {
        const ImageFile& f = run.images()[i];
        const Fingerprint print =
            i < run.fingerprints().size() ? run.fingerprints()[i] : Fingerprint{};
        images.push_back({{"name", f.name},
                          {"use", useName(f.use)},
                          {"opened", f.opened},
                          {"bytes", print.bytes ? Json(*print.bytes) : Json(nullptr)},
                          {"sha256", print.sha256 ? Json(*print.sha256) : Json(nullptr)}});
    }
    j["images"] = std::move(images);
    if (run.kind() == ProgramKind::RawConv)
        j["summary"]["captures_between_tracks"] = run.capturesBetweenTracks();
    // One line: a script reads it as it is, a person through jq.
    // Names are the user's bytes; what is not UTF-8 is shown as U+FFFD.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace record
