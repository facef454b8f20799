#pragma once
// Exit codes of zivra-cli; scripts branch on them, so the values never change.

namespace zivra {

enum class CliExitCode : int {
    Ok = 0,
    Usage = 2,           // bad command line
    Device = 3,          // instrument not found, port not opened, identification failed, link lost
    TimedOut = 4,        // the instrument did not deliver what was asked for in time
    File = 5,            // the record file could not be created or written
    LoginRejected = 6,   // login: wrong account or password
    LoginThrottled = 7,  // login: the server asks to wait before the next try
    NoServer = 8,        // login: no account server answered
    Unconfirmed = 9,     // firmware written, its version not confirmed
    Server = 10,         // firmware server unreachable, refusing or sending bad data
    Flash = 11,          // flashing failed
    Interrupted = 130,   // Ctrl+C or SIGTERM; the session was still stopped properly
};

inline int exitCodeValue(CliExitCode code) {
    return static_cast<int>(code);
}

}  // namespace zivra
