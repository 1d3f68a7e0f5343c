// Process-wide start state: set from the command line at start-up, replaced by
// every accepted hand-off, read by the viewer core and the archive mode.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

struct TStartState {
    QString CurrentPath;        // the file or folder to open
    QString ListFilePath;       // the archiver's list file ("/config"), empty when none
    int32_t StartMode = 2;      // 1 = started by the archiver, 2 = ordinary start
    int32_t ArchiverWindow = 0; // the archiver's handle ("/h"), 0 when none
    // Set when the archiver no longer answers; read from worker threads.
    std::atomic<bool> ArchiverGone{false};
};

namespace StartModes {
inline constexpr int32_t kFromArchiver = 1;
inline constexpr int32_t kOrdinary = 2;
}  // namespace StartModes

TStartState &StartState();
