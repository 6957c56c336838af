// The run report: the run record as a JSON document (the schema is
// record/report.schema.json; the README describes it).
#pragma once

#include <functional>
#include <string>

#include "record/RunRecord.h"

namespace record {

constexpr int kReportVersion = 1;

// The document on one line, ending with a line break. `beforeImages`, when
// given, is called before the images' fingerprints are looked at: the rest
// of the document can be made while they are worked out.
std::string reportJson(const RunRecord& run, const std::function<void()>& beforeImages = {});

}  // namespace record
