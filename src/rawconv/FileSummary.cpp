#include "src/rawconv/FileSummary.h"

#include <string_view>
#include <vector>

#include "src/rawconv/Texts.h"

namespace rawconv {
namespace {

void printBytes(pc::Console& console, uint64_t count) {
    console.number(static_cast<long long>(count));
    console.text(" ");
    console.text(nounFor(count, kBytes));
}

void printSkipped(pc::Console& console, const formats::SkippedDescriptor& s) {
    console.text("Описатель ");
    console.number(static_cast<long long>(s.number));
    console.text(" пропущен: ");
    switch (s.fault) {
        case formats::DescriptorFault::TooLarge:
            console.text("размер блока ");
            console.number(s.desc.Size);
            console.text(" больше ");
            console.number(formats::kCaptureMaxBlockBytes);
            break;
        case formats::DescriptorFault::HeadPosition:
            console.text("позиция головки ");
            console.number(s.desc.Track);
            console.text(" больше ");
            console.number(formats::kCaptureMaxHeadPosition);
            break;
        case formats::DescriptorFault::InsideHeader:
            console.text("блок с байта ");
            console.number(s.desc.Offs);
            console.text(" начинается раньше конца оглавления");
            break;
        case formats::DescriptorFault::PastEnd:
            console.text("блок с байта ");
            console.number(s.desc.Offs);
            console.text(" длиной ");
            console.number(s.desc.Size);
            console.text(" выходит за конец файла");
            break;
        case formats::DescriptorFault::Zeros:
            console.text("блок с байта ");
            console.number(s.desc.Offs);
            console.text(" длиной ");
            console.number(s.desc.Size);
            console.text(
                " - одни нули: он был за концом обрезанного файла, который потом дописали");
            break;
        case formats::DescriptorFault::Overlaps:
            console.text("его блок пересекается с блоком описателя ");
            console.number(static_cast<long long>(s.other));
            break;
    }
    console.line(".");
}

// A line with the bytes and stretches in all, then the stretches one by
// one, each named with the skipped descriptor that claims it, if any.
void printStretches(pc::Console& console, const std::vector<formats::UnlistedBytes>& stretches,
                    std::string_view before, std::string_view after) {
    if (stretches.empty()) return;
    uint64_t total = 0;
    for (const auto& u : stretches) total += u.end - u.begin;
    console.text(before);
    printBytes(console, total);
    console.text(" в ");
    console.number(static_cast<long long>(stretches.size()));
    console.text(" ");
    console.text(nounFor(stretches.size(), kStretchesIn));
    console.line(after);
    for (size_t i = 0; i < stretches.size() && i < kUnlistedShown; ++i) {
        console.text("  байты ");
        console.number(static_cast<long long>(stretches[i].begin));
        console.text("..");
        console.number(static_cast<long long>(stretches[i].end - 1));
        if (stretches[i].skipped != 0) {
            console.text(" - описатель ");
            console.number(static_cast<long long>(stretches[i].skipped));
        }
        console.newline();
    }
    if (stretches.size() > kUnlistedShown) {
        console.text("  и ещё участков: ");
        console.number(static_cast<long long>(stretches.size() - kUnlistedShown));
        console.newline();
    }
}

}  // namespace

void printFileSummary(pc::Console& console, const std::string& name,
                      const formats::CaptureFile& image) {
    console.text("Файл \"");
    console.name(name);
    console.text("\": образ захватов, сигнатура \"");
    for (size_t i = 1; i <= formats::kCaptureSignatureText.size(); ++i)
        console.byte(image.signature[i]);
    console.text("\", ");
    printBytes(console, image.fileSize);
    console.line(".");

    const size_t used = image.table.usedCount();
    uint64_t blockBytes = 0;
    for (const formats::CaptureBlock& b : image.blocks) blockBytes += b.bytes.size();
    console.text("Оглавление: описателей занято ");
    console.number(static_cast<long long>(used));
    console.text(" из ");
    console.number(static_cast<long long>(formats::kCaptureDescriptors));
    console.text(" (");
    console.number(formats::fillPercent(used));
    console.text("%), в прочитанных блоках ");
    printBytes(console, blockBytes);
    console.line(".");

    for (const formats::SkippedDescriptor& s : image.check.skipped) printSkipped(console, s);

    const auto& afterFree = image.check.afterFree;
    if (!afterFree.empty()) {
        console.text("Занятых описателей после свободного: ");
        console.number(static_cast<long long>(afterFree.size()));
        console.text(" (первый - ");
        console.number(static_cast<long long>(afterFree.front()));
        console.line("), их блоки взяты как есть.");
    }

    // Bytes no descriptor lists, then those only a skipped descriptor
    // claims: the latter are named with it, not taken for leftovers.
    std::vector<formats::UnlistedBytes> leftover, claimed;
    for (const auto& u : image.check.unlisted) (u.skipped == 0 ? leftover : claimed).push_back(u);
    printStretches(console, leftover, "Вне оглавления ",
                   " - остатки запуска, не записавшего оглавление:");
    printStretches(console, claimed, "В блоках пропущенных описателей ", ":");
}

}  // namespace rawconv
