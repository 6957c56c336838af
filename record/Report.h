// The run report: the run record as a JSON document (the schema is
// record/report.schema.json; the README describes it).
#pragma once

#include <string>

#include "record/RunRecord.h"

namespace record {

constexpr int kReportVersion = 1;

// The document, indented, ending with a line break.
std::string reportJson(const RunRecord& run);

}  // namespace record
