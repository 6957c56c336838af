#include "record/Report.h"

#include <cstdio>
#include <span>

#include "formats/SectorOrder.h"
#include "record/JsonWriter.h"

namespace record {

namespace {

// The most of the report held while it waits for an image's digest: a long
// trackraw run's report is megabytes, which are not all held.
constexpr size_t kHeldBytes = 4 << 20;

// The report's names are views whose length is known: a pass's codes are
// most of a long report's values.
std::string_view codeName(SectorCode code) {
    static constexpr std::string_view kNames[] = {"ok",          "not_found", "bad_address",
                                                  "checksum",    "epilogue",  "wrong_track",
                                                  "no_data_field"};
    return kNames[static_cast<size_t>(code)];
}

std::string_view endName(formats::BlockEnd end) {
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

std::string_view useName(FileUse use) {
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

std::string_view operationName(FileOperation op) {
    static constexpr std::string_view kNames[] = {"open", "read", "write", "seek",
                                                  "size", "lock", "close"};
    return kNames[static_cast<size_t>(op)];
}

// A name as it stands, and, when it is not UTF-8 (which a JSON text can
// hold only with U+FFFD in place of what is not), its bytes in hexadecimal
// too, so that a script can still find the file.
void nameMembers(JsonWriter& j, const std::string& name) {
    j.member("name", name);
    if (isUtf8(name)) return;
    constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * name.size());
    for (unsigned char c : name) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    j.member("name_hex", hex);
}

void tableValue(JsonWriter& j, int table) {
    if (table == kTableNotSet)
        j.null();
    else
        j.value(table);
}

// hh:mm:ss.uuuuuu
std::string timeOfDay(int64_t us) {
    // Each unit is divided out and reduced to its own range, except the hours, which are not
    // wrapped at 24. For example 3'723'000'456 us gives 1 hour, 2 minutes, 3 seconds and 456 us,
    // printed as 01:02:03.000456.
    char text[32];
    std::snprintf(
        text, sizeof text, "%02lld:%02lld:%02lld.%06lld",
        static_cast<long long>(us / 3'600'000'000), static_cast<long long>(us / 60'000'000 % 60),
        static_cast<long long>(us / 1'000'000 % 60), static_cast<long long>(us % 1'000'000));
    return text;
}

void passJson(JsonWriter& j, const RunRecord& run, const PassEntry& e, size_t index) {
    const Pass& p = e.pass;
    j.object();
    j.member("pass", uint64_t{index + 1});
    j.member("try", int{p.tries});
    if (run.kind() == ProgramKind::TrackRaw) j.member("sweep", int{p.sweep});
    tableValue(j.key("table"), p.table);
    j.member("table_switched", p.tableSwitched);
    j.member("offset", int{p.offset});
    j.member("ticks", e.ticks);
    const int sectors = run.sectorsOf(p.track);
    j.key("codes").array();
    for (int s = 0; s < sectors; ++s) j.value(codeName(p.codes[s]));
    j.end();
    if (p.counted) {
        j.key("counts").array();
        for (int s = 0; s < sectors; ++s) j.value(int{p.counts[s]});
        j.end();
    }
    j.member("link_reset", p.linkReset);
    if (p.captured) {
        j.key("capture").object();
        j.member("bytes", uint64_t{e.captureBytes});
        j.member("end", endName(e.end));
        j.member("stored", p.stored);
        j.member("intact", e.intact);
        j.end();
    }
    j.end();
}

void attemptJson(JsonWriter& j, const AttemptEntry& e) {
    const Attempt& a = e.attempt;
    j.object();
    j.member("attempt", int{a.attempt});
    j.member("ticks", e.ticks);
    j.key("replies").object();
    j.member("received", int{a.replies.received});
    if (a.replies.received >= 1) j.member("milliseconds", int{a.replies.milliseconds});
    if (a.replies.received >= 2) j.member("sum", int{a.replies.sum});
    if (a.replies.received >= 3) j.member("status", int{a.replies.status});
    j.end();
    j.member("expected_sum", int{a.replies.expectedSum});
    j.member("confirmed", a.confirmed);
    j.member("link_reset", a.linkReset);
    j.end();
}

// One of rawconv's captures as the JSON object that the writer would make of
// its members, put into the text at once: a full capture image has
// thousands of them, most of a report's text, and member by member they
// take several times as long. Its names and values need no escapes.
void blockObject(TextOut& out, const FileCapture& c) {
    out.put("{\"descriptor\":");
    out.number(uint64_t{c.descriptor});
    out.put(",\"head_position\":");
    out.number(int64_t{c.headPosition});
    out.put(",\"table\":");
    out.number(int64_t{c.table});
    out.put(",\"offset\":");
    out.number(int64_t{c.offset});
    out.put(",\"bytes\":");
    out.number(uint64_t{c.bytes});
    out.put(",\"end\":\"");
    out.put(endName(c.end));
    out.put("\",\"intact\":");
    out.number(int64_t{c.intact});
    out.put(",\"revolution\":");
    if (c.revolution)
        out.number(uint64_t{*c.revolution});
    else
        out.put("null");
    out.put('}');
}

// A number of each sector of a track, by logical sector.
template <typename Field>
void bySector(JsonWriter& j, std::string_view name, std::span<const SectorResult> sectors,
              Field field) {
    j.key(name).array();
    for (const SectorResult& r : sectors) j.value(field(r));
    j.end();
}

// The sectors of a track by outcome, each outcome the track has with its
// logical sectors in order, then what the program knows of each sector.
// Grouped so, the outcomes are a few keys a track, not a text a sector.
void sectorsJson(JsonWriter& j, const RunRecord& run, int t) {
    const std::span<const SectorResult> sectors =
        std::span(run.sectors()[t]).first(static_cast<size_t>(run.sectorsOf(t)));
    // A track of other than 16 sectors says so; its arrays are that long.
    if (sectors.size() != kSectors) j.member("sectors_per_track", uint64_t{sectors.size()});
    j.key("sectors").object();
    for (Outcome o : outcomesOf(run.kind())) {
        bool any = false;
        for (size_t s = 0; s < sectors.size(); ++s) {
            if (sectors[s].outcome != o) continue;
            if (!any) j.key(look(o).name).array();
            any = true;
            j.value(s);
        }
        if (any) j.end();
    }
    j.end();
    switch (run.kind()) {
        case ProgramKind::ImgWrite:
            j.member("attempt", sectors[0].pass);
            break;
        case ProgramKind::TrackRaw:
        case ProgramKind::RawConv:
            bySector(j, "reads", sectors, [](const SectorResult& r) { return r.reads; });
            bySector(j, "contents", sectors, [](const SectorResult& r) { return r.contents; });
            bySector(j, "top", sectors, [](const SectorResult& r) { return r.top; });
            break;
        default:
            bySector(j, "read_at_pass", sectors, [](const SectorResult& r) { return r.pass; });
            if (run.kind() == ProgramKind::ImgReadX) {
                bySector(j, "offset", sectors, [](const SectorResult& r) { return int{r.offset}; });
                bySector(j, "count", sectors, [](const SectorResult& r) { return r.count; });
                bySector(j, "differing_reads", sectors,
                         [](const SectorResult& r) { return r.differing; });
            }
            break;
    }
}

void trackJson(JsonWriter& j, const RunRecord& run, int t) {
    const TrackLog& log = run.tracks()[t];
    j.object();
    j.member("track", t);
    switch (run.kind()) {
        case ProgramKind::ImgWrite:
            j.key("attempts").array();
            for (const auto& a : log.attempts) attemptJson(j, a);
            j.end();
            break;
        case ProgramKind::RawConv:
            j.member("captures", run.captures(t));
            j.key("blocks").array();
            for (const FileCapture& c : run.fileCaptures()[t])
                j.verbatim([&c](TextOut& out) { blockObject(out, c); });
            j.end();
            break;
        default:
            if (run.kind() == ProgramKind::TrackRaw) j.member("captures", run.captures(t));
            j.key("passes").array();
            for (size_t i = 0; i < log.passes.size(); ++i) passJson(j, run, log.passes[i], i);
            j.end();
            break;
    }
    sectorsJson(j, run, t);
    j.end();
}

void tracksArray(JsonWriter& j, const RunRecord& run) {
    j.array();
    for (int t = 0; t < kTracks; ++t) trackJson(j, run, t);
    j.end();
}

void placeValue(JsonWriter& j, const fs::Place& p) {
    j.object();
    if (p.block >= 0)
        j.member("block", p.block);
    else
        j.member("track", p.track).member("sector", p.sector);
    j.end();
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

void fileValue(JsonWriter& j, const FileView& v, int index) {
    const fs::Catalog& c = v.catalog;
    const fs::FileEntry& f = c.files[static_cast<size_t>(index)];
    const bool prodos = c.kind == fs::FileSystemKind::Prodos;
    j.object();
    j.member("name", v.fileName(index));
    j.member("name_bytes", hexBytes(f.name));
    j.member("type", fs::typeText(c, f));
    j.member("type_code", int{f.type});
    j.member("locked", f.locked);
    j.member(prodos ? "blocks" : "sectors", f.count);
    if (prodos) j.member("eof", uint64_t{f.eof});
    if (!prodos) j.member("deleted", f.deleted);
    j.key("unknown").array();
    for (const fs::SectorRef& s : f.unknown)
        j.object().member("track", s.track).member("sector", s.sector).end();
    j.end();
    j.member("state", fs::stateName(f.state));
    if (f.deleted) j.member("remaining", f.remaining);
    j.end();
}

// The catalog of the image the run wrote or read, and what of each file
// the image does not know.
void fileSystemValue(JsonWriter& j, const RunRecord& run) {
    if (!run.fileView()) {
        j.null();
        return;
    }
    const FileView& v = *run.fileView();
    const fs::Catalog& c = v.catalog;
    j.object();
    j.member("image", v.image);
    j.member("kind", fs::kindName(c));
    j.key("volume");
    if (c.kind == fs::FileSystemKind::Prodos)
        j.value(fs::volumeText(c));
    else if (c.kind == fs::FileSystemKind::Dos33 && c.volume > 0)
        j.value(c.volume);
    else
        j.null();
    j.key("files").array();
    for (size_t i = 0; i < c.files.size(); ++i) fileValue(j, v, static_cast<int>(i));
    j.end();
    j.key("problems").array();
    for (const fs::Problem& p : c.problems) {
        using Kind = fs::Problem::Kind;
        j.object();
        j.member("problem", fs::problemName(p.kind));
        placeValue(j.key("at"), p.at);
        if (p.target.named()) placeValue(j.key("target"), p.target);
        if (p.file >= 0) j.member("file", v.fileName(p.file));
        const bool compared = p.kind == Kind::ListOffset || p.kind == Kind::CountDiffers ||
                              p.kind == Kind::FileCountDiffers;
        if (compared || p.kind == Kind::LongerThanDisk || p.kind == Kind::VolumeLarger)
            j.member("expected", p.expected);
        if (compared) j.member("found", p.found);
        j.end();
    }
    j.end();
    j.member("problems_left_out", c.problemsLeftOut);
    const fs::CatalogSummary sum = fs::summarize(c, v.view);
    j.key("summary").object();
    j.member("whole", sum.whole);
    j.member("damaged", sum.damaged);
    j.member("lost", sum.lost);
    j.member("deleted", sum.deleted);
    j.member("outside_files", sum.outsideFiles);
    j.member("outside_files_unknown", sum.outsideFilesUnknown);
    j.end();
    j.end();
}

// The files the program opened, each as it is at the end.
void imagesMember(JsonWriter& j, const RunRecord& run) {
    j.key("images").array();
    for (size_t i = 0; i < run.images().size(); ++i) {
        const ImageFile& f = run.images()[i];
        const Fingerprint print =
            i < run.fingerprints().size() ? run.fingerprints()[i] : Fingerprint{};
        j.object();
        nameMembers(j, f.name);
        j.member("use", useName(f.use));
        j.member("opened", f.opened);
        j.member("bytes", print.bytes);
        j.member("sha256", print.sha256);
        j.end();
    }
    j.end();
}

// The members that follow the images: how the run ended, the tracks, the
// summary, the file system.
void afterImages(JsonWriter& j, const RunRecord& run) {
    const Ending& e = run.ending();
    j.key("ending").object();
    j.member("how", e.how);
    j.member("exit_code", e.exitCode);
    j.member("meaning", e.meaning);
    if (e.file) {
        j.key("file").object();
        nameMembers(j, e.file->name);
        j.member("operation", operationName(e.file->operation));
        j.member("code", e.file->status.code);
        j.member("reason", e.file->status.reason);
        j.end();
    }
    j.end();

    j.key("tracks");
    if (const std::string* ahead = run.tracksAhead())
        j.text(*ahead);
    else
        tracksArray(j, run);

    j.key("summary").object();
    j.key("counts").object();
    for (Outcome o : outcomesOf(run.kind())) j.member(look(o).name, run.count(o));
    j.end();
    j.key("unread").array();
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < run.sectorsOf(t); ++s)
            if (isUnread(run.sectors()[t][s].outcome))
                j.object().member("track", t).member("sector", s).end();
    j.end();
    if (run.kind() == ProgramKind::RawConv)
        j.member("captures_between_tracks", run.capturesBetweenTracks());
    j.end();
    fileSystemValue(j.key("filesystem"), run);
}

}  // namespace

void writeReport(const RunRecord& run, TextOut& out, const std::function<void()>& beforeImages) {
    const RunInfo& info = run.info();
    JsonWriter j(out);
    j.object();
    j.member("report", "lork-run");
    j.member("report_version", kReportVersion);
    j.member("program", info.program);
    j.member("version", info.version);
    j.key("command_line").array();
    for (const std::string& a : info.commandLine) j.value(a);
    j.end();
    j.key("bridge").object();
    j.member("kind", info.bridge);
    if (info.bridge == "sim") j.member("diskette", info.simDisk);
    j.end();
    j.member("started", info.started);
    j.key("clock").object();
    j.member("virtual", info.virtualClock);
    j.member("start_of_day", timeOfDay(info.startOfDayUs));
    j.key("disk_seconds");
    if (info.bridge == "none")
        j.null();
    else
        j.value(run.diskSeconds());
    j.end();

    if (!beforeImages || !run.digestsInTheMaking()) {
        if (beforeImages) beforeImages();
        imagesMember(j, run);
        afterImages(j, run);
    } else {
        // A digest is still being worked out beside (a large image read back
        // after its close): the members that follow the images are made
        // meanwhile and held, up to kHeldBytes, then put after the images
        // once the digests are in. A report larger than that goes on into
        // its file as it is made from there on.
        std::string held;
        bool imagesOut = false;
        const auto putImages = [&] {
            beforeImages();
            // A writer of its own: this one stands inside what is held.
            out.put(',');
            JsonWriter images(out);
            imagesMember(images, run);
            out.putThrough(held);
            held = {};
            imagesOut = true;
        };
        TextOut later(
            [&](std::string_view chunk) {
                if (imagesOut) {
                    out.put(chunk);
                    return;
                }
                held.append(chunk);
                if (held.size() >= kHeldBytes) putImages();
            },
            64 * 1024);
        j.divert(later);
        afterImages(j, run);
        later.flush();
        if (!imagesOut) putImages();
        j.divert(out);
    }
    j.end();
    // One line: a script reads it as it is, a person through jq.
    out.put('\n');
}

std::string tracksJson(const RunRecord& run) {
    // Room for what a track takes beside its captures, and for each
    // capture's object (about 120 bytes), so that the text is seldom copied
    // as it grows.
    size_t captures = 0;
    for (const std::vector<FileCapture>& track : run.fileCaptures()) captures += track.size();
    TextOut out(kTracks * 1024 + captures * 128);
    JsonWriter j(out);
    tracksArray(j, run);
    return out.take();
}

std::string reportJson(const RunRecord& run, const std::function<void()>& beforeImages) {
    TextOut out(64 * 1024);
    writeReport(run, out, beforeImages);
    return out.take();
}

}  // namespace record
