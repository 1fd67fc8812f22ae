// KxdbTOPent: the base of every top-level entity (free curves, surfaces and
// points, bodies, assemblies, composite curves, coordinate systems, polygon
// meshes, groups, drawing sheets and annotations).
//
// A top-level entity constructed with a model registers itself in the model's
// entity table (which takes a reference and gives it its index); one
// constructed without a model (file reader, temporary entities) stays
// unregistered with index -1.
#pragma once

#include "model/KxdbENTITY.h"
#include "foundation/KxgeomBOX.h"

#include <vector>

class KxdbMODEL;
class KxviewMATRIX;
class Kxlayer;
class KxigesMODEL;
class KxigesAent;
class KxvrmlLN;
class KxdimGROUP;
template <class T> class KxrefLIST;
template <class T> class KxbasicARRAY;
class KxdbTOPent;
class KxdrawPATH;

// How an entity reaches the model it belongs to: the model while it lives, null once it is
// destroyed, so that an entity kept alive elsewhere never reaches back into a freed model.
class KxdbMODELtoken : public KxrCOUNT
{
  public:
    KxdbMODEL* model = nullptr;
};

// The IGES writer's build of one entity (the IGES translator installs it with its writer); without
// one, KxdbTOPent::WriteIges throws as an unbuilt hook does.
using KxigesWRITEhook = void (*)(KxrefLIST<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e,
                                 const KxdrawPATH* path);
void KxSetIgesWriteHook(KxigesWRITEhook hook) noexcept; // upward slot

class KxdbTOPent : public KxdbENTITY
{
  public:
    KxdbTOPent(int32_t typeCode, KxdbMODEL* model);
    ~KxdbTOPent() override;

    // ---- virtual operations
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    // A new copy registered in the target model (null when the class has no copy).
    virtual KxdbTOPent* Copy(KxdbMODEL* target) = 0;
    virtual bool DrawingEntP() const { return drawingEnt != 0; }
    virtual bool AnnotationP() const { return false; }
    // The entity's box (an empty box when it has none).
    virtual KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) = 0;
    virtual void Transform(const KxviewMATRIX& m) = 0;
    // Export and display hooks. Their real bodies belong to the IGES and VRML
    // writers and to the display (the installed KxdispDRAWER); a class that has
    // none throws std::logic_error from the export hooks and draws nothing.
    virtual void WriteIges(KxrefLIST<KxigesAent*>& out, KxigesMODEL& ctx, const KxdrawPATH* path);
    virtual void WriteVrml(KxvrmlLN& writer, const KxviewMATRIX* m, const KxdrawPATH* path,
                           Kxcolor* inherited);
    virtual void BuildMesh(double modelSize, double surfaceSize, int flag);
    virtual void DeleteDisplayLists() {}
    virtual void Draw(const KxdrawPATH* path, Kxcolor* defaultColor);
    virtual void DrawForPick(KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable);
    virtual int32_t ElementCount() const { return 1; }
    // Scales once per pass: nothing when "xformed" is present, else "xformed"
    // is added and the uniform scale applied through Transform.
    virtual void Scale(double f);
    virtual void ClearXformed();
    // Re-points an entity that has a model to another model.
    virtual void SetModel(KxdbMODEL* model);

    // Removes a member entity from this container (drawing sheets and groups
    // hold other top-level entities); false when it was not a member.
    virtual bool RemoveMemberEnt(KxdbTOPent* member)
    {
        (void)member;
        return false;
    }

    // The dimension group a generated curve or a dimension belongs to (not counted).
    virtual KxdimGROUP* DimGroup() const { return nullptr; }
    virtual void SetDimGroup(KxdimGROUP* group) { (void)group; }

    // Source number lookup; bodies and assemblies also look inside.
    virtual KxdbTOPent* FindBySourceId(int32_t number);

    // ---- fields
    bool BlankFlag() const { return blank != 0; }
    void SetBlankFlag(bool on) { blank = on ? 1 : 0; }
    void SetDrawingEntFlag(bool on) { drawingEnt = on ? 1 : 0; }
    int32_t TableIndex() const { return tableIndex; }
    void SetTableIndex(int32_t i) { tableIndex = i; }
    KxdbMODEL* Model() const { return model ? model->model : nullptr; }
    void SetModelPointer(KxdbMODEL* m);

    // ---- per-occurrence colour and blanking
    Kxcolor* GetPathColor(const KxdrawPATH* path) const;
    void SetPathColor(const KxdrawPATH* path, Kxcolor* color);
    bool BlankedP(const KxdrawPATH* path) const;
    bool BlankedInPathP(const KxdrawPATH* path) const override;
    bool BlankedWithoutPathP() const override;
    void ClearOwnBlank() override;

    // ---- layers (not counted)
    const std::vector<Kxlayer*>& Layers() const { return layers; }
    bool FindLayer(const Kxlayer* layer) const;
    void AddLayer(Kxlayer* layer);
    void RemoveLayer(const Kxlayer* layer);

    bool InModelP() const;

    // ---- motions through Transform
    void Translate(const double v[3]);
    void Rotate(const double point[3], const double axis[3], double angle);
    void ScaleAbout(const double point[3], double f);

    // ---- type predicates (model iterator filters)
    static bool SurfaceKindP(const KxdbTOPent* e);
    static bool SurfaceLeafP(const KxdbTOPent* e);
    static bool NonSurfaceKindP(const KxdbTOPent* e);
    static bool SolidBodyP(const KxdbTOPent* e);
    static bool NonSolidLeafP(const KxdbTOPent* e);
    static bool DrawingEntFilter(const KxdbTOPent* e) { return e && e->DrawingEntP(); }

    // Body queries of the solid test and the statistics (bodies answer them).
    virtual int32_t BodyKind() const { return 0; }
    virtual int32_t ShellCount() const { return 0; }
    virtual int32_t FirstShellFaceCount() const { return -1; }
    virtual int32_t FaceCount() const { return 0; }

  private:
    std::vector<Kxlayer*> layers;
    uint8_t blank = 0;
    uint8_t drawingEnt = 0;
    int32_t tableIndex = -1;
    KxrPTR<KxdbMODELtoken> model; // not a reference to the model itself
};
