/*
 * Reads the bodies of VRML 1.0 and 2.0 nodes into node objects, answers whether each parsed node
 * is worth keeping or shared, and builds the matrices of the transform nodes. KxVrmlCreateNode
 * picks the class from the keyword code and the version. The common ParseBody then walks the words
 * between the braces and offers each to the virtual ReadField of that class; a refused word
 * becomes a nested statement or goes to DropValue. Nested nodes are parsed through the scene and
 * come back as counted pointers. HasGeomP and SharedP look at the fields read, so they have a
 * meaning only after the body. Bad input shows as a false return or as a thrown KxvrmlTHROW.
 */
#include "translators/vrml/KxvrmlNODE.h"

#include "translators/vrml/KxvrmlMODEL.h"
#include "foundation/Kxstr.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// Backs both KindMatchP(-1) and the grouping rule below. Cube is not listed, so both answer false
// for a VRML 1.0 Cube.
bool GeometryCodeP(int32_t c)
{
    return c == KxvrmlBox || c == KxvrmlCone || c == KxvrmlCylinder || c == KxvrmlIndexedFaceSet ||
           c == KxvrmlIndexedLineSet || c == KxvrmlPointSet || c == KxvrmlSphere || c == KxvrmlExtrusion;
}

// The grouping rule of VRML 2.0: geometry, a Shape or an Inline somewhere below, a Switch
// counting by the choice it makes (what it holds is converted, so a group around it is kept).
bool NodeHoldsGeometryP(KxvrmlENTITY* c, int depth = 0)
{
    // The depth grows only from a Switch to its chosen child; a group in between starts again at 0
    // through its own HasGeomP.
    if (!c || depth > 64)
        return false;
    const int32_t k = c->Code();
    if (GeometryCodeP(k) || k == KxvrmlShape || k == KxvrmlInline)
        return true;
    // The virtual call lets the class decide: the VRML 2.0 groups look through their children,
    // while the VRML 1.0 Group, WWWAnchor and Transform answer true without looking.
    if (k == KxvrmlTransform || k == KxvrmlGroup || k == KxvrmlWWWAnchor || k == KxvrmlAnchor)
        return c->HasGeomP();
    if (k == KxvrmlSwitch) {
        // The cast holds because the factory gives this code only to KxvrmlSWITCH and to
        // KxvrmlSWITCH1, which derives from it.
        const auto* s = static_cast<const KxvrmlSWITCH*>(c);
        // The index comes straight from the file and is checked here before use. The default -1
        // chooses nothing, and with three choices 0 to 2 are valid while 3 counts as no geometry.
        return s->which >= 0 && s->which < static_cast<int32_t>(s->children.size()) &&
               NodeHoldsGeometryP(s->children[static_cast<size_t>(s->which)].get(), depth + 1);
    }
    return false;
}

bool ChildrenHoldGeometryP(const std::vector<KxrPTR<KxvrmlENTITY>>& children)
{
    // An empty list gives false, so a VRML 2.0 group without children is not worth keeping.
    return std::any_of(children.begin(), children.end(),
                       [](const KxrPTR<KxvrmlENTITY>& c) { return NodeHoldsGeometryP(c.get()); });
}

bool ChildrenSharedP(const KxvrmlENTITY& node, const std::vector<KxrPTR<KxvrmlENTITY>>& children)
{
    // Two holders of the node itself settle the answer. Otherwise the children are asked, and
    // through their own SharedP the nodes further down.
    if (node.Holders() >= 2)
        return true;
    // A null child is allowed in the list and is passed over.
    for (const auto& c : children)
        if (c && c->SharedP())
            return true;
    return false;
}

// Parses the next node and stores it in the field only when one of the wanted kind came back. On
// null the field keeps what it had; a second node for the same field replaces the first and
// releases its reference.
void ReadNodeField(KxvrmlREADLN& ln, KxvrmlMODEL& scene, int32_t kind, KxrPTR<KxvrmlENTITY>& field)
{
    if (KxrPTR<KxvrmlENTITY> n = scene.ParseNextStatement(ln, kind))
        field = std::move(n);
}

void ReadVec(KxvrmlREADLN& ln, double* v)
{
    ln.ReadReals(v, 3);
}

// The first three numbers are the axis, the fourth is the angle that the matrix code reads as
// r[3].
void ReadRotation(KxvrmlREADLN& ln, double* r)
{
    ln.ReadReals(r, 3);
    ln.GetReal(r[3]);
}

void ReadReal(KxvrmlREADLN& ln, double& v)
{
    ln.GetReal(v);
}

// For fields that make no sense without a number. GetInt answers 0 when it finds none, and the
// throw then leaves v as it was.
void ReadRequiredInt(KxvrmlREADLN& ln, int32_t& v)
{
    ln.SkipSpace();
    int x = 0;
    if (ln.GetInt(x) == 0)
        throw KxvrmlTHROW{};
    v = x;
}

// Reads three numbers only to move the cursor past them, so that ParseBody goes on at the next
// field name.
void DroppedVec(KxvrmlREADLN& ln)
{
    double v[3];
    ln.ReadReals(v, 3);
}

} // namespace

// ---------------------------------------------------------------------------
// Base

KxvrmlENTITY::~KxvrmlENTITY() = default;

bool KxvrmlENTITY::KindMatchP(int32_t kind) const
{
    if (kind == 0)
        return true;
    if (kind == -1)
        return GeometryCodeP(code);
    return code == kind;
}

// Refuses every word; a class without fields of its own thus leaves its whole body to the other
// branches of ParseBody.
bool KxvrmlENTITY::ReadField(std::u16string_view, KxvrmlREADLN&, KxvrmlMODEL&)
{
    return false;
}

// Adds nothing to the output, which suits nodes that only serve others, such as materials and
// coordinates.
void KxvrmlENTITY::ToDb(KxdbMODEL&, KxvrmlMODEL&, bool, KxvrmlENTS&) {}

// Leaves the cursor just after the closing brace on success. A missing opening brace or an input
// that ends inside the body gives false.
bool KxvrmlENTITY::ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    if (!ln.SkipPast(u'{'))
        return false;
    ln.SkipSpace();
    // At each turn the cursor stands on the first character after white space, which is either the
    // closing brace or the start of the next item.
    while (ln.Current() != u'}') {
        if (ln.AtEndP())
            return false;
        Kxwstr word;
        const int n = ln.GetWord(word);
        if (n == 0 && ln.AtEndP())
            return false;
        const std::u16string_view w = word.View();
        // Field names are tried before node keywords, so a class that is a statement body can
        // still have fields of its own. ReadField consumes the value together with the name.
        if (n > 0 && ReadField(w, ln, scene)) {
            // stored
        } else if (StatementBodyP()) {
            // The word has already been taken from the line, so the statement parser gets it
            // handed over along with its keyword code.
            ln.SetStatementWord(w);
            KxrPTR<KxvrmlENTITY> child = scene.ParseStatement(KxvrmlREADLN::KeywordCode(w), ln, 0);
            // A null child is not stored. In a class without a child list the node is released at
            // the end of the block, though a DEF name may still keep it alive.
            if (child && ChildList())
                ChildList()->push_back(std::move(child));
        } else if (n == 0) {
            // No word could be read at this character, so the cursor must step over it or the loop
            // would stay here. A closing brace is left in place because the loop condition has to
            // see it.
            DropValue(ln);
            if (ln.Current() != u'}')
                ln.NextChar();
        } else {
            // Only the name has been consumed so far. Where DropValue does nothing, the value
            // comes up in the next turns and is passed over piece by piece.
            DropValue(ln);
        }
        ln.SkipSpace();
    }
    ln.NextChar();
    return true;
}

// Each of these statements has its own syntax, so each is skipped in its own way. The scene gets a
// warning for the four named kinds; an unknown node type is skipped without one here.
bool KxvrmlPASSOVER::ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    Kxwstr word;
    switch (code) {
    case KxvrmlProto:
        scene.Warn(ln, u"PROTO");
        ln.GetWord(word);
        // A PROTO has a name, an interface list in brackets and then a body in braces. A part that
        // is not found is left out and the result is still true, but HasGeomP is false for this
        // class.
        if (ln.SkipPast(u'['))
            ln.SkipBlock(u']');
        if (ln.SkipPast(u'{'))
            ln.SkipBlock(u'}');
        return true;
    case KxvrmlExternProto:
        scene.Warn(ln, u"EXTERNPROTO");
        ln.GetWord(word);
        if (ln.SkipPast(u'['))
            ln.SkipBlock(u']');
        // An EXTERNPROTO has no body in braces; after the interface list come the strings that say
        // where its definition lies.
        ln.SkipStrings();
        return true;
    case KxvrmlRoute:
        scene.Warn(ln, u"ROUTE");
        // The form is Node.event TO Node.event with no brackets around it, so the statement is
        // passed word by word and its end is the fourth name.
        ln.GetWord(word);
        ln.SkipPast(u'.');
        ln.GetWord(word);
        ln.FindText(u"TO");
        ln.GetWord(word);
        ln.SkipPast(u'.');
        ln.GetWord(word);
        return true;
    case KxvrmlScript:
        scene.Warn(ln, u"Script");
        [[fallthrough]];
    default:
        // False when the input ends before the body.
        return ln.SkipPast(u'{') && ln.SkipBlock(u'}');
    }
}

// ---------------------------------------------------------------------------
// Grouping

bool KxvrmlTRANSFORM1::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // Serves both versions: the name of the scale field is held in scaleField, "scaleFactor" by
    // default and "scale" once the VRML 2.0 constructor has set it.
    if (w == u"translation")
        ReadVec(ln, translation);
    else if (w == u"rotation")
        ReadRotation(ln, rotation);
    else if (w == scaleField)
        ReadVec(ln, scale);
    else if (w == u"scaleOrientation")
        ReadRotation(ln, scaleOrientation);
    else if (w == u"center")
        ReadVec(ln, center);
    else if (w == u"bboxCenter" || w == u"bboxSize")
        DroppedVec(ln);
    else
        return false;
    return true;
}

std::unique_ptr<KxviewMATRIX> KxvrmlTRANSFORM1::Matrix() const
{
    // Starts from the identity and multiplies the factors in from left to right. The centre is the
    // fixed point of rotation and scale: with center (1,0,0) and scale 2, the point (3,0,0) goes
    // to 2, then 4, then back to 5, while (1,0,0) stays where it is.
    auto m = std::make_unique<KxviewMATRIX>();
    const double origin[3] = {0, 0, 0};
    auto nonZero = [](const double* v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    auto rotate = [&](const double* r, double angle) {
        double axis[3];
        // KxNormalize answers 0 on success. An axis without a length gives no direction, so that
        // rotation is left out; for the scale orientation this drops both the turn and its
        // reversal, so the two still match.
        if (KxNormalize(axis, r, 3) == 0)
            m->MultiplyBy(KxviewMATRIX(origin, axis, angle));
    };
    if (nonZero(translation))
        m->MultiplyBy(KxviewMATRIX(translation[0], translation[1], translation[2]));
    // Tested once so that the shift to the centre and the shift back are either both applied or
    // both left out.
    const bool centred = nonZero(center);
    if (centred)
        m->MultiplyBy(KxviewMATRIX(center[0], center[1], center[2]));
    if (rotation[3] != 0)
        rotate(rotation, rotation[3]);
    if (scaleOrientation[3] != 0)
        rotate(scaleOrientation, scaleOrientation[3]);
    // Only a scale of (0,0,0) is left out, which keeps the size unchanged. A scale with a single
    // zero, such as (0,1,1), is applied and flattens the shape.
    if (nonZero(scale))
        m->MultiplyBy(KxviewMATRIX(KxSCALE, scale[0], scale[1], scale[2]));
    // Turns the axes back by the opposite angle, so the scale works along the turned axes without
    // leaving a rotation behind.
    if (scaleOrientation[3] != 0)
        rotate(scaleOrientation, -scaleOrientation[3]);
    if (centred)
        m->MultiplyBy(KxviewMATRIX(-center[0], -center[1], -center[2]));
    return m;
}

bool KxvrmlTRANSFORM::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    if (w == u"children") {
        ln.ReadChildren(scene, children);
        return true;
    }
    // The placement fields are the same as in VRML 1.0, and the base class reads them.
    return KxvrmlTRANSFORM1::ReadField(w, ln, scene);
}

bool KxvrmlTRANSFORM::HasGeomP()
{
    return ChildrenHoldGeometryP(children);
}
bool KxvrmlTRANSFORM::SharedP() const
{
    return ChildrenSharedP(*this, children);
}

bool KxvrmlGROUP::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // The children go into the list at once. The bounding box is read but not kept, and any other
    // word is refused.
    if (w == u"children")
        ln.ReadChildren(scene, children);
    else if (w == u"bboxCenter" || w == u"bboxSize")
        DroppedVec(ln);
    else
        return false;
    return true;
}

bool KxvrmlGROUP::HasGeomP()
{
    return ChildrenHoldGeometryP(children);
}
bool KxvrmlGROUP::SharedP() const
{
    return ChildrenSharedP(*this, children);
}

bool KxvrmlANCHOR::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // These strings are consumed here because the body is a statement body: a word refused by
    // ReadField would be parsed as a nested node.
    if (w == u"description") {
        ln.SkipString();
    } else if (w == u"parameter" || w == u"url") {
        ln.SkipStrings();
    } else {
        return KxvrmlGROUP::ReadField(w, ln, scene);
    }
    return true;
}

bool KxvrmlGROUP1::ReadField(std::u16string_view, KxvrmlREADLN&, KxvrmlMODEL&)
{
    // Undoes the VRML 2.0 fields of the base class. In VRML 1.0 the child nodes stand directly
    // between the braces, so every word has to reach the statement branch of ParseBody.
    return false;
}

bool KxvrmlWWWanchor::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // The name and description are quoted strings, while the value of map is a bare word and needs
    // GetWord.
    if (w == u"name" || w == u"description") {
        ln.SkipString();
    } else if (w == u"map") {
        Kxwstr value;
        ln.GetWord(value);
    } else {
        return false;
    }
    return true;
}

bool KxvrmlSEPARATOR::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // The culling mode has no use in the model; its value is taken as one word so that it is not
    // read as a child node.
    if (w != u"renderCulling")
        return false;
    Kxwstr value;
    ln.GetWord(value);
    return true;
}

bool KxvrmlSWITCH::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // The two fields may come in either order, because whichChoice is not compared with the number
    // of choices here but where the choice is used.
    if (w == u"choice")
        ln.ReadChoices(scene, children);
    else if (w == u"whichChoice")
        ReadRequiredInt(ln, which);
    else
        return false;
    return true;
}

bool KxvrmlSWITCH1::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // The children need no field of their own: ParseBody parses them as statements and appends
    // them to the list inherited from KxvrmlSWITCH.
    if (w != u"whichChild")
        return false;
    ReadRequiredInt(ln, which);
    return true;
}

// ---------------------------------------------------------------------------
// Shape, appearance, materials, lists

bool KxvrmlSHAPE::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    if (w == u"appearance")
        ReadNodeField(ln, scene, KxvrmlAppearance, appearance);
    else if (w == u"geometry")
        ReadNodeField(ln, scene, -1, geometry);
    else
        return false;
    return true;
}

bool KxvrmlSHAPE::SharedP() const
{
    // Only the geometry counts besides the Shape itself; an Appearance used by several Shapes does
    // not make them shared.
    return Holders() >= 2 || (geometry && geometry->SharedP());
}

bool KxvrmlAPPEARANCE::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    if (w == u"material") {
        ReadNodeField(ln, scene, KxvrmlMaterial, material);
    } else if (w == u"texture" || w == u"textureTransform") {
        // The texture node is parsed in full to get past it and then released. Names defined
        // inside it stay usable, since the DEF table holds its own references.
        KxrPTR<KxvrmlENTITY> dropped = scene.ParseNextStatement(ln, 0);
    } else {
        return false;
    }
    return true;
}

bool KxvrmlMATERIAL::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    if (w == u"ambientIntensity")
        ReadReal(ln, ambientIntensity);
    else if (w == u"diffuseColor")
        ReadVec(ln, diffuseColor);
    else if (w == u"emissiveColor")
        ReadVec(ln, emissiveColor);
    else if (w == u"shininess")
        ReadReal(ln, shininess);
    else if (w == u"specularColor")
        ReadVec(ln, specularColor);
    else if (w == u"transparency")
        ReadReal(ln, transparency);
    else
        return false;
    return true;
}

bool KxvrmlMATERIAL1::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // A VRML 1.0 Material may give several values for each property, so all of them are read as
    // lists, unlike the single values of the VRML 2.0 class.
    if (w == u"ambientColor")
        ln.ReadVec3s(ambientColor);
    else if (w == u"diffuseColor")
        ln.ReadVec3s(diffuseColor);
    else if (w == u"emissiveColor")
        ln.ReadVec3s(emissiveColor);
    else if (w == u"specularColor")
        ln.ReadVec3s(specularColor);
    else if (w == u"shininess")
        ln.ReadRealList(shininess);
    else if (w == u"transparency")
        ln.ReadRealList(transparency);
    else
        return false;
    return true;
}

bool KxvrmlTRIPLES::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // Compares the text, not the pointer. The factory passes a string literal as the field name,
    // so it lives as long as the node.
    if (w != field)
        return false;
    ln.ReadVec3s(list);
    return true;
}

// ---------------------------------------------------------------------------
// Geometry

bool KxvrmlBOX::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    if (w != u"size")
        return false;
    ReadVec(ln, size);
    return true;
}

bool KxvrmlCUBE::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    if (w == u"width")
        ReadReal(ln, width);
    else if (w == u"height")
        ReadReal(ln, height);
    else if (w == u"depth")
        ReadReal(ln, depth);
    else
        return false;
    return true;
}

KxvrmlROUND::KxvrmlROUND(int32_t code, int32_t version) : KxvrmlGEOMETRY(code), version(version)
{
    // A cone has no top. Clearing the default of 1 here keeps the flag at 0, because the field
    // reader sets it only for a cylinder.
    if (code == KxvrmlCone)
        top = 0;
}

namespace
{

// The names of a VRML 1.0 bit mask: one name, or names between parentheses joined by '|'. A
// name it does not know is passed over; a mask cut short by the end of the input ends the read.
std::vector<std::u16string> ReadMaskNames(KxvrmlREADLN& ln)
{
    std::vector<std::u16string> names;
    const auto name = [&ln]() {
        std::u16string n;
        // A name ends at the end of the line at the latest, and the character that ends it is not
        // consumed.
        while (ln.Cursor() < static_cast<int>(ln.Line().size())) {
            const char16_t c = ln.Current();
            if (c == u')' || c == u'|' || c == u'(' || c == u',' || c == u'}' || c == u'#' ||
                KxwcharLINE::SpaceP(c))
                break;
            n.push_back(c);
            ln.NextChar();
        }
        return n;
    };
    ln.SkipSpace();
    if (ln.Current() != u'(') {
        std::u16string n = name();
        // An empty name means that the cursor stands on a character that cannot begin one, such as
        // a closing brace.
        if (n.empty())
            throw KxvrmlTHROW{};
        names.push_back(std::move(n));
        return names;
    }
    ln.NextChar();
    for (;;) {
        ln.SkipSpace();
        if (ln.AtEndP())
            throw KxvrmlTHROW{};
        const char16_t c = ln.Current();
        // Empty parentheses are accepted and give an empty list, which leaves all parts switched
        // off.
        if (c == u')') {
            ln.NextChar();
            return names;
        }
        // The bar is only passed over, not required, so (SIDES BOTTOM) gives the same names as
        // (SIDES | BOTTOM).
        if (c == u'|') {
            ln.NextChar();
            continue;
        }
        std::u16string n = name();
        // Nothing was consumed in this case, so without the throw the loop would meet the same
        // character again and never end.
        if (n.empty())
            throw KxvrmlTHROW{};
        names.push_back(std::move(n));
    }
}

} // namespace

bool KxvrmlROUND::HasGeomP()
{
    // The part flags mean nothing for a sphere. For the other two, a body with every part switched
    // off has nothing to convert, whatever its size.
    if (code == KxvrmlSphere)
        return radius > 0;
    if (code == KxvrmlCone)
        return radius > 0 && height > 0 && (side || bottom);
    return radius > 0 && height > 0 && (side || bottom || top);
}

bool KxvrmlROUND::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    // The radius has a different name in a Cone. The wrong name for the type falls through to the
    // tests below and is refused there.
    if ((code == KxvrmlCone && w == u"bottomRadius") || (code != KxvrmlCone && w == u"radius")) {
        ReadReal(ln, radius);
    } else if (code == KxvrmlSphere) {
        return false;
    } else if (w == u"height") {
        ReadReal(ln, height);
    } else if (version != 2) {
        if (w != u"parts")
            return false;
        // The mask replaces the defaults of 1, so they are cleared first. On a Cylinder "parts
        // (SIDES | BOTTOM)" ends with side 1, bottom 1 and top 0; on a Cone "parts ALL" still
        // leaves top at 0.
        side = bottom = top = 0;
        for (const std::u16string& n : ReadMaskNames(ln)) {
            const bool all = n == u"ALL";
            side |= all || n == u"SIDES";
            bottom |= all || n == u"BOTTOM";
            top |= (all || n == u"TOP") && code == KxvrmlCylinder;
        }
    } else if (w == u"side") {
        ln.ReadBool(side);
    } else if (w == u"bottom") {
        ln.ReadBool(bottom);
    } else if (code == KxvrmlCylinder && w == u"top") {
        ln.ReadBool(top);
    } else {
        return false;
    }
    return true;
}

bool KxvrmlIDXSET::HasGeomP()
{
    // The index list must have at least 3 entries for faces and 2 for lines. Only VRML 2.0
    // requires a coordinate node here, since in VRML 1.0 the points come from a Coordinate3 read
    // earlier.
    const size_t least = code == KxvrmlIndexedFaceSet ? 2 : 1;
    return (version != 2 || coord) && coordIndex.size() > least;
}

bool KxvrmlIDXSET::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // Takes index lists that have to be read to get past them but are not kept.
    std::vector<int32_t> scratch;
    if (w == u"coordIndex") {
        ln.ReadInts(coordIndex);
        return true;
    }
    if (version != 2) {
        if (w == u"materialIndex" || w == u"normalIndex" || w == u"textureCoordIndex") {
            ln.ReadInts(scratch);
            return true;
        }
        return false;
    }
    // The first four fields below belong to both sets. The test of this flag in the middle of the
    // chain refuses the remaining ones for a line set, so a new field for both has to go above it.
    const bool faces = code == KxvrmlIndexedFaceSet;
    if (w == u"color")
        ReadNodeField(ln, scene, KxvrmlColor, color);
    else if (w == u"coord")
        ReadNodeField(ln, scene, KxvrmlCoordinate, coord);
    else if (w == u"colorIndex")
        ln.ReadInts(colorIndex);
    else if (w == u"colorPerVertex")
        ln.ReadBool(colorPerVertex);
    else if (!faces)
        return false;
    else if (w == u"normal")
        ReadNodeField(ln, scene, KxvrmlNormal, normal);
    else if (w == u"texCoord")
        KxrPTR<KxvrmlENTITY> dropped = scene.ParseNextStatement(ln, 0);
    else if (w == u"ccw")
        ln.ReadBool(ccw);
    else if (w == u"convex")
        ln.ReadBool(convex);
    else if (w == u"creaseAngle")
        ReadReal(ln, creaseAngle);
    else if (w == u"normalIndex")
        ln.ReadInts(normalIndex);
    else if (w == u"normalPerVertex")
        ln.ReadBool(normalPerVertex);
    else if (w == u"solid")
        ln.ReadBool(solid);
    else if (w == u"texCoordIndex")
        ln.ReadInts(scratch);
    else
        return false;
    return true;
}

void KxvrmlIDXSET::DropValue(KxvrmlREADLN& ln)
{
    // A VRML 2.0 face set passes over the bracketed or braced value of an unknown field.
    if (version != 2 || code != KxvrmlIndexedFaceSet)
        return;
    ln.SkipSpace();
    const char16_t c = ln.Current();
    // A plain value such as a number is left alone; the loop in ParseBody passes over it.
    if (c != u'[' && c != u'{')
        return;
    if (!ln.SkipPast(c == u'[' ? u']' : u'}'))
        throw KxvrmlTHROW{};
}

bool KxvrmlPOINTSET::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // In VRML 2.0 the points come with the node as a Coordinate; in VRML 1.0 the node only names a
    // range in coordinates given earlier.
    if (version == 2) {
        if (w == u"color")
            ReadNodeField(ln, scene, KxvrmlColor, color);
        else if (w == u"coord")
            ReadNodeField(ln, scene, KxvrmlCoordinate, coord);
        else
            return false;
        return true;
    }
    if (w == u"startIndex")
        ReadRequiredInt(ln, startIndex);
    else if (w == u"numPoints")
        ReadRequiredInt(ln, numPoints);
    else
        return false;
    return true;
}

KxvrmlEXTRUSION::KxvrmlEXTRUSION() : KxvrmlGEOMETRY(KxvrmlExtrusion)
{
    // Each list is flat, with the tuple size after it. Without further fields this is a closed
    // square of five points, from -1 to 1 both ways, drawn along a spine from (0,0,0) to (0,1,0),
    // with two neutral rotations and two neutral scales.
    crossSection = {{1, 1, 1, -1, -1, -1, -1, 1, 1, 1}, 2};
    orientation = {{0, 0, 1, 0, 0, 0, 1, 0}, 4};
    scale = {{1, 1, 1, 1}, 2};
    spine = {{0, 0, 0, 0, 1, 0}, 3};
}

bool KxvrmlEXTRUSION::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    auto list = [&ln](KxvrmlTUPLES& t, int n) {
        // Removes the defaults set by the constructor, so that only the tuples from the file
        // count.
        t.values.clear();
        ln.ReadTuples(t, n);
    };
    if (w == u"beginCap")
        ln.ReadBool(beginCap);
    else if (w == u"endCap")
        ln.ReadBool(endCap);
    else if (w == u"ccw")
        ln.ReadBool(ccw);
    else if (w == u"solid")
        ln.ReadBool(solid);
    else if (w == u"creaseAngle")
        ReadReal(ln, creaseAngle);
    else if (w == u"crossSection")
        list(crossSection, 2);
    else if (w == u"orientation")
        list(orientation, 4);
    else if (w == u"scale")
        list(scale, 2);
    else if (w == u"spine")
        list(spine, 3);
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// VRML 1.0 matrix properties

KxvrmlXFORMprop::KxvrmlXFORMprop(int32_t code) : KxvrmlENTITY(code)
{
    // The multiples of 5, that is 0, 5, 10 and 15, are the diagonal of a 4 x 4 matrix, so this is
    // the identity.
    for (int i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
    // The neutral value depends on the kind: 1 for a scale, 0 for a shift.
    const double v = code == KxvrmlScale ? 1.0 : 0.0;
    vec[0] = vec[1] = vec[2] = v;
}

bool KxvrmlXFORMprop::ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene)
{
    // A short matrix does not stop the reading. The rest of the body is consumed first and the
    // node dropped afterwards, so the reader goes on after the closing brace.
    return KxvrmlENTITY::ParseBody(ln, scene) && !matrixBad;
}

bool KxvrmlXFORMprop::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    if (code == KxvrmlMatrixTransform && w == u"matrix") {
        // Stops at the first missing number. The flag is never cleared, so a later matrix field
        // cannot make the node good again.
        for (int i = 0; i < 16 && !matrixBad; ++i)
            if (ln.GetReal(matrix[i]) == 0)
                matrixBad = true;
        return true;
    }
    if (code == KxvrmlRotation && w == u"rotation") {
        ReadRotation(ln, rotation);
        return true;
    }
    if ((code == KxvrmlScale && w == u"scaleFactor") || (code == KxvrmlTranslation && w == u"translation")) {
        ReadVec(ln, vec);
        return true;
    }
    return false;
}

bool KxvrmlXFORMprop::HasGeomP()
{
    if (matrixBad)
        return false;
    // For a Rotation this call also changes the node: it brings the axis to length 1, and Matrix()
    // uses the axis as it stands, so this has to run first. An axis of (0,0,5) becomes (0,0,1);
    // the angle is not touched, and a second call does no harm.
    if (code != KxvrmlRotation)
        return true;
    const double len =
        std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2]);
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!(len > DBL_MIN))
        return false;
    for (int i = 0; i < 3; ++i)
        rotation[i] /= len;
    return true;
}

std::unique_ptr<KxviewMATRIX> KxvrmlXFORMprop::Matrix() const
{
    auto m = std::make_unique<KxviewMATRIX>();
    const double origin[3] = {0, 0, 0};
    switch (code) {
    case KxvrmlMatrixTransform:
        for (int i = 0; i < 16; ++i)
            m->m[i] = matrix[i];
        // The numbers are copied in as they were read and may describe any kind of mapping, so no
        // special kind is claimed.
        m->kind = KxviewMATRIX::KIND_UNKNOWN;
        break;
    case KxvrmlRotation:
        *m = KxviewMATRIX(origin, rotation, rotation[3]);
        break;
    case KxvrmlScale:
        *m = KxviewMATRIX(KxSCALE, vec[0], vec[1], vec[2]);
        break;
    // This is the Translation, the last of the four codes the factory gives to this class.
    default:
        *m = KxviewMATRIX(vec[0], vec[1], vec[2]);
        break;
    }
    return m;
}

bool KxvrmlINLINE::ReadField(std::u16string_view w, KxvrmlREADLN& ln, KxvrmlMODEL&)
{
    if (w == u"url") {
        // An Inline has nothing but its file names to convert, so an unreadable list ends the
        // read.
        if (!ln.ReadStrings(url))
            throw KxvrmlTHROW{};
    } else if (w == u"bboxCenter" || w == u"bboxSize") {
        DroppedVec(ln);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Factory

KxrPTR<KxvrmlENTITY> KxVrmlCreateNode(int32_t code, int32_t version)
{
    // Any version other than 2 is treated as VRML 1.0.
    const bool v2 = version == 2;
    KxvrmlENTITY* n = nullptr;
    switch (code) {
    // These keywords do not begin a node with a body of its own, so the caller gets an empty
    // pointer.
    case KxvrmlDef:
    case KxvrmlUse:
    case KxvrmlNull:
        return {};
    case KxvrmlProto:
    case KxvrmlExternProto:
    case KxvrmlRoute:
    case KxvrmlScript:
        n = new KxvrmlPASSOVER(code);
        break;
    case KxvrmlTransform:
        n = v2 ? new KxvrmlTRANSFORM() : new KxvrmlTRANSFORM1();
        break;
    case KxvrmlGroup:
        n = v2 ? new KxvrmlGROUP() : new KxvrmlGROUP1();
        break;
    case KxvrmlShape:
        n = new KxvrmlSHAPE();
        break;
    case KxvrmlAppearance:
        n = new KxvrmlAPPEARANCE();
        break;
    case KxvrmlMaterial:
        // The two material classes share only the base class, so one side needs the cast to give
        // the expression a common type. The other pairs need none, because one class derives from
        // the other.
        n = v2 ? static_cast<KxvrmlENTITY*>(new KxvrmlMATERIAL()) : new KxvrmlMATERIAL1();
        break;
    case KxvrmlBox:
        n = new KxvrmlBOX();
        break;
    case KxvrmlCone:
    case KxvrmlCylinder:
    case KxvrmlSphere:
        n = new KxvrmlROUND(code, v2 ? 2 : 1);
        break;
    case KxvrmlIndexedFaceSet:
    case KxvrmlIndexedLineSet:
        n = new KxvrmlIDXSET(code, v2 ? 2 : 1);
        break;
    case KxvrmlColor:
        n = new KxvrmlTRIPLES(code, u"color");
        break;
    // Both hold their triples under "point"; the code kept in the node tells them apart, and only
    // Coordinate3 acts as a property.
    case KxvrmlCoordinate:
    case KxvrmlCoordinate3:
        n = new KxvrmlTRIPLES(code, u"point");
        break;
    case KxvrmlNormal:
        n = new KxvrmlTRIPLES(code, u"vector");
        break;
    case KxvrmlPointSet:
        n = new KxvrmlPOINTSET(v2 ? 2 : 1);
        break;
    case KxvrmlCube:
        n = new KxvrmlCUBE();
        break;
    case KxvrmlExtrusion:
        if (!v2)
            return {};
        n = new KxvrmlEXTRUSION();
        break;
    // A TransformSeparator becomes a plain Separator and also reports the Separator code
    // afterwards.
    case KxvrmlSeparator:
    case KxvrmlTransformSeparator:
        n = new KxvrmlSEPARATOR();
        break;
    case KxvrmlMatrixTransform:
    case KxvrmlRotation:
    case KxvrmlScale:
    case KxvrmlTranslation:
        n = new KxvrmlXFORMprop(code);
        break;
    case KxvrmlWWWAnchor:
        n = new KxvrmlWWWanchor();
        break;
    case KxvrmlAnchor:
        n = new KxvrmlANCHOR();
        break;
    case KxvrmlInline:
        n = new KxvrmlINLINE();
        break;
    case KxvrmlSwitch:
        n = v2 ? new KxvrmlSWITCH() : new KxvrmlSWITCH1();
        break;
    default:
        // The original code is replaced by the unknown one, which makes ParseBody skip the block
        // in braces.
        n = new KxvrmlPASSOVER(KxvrmlUnknown);
        break;
    }
    // Up to here the node is a bare pointer without an owner; each branch that creates one has to
    // reach this line.
    return KxrPTR<KxvrmlENTITY>(n);
}
