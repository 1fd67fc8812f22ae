/*
 * Moves integers, doubles and blocks of them between memory and little-endian bytes, whatever the
 * byte order of the host. On the reading side everything ends in ReadBytes or Skip, which check
 * the request against size - pos before touching the source. On the writing side everything ends
 * in WriteBytes, which appends to a vector, buffers for a stream, or only counts. Failure is
 * sticky in both classes, so a caller may run a series of calls and test the outcome once.
 */
#include "foundation/KxbinSTREAM.h"

#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace
{

// Builds the value by shifts, so neither host byte order nor alignment of p matters: the bytes 34
// 12 (hex) give 0x1234.
template <class U> U FromLittle(const unsigned char* p) noexcept
{
    U v = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
        v = U(v | (U(p[i]) << (8 * i)));
    return v;
}

template <class U> void ToLittle(U v, unsigned char* p) noexcept
{
    for (size_t i = 0; i < sizeof(U); ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

KxbinREADER::KxbinREADER(std::span<const std::byte> bytes) noexcept : base(bytes.data()), size(bytes.size())
{
}

// A null pointer gets size 0, so a read of one byte or more fails before base is used.
KxbinREADER::KxbinREADER(const void* data, size_t n) noexcept
    : base(static_cast<const std::byte*>(data)), size(data ? n : 0)
{
}

// In the seekable form the stream must outlive the reader and nobody else may move it: reads take
// bytes from the stream's own position, while pos only counts them.
KxbinREADER::KxbinREADER(std::istream& in)
{
    const auto start = in.tellg();
    if (start != std::streampos(-1) && in.seekg(0, std::ios::end)) {
        const auto end = in.tellg();
        in.seekg(start);
        if (end != std::streampos(-1) && end >= start && in) {
            stream = &in;
            size = size_t(end - start);
            return;
        }
    }
    // A failed seek leaves failbit set, which would stop the reads below.
    in.clear();
    char chunk[65536];
    // The last, partial block makes read fail but still has a gcount. An input of 70000 bytes
    // comes as 65536, then 4464, and the next pass gets 0 and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const auto got = size_t(in.gcount());
        const auto* b = reinterpret_cast<const std::byte*>(chunk);
        owned.insert(owned.end(), b, b + got);
    }
    // Taken only after the loop, because growing the vector moves its bytes.
    base = owned.data();
    size = owned.size();
}

KxbinREADER::~KxbinREADER() = default;

bool KxbinREADER::CanHoldP(int64_t count, size_t elemSize) const noexcept
{
    if (count < 0)
        return false;
    if (count == 0 || elemSize == 0)
        return !failed;
    const size_t rem = Remaining();
    // Divides instead of multiplying, so a huge count cannot wrap around. With 10 bytes left and
    // elements of 4, 10 / 4 is 2: two fit, three do not.
    return uint64_t(count) <= rem / elemSize;
}

bool KxbinREADER::ReadBytes(void* dst, size_t n)
{
    // pos never passes size, so the subtraction cannot wrap, whereas pos + n could for a large n.
    if (failed || n > size - pos) {
        failed = true;
        return false;
    }
    if (n == 0)
        return true;
    if (stream) {
        if (!stream->read(static_cast<char*>(dst), std::streamsize(n))) {
            failed = true;
            return false;
        }
    } else {
        std::memcpy(dst, base + pos, n);
    }
    pos += n;
    return true;
}

bool KxbinREADER::Skip(size_t n)
{
    // Checked before seeking, because a file stream may accept a seek beyond its end.
    if (failed || n > size - pos) {
        failed = true;
        return false;
    }
    if (stream && n > 0 && !stream->seekg(std::streamoff(n), std::ios::cur)) {
        failed = true;
        return false;
    }
    pos += n;
    return true;
}

// Name and Type are a function name and a type, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KX_READ_INT(Name, Type, UType)                                                                       \
    bool KxbinREADER::Name(Type& v)                                                                          \
    {                                                                                                        \
        unsigned char b[sizeof(Type)];                                                                       \
        if (!ReadBytes(b, sizeof b))                                                                         \
            return false;                                                                                    \
        v = static_cast<Type>(FromLittle<UType>(b));                                                         \
        return true;                                                                                         \
    }

// Each reader collects its bytes in a local array, so v changes only on success. Signed types are
// put together as unsigned and then converted: FF FF becomes 0xFFFF, which as int16_t is -1.
KX_READ_INT(ReadU8, uint8_t, uint8_t)
KX_READ_INT(ReadI16, int16_t, uint16_t)
KX_READ_INT(ReadU16, uint16_t, uint16_t)
KX_READ_INT(ReadI32, int32_t, uint32_t)
KX_READ_INT(ReadU32, uint32_t, uint32_t)
KX_READ_INT(ReadI64, int64_t, uint64_t)
#undef KX_READ_INT
// NOLINTEND(bugprone-macro-parentheses)

bool KxbinREADER::ReadF64(double& v)
{
    int64_t bits;
    if (!ReadI64(bits))
        return false;
    v = std::bit_cast<double>(bits);
    return true;
}

// Lets a block read fail before its first element is stored. Once it returns true, count *
// elemSize is no more than Remaining(), so the products in the callers cannot overflow.
bool KxbinREADER::ExpectElements(size_t count, size_t elemSize) noexcept
{
    if (CanHoldP(int64_t(std::min<size_t>(count, size_t(std::numeric_limits<int64_t>::max()))), elemSize))
        return true;
    failed = true;
    return false;
}

bool KxbinREADER::ReadU16s(char16_t* dst, size_t count)
{
    if (!ExpectElements(count, 2))
        return false;
    // On a little-endian host the file's bytes are already the memory layout and go in as one
    // block; other hosts convert value by value.
    if constexpr (std::endian::native == std::endian::little)
        return ReadBytes(dst, count * 2);
    for (size_t i = 0; i < count; ++i) {
        uint16_t u;
        if (!ReadU16(u))
            return false;
        dst[i] = char16_t(u);
    }
    return true;
}

bool KxbinREADER::ReadI32s(int32_t* dst, size_t count)
{
    if (!ExpectElements(count, 4))
        return false;
    if constexpr (std::endian::native == std::endian::little)
        return ReadBytes(dst, count * 4);
    for (size_t i = 0; i < count; ++i)
        if (!ReadI32(dst[i]))
            return false;
    return true;
}

bool KxbinREADER::ReadF64s(double* dst, size_t count)
{
    if (!ExpectElements(count, 8))
        return false;
    if constexpr (std::endian::native == std::endian::little)
        return ReadBytes(dst, count * 8);
    for (size_t i = 0; i < count; ++i)
        if (!ReadF64(dst[i]))
            return false;
    return true;
}

namespace
{

// What a stream writer gathers before it hands the bytes on; a block at least this large goes
// to the stream directly.
constexpr size_t kWriteBufferBytes = size_t(64) << 10;

} // namespace

KxbinWRITER::KxbinWRITER(std::ostream& out) : os(&out)
{
    buffer.reserve(kWriteBufferBytes);
}

// A failure met here can no longer be asked from the writer, so call Flush first when the result
// matters. Exceptions are caught because one leaving a destructor ends the program.
KxbinWRITER::~KxbinWRITER()
{
    try {
        Flush();
    } catch (...) {
        // A stream that throws has failed; the writer's owner learns it from the stream.
        ok = false;
    }
}

// Empties the buffer even after a failure, so bytes that could not be written are dropped and not
// tried again. The stream's own flush is not called.
bool KxbinWRITER::Flush()
{
    if (os && !buffer.empty()) {
        if (ok && !os->write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size())))
            ok = false;
        buffer.clear();
    }
    return ok;
}

bool KxbinWRITER::WriteBytes(const void* src, size_t n)
{
    if (!ok)
        return false;
    if (n == 0)
        return true;
    const auto* b = static_cast<const std::byte*>(src);
    if (vec) {
        vec->insert(vec->end(), b, b + n);
    } else if (os) {
        // Older bytes must leave before a large block goes straight to the stream, or the order
        // would change. With 60000 bytes buffered, 5536 more fill the buffer exactly and stay;
        // 6000 more flush it first. A block of exactly kWriteBufferBytes passes without a flush
        // only when the buffer is empty.
        if (buffer.size() + n > kWriteBufferBytes && !Flush())
            return false;
        if (n >= kWriteBufferBytes) {
            if (!os->write(static_cast<const char*>(src), std::streamsize(n))) {
                ok = false;
                return false;
            }
        } else {
            buffer.insert(buffer.end(), b, b + n);
        }
    }
    // Counts bytes accepted, some of which may still be in the buffer. With neither vector nor
    // stream this is all that happens.
    written += n;
    return true;
}

#define KX_WRITE_INT(Name, Type, UType)                                                                      \
    bool KxbinWRITER::Name(Type v)                                                                           \
    {                                                                                                        \
        unsigned char b[sizeof(Type)];                                                                       \
        ToLittle<UType>(static_cast<UType>(v), b);                                                           \
        return WriteBytes(b, sizeof b);                                                                      \
    }

KX_WRITE_INT(WriteU8, uint8_t, uint8_t)
KX_WRITE_INT(WriteI16, int16_t, uint16_t)
KX_WRITE_INT(WriteU16, uint16_t, uint16_t)
KX_WRITE_INT(WriteI32, int32_t, uint32_t)
KX_WRITE_INT(WriteU32, uint32_t, uint32_t)
KX_WRITE_INT(WriteI64, int64_t, uint64_t)
#undef KX_WRITE_INT

bool KxbinWRITER::WriteF64(double v)
{
    // The bit pattern is written unchanged, so NaN payloads and the sign of zero survive.
    return WriteI64(std::bit_cast<int64_t>(v));
}

bool KxbinWRITER::WriteU16s(const char16_t* src, size_t count)
{
    if constexpr (std::endian::native == std::endian::little)
        return WriteBytes(src, count * 2);
    for (size_t i = 0; i < count; ++i)
        if (!WriteU16(uint16_t(src[i])))
            return false;
    return true;
}

bool KxbinWRITER::WriteI32s(const int32_t* src, size_t count)
{
    if constexpr (std::endian::native == std::endian::little)
        return WriteBytes(src, count * 4);
    for (size_t i = 0; i < count; ++i)
        if (!WriteI32(src[i]))
            return false;
    return true;
}

bool KxbinWRITER::WriteF64s(const double* src, size_t count)
{
    if constexpr (std::endian::native == std::endian::little)
        return WriteBytes(src, count * 8);
    for (size_t i = 0; i < count; ++i)
        if (!WriteF64(src[i]))
            return false;
    return true;
}
