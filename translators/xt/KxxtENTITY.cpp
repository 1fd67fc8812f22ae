/*
 * Turns the records of an XT stream into typed nodes, each class being described by a constant
 * table of fields. KxxtMakeNode picks the class for a type code, and the node's ReadFields then
 * walks the type's descriptor in stream order and hands the values of known fields to the matching
 * table row. Pointer values are passed to KxxtMODEL::Take during reading, and ResolvePtrs goes
 * over the same slots afterwards, so code that follows a slot's node, such as the half-edge
 * queries, must run after it. A value that breaks a rule throws KxxtIOthrow, which leaves
 * ReadFields once the failing field's name has been noted in the model.
 */
#include "translators/xt/KxxtENTITY.h"

#include "foundation/KxcodeTABLE.h"
#include "foundation/KxvecMATH.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtMODEL.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

using V = const KxxtVALUE&;
using M = KxxtMODEL&;

// One field a class keeps: its schema name, the type letters its values may come in, and what is
// done with value k of the field's n values.
template <class N> struct FIELD {
    // Matched against the schema's own names, so the spelling must be exactly that of the schema;
    // a name the schema lacks simply leaves the member at its initial value.
    const char* name;
    // Each letter is an alternative, tested with strchr against the descriptor's type letter. A
    // field of any other type makes the read fail before one of its values is taken.
    const char* kinds;
    // A plain function pointer, so the rows can use only lambdas without captures, and the tables
    // can be constexpr. It is called once per value, with k running from 0 to n - 1.
    void (*take)(N&, V, int k, int n, M);
};

// These strings also fix which member of the value a row may use: rows with kReal, kVec and
// kInterval take v.r, rows with kChar take v.c, and rows with kInt and kLogical take v.i.
constexpr const char* kPtr = "p";
constexpr const char* kReal = "f";
// Both letters are read the same way here, as three reals in v.r[0] to v.r[2].
constexpr const char* kVec = "vh";
constexpr const char* kChar = "c";
constexpr const char* kLogical = "l";
// The five integer letters all deliver through v.i, so a row need not care which of them the
// schema uses.
constexpr const char* kInt = "dntuw";
constexpr const char* kInterval = "i";

// The throw is caught in ReadWith, which adds the field name and throws on. Being noreturn lets
// functions such as Sense end in a call to it without a return value.
[[noreturn]] void Fail()
{
    throw KxxtIOthrow{};
}

// Copies the three reals with no check at all, so an unset marker in the file ends up in the node
// as it stands.
KxxtVEC Vec(V v)
{
    return {v.r[0], v.r[1], v.r[2]};
}

// A vector that must be of unit length (within a half).
KxxtVEC Unit(V v)
{
    // This is the squared length, so the tolerance of a half applies to the square. A length of
    // 1.2 gives 1.44 and passes, while 1.3 gives 1.69 and fails; the accepted lengths run from
    // about 0.71 to 1.22.
    const double r = v.r[0] * v.r[0] + v.r[1] * v.r[1] + v.r[2] * v.r[2];
    // Written as a negated test so that a NaN component, for which each comparison is false, fails
    // too.
    if (!(std::abs(r - 1.0) <= 0.5))
        Fail();
    // The vector is kept as read and not scaled to length one, so users of the node get the file's
    // own, possibly slightly off, length.
    return Vec(v);
}

// Maps a sense character to 0 for '+' and 1 for '-'. A '?' also counts as 1, and any other
// character fails the read.
int Sense(V v)
{
    if (v.c == '+')
        return 0;
    if (v.c == '-' || v.c == '?')
        return 1;
    Fail();
}

// Checks an integer against limits that are both inclusive. The test comes before the narrowing
// cast, so a value too large for an int fails instead of wrapping into the range.
int Ranged(V v, int lo, int hi)
{
    if (v.i < lo || v.i > hi)
        Fail();
    return static_cast<int>(v.i);
}

// An optional x axis: the unset marker leaves it absent (NaN until the class supplies it).
void OptionalAxis(KxxtVEC& x, V v, bool unit)
{
    // Only the first component is compared, and exactly, as the marker is a fixed value. Returning
    // here leaves x untouched, which is why BeginAbsent must have run before the fields are read.
    if (v.r[0] == kXtUnsetReal)
        return;
    // Only the sphere passes false for unit, so its x axis may have any length.
    x = unit ? Unit(v) : Vec(v);
}

// Marks an axis as not yet given. It must run before ReadWith, since SupplyAxis later looks for
// this mark to tell whether the file brought an axis.
void BeginAbsent(KxxtVEC& x)
{
    // The NaN in the first component is the whole mark; the two zeros are never tested.
    x = {std::nan(""), 0, 0};
}

// Fills in an axis still marked absent, whether the file gave the unset marker or its schema has
// no x_axis field. It runs after all fields are read, because the axis or normal it starts from
// may come later in the record than x_axis.
void SupplyAxis(KxxtVEC& x, const KxxtVEC& from)
{
    if (std::isnan(x[0]))
        KxPerpendicularVec(from.data(), x.data());
}

// Reads one record in the order of the descriptor, not of the table, so the order of table rows
// has no effect. Fields the table does not know are read and dropped, and table rows the schema
// does not know are never called. The table comes in as an array reference so that its size S is
// deduced.
template <class N, size_t S>
void ReadWith(N& node, const FIELD<N> (&table)[S], KxxtLN& ln, const KxpsTYPEdesc& d, int32_t length, M m)
{
    // The result runs parallel to the table: known[j] is the schema's index for the name in
    // table[j]. Comparing indices below spares a string comparison for each field of each record.
    const std::vector<int16_t>& known =
        m.Schema().Indices(&table, S, [&](size_t k) { return table[k].name; });
    // One value object serves the whole record and is refilled by each read, so a row must copy
    // what it wants to keep and not hold on to the reference.
    KxxtVALUE v;
    for (size_t p = 0; p < d.fields.size(); ++p) {
        const KxpsFIELDdesc& f = d.fields[p];
        // Such a field has no data in the stream; reading it would take the values of the next
        // field and shift the rest of the record.
        if (!f.transmitted)
            continue;
        // The count can depend on the record length, which is how fields of variable size get
        // theirs. When it is zero the loop below does not run and the row is never called, so the
        // member keeps its initial value.
        const int32_t n = d.FieldCount(p, length);
        const FIELD<N>* take = nullptr;
        // A field with a negative name index skips the search altogether. Without that test it
        // could match a row whose own index is negative.
        for (size_t j = 0; j < S && f.nameIndex >= 0; ++j)
            if (known[j] == f.nameIndex) {
                // Stays null when no row matches, and the field's values are then read only to get
                // past them.
                take = &table[j];
                break;
            }
        // Covers both the read and the row's own checks, so a broken value and a refused value are
        // reported against the same field name.
        try {
            // A field the class knows comes in the kind it expects, else the file is not understood.
            if (take && std::strchr(take->kinds, f.type) == nullptr)
                Fail();
            for (int32_t k = 0; k < n; ++k) {
                // The read happens even when no row wants the value, as the stream must move past
                // it for the next field to start at the right place.
                ln.ReadValue(f, d.code, v);
                if (take)
                    take->take(node, v, k, n, m);
                // One read value here stands for nine elements of the array, so the count moves on
                // by eight more besides the loop's own step. With n = 12 and the escape met at k =
                // 2, the next k is 11 and one more character is read. The row in kCharValues adds
                // nine blanks for it, which keeps text and count in step.
                if (v.nine && d.code == 84 && f.type == 'c' && n > 1)
                    k += 8;
            }
        } catch (const KxxtIOthrow&) {
            // Noted here because the field is known only at this level. The exception is thrown
            // on, so the record still counts as failed for the caller, and the node may be left
            // half filled.
            m.NoteFailedField(m.Schema().NameAt(f.nameIndex));
            throw;
        }
    }
}

// ---- topology ----------------------------------------------------------------------------------

constexpr FIELD<KxxtASSEMBLY> kAssembly[] = {
    {"attributes_features", kPtr,
     [](KxxtASSEMBLY& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
    {"sub_instance", kPtr,
     [](KxxtASSEMBLY& n, V v, int, int, M m) { m.Take(n.subInstance, v, KxxtTO::Instance); }},
    {"surface", kPtr, [](KxxtASSEMBLY& n, V v, int, int, M m) { m.Take(n.surface, v, KxxtTO::Surface); }},
    {"curve", kPtr, [](KxxtASSEMBLY& n, V v, int, int, M m) { m.Take(n.curve, v, KxxtTO::Curve); }},
    {"point", kPtr, [](KxxtASSEMBLY& n, V v, int, int, M m) { m.Take(n.point, v, KxxtTO::Point); }},
};

// The KxxtTO value given to Take in a row must be the same one that the class's ResolvePtrs gives
// to Resolve for that member. The two lists are kept by hand, so a change to one needs the same
// change in the other.
constexpr FIELD<KxxtINSTANCE> kInstance[] = {
    {"attributes_features", kPtr,
     [](KxxtINSTANCE& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
    {"node_id", kInt, [](KxxtINSTANCE& n, V v, int, int, M) { n.nodeId = static_cast<int32_t>(v.i); }},
    {"part", kPtr, [](KxxtINSTANCE& n, V v, int, int, M m) { m.Take(n.part, v, KxxtTO::Part); }},
    {"transform", kPtr, [](KxxtINSTANCE& n, V v, int, int, M m) { m.Take(n.transform, v, KxxtTO::Xform); }},
    {"next_in_part", kPtr,
     [](KxxtINSTANCE& n, V v, int, int, M m) { m.Take(n.nextInPart, v, KxxtTO::Instance); }},
};

// The shell, surface, curve and point rows hold only one pointer each; further items of a list are
// reached through the next pointers of nodes that have them, such as shells and regions.
constexpr FIELD<KxxtBODY> kBody[] = {
    {"attributes_features", kPtr,
     [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
    {"body_type", kInt,
     [](KxxtBODY& n, V v, int, int, M) {
         // The accepted values have a gap, 4 and 5 being refused, so Ranged cannot be used here.
         if (v.i != 1 && v.i != 2 && v.i != 3 && v.i != 6)
             Fail();
         n.bodyType = static_cast<int>(v.i);
     }},
    {"region", kPtr, [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.region, v, KxxtTO::Region); }},
    {"shell", kPtr, [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.shell, v, KxxtTO::Shell); }},
    {"surface", kPtr, [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.surface, v, KxxtTO::Surface); }},
    {"curve", kPtr, [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.curve, v, KxxtTO::Curve); }},
    {"point", kPtr, [](KxxtBODY& n, V v, int, int, M m) { m.Take(n.point, v, KxxtTO::Point); }},
};

constexpr FIELD<KxxtREGION> kRegion[] = {
    {"next", kPtr, [](KxxtREGION& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Region); }},
    {"shell", kPtr, [](KxxtREGION& n, V v, int, int, M m) { m.Take(n.shell, v, KxxtTO::Shell); }},
    {"type", kChar,
     [](KxxtREGION& n, V v, int, int, M) {
         // Exactly two letters are accepted, and an unset '?' fails as well, unlike in Sense.
         if (v.c != 'S' && v.c != 'V')
             Fail();
         n.type = v.c;
     }},
};

// A shell can lead to faces, edges and a vertex side by side; a reader of the node must look at
// all three, as nothing here makes them exclude each other.
constexpr FIELD<KxxtSHELL> kShell[] = {
    {"face", kPtr, [](KxxtSHELL& n, V v, int, int, M m) { m.Take(n.face, v, KxxtTO::Face); }},
    {"next", kPtr, [](KxxtSHELL& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Shell); }},
    {"edge", kPtr, [](KxxtSHELL& n, V v, int, int, M m) { m.Take(n.edge, v, KxxtTO::Edge); }},
    {"vertex", kPtr, [](KxxtSHELL& n, V v, int, int, M m) { m.Take(n.vertex, v, KxxtTO::Vertex); }},
};

// The face has its own sense next to that of the surface it points to, so both characters take
// part in the direction of the face.
constexpr FIELD<KxxtFACE> kFace[] = {
    {"attributes_features", kPtr,
     [](KxxtFACE& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
    {"node_id", kInt, [](KxxtFACE& n, V v, int, int, M) { n.nodeId = static_cast<int32_t>(v.i); }},
    {"next", kPtr, [](KxxtFACE& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Face); }},
    {"loop", kPtr, [](KxxtFACE& n, V v, int, int, M m) { m.Take(n.loop, v, KxxtTO::Loop); }},
    {"surface", kPtr, [](KxxtFACE& n, V v, int, int, M m) { m.Take(n.surface, v, KxxtTO::Surface); }},
    {"sense", kChar, [](KxxtFACE& n, V v, int, int, M) { n.sense = Sense(v); }},
};

// A loop holds just one half-edge of its ring; the others are found by following forward from it,
// as HalfedgeCount does.
constexpr FIELD<KxxtLOOP> kLoop[] = {
    {"halfedge", kPtr, [](KxxtLOOP& n, V v, int, int, M m) { m.Take(n.halfedge, v, KxxtTO::Halfedge); }},
    {"next", kPtr, [](KxxtLOOP& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Loop); }},
};

// The tolerance is stored unchecked, so an unset marker or a negative number from the file is
// still in the node and has to be handled where it is used.
constexpr FIELD<KxxtEDGE> kEdge[] = {
    {"attributes_features", kPtr,
     [](KxxtEDGE& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
    {"tolerance", kReal, [](KxxtEDGE& n, V v, int, int, M) { n.tolerance = v.r[0]; }},
    {"halfedge", kPtr, [](KxxtEDGE& n, V v, int, int, M m) { m.Take(n.halfedge, v, KxxtTO::Halfedge); }},
    {"curve", kPtr, [](KxxtEDGE& n, V v, int, int, M m) { m.Take(n.curve, v, KxxtTO::Curve); }},
    {"next", kPtr, [](KxxtEDGE& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Edge); }},
};

// The half-edge carries the links that the queries further down follow: forward for the ring of a
// loop, and other with vertex for the two ends of an edge.
constexpr FIELD<KxxtHEDGE> kHalfedge[] = {
    {"forward", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.forward, v, KxxtTO::Halfedge); }},
    {"backward", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.backward, v, KxxtTO::Halfedge); }},
    {"vertex", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.vertex, v, KxxtTO::Vertex); }},
    {"other", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.other, v, KxxtTO::Halfedge); }},
    {"edge", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.edge, v, KxxtTO::Edge); }},
    {"curve", kPtr, [](KxxtHEDGE& n, V v, int, int, M m) { m.Take(n.curve, v, KxxtTO::Curve); }},
    {"sense", kChar, [](KxxtHEDGE& n, V v, int, int, M) { n.sense = Sense(v); }},
};

// The next pointer chains vertices, while halfedge gives a single entry into the half-edges;
// neither replaces the other.
constexpr FIELD<KxxtVERTEX> kVertex[] = {
    {"halfedge", kPtr, [](KxxtVERTEX& n, V v, int, int, M m) { m.Take(n.halfedge, v, KxxtTO::Halfedge); }},
    {"point", kPtr, [](KxxtVERTEX& n, V v, int, int, M m) { m.Take(n.point, v, KxxtTO::Point); }},
    {"next", kPtr, [](KxxtVERTEX& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Vertex); }},
    {"attributes_features", kPtr,
     [](KxxtVERTEX& n, V v, int, int, M m) { m.Take(n.attributes, v, KxxtTO::Attribute); }},
};

// The point is stored unchecked through Vec, so range limits on coordinates, if wanted, belong in
// later code.
constexpr FIELD<KxxtPOINT> kPoint[] = {
    {"pvec", kVec, [](KxxtPOINT& n, V v, int, int, M) { n.pvec = Vec(v); }},
};

constexpr FIELD<KxxtXFORM> kXform[] = {
    {"rotation_matrix", kReal,
     [](KxxtXFORM& n, V v, int k, int, M) {
         // The matrix has nine slots, filled in file order. Further values are still read by
         // ReadWith but dropped here, which keeps the index inside the array.
         if (k < 9)
             n.rotation[static_cast<size_t>(k)] = v.r[0];
     }},
    {"translation_vector", kVec, [](KxxtXFORM& n, V v, int, int, M) { n.translation = Vec(v); }},
    {"scale", kReal, [](KxxtXFORM& n, V v, int, int, M) { n.scale = v.r[0]; }},
    {"flag", kInt, [](KxxtXFORM& n, V v, int, int, M) { n.flag = Ranged(v, 0, 64); }},
};

// ---- analytic geometry -------------------------------------------------------------------------

constexpr FIELD<KxxtLINE> kLine[] = {
    {"sense", kChar, [](KxxtLINE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"pvec", kVec, [](KxxtLINE& n, V v, int, int, M) { n.pvec = Vec(v); }},
    {"direction", kVec, [](KxxtLINE& n, V v, int, int, M) { n.direction = Unit(v); }},
};

// The x axis is the only optional field; its row may leave it absent, and the ReadFields made by
// KX_XT_READ_AXIS then supplies one from the normal.
constexpr FIELD<KxxtCIRCLE> kCircle[] = {
    {"sense", kChar, [](KxxtCIRCLE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"centre", kVec, [](KxxtCIRCLE& n, V v, int, int, M) { n.centre = Vec(v); }},
    {"normal", kVec, [](KxxtCIRCLE& n, V v, int, int, M) { n.normal = Unit(v); }},
    {"x_axis", kVec, [](KxxtCIRCLE& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
    {"radius", kReal,
     [](KxxtCIRCLE& n, V v, int, int, M) {
         // The negated test refuses zero, negative numbers and NaN at once; a plain v.r[0] <= 0
         // would let NaN through.
         if (!(v.r[0] > 0))
             Fail();
         n.radius = v.r[0];
     }},
};

// Each radius is checked on its own, so the node gives no promise that the major one is the
// larger.
constexpr FIELD<KxxtELLIPSE> kEllipse[] = {
    {"sense", kChar, [](KxxtELLIPSE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"centre", kVec, [](KxxtELLIPSE& n, V v, int, int, M) { n.centre = Vec(v); }},
    {"normal", kVec, [](KxxtELLIPSE& n, V v, int, int, M) { n.normal = Unit(v); }},
    {"x_axis", kVec, [](KxxtELLIPSE& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
    {"major_radius", kReal,
     [](KxxtELLIPSE& n, V v, int, int, M) {
         // As for the circle's radius, the form of the test also refuses NaN.
         if (!(v.r[0] > 0))
             Fail();
         n.majorRadius = v.r[0];
     }},
    {"minor_radius", kReal,
     [](KxxtELLIPSE& n, V v, int, int, M) {
         if (!(v.r[0] > 0))
             Fail();
         n.minorRadius = v.r[0];
     }},
};

// The x axis is tested for length but not for being perpendicular to the normal. Only an axis
// supplied by SupplyAxis is made from the normal.
constexpr FIELD<KxxtPLANE> kPlane[] = {
    {"sense", kChar, [](KxxtPLANE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"pvec", kVec, [](KxxtPLANE& n, V v, int, int, M) { n.pvec = Vec(v); }},
    {"normal", kVec, [](KxxtPLANE& n, V v, int, int, M) { n.normal = Unit(v); }},
    {"x_axis", kVec, [](KxxtPLANE& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
};

// The axis must be near unit length because SupplyAxis may derive the x axis from it after the
// read.
constexpr FIELD<KxxtCYLINDER> kCylinder[] = {
    {"sense", kChar, [](KxxtCYLINDER& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"pvec", kVec, [](KxxtCYLINDER& n, V v, int, int, M) { n.pvec = Vec(v); }},
    {"axis", kVec, [](KxxtCYLINDER& n, V v, int, int, M) { n.axis = Unit(v); }},
    {"radius", kReal,
     [](KxxtCYLINDER& n, V v, int, int, M) {
         // Zero is refused here, whereas the cone accepts it.
         if (!(v.r[0] > 0))
             Fail();
         n.radius = v.r[0];
     }},
    {"x_axis", kVec, [](KxxtCYLINDER& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
};

// The half angle is kept as its sine and cosine, which are checked against each other when the
// cosine arrives. The sine must therefore come before the cosine in the type's field order; the
// order of the rows in this table plays no part in that.
constexpr FIELD<KxxtCONE> kCone[] = {
    {"sense", kChar, [](KxxtCONE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"pvec", kVec, [](KxxtCONE& n, V v, int, int, M) { n.pvec = Vec(v); }},
    {"axis", kVec, [](KxxtCONE& n, V v, int, int, M) { n.axis = Unit(v); }},
    {"radius", kReal,
     [](KxxtCONE& n, V v, int, int, M) {
         // Zero is allowed, since a cone's radius can vanish at pvec when that point is the tip.
         if (!(v.r[0] >= 0))
             Fail();
         n.radius = v.r[0];
     }},
    {"sin_half_angle", kReal,
     [](KxxtCONE& n, V v, int, int, M) {
         // Both ends are allowed. The test also refuses NaN, which would otherwise spoil the check
         // made with the cosine.
         if (!(v.r[0] >= 0 && v.r[0] <= 1))
             Fail();
         n.sinHalfAngle = v.r[0];
     }},
    {"cos_half_angle", kReal,
     [](KxxtCONE& n, V v, int, int, M) {
         const double c = v.r[0];
         // Besides the range, the two must satisfy sin² + cos² = 1 within 1e-9. A sine of 0.6 with
         // a cosine of 0.8 gives 0.36 + 0.64 and passes; a cosine of 0.81 gives 1.0161 and fails.
         // Here too NaN ends in failure.
         if (!(c >= 0 && c <= 1) || !(std::abs(n.sinHalfAngle * n.sinHalfAngle + c * c - 1.0) <= 1e-9))
             Fail();
         n.cosHalfAngle = c;
     }},
    {"x_axis", kVec, [](KxxtCONE& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
};

// Unlike the other surfaces with an axis, the sphere takes its axis and x axis without a length
// test, so users of the node cannot count on unit vectors.
constexpr FIELD<KxxtSPHERE> kSphere[] = {
    {"sense", kChar, [](KxxtSPHERE& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"centre", kVec, [](KxxtSPHERE& n, V v, int, int, M) { n.centre = Vec(v); }},
    {"axis", kVec, [](KxxtSPHERE& n, V v, int, int, M) { n.axis = Vec(v); }},
    {"x_axis", kVec, [](KxxtSPHERE& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, false); }},
    {"radius", kReal,
     [](KxxtSPHERE& n, V v, int, int, M) {
         if (!(v.r[0] > 0))
             Fail();
         n.radius = v.r[0];
     }},
};

// The major radius is stored without a sign check, so it may be zero or negative, while the minor
// one must not be negative. Code that needs a positive size should use SizeScale and not the major
// radius.
constexpr FIELD<KxxtTORUS> kTorus[] = {
    {"sense", kChar, [](KxxtTORUS& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"centre", kVec, [](KxxtTORUS& n, V v, int, int, M) { n.centre = Vec(v); }},
    {"axis", kVec, [](KxxtTORUS& n, V v, int, int, M) { n.axis = Unit(v); }},
    {"x_axis", kVec, [](KxxtTORUS& n, V v, int, int, M) { OptionalAxis(n.xAxis, v, true); }},
    {"major_radius", kReal, [](KxxtTORUS& n, V v, int, int, M) { n.majorRadius = v.r[0]; }},
    {"minor_radius", kReal,
     [](KxxtTORUS& n, V v, int, int, M) {
         // Zero passes and NaN does not.
         if (!(v.r[0] >= 0))
             Fail();
         n.minorRadius = v.r[0];
     }},
};

// ---- procedural geometry -----------------------------------------------------------------------

constexpr FIELD<KxxtOFFSET> kOffset[] = {
    {"sense", kChar, [](KxxtOFFSET& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"surface", kPtr, [](KxxtOFFSET& n, V v, int, int, M m) { m.Take(n.surface, v, KxxtTO::Surface); }},
    {"offset", kReal, [](KxxtOFFSET& n, V v, int, int, M) { n.offset = v.r[0]; }},
};

// The sweep is a direction only and must be near unit length, so it says nothing about how far the
// section is swept.
constexpr FIELD<KxxtSWEPT> kSwept[] = {
    {"sense", kChar, [](KxxtSWEPT& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"section", kPtr, [](KxxtSWEPT& n, V v, int, int, M m) { m.Take(n.section, v, KxxtTO::Curve); }},
    {"sweep", kVec, [](KxxtSWEPT& n, V v, int, int, M) { n.sweep = Unit(v); }},
};

// The x axis here is taken plainly, with no default supplied, and the two ends and their
// parameters are unchecked. An unset marker in these fields therefore stays in the node for the
// user of the surface to recognise.
constexpr FIELD<KxxtSPUN> kSpun[] = {
    {"sense", kChar, [](KxxtSPUN& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"profile", kPtr, [](KxxtSPUN& n, V v, int, int, M m) { m.Take(n.profile, v, KxxtTO::Curve); }},
    {"base", kVec, [](KxxtSPUN& n, V v, int, int, M) { n.base = Vec(v); }},
    {"axis", kVec, [](KxxtSPUN& n, V v, int, int, M) { n.axis = Unit(v); }},
    {"start", kVec, [](KxxtSPUN& n, V v, int, int, M) { n.start = Vec(v); }},
    {"end", kVec, [](KxxtSPUN& n, V v, int, int, M) { n.end = Vec(v); }},
    {"start_param", kReal, [](KxxtSPUN& n, V v, int, int, M) { n.startParam = v.r[0]; }},
    {"end_param", kReal, [](KxxtSPUN& n, V v, int, int, M) { n.endParam = v.r[0]; }},
    {"x_axis", kVec, [](KxxtSPUN& n, V v, int, int, M) { n.xAxis = Vec(v); }},
};

constexpr FIELD<KxxtBLENDedge> kBlendEdge[] = {
    {"sense", kChar, [](KxxtBLENDedge& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"blend_type", kChar,
     [](KxxtBLENDedge& n, V v, int, int, M) {
         // Only these two letters are accepted; any other, '?' included, fails the read.
         if (v.c != 'R' && v.c != 'E')
             Fail();
         n.blendType = v.c;
     }},
    {"surface", kPtr,
     [](KxxtBLENDedge& n, V v, int k, int, M m) {
         // There are two slots, one for each adjoining surface, and the file's order decides which
         // is which. Later values are read but not kept.
         if (k < 2)
             m.Take(n.surface[static_cast<size_t>(k)], v, KxxtTO::Surface);
     }},
    {"spine", kPtr, [](KxxtBLENDedge& n, V v, int, int, M m) { m.Take(n.spine, v, KxxtTO::Curve); }},
    {"range", kReal,
     [](KxxtBLENDedge& n, V v, int k, int, M) {
         // Keeps the first two reals in file order, with their signs and without a check; the
         // guard keeps k inside the pair.
         if (k < 2)
             n.range[static_cast<size_t>(k)] = v.r[0];
     }},
    {"start", kPtr, [](KxxtBLENDedge& n, V v, int, int, M m) { m.Take(n.start, v, KxxtTO::Limit); }},
    {"end", kPtr, [](KxxtBLENDedge& n, V v, int, int, M m) { m.Take(n.end, v, KxxtTO::Limit); }},
};

// The blend is asked for as BlendEdge, which is narrower than Surface: a pointer to another kind
// of surface, even another blend bound, does not fit. The boundary number is not checked against a
// range.
constexpr FIELD<KxxtBLENDbound> kBlendBound[] = {
    {"sense", kChar, [](KxxtBLENDbound& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"boundary", kInt, [](KxxtBLENDbound& n, V v, int, int, M) { n.boundary = static_cast<int>(v.i); }},
    {"blend", kPtr, [](KxxtBLENDbound& n, V v, int, int, M m) { m.Take(n.blend, v, KxxtTO::BlendEdge); }},
};

// The curve is held by its two surfaces together with a chart of points and a limit at each end,
// all of them separate nodes that are in place only after ResolvePtrs.
constexpr FIELD<KxxtINTSECT> kIntersection[] = {
    {"sense", kChar, [](KxxtINTSECT& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"surface", kPtr,
     [](KxxtINTSECT& n, V v, int k, int, M m) {
         // The same two-slot guard as in kBlendEdge: values from k = 2 on are passed over.
         if (k < 2)
             m.Take(n.surface[static_cast<size_t>(k)], v, KxxtTO::Surface);
     }},
    {"chart", kPtr, [](KxxtINTSECT& n, V v, int, int, M m) { m.Take(n.chart, v, KxxtTO::Chart); }},
    {"start", kPtr, [](KxxtINTSECT& n, V v, int, int, M m) { m.Take(n.start, v, KxxtTO::Limit); }},
    {"end", kPtr, [](KxxtINTSECT& n, V v, int, int, M m) { m.Take(n.end, v, KxxtTO::Limit); }},
};

// Each end is given twice, as a point and as a parameter of the basis curve. The two are stored as
// read and not compared, so they may differ slightly.
constexpr FIELD<KxxtTRIMcrv> kTrimmed[] = {
    {"sense", kChar, [](KxxtTRIMcrv& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"basis_curve", kPtr, [](KxxtTRIMcrv& n, V v, int, int, M m) { m.Take(n.basisCurve, v, KxxtTO::Curve); }},
    {"point_1", kVec, [](KxxtTRIMcrv& n, V v, int, int, M) { n.point1 = Vec(v); }},
    {"point_2", kVec, [](KxxtTRIMcrv& n, V v, int, int, M) { n.point2 = Vec(v); }},
    {"parm_1", kReal, [](KxxtTRIMcrv& n, V v, int, int, M) { n.parm1 = v.r[0]; }},
    {"parm_2", kReal, [](KxxtTRIMcrv& n, V v, int, int, M) { n.parm2 = v.r[0]; }},
};

// The curve is asked for as Bcurve and not as Curve, so a line or circle in that place does not
// fit.
constexpr FIELD<KxxtSPcrv> kSpCurve[] = {
    {"sense", kChar, [](KxxtSPcrv& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"surface", kPtr, [](KxxtSPcrv& n, V v, int, int, M m) { m.Take(n.surface, v, KxxtTO::Surface); }},
    {"b_curve", kPtr, [](KxxtSPcrv& n, V v, int, int, M m) { m.Take(n.bCurve, v, KxxtTO::Bcurve); }},
};

// This node only adds a sense; the degree, knots and vertices live in the NurbsCurve node behind
// the pointer, which can thus be read before or after it.
constexpr FIELD<KxxtBcrv> kBcurve[] = {
    {"sense", kChar, [](KxxtBcrv& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"nurbs", kPtr, [](KxxtBcrv& n, V v, int, int, M m) { m.Take(n.nurbs, v, KxxtTO::NurbsCurve); }},
};

// Built like kBcurve, but it points to the BsplineCurve family, whose nodes have an order and a
// knot vector in place of a degree with knots and multiplicities.
constexpr FIELD<KxxtCPC> kCpc[] = {
    {"sense", kChar, [](KxxtCPC& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"bspline", kPtr, [](KxxtCPC& n, V v, int, int, M m) { m.Take(n.bspline, v, KxxtTO::BsplineCurve); }},
};

// The shape comes from nurbs alone; data leads to the extra parameter intervals described by
// kSurfaceData.
constexpr FIELD<KxxtBsurf> kBsurface[] = {
    {"sense", kChar, [](KxxtBsurf& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"nurbs", kPtr, [](KxxtBsurf& n, V v, int, int, M m) { m.Take(n.nurbs, v, KxxtTO::NurbsSurface); }},
    {"data", kPtr, [](KxxtBsurf& n, V v, int, int, M m) { m.Take(n.data, v, KxxtTO::SurfaceData); }},
};

// The surface counterpart of kCpc, leading to a BsplineSurface node.
constexpr FIELD<KxxtCPS> kCps[] = {
    {"sense", kChar, [](KxxtCPS& n, V v, int, int, M) { n.sense = Sense(v); }},
    {"bspline", kPtr, [](KxxtCPS& n, V v, int, int, M m) { m.Take(n.bspline, v, KxxtTO::BsplineSurface); }},
};

// ---- support nodes -----------------------------------------------------------------------------

constexpr FIELD<KxxtCHART> kChart[] = {
    {"base_parameter", kReal,
     [](KxxtCHART& n, V v, int, int, M) { n.baseParameter = v.r[0] == kXtUnsetReal ? 0.0 : v.r[0]; }},
    {"base_scale", kReal,
     [](KxxtCHART& n, V v, int, int, M) { n.baseScale = v.r[0] == kXtUnsetReal ? 1.0 : v.r[0]; }},
    {"hvec", kVec,
     [](KxxtCHART& n, V v, int k, int count, M) {
         // Makes room for the whole array on its first value. Each point takes three doubles, so a
         // count of 4 reserves 12.
         if (k == 0)
             n.points.reserve(n.points.size() + 3 * static_cast<size_t>(count));
         // The points lie flat in one array, with point j starting at index 3 * j. Only the three
         // coordinates are kept, even if the value read carried more.
         n.points.insert(n.points.end(), v.r, v.r + 3);
     }},
    {"chordal_error", kReal, [](KxxtCHART& n, V v, int, int, M) { n.chordalError = v.r[0]; }},
    {"angular_error", kReal, [](KxxtCHART& n, V v, int, int, M) { n.angularError = v.r[0]; }},
};

constexpr FIELD<KxxtLIMIT> kLimit[] = {
    {"type", kChar,
     [](KxxtLIMIT& n, V v, int, int, M) {
         // Four letters are accepted and none is a default, so a limit without a proper type fails
         // the read.
         if (v.c != 'B' && v.c != 'H' && v.c != 'L' && v.c != 'T')
             Fail();
         n.type = v.c;
     }},
    {"hvec", kVec,
     [](KxxtLIMIT& n, V v, int k, int, M) {
         // At most two vectors are kept. The count follows the last one stored: one vector gives
         // 1, and five vectors in the file still give 2.
         if (k < 2) {
             n.hvec[static_cast<size_t>(k)] = Vec(v);
             n.hvecCount = k + 1;
         }
     }},
};

// Degree and the counts of vertices and knots are stored without limits. They describe arrays held
// in other nodes, so they can be compared with the real sizes only after ResolvePtrs, and must be
// before they are used as bounds. The logical fields treat any number but zero as true.
constexpr FIELD<KxxtNURBScrv> kNurbsCurve[] = {
    {"degree", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.degree = static_cast<int>(v.i); }},
    {"n_vertices", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.nVertices = static_cast<int>(v.i); }},
    {"vertex_dim", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.vertexDim = Ranged(v, 2, 4); }},
    {"n_knots", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.nKnots = static_cast<int>(v.i); }},
    {"knot_type", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.knotType = Ranged(v, 1, 6); }},
    {"periodic", kLogical, [](KxxtNURBScrv& n, V v, int, int, M) { n.periodic = v.i != 0; }},
    {"closed", kLogical, [](KxxtNURBScrv& n, V v, int, int, M) { n.closed = v.i != 0; }},
    {"rational", kLogical, [](KxxtNURBScrv& n, V v, int, int, M) { n.rational = v.i != 0; }},
    {"curve_form", kInt, [](KxxtNURBScrv& n, V v, int, int, M) { n.curveForm = Ranged(v, 1, 10); }},
    {"bspline_vertices", kPtr,
     [](KxxtNURBScrv& n, V v, int, int, M m) { m.Take(n.vertices, v, KxxtTO::Bvertices); }},
    {"knot_mult", kPtr, [](KxxtNURBScrv& n, V v, int, int, M m) { m.Take(n.knotMult, v, KxxtTO::KnotMult); }},
    {"knots", kPtr, [](KxxtNURBScrv& n, V v, int, int, M m) { m.Take(n.knots, v, KxxtTO::KnotSet); }},
};

// The degrees are limited to 1 to 20 in both directions, but the vertex and knot counts are not
// limited here. The dimension starts at 3, while a curve may also have vertices of dimension 2.
constexpr FIELD<KxxtNURBSsrf> kNurbsSurface[] = {
    {"u_periodic", kLogical, [](KxxtNURBSsrf& n, V v, int, int, M) { n.uPeriodic = v.i != 0; }},
    {"v_periodic", kLogical, [](KxxtNURBSsrf& n, V v, int, int, M) { n.vPeriodic = v.i != 0; }},
    {"u_degree", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.uDegree = Ranged(v, 1, 20); }},
    {"v_degree", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.vDegree = Ranged(v, 1, 20); }},
    {"n_u_vertices", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.nUVertices = static_cast<int>(v.i); }},
    {"n_v_vertices", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.nVVertices = static_cast<int>(v.i); }},
    {"u_knot_type", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.uKnotType = Ranged(v, 1, 6); }},
    {"v_knot_type", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.vKnotType = Ranged(v, 1, 6); }},
    {"n_u_knots", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.nUKnots = static_cast<int>(v.i); }},
    {"n_v_knots", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.nVKnots = static_cast<int>(v.i); }},
    {"rational", kLogical, [](KxxtNURBSsrf& n, V v, int, int, M) { n.rational = v.i != 0; }},
    {"u_closed", kLogical, [](KxxtNURBSsrf& n, V v, int, int, M) { n.uClosed = v.i != 0; }},
    {"v_closed", kLogical, [](KxxtNURBSsrf& n, V v, int, int, M) { n.vClosed = v.i != 0; }},
    {"surface_form", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.surfaceForm = Ranged(v, 1, 20); }},
    {"vertex_dim", kInt, [](KxxtNURBSsrf& n, V v, int, int, M) { n.vertexDim = Ranged(v, 3, 4); }},
    {"bspline_vertices", kPtr,
     [](KxxtNURBSsrf& n, V v, int, int, M m) { m.Take(n.vertices, v, KxxtTO::Bvertices); }},
    {"u_knot_mult", kPtr,
     [](KxxtNURBSsrf& n, V v, int, int, M m) { m.Take(n.uKnotMult, v, KxxtTO::KnotMult); }},
    {"v_knot_mult", kPtr,
     [](KxxtNURBSsrf& n, V v, int, int, M m) { m.Take(n.vKnotMult, v, KxxtTO::KnotMult); }},
    {"u_knots", kPtr, [](KxxtNURBSsrf& n, V v, int, int, M m) { m.Take(n.uKnots, v, KxxtTO::KnotSet); }},
    {"v_knots", kPtr, [](KxxtNURBSsrf& n, V v, int, int, M m) { m.Take(n.vKnots, v, KxxtTO::KnotSet); }},
};

// The four intervals share one array and the four end characters another, so the slot numbers used
// in these rows are what tells them apart. The end characters are kept unchecked.
constexpr FIELD<KxxtSURFACEdata> kSurfaceData[] = {
    {"original_uint", kInterval,
     [](KxxtSURFACEdata& n, V v, int, int, M) {
         // Slots 0 and 1 are the original u and v intervals, and slots 2 and 3 the extended ones.
         // The two reals are stored in file order, with no test that the first is the smaller.
         n.intervals[0] = {v.r[0], v.r[1]};
     }},
    {"original_vint", kInterval,
     [](KxxtSURFACEdata& n, V v, int, int, M) {
         n.intervals[1] = {v.r[0], v.r[1]};
     }},
    {"extended_uint", kInterval,
     [](KxxtSURFACEdata& n, V v, int, int, M) {
         // The extended pair starts here, so the extended interval of a direction sits two slots
         // after its original one.
         n.intervals[2] = {v.r[0], v.r[1]};
     }},
    {"extended_vint", kInterval,
     [](KxxtSURFACEdata& n, V v, int, int, M) {
         n.intervals[3] = {v.r[0], v.r[1]};
     }},
    {"original_u_start", kChar, [](KxxtSURFACEdata& n, V v, int, int, M) { n.originalEnds[0] = v.c; }},
    {"original_u_end", kChar, [](KxxtSURFACEdata& n, V v, int, int, M) { n.originalEnds[1] = v.c; }},
    {"original_v_start", kChar, [](KxxtSURFACEdata& n, V v, int, int, M) { n.originalEnds[2] = v.c; }},
    {"original_v_end", kChar, [](KxxtSURFACEdata& n, V v, int, int, M) { n.originalEnds[3] = v.c; }},
};

// Appends one real to the vector named by Member. As the member is a template argument and not a
// captured variable, each instance is an ordinary function whose address fits the take pointer.
template <class N, class T, std::vector<T> N::*Member> void AppendReal(N& n, V v, int k, int count, M)
{
    // The reserve on the first value avoids repeated regrowth for long arrays. It counts from the
    // present size, so values already there are kept.
    if (k == 0)
        (n.*Member).reserve((n.*Member).size() + static_cast<size_t>(count));
    (n.*Member).push_back(static_cast<T>(v.r[0]));
}

// The integer twin of AppendReal. The cast to T has no range check, so a value outside T's range
// is changed silently.
template <class N, class T, std::vector<T> N::*Member> void AppendInt(N& n, V v, int k, int count, M)
{
    // Room is made once, before the first value of the field is appended.
    if (k == 0)
        (n.*Member).reserve((n.*Member).size() + static_cast<size_t>(count));
    (n.*Member).push_back(static_cast<T>(v.i));
}

// The vertices are a plain run of reals; how many of them make up one vertex is known only to the
// curve or surface node that points here, through its vertex dimension.
constexpr FIELD<KxxtBvertices> kBvertices[] = {
    {"vertices", kReal, &AppendReal<KxxtBvertices, double, &KxxtBvertices::values>},
};

// Multiplicities are a list of their own, to be read side by side with the values of a KnotSet;
// their lengths are not compared during reading.
constexpr FIELD<KxxtKNOTmult> kKnotMult[] = {
    {"mult", kInt, &AppendInt<KxxtKNOTmult, int32_t, &KxxtKNOTmult::values>},
};

constexpr FIELD<KxxtKNOTset> kKnotSet[] = {
    {"knots", kReal, &AppendReal<KxxtKNOTset, double, &KxxtKNOTset::values>},
};

// The order has no useful lower limit: Ranged only refuses values above 20 and those too small for
// an int. Zero or a negative order can thus reach the node, unlike in the surface table, where
// orders start at 2.
constexpr FIELD<KxxtBSPLINEcrv> kBsplineCurve[] = {
    {"knot_vector", kPtr,
     [](KxxtBSPLINEcrv& n, V v, int, int, M m) { m.Take(n.knotVector, v, KxxtTO::KnotVector); }},
    {"vertex_dimension", kInt,
     [](KxxtBSPLINEcrv& n, V v, int, int, M) { n.vertexDimension = Ranged(v, 2, 4); }},
    {"vertex_count", kInt,
     [](KxxtBSPLINEcrv& n, V v, int, int, M) { n.vertexCount = static_cast<int>(v.i); }},
    {"order", kInt, [](KxxtBSPLINEcrv& n, V v, int, int, M) { n.order = Ranged(v, INT32_MIN, 20); }},
    {"bspline_vertices", kPtr,
     [](KxxtBSPLINEcrv& n, V v, int, int, M m) { m.Take(n.vertices, v, KxxtTO::Bvertices); }},
};

// Rows and columns have their own knot vectors and counts, and both pointers ask for the same
// family. Swapping them would pass every type check, so the pairing of names and members needs
// care.
constexpr FIELD<KxxtBSPLINEsurf> kBsplineSurface[] = {
    {"row_knots", kPtr,
     [](KxxtBSPLINEsurf& n, V v, int, int, M m) { m.Take(n.rowKnots, v, KxxtTO::KnotVector); }},
    {"col_knots", kPtr,
     [](KxxtBSPLINEsurf& n, V v, int, int, M m) { m.Take(n.colKnots, v, KxxtTO::KnotVector); }},
    {"vertex_dimension", kInt,
     [](KxxtBSPLINEsurf& n, V v, int, int, M) { n.vertexDimension = Ranged(v, 3, 4); }},
    {"col_count", kInt, [](KxxtBSPLINEsurf& n, V v, int, int, M) { n.colCount = static_cast<int>(v.i); }},
    {"row_count", kInt, [](KxxtBSPLINEsurf& n, V v, int, int, M) { n.rowCount = static_cast<int>(v.i); }},
    {"u_order", kInt, [](KxxtBSPLINEsurf& n, V v, int, int, M) { n.uOrder = Ranged(v, 2, 20); }},
    {"v_order", kInt, [](KxxtBSPLINEsurf& n, V v, int, int, M) { n.vOrder = Ranged(v, 2, 20); }},
    {"bspline_vertices", kPtr,
     [](KxxtBSPLINEsurf& n, V v, int, int, M m) { m.Take(n.vertices, v, KxxtTO::Bvertices); }},
};

// Count and knots sit in one node, unlike in the Nurbs types, where the knots are in a node of
// their own.
constexpr FIELD<KxxtKNOTvector> kKnotVector[] = {
    {"periodic", kLogical, [](KxxtKNOTvector& n, V v, int, int, M) { n.periodic = v.i != 0; }},
    {"knot_count", kInt,
     [](KxxtKNOTvector& n, V v, int, int, M) {
         // The upper limit also bounds the reserve below, so a damaged count cannot ask for more
         // than room for 10000 knots, that is 80000 bytes of doubles.
         n.knotCount = Ranged(v, 0, 10000);
         // A negative count would turn into a huge size in this cast; Ranged has already ruled
         // that out.
         n.knots.reserve(static_cast<size_t>(n.knotCount));
     }},
    {"knots", kReal, &AppendReal<KxxtKNOTvector, double, &KxxtKNOTvector::knots>},
};

// ---- attributes --------------------------------------------------------------------------------

constexpr FIELD<KxxtATTdefID> kAttDefId[] = {
    {"string", kChar,
     [](KxxtATTdefID& n, V v, int k, int count, M) {
         // The string comes one character per call, so the room is made on the first one to keep
         // the text from growing bit by bit.
         if (k == 0)
             n.text.reserve(n.text.size() + static_cast<size_t>(count) + 8);
         // Characters are added exactly as read, with no closing zero and no test for the unset
         // character.
         n.text.push_back(v.c);
     }},
};

// The type id must be at least 1, so zero and negative ids fail the read.
constexpr FIELD<KxxtATTRdef> kAttribDef[] = {
    {"type_id", kInt, [](KxxtATTRdef& n, V v, int, int, M) { n.typeId = Ranged(v, 1, INT32_MAX); }},
    {"identifier", kPtr,
     [](KxxtATTRdef& n, V v, int, int, M m) { m.Take(n.identifier, v, KxxtTO::AttDefId); }},
};

// The fields array is a list of pointers to value nodes, each of which may be a list of integers,
// reals, characters or Unicode units.
constexpr FIELD<KxxtATTRIB> kAttribute[] = {
    {"definition", kPtr,
     [](KxxtATTRIB& n, V v, int, int, M m) { m.Take(n.definition, v, KxxtTO::AttribDef); }},
    {"next", kPtr, [](KxxtATTRIB& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Attribute); }},
    {"fields", kPtr,
     [](KxxtATTRIB& n, V v, int k, int count, M m) {
         // With the room made up front, the slots do not move in memory while the rest of the list
         // is added.
         if (k == 0)
             n.fields.reserve(n.fields.size() + static_cast<size_t>(count));
         // The slot is made first and Take then works on it in place. Each pointer in the file
         // gets a slot, null ones too, so position k in the file stays position k in the list.
         m.Take(n.fields.emplace_back(), v, KxxtTO::AttribValue);
     }},
};

// Only the link to the next feature is kept; the other fields of the record are read and dropped
// by ReadWith. The link accepts features alone, though an attributes_features pointer may lead to
// a feature or an attribute.
constexpr FIELD<KxxtFEATURE> kFeature[] = {
    {"next", kPtr, [](KxxtFEATURE& n, V v, int, int, M m) { m.Take(n.next, v, KxxtTO::Feature); }},
};

constexpr FIELD<KxxtINTvalues> kIntValues[] = {
    {"values", kInt, &AppendInt<KxxtINTvalues, int32_t, &KxxtINTvalues::values>},
};

constexpr FIELD<KxxtREALvalues> kRealValues[] = {
    {"values", kReal, &AppendReal<KxxtREALvalues, double, &KxxtREALvalues::values>},
};

constexpr FIELD<KxxtCHARvalues> kCharValues[] = {
    {"values", kChar,
     [](KxxtCHARvalues& n, V v, int k, int count, M) {
         // The count already includes the blanks that an escape stands for, so it is the right
         // size for the text. With a count of 12, three plain characters and one escape give 3 + 9
         // = 12.
         if (k == 0)
             n.values.reserve(n.values.size() + static_cast<size_t>(count));
         // The escaped nine stands for nine blanks.
         if (v.nine)
             n.values.append(9, ' ');
         else
             n.values.push_back(v.c);
     }},
};

constexpr FIELD<KxxtUNICODEvalues> kUnicodeValues[] = {
    {"values", kInt,
     [](KxxtUNICODEvalues& n, V v, int k, int count, M) {
         // Set before the first append, with the length of the whole text as the step.
         if (k == 0)
             n.values.SetGrowStep(std::max(count, 1));
         // Values are kept as signed 16-bit units, so units above 32767 become negative with the
         // same bits: 65533 is stored as -3. Cast back to an unsigned type before comparing with
         // character codes.
         n.values.Append(static_cast<int16_t>(v.i));
     }},
};

// The count and the entries may come in either order, and each row deals with the other one having
// been read first. Either way no more than nEntries pointers remain.
constexpr FIELD<KxxtPTRlstBLOCK> kPtrBlock[] = {
    {"n_entries", kInt,
     [](KxxtPTRlstBLOCK& n, V v, int, int, M) {
         n.nEntries = Ranged(v, 0, INT32_MAX);
         // Applies when the entries came before the count: the surplus slots at the end are cut
         // off. When the count comes first the list is still empty and nothing happens.
         if (n.entries.size() > static_cast<size_t>(n.nEntries))
             n.entries.resize(static_cast<size_t>(n.nEntries));
     }},
    {"next_block", kPtr,
     [](KxxtPTRlstBLOCK& n, V v, int, int, M m) { m.Take(n.nextBlock, v, KxxtTO::PtrBlock); }},
    {"entries", kPtr,
     [](KxxtPTRlstBLOCK& n, V v, int k, int count, M m) {
         // A negative nEntries means that the count has not been read yet, so all values are kept
         // for now. With a count of 7 in a block of 20 slots, 7 are kept and the other 13 are read
         // but dropped.
         const int keep = n.nEntries >= 0 ? std::min(n.nEntries, count) : count;
         if (k == 0)
             n.entries.reserve(static_cast<size_t>(std::max(keep, 1)));
         // The entries may point to any type, so whoever walks the list has to check what each
         // node is.
         if (k < keep)
             m.Take(n.entries.emplace_back(), v, KxxtTO::Any);
     }},
};

// Appends the names in table order and does not look for repeats.
template <class N, size_t S> void AddNames(std::vector<std::string>& out, const FIELD<N> (&table)[S])
{
    for (const FIELD<N>& f : table)
        out.emplace_back(f.name);
}

} // namespace

// ---- type families -----------------------------------------------------------------------------

bool KxXtCodeFitsP(KxxtTO to, int code)
{
    // There is no default branch, so a compiler can warn when a new KxxtTO value has no case. Most
    // cases accept a single code; the families, such as Curve and Surface, accept several.
    switch (to) {
    case KxxtTO::Any:
        // Accepts even codes for which KxxtMakeNode has no class.
        return true;
    case KxxtTO::Attribute:
        // Attributes and features can hang on the same attributes_features pointer, so both fit.
        return code == kXtAttribute || code == kXtFeature;
    case KxxtTO::Part:
        return code == kXtBody || code == kXtAssembly;
    case KxxtTO::Curve:
        // A new curve class must be added here as well as to kMakers, or pointers to it will not
        // fit the Curve family.
        return code == kXtLine || code == kXtCircle || code == kXtEllipse || code == kXtIntersection ||
               code == kXtCpc || code == kXtTrimmed || code == kXtBcurve || code == kXtSpCurve;
    case KxxtTO::Surface:
        // The first test takes the whole span of codes from plane to torus, so it relies on no
        // other type having a code in between. The remaining surfaces are listed one by one.
        return (code >= kXtPlane && code <= kXtTorus) || code == kXtBlend || code == kXtBlendBound ||
               code == kXtOffset || code == kXtSwept || code == kXtSpun || code == kXtCps ||
               code == kXtBsurface;
    case KxxtTO::Assembly:
        return code == kXtAssembly;
    case KxxtTO::Instance:
        return code == kXtInstance;
    case KxxtTO::Body:
        return code == kXtBody;
    case KxxtTO::Region:
        return code == kXtRegion;
    case KxxtTO::Shell:
        return code == kXtShell;
    case KxxtTO::Face:
        return code == kXtFace;
    case KxxtTO::Loop:
        return code == kXtLoop;
    case KxxtTO::Edge:
        return code == kXtEdge;
    case KxxtTO::Halfedge:
        return code == kXtHalfedge;
    case KxxtTO::Vertex:
        return code == kXtVertex;
    case KxxtTO::Point:
        return code == kXtPoint;
    case KxxtTO::Xform:
        return code == kXtXform;
    case KxxtTO::Chart:
        return code == kXtChart;
    case KxxtTO::Limit:
        return code == kXtLimit;
    case KxxtTO::BlendEdge:
        // Only the blend itself fits, not its bound, though both belong to the Surface family
        // above.
        return code == kXtBlend;
    case KxxtTO::Bcurve:
        // Also a member of the Curve family; this narrower case serves the curve of an SpCurve.
        return code == kXtBcurve;
    case KxxtTO::NurbsCurve:
        return code == kXtNurbsCurve;
    case KxxtTO::NurbsSurface:
        return code == kXtNurbsSurface;
    case KxxtTO::SurfaceData:
        return code == kXtSurfaceData;
    case KxxtTO::Bvertices:
        return code == kXtBvertices;
    case KxxtTO::KnotMult:
        return code == kXtKnotMult;
    case KxxtTO::KnotSet:
        return code == kXtKnotSet;
    case KxxtTO::KnotVector:
        return code == kXtKnotVector;
    case KxxtTO::BsplineCurve:
        return code == kXtBsplineCurve;
    case KxxtTO::BsplineSurface:
        return code == kXtBsplineSurface;
    case KxxtTO::AttDefId:
        return code == kXtAttDefId;
    case KxxtTO::AttribDef:
        return code == kXtAttribDef;
    case KxxtTO::AttribValue:
        // The four value lists that an attribute's fields may point to. A new kind of list has to
        // be added here before attributes can use it.
        return code == kXtIntValues || code == kXtRealValues || code == kXtCharValues ||
               code == kXtUnicodeValues;
    case KxxtTO::Feature:
        return code == kXtFeature;
    case KxxtTO::PtrBlock:
        return code == kXtPointerBlock;
    }
    // Reached only when the value is not one of the cases above; such a target fits nothing.
    return false;
}

// ---- reading -----------------------------------------------------------------------------------

void KxxtENTITY::ReadFields(KxxtLN& ln, const KxpsTYPEdesc& desc, int32_t recordLength, KxxtMODEL& model)
{
    // What a class without its own ReadFields does: the record is passed over and nothing is kept,
    // but the stream still ends up at the next record.
    KxXtSkipRecord(model, ln, desc, recordLength);
}

// Defines ReadFields for one class from its table. The table's element type must match the class,
// since both must give the same N in ReadWith; pairing a class with the wrong table therefore does
// not compile.
#define KX_XT_READ(Class, table)                                                                             \
    void Class::ReadFields(KxxtLN& ln, const KxpsTYPEdesc& d, int32_t length, KxxtMODEL& m)                  \
    {                                                                                                        \
        ReadWith(*this, table, ln, d, length, m);                                                            \
    }

// Classes with an optional x axis are absent from this list, as they use KX_XT_READ_AXIS below. A
// new class needs a table, a row here or there, a row in kMakers and a line in
// KxXtClassFieldNames.
KX_XT_READ(KxxtASSEMBLY, kAssembly)
KX_XT_READ(KxxtINSTANCE, kInstance)
KX_XT_READ(KxxtBODY, kBody)
KX_XT_READ(KxxtREGION, kRegion)
KX_XT_READ(KxxtSHELL, kShell)
KX_XT_READ(KxxtFACE, kFace)
KX_XT_READ(KxxtLOOP, kLoop)
KX_XT_READ(KxxtEDGE, kEdge)
KX_XT_READ(KxxtHEDGE, kHalfedge)
KX_XT_READ(KxxtVERTEX, kVertex)
KX_XT_READ(KxxtPOINT, kPoint)
KX_XT_READ(KxxtXFORM, kXform)
KX_XT_READ(KxxtLINE, kLine)
KX_XT_READ(KxxtOFFSET, kOffset)
KX_XT_READ(KxxtSWEPT, kSwept)
KX_XT_READ(KxxtSPUN, kSpun)
KX_XT_READ(KxxtBLENDedge, kBlendEdge)
KX_XT_READ(KxxtBLENDbound, kBlendBound)
KX_XT_READ(KxxtINTSECT, kIntersection)
KX_XT_READ(KxxtTRIMcrv, kTrimmed)
KX_XT_READ(KxxtSPcrv, kSpCurve)
KX_XT_READ(KxxtBcrv, kBcurve)
KX_XT_READ(KxxtCPC, kCpc)
KX_XT_READ(KxxtBsurf, kBsurface)
KX_XT_READ(KxxtCPS, kCps)
KX_XT_READ(KxxtCHART, kChart)
KX_XT_READ(KxxtLIMIT, kLimit)
KX_XT_READ(KxxtNURBScrv, kNurbsCurve)
KX_XT_READ(KxxtNURBSsrf, kNurbsSurface)
KX_XT_READ(KxxtSURFACEdata, kSurfaceData)
KX_XT_READ(KxxtBvertices, kBvertices)
KX_XT_READ(KxxtKNOTmult, kKnotMult)
KX_XT_READ(KxxtKNOTset, kKnotSet)
KX_XT_READ(KxxtBSPLINEcrv, kBsplineCurve)
KX_XT_READ(KxxtBSPLINEsurf, kBsplineSurface)
KX_XT_READ(KxxtKNOTvector, kKnotVector)
KX_XT_READ(KxxtATTdefID, kAttDefId)
KX_XT_READ(KxxtATTRdef, kAttribDef)
KX_XT_READ(KxxtATTRIB, kAttribute)
KX_XT_READ(KxxtFEATURE, kFeature)
KX_XT_READ(KxxtINTvalues, kIntValues)
KX_XT_READ(KxxtREALvalues, kRealValues)
KX_XT_READ(KxxtCHARvalues, kCharValues)
KX_XT_READ(KxxtUNICODEvalues, kUnicodeValues)
KX_XT_READ(KxxtPTRlstBLOCK, kPtrBlock)

#undef KX_XT_READ

// The nodes with an optional x axis supply a missing one, perpendicular to their axis or normal.
#define KX_XT_READ_AXIS(Class, table, from)                                                                  \
    void Class::ReadFields(KxxtLN& ln, const KxpsTYPEdesc& d, int32_t length, KxxtMODEL& m)                  \
    {                                                                                                        \
        BeginAbsent(xAxis);                                                                                  \
        ReadWith(*this, table, ln, d, length, m);                                                            \
        SupplyAxis(xAxis, from);                                                                             \
    }

KX_XT_READ_AXIS(KxxtCIRCLE, kCircle, normal)
KX_XT_READ_AXIS(KxxtELLIPSE, kEllipse, normal)
KX_XT_READ_AXIS(KxxtPLANE, kPlane, normal)
KX_XT_READ_AXIS(KxxtCYLINDER, kCylinder, axis)
KX_XT_READ_AXIS(KxxtCONE, kCone, axis)
KX_XT_READ_AXIS(KxxtSPHERE, kSphere, axis)
KX_XT_READ_AXIS(KxxtTORUS, kTorus, axis)

#undef KX_XT_READ_AXIS

// ---- references --------------------------------------------------------------------------------

void KxxtASSEMBLY::ResolvePtrs(KxxtMODEL& m)
{
    // The family and the field name repeat those in the class's table. Classes whose tables have
    // no pointer row, such as the line or the plane, define no ResolvePtrs here.
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
    m.Resolve(subInstance, KxxtTO::Instance, *this, "sub_instance");
    m.Resolve(surface, KxxtTO::Surface, *this, "surface");
    m.Resolve(curve, KxxtTO::Curve, *this, "curve");
    m.Resolve(point, KxxtTO::Point, *this, "point");
}

void KxxtINSTANCE::ResolvePtrs(KxxtMODEL& m)
{
    // Only the pointer members appear; nodeId is a plain number from the file and needs no second
    // step.
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
    m.Resolve(part, KxxtTO::Part, *this, "part");
    m.Resolve(transform, KxxtTO::Xform, *this, "transform");
    m.Resolve(nextInPart, KxxtTO::Instance, *this, "next_in_part");
}

void KxxtBODY::ResolvePtrs(KxxtMODEL& m)
{
    // Each pointer is resolved separately, so the order of these calls need not follow the order
    // of the table.
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
    m.Resolve(shell, KxxtTO::Shell, *this, "shell");
    m.Resolve(region, KxxtTO::Region, *this, "region");
    m.Resolve(surface, KxxtTO::Surface, *this, "surface");
    m.Resolve(curve, KxxtTO::Curve, *this, "curve");
    m.Resolve(point, KxxtTO::Point, *this, "point");
}

void KxxtREGION::ResolvePtrs(KxxtMODEL& m)
{
    // Resolves just the link to the next region, without walking the chain; the next region
    // resolves its own link in its own call.
    m.Resolve(next, KxxtTO::Region, *this, "next");
    m.Resolve(shell, KxxtTO::Shell, *this, "shell");
}

void KxxtSHELL::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(face, KxxtTO::Face, *this, "face");
    m.Resolve(next, KxxtTO::Shell, *this, "next");
    m.Resolve(edge, KxxtTO::Edge, *this, "edge");
    m.Resolve(vertex, KxxtTO::Vertex, *this, "vertex");
}

void KxxtFACE::ResolvePtrs(KxxtMODEL& m)
{
    // The sense is already final after the read, so the face needs only its four pointers here.
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
    m.Resolve(next, KxxtTO::Face, *this, "next");
    m.Resolve(loop, KxxtTO::Loop, *this, "loop");
    m.Resolve(surface, KxxtTO::Surface, *this, "surface");
}

void KxxtLOOP::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(halfedge, KxxtTO::Halfedge, *this, "halfedge");
    m.Resolve(next, KxxtTO::Loop, *this, "next");
}

void KxxtEDGE::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
    m.Resolve(halfedge, KxxtTO::Halfedge, *this, "halfedge");
    m.Resolve(curve, KxxtTO::Curve, *this, "curve");
    m.Resolve(next, KxxtTO::Edge, *this, "next");
}

void KxxtHEDGE::ResolvePtrs(KxxtMODEL& m)
{
    // Once this has run for all half-edges, the rings and the two-sided edge links can be followed
    // through node.
    m.Resolve(forward, KxxtTO::Halfedge, *this, "forward");
    m.Resolve(backward, KxxtTO::Halfedge, *this, "backward");
    m.Resolve(vertex, KxxtTO::Vertex, *this, "vertex");
    m.Resolve(other, KxxtTO::Halfedge, *this, "other");
    m.Resolve(edge, KxxtTO::Edge, *this, "edge");
    m.Resolve(curve, KxxtTO::Curve, *this, "curve");
}

void KxxtVERTEX::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(halfedge, KxxtTO::Halfedge, *this, "halfedge");
    m.Resolve(point, KxxtTO::Point, *this, "point");
    m.Resolve(next, KxxtTO::Vertex, *this, "next");
    m.Resolve(attributes, KxxtTO::Attribute, *this, "attributes_features");
}

void KxxtOFFSET::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(surface, KxxtTO::Surface, *this, "surface");
}

void KxxtSWEPT::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(section, KxxtTO::Curve, *this, "section");
}

void KxxtSPUN::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(profile, KxxtTO::Curve, *this, "profile");
}

void KxxtCPS::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(bspline, KxxtTO::BsplineSurface, *this, "bspline");
}

void KxxtBcrv::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(nurbs, KxxtTO::NurbsCurve, *this, "nurbs");
}

void KxxtCPC::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(bspline, KxxtTO::BsplineCurve, *this, "bspline");
}

void KxxtTRIMcrv::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(basisCurve, KxxtTO::Curve, *this, "basis_curve");
}

void KxxtSPcrv::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(bCurve, KxxtTO::Bcurve, *this, "b_curve");
    m.Resolve(surface, KxxtTO::Surface, *this, "surface");
}

void KxxtBsurf::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(nurbs, KxxtTO::NurbsSurface, *this, "nurbs");
    m.Resolve(data, KxxtTO::SurfaceData, *this, "data");
}

void KxxtBLENDedge::ResolvePtrs(KxxtMODEL& m)
{
    // Both slots are resolved whatever number of surfaces the file gave. They share one field
    // name, so the name alone does not tell which of the two is meant.
    m.Resolve(surface[0], KxxtTO::Surface, *this, "surface");
    m.Resolve(surface[1], KxxtTO::Surface, *this, "surface");
    m.Resolve(spine, KxxtTO::Curve, *this, "spine");
    m.Resolve(start, KxxtTO::Limit, *this, "start");
    m.Resolve(end, KxxtTO::Limit, *this, "end");
}

void KxxtBLENDbound::ResolvePtrs(KxxtMODEL& m)
{
    // Uses the narrow BlendEdge family, as the table does, so the node found is of the blend class
    // itself.
    m.Resolve(blend, KxxtTO::BlendEdge, *this, "blend");
}

void KxxtINTSECT::ResolvePtrs(KxxtMODEL& m)
{
    // Two slots under one name, as in the blend.
    m.Resolve(surface[0], KxxtTO::Surface, *this, "surface");
    m.Resolve(surface[1], KxxtTO::Surface, *this, "surface");
    m.Resolve(chart, KxxtTO::Chart, *this, "chart");
    m.Resolve(start, KxxtTO::Limit, *this, "start");
    m.Resolve(end, KxxtTO::Limit, *this, "end");
}

void KxxtNURBScrv::ResolvePtrs(KxxtMODEL& m)
{
    // After these three calls the stored counts can be compared with the sizes of the arrays
    // behind the pointers.
    m.Resolve(vertices, KxxtTO::Bvertices, *this, "bspline_vertices");
    m.Resolve(knotMult, KxxtTO::KnotMult, *this, "knot_mult");
    m.Resolve(knots, KxxtTO::KnotSet, *this, "knots");
}

void KxxtNURBSsrf::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(vertices, KxxtTO::Bvertices, *this, "bspline_vertices");
    // The u and v pointers ask for the same families, so the family check would not notice a
    // mix-up of the two directions.
    m.Resolve(uKnotMult, KxxtTO::KnotMult, *this, "u_knot_mult");
    m.Resolve(vKnotMult, KxxtTO::KnotMult, *this, "v_knot_mult");
    m.Resolve(uKnots, KxxtTO::KnotSet, *this, "u_knots");
    m.Resolve(vKnots, KxxtTO::KnotSet, *this, "v_knots");
}

void KxxtBSPLINEcrv::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(knotVector, KxxtTO::KnotVector, *this, "knot_vector");
    m.Resolve(vertices, KxxtTO::Bvertices, *this, "bspline_vertices");
}

void KxxtBSPLINEsurf::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(rowKnots, KxxtTO::KnotVector, *this, "row_knots");
    m.Resolve(colKnots, KxxtTO::KnotVector, *this, "col_knots");
    m.Resolve(vertices, KxxtTO::Bvertices, *this, "bspline_vertices");
}

void KxxtFEATURE::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(next, KxxtTO::Feature, *this, "next");
}

void KxxtATTRdef::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(identifier, KxxtTO::AttDefId, *this, "identifier");
}

void KxxtATTRIB::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(definition, KxxtTO::AttribDef, *this, "definition");
    m.Resolve(next, KxxtTO::Attribute, *this, "next");
    // The loop goes by reference so that Resolve works on the slots of the list itself and not on
    // copies.
    for (auto& f : fields)
        m.Resolve(f, KxxtTO::AttribValue, *this, "fields");
}

void KxxtPTRlstBLOCK::ResolvePtrs(KxxtMODEL& m)
{
    m.Resolve(nextBlock, KxxtTO::PtrBlock, *this, "next_block");
    // Goes over the kept entries only; surplus ones were dropped when the block was read. An entry
    // may lead to any type.
    for (auto& e : entries)
        m.Resolve(e, KxxtTO::Any, *this, "entries");
}

// ---- small operations --------------------------------------------------------------------------

int KxxtLOOP::HalfedgeCount() const
{
    // Reads the node pointers, so it needs ResolvePtrs to have run. A loop without a half-edge
    // gives 0.
    const KxxtHEDGE* first = halfedge.node;
    int n = 0;
    // A ring that never comes back to its first half-edge is cut after a bound.
    for (const KxxtHEDGE* h = first; h && n < (1 << 24); ++n) {
        // Steps before comparing, because the walk starts on first itself and would otherwise end
        // at once. In a ring of three, the third step comes back to first with n = 2 and 3 is
        // returned; a half-edge whose forward is itself gives 1.
        h = h->forward.node;
        // The loop's own ++n has not run yet for this step, hence the added one.
        if (h == first)
            return n + 1;
    }
    // Reached when the chain ends in a null forward, giving the number of half-edges walked, or
    // when the bound stops it, giving 16777216. An open chain of two gives 2, so the result alone
    // does not show that a ring is closed.
    return n;
}

KxxtVERTEX* KxxtEDGE::HalfedgeVertex() const
{
    // Null both when the edge has no half-edge and when the half-edge has no vertex; callers must
    // test the result.
    return halfedge.node ? halfedge.node->vertex.node : nullptr;
}

KxxtVERTEX* KxxtEDGE::OtherHalfedgeVertex() const
{
    // Goes through the partner half-edge, so an edge with a half-edge on one side only gives null
    // here even if HalfedgeVertex finds a vertex.
    const KxxtHEDGE* h = halfedge.node ? halfedge.node->other.node : nullptr;
    return h ? h->vertex.node : nullptr;
}

double KxxtCYLINDER::MeanParamRange() const
{
    // Agrees with ParamRange below, which gives the same number for both directions.
    return 2 * std::numbers::pi;
}

double KxxtCYLINDER::ParamRange(int) const
{
    // The direction is ignored: the full turn is also given along the axis, where a cylinder has
    // no natural length, so there it is only a nominal size.
    return 2 * std::numbers::pi;
}

double KxxtCONE::MeanParamRange() const
{
    // The same nominal full turn as for the cylinder; the half angle plays no part in it.
    return 2 * std::numbers::pi;
}

double KxxtCONE::ParamRange(int) const
{
    // Ignores the direction as well; along the axis the value is not a limit of the cone.
    return 2 * std::numbers::pi;
}

double KxxtTORUS::MeanParamRange() const
{
    // The mean of two equal ranges, as a torus closes after a full turn in both directions.
    return 2 * std::numbers::pi;
}

double KxxtTORUS::ParamRange(int) const
{
    // One answer serves both directions, since each is a full circle.
    return 2 * std::numbers::pi;
}

double KxxtTORUS::SizeScale() const
{
    // The larger radius stands for the size, which also copes with a major radius that is zero or
    // negative: with -2 and 5 the result is 5.
    return std::max(majorRadius, minorRadius);
}

double KxxtSPHERE::MeanParamRange() const
{
    // The mean of the two ranges given below: (2π + π) / 2 = 1.5π.
    return 1.5 * std::numbers::pi;
}

double KxxtSPHERE::ParamRange(int direction) const
{
    // Direction 0 is the full turn around the axis; any other value means the direction from pole
    // to pole, which covers half a turn.
    return direction != 0 ? std::numbers::pi : 2 * std::numbers::pi;
}

// ---- the factory -------------------------------------------------------------------------------

namespace
{

// Gives each class a maker of the same signature, returning the base pointer, so that the makers
// can sit in one table of function pointers.
template <class T> std::unique_ptr<KxxtENTITY> New()
{
    return std::make_unique<T>();
}

// What the factory makes of a type code: an empty node of the class that reads its records.
struct KxxtMAKErow {
    // The key from which kMakerOfCode is built; it must not exceed kXtLastClassCode.
    int code;
    // Ownership of the new node goes to the caller.
    std::unique_ptr<KxxtENTITY> (*make)();
};

// The order of rows is free, because they are found through kMakerOfCode and not by position. A
// class that is missing here is never made, even if it has a table and a ReadFields.
constexpr KxxtMAKErow kMakers[] = {
    {kXtAssembly, &New<KxxtASSEMBLY>},
    {kXtInstance, &New<KxxtINSTANCE>},
    {kXtBody, &New<KxxtBODY>},
    {kXtShell, &New<KxxtSHELL>},
    {kXtFace, &New<KxxtFACE>},
    {kXtLoop, &New<KxxtLOOP>},
    {kXtEdge, &New<KxxtEDGE>},
    {kXtHalfedge, &New<KxxtHEDGE>},
    {kXtVertex, &New<KxxtVERTEX>},
    {kXtRegion, &New<KxxtREGION>},
    {kXtPoint, &New<KxxtPOINT>},
    {kXtLine, &New<KxxtLINE>},
    {kXtCircle, &New<KxxtCIRCLE>},
    {kXtEllipse, &New<KxxtELLIPSE>},
    {kXtIntersection, &New<KxxtINTSECT>},
    {kXtChart, &New<KxxtCHART>},
    {kXtLimit, &New<KxxtLIMIT>},
    {kXtBsplineCurve, &New<KxxtBSPLINEcrv>},
    {kXtKnotVector, &New<KxxtKNOTvector>},
    {kXtBvertices, &New<KxxtBvertices>},
    {kXtCpc, &New<KxxtCPC>},
    {kXtPlane, &New<KxxtPLANE>},
    {kXtCylinder, &New<KxxtCYLINDER>},
    {kXtCone, &New<KxxtCONE>},
    {kXtSphere, &New<KxxtSPHERE>},
    {kXtTorus, &New<KxxtTORUS>},
    {kXtBlend, &New<KxxtBLENDedge>},
    {kXtBlendBound, &New<KxxtBLENDbound>},
    {kXtOffset, &New<KxxtOFFSET>},
    {kXtBsplineSurface, &New<KxxtBSPLINEsurf>},
    {kXtSwept, &New<KxxtSWEPT>},
    {kXtSpun, &New<KxxtSPUN>},
    {kXtCps, &New<KxxtCPS>},
    {kXtPointerBlock, &New<KxxtPTRlstBLOCK>},
    {kXtAttDefId, &New<KxxtATTdefID>},
    {kXtAttribDef, &New<KxxtATTRdef>},
    {kXtAttribute, &New<KxxtATTRIB>},
    {kXtIntValues, &New<KxxtINTvalues>},
    {kXtRealValues, &New<KxxtREALvalues>},
    {kXtCharValues, &New<KxxtCHARvalues>},
    {kXtFeature, &New<KxxtFEATURE>},
    {kXtUnicodeValues, &New<KxxtUNICODEvalues>},
    {kXtXform, &New<KxxtXFORM>},
    {kXtBsurface, &New<KxxtBsurf>},
    {kXtSurfaceData, &New<KxxtSURFACEdata>},
    {kXtNurbsSurface, &New<KxxtNURBSsrf>},
    {kXtKnotMult, &New<KxxtKNOTmult>},
    {kXtKnotSet, &New<KxxtKNOTset>},
    {kXtTrimmed, &New<KxxtTRIMcrv>},
    {kXtBcurve, &New<KxxtBcrv>},
    {kXtNurbsCurve, &New<KxxtNURBScrv>},
    {kXtSpCurve, &New<KxxtSPcrv>},
};

// Turns a type code straight into a row number of kMakers, with a negative number for codes that
// have no row. It is worked out at compile time, and its int8_t entries can hold row numbers up to
// 127.
constexpr auto kMakerOfCode = KxRowsByCode<int8_t, kXtLastClassCode>(kMakers, &KxxtMAKErow::code);

} // namespace

// Makes an empty node for a type code, ready for ReadFields. The result is null for a code outside
// the table as well as for one inside it that has no class, so callers must test it.
std::unique_ptr<KxxtENTITY> KxxtMakeNode(int code)
{
    // The last code is itself valid, so the test uses > and the index table must have
    // kXtLastClassCode + 1 entries. Without this test a code from a damaged file would index past
    // the table.
    if (code < 0 || code > kXtLastClassCode)
        return nullptr;
    const int row = kMakerOfCode[static_cast<size_t>(code)];
    // The row must be tested before it is used, as a negative one would index in front of kMakers.
    return row < 0 ? nullptr : kMakers[row].make();
}

// Collects the field names of all the tables, class by class. Names shared by several classes,
// such as sense or next, appear once for each class, so a caller that wants a set has to remove
// the repeats.
std::vector<std::string> KxXtClassFieldNames()
{
    std::vector<std::string> names;
    // The tables are listed by hand; a new table that is not added here still works for reading,
    // but its names are absent from this list.
    AddNames(names, kAssembly);
    AddNames(names, kInstance);
    AddNames(names, kBody);
    AddNames(names, kRegion);
    AddNames(names, kShell);
    AddNames(names, kFace);
    AddNames(names, kLoop);
    AddNames(names, kEdge);
    AddNames(names, kHalfedge);
    AddNames(names, kVertex);
    AddNames(names, kPoint);
    AddNames(names, kXform);
    AddNames(names, kLine);
    AddNames(names, kCircle);
    AddNames(names, kEllipse);
    AddNames(names, kPlane);
    AddNames(names, kCylinder);
    AddNames(names, kCone);
    AddNames(names, kSphere);
    AddNames(names, kTorus);
    AddNames(names, kOffset);
    AddNames(names, kSwept);
    AddNames(names, kSpun);
    AddNames(names, kBlendEdge);
    AddNames(names, kBlendBound);
    AddNames(names, kIntersection);
    AddNames(names, kTrimmed);
    AddNames(names, kSpCurve);
    AddNames(names, kBcurve);
    AddNames(names, kCpc);
    AddNames(names, kBsurface);
    AddNames(names, kCps);
    AddNames(names, kChart);
    AddNames(names, kLimit);
    AddNames(names, kNurbsCurve);
    AddNames(names, kNurbsSurface);
    AddNames(names, kSurfaceData);
    AddNames(names, kBvertices);
    AddNames(names, kKnotMult);
    AddNames(names, kKnotSet);
    AddNames(names, kBsplineCurve);
    AddNames(names, kBsplineSurface);
    AddNames(names, kKnotVector);
    AddNames(names, kAttDefId);
    AddNames(names, kAttribDef);
    AddNames(names, kAttribute);
    AddNames(names, kFeature);
    AddNames(names, kIntValues);
    AddNames(names, kRealValues);
    AddNames(names, kCharValues);
    AddNames(names, kUnicodeValues);
    AddNames(names, kPtrBlock);
    return names;
}
