// Runs of the whole program on the headless desktop, shared by the shell's test files.
#pragma once

#include <utility>
#include <vector>

#include "app/app.h"

namespace shell_test {

struct RunResult {
  ptc::HeadlessRecord record;
  int status = -1;
};

// Runs the report in the working directory with the given keys and clicks.
inline RunResult RunReport(std::vector<ptc::Key> keys, ptc::Answer answer = ptc::Answer::No) {
  ptc::HeadlessPlatform platform(answer, std::move(keys));
  RunResult run;
  run.status = RunPartyReport(platform);
  run.record = platform.record();
  return run;
}

// The frame shown after the k-th key (k = 0: the first frame, before any key).
inline const std::vector<uint32_t>& AfterKey(const RunResult& run, size_t k) { return run.record.frames.at(k + 1); }

}  // namespace shell_test
