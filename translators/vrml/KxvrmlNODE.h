// The node classes of the VRML reader: one class a node type with its fields and defaults, each
// reading its own body (the text between the node's braces) field by field, telling whether the
// parsed node is worth keeping (HasGeomP), whether it or a node below it is used more than once
// (SharedP), and converting itself into model entities (ToDb, translators/vrml/KxvrmlIMPORT.cpp).
//
// Nodes are counted (KxrCOUNT): each holder (the scene's root list, a parent's field or children
// list) takes one reference, so a node used again with USE has more than one holder. The scene's
// DEF table also keeps its nodes, so that a name stays usable after the node that held the named
// node was dropped (a Shape without geometry that defines a Material for later USE). Unknown fields
// are passed over; a node type the reader does not know passes over its block in braces.
#pragma once

#include "translators/vrml/KxvrmlLN.h"
#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class KxdbPOLYGON;
class KxviewMATRIX;
class Kxcolor;
class KxvrmlMODEL;

using KxvrmlENTS = std::vector<KxrPTR<KxdbENTITY>>;

class KxvrmlENTITY : public KxrCOUNT
{
  public:
    explicit KxvrmlENTITY(int32_t code) : code(code) {}
    ~KxvrmlENTITY() override;

    int32_t Code() const noexcept { return code; }
    // The places in the scene that hold the node (the DEF table that keeps it is none of them).
    int32_t Holders() const noexcept { return RefCount() - defHolds; }
    // Reads the body after the keyword (and a DEF name); false drops the node.
    virtual bool ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene);
    // The node has what its conversion needs.
    virtual bool HasGeomP() { return true; }
    // The node, or one below it, is held more than once.
    virtual bool SharedP() const { return false; }
    // Appends the model entities it makes (or its shared group) to out.
    virtual void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out);
    // A VRML 1.0 property node that changes the traversal state.
    virtual bool PropertyP() const { return false; }

    // 0 any node, -1 any geometry node (not Cube), else the node of that code.
    bool KindMatchP(int32_t kind) const;

    std::u16string name;  // the DEF name
    int32_t line = 0;     // the line of the file where the node begins
    KxvrmlENTS cache;     // what a shared node was converted into
    int32_t defHolds = 0; // references of DEF tables

  protected:
    // One field: true when word is a field name of the class (its value then read).
    virtual bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene);
    // Words that are no field names are nested statements (VRML 1.0 groups).
    virtual bool StatementBodyP() const { return false; }
    // A word that is no field name, outside statement bodies.
    virtual void DropValue(KxvrmlREADLN&) {}
    // Where a statement body puts its children.
    virtual std::vector<KxrPTR<KxvrmlENTITY>>* ChildList() { return nullptr; }
    // Cache check: a shared node answers from its cache.
    bool AnswerFromCache(KxvrmlENTS& out) const;
    // A node held more than once puts what it made into one cached group.
    void ShareOrOutput(KxdbMODEL& model, KxvrmlENTS& made, KxvrmlENTS& out);

    int32_t code;
};

// PROTO, EXTERNPROTO, ROUTE, Script and unknown node types: their text is passed over.
class KxvrmlPASSOVER : public KxvrmlENTITY
{
  public:
    explicit KxvrmlPASSOVER(int32_t code) : KxvrmlENTITY(code) {}
    bool ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    bool HasGeomP() override { return false; }
};

class KxvrmlTRANSFORM1 : public KxvrmlENTITY
{
  public:
    KxvrmlTRANSFORM1() : KxvrmlENTITY(KxvrmlTransform) {}
    // T x C x R x SR x S x -SR x -C (the factor last applied first acts on a point).
    std::unique_ptr<KxviewMATRIX> Matrix() const;
    bool PropertyP() const override { return true; }

    double translation[3] = {0, 0, 0};
    double rotation[4] = {0, 0, 1, 0};
    double scale[3] = {1, 1, 1};
    double scaleOrientation[4] = {0, 0, 1, 0};
    double center[3] = {0, 0, 0};

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    const char16_t* scaleField = u"scaleFactor";
};

class KxvrmlTRANSFORM : public KxvrmlTRANSFORM1
{
  public:
    KxvrmlTRANSFORM() { scaleField = u"scale"; }
    bool HasGeomP() override;
    bool SharedP() const override;
    bool PropertyP() const override { return false; }
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    std::vector<KxrPTR<KxvrmlENTITY>> children;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// VRML 2.0 Group (and Anchor); the VRML 1.0 classes derive from it.
class KxvrmlGROUP : public KxvrmlENTITY
{
  public:
    explicit KxvrmlGROUP(int32_t code = KxvrmlGroup) : KxvrmlENTITY(code) {}
    bool HasGeomP() override;
    bool SharedP() const override;
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    std::vector<KxrPTR<KxvrmlENTITY>> children;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    std::vector<KxrPTR<KxvrmlENTITY>>* ChildList() override { return &children; }
};

class KxvrmlANCHOR : public KxvrmlGROUP
{
  public:
    KxvrmlANCHOR() : KxvrmlGROUP(KxvrmlAnchor) {}

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    bool StatementBodyP() const override { return true; }
};

// VRML 1.0 Group and WWWAnchor: the state is not saved.
class KxvrmlGROUP1 : public KxvrmlGROUP
{
  public:
    explicit KxvrmlGROUP1(int32_t code = KxvrmlGroup) : KxvrmlGROUP(code) {}
    bool HasGeomP() override { return true; }
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    bool StatementBodyP() const override { return true; }
    // The assembly form of the children (also the Separator's).
    void ChildrenToAssembly(KxdbMODEL& model, KxvrmlMODEL& scene, bool separator, KxvrmlENTS& out);
};

class KxvrmlWWWanchor : public KxvrmlGROUP1
{
  public:
    KxvrmlWWWanchor() : KxvrmlGROUP1(KxvrmlWWWAnchor) {}

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// Separator and TransformSeparator: the state is saved around the children.
class KxvrmlSEPARATOR : public KxvrmlGROUP1
{
  public:
    KxvrmlSEPARATOR() : KxvrmlGROUP1(KxvrmlSeparator) {}
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlSWITCH : public KxvrmlENTITY
{
  public:
    KxvrmlSWITCH() : KxvrmlENTITY(KxvrmlSwitch) {}
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    std::vector<KxrPTR<KxvrmlENTITY>> children; // choices; a null keeps its place (VRML 2.0)
    int32_t which = -1;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    std::vector<KxrPTR<KxvrmlENTITY>>* ChildList() override { return &children; }
};

class KxvrmlSWITCH1 : public KxvrmlSWITCH
{
  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    bool StatementBodyP() const override { return true; }
};

class KxvrmlMATERIAL : public KxvrmlENTITY
{
  public:
    KxvrmlMATERIAL() : KxvrmlENTITY(KxvrmlMaterial) {}
    // The palette colour.
    Kxcolor* Color() const;
    double ambientIntensity = 0.2;
    double diffuseColor[3] = {0.8, 0.8, 0.8};
    double emissiveColor[3] = {0, 0, 0};
    double shininess = 0.2;
    double specularColor[3] = {0, 0, 0};
    double transparency = 0;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlMATERIAL1 : public KxvrmlENTITY
{
  public:
    KxvrmlMATERIAL1() : KxvrmlENTITY(KxvrmlMaterial) {}
    Kxcolor* Color() const;
    bool PropertyP() const override { return true; }
    KxvrmlTUPLES ambientColor, diffuseColor, emissiveColor, specularColor;
    std::vector<double> shininess, transparency;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlAPPEARANCE : public KxvrmlENTITY
{
  public:
    KxvrmlAPPEARANCE() : KxvrmlENTITY(KxvrmlAppearance) {}
    bool HasGeomP() override { return material != nullptr; }
    // The material's colour; null without a material.
    Kxcolor* Color() const;
    KxrPTR<KxvrmlENTITY> material;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlSHAPE : public KxvrmlENTITY
{
  public:
    KxvrmlSHAPE() : KxvrmlENTITY(KxvrmlShape) {}
    bool HasGeomP() override { return geometry != nullptr; }
    bool SharedP() const override;
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    KxrPTR<KxvrmlENTITY> appearance, geometry;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// A node holding one list of triples: Coordinate3 and Coordinate ("point"), Color ("color"),
// Normal ("vector").
class KxvrmlTRIPLES : public KxvrmlENTITY
{
  public:
    KxvrmlTRIPLES(int32_t code, const char16_t* field) : KxvrmlENTITY(code), field(field) {}
    bool HasGeomP() override { return code == KxvrmlColor || !list.values.empty(); }
    bool PropertyP() const override { return code == KxvrmlCoordinate3; }
    KxvrmlTUPLES list;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    const char16_t* field;
};

// Geometry nodes: shared when held more than once.
class KxvrmlGEOMETRY : public KxvrmlENTITY
{
  public:
    using KxvrmlENTITY::KxvrmlENTITY;
    bool SharedP() const override { return Holders() > 1; }
};

class KxvrmlBOX : public KxvrmlGEOMETRY
{
  public:
    KxvrmlBOX() : KxvrmlGEOMETRY(KxvrmlBox) {}
    bool HasGeomP() override { return size[0] > 0 && size[1] > 0 && size[2] > 0; }
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    double size[3] = {2, 2, 2};

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlCUBE : public KxvrmlGEOMETRY
{
  public:
    KxvrmlCUBE() : KxvrmlGEOMETRY(KxvrmlCube) {}
    bool HasGeomP() override { return width > 0 && height > 0 && depth > 0; }
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    double width = 2, height = 2, depth = 2;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// Cone (side, bottom), Cylinder (side, bottom, top) and Sphere, of both versions: VRML 1.0 names
// its parts in one bit mask ("parts SIDES", "parts (SIDES | BOTTOM)", "parts ALL").
class KxvrmlROUND : public KxvrmlGEOMETRY
{
  public:
    explicit KxvrmlROUND(int32_t code, int32_t version = 2);
    bool HasGeomP() override;
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    double radius = 1, height = 2;
    uint8_t side = 1, bottom = 1, top = 1;
    int32_t version;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// IndexedFaceSet and IndexedLineSet of both versions.
class KxvrmlIDXSET : public KxvrmlGEOMETRY
{
  public:
    KxvrmlIDXSET(int32_t code, int32_t version) : KxvrmlGEOMETRY(code), version(version) {}
    bool HasGeomP() override;
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    // VRML 2.0: the one colour a Color node gives every face (colours by face), else null.
    Kxcolor* FaceColor() const;
    KxrPTR<KxvrmlENTITY> color, coord, normal;
    std::vector<int32_t> coordIndex, colorIndex, normalIndex;
    uint8_t ccw = 1, colorPerVertex = 1, convex = 1, normalPerVertex = 1, solid = 1;
    double creaseAngle = 0;
    int32_t version;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    void DropValue(KxvrmlREADLN& ln) override;
};

class KxvrmlPOINTSET : public KxvrmlGEOMETRY
{
  public:
    KxvrmlPOINTSET(int32_t version) : KxvrmlGEOMETRY(KxvrmlPointSet), version(version) {}
    bool HasGeomP() override { return version == 2 ? coord != nullptr : numPoints > 0; }
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    KxrPTR<KxvrmlENTITY> color, coord;
    int32_t startIndex = 0, numPoints = 0;
    int32_t version;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

class KxvrmlEXTRUSION : public KxvrmlGEOMETRY
{
  public:
    KxvrmlEXTRUSION();
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    // The extrusion's new polygon mesh, or null.
    KxdbPOLYGON* ConvertToDbPolygon(KxdbMODEL& model) const;
    uint8_t beginCap = 1, endCap = 1, ccw = 1, solid = 1;
    double creaseAngle = 0;
    KxvrmlTUPLES crossSection, orientation, scale, spine;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// MatrixTransform, Rotation, Scale and Translation: VRML 1.0 matrix properties.
class KxvrmlXFORMprop : public KxvrmlENTITY
{
  public:
    explicit KxvrmlXFORMprop(int32_t code);
    bool PropertyP() const override { return true; }
    bool HasGeomP() override;
    bool ParseBody(KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    // The property's matrix.
    std::unique_ptr<KxviewMATRIX> Matrix() const;
    double matrix[16];
    double rotation[4] = {0, 0, 1, 0};
    double vec[3];

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
    bool matrixBad = false;
};

class KxvrmlINLINE : public KxvrmlENTITY
{
  public:
    KxvrmlINLINE() : KxvrmlENTITY(KxvrmlInline) {}
    void ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out) override;
    std::vector<std::u16string> url;

  protected:
    bool ReadField(std::u16string_view word, KxvrmlREADLN& ln, KxvrmlMODEL& scene) override;
};

// The node class of a keyword code in a file of the version (2: VRML 2.0); null for DEF, USE,
// NULL and the VRML 2.0 solids in a VRML 1.0 file.
KxrPTR<KxvrmlENTITY> KxVrmlCreateNode(int32_t code, int32_t version);
