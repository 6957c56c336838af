#include "src/reader/ReaderTexts.h"

#include "lib/timer/Timer.h"

namespace reader {

namespace {

constexpr std::array<std::string_view, 7> kLegend = {
    "Легенда результата чтения секторов:",
    "ok - успешное чтение,",
    "__ - такой сектор вообще не найден,",
    "-- - проблема во время чтения поля адреса,",
    "CS - ошибка контрольной суммы в поле данных,",
    "ep - неверное поле эпилога поля данных,",
    "TR - указанный трек в поле адреса не соответствует ожиданиям.",
};

}  // namespace

void printIntroduction(pc::Console& console, std::string_view fn) {
    console.line("Программа пытается прочитать данные диска, мост декодирует их подобно тому,");
    console.line("как это делает стандартный драйвер дисковода \"Агата\". Полученные данные");
    console.text("будут сохранены в файле \"");
    console.name(fn);
    console.line("\" в формате обычного образа диска.");
}

void printLegend(pc::Console& console) {
    console.newline();
    for (auto line : kLegend) console.line(line);
    console.newline();
}

void printReadingTime(pc::Console& console, int64_t ticks) {
    console.text("Время чтения:");
    console.text(timer::secondsField(ticks));
    console.line(" секунд(ы)");
}

}  // namespace reader
