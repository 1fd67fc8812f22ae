/*
 * Checks the behaviour a model entity has whatever its type: registration in a model's table,
 * naming, attributes, scaling, type tests, blanking, and the binary record. Most cases use a point
 * entity, either created with a model, whose table then holds a reference to it, or loose with a
 * null model. Loose entities on the stack get an extra KxAddRef before they are used, since a
 * count falling to zero must not try to delete them. The record cases build their bytes by hand
 * with TopRecord and read them through a reader context that carries the file version. The colour
 * table and the picked count are shared by the whole process, so cases compare against their
 * current values.
 */
#include "model/KxdbENTITY.h"

#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/KxqrnRECORD.h"
#include "model/tests/KxtestENTITY.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Turns a null text into an empty one and makes EXPECT_EQ compare characters, where two raw
// pointers would be compared by address.
std::u16string S(const char16_t* s)
{
    return s ? std::u16string(s) : std::u16string();
}

TEST(KxdbENTITY, NewModelReservesSlotZeroAndNumbersEntitiesFromOne)
{
    KxdbMODEL model;
    // Slot zero is counted although it holds nothing, so a model without entities has a count of 1
    // and the first entity gets index 1.
    EXPECT_EQ(model.TableCount(), 1);
    EXPECT_EQ(model.EntAt(0), nullptr);
    auto* a = new KxtestPOINT(&model);
    auto* b = new KxtestPOINT(&model);
    EXPECT_EQ(a->TableIndex(), 1);
    EXPECT_EQ(b->TableIndex(), 2);
    EXPECT_EQ(a->RefCount(), 1); // the table's reference
    EXPECT_TRUE(a->InModelP());
    EXPECT_EQ(a->Model(), &model);

    KxtestPOINT loose(nullptr);
    EXPECT_EQ(loose.TableIndex(), -1);
    EXPECT_FALSE(loose.InModelP());
    KxAddRef(&loose); // stack object: keep the count above zero
}

TEST(KxdbENTITY, NamesSplitTrailingNumbersAndDefaultNamesAreNumbered)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    auto* a = new KxtestPOINT(&model);
    auto* b = new KxtestPOINT(&model);
    auto* c = new KxtestPOINT(&model);
    auto* d = new KxtestPOINT(&model);

    EXPECT_EQ(S(a->GetName()), u"********");
    EXPECT_EQ(S(a->GetMarkedName()), u">********");
    // Being in a model does not give an entity a name table; that comes with the first SetName.
    EXPECT_EQ(a->NameTable(), nullptr);

    // A null name and an empty one both ask for a default name: the type's text as base, with a
    // number that goes up by one from a to b.
    a->SetName(t, nullptr);
    b->SetName(t, u"");
    EXPECT_TRUE(a->DefaultNameP());
    EXPECT_EQ(a->GetNameParts().base.Str(), u"Point");
    EXPECT_NE(a->FullName(), b->FullName());
    EXPECT_EQ(a->GetNameParts().number + 1, b->GetNameParts().number);

    // The trailing digits are split off, so "Bolt12" is kept as base "Bolt" and number 12, and the
    // full name and the lookup put the two together again.
    c->SetName(t, u"Bolt12");
    EXPECT_EQ(c->FullName(), u"Bolt12");
    EXPECT_EQ(c->GetNameParts().base.Str(), u"Bolt");
    EXPECT_EQ(c->GetNameParts().number, 12);
    EXPECT_FALSE(c->DefaultNameP());
    EXPECT_EQ(c->NameTable(), t);
    EXPECT_EQ(KxFindNamedEntity(u"Bolt12", t), c);
    EXPECT_STREQ(c->GetNameA(), "Bolt12");
    EXPECT_EQ(S(c->GetMarkedName()), u">Bolt12");
    EXPECT_EQ(c->Label(), u"Bolt12 [Point]");

    // A name without number prints its base only.
    d->SetName(t, u"Nut");
    EXPECT_EQ(d->GetNameParts().number, KxNoNameNumber);
    EXPECT_EQ(S(d->GetName()), u"Nut");

    // A taken name falls back to the default base name.
    auto* e = new KxtestPOINT(&model);
    e->SetName(t, u"Bolt12");
    EXPECT_TRUE(e->DefaultNameP());
    EXPECT_EQ(KxFindNamedEntity(u"Bolt12", t), c);

    // Renaming frees the old name.
    c->SetName(t, u"Screw");
    EXPECT_EQ(KxFindNamedEntity(u"Bolt12", t), nullptr);
    EXPECT_EQ(KxFindNamedEntity(u"Screw", t), c);

    // Destroying an entity takes its name out of the table.
    model.DeleteEnt(c);
    EXPECT_EQ(KxFindNamedEntity(u"Screw", t), nullptr);
}

TEST(KxdbENTITY, SourceTagsKeepTheFirstTagAdded)
{
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    // The outputs start at 0 so that the -1 expected below shows that GetSourceTag writes them
    // even when there is no tag.
    int32_t n = 0, node = 0;
    EXPECT_EQ(e.GetSourceTag(n, node), KxSourceNone);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(node, -1);

    // The second tag does not replace the first: the entity goes on answering IGES 17, not STEP
    // 99.
    e.SetSourceTag(KxSourceIges, 17, -1);
    e.SetSourceTag(KxSourceStep, 99, -1);
    EXPECT_EQ(e.GetSourceTag(n, node), KxSourceIges);
    EXPECT_EQ(n, 17);

    KxtestPOINT x(nullptr);
    KxAddRef(&x);
    x.SetSourceTag(KxSourceXt, 5, 321);
    EXPECT_EQ(x.GetSourceTag(n, node), KxSourceXt);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(node, 321);
    x.SetSourceTag(42, 1, 1); // unknown source adds nothing
    // Both records belong to the Xt tag, which carries a number and a node; a single-record tag
    // would give 1 here.
    EXPECT_EQ(KxAttriCount(x.Attributes()), 2);
    EXPECT_EQ(x.FindBySourceId(5), &x);
    EXPECT_EQ(x.FindBySourceId(6), nullptr);
}

TEST(KxdbENTITY, ColourIsStoredOnceAndDefaultsToTheTable)
{
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    KxcolorTABLE& table = KxGetColorTable();
    EXPECT_EQ(e.GetColor(), table.DefaultEntityColor());
    EXPECT_EQ(e.OwnColor(), nullptr);
    Kxcolor* red = table.Palette(2);
    e.SetColor(red);
    // Setting the same colour again adds no second record, and setting null neither removes red
    // nor adds anything, hence the count of 1. A removal has to go through RemoveColor.
    e.SetColor(red);
    e.SetColor(nullptr);
    EXPECT_EQ(KxAttriCount(e.Attributes()), 1);
    EXPECT_EQ(e.GetColor(), red);
    Kxcolor* blue = table.Palette(4);
    e.SetColor(blue);
    EXPECT_EQ(KxAttriCount(e.Attributes()), 1);
    EXPECT_EQ(e.GetColor(), blue);
    EXPECT_TRUE(e.RemoveColor());
    // The return value tells whether there was a colour to remove, so the second call answers
    // false.
    EXPECT_FALSE(e.RemoveColor());
}

TEST(KxdbENTITY, TypedAccessorsPassOverRecordsOfAnotherKind)
{
    // A record under a typed name that holds something else, as a damaged file or a translator's
    // own mark may leave it: it is no colour, no path list and no source tag.
    struct Row {
        const char* what;
        const char* name;
        int32_t kind;
    };
    const Row rows[] = {
        {"colour as an int", KxAttrColor, KxattriInt},
        {"colour as a double", KxAttrColor, KxattriDouble},
        {"colour as a path list", KxAttrColor, KxattriObject},
        {"path list as an int", KxAttrColorPath, KxattriInt},
        {"path list as a colour", KxAttrBlankPath, KxattriObject},
        {"IGES tag as a double", "IgesEnt", KxattriDouble},
        {"Parasolid tag as a text", "XtEnt", KxattriString},
    };
    KxcolorTABLE& table = KxGetColorTable();
    for (const Row& r : rows) {
        KxtestPOINT e(nullptr);
        KxAddRef(&e);
        // Holds a reference to the object for the whole iteration, apart from whatever the
        // attribute record does with it.
        KxrPTR<KxrCOUNT> object;
        // The integer serves the rows of kind KxattriInt as it is; the other kinds overwrite it
        // below.
        KxattriVALUE v = KxattriVALUE::Int(7);
        if (r.kind == KxattriDouble)
            v = KxattriVALUE::Double(7.5);
        if (r.kind == KxattriString)
            v = KxattriVALUE::Text("7");
        if (r.kind == KxattriObject) {
            // The object has to be of the wrong class for its name. Under the colour name it is a
            // path list, and under a path name it is a palette colour, so a reader that checks
            // only the name and the object kind would take it for its own.
            const bool wantColour = std::strcmp(r.name, KxAttrColor) != 0;
            object.reset(wantColour ? static_cast<KxrCOUNT*>(table.Palette(3)) : new KxdrawPATHlst);
            v = KxattriVALUE::Object(object.get());
        }
        KxAttriAdd(e.Attributes(), r.name, r.kind, v);
        // All the typed readers are asked in every row, not just the one the name belongs to, so a
        // stray record must not leak into another reader either.
        EXPECT_EQ(e.OwnColor(), nullptr) << r.what;
        EXPECT_EQ(e.GetColor(), table.DefaultEntityColor()) << r.what;
        EXPECT_EQ(KxGetPathList(&e, KxAttrColorPath), nullptr) << r.what;
        EXPECT_EQ(KxGetPathList(&e, KxAttrBlankPath), nullptr) << r.what;
        int32_t number = 0, node = 0;
        EXPECT_EQ(e.GetSourceTag(number, node), KxSourceNone) << r.what;
        EXPECT_EQ(number, -1) << r.what;

        // The typed writers work beside the stray record and leave it alone.
        Kxcolor* red = table.Palette(2);
        e.SetColor(red);
        EXPECT_EQ(e.GetColor(), red) << r.what;
        EXPECT_TRUE(e.RemoveColor()) << r.what;
        EXPECT_EQ(e.OwnColor(), nullptr) << r.what;
        // A stray "IgesEnt" record does not count as the first tag, so the STEP tag is still
        // accepted after it.
        e.SetSourceTag(KxSourceStep, 12, -1);
        EXPECT_EQ(e.GetSourceTag(number, node), KxSourceStep) << r.what;
        EXPECT_EQ(number, 12) << r.what;
        KxEnsurePathList(&e, KxAttrBlankPath);
        EXPECT_NE(KxGetPathList(&e, KxAttrBlankPath), nullptr) << r.what;
        e.DropPathAttr(KxAttrBlankPath, false);
        EXPECT_EQ(KxGetPathList(&e, KxAttrBlankPath), nullptr) << r.what;
        // The search goes by name and kind together, because the writers above have added and
        // removed proper records, in some rows under this same name.
        EXPECT_NE(KxAttriFindRecordKind(e.Attributes(), r.name, r.kind), nullptr) << r.what;
    }
}

// Scale marks the entity as transformed and skips it while the mark stands, so an entity reached
// twice in one pass is not scaled twice. Whoever runs the pass has to call ClearXformed before the
// next one.
TEST(KxdbENTITY, ScalingTwiceInOnePassScalesOnce)
{
    KxtestPOINT e(nullptr, 1, 2, 3);
    KxAddRef(&e);
    e.Scale(2.0);
    e.Scale(2.0);
    // The first call takes x from 1 to 2; without the mark the second would have made it 4.
    EXPECT_DOUBLE_EQ(e.p[0], 2.0);
    EXPECT_EQ(e.transforms, 1);
    EXPECT_TRUE(e.XformedP());
    e.ClearXformed();
    EXPECT_FALSE(e.XformedP());
    e.Scale(0.5);
    // After the mark is cleared the factor 0.5 takes z from 6 back to 3, and the point is at (1,
    // 2, 3) again.
    EXPECT_DOUBLE_EQ(e.p[2], 3.0);
    e.ClearXformed();

    const double about[3] = {1, 1, 1};
    e.ScaleAbout(about, 3.0);
    // Each coordinate becomes about + factor * (p - about): x gives 1 + 3 * (1 - 1) = 1 and y
    // gives 1 + 3 * (2 - 1) = 4. ScaleAbout leaves no mark behind.
    EXPECT_DOUBLE_EQ(e.p[0], 1.0);
    EXPECT_DOUBLE_EQ(e.p[1], 4.0);
    EXPECT_FALSE(e.XformedP());
}

TEST(KxdbENTITY, TypePredicates)
{
    struct Row {
        int32_t code;
        bool surfaceKind, surfaceLeaf, nonSurface;
    };
    // An instance is the case that tells the two surface predicates apart: it counts as a surface
    // kind but is not a leaf.
    const Row rows[] = {
        {KxdbTypeCurve, false, false, true},  {KxdbTypeSurface, true, true, false},
        {KxdbTypeBody, true, true, false},    {KxdbTypeInstance, true, false, false},
        {KxdbTypePolygon, true, true, false}, {KxdbTypeLcs, false, false, true},
    };
    for (const Row& r : rows) {
        KxtestPOINT e(nullptr, 0, 0, 0, r.code);
        KxAddRef(&e);
        EXPECT_EQ(KxdbTOPent::SurfaceKindP(&e), r.surfaceKind) << r.code;
        EXPECT_EQ(KxdbTOPent::SurfaceLeafP(&e), r.surfaceLeaf) << r.code;
        EXPECT_EQ(KxdbTOPent::NonSurfaceKindP(&e), !r.surfaceKind) << r.code;
        EXPECT_EQ(e.NonSurfaceP(), r.nonSurface) << r.code;
    }
    KxtestPOINT body(nullptr, 0, 0, 0, KxdbTypeBody);
    KxAddRef(&body);
    EXPECT_FALSE(KxdbTOPent::SolidBodyP(&body)); // no shells
    EXPECT_TRUE(KxdbTOPent::NonSolidLeafP(&body));
}

TEST(KxdbENTITY, SetModelLeavesAnEntityWithoutModelAlone)
{
    KxdbMODEL a, b;
    KxtestPOINT loose(nullptr);
    KxAddRef(&loose);
    // Without a model to begin with, the call has no effect; SetModel moves an entity from one
    // model to another but does not register a loose one.
    loose.SetModel(&a);
    EXPECT_EQ(loose.Model(), nullptr);
    auto* e = new KxtestPOINT(&a);
    e->SetModel(&b);
    EXPECT_EQ(e->Model(), &b);
    // The entity goes back to the model it was created in before both models are destroyed, b
    // first, as it was declared last.
    e->SetModel(&a);
}

TEST(KxdbENTITY, EntityOutlivingItsModelIsDetached)
{
    auto* e = new KxtestPOINT(nullptr);
    KxrPTR<KxtestPOINT> keep(e);
    {
        KxdbMODEL model;
        model.AddEnt(e);
        e->SetName(model.NameTable(), u"Keep");
        // One reference is held by keep and one by the model's table. The table's is given up when
        // the model ends, which leaves 1 below, and keep is what makes it valid to look at e after
        // that.
        EXPECT_EQ(e->RefCount(), 2);
    }
    EXPECT_EQ(e->Model(), nullptr);
    EXPECT_EQ(e->NameRef(), nullptr);
    EXPECT_EQ(e->RefCount(), 1);
}

TEST(KxdbENTITY, ExportHooksFailLoudlyAndDisplayHooksDoNothing)
{
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    KxbasicARRAY<KxdbTOPent*> picks;
    e.Draw(nullptr, nullptr);
    e.DrawForPick(nullptr, picks);
    e.BuildMesh(1, 1, 0);
    e.DeleteDisplayLists();
    EXPECT_EQ(picks.Count(), 0);
    alignas(16) unsigned char writer[64] = {}; // never touched: the hook throws first
    EXPECT_THROW(e.WriteVrml(*reinterpret_cast<KxvrmlLN*>(writer), nullptr, nullptr, nullptr),
                 std::logic_error);
}

TEST(KxdbENTITY, BlankingWithoutPathsAndWithEmptyLists)
{
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    KxdrawPATH empty;
    EXPECT_FALSE(e.BlankedP(nullptr));
    // An existing list without paths must blank nothing, just like no list at all.
    KxEnsurePathList(&e, KxAttrBlankPath); // empty list
    auto* inst = new KxdbINSTANCE(nullptr, nullptr);
    KxrPTR<KxdbINSTANCE> keep(inst);
    KxdrawPATH one;
    one.Push(inst);
    EXPECT_FALSE(e.BlankedP(&one));
    EXPECT_FALSE(e.BlankedAlongPathP(&one));

    // From here the list holds a path equal to one, so the entity is blanked when it is seen
    // through that path.
    KxGetPathList(&e, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&one));
    EXPECT_TRUE(e.BlankedP(&one));
    EXPECT_FALSE(e.BlankedP(&empty)); // an empty path ignores the list
    EXPECT_TRUE(e.BlankedInPathP(&one));
    EXPECT_TRUE(e.BlankedAlongPathP(&one));

    // The flag is independent of the paths: it blanks the entity even when no path is given.
    // Clearing the mark under the blank path name resets the flag too.
    e.SetBlankFlag(true);
    EXPECT_TRUE(e.BlankedP(nullptr));
    EXPECT_TRUE(e.BlankedAlongPathP(nullptr));
    e.ClearOwnMark(KxAttrBlankPath);
    EXPECT_FALSE(e.BlankFlag());
}

TEST(KxdbENTITY, PickMarkClearingGivesBackThePickedCount)
{
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    // A reference to the shared counter, so the increment below changes the real count. The mark
    // is added directly as an attribute, which is why the test has to count it itself.
    int32_t& picked = KxPickedItemCount();
    const int32_t before = picked;
    KxAttriAdd(e.Attributes(), KxAttrWhichPick, KxattriInt, KxattriVALUE::Int(0));
    ++picked;
    // The pick path name also covers the KxAttrWhichPick record, and clearing it lowers the count
    // by the one item it stood for. A second call finds no record and must not count down again.
    e.ClearOwnMark(KxAttrPickPath);
    EXPECT_EQ(picked, before);
    e.ClearOwnMark(KxAttrPickPath); // nothing to clear: count unchanged
    EXPECT_EQ(picked, before);
}

TEST(KxdbENTITY, TypeNameTableTexts)
{
    // The texts are the default names and are pre-registered (up to "NoType")
    // in this order, which fixes the name-table rings of native files.
    const char16_t* const want[] = {
        u"",
        u"Curve",
        u"Surface",
        u"Point",
        u"NoteSym",
        u"Markup",
        u"Dimen",
        u"WitCtrLn",
        u"LnLeader",
        u"Section",
        u"Drawing",
        u"Body",
        u"Assembly",
        u"CompCrv",
        u"Lcs",
        u"Polygon",
        u"",
        u"Group",
        u"IGroup",
        u"nurbsCrv",
        u"nurbsSrf",
        u"Shell",
        u"Face",
        u"Edge",
        u"Edgeuse",
        u"Loop",
        u"Vertex",
        u"NoType",
        u"Top Level Entity",
        u"Assembly Component",
        u"Top Level Assembly",
        u"Facet",
    };
    auto names = KxDefaultTypeNames();
    // Must stop the test on a mismatch, since the loop indexes want by the size of names.
    ASSERT_EQ(names.size(), std::size(want));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(S(names[i]), S(want[i])) << i;
    // Indexes outside the table, below it or at its count, give an empty text instead of reading
    // past the ends.
    EXPECT_EQ(S(KxTypeName(-1)), u"");
    EXPECT_EQ(S(KxTypeName(KxdbTypeNameCount)), u"");
}

// A body stand-in that answers the shell queries of the solid test.
class KxtestBODY : public KxtestPOINT
{
  public:
    KxtestBODY(int32_t kind, int32_t shells, int32_t firstShellFaces)
        : KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeBody), kind(kind), shells(shells), faces(firstShellFaces)
    {
    }
    int32_t BodyKind() const override { return kind; }
    int32_t ShellCount() const override { return shells; }
    // Without shells there is no first shell to count, so the answer is -1 whatever number the row
    // gives.
    int32_t FirstShellFaceCount() const override { return shells > 0 ? faces : -1; }
    int32_t kind, shells, faces;
};

TEST(KxdbENTITY, SolidBodies)
{
    struct Row {
        int32_t kind, shells, faces;
        bool solid;
    };
    // With a shell, kind 1 is solid even with a single face, while kind 2 needs more than one face
    // in its first shell. A second shell does not help: {2, 2, 1} stays not solid.
    const Row rows[] = {
        {1, 1, 1, true},  // closed
        {2, 1, 2, true},  // first shell of several faces
        {2, 1, 1, false}, // one open face
        {2, 2, 1, false}, // only the first shell counts
        {1, 0, 0, false}, // no shells at all
        {0, 0, 0, false},
    };
    for (const Row& r : rows) {
        KxtestBODY b(r.kind, r.shells, r.faces);
        KxAddRef(&b);
        EXPECT_EQ(KxdbTOPent::SolidBodyP(&b), r.solid) << r.kind << " " << r.shells << " " << r.faces;
        EXPECT_EQ(KxdbTOPent::NonSolidLeafP(&b), !r.solid);
    }
    KxtestPOINT notBody(nullptr, 0, 0, 0, KxdbTypeSurface);
    KxAddRef(&notBody);
    EXPECT_FALSE(KxdbTOPent::SolidBodyP(&notBody));
    EXPECT_FALSE(KxdbTOPent::SolidBodyP(nullptr));
}

// Builds the bytes of a point's top-level record in the order ReadQrn takes them. The old form has
// a bare layer word; the new form puts a count before it, which makes the record 23 bytes long
// instead of 19. The fields must stay in step with the reader, as nothing in the bytes names them.
std::vector<std::byte> TopRecord(int32_t layerWord, bool oldForm, int32_t tableIndex = 5)
{
    std::vector<std::byte> b;
    auto i32 = [&](int32_t v) {
        const auto* p = reinterpret_cast<const std::byte*>(&v);
        // Appends the four bytes in the order the machine holds them.
        b.insert(b.end(), p, p + 4);
    };
    i32(KxdbTypePoint);
    i32(0); // no attributes
    if (!oldForm)
        i32(1); // one layer position follows
    i32(layerWord);
    b.push_back(std::byte{1}); // blanked
    b.push_back(std::byte{0});
    i32(tableIndex);
    b.push_back(std::byte{0}); // no model
    return b;
}

TEST(KxdbENTITY, TopLevelRecordsOfOldAndNewFilesReadTheirLayers)
{
    struct Row {
        int32_t version, layerWord;
        bool oldForm;
        int layer; // expected layer position, -1 for none
    };
    // Versions up to 150 use the old form and 151 onwards the new one, so 150 and 151 test both
    // sides of the change. A layer word of -1 means no layer in either form.
    const Row rows[] = {
        {150, 1, true, 1}, {150, -1, true, -1}, {110, 0, true, 0}, {151, 1, false, 1}, {180, -1, false, -1},
    };
    for (const Row& r : rows) {
        KxdbMODEL model;
        // The layers must exist before the record is read, because the record refers to them by
        // position: 0 is L0 and 1 is L1.
        Kxlayer* layers[] = {model.GetLayer(u"L0"), model.GetLayer(u"L1")};
        const std::vector<std::byte> bytes = TopRecord(r.layerWord, r.oldForm);
        KxbinREADER rd{std::span<const std::byte>(bytes)};
        KxqrnREADctx ctx(rd, &model, r.version);
        KxtestPOINT e(nullptr);
        KxAddRef(&e);
        ASSERT_TRUE(e.ReadQrn(ctx)) << r.version;
        // Nothing may be left over: taking a new record for an old one would read the count as the
        // layer and lose step with the fields after it.
        EXPECT_EQ(rd.Remaining(), 0u) << r.version;
        EXPECT_TRUE(e.BlankFlag());
        EXPECT_EQ(e.TableIndex(), 5);
        EXPECT_EQ(e.Model(), nullptr);
        if (r.layer < 0) {
            EXPECT_TRUE(e.Layers().empty()) << r.version;
        } else {
            EXPECT_EQ(e.Layers(), (std::vector<Kxlayer*>{layers[r.layer]})) << r.version;
        }
        // The entity ends with this iteration while the layers belong to the model, so it is taken
        // out of them first.
        KxRemoveEntFromLayers(&e);
    }
}

TEST(KxdbENTITY, StoredTableIndexesTheFileCannotHoldAreRefused)
{
    struct Row {
        int32_t index;
        bool ok;
        int32_t kept;
    };
    // Any negative index reads as -1, so -7 is accepted but not kept as it stands. The kept value
    // of a refused row is not looked at.
    const Row rows[] = {
        {-1, true, -1},         {-7, true, -1}, // unregistered
        {5, true, 5},           {0, false, 0},  // the reserved slot
        {0x7ffffff0, false, 0},                 // far past the file
        {1000000, false, 0},
    };
    for (const Row& r : rows) {
        KxdbMODEL model;
        const std::vector<std::byte> bytes = TopRecord(-1, false, r.index);
        KxbinREADER rd{std::span<const std::byte>(bytes)};
        KxqrnREADctx ctx(rd, &model, KxQrnVersion);
        KxtestPOINT e(nullptr);
        KxAddRef(&e);
        EXPECT_EQ(e.ReadQrn(ctx), r.ok) << r.index;
        if (r.ok)
            EXPECT_EQ(e.TableIndex(), r.kept) << r.index;
    }

    // Nor is the reserved slot filled by putting back an entity that claims it.
    KxdbMODEL model;
    auto* e = new KxtestPOINT(&model);
    KxrPTR<KxtestPOINT> keep(e);
    // Releasing gives up the table's reference, which leaves only keep's. Had the reinsertion with
    // index 0 been accepted, slot zero would hold the entity and the count would be 2.
    model.ReleaseEnt(e);
    e->SetTableIndex(0);
    model.ReinsertEnt(e);
    EXPECT_EQ(model.EntAt(0), nullptr);
    EXPECT_EQ(e->RefCount(), 1);
}

TEST(KxdbENTITY, ARecordThatCannotReferToAPathElementFails)
{
    KxdbMODEL model;
    auto* e = new KxtestPOINT(&model);
    e->SetName(model.NameTable(), u"E");
    // The instance has neither a model nor a name, so the record has nothing to refer to it by.
    KxrPTR<KxdbINSTANCE> unnamed(new KxdbINSTANCE(nullptr, nullptr));
    KxdrawPATH occ;
    occ.Push(unnamed.get());
    KxEnsurePathList(e, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&occ));
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    KxqrnWRITEctx wc{w, &model};
    // The failure of one path element has to come up through the attribute list to the caller, or
    // a file with a missing reference would pass as complete.
    EXPECT_FALSE(e->WriteQrn(wc)); // not reported as written
}

} // namespace
