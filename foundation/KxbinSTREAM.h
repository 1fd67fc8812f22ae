// KxbinREADER / KxbinWRITER: little-endian binary input and output for the
// records of the native model file (strings, array headers, blocks of numbers).
//
// A reader works over a byte span (or the rest of a std::istream, read into
// memory or measured by seeking) and knows how many bytes remain, so that a
// count or length read from a file can be checked before anything is
// allocated. Every read either succeeds completely or fails: a failed read
// leaves its output untouched, marks the reader failed, and every later read
// fails too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

class KxbinREADER
{
  public:
    // Reads from bytes that outlive the reader.
    explicit KxbinREADER(std::span<const std::byte> bytes) noexcept;
    KxbinREADER(const void* data, size_t size) noexcept;
    // Reads from the current position of a binary stream to its end. A stream
    // that can seek is read on demand; any other stream is read whole first.
    explicit KxbinREADER(std::istream& in);
    ~KxbinREADER();
    KxbinREADER(const KxbinREADER&) = delete;
    KxbinREADER& operator=(const KxbinREADER&) = delete;

    // Bytes not yet read.
    size_t Remaining() const noexcept { return failed ? 0 : size - pos; }
    size_t Position() const noexcept { return pos; }
    bool FailedP() const noexcept { return failed; }
    bool OkP() const noexcept { return !failed; }
    // Marks the reader failed (a record found damaged by its owner).
    void Fail() noexcept { failed = true; }

    // True when count elements of elemSize bytes each can still be read
    // (the product is overflow-checked; negative counts never fit).
    bool CanHoldP(int64_t count, size_t elemSize) const noexcept;

    bool ReadBytes(void* dst, size_t n);
    bool Skip(size_t n);
    bool ReadU8(uint8_t& v);
    bool ReadI16(int16_t& v);
    bool ReadU16(uint16_t& v);
    bool ReadI32(int32_t& v);
    bool ReadU32(uint32_t& v);
    bool ReadI64(int64_t& v);
    bool ReadF64(double& v);
    // count little-endian 16-bit units / 32-bit integers / doubles, read as one block.
    bool ReadU16s(char16_t* dst, size_t count);
    bool ReadI32s(int32_t* dst, size_t count);
    bool ReadF64s(double* dst, size_t count);

  private:
    // True when count elements of elemSize bytes remain; otherwise fails the reader.
    bool ExpectElements(size_t count, size_t elemSize) noexcept;

    const std::byte* base = nullptr; // span form
    std::istream* stream = nullptr;  // seekable stream form
    std::vector<std::byte> owned;    // unseekable stream, read whole
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;
};

class KxbinWRITER
{
  public:
    // Counts what it is given and keeps nothing (a pass that only learns what a write would be).
    KxbinWRITER() noexcept = default;
    // Appends to a byte vector.
    explicit KxbinWRITER(std::vector<std::byte>& out) noexcept : vec(&out) {}
    // Writes to a binary stream through a buffer of its own: the bytes reach the stream when the
    // buffer fills, on Flush and when the writer ends. A stream that fails is told by the write
    // that meets it or by Flush.
    explicit KxbinWRITER(std::ostream& out);
    ~KxbinWRITER();
    KxbinWRITER(const KxbinWRITER&) = delete;
    KxbinWRITER& operator=(const KxbinWRITER&) = delete;

    // Hands what is buffered to the stream; false once any write failed.
    bool Flush();
    // False once any write failed.
    bool OkP() const noexcept { return ok; }
    // Bytes accepted so far.
    size_t Written() const noexcept { return written; }

    bool WriteBytes(const void* src, size_t n);
    bool WriteU8(uint8_t v);
    bool WriteI16(int16_t v);
    bool WriteU16(uint16_t v);
    bool WriteI32(int32_t v);
    bool WriteU32(uint32_t v);
    bool WriteI64(int64_t v);
    bool WriteF64(double v);
    // count values, little-endian, written as one block.
    bool WriteU16s(const char16_t* src, size_t count);
    bool WriteI32s(const int32_t* src, size_t count);
    bool WriteF64s(const double* src, size_t count);

  private:
    std::vector<std::byte>* vec = nullptr;
    std::ostream* os = nullptr;
    std::vector<std::byte> buffer; // stream form: bytes not yet handed to the stream
    size_t written = 0;
    bool ok = true;
};
