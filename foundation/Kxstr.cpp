#include "foundation/Kxstr.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "foundation/KxbinSTREAM.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"

namespace
{

constexpr int32_t kMaxChars = std::numeric_limits<int32_t>::max() - 1;

int32_t CheckedLength(size_t n)
{
    if (n > size_t(kMaxChars))
        throw std::bad_array_new_length();
    return int32_t(n);
}

bool CSpaceP(unsigned char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Characters a long file name may hold: no control characters, separators,
// wildcards or the characters the file system refuses.
bool FileNameCharP(unsigned char c) noexcept
{
    if (c < 0x20)
        return false;
    return std::strchr("\"*/:<>?\\|", c) == nullptr;
}

template <class Ch> size_t FirstZero(const Ch* p, int32_t length) noexcept
{
    if (!p)
        return 0;
    for (int32_t i = 0; i < length; ++i)
        if (p[i] == 0)
            return size_t(i);
    return size_t(std::max(length, 0));
}

template <class Ch> bool EmptyChars(const Ch* p, int32_t length) noexcept
{
    if (!p || length <= 0)
        return true;
    if (length == 1)
        return p[0] == 0;
    if (length == 2)
        return p[0] == 0 && p[1] == 0;
    return false;
}

// The storage both string values share: an owned buffer of capacity + 1 units (the last one a
// hidden terminator), the stored length and the capacity, as references to the value's members.
template <class Ch> struct UnitBUF {
    std::unique_ptr<Ch[]>& buf;
    int32_t& length;
    int32_t& capacity;

    void Allocate(int32_t cap)
    {
        cap = std::max(cap, 0);
        buf = std::make_unique<Ch[]>(size_t(cap) + 1); // zeroed, hidden terminator
        capacity = cap;
    }
    void GrowTo(int32_t cap)
    {
        auto fresh = std::make_unique<Ch[]>(size_t(cap) + 1);
        if (buf)
            std::copy(buf.get(), buf.get() + std::min(capacity, cap), fresh.get());
        buf = std::move(fresh);
        capacity = cap;
    }
    void Free() noexcept
    {
        buf.reset();
        length = capacity = 0;
    }
    void MoveFrom(std::unique_ptr<Ch[]>& oBuf, int32_t& oLength, int32_t& oCapacity) noexcept
    {
        buf = std::move(oBuf);
        length = std::exchange(oLength, 0);
        capacity = std::exchange(oCapacity, 0);
    }
    // The value of another string (a null one empties this buffer but keeps it).
    void AssignFrom(const Ch* src, int32_t srcLength)
    {
        if (!src) {
            if (buf) {
                buf[0] = 0;
                length = 1;
            }
            return;
        }
        if (!buf || capacity < srcLength)
            Allocate(srcLength);
        std::copy(src, src + std::max(srcLength, 0), buf.get());
        length = srcLength;
        if (length < capacity)
            buf[length] = 0;
    }
    void Reserve(int32_t n)
    {
        if (n <= capacity)
            return;
        GrowTo(n);
        if (length == 0) {
            buf[0] = 0;
            length = 1;
        }
    }
    // The binary form: a length, then that many units read by readUnits(dst, count).
    template <class ReadUnits> bool Read(KxbinREADER& in, ReadUnits readUnits)
    {
        int32_t n;
        if (!in.ReadI32(n))
            return false;
        if (n < 0 || !in.CanHoldP(n, sizeof(Ch))) {
            in.Fail();
            return false;
        }
        if (n == 0) {
            Free();
            return true;
        }
        auto fresh = std::make_unique<Ch[]>(size_t(n) + 1);
        if (!readUnits(fresh.get(), size_t(n)))
            return false;
        buf = std::move(fresh);
        length = capacity = n;
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------- Kxstr

void Kxstr::Allocate(int32_t cap)
{
    UnitBUF<char>{buf, length, capacity}.Allocate(cap);
}

void Kxstr::GrowTo(int32_t cap)
{
    UnitBUF<char>{buf, length, capacity}.GrowTo(cap);
}

Kxstr::Kxstr(const char* text)
{
    if (!text || !*text)
        return;
    const int32_t n = CheckedLength(std::strlen(text) + 1);
    Allocate(n);
    std::memcpy(buf.get(), text, size_t(n));
    length = n;
}

Kxstr::Kxstr(const char* bytes, int32_t n)
{
    if (!bytes || n <= 0)
        return;
    const int32_t len = CheckedLength(size_t(n) + 1);
    Allocate(len);
    std::memcpy(buf.get(), bytes, size_t(n));
    length = len;
}

Kxstr::Kxstr(std::string_view text)
{
    if (text.empty())
        return;
    const int32_t len = CheckedLength(text.size() + 1);
    Allocate(len);
    std::memcpy(buf.get(), text.data(), text.size());
    length = len;
}

Kxstr::Kxstr(const Kxstr& o)
{
    UnitBUF<char>{buf, length, capacity}.AssignFrom(o.buf.get(), o.length);
}

Kxstr::Kxstr(Kxstr&& o) noexcept
    : buf(std::move(o.buf)), length(std::exchange(o.length, 0)), capacity(std::exchange(o.capacity, 0))
{
}

Kxstr& Kxstr::operator=(Kxstr&& o) noexcept
{
    if (this != &o)
        UnitBUF<char>{buf, length, capacity}.MoveFrom(o.buf, o.length, o.capacity);
    return *this;
}

void Kxstr::FreeBuffer() noexcept
{
    UnitBUF<char>{buf, length, capacity}.Free();
}

void Kxstr::Assign(const Kxstr& o)
{
    if (&o != this)
        UnitBUF<char>{buf, length, capacity}.AssignFrom(o.buf.get(), o.length);
}

void Kxstr::Assign(const char* text)
{
    if (!text || !*text) {
        if (buf) {
            buf[0] = 0;
            length = 1;
        }
        return;
    }
    const size_t n = std::strlen(text) + 1;
    const int32_t len = CheckedLength(n);
    if (!buf || capacity < len) {
        // text may live in our own buffer: copy before replacing it.
        Kxstr tmp(text);
        *this = std::move(tmp);
        return;
    }
    std::memmove(buf.get(), text, n);
    length = len;
    if (length < capacity)
        buf[length] = 0;
}

void Kxstr::Append(const char* text)
{
    if (!text)
        return;
    if (length <= 1) {
        Assign(text);
        return;
    }
    // The new text goes behind the stored characters, over the terminator
    // (or over the first of two terminators; behind a text being built
    // without one).
    const std::string add(text);
    const size_t keep = FirstZero(buf.get(), length);
    const int32_t newLen = CheckedLength(keep + add.size() + 1);
    if (capacity < newLen)
        GrowTo(newLen);
    std::memcpy(buf.get() + keep, add.data(), add.size());
    buf[size_t(newLen) - 1] = 0;
    length = newLen;
}

void Kxstr::AppendChar(char c)
{
    int32_t L = length;
    if (int64_t(L) + 1 > capacity) {
        if (capacity > kMaxChars - 8)
            throw std::bad_array_new_length();
        GrowTo(capacity + 8);
    }
    if (L == 0) {
        buf[0] = c;
        length = 1;
        return;
    }
    if (buf[L - 1] != 0) {
        buf[L] = c; // text being built without a terminator
    } else {
        if (L >= 2 && buf[L - 2] == 0)
            buf[L - 2] = c;
        else
            buf[L - 1] = c;
        buf[L] = 0;
    }
    length = L + 1;
}

void Kxstr::Reserve(int32_t n)
{
    UnitBUF<char>{buf, length, capacity}.Reserve(n);
}

bool Kxstr::EmptyP() const noexcept
{
    return EmptyChars(buf.get(), length);
}

std::string_view Kxstr::View() const noexcept
{
    return {buf.get() ? buf.get() : "", FirstZero(buf.get(), length)};
}

bool Kxstr::EqualP(const char* text) const
{
    const bool otherEmpty = !text || !*text;
    if (EmptyP() || otherEmpty)
        return EmptyP() && otherEmpty;
    return std::strcmp(buf.get(), text) == 0;
}

bool Kxstr::EqualP(const Kxstr& o) const
{
    if (length > 0 && o.length > 0 && buf && o.buf)
        return length == o.length && std::memcmp(buf.get(), o.buf.get(), size_t(length)) == 0;
    if (!buf || length <= 0)
        return o.EmptyP();
    return EmptyP();
}

const char* Kxstr::Find(const char* text) const
{
    if (length < 2 || !buf || !text)
        return nullptr;
    const std::string_view hay = View();
    const size_t at = hay.find(text);
    return at == std::string_view::npos ? nullptr : buf.get() + at;
}

bool Kxstr::BlankP() const
{
    for (char c : View()) {
        const auto u = static_cast<unsigned char>(c);
        if (KxIsLeadByte(u) || !CSpaceP(u))
            return false;
    }
    return true;
}

bool Kxstr::DigitsToIntP(int& value) const
{
    const std::string_view t = View();
    if (t.empty())
        return false;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int>::max())
            return false;
    }
    value = int(v);
    return true;
}

bool Kxstr::KeepFileNameChars()
{
    if (!buf)
        return false;
    const size_t n = FirstZero(buf.get(), length);
    const char* cp = KxAnsiCodePage();
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        const auto u = static_cast<unsigned char>(buf[i]);
        if (KxIsLeadByte(u, cp) && i + 1 < n) {
            // A double-byte character is kept whole: its trail byte may look
            // like a separator.
            buf[k++] = buf[i];
            buf[k++] = buf[i + 1];
            i += 2;
            continue;
        }
        if (FileNameCharP(u))
            buf[k++] = buf[i];
        ++i;
    }
    std::fill(buf.get() + k, buf.get() + std::max<size_t>(size_t(std::max(length, 0)), k), '\0');
    length = int32_t(k) + 1;
    if (length > capacity)
        GrowTo(length);
    return k > 0;
}

bool Kxstr::ReadBinary(KxbinREADER& in)
{
    return UnitBUF<char>{buf, length, capacity}.Read(
        in, [&in](char* dst, size_t n) { return in.ReadBytes(dst, n); });
}

// ---------------------------------------------------------------- Kxwstr

void Kxwstr::Allocate(int32_t cap)
{
    UnitBUF<char16_t>{buf, length, capacity}.Allocate(cap);
}

void Kxwstr::GrowTo(int32_t cap)
{
    UnitBUF<char16_t>{buf, length, capacity}.GrowTo(cap);
}

Kxwstr::Kxwstr(const char16_t* text) : Kxwstr(std::u16string_view(text ? text : u"")) {}

Kxwstr::Kxwstr(std::u16string_view text)
{
    if (text.empty())
        return;
    const int32_t len = CheckedLength(text.size() + 1);
    Allocate(len);
    std::copy(text.begin(), text.end(), buf.get());
    length = len;
}

Kxwstr::Kxwstr(const char* text)
{
    if (!text || !*text)
        return;
    const std::string_view t(text);
    const bool ascii =
        std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::u16string w;
    if (ascii)
        w.assign(t.begin(), t.end());
    else
        w = KxCodePageToU16(t);
    if (w.empty())
        return;
    *this = Kxwstr(std::u16string_view(w));
}

Kxwstr::Kxwstr(const Kxwstr& o)
{
    UnitBUF<char16_t>{buf, length, capacity}.AssignFrom(o.buf.get(), o.length);
}

Kxwstr::Kxwstr(Kxwstr&& o) noexcept
    : buf(std::move(o.buf)), length(std::exchange(o.length, 0)), capacity(std::exchange(o.capacity, 0))
{
}

Kxwstr& Kxwstr::operator=(Kxwstr&& o) noexcept
{
    if (this != &o)
        UnitBUF<char16_t>{buf, length, capacity}.MoveFrom(o.buf, o.length, o.capacity);
    return *this;
}

void Kxwstr::FreeBuffer() noexcept
{
    UnitBUF<char16_t>{buf, length, capacity}.Free();
}

void Kxwstr::Assign(const Kxwstr& o)
{
    if (&o != this)
        UnitBUF<char16_t>{buf, length, capacity}.AssignFrom(o.buf.get(), o.length);
}

void Kxwstr::Assign(const char16_t* text)
{
    if (!text || !*text) {
        if (buf) {
            buf[0] = 0;
            length = 1;
        }
        return;
    }
    const size_t n = KxWstrLen(text) + 1;
    const int32_t len = CheckedLength(n);
    if (!buf || capacity < len) {
        Kxwstr tmp(text);
        *this = std::move(tmp);
        return;
    }
    std::memmove(buf.get(), text, n * sizeof(char16_t));
    length = len;
    if (length < capacity)
        buf[length] = 0;
}

void Kxwstr::Append(const char16_t* text)
{
    if (!text)
        return;
    if (length <= 1) {
        Assign(text);
        return;
    }
    const std::u16string add(text);
    const size_t keep = FirstZero(buf.get(), length);
    const int32_t newLen = CheckedLength(keep + add.size() + 1);
    if (capacity < newLen)
        GrowTo(newLen);
    std::copy(add.begin(), add.end(), buf.get() + keep);
    buf[size_t(newLen) - 1] = 0;
    length = newLen;
}

void Kxwstr::Reserve(int32_t n)
{
    UnitBUF<char16_t>{buf, length, capacity}.Reserve(n);
}

void Kxwstr::SetLength(int32_t n) noexcept
{
    length = std::clamp(n, 0, buf ? capacity : 0);
}

bool Kxwstr::EmptyP() const noexcept
{
    return EmptyChars(buf.get(), length);
}

std::u16string_view Kxwstr::View() const noexcept
{
    return {buf.get() ? buf.get() : u"", FirstZero(buf.get(), length)};
}

std::string Kxwstr::Utf8() const
{
    return KxU16ToUtf8(View());
}

bool Kxwstr::EqualP(const char16_t* text, int32_t n) const
{
    if (!buf || !text)
        return !buf && !text;
    for (int32_t i = 0; i < n; ++i) {
        if (buf[i] != text[i])
            return false;
        if (buf[i] == 0)
            return true; // the hidden terminator ends every buffer
    }
    return true;
}

bool Kxwstr::EqualP(const Kxwstr& o) const
{
    if (length > 0 && o.length > 0 && buf && o.buf)
        return length == o.length && std::equal(buf.get(), buf.get() + length, o.buf.get());
    if (!buf || length <= 0)
        return o.EmptyP();
    return EmptyP();
}

void Kxwstr::Trim()
{
    if (length < 2 || !buf)
        return;
    size_t end = FirstZero(buf.get(), length);
    while (end > 0 && KxWideSpaceP(buf[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && KxWideSpaceP(buf[start]))
        ++start;
    const size_t n = end - start;
    if (start > 0)
        std::copy(buf.get() + start, buf.get() + end, buf.get());
    std::fill(buf.get() + n, buf.get() + std::max<size_t>(size_t(length), n), u'\0');
    length = int32_t(n) + 1;
}

bool Kxwstr::Write(KxbinWRITER& out) const
{
    const int32_t n = buf ? length : 0;
    if (!out.WriteI32(n))
        return false;
    return n <= 0 || out.WriteU16s(buf.get(), size_t(n));
}

bool Kxwstr::Read(KxbinREADER& in)
{
    return UnitBUF<char16_t>{buf, length, capacity}.Read(
        in, [&in](char16_t* dst, size_t n) { return in.ReadU16s(dst, n); });
}

// ---------------------------------------------------------------- C strings

size_t KxWstrLen(const char16_t* text) noexcept
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

bool KxWstrSameP(const char16_t* a, const char16_t* b) noexcept
{
    if (!a || !b)
        return !a && !b;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

bool KxWstrEqualP(const char16_t* a, const char16_t* b) noexcept
{
    const bool ea = !a || !*a;
    const bool eb = !b || !*b;
    if (ea || eb)
        return ea && eb;
    return KxWstrSameP(a, b);
}

namespace
{

char16_t AsciiLower(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

std::u16string KxWstrAsciiLower(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        c = AsciiLower(c);
    return out;
}

bool KxWstrSameNoCaseP(std::u16string_view a, std::u16string_view b) noexcept
{
    const auto lower = AsciiLower;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool KxWideSpaceP(char16_t c) noexcept
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

int KxMbToWide(const char* text, char16_t* out, int cch)
{
    if (!out || cch <= 0)
        return 0;
    out[0] = 0;
    if (!text)
        return 0;
    const std::string_view t(text);
    const size_t limit = size_t(cch) - 1;
    const size_t keep = t.size() <= limit ? t.size() : KxMbsPrefixLength(t, limit);
    std::u16string w;
    try {
        w = KxCodePageToU16(t.substr(0, keep));
    } catch (...) {
        return 0;
    }
    size_t n = std::min(w.size(), limit);
    if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF)
        --n;
    std::copy(w.begin(), w.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return int(n);
}

int KxWideToMb(const char16_t* text, char* out, int cb)
{
    if (!out || cb <= 0)
        return 0;
    out[0] = 0;
    if (!text || cb <= 1)
        return 0;
    const size_t len = KxWstrLen(text);
    size_t chars = len;
    if (uint64_t(cb) < 2 * uint64_t(len) + 1) {
        chars = size_t(cb - 1) / 2;
        if (chars > 0 && text[chars - 1] >= 0xD800 && text[chars - 1] <= 0xDBFF)
            --chars; // keep pairs whole
    }
    std::string b;
    try {
        b = KxU16ToCodePage(std::u16string_view(text, chars));
    } catch (...) {
        return 0;
    }
    const size_t limit = size_t(cb) - 1;
    const size_t n = b.size() <= limit ? b.size() : KxMbsPrefixLength(b, limit);
    std::memcpy(out, b.data(), n);
    out[n] = 0;
    return int(n);
}

void KxWideToMbField(char* field, const char16_t* text, int n)
{
    if (!field || n <= 0)
        return;
    std::vector<char> scratch(size_t(n) * 2 + 2);
    const int got = KxWideToMb(text, scratch.data(), int(scratch.size()));
    const std::string_view s(scratch.data(), size_t(got));
    // Never more than n bytes, and never the first half of a character.
    const size_t k = KxMbsPrefixLength(s, size_t(n));
    std::memcpy(field, s.data(), k);
    std::fill(field + k, field + n, '\0');
}

void KxMbToWideField(char16_t* field, const char* text, int n)
{
    if (!field || n <= 0)
        return;
    std::vector<char16_t> scratch(size_t(n) * 2 + 2);
    const int got = KxMbToWide(text, scratch.data(), int(scratch.size()));
    size_t k = std::min(size_t(got), size_t(n));
    if (k > 0 && k < size_t(got) && scratch[k - 1] >= 0xD800 && scratch[k - 1] <= 0xDBFF)
        --k;
    std::copy(scratch.begin(), scratch.begin() + std::ptrdiff_t(k), field);
    std::fill(field + k, field + n, u'\0');
}
