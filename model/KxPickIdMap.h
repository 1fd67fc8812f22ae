// Pick marks of the single vertices and facets of a polygon mesh: two ordered maps (one for
// vertices, one for facets) from the element's id to its pick number without an occurrence and
// the list of occurrences (draw paths, each with its own pick number in its pick field) in which
// it is picked. Other entities keep their marks in their "whchpck" and "pckPth" attributes.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/KxdrawPATH.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>

class KxdbENTITY;
class KxmsgSTREAM;

// A sub-item of an entity: kind 1 a mesh vertex, 2 a mesh facet (any other kind: the entity).
struct KxsubITEM {
    int32_t kind = -1;
    int32_t id = 0;
};
inline constexpr int32_t KxSubItemVertex = 1;
inline constexpr int32_t KxSubItemFacet = 2;

class KxPickIdMap
{
  public:
    struct ENTRY {
        int32_t pick = -1;           // the mark without an occurrence; -1: none
        KxrPTR<KxdrawPATHlst> paths; // the occurrences, or null
    };

    // countPicks: every mark removed lowers the program-wide count of picked items (facets).
    explicit KxPickIdMap(bool countPicks) : counted(countPicks) {}

    // -1 when the id has no entry; without a path the entry's number, with one the number of the
    // equal path of its list (or -1).
    int32_t Find(int32_t id, const KxdrawPATH* path) const;
    // The path added last to the entry's list, or null.
    KxdrawPATH* LastPath(int32_t id) const;
    // Marks the id (in the occurrence of path, a copy of which is kept, when given).
    void SetPick(int32_t pick, int32_t id, const KxdrawPATH* path);
    // Removes the mark of the occurrence (or the mark without one); an entry left without marks
    // goes.
    void Unpick(const KxdrawPATH* path, int32_t id);
    // Removes the mark without occurrence, or when there is none the occurrence marked last; the
    // entry stays.
    void ClearOne(int32_t id);

    const std::map<int32_t, ENTRY>& Entries() const { return entries; }

  private:
    void Uncount();
    std::map<int32_t, ENTRY> entries;
    bool counted;
};

// The two maps of a mesh and the dispatch by kind.
struct KxPickIdMaps {
    KxPickIdMap vertices{false};
    KxPickIdMap facets{true};

    // The map of a kind, null for other kinds.
    KxPickIdMap* Of(int32_t kind);
    const KxPickIdMap* Of(int32_t kind) const;
    int32_t Find(const KxsubITEM& item, const KxdrawPATH* path) const;
    KxdrawPATH* LastPath(const KxsubITEM& item) const;
    void SetPick(int32_t pick, const KxsubITEM& item, const KxdrawPATH* path);
    void Unpick(const KxdrawPATH* path, const KxsubITEM& item);
    void ClearOne(const KxsubITEM& item);
};

// The entity's label, then " Vertex " or " Facet " and the id (unsigned), on the stream; other
// kinds write nothing.
void KxPutSubItemLabel(KxmsgSTREAM& stream, const KxdbENTITY* entity, const KxsubITEM& item);
// The entity's label with " Vertex %d" or " Facet %d" appended, cut to 767 characters, in the
// caller's 768-character buffer; false (nothing written) for other kinds.
bool KxSubItemLabel(KxmsgSTREAM& stream, const KxdbENTITY* entity, const KxsubITEM& item,
                    std::span<char16_t> buffer);
