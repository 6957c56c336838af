// What the programs show before their first track: the start-up probe's
// banner and the bridge's version text, and for the sector readers the
// introduction naming the image file and the legend; in CP866, as the tests
// compare it.
#pragma once

#include <string>

#include "sim/Bridge.h"
#include "tests/ProgramRun.h"

namespace test {

inline std::string probeBanner() {
    return cp866("Управление мостом \"ЛОРК\". Пытаемся обратиться к мосту ($0378):\n");
}

// The banner and the simulated bridge's version text up to its byte 127.
inline std::string probeOutput() {
    return probeBanner() + cp866(sim::kVersionText) + "\x7F";
}

// The legend of the sector codes and the empty line after it.
inline std::string readerLegend() {
    return cp866(
        "Легенда результата чтения секторов:\n"
        "ok - успешное чтение,\n"
        "__ - такой сектор вообще не найден,\n"
        "-- - проблема во время чтения поля адреса,\n"
        "CS - ошибка контрольной суммы в поле данных,\n"
        "ep - неверное поле эпилога поля данных,\n"
        "TR - указанный трек в поле адреса не соответствует ожиданиям.\n"
        "\n");
}

// The three introduction lines, then an empty line, the legend and an empty
// line.
inline std::string readerIntroduction(const std::string& fn) {
    return cp866(
               "Программа пытается прочитать данные диска, мост декодирует их подобно тому,\n"
               "как это делает стандартный драйвер дисковода \"Агата\". Полученные данные\n"
               "будут сохранены в файле \"") +
           cp866(fn) + cp866("\" в формате обычного образа диска.\n\n") + readerLegend();
}

}  // namespace test
