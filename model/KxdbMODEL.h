// KxdbMODEL: the in-memory model. It owns every top-level entity through its
// entity table (one counted reference per entity), holds the model's name,
// length unit and entity name table, and keeps the lists of groups, drawing
// sheets, local coordinate systems and layers.
//
// Entity table: slot 0 is reserved (null), so the first entity gets index 1;
// the table grows by the array's rule (a first step of 512 slots, doubling) and
// never compacts; deleted entities leave null slots. Drawing sheets, coordinate systems and groups are
// created without a model and live only in their lists; assembly members live in their groups.
//
// An entity reaches its model through the model's token, which reads null once
// the model is gone; destroying the model also takes every name out of its name
// table. So an entity that outlives its model (held by an assembly group, a
// list, a caller after ReleaseEnt) is left without model and without name.
//
// KxdbMODELiter walks the table; with a filter it descends into assemblies
// and returns every member before the assembly that holds it.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxstr.h"
#include "model/KxdbTOPent.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/KxnamedTABLE.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class KxdbTOPent;
class KxdbINSTANCE;
class KxdbINSTgroup;
class KxdbLCS;
class KxnameTABLE;
class Kxlayer;
class KxgeomBOX;
class KxdimGROUP;
struct KxframeREC;
struct KxoccurrenceMAP;

class KxdbMODEL
{
  public:
    static constexpr int32_t TableGrowStep = 512;

    // typeNames: the type-name table whose names before "NoType" are
    // pre-registered in the name table (the current table when empty).
    explicit KxdbMODEL(std::span<const char16_t* const> typeNames = {});
    ~KxdbMODEL();
    KxdbMODEL(const KxdbMODEL&) = delete;
    KxdbMODEL& operator=(const KxdbMODEL&) = delete;

    // ---- fields
    uint32_t DisplayList() const { return displayList; }
    void SetDisplayList(uint32_t id) { displayList = id; }
    const Kxwstr& Name() const { return name; }
    void SetName(const char16_t* text) { name.Assign(text); }
    const KxlenUNIT& Unit() const { return unit; }
    // The distance the source file gave as the largest between entities that meet, in model
    // units; 0 when the file gave none. Several files read into one model keep the smallest.
    double SourceUncertainty() const { return sourceUncertainty; }
    void TakeSourceUncertainty(double u);
    KxnameTABLE* NameTable() const { return nameTable.get(); }
    bool DisplayEnabledP() const { return displayEnabled != 0; }
    void SetDisplayEnabled(bool on) { displayEnabled = on ? 1 : 0; }
    bool ClosingP() const { return closing != 0; }
    // Rebuilds the value text of every dimension of the table and of the drawing sheets with the
    // program-wide decimals (KxDimDecimals).
    void RefreshDimensions();
    // What entities hold to reach this model.
    const KxrPTR<KxdbMODELtoken>& Token() const { return token; }

    // ---- entity table
    void AddEnt(KxdbTOPent* e);
    // Clears the entity's slot and releases the table's reference; returns the
    // (negative) index of an unregistered entity, else 0. The entity keeps its index.
    int32_t ReleaseEnt(KxdbTOPent* e);
    // Puts an entity released by ReleaseEnt back into its slot; true when it is
    // there. A slot that holds another entity is left alone; an index past the
    // table's end is refused with a message.
    bool ReinsertEnt(KxdbTOPent* e);
    void DeleteEnt(KxdbTOPent* e);
    // Slot i (null outside the table).
    KxdbTOPent* EntAt(int32_t i) const;
    int32_t TableCount() const { return table.Count(); }
    const KxbasicARRAY<KxdbTOPent*>& Table() const { return table; }
    // An entity being destroyed leaves the model's groups and its table slot.
    void ForgetEnt(KxdbTOPent* e);

    // ---- lists (each add takes a counted reference)
    void AddGroup(KxdbTOPent* group);
    void AddDrawing(KxdbTOPent* drawing);
    void AddLcs(KxdbTOPent* lcs);
    bool RemoveLcs(KxdbTOPent* lcs);
    const std::vector<KxrPTR<KxdbTOPent>>& GetGroups() const { return groups; }
    const std::vector<KxrPTR<KxdbTOPent>>& GetDrawings() const { return drawings; }
    const std::vector<KxrPTR<KxdbTOPent>>& GetLcsList() const { return lcsList; }
    const std::vector<KxrPTR<Kxlayer>>& GetLayers() const { return layers; }
    bool HasGroupsP() const { return !groups.empty(); }
    bool HasDrawingsP() const { return !drawings.empty(); }
    bool HasLcsP() const { return !lcsList.empty(); }
    // A coordinate system of the model has this frame within the minimum-size tolerance.
    bool HasLcsFrameP(const KxframeREC& frame) const;
    bool HasLayersP() const { return !layers.empty(); }
    int32_t GroupCount() const { return static_cast<int32_t>(groups.size()); }
    int32_t DrawingCount() const { return static_cast<int32_t>(drawings.size()); }
    int32_t LayerCount() const { return static_cast<int32_t>(layers.size()); }
    void ResetDrawings() { drawings.clear(); }

    // ---- dimension groups (the list holds the reference that keeps each alive)
    // A new empty group (member grow step at least 1) appended to the list.
    KxdimGROUP* NewDimGroup(int32_t growStep);
    const std::vector<KxrPTR<KxdimGROUP>>& GetDimGroups() const { return dimGroups; }
    // Takes the group off the list and releases it; false when absent.
    bool RemoveDimGroup(KxdimGROUP* group);
    // Empties the list, releasing its references.
    void ClearDimGroups();

    // ---- assemblies
    // Replaces every top-level assembly by placed copies of its parts (without
    // colours under layered output); false
    // (the model unchanged) when an assembly refers to itself or nests too deep.
    bool FlattenAssemblies(bool layeredOutput);

    // ---- layers
    // Null for an empty name; the layer of that name, made and appended when new
    // (null also when the layer-name table is full).
    Kxlayer* GetLayer(const char16_t* layerName, int32_t growStep = 1);
    // An unnamed layer appended to the list (the file reader names it later).
    Kxlayer* AppendLayer(int32_t growStep);
    // Names a layer through the layer-name table (a name in use gets an automatic one); false
    // when the table is full.
    bool NameLayer(Kxlayer* layer, const char16_t* name);
    // Position of a layer in the layer list, -1 when absent.
    int32_t LayerPosition(const Kxlayer* layer) const;
    Kxlayer* LayerAt(int32_t position) const;

    // ---- stored views and user views (one view-name table for both)
    // The view or user view of that name, or null.
    Kxview* FindView(const char16_t* viewName);
    // A stored view appended to the views; an empty or used name gets an automatic one. Null
    // when the view-name table is full.
    Kxview* NewView(const char16_t* viewName, const KxviewMATRIX* matrix, int32_t growStep);
    // A user view put in front of the user views (atEnd: appended, as the file reader does).
    Kxview* NewUserView(const char16_t* viewName, const KxviewMATRIX* matrix, double halfHeight, double depth,
                        bool atEnd = false);
    // Unnamed views appended (the file reader names them later).
    Kxview* AppendView(int32_t growStep);
    Kxview* AppendUserView();
    bool NameView(Kxview* view, const char16_t* name);
    // Removes one user view, or all of them with null.
    void ClearUserViews(Kxview* view);
    const std::vector<KxrPTR<Kxview>>& GetViews() const { return views; }
    const std::vector<KxrPTR<Kxview>>& GetUserViews() const { return userViews; }
    bool HasViewsP() const { return !views.empty(); }
    int32_t ViewCount() const { return static_cast<int32_t>(views.size()); }
    int32_t UserViewCount() const { return static_cast<int32_t>(userViews.size()); }

    // ---- whole-model moves (the native file reader)
    // No entity in the table and nothing in any list.
    bool EmptyP() const;
    // Moves everything of source (an empty model is expected here) into this model: name, unit,
    // name table, lists, layers and views with their name tables, dimension groups and the entity
    // table; every entity of the table is re-pointed to this model. source is left empty.
    void AdoptFrom(KxdbMODEL& source);
    // Stores the entities of a table read from a file at their slots (a reference each); the
    // table then holds as many slots, with the stored capacity and grow step. The caller has
    // checked the entities.
    void InstallTable(std::span<KxdbTOPent* const> slots, int32_t capacity, int32_t growStep);

    // ---- units
    // No unit yet: copies u and returns 1; same unit: 1; otherwise the factor
    // size(u) / size(model unit), the model's unit unchanged.
    double SetUnit(const KxlenUNIT& u);
    // Converts the model to unit u; returns the factor applied to coordinates.
    double ChangeUnit(const KxlenUNIT& u);

    // ---- boxes and sizes
    // all: every table entity; srf: surfaces, bodies and polygon meshes (then merged into all).
    void ComputeBoxes(KxgeomBOX& all, KxgeomBOX& srf) const;
    // The largest side of the all-entities box; srfSize receives that of the
    // surface box, or of the all-entities box when there are no surfaces.
    double GetSize(double& srfSize) const;
    double MaxAbsCoord() const;
    // Enlarges box by the exact boxes of the entities whose blank flag is clear
    // and by the boxes of the coordinate systems.
    void GetVisibleBox(KxgeomBOX& box) const;

    // ---- assembly repair
    // Makes the assemblies one hierarchy: entities that are also members leave the table, parts
    // shared by several top-level assemblies and top-level assemblies with a placement go under
    // one new top-level assembly, members held by several groups move into a common group, empty
    // groups are pruned and mixed groups split. True when anything changed.
    bool RepairAssemblies();
    // Every place of every entity met from the table (a null place per table appearance, the
    // top-level assemblies and groups above each member), with the member groups that have no
    // members, those that mix parts and sub-assemblies, and the placed top-level assemblies.
    void BuildOccurrenceMap(KxoccurrenceMAP& map) const;
    // The members of the first group that every other group also holds, that the map knows and
    // whose group places all lie among the groups.
    std::vector<KxdbTOPent*> CommonMembers(const KxoccurrenceMAP& map,
                                           const std::vector<KxdbINSTgroup*>& groups) const;

    // ---- queries
    bool HasAssembliesP() const;
    int32_t ElementCount() const;
    KxdbTOPent* FindBySourceId(int32_t number) const;
    // Every assembly (table and nested) whose group is g, table order, each before its members.
    void FindInstancesOf(const KxdbINSTgroup* g, std::vector<KxdbINSTANCE*>& out) const;
    // Code 27: any type; codes 16-26 give null. path receives the assemblies
    // above an entity found inside one.
    KxdbTOPent* FindFirstOfType(int32_t code, KxdrawPATH* path) const;
    // counters[16] by type code; solids, open shells, single faces.
    void Statistics(int32_t counters[16], int32_t& solids, int32_t& openShells, int32_t& singleFaces,
                    bool countFaces) const;
    // The drawable pieces, the progress total of the jobs that go face by face (display, printing,
    // writers, measurements): the faces of the bodies, through every assembly occurrence down to
    // the assembly walk limit, one per polygon mesh (its facets with meshFacets) and, when
    // surfaces is set, one per free surface.
    int64_t CountFaces(bool surfaces, bool meshFacets = false) const;

  private:
    KxrPTR<KxdbMODELtoken> token;
    uint32_t displayList = 0;
    Kxwstr name;
    KxlenUNIT unit;
    double sourceUncertainty = 0.0;
    std::unique_ptr<KxnameTABLE> nameTable;
    std::vector<KxrPTR<KxdbTOPent>> groups;
    std::vector<KxrPTR<KxdbTOPent>> drawings;
    std::vector<KxrPTR<KxdbTOPent>> lcsList;
    std::vector<KxrPTR<Kxlayer>> layers;
    std::vector<KxrPTR<KxdimGROUP>> dimGroups;
    KxnamedTABLE layerNames;
    KxnamedTABLE viewNames;
    std::vector<KxrPTR<Kxview>> views;
    std::vector<KxrPTR<Kxview>> userViews;
    KxbasicARRAY<KxdbTOPent*> table{TableGrowStep};
    uint8_t displayEnabled = 1;
    uint8_t closing = 0;
};

// ---------------------------------------------------------------------------
// The current-model holder.

struct KxModelHolder {
    KxdbMODEL* model = nullptr;
    float surfaceQuality = 0.65f;
    float thirdQuality = 0.01f;
    float curveQuality = 0.8f;
    double modelSize = 0.0;
    double surfaceSize = 0.0;
    // The active coordinate system (KxActiveLcs, KxSetActiveLcs), null for the model's own.
    KxdbLCS* activeLcs = nullptr;
    // Faces examined by the recognition pass of the run (KxResetRecogniseCounter starts it over).
    int32_t recogniseCounter = -1;
};

KxModelHolder& KxGetModelHolder();
// Makes the model current (sizes computed from it) and points the foundation's
// model hooks (current unit, entity labels) at it.
void KxResetModelHolder(KxdbMODEL* model);

// ---------------------------------------------------------------------------

using KxdbTOPentFILTER = bool (*)(const KxdbTOPent*);

class KxdbMODELiter
{
  public:
    // filter null: the plain walk over the table's non-null entries.
    explicit KxdbMODELiter(const KxdbMODEL& model, KxdbTOPentFILTER filter = nullptr,
                           int32_t pathGrowStep = 1, int32_t stackGrowStep = 3);
    ~KxdbMODELiter();
    KxdbMODELiter(const KxdbMODELiter&) = delete;
    KxdbMODELiter& operator=(const KxdbMODELiter&) = delete;

    // The walk holds a reference to every assembly it is inside and to the entity last returned,
    // so deleting them from the model while the walk stands on them frees nothing under it. Once
    // the model is destroyed the walk yields nothing more.
    KxdbTOPent* Next();
    void Reset();
    KxdbTOPent* Current() const { return current.get(); }
    // The assemblies above the entity last returned (outermost first).
    const KxdrawPATH& Path() const { return path; }

  private:
    struct Frame {
        KxrPTR<KxdbINSTANCE> instance;
        KxrPTR<KxdbINSTgroup> group; // the member list being walked, as it was when entered
        int32_t next;                // position of the next member to look at
    };
    KxdbTOPent* Return(KxdbTOPent* e);
    int32_t position = -1;
    KxrPTR<KxdbMODELtoken> model; // a walk whose model is gone ends
    KxdbTOPentFILTER filter;
    KxdrawPATH path;
    std::vector<Frame> stack;
    KxrPTR<KxdbTOPent> current;
};
