#include "platform/KxoutputFILE.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <streambuf>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <memory>

namespace
{

constexpr std::size_t kBufferBytes = std::size_t(64) << 10;
// The part of the target's name that goes into the temporary name: long names would otherwise
// make a temporary name beyond what the file system allows.
constexpr std::size_t kNameBytesInTemp = 64;
constexpr int kTempAttempts = 100;

std::string RandomSuffix()
{
    static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand rng{std::random_device{}()};
    std::string s(8, 'x');
    for (char& c : s)
        c = kChars[rng() % kChars.size()];
    return s;
}

// The temporary files a signal must remove, as byte paths the handler can pass to unlink(2). A
// slot is filled before its flag is set and the flag cleared before it is used again, so that the
// handler (which only reads) never sees half a path. A program has a few files open at a time at
// most; a temporary file beyond the slots, or a path too long for one, is only removed by the
// normal paths. The flags lie apart from the paths and all are in zero-filled static storage:
// only the pages of the slots used are ever touched (a save adds one page, not sixteen).
constexpr int kTempSlots = 16;
constexpr std::size_t kSlotBytes = 4096;
struct TempSLOTS {
    std::atomic<bool> used[kTempSlots];
    std::atomic<bool> taken[kTempSlots];
    char path[kTempSlots][kSlotBytes];
};
static_assert(std::atomic<bool>::is_always_lock_free);

TempSLOTS& TempSlots()
{
    // Constant-initialised and never destroyed: a signal may come while the program ends.
    static constinit TempSLOTS slots{};
    return slots;
}

int RegisterTemp(const std::filesystem::path& temp)
{
    const std::string& bytes = temp.native();
    if (bytes.size() >= kSlotBytes)
        return -1;
    TempSLOTS& slots = TempSlots();
    for (int i = 0; i < kTempSlots; ++i) {
        bool expected = false;
        if (!slots.taken[i].compare_exchange_strong(expected, true))
            continue;
        std::memcpy(slots.path[i], bytes.c_str(), bytes.size() + 1);
        slots.used[i].store(true, std::memory_order_seq_cst);
        return i;
    }
    return -1;
}

void ReleaseTemp(int& slot)
{
    if (slot < 0)
        return;
    TempSLOTS& s = TempSlots();
    s.used[slot].store(false, std::memory_order_seq_cst);
    s.taken[slot].store(false, std::memory_order_release);
    slot = -1;
}

// Only async-signal-safe calls: unlink, write, sigaction, raise.
extern "C" void StopOnSignal(int sig)
{
    const int saved = errno;
    TempSLOTS& slots = TempSlots();
    bool removed = false;
    for (int i = 0; i < kTempSlots; ++i) {
        if (slots.used[i].load(std::memory_order_seq_cst)) {
            (void)::unlink(slots.path[i]);
            removed = true;
        }
    }
    static constexpr char kStopped[] =
        "Quorlin: stopped by a signal; the file being written was not finished, "
        "its temporary file is removed and the old file is kept\n";
    static constexpr char kStoppedIdle[] = "Quorlin: stopped by a signal\n";
    if (removed)
        (void)!::write(2, kStopped, sizeof kStopped - 1);
    else
        (void)!::write(2, kStoppedIdle, sizeof kStoppedIdle - 1);
    // End by the signal itself, so that the caller sees how the program ended.
    struct sigaction dfl {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
    (void)::raise(sig);
    errno = saved;
}

} // namespace

void KxInstallOutputSignalCleanup()
{
    (void)TempSlots();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {
        };
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // the caller wants this one ignored (nohup, a background job)
        struct sigaction act {
        };
        act.sa_handler = StopOnSignal;
        sigemptyset(&act.sa_mask);
        for (int other : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&act.sa_mask, other);
        (void)::sigaction(sig, &act, nullptr);
    }
    // Past a file-size limit a write fails with EFBIG and the save reports it.
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

// A write buffer over a file descriptor that remembers the first failure.
class KxoutputFILE::Buffer : public std::streambuf
{
  public:
    // The buffer is not cleared: only the pages written into are ever touched.
    explicit Buffer(int fd) : fd(fd), data(std::make_unique_for_overwrite<char[]>(kBufferBytes))
    {
        setp(data.get(), data.get() + kBufferBytes);
    }
    ~Buffer() override { Close(); }

    int Fd() const { return fd; }
    int Errno() const { return errnum; }

    bool Drain()
    {
        const char* p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        setp(data.get(), data.get() + kBufferBytes);
        if (errnum != 0)
            return false;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                errnum = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the descriptor; false (with the reason kept) when closing reported an error.
    bool Close()
    {
        if (fd < 0)
            return errnum == 0;
        const int r = ::close(fd);
        fd = -1;
        if (r != 0 && errnum == 0 && errno != EINTR)
            errnum = errno;
        return errnum == 0;
    }

    void Remember(int e)
    {
        if (errnum == 0)
            errnum = e;
    }

  protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out) || !Drain())
            return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg   ? SEEK_SET
                           : dir == std::ios_base::cur ? SEEK_CUR
                                                       : SEEK_END;
        const off_t r = ::lseek(fd, static_cast<off_t>(off), whence);
        if (r < 0) {
            Remember(errno);
            return pos_type(off_type(-1));
        }
        return pos_type(off_type(r));
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

  private:
    int fd;
    int errnum = 0;
    std::unique_ptr<char[]> data;
};

KxoutputFILE::KxoutputFILE(std::filesystem::path t, KxoutputMODE m)
    : target(std::move(t)), stream(std::make_unique<std::ostream>(nullptr)), mode(m)
{
}

KxoutputFILE::~KxoutputFILE()
{
    if (!committed)
        Abandon();
}

void KxoutputFILE::Fail(int errnum)
{
    if (error.empty())
        error = std::generic_category().message(errnum);
}

bool KxoutputFILE::Open()
{
    if (opened)
        return true;
    error.clear();
    committed = false;
    if (target.empty()) {
        Fail(ENOENT);
        return false;
    }
    // A link is followed: the file it names is replaced, the link stays.
    std::filesystem::path destination = target;
    std::error_code ec;
    if (std::filesystem::is_symlink(destination, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(destination, ec);
        if (!ec)
            destination = resolved;
    }

    struct stat st {
    };
    const bool exists = ::stat(destination.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail(EISDIR);
        return false;
    }
    // A model is written to a regular file or a character device (/dev/null); a named pipe
    // would hold the run until some reader came, a disk device would be overwritten. A log may
    // go to a pipe that is being read (a shell's ">(...)"), never to one without a reader.
    const bool pipe = exists && S_ISFIFO(st.st_mode);
    if (exists && (S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode) || (pipe && mode == KxoutputMODE::Replace))) {
        error = std::string(S_ISFIFO(st.st_mode)   ? "a named pipe"
                            : S_ISSOCK(st.st_mode) ? "a socket"
                                                   : "a device") +
                ", not a regular file";
        return false;
    }
    int fd = -1;
    if ((exists && !S_ISREG(st.st_mode)) || mode == KxoutputMODE::Progressive) {
        const int truncate = exists && !S_ISREG(st.st_mode) ? 0 : O_CREAT | O_TRUNC;
        // Opened without waiting (a pipe without a reader is an error at once), then written
        // as any file.
        fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | truncate, 0666);
        if (fd < 0) {
            if (errno == ENXIO)
                error = "a named pipe without a reader";
            else
                Fail(errno);
            return false;
        }
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        temp.clear();
    } else {
        const std::filesystem::path folder =
            destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
        std::string name = destination.filename().string();
        if (name.size() > kNameBytesInTemp)
            name.resize(kNameBytesInTemp);
        for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
            temp = folder / ("." + name + "." + RandomSuffix() + ".tmp");
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                Fail(errno);
                temp.clear();
                return false;
            }
        }
        if (fd < 0) {
            Fail(EEXIST);
            temp.clear();
            return false;
        }
        tempSlot = RegisterTemp(temp);
        // A replaced file keeps its permissions.
        if (exists)
            (void)::fchmod(fd, st.st_mode & 07777);
    }
    finalPath = destination;
    buffer = std::make_unique<Buffer>(fd);
    stream->rdbuf(buffer.get());
    stream->clear();
    opened = true;
    return true;
}

std::string KxoutputFILE::Error() const
{
    if (error.empty() && buffer && buffer->Errno() != 0)
        return std::generic_category().message(buffer->Errno());
    return error;
}

std::ostream& KxoutputFILE::Stream()
{
    return *stream;
}

bool KxoutputFILE::Commit()
{
    if (!opened) {
        if (error.empty())
            Fail(EBADF);
        return false;
    }
    if (committed)
        return true;
    bool ok = buffer->Drain() && !stream->bad();
    if (ok && !temp.empty() && ::fsync(buffer->Fd()) != 0)
        buffer->Remember(errno);
    ok = buffer->Close() && ok;
    if (!ok) {
        Fail(buffer->Errno() != 0 ? buffer->Errno() : EIO);
        Abandon();
        return false;
    }
    if (!temp.empty() && ::rename(temp.c_str(), finalPath.c_str()) != 0) {
        Fail(errno);
        Abandon();
        return false;
    }
    stream->rdbuf(nullptr);
    buffer.reset();
    temp.clear();
    ReleaseTemp(tempSlot);
    committed = true;
    return true;
}

void KxoutputFILE::Abandon()
{
    // A progressive file keeps what was written: it is the target itself.
    if (buffer && mode == KxoutputMODE::Progressive)
        (void)buffer->pubsync();
    stream->rdbuf(nullptr);
    buffer.reset();
    if (!temp.empty())
        (void)::unlink(temp.c_str());
    temp.clear();
    ReleaseTemp(tempSlot);
    opened = false;
}
