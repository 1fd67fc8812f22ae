// KxoutputFILE: the one way this program writes a file. The bytes go to a temporary file in the
// target's folder; Commit flushes, syncs and closes it and only then renames it over the target.
// Until then, and whenever anything fails, the target keeps its old contents; a temporary file
// that is not committed is removed.
//
// A target that exists and is a character device (/dev/null) is written in place: it cannot be
// replaced by a rename. A folder, a socket, a disk device and a named pipe are refused (a pipe
// would hold the run until a reader came); a log may go to a named pipe that has a reader. A log
// is written in place (KxoutputMODE::Progressive): what a run wrote before it was stopped must
// stay readable. Open never waits.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

// Stopping the program (SIGTERM, SIGINT, SIGHUP) while a temporary file is open removes that file
// and writes one fixed line to standard error before the program ends by the signal; the target
// keeps its old contents. A file-size limit (SIGXFSZ) does not end the program: the write fails
// and is reported as a failed save. The program installs this once at its start; a signal that
// its caller set to be ignored stays ignored.
void KxInstallOutputSignalCleanup();

enum class KxoutputMODE {
    Replace,     // a temporary file renamed over the target by Commit
    Progressive, // the target itself, truncated by Open and written as the stream is flushed
};

class KxoutputFILE
{
  public:
    explicit KxoutputFILE(std::filesystem::path target, KxoutputMODE mode = KxoutputMODE::Replace);
    // Removes the temporary file unless it was committed.
    ~KxoutputFILE();
    KxoutputFILE(const KxoutputFILE&) = delete;
    KxoutputFILE& operator=(const KxoutputFILE&) = delete;

    // Creates the temporary file. False, with Error() set, when it cannot be created.
    bool Open();
    // The stream over the temporary file (binary, seekable; valid after a successful Open).
    // A failed write sets its badbit and is remembered for Commit.
    std::ostream& Stream();
    // Writes what is buffered, syncs, closes and renames the temporary file over the target.
    // False, with Error() set, when any step failed; the target is then unchanged.
    bool Commit();
    // Drops what was written; the target stays as it was (a progressive file keeps what was
    // written, buffered text included).
    void Abandon();

    bool OpenedP() const { return opened; }
    bool CommittedP() const { return committed; }
    // What went wrong, as the system describes it ("No space left on device"); empty when
    // nothing did. A write that failed before Commit is told too.
    std::string Error() const;
    const std::filesystem::path& Target() const { return target; }

  private:
    class Buffer;

    void Fail(int errnum);

    std::filesystem::path target;
    std::filesystem::path finalPath; // the target, links followed
    std::filesystem::path temp;      // empty when the target is written in place
    int tempSlot = -1;               // where the signal cleanup finds temp; -1 none
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<std::ostream> stream;
    std::string error;
    KxoutputMODE mode;
    bool opened = false;
    bool committed = false;
};
