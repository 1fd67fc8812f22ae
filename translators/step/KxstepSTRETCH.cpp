#include "translators/step/KxstepSTRETCH.h"

#include "foundation/KxprogSINK.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <istream>

namespace
{

// Below this size a file is read in one pass. Reading in stretches costs a copy of the file into
// memory, a pass over it for the cut places and line counts (about 0.3 ms a megabyte) and a
// reader and a hand over to a worker per stretch; the one-pass reader takes about 5 ms a megabyte.
// Measured on eight cores: an 85 kB file reads a little slower in stretches (0.55 against 0.51
// ms), a 434 kB file clearly faster (1.25 against 2.0 ms), a 1.6 MB file 2.5 times as fast.
constexpr int64_t kStretchMinFile = 256 * 1024;
// Stretches are at least this long (a hand over costs microseconds, a stretch this long a few
// hundred), and about four per worker so that uneven stretches and busy cores even out.
constexpr size_t kStretchMinBytes = 64 * 1024;
constexpr int kStretchesPerWorker = 4;
// Lines of this many characters or more are cut by the line reader (KxstepLN).
constexpr size_t kLongLine = KxbasicLINE::kLineChars - 1;
// The error and warning counts from which the line reader stops reporting (KxstepLN).
constexpr int kReportLimit = 20;

bool BlankChar(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Whether a stretch read from the counts 0 reports what the one pass reports from `before` on:
// it reported nothing, or it starts from 0 too, or no report of it reaches the limit.
bool CountsHoldP(int before, int own) noexcept
{
    return own == 0 || before == 0 || before + own < kReportLimit;
}

// The first of "'", "/" and ";" in t[k, n), else n; sixteen bytes at a time where it can.
size_t NextSpecial(const char* t, size_t k, size_t n) noexcept
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i semicolon = _mm_set1_epi8(';');
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                         _mm_cmpeq_epi8(v, semicolon));
        if (const int mask = _mm_movemask_epi8(hit))
            return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (k < n && t[k] != '\'' && t[k] != '/' && t[k] != ';')
        ++k;
    return k;
}

// Bit i of the result: the XOR of bits 0..i of x.
constexpr uint64_t PrefixXor(uint64_t x) noexcept
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The quotes and semicolons of t[k, k + 64) as bits; false (nothing set) when fewer than 64
// bytes are left or a "/" stands among them.
bool Block64(const char* t, size_t k, size_t n, uint64_t& quotes, uint64_t& semicolons) noexcept
{
#if defined(__SSE2__)
    if (k + 64 > n)
        return false;
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i semicolon = _mm_set1_epi8(';');
    uint64_t q = 0;
    uint64_t s = 0;
    uint64_t sl = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k + 16 * static_cast<size_t>(part)));
        const int shift = 16 * part;
        q |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))))
             << shift;
        s |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semicolon))))
             << shift;
        sl |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash))))
              << shift;
    }
    if (sl)
        return false;
    quotes = q;
    semicolons = s;
    return true;
#else
    (void)t;
    (void)k;
    (void)n;
    (void)quotes;
    (void)semicolons;
    return false;
#endif
}

// The meter steps of the one pass that fall in a stretch taken over: every 4096th instance, the
// bytes that the one-pass reader had taken by then.
void AdvanceProgress(KxprogSINK& meter, const KxstepSTRETCH& s, size_t fileSize, KxstepDATAprogress& progress)
{
    size_t at = 0;
    for (int k = KxstepDATAprogress::kEvery - progress.sinceReport; k <= s.statements;
         k += KxstepDATAprogress::kEvery) {
        while (at + 1 < s.reach.size() && s.reach[at + 1].first <= k)
            ++at;
        // The stretch's reader stops at the stretch's end; the one pass takes whole blocks.
        const auto reached = static_cast<size_t>(s.reach[at].second);
        const size_t block = KxstepLN::kBlockBytes;
        const auto bytes = static_cast<int64_t>(std::min(fileSize, (reached + block - 1) / block * block));
        meter.AddProgress(static_cast<double>(bytes - progress.reported));
        progress.reported = bytes;
    }
    progress.sinceReport = (progress.sinceReport + s.statements) % KxstepDATAprogress::kEvery;
}

} // namespace

bool KxStepStretchesP(KxstepDATApass pass, int64_t fileSize)
{
    switch (pass) {
    case KxstepDATApass::Serial:
        return false;
    case KxstepDATApass::Stretches:
        return true;
    case KxstepDATApass::BySize:
        break;
    }
    return fileSize >= kStretchMinFile && KxCoreCount() > 1;
}

std::string KxStepSlurp(std::istream& in, int64_t sizeHint)
{
    std::string text;
    if (sizeHint > 0)
        text.reserve(static_cast<size_t>(std::min<int64_t>(sizeHint, int64_t{1} << 30)));
    constexpr size_t kPiece = 1 << 20;
    for (;;) {
        const size_t old = text.size();
        text.resize(old + kPiece);
        in.read(text.data() + old, static_cast<std::streamsize>(kPiece));
        const auto got = std::max<std::streamsize>(in.gcount(), 0);
        text.resize(old + static_cast<size_t>(got));
        if (static_cast<size_t>(got) < kPiece)
            break;
    }
    return text;
}

size_t KxStepStretchBytes(size_t sectionBytes)
{
    const size_t workers = static_cast<size_t>(std::max(KxPoolThreadMax(KxCoreCount()), 1));
    return std::max(kStretchMinBytes, sectionBytes / (workers * kStretchesPerWorker));
}

KxstepCUTTER::KxstepCUTTER(std::string_view t, size_t from, size_t s)
    : text(t), pos(std::min(from, t.size())), spacing(std::max<size_t>(s, 1)), want(pos + spacing)
{
}

bool KxstepCUTTER::CutAt(size_t k, KxstepCUT& cut)
{
    const size_t n = text.size();
    size_t e = k + 1;
    while (e < n && BlankChar(text[e]))
        ++e;
    if (e >= n || text[e] != '\n' || e + 1 < want || e + 1 >= n)
        return false;
    cut = {k + 1, e + 1};
    want = e + 1 + spacing;
    pos = e + 1;
    state = State::Plain;
    return true;
}

bool KxstepCUTTER::Next(KxstepCUT& cut)
{
    const size_t n = text.size();
    const char* t = text.data();
    while (pos < n) {
        if (state == State::Comment) {
            const size_t close = text.find("*/", pos);
            if (close == std::string_view::npos)
                break;
            pos = close + 2;
            state = State::Plain;
            continue;
        }
        uint64_t quotes = 0;
        uint64_t semicolons = 0;
        if (Block64(t, pos, n, quotes, semicolons)) {
            // No "/" in these 64 bytes: quotes toggle strings ("''" inside a string reads as its
            // end and a new start), and the ";" outside strings are the candidates.
            const uint64_t inside = PrefixXor(quotes) ^ (state == State::String ? ~uint64_t{0} : 0);
            for (uint64_t s = semicolons & ~inside; s; s &= s - 1)
                if (CutAt(pos + static_cast<size_t>(__builtin_ctzll(s)), cut))
                    return true;
            state = inside >> 63 ? State::String : State::Plain;
            pos += 64;
            continue;
        }
        // Byte by byte up to the end of these 64 bytes.
        const size_t end = std::min(n, pos + 64);
        while (pos < end && state != State::Comment) {
            if (state == State::String) {
                const void* q = std::memchr(t + pos, '\'', end - pos);
                if (!q) {
                    pos = end;
                    break;
                }
                pos = static_cast<size_t>(static_cast<const char*>(q) - t) + 1;
                state = State::Plain;
                continue;
            }
            const size_t k = NextSpecial(t, pos, end);
            if (k >= end) {
                pos = end;
                break;
            }
            pos = k + 1;
            if (t[k] == '\'')
                state = State::String;
            else if (t[k] == '/' && k + 1 < n && t[k + 1] == '*') {
                state = State::Comment;
                pos = k + 2;
            } else if (t[k] == ';' && CutAt(k, cut))
                return true;
        }
    }
    pos = n;
    return false;
}

std::vector<KxstepCUT> KxStepCutPoints(std::string_view text, size_t from, size_t spacing)
{
    std::vector<KxstepCUT> cuts;
    KxstepCUTTER cutter(text, from, spacing);
    for (KxstepCUT cut; cutter.Next(cut);)
        cuts.push_back(cut);
    return cuts;
}

int KxStepCountLines(std::string_view text, size_t from, size_t to)
{
    to = std::min(to, text.size());
    const char* t = text.data();
    int lines = 0;
    size_t start = from; // of the current line
    // The line [start, end): a line of the reader's full length is taken as it stands; a shorter
    // one loses its trailing carriage returns and is not counted when nothing is left.
    const auto line = [&](size_t end) {
        size_t p = end;
        while (p > start && t[p - 1] == '\r')
            --p;
        if (p > start || end - start >= kLongLine)
            ++lines;
        start = end + 1;
    };
    size_t k = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; k + 16 <= to; k += 16) {
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)), lf)));
        for (; mask; mask &= mask - 1)
            line(k + static_cast<size_t>(__builtin_ctz(mask)));
    }
#endif
    for (; k < to; ++k)
        if (t[k] == '\n')
            line(k);
    if (start < to)
        line(to);
    return lines;
}

void KxstepMODEL::ReadStretch(std::string_view text, KxstepSTRETCH& s)
{
    KxmsgHELD held(s.messageForm ? *s.messageForm : KxmsgSTREAM());
    const KxmsgREDIRECT redirect(&held.Stream());
    auto ln = std::make_unique<KxstepLN>(text, s.begin, s.end, this, held.Stream());
    ln->SetTally(&s.tally);
    ln->SetLineNumber(s.firstLine);
    ln->SetReportCounts(s.startErrors, s.startWarnings);
    try {
        for (;;) {
            ln->SkipSeparators();
            if (ln->Peek() != '#') {
                if (!s.last && ln->EndOfInputP())
                    s.clean = ln->PassedOffset() == static_cast<int64_t>(s.semicolonEnd);
                else
                    s.stopped = true;
                break;
            }
            ++s.statements;
            if (s.reach.empty() || s.reach.back().second != ln->BytesRead())
                s.reach.emplace_back(s.statements, ln->BytesRead());
            ln->BeginRecord();
            int number = 0;
            KxstepAentPTR owned = MakeInstance(*ln, number);
            KxstepAent* ent = owned.get();
            if (ent && !s.direct)
                s.instances.emplace_back(number, std::move(owned));
            else if (ent && KeepInstance(*ln, number, std::move(owned)))
                s.stored.push_back(number);
            else
                ent = nullptr;
            if (ent) {
                ent->Read(*ln);
                if (ln->RecordDamagedP()) {
                    s.damaged.push_back({number, ln->DamageLine(), ln->DamageText()});
                    // Stored and dropped as the one pass does (taken over, it is dropped then):
                    // its number still counts among those the file uses.
                    if (s.direct) {
                        DropInstance(number);
                        s.stored.pop_back();
                    }
                }
            }
            // The file ends inside the last stretch's record: not kept, as the one pass does.
            if (!ln->SkipToSemicolon(ent ? nullptr : &s.passedRefs) && s.last && ln->EndOfInputP() && ent) {
                if (s.direct) {
                    DropInstance(number);
                    if (!s.stored.empty() && s.stored.back() == number)
                        s.stored.pop_back();
                } else {
                    s.cut = number;
                }
            }
            ln->EndRecord();
        }
    } catch (const KxstepIOthrow&) {
        s.aborted = true;
        s.sawEnd = ln->EndOfInputP();
    }
    s.errors = ln->ErrorCount() - s.startErrors;
    s.warnings = ln->WarningCount() - s.startWarnings;
    s.endLine = ln->LineNumber();
    held.Stream().Flush();
    s.messages = held.TakeText();
    if (s.last && s.stopped) {
        ln->SetTally(nullptr);
        s.reader = std::move(ln);
    }
    s.done = true;
}

bool KxstepMODEL::TakeOver(KxstepSTRETCH& s)
{
    const int32_t usedBefore = usedSize;
    const int64_t countBefore = instanceCount;
    size_t stored = 0;
    for (auto& [number, ent] : s.instances) {
        if (FindInstance(number))
            break;
        StoreInstance(number, std::move(ent));
        ++stored;
    }
    if (stored < s.instances.size()) {
        // A number taken before: the one pass reports it where it stands.
        std::vector<int32_t> numbers;
        for (size_t k = 0; k < stored; ++k)
            numbers.push_back(s.instances[k].first);
        Forget(numbers, usedBefore, countBefore);
        return false;
    }
    for (const KxstepDAMAGED& d : s.damaged)
        DropInstance(d.number);
    if (s.cut != 0)
        DropInstance(s.cut);
    AddTally(s.tally);
    damaged.insert(damaged.end(), s.damaged.begin(), s.damaged.end());
    passedRefs.insert(passedRefs.end(), s.passedRefs.begin(), s.passedRefs.end());
    return true;
}

void KxstepMODEL::Forget(const std::vector<int32_t>& numbers, int32_t usedBefore, int64_t countBefore)
{
    for (const int32_t number : numbers) {
        if (number < static_cast<int32_t>(table.size()))
            table[static_cast<size_t>(number)].reset();
        else
            sparse.erase(number);
    }
    usedSize = usedBefore;
    instanceCount = countBefore;
}

void KxstepMODEL::AddTally(const KxstepTALLY& tally)
{
    if (!schema)
        return;
    for (int code = 0; code <= kStepLastCountedCode; ++code) {
        const uint32_t inFile = tally.inFile[static_cast<size_t>(code)];
        const uint32_t topLevel = tally.topLevel[static_cast<size_t>(code)];
        if (inFile == 0 && topLevel == 0)
            continue;
        if (KxstepNAMErec* r = schema->CodeRecord(code)) {
            r->inFile += inFile;
            r->topLevel += topLevel;
        }
    }
}

bool KxstepMODEL::ReadAgain(std::string_view text, KxstepSTRETCH& s, int line, int errors, int warnings,
                            KxstepDATAprogress& progress)
{
    KxstepSTRETCH again;
    again.begin = s.begin;
    again.end = s.end;
    again.semicolonEnd = s.semicolonEnd;
    again.firstLine = line;
    again.startErrors = errors;
    again.startWarnings = warnings;
    again.direct = true;
    again.messageForm = s.messageForm;
    const int32_t usedBefore = usedSize;
    const int64_t countBefore = instanceCount;
    ReadStretch(text, again);
    if (again.aborted && !again.sawEnd) {
        // The one pass ends the parse at the same error, with these messages and counts.
        context->messages.PutCaptured(again.messages);
        AddTally(again.tally);
        damaged.insert(damaged.end(), again.damaged.begin(), again.damaged.end());
        passedRefs.insert(passedRefs.end(), again.passedRefs.begin(), again.passedRefs.end());
        AdvanceProgress(context->progress, again, text.size(), progress);
        throw KxstepIOthrow{again.endLine};
    }
    if (again.aborted || !again.clean) {
        Forget(again.stored, usedBefore, countBefore);
        return false;
    }
    AddTally(again.tally);
    damaged.insert(damaged.end(), again.damaged.begin(), again.damaged.end());
    passedRefs.insert(passedRefs.end(), again.passedRefs.begin(), again.passedRefs.end());
    s = std::move(again);
    return true;
}

void KxstepMODEL::ParseDataInStretches(KxstepLN& ln, std::string_view text, size_t stretchBytes)
{
    BeginData(ln);
    ln.SkipSeparators();
    KxstepDATAprogress progress;
    const int64_t start = ln.Peek() == '#' ? ln.FreshLineOffset() : -1;
    const size_t from = start >= 0 ? static_cast<size_t>(start) : text.size();
    KxstepCUTTER cutter(text, from, stretchBytes ? stretchBytes : KxStepStretchBytes(text.size() - from));
    KxstepCUT cut;
    // Stretches pay only when they are read side by side: with no worker free (one core, or the
    // other cores busy) the section is read straight on, as the stretches' taking over costs.
    const bool sideBySide = stretchBytes != 0 || KxPoolWorkersFreeP();
    if (start < 0 || !sideBySide || !cutter.Next(cut)) {
        ReadInstances(ln, progress);
        EndData(ln, progress);
        return;
    }

    // Each stretch goes to the pool as soon as its end is found (a deque keeps the stretches in
    // place while it grows). Its messages are written with the message stream's settings.
    std::deque<KxstepSTRETCH> stretches;
    const KxmsgSTREAM messageForm = context->messages;
    {
        KxthreadPOOL pool(true);
        size_t begin = from;
        int line = ln.LineNumber() - 1; // the stretch reads the current line again
        for (bool more = true;;) {
            KxstepSTRETCH& s = stretches.emplace_back();
            s.begin = begin;
            s.firstLine = line;
            s.messageForm = &messageForm;
            s.last = !more;
            s.end = more ? cut.next : text.size();
            s.semicolonEnd = more ? cut.semicolonEnd : 0;
            pool.Submit([this, text, &s] { ReadStretch(text, s); });
            if (s.last)
                break;
            line += KxStepCountLines(text, s.begin, s.end);
            begin = s.end;
            more = cutter.Next(cut);
        }
        pool.WaitAll();
    }
    stretchCount = static_cast<int>(stretches.size());

    int errors = ln.ErrorCount();
    int warnings = ln.WarningCount();
    int line = ln.LineNumber() - 1;
    for (KxstepSTRETCH& s : stretches) {
        bool fits = s.done && !s.aborted && s.firstLine == line && (s.last ? s.stopped : s.clean) &&
                    CountsHoldP(errors, s.errors) && CountsHoldP(warnings, s.warnings) && TakeOver(s);
        if (!fits && s.done && !s.last)
            fits = ReadAgain(text, s, line, errors, warnings, progress);
        if (!fits) {
            KxstepLN rest(text, s.begin, text.size(), this, context->messages);
            rest.SetLineNumber(line);
            rest.SetReportCounts(errors, warnings);
            ReadInstances(rest, progress);
            EndData(rest, progress);
            return;
        }
        ++stretchesTaken;
        context->messages.PutCaptured(s.messages);
        std::vector<std::pair<int32_t, KxstepAentPTR>>().swap(s.instances);
        std::string().swap(s.messages);
        errors += s.errors;
        warnings += s.warnings;
        line = s.endLine;
        AdvanceProgress(context->progress, s, text.size(), progress);
        if (s.last) {
            s.reader->SetReportCounts(errors, warnings);
            EndData(*s.reader, progress);
            return;
        }
    }
}
