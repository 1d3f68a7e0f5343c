// Helpers of the tests of reduced loads that reduce row by row as the picture
// decodes: decoding through the library's internals, and the result the
// library gave before it reduced rows as they came.
#pragma once
#include <string>

#include "core/image.h"
#include "support/fixtures.h"

namespace streamed {

// Runs the decoder that recognises `file` into `out` with the bound bw x bh
// (0 x 0: full size); true when every row arrived.
bool run_decoder(const std::string &file, int bw, int bh, vela::Output &out);

// What the library delivered before rows were reduced as they came: the
// whole picture decoded (stored orientation), reduced with reduce_area to the
// size the pipeline fits, then turned upright. RGB like fixtures::decode.
// `partial`, when given, tells whether the full decode was partial.
fixtures::Pixels full_then_reduced(const std::string &file, int bw, int bh, bool *partial = nullptr);

// True when a reduced load of `file` goes through the reduction row by row.
bool streams(const std::string &file, int bw, int bh);

// A large reduction runs on a thread of its own beside the decoder; the
// tests' pictures are small, so each test runs twice: as the library decides
// for that size (on the decoding thread), and with every reduction threaded.
struct ReductionMode {
    const char *name;
    int64_t threshold;
};
inline constexpr ReductionMode kReductionModes[] = {{"as sized", vela::kThreadedReduction}, {"threaded", 0}};
class ScopedReduction {
public:
    explicit ScopedReduction(const ReductionMode &m) : old_(vela::set_threaded_reduction(m.threshold)) {}
    ~ScopedReduction() { vela::set_threaded_reduction(old_); }
    ScopedReduction(const ScopedReduction &) = delete;
    ScopedReduction &operator=(const ScopedReduction &) = delete;

private:
    int64_t old_;
};

// What a shell command prints, standard error included.
std::string command_output(const std::string &cmd);

}  // namespace streamed
