#include "src/rawconv/ImageOutput.h"

#include <memory>
#include <ostream>
#include <utility>

#include "formats/SectorImage.h"
#include "lib/pc/FileReport.h"
#include "lib/pc/Printable.h"
#include "src/rawconv/Texts.h"

namespace rawconv {
namespace {

constexpr int kTracks = formats::Diskette::kTracks;

std::string_view codeOf(formats::SectorDecision::Kind kind) {
    switch (kind) {
        case formats::SectorDecision::Kind::Unanimous:
            return "ok";
        case formats::SectorDecision::Kind::Majority:
            return "mj";
        case formats::SectorDecision::Kind::NoMajority:
            return "??";
        case formats::SectorDecision::Kind::NoRead:
            break;
    }
    return "__";
}

void printTrackStart(pc::Console& console, int track) {
    console.text("Track #");
    console.text(field(static_cast<uint64_t>(track), 3));
}

void printFileWritten(pc::Console& console, const std::string& name) {
    console.text("Образ \"");
    console.name(name);
    console.text("\" записан");
}

// How a sector whose reads differ was decided.
void printVote(pc::Console& console, int sector, const formats::SectorDecision& d) {
    console.text("   сектор ");
    console.text(field(static_cast<uint64_t>(sector), 2));
    console.text(": целых чтений ");
    console.number(d.reads);
    console.text(", разных содержимых ");
    console.number(d.contents);
    if (d.kind == formats::SectorDecision::Kind::Majority) {
        console.text("; взято то, что дали ");
        console.number(d.top);
        console.line(".");
    } else {
        console.text("; большинства нет (по ");
        console.number(d.top);
        console.line(").");
    }
}

}  // namespace

OutputFile::OutputFile(pc::FileSystem& files, pc::Console& console, std::string name)
    : console_(console), name_(std::move(name)) {
    pc::FileStatus status;
    file_ = files.openReplacing(name_, status);
    if (!file_) pc::failFile(console_, name_, status);
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    pc::FileStatus status;
    file_->write(bytes.data(), bytes.size(), status);
    if (!status.ok()) pc::failFile(console_, name_, status);
    status = file_->close();
    if (!status.ok()) pc::failFile(console_, name_, status);
}

void writeSectorImage(pc::Console& console, OutputFile& out, formats::ImageFormat format,
                      const formats::DiskDecision& decision) {
    printSectorLegend(console);
    const int sectors = formats::sectorsPerTrack(format);
    std::vector<uint8_t> image(size_t{kTracks} * sectors * formats::kSectorBytes);
    for (int t = 0; t < kTracks; ++t) {
        const formats::TrackDecision& track = decision[t];
        printTrackStart(console, t);
        console.text(" [");
        console.text(field(static_cast<uint64_t>(track.captures), 3));
        console.text("]");
        for (int s = 0; s < sectors; ++s) {
            const formats::SectorDecision& d = track.sectors[s];
            console.text(" ");
            console.text(codeOf(d.kind));
            std::copy(d.data.begin(), d.data.end(),
                      image.begin() + (t * sectors + s) * formats::kSectorBytes);
        }
        console.newline();
        for (int s = 0; s < sectors; ++s) {
            const formats::SectorDecision& d = track.sectors[s];
            if (d.kind == formats::SectorDecision::Kind::Majority ||
                d.kind == formats::SectorDecision::Kind::NoMajority)
                printVote(console, s, d);
        }
    }
    if (format == formats::ImageFormat::ProdosOrder)
        image = formats::prodosOrderFromDosOrder(
            std::span<const uint8_t, formats::kSectorImageBytes>(image));
    out.write(image);

    console.newline();
    printFileWritten(console, out.name());
    console.text(": ");
    console.number(kTracks);
    console.text(" треков по ");
    console.number(sectors);
    console.line(" секторов.");
    int filled = 0;
    for (const formats::TrackDecision& track : decision)
        for (int s = 0; s < sectors; ++s) filled += track.sectors[s].filled();
    if (filled == 0) {
        console.text("Прочитаны все ");
        console.number(kTracks * sectors);
        console.line(" секторов.");
        return;
    }
    console.text("Заполнены 0xBD секторы (всего ");
    console.number(filled);
    console.line("):");
    for (int t = 0; t < kTracks; ++t) {
        bool listed = false;
        for (int s = 0; s < sectors; ++s) {
            if (!decision[t].sectors[s].filled()) continue;
            if (!listed) {
                console.text("  трек ");
                console.text(field(static_cast<uint64_t>(t), 2));
                console.text(":");
                listed = true;
            }
            console.text(" ");
            console.number(s);
        }
        if (listed) console.newline();
    }
}

void writeTrackImage(pc::Console& console, std::ostream& diagnostics, OutputFile& out,
                     formats::ImageFormat format, std::span<const formats::CaptureBlock> blocks,
                     std::span<const formats::CaptureUse> uses, const formats::DiskDecision& votes) {
    console.newline();
    console.line("Каждый трек берётся из лучшего захвата: больше всего секторов на обороте с");
    console.line("тем содержимым, что дало большинство чтений, затем больше всего целых, затем");
    console.line("ближе к центру трека; один оборот, синхробайты восстановлены.");
    console.newline();

    std::array<int, kTracks> captures{};
    for (const formats::CaptureUse& u : uses)
        if (u.track >= 0 && u.track < kTracks) ++captures[u.track];
    const auto best = formats::bestCaptures(uses, blocks, votes);
    std::vector<int> unformatted;
    for (int t = 0; t < kTracks; ++t) {
        printTrackStart(console, t);
        const formats::CaptureUse* use = best[t];
        if (!use) {
            unformatted.push_back(t);
            if (captures[t] == 0) {
                console.line(" захватов нет: трек не размечен");
            } else {
                console.text(" захватов ");
                console.number(captures[t]);
                console.line(", ни в одном нет целого оборота: трек не размечен");
            }
            continue;
        }
        const formats::CaptureBlock& block = blocks[use->block];
        console.text(" блок ");
        console.text(field(block.number, 4));
        console.text(" ");
        console.text(tableLabel(formats::attrSeqTable(block.desc.Attr)));
        console.text(" ");
        console.text(offsetLabel(formats::attrHeadOffset(block.desc.Attr)));
        console.text(" целых секторов ");
        console.text(field(static_cast<uint64_t>(use->revolution->intact), 2));
        console.text(", подтверждённых ");
        console.text(field(static_cast<uint64_t>(formats::confirmedSectors(*use, votes[t])), 2));
        console.text(", оборот ");
        const uint32_t length = use->revolution->revolution.length;
        console.number(length);
        console.text(" ");
        console.line(nounFor(length, kBytes));
    }

    const formats::Diskette diskette = formats::disketteFromCaptures(best, blocks);
    std::vector<std::string> warnings;
    const std::vector<uint8_t> bytes = formats::encodeImage(diskette, format, warnings, "rawconv");
    for (const std::string& w : warnings)
        diagnostics << "rawconv: " << pc::withoutTerminalControls(out.name() + ": " + w) << "\n";
    out.write(bytes);

    console.newline();
    printFileWritten(console, out.name());
    console.text(": размечено треков ");
    console.number(kTracks - static_cast<long long>(unformatted.size()));
    console.text(" из ");
    console.number(kTracks);
    console.line(".");
    if (!unformatted.empty()) {
        console.text("Не размечены треки:");
        for (int t : unformatted) {
            console.text(" ");
            console.number(t);
        }
        console.newline();
    }
}

}  // namespace rawconv
