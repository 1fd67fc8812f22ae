// KxdbPOLYGON: the polygon mesh entity (type code 15): triangles and
// quadrilaterals kept either indexed (KxidxFACETS) or as self-contained
// records (KxrecFACETS). Read from STL and VRML files, made by tessellating
// bodies, written to STL, VRML and the native file.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "model/KxPickIdMap.h"
#include "model/KxdbTOPent.h"
#include "model/KxfacetREC.h"
#include "model/KxidxFACETS.h"
#include "model/KxrecFACETS.h"

#include <cstdint>

class KxdbPOLYGON;
class Kxcolor;

// Walk over the facets of a mesh, each handed out as a record.
class KxfacetITER
{
  public:
    explicit KxfacetITER(const KxdbPOLYGON& mesh) noexcept : mesh(&mesh) {}
    // The next facet, or null at the end (valid until the next call).
    const KxfacetREC* Next();
    // Ordinal of the current facet; -1 after the end.
    int32_t Index() const noexcept { return index; }

  private:
    const KxdbPOLYGON* mesh;
    KxidxWALK walk;
    int32_t index = -1;
    bool ended = false;
    KxfacetREC current;
};

// Walk over the points of a mesh: the point array (indexed) or every real
// corner of every record (records; normals are never visited).
class KxfacetPTiter
{
  public:
    explicit KxfacetPTiter(const KxdbPOLYGON& mesh) noexcept : mesh(&mesh) {}
    // The next point, or null at the end (valid until the next call).
    const double* Next();
    int32_t Index() const noexcept { return index; }

  private:
    const KxdbPOLYGON* mesh;
    int32_t index = -1;
    int32_t record = 0;
    int corner = 0;
    KxfacetREC current; // the record whose corners are being walked
};

class KxdbPOLYGON : public KxdbTOPent
{
  public:
    // Registered in the model (type code 15), then named.
    KxdbPOLYGON(KxdbMODEL* model, const char16_t* name);
    // The native-file reader's constructor: unregistered, unnamed.
    KxdbPOLYGON();
    ~KxdbPOLYGON() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    bool AnnotationP() const override { return false; }
    // The live container's box.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;
    void DeleteDisplayLists() override;
    int32_t ElementCount() const override;

    // The label of one vertex (kind 1) or facet (kind 2): the mesh's label, " Vertex " or
    // " Facet " and the number, on the stream or into a buffer (cut to it, at most 768 units);
    // false, nothing written, for other kinds.
    bool PutElementLabel(KxmsgSTREAM& stream, const KxsubITEM& item) const;
    bool ElementLabel(KxmsgSTREAM& stream, const KxsubITEM& item, std::span<char16_t> buffer) const;

    // Pick marks of single vertices and facets.
    KxPickIdMaps& PickMaps() noexcept { return pickMaps; }
    const KxPickIdMaps& PickMaps() const noexcept { return pickMaps; }

    // ---- containers
    bool IndexedP() const noexcept { return indexed; }
    void SetIndexed(KxidxFACETS& facets);
    void SetRecords(KxrecFACETS& facets);
    KxidxFACETS& IdxFacets() noexcept { return idx; }
    const KxidxFACETS& IdxFacets() const noexcept { return idx; }
    KxrecFACETS& FacetRecs() noexcept { return rec; }
    const KxrecFACETS& FacetRecs() const noexcept { return rec; }

    int32_t Count();
    int32_t Count() const;
    // A copy of facet i; false when there is none.
    bool FacetAt(int32_t i, KxfacetREC& out) const;
    // Point i into out (3 doubles); false when there is none.
    bool PointAt(int32_t i, double* out) const;
    KxfacetITER Begin() const noexcept { return KxfacetITER(*this); }
    KxfacetPTiter BeginPoints() const noexcept { return KxfacetPTiter(*this); }
    void Reverse();
    void LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const;
    void ResetBox();
    // Records: always true; indexed: some edge is not shared by exactly two facets.
    bool OpenEdgesP() const;

    // ---- colours read with the mesh (counted)
    const KxbasicARRAY<Kxcolor*>& Colors() const noexcept { return colors; }
    void AddColor(Kxcolor* c);

    int32_t DisplayListBase() const noexcept { return displayList; }
    void SetDisplayListBase(int32_t id) noexcept { displayList = id; }

  private:
    int32_t displayList = 0;
    bool indexed = true;
    KxidxFACETS idx;
    KxrecFACETS rec;
    KxbasicARRAY<Kxcolor*> colors{5};
    KxPickIdMaps pickMaps;
};
