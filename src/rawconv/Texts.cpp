#include "src/rawconv/Texts.h"

#include <array>
#include <cstdio>

#include "lib/rwts/SeqTable.h"

namespace rawconv {

namespace {

constexpr std::array<std::string_view, 5> kReportLegend = {
    "По каждому треку: захваты по таблице секвенсора и смещению головки, их",
    "размеры и чем кончился поток (норм. - как положено, переб. - перебегание,",
    "прот. - ошибка протокола, обрез. - поток длиннее 10000 байт); по секторам",
    "0..15 в порядке образа - число целых чтений (поле адреса верно и с нужным",
    "треком, контрольная сумма поля данных верна) и число разных содержимых.",
};

constexpr std::array<std::string_view, 5> kSectorLegend = {
    "Легенда решения по секторам (0..15 в порядке образа):",
    "ok - все целые чтения сектора совпадают,",
    "mj - целые чтения расходятся, взято содержимое большинства,",
    "?? - целые чтения расходятся без большинства, сектор заполнен 0xBD,",
    "__ - целых чтений нет, сектор заполнен 0xBD.",
};

}  // namespace

std::string_view nounFor(uint64_t count, const NounForms& forms) {
    const uint64_t lastTwo = count % 100;
    const uint64_t last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) return forms.many;
    if (last == 1) return forms.one;
    if (last >= 2 && last <= 4) return forms.few;
    return forms.many;
}

std::string field(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
    return text;
}

std::string tableLabel(uint8_t table) {
    if (table < rwts::kSeqTableLabels.size()) return std::string(rwts::kSeqTableLabels[table]);
    char text[16];
    std::snprintf(text, sizeof text, "[табл.%2u]", unsigned{table});
    return text;
}

std::string offsetLabel(int8_t offset) {
    if (offset == 0) return "  ";
    char text[8];
    std::snprintf(text, sizeof text, "%+d", int{offset});
    return text;
}

void printReportLegend(pc::Console& console) {
    console.newline();
    for (auto line : kReportLegend) console.line(line);
    console.newline();
}

void printSectorLegend(pc::Console& console) {
    console.newline();
    for (auto line : kSectorLegend) console.line(line);
    console.newline();
}

}  // namespace rawconv
