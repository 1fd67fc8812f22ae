// Reading the fields of one record from its tokens, and writing fields as text (SAT) or binary
// (SAB): the entity classes read and write through these, so one field list serves both forms.
#pragma once

#include "kernel/KxacisDATA.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KxacisENTITY;

// A record whose fields are not what its type needs; the restore keeps it as an unknown record.
class KxacisDECODE : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The first save version whose records carry the entity's identifier (an integer after the
// attribute pointer) and, on topology and geometry, the pattern holder pointer: saves of 4.0 to
// 6.x write neither, so that their fields follow the attribute pointer at once.
constexpr int kKxacisEntityIdVersion = 700;

// The first save version whose edges carry their start and end parameters.
constexpr int kKxacisEdgeParamsVersion = 500;

// Whether a text may be written as saves before 7.0 count their strings, "n text" without the
// "@" mark, and read back as one string: two characters or more, a letter or an underscore
// first, then letters, digits, underscores, points and hyphens. Other texts keep the mark.
bool KxAcisPlainStringP(std::string_view s);

class KxacisCURSOR
{
  public:
    // version: the save version of the file the tokens come from, which decides the fields that
    // later versions added.
    explicit KxacisCURSOR(std::vector<KxacisTOKEN>& tokens, int version = kKxacisEntityIdVersion)
        : toks_(tokens), version_(version)
    {
    }
    int Version() const { return version_; }
    bool AtEnd() const { return pos_ >= toks_.size(); }
    size_t Left() const { return AtEnd() ? 0 : toks_.size() - pos_; }
    const KxacisTOKEN* Peek() const { return AtEnd() ? nullptr : &toks_[pos_]; }
    bool PeekKind(KxacisTOK k) const { return !AtEnd() && toks_[pos_].kind == k; }
    bool PeekNumber() const { return PeekKind(KxacisTOK::Int) || PeekKind(KxacisTOK::Real); }
    bool PeekWord(const char* w) const { return PeekKind(KxacisTOK::Word) && toks_[pos_].s == w; }

    int64_t Int();
    double Real();
    void Vec(std::array<double, 3>& v);
    int64_t Ptr(); // record index, -1 for none; also kept in ptrs
    std::vector<int64_t> ptrs;
    // A flag written as one of two words (f for false, t for true), or as a binary logical.
    bool Logical(const char* f, const char* t);
    std::string Word();
    // A string ("@n text" of a text file, a counted string of a binary one).
    std::string Str();
    KxacisLIMIT Limit();
    std::shared_ptr<KxacisSUB> Sub();
    // Everything not read yet; with logicals, "T"/"F" words become logicals and, in saves
    // before 7.0, a count followed by a plain word of that length becomes one string.
    std::vector<KxacisTOKEN> Rest(bool logicals = true);

  private:
    const KxacisTOKEN& Take(const char* what);
    std::vector<KxacisTOKEN>& toks_;
    size_t pos_ = 0;
    int version_;
};

// The writer of records. Pointers are written as the index the save gave their entity.
class KxacisOUT
{
  public:
    KxacisOUT(int version, const std::unordered_map<const KxacisENTITY*, int64_t>& index)
        : version_(version), index_(index)
    {
    }
    virtual ~KxacisOUT() = default;
    int Version() const { return version_; }

    virtual void Int(int64_t v) = 0;
    virtual void Real(double v) = 0;
    virtual void PtrIndex(int64_t v) = 0;
    virtual void Str(const std::string& s) = 0;
    virtual void Word(const std::string& s) = 0;
    virtual void Logical(bool v, const char* f, const char* t) = 0;
    virtual void Enum(int64_t v) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;

    void Ptr(const KxacisENTITY* e);
    void Vec(const std::array<double, 3>& v);
    void Limit(const KxacisLIMIT& l);
    void Token(const KxacisTOKEN& t);
    void Tokens(const std::vector<KxacisTOKEN>& ts);
    // A subtype object: whole the first time, "{ ref n }" after that.
    void Sub(const std::shared_ptr<KxacisSUB>& s);
    void Bspline(const KxacisBSPLINE& bs);

  private:
    int version_;
    const std::unordered_map<const KxacisENTITY*, int64_t>& index_;
    std::unordered_map<const KxacisSUB*, int64_t> subs_;
    int64_t nextSub_ = 0;
};

// The first version whose entities write an integer between the history number and the pattern
// holder (the files of 7.0 do not, those of 20.0 on do); new entities are made so from it on.
constexpr int kKxacisPatternIntVersion = 2000;

// The subtype objects of one restore, numbered as they open ("{ ref n }" names them), with the
// record tokens turned into nested subtypes. The depth of nesting is bounded, and a reference
// may name only a subtype that is already closed, so that no subtype holds itself.
class KxacisSUBtable
{
  public:
    // Turns flat tokens (braces as the words "{" and "}") into nested ones; throws KxacisDECODE
    // on unbalanced braces or a reference outside the table.
    std::vector<KxacisTOKEN> Nest(std::vector<KxacisTOKEN>&& flat);
    // Why Nest would refuse the tokens, or empty: checked first, so that a refused record keeps
    // its tokens without a copy.
    std::string Fault(const std::vector<KxacisTOKEN>& flat) const;
    size_t Size() const { return subs_.size(); }

  private:
    std::vector<KxacisTOKEN> Group(std::vector<KxacisTOKEN>& flat, size_t& pos, int depth, bool inner);
    std::vector<std::shared_ptr<KxacisSUB>> subs_;
    std::vector<bool> closed_;
};

// Reads the B-spline data a known subtype starts with; leaves everything in rest when it cannot.
void KxAcisDecodeSubtype(KxacisSUB& sub, std::vector<KxacisTOKEN>&& contents);
