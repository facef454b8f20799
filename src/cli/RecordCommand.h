#pragma once
// zivra-cli record: writes the frames of an identified session to a record file with the same
// recorder and rules the window uses, until the asked-for number of frames is in the file, the
// user presses Ctrl+C, the instrument stops sending or the file cannot be written. Whatever
// ends it, the file is closed complete and its path and row count are reported.
//
// Frames count by the captures' rule (only those that brought samples), and each one adds only
// the samples it brought (DeviceSession::updateSnapshot): in continuous mode every chunk adds
// its own points, never the screen around them again.
//
// Threads: record() runs on the command's thread and does all file work there; the frame tap
// runs on the session's receive thread and only copies the frame into a queue.

#include <cstdint>
#include <string>

#include "cli/CliExitCode.h"
#include "cli/SessionWaiter.h"
#include "link/DeviceSession.h"

namespace zivra {

struct RecordOutcome {
    std::wstring path;        // empty when no file was created
    std::int64_t rows = 0;    // rows in the file
    std::int64_t frames = 0;  // frames appended
    std::wstring channelName;
    std::wstring notice;  // the recorder's notice when it could not create or write the file

    // "File:" and "Rows:" lines, or one JSON object {"path", "rows", "frames", "channel"}.
    std::string plain() const;
    std::string json() const;
};

class RecordCommand {
  public:
    // channel counts from 0 and must exist. Each frame must arrive within frameTimeout of the
    // previous one (of the start for the first). The frame in progress at the start may lack
    // its first chunks and is not recorded.
    static SessionWaiter::Result record(SessionWaiter& waiter, DeviceSession& session,
                                        std::int32_t channel, int frames,
                                        const std::wstring& folder,
                                        SessionWaiter::Clock::duration frameTimeout,
                                        RecordOutcome& outcome);
};

}  // namespace zivra
