/*
 * Works out how many threads are worth running, from kernel text files and the scheduler's CPU
 * mask. Small parsers turn text into numbers and keep no state. KxReadCpuBudget feeds them the
 * topology and control group files found under a root folder and fills a KxcpuBUDGET, whose Usable
 * methods then round and bound the result. KxReadCpuLoad and KxFreeThreads separately reduce a
 * thread count by the work the machine is already running. Missing or malformed input doesn't
 * throw here: it becomes an empty text, false, -1 or a fallback value that the callers test for.
 */
#include "platform/KxcpuBUDGET.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <set>
#include <thread>
#include <utility>

namespace
{

namespace fs = std::filesystem;

// Largest CPU number a list may name: bounds what a malformed file can make us allocate.
constexpr int kMaxCpu = 1 << 16;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number (an optional minus sign, digits, nothing else).
bool ReadLong(std::string_view s, long long& out)
{
    s = Trim(s);
    if (s.empty())
        return false;
    // from_chars reports a value too large for long long through ec, and the end test rejects
    // trailing characters. For "12x" the result is false although out already holds 12, so callers
    // must not use out after a failure.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// The file's text; empty when it cannot be read (files under /sys and /proc are short). Read
// with plain system calls: a budget reads a few files per CPU at the program's start.
std::string ReadText(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buf[4096];
    for (;;) {
        // Reads until end of file and does not ask for a size first, as files under /proc report a
        // size of 0. An interrupted read is retried; another error ends the loop and keeps what
        // was read so far.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

bool ReadNumber(const fs::path& file, long long& out)
{
    return ReadLong(ReadText(file), out);
}

// The group folder and each of its parents up to the hierarchy's top, deepest first.
std::vector<fs::path> GroupChain(const fs::path& top, const std::string& group)
{
    std::vector<fs::path> chain;
    // The leading slash must go, because top / "/a" would give "/a" and leave the hierarchy.
    // "/a/b" gives top/a/b, top/a, top; "/" gives top alone.
    fs::path rel = fs::path(group).relative_path();
    for (;;) {
        chain.push_back(rel.empty() ? top : top / rel);
        if (rel.empty())
            break;
        rel = rel.parent_path();
    }
    return chain;
}

// The least positive limit of the chain; 0 when none is set.
double LeastLimit(double current, double level)
{
    // Both "no limit" (0) and "unreadable" (-1) end here, so a bad file at one level does not hide
    // a limit set at another.
    if (level <= 0.0)
        return current;
    return current <= 0.0 ? level : std::min(current, level);
}

double CgroupLimit(const fs::path& root)
{
    const std::string self = ReadText(root / "proc/self/cgroup");
    const fs::path mount = root / "sys/fs/cgroup";
    // The v2 and v1 passes narrow the same value, so a machine with both hierarchies mounted gets
    // the smaller limit.
    double limit = 0.0;
    // v2: cpu.max on the group and every parent (a container sees its own group as the top).
    if (const std::string group = KxCgroupPath(self, ""); !group.empty() || self.empty())
        for (const fs::path& dir : GroupChain(mount, group.empty() ? "/" : group)) {
            const std::string text = ReadText(dir / "cpu.max");
            if (!text.empty())
                limit = LeastLimit(limit, KxCgroupV2Cpus(text));
        }
    // v1: the cpu controller's quota and period, wherever the controller is mounted.
    if (const std::string group = KxCgroupPath(self, "cpu"); !group.empty())
        for (const char* name : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
            const fs::path top = mount / name;
            std::error_code ec;
            if (!fs::is_directory(top, ec))
                continue;
            for (const fs::path& dir : GroupChain(top, group)) {
                const std::string quota = ReadText(dir / "cpu.cfs_quota_us");
                if (!quota.empty())
                    limit = LeastLimit(limit, KxCgroupV1Cpus(quota, ReadText(dir / "cpu.cfs_period_us")));
            }
            // The names are alternatives for one controller, so the first folder that exists is
            // the only one walked.
            break;
        }
    return limit;
}

int CeilCpus(double limit)
{
    // The small subtraction keeps a quotient that rounding left just above a whole number from
    // costing an extra CPU: 2.0 stays 2, while 1.5 becomes 2. The bound is applied before the
    // cast, so that a huge limit still fits an int.
    return static_cast<int>(std::min(std::ceil(limit - 1e-9), static_cast<double>(kMaxCpu)));
}

} // namespace

int KxcpuBUDGET::UsableCores() const noexcept
{
    int n = std::max(cores, 1);
    // With 8 cores and a limit of 2.5 the result is 3; a limit of 0 leaves the 8 alone.
    if (limit > 0.0)
        n = std::min(n, std::max(CeilCpus(limit), 1));
    return n;
}

int KxcpuBUDGET::UsableThreads() const noexcept
{
    int n = std::max(cpus, 1);
    if (limit > 0.0)
        n = std::min(n, std::max(CeilCpus(limit), 1));
    return n;
}

bool KxParseCpuList(std::string_view text, std::vector<int>& cpus)
{
    cpus.clear();
    text = Trim(text);
    // The set both sorts and removes repeats: "3,1-3" gives 1, 2, 3.
    std::set<int> seen;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const size_t dash = item.find('-');
        long long lo = 0, hi = 0;
        if (dash == std::string_view::npos) {
            if (!ReadLong(item, lo))
                return false;
            hi = lo;
        } else if (!ReadLong(item.substr(0, dash), lo) || !ReadLong(item.substr(dash + 1), hi)) {
            return false;
        }
        // Checked before the loop below, so a range like "0-999999999" is refused before anything
        // is inserted. On any failure cpus stays empty, as it was cleared at the start.
        if (lo < 0 || hi < lo || hi > kMaxCpu)
            return false;
        for (long long c = lo; c <= hi; ++c)
            seen.insert(static_cast<int>(c));
    }
    cpus.assign(seen.begin(), seen.end());
    return true;
}

double KxCgroupV2Cpus(std::string_view cpuMax)
{
    cpuMax = Trim(cpuMax);
    const size_t space = cpuMax.find_first_of(" \t");
    const std::string_view quota = cpuMax.substr(0, space);
    // The period used when the line holds a quota alone: "50000" then gives 0.5.
    long long period = 100000;
    if (space != std::string_view::npos && !ReadLong(cpuMax.substr(space + 1), period))
        return -1.0;
    if (quota == "max")
        return 0.0;
    long long q = 0;
    if (!ReadLong(quota, q) || q <= 0 || period <= 0)
        return -1.0;
    return static_cast<double>(q) / static_cast<double>(period);
}

double KxCgroupV1Cpus(std::string_view quota, std::string_view period)
{
    long long q = 0, p = 0;
    if (!ReadLong(quota, q))
        return -1.0;
    // A negative quota means no limit, so this returns before the period is looked at; a quota of
    // 0 is treated as unreadable below.
    if (q < 0)
        return 0.0;
    if (!ReadLong(period, p) || q == 0 || p <= 0)
        return -1.0;
    return static_cast<double>(q) / static_cast<double>(p);
}

std::string KxCgroupPath(std::string_view procCgroup, std::string_view controller)
{
    while (!procCgroup.empty()) {
        const size_t eol = procCgroup.find('\n');
        const std::string_view line = procCgroup.substr(0, eol);
        procCgroup = eol == std::string_view::npos ? std::string_view() : procCgroup.substr(eol + 1);
        const size_t c1 = line.find(':');
        // Only the first two colons separate fields, so a path that contains colons itself stays
        // whole.
        const size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, c1);
        const std::string_view list = line.substr(c1 + 1, c2 - c1 - 1);
        const std::string path(Trim(line.substr(c2 + 1)));
        if (controller.empty()) {
            if (id == "0" && list.empty())
                return path;
            continue;
        }
        for (std::string_view rest = list; !rest.empty();) {
            const size_t comma = rest.find(',');
            // Whole names are compared, so "cpu" does not match "cpuset" or "cpuacct".
            if (rest.substr(0, comma) == controller)
                return path;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return {};
}

KxcpuBUDGET KxReadCpuBudget(const fs::path& root, const std::vector<int>& affinity)
{
    KxcpuBUDGET b;
    b.cpus = std::max(static_cast<int>(affinity.size()), 1);
    const fs::path sys = root / "sys/devices/system/cpu";
    // Core numbers can repeat between packages, so a core is identified by the pair. Four CPUs
    // reading (0,0), (0,1), (0,0), (0,1) count as two cores.
    std::set<std::pair<long long, long long>> cores;
    int loose = 0;
    for (int cpu : affinity) {
        const fs::path topo = sys / ("cpu" + std::to_string(cpu)) / "topology";
        long long package = 0, core = 0;
        if (ReadNumber(topo / "physical_package_id", package) && ReadNumber(topo / "core_id", core))
            cores.emplace(package, core);
        else
            ++loose;
    }
    b.cores = std::max(static_cast<int>(cores.size()) + loose, 1);
    b.limit = std::max(CgroupLimit(root), 0.0);
    return b;
}

std::vector<int> KxAffinityCpus()
{
    std::vector<int> cpus;
    // The kernel refuses a mask smaller than its own, so this asks for more CPUs than the 1024 of
    // a plain cpu_set_t.
    constexpr int kSetCpus = 4096;
    cpu_set_t* set = CPU_ALLOC(kSetCpus);
    if (set) {
        const size_t bytes = CPU_ALLOC_SIZE(kSetCpus);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0)
            for (int c = 0; c < kSetCpus; ++c)
                if (CPU_ISSET_S(c, bytes, set))
                    cpus.push_back(c);
        CPU_FREE(set);
    }
    // The parser also accepts an empty text and names no CPUs, hence the second test for emptiness
    // below.
    if (cpus.empty() && !KxParseCpuList(ReadText("/sys/devices/system/cpu/online"), cpus))
        cpus.clear();
    if (cpus.empty()) {
        // hardware_concurrency may return 0; the list returned must name at least CPU 0.
        const unsigned n = std::max(std::thread::hardware_concurrency(), 1u);
        for (unsigned c = 0; c < n; ++c)
            cpus.push_back(static_cast<int>(c));
    }
    return cpus;
}

KxcpuBUDGET KxProcessCpuBudget()
{
    return KxReadCpuBudget("/", KxAffinityCpus());
}

bool KxParseLoadRunnable(std::string_view loadavg, int& runnable)
{
    // Three averages, then "running/total".
    std::string_view rest = Trim(loadavg);
    for (int field = 0; field < 3; ++field) {
        const size_t gap = rest.find(' ');
        if (gap == std::string_view::npos)
            return false;
        // Each pass drops one average and the spaces after it; "0.52 0.61 0.66 3/812 12345" ends
        // as "3/812 12345", from which 3 is read.
        rest = Trim(rest.substr(gap));
    }
    const size_t slash = rest.find('/');
    long long n = 0;
    if (slash == std::string_view::npos || !ReadLong(rest.substr(0, slash), n) || n < 0 || n > kMaxCpu * 64LL)
        return false;
    runnable = static_cast<int>(n);
    return true;
}

int KxFreeThreads(int threads, const KxcpuLOAD& load) noexcept
{
    threads = std::max(threads, 1);
    if (load.runnable < 1 || load.online < 1)
        return threads;
    // The calling thread is running already: the others are the rest. The scheduler moves them to
    // the CPUs outside ours first; what they are more than those CPUs take ours.
    const int others = load.runnable - 1;
    const int outside = std::max(load.online - threads, 0);
    // With 4 threads, 8 online CPUs and 7 runnable tasks, 6 others meet 4 CPUs outside ours, so 2
    // of ours are busy and 2 remain. The upper bound leaves at least one thread, and needs threads
    // to be 1 or more, as ensured at the top.
    const int busy = std::clamp(others - outside, 0, threads - 1);
    return threads - busy;
}

KxcpuLOAD KxReadCpuLoad(const fs::path& root)
{
    KxcpuLOAD load;
    if (!KxParseLoadRunnable(ReadText(root / "proc/loadavg"), load.runnable))
        load.runnable = 0;
    std::vector<int> online;
    // When the list cannot be read, online stays 0, which KxFreeThreads takes as an unknown load.
    if (KxParseCpuList(ReadText(root / "sys/devices/system/cpu/online"), online))
        load.online = static_cast<int>(online.size());
    return load;
}
