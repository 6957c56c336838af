// The run report: the run record as a JSON document (the schema is
// record/report.schema.json; the README describes it).
#pragma once

#include <functional>
#include <string>

#include "record/RunRecord.h"
#include "record/TextOut.h"

namespace record {

constexpr int kReportVersion = 1;

// The document on one line, ending with a line break, written into `out`
// as it is made. `beforeImages`, when given, is called before the images'
// fingerprints are looked at, which it may work out; while a digest it
// would wait for is still in the making, the members after the images are
// made first and held (up to a few megabytes), so that the wait is spent
// on them.
void writeReport(const RunRecord& run, TextOut& out,
                 const std::function<void()>& beforeImages = {});
// Its "tracks" array alone, as writeReport writes it.
std::string tracksJson(const RunRecord& run);
// The same document as one text.
std::string reportJson(const RunRecord& run, const std::function<void()>& beforeImages = {});

}  // namespace record
