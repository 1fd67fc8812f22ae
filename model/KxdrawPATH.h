// Draw paths: one occurrence of an entity inside assemblies.
//
// A path lists the assembly instances from a top-level instance down to the
// instance whose member group holds the entity (the entity itself is not in
// it; a top-level entity has the empty path). Paths compare by the identity of
// their elements. Elements are not counted.
//
// A path may carry a payload: in "clrPth" lists a counted colour that the path
// holds a reference on, in "pckPth" lists a pick sub-index (not held).
//
// Per-occurrence settings are attributes whose value is a KxdrawPATHlst:
// "clrPth" (colour), "blnkPth" (blanked) and "pckPth" (picked).
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <memory>
#include <vector>

class KxdbENTITY;
class KxdbTOPent;
class KxviewMATRIX;
struct KxframeREC;
class Kxcolor;
struct KxqrnWRITEctx;
struct KxqrnREADctx;

class KxdrawPATH : public KxrCOUNT, public KxbasicARRAY<KxdbENTITY*>
{
  public:
    // An empty path with grow step 10 and no payload.
    KxdrawPATH();
    // A copy of source (null: as the default constructor): grow step = the
    // source's count (10 when empty), elements, payload and held flag; a held
    // payload gets its own reference.
    explicit KxdrawPATH(const KxdrawPATH* source);
    ~KxdrawPATH() override;
    KxdrawPATH(const KxdrawPATH&) = delete;
    KxdrawPATH& operator=(const KxdrawPATH&) = delete;

    // This path when it has elements, else null (null stays null).
    static const KxdrawPATH* IfNotEmpty(const KxdrawPATH* p) { return p && p->Count() > 0 ? p : nullptr; }

    void Push(KxdbENTITY* e) { Append(e); }
    void PopLast()
    {
        const int32_t n = Count();
        if (n > 0) {
            (*this)[n - 1] = nullptr;
            SetCount(n - 1);
        }
    }
    KxdbENTITY* Last() const { return Count() > 0 ? (*this)[Count() - 1] : nullptr; }

    // Payload.
    Kxcolor* PayloadColor() const { return held ? color : nullptr; }
    // Takes a reference to c, releases a previously held payload, marks it held.
    void SetPayloadColor(Kxcolor* c);
    int32_t PayloadIndex() const { return static_cast<int32_t>(pickIndex); }
    // Stores a pick sub-index (releases a held payload first).
    void SetPayloadIndex(int32_t index);
    bool PayloadHeldP() const { return held; }
    uint64_t PayloadBits() const { return held ? reinterpret_cast<uintptr_t>(color) : pickIndex; }

    // The accumulated transform of this path, moved into the coordinates of a
    // local coordinate system frame when one is given (see KxPathXform).
    // A new matrix owned by the caller, or null.
    std::unique_ptr<KxviewMATRIX> EntXform(const KxframeREC* lcsFrame) const;

  private:
    friend void KxPathCopyTo(const KxdrawPATH* source, KxdrawPATH& dest);
    void DropPayload();
    // One of the two is in use: the colour while held, otherwise the index.
    Kxcolor* color = nullptr;
    uint32_t pickIndex = 0;
    bool held = false;
};

// dest's count becomes 0; with a source, its grow step becomes the source's
// count (1 when empty), the elements are appended and the payload copied.
// Copying a path onto itself leaves it as it is.
void KxPathCopyTo(const KxdrawPATH* source, KxdrawPATH& dest);
// Null and empty paths are equal; otherwise same count and same elements.
bool KxPathsEqualP(const KxdrawPATH* a, const KxdrawPATH* b);
// An empty front is the front of every path; otherwise p begins with front's elements.
bool KxPathHasFrontP(const KxdrawPATH* front, const KxdrawPATH* p);
// The product of the placements of the path's instances, outermost first;
// null for a null or empty path or when no instance has a placement.
std::unique_ptr<KxviewMATRIX> KxPathXform(const KxdrawPATH* path);
// B x (path transform) (or a copy of B without one); null when the result is
// the identity within the minimum-size tolerance.
std::unique_ptr<KxviewMATRIX> KxPathXformWith(const KxdrawPATH* path, const KxviewMATRIX* b);

// A list of paths that owns them; the value of a per-occurrence attribute.
class KxdrawPATHlst : public KxrCOUNT
{
  public:
    KxdrawPATHlst() = default;
    ~KxdrawPATHlst() override = default;

    int32_t Length() const { return static_cast<int32_t>(paths.size()); }
    bool EmptyP() const { return paths.empty(); }
    KxdrawPATH* At(int32_t i) const { return paths[static_cast<size_t>(i)].get(); }

    // Takes ownership; appended at the end.
    void Append(std::unique_ptr<KxdrawPATH> path);
    // The first equal path, or null.
    KxdrawPATH* Find(const KxdrawPATH* path) const;
    // Deletes the first equal path; true when one was found.
    bool Remove(const KxdrawPATH* path);
    void RemoveLast();
    // Appends (without copying) every path that has the front.
    void CollectWithFront(const KxdrawPATH* front, std::vector<KxdrawPATH*>& out) const;
    // Deletes every path with the front; with an entity (pick lists), each such
    // path first gives back its picked-item count when the entity is a shape.
    void RemoveFront(const KxdrawPATH* front, const KxdbENTITY* pickedEntity);

    template <class F> void ForEach(F&& f) const
    {
        for (const auto& p : paths)
            f(*p);
    }

  private:
    std::vector<std::unique_ptr<KxdrawPATH>> paths;
};

// The per-path list stored under an attribute name, or null.
KxdrawPATHlst* KxGetPathList(const KxdbENTITY* e, const char* attrName);
// The list under the name, created (and attached) when missing.
KxdrawPATHlst* KxEnsurePathList(KxdbENTITY* e, const char* attrName);
// Records the colour of an occurrence in the entity's "clrPth" list (counted, replacing an
// older one); a null colour changes nothing.
void KxSetEntPathColor(KxdbENTITY* e, const KxdrawPATH* path, Kxcolor* color);
// Removes the attribute that KxGetPathList finds, with its list; false when there is none.
bool KxRemovePathList(KxdbENTITY* e, const char* attrName);

// Removes, on e and everything below it, the entries of the named per-path
// attribute that begin with the front (null: all entries).
void KxRemovePathAttr(KxdbENTITY* e, const KxdrawPATH* front, const char* attrName, bool clearOwn);
void KxRemovePathAttrOne(KxdbENTITY* e, const KxdrawPATH* front, const char* attrName, bool clearOwn);

// Native records of path lists ("clrPth" carries a colour per path).
bool KxQrnWritePath(const KxdrawPATH& path, KxqrnWRITEctx& ctx, bool withColor);
bool KxQrnWritePathList(const KxdrawPATHlst* list, KxqrnWRITEctx& ctx, const char* attrName);
// Null on a damaged record (the reader is failed).
std::unique_ptr<KxdrawPATH> KxQrnReadPath(KxqrnREADctx& ctx, bool withColor);
KxdrawPATHlst* KxQrnReadPathList(KxqrnREADctx& ctx, const char* attrName);
