// Groups, the working coordinate system, cells and the program's drawing types: their records
// restored from small fixtures, saved and restored again as SAT and SAB in every version the
// layer writes, and the faults a file may hold in them.
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisGROUP.h"
#include "kernel/KxacisLABEL.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Feeds hand-written records to the restorer and checks the resulting entities, their links and
// the notes left in the document. The fixtures are text joined from a header and numbered records,
// in which "$n" points to record n and "$-1" to nothing. A clean file must leave no notes, while a
// faulty one must still restore and leave a note that says what was wrong. The round-trip test
// goes the other way: it builds a document in memory, saves it in both forms and compares each
// restored copy slot by slot. Tests that use the drawing types register them before restoring.
std::string Notes(const KxacisDOC& doc)
{
    std::string s;
    // Each note becomes one line led by its record number, so an empty result means that the
    // restore noted nothing, and a failure message shows which record was at fault.
    for (const KxacisNOTE& n : doc.notes)
        s += std::to_string(n.record) + ": " + n.text + "\n";
    return s;
}

std::string Header(int version)
{
    // Only the leading number follows the version asked for; the product, ACIS version and date
    // strings stay the same. Each string is preceded by its length, as in "8 ACIS 7.0", so
    // changing one means changing its count too.
    return std::to_string(version) + " 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n";
}

// Placement fields in record order: nine rotation numbers by rows, three of translation, the
// scale, then the three flags. Records that embed it need all thirteen numbers to be present.
const char* kIdentity = "1 0 0 0 1 0 0 0 1 0 0 0 1 no_rotate no_reflect no_shear";

// A body whose lump carries one 3-D cell of its face, a group of the body and a coordinate
// system, and the coordinate system itself.
const char* kCellsAndGroup = "-0 body $-1 -1 $-1 $1 $-1 $-1 #\n"
                             "-1 lump $2 -1 $-1 $-1 $3 $0 #\n"
                             "-2 cell-ct-attrib $-1 -1 $-1 $-1 $1 $9 #\n"
                             "-3 shell $-1 -1 $-1 $-1 $-1 $4 $-1 $1 #\n"
                             "-4 face $-1 -1 $-1 $-1 $-1 $3 $-1 $5 forward single #\n"
                             "-5 plane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"
                             "-6 group $-1 -1 2 $0 $7 #\n"
                             "-7 wcs $-1 -1 $8 #\n"
                             "-8 transform $-1 -1 0 1 0 -1 0 0 0 0 1 5 6 7 1 rotate no_reflect no_shear #\n"
                             "-9 cell3d-cell $-1 -1 $12 $1 $10 #\n"
                             "-10 cshell $-1 -1 $-1 $11 $9 #\n"
                             "-11 cface $-1 -1 $-1 $4 reversed $10 #\n"
                             "-12 cell2d-cell $-1 -1 $-1 $1 $13 #\n"
                             "-13 cface $-1 -1 $-1 $4 forward $12 #\n"
                             "End-of-ACIS-data\n";

// A general label written before its text and leaders: its pointers resolve after the whole
// file is read.
std::string Labels()
{
    const std::string p = kIdentity;
    // In the text record, the 2 after the placement is the entry count. The first entry declares 5
    // characters and supplies "@5 HE#LO"; the counted form keeps the "#" from ending the record.
    // The second declares 0 characters and so has no string after its start point. Its "1 7" are
    // the mirror and vertical fields. The last leader has a point count of 0, so its placement
    // follows at once.
    return "-0 Kx_GENLABEL $-1 -1 $1 2 $2 $3 " + p + " #\n" + "-1 Kx_LABEL $-1 -1 0 " + p +
           " 2 5 10 3.5 1001 0 0 0 1 1 2 0 @5 HE#LO 0 1 1 3001 0.5 0.25 1 7 0 0 0 #\n" +
           "-2 Kx_LEADER $-1 -1 1 2.5 1.25 0 0 0 2 1 1 0 2 2 0 " + p + " #\n" +
           "-3 Kx_LEADER $-1 -1 2 2.5 1.25 5 5 0 0 " + p + " #\n" + "End-of-ACIS-data\n";
}

} // namespace

TEST(KxacisGroup, CellsGroupAndWcsRestore)
{
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Header(700) + kCellsAndGroup)) << Notes(doc);
    EXPECT_EQ(Notes(doc), "");
    // The group's members stay at the top; cells and the transform do not stand there.
    ASSERT_EQ(doc.top.size(), 3u);
    EXPECT_EQ(doc.top[0]->Kind(), KxacisKIND::Body);
    EXPECT_EQ(doc.top[1]->Kind(), KxacisKIND::Group);
    EXPECT_EQ(doc.top[2]->Kind(), KxacisKIND::Wcs);

    // The group record reads "2 $0 $7": a count, then the members in order. The list must keep
    // that order and give the document's own entities, not copies.
    const auto* group = KxAcisAs<KxacisGROUP>(doc.top[1]);
    const std::vector<KxacisENTITY*> members = KxAcisGroupMembers(doc, group);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], doc.At(0));
    EXPECT_EQ(members[1], doc.At(7));

    KxacisVEC o, x, y, z;
    // The frame comes from the transform in record 8: its translation 5 6 7 is the origin, and the
    // first two rotation rows, 0 1 0 and -1 0 0, are the x and y axes.
    ASSERT_TRUE(KxAcisWcsFrame(*KxAcisAs<KxacisWCS>(doc.top[2]), o, x, y, z));
    EXPECT_EQ(o, (KxacisVEC{5, 6, 7}));
    EXPECT_EQ(x, (KxacisVEC{0, 1, 0}));
    EXPECT_EQ(y, (KxacisVEC{-1, 0, 0}));

    const auto* lump = KxAcisAs<KxacisLUMP>(doc.At(1));
    // The lump reaches its cells through its attribute, record 2, which points to the 3-D cell in
    // record 9. That cell's link to record 12 adds the 2-D one, which fixes the order checked
    // here.
    const std::vector<KxacisCELL*> cells = KxAcisLumpCells(doc, lump);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_TRUE(cells[0]->ThreeDP());
    EXPECT_FALSE(cells[1]->ThreeDP());
    const std::vector<KxacisCSHELL*> shells = KxAcisCellShells(doc, cells[0]);
    ASSERT_EQ(shells.size(), 1u);
    ASSERT_EQ(KxAcisCellFaces(doc, shells[0]).size(), 1u);
    EXPECT_EQ(KxAcisCellFaces(doc, shells[0])[0], doc.At(4));
    EXPECT_TRUE(KxAcisAs<KxacisCFACE>(doc.At(11))->reversed);
    // A 2-D cell holds its cell faces directly, whereas a 3-D cell reaches them through shells.
    // Its face list is therefore asked of the cell itself, and its shell list is empty.
    EXPECT_EQ(KxAcisCellFaces(doc, cells[1]).size(), 1u);
    EXPECT_TRUE(KxAcisCellShells(doc, cells[1]).empty());
}

TEST(KxacisGroup, DrawingTypesResolveForwardPointers)
{
    // Registration comes before the restore so that the reader knows these type names. Several
    // tests repeat the call in one process, so it has to tolerate being made again.
    KxAcisRegisterDrawingTypes();
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Header(2000) + Labels())) << Notes(doc);
    EXPECT_EQ(Notes(doc), "");
    ASSERT_EQ(doc.top.size(), 1u); // the text and leaders are the general label's
    const auto* gen = KxAcisAs<KxacisGENLABEL>(doc.top[0]);
    ASSERT_NE(gen, nullptr);
    // Record 0 names record 1 before that record has been read, so comparing with the table entry
    // proves that the pointer was filled in later.
    EXPECT_EQ(gen->text, doc.At(1));
    ASSERT_EQ(gen->leaders.size(), 2u);
    EXPECT_EQ(gen->leaders[0], doc.At(2));
    EXPECT_EQ(gen->leaders[1], doc.At(3));

    const auto* text = KxAcisAs<KxacisTEXT>(doc.At(1));
    ASSERT_EQ(text->entries.size(), 2u);
    // The "#" inside the string must survive, although the same character ends a record elsewhere.
    EXPECT_EQ(text->entries[0].text, "HE#LO");
    EXPECT_EQ(text->entries[0].font, 1001);
    EXPECT_TRUE(text->entries[0].vertical);
    EXPECT_EQ(text->entries[0].start, (KxacisVEC{1, 2, 0}));
    EXPECT_EQ(text->entries[1].text, "");
    EXPECT_FALSE(text->entries[1].vertical); // any value but 1 is false
    EXPECT_EQ(text->entries[1].mirror, 1);

    const auto* one = KxAcisAs<KxacisLEADER>(doc.At(2));
    ASSERT_EQ(one->points.size(), 2u);
    EXPECT_EQ(one->points[1], (KxacisVEC{2, 2, 0}));
    EXPECT_EQ(KxAcisAs<KxacisLEADER>(doc.At(3))->points.size(), 0u);
    EXPECT_EQ(KxAcisAs<KxacisLEADER>(doc.At(3))->head, (KxacisVEC{5, 5, 0}));
}

TEST(KxacisGroup, BuiltInNamesCannotBeRegistered)
{
    KxAcisRegisterDrawingTypes();
    EXPECT_TRUE(KxAcisRegisteredTypeP(kKxacisLabelType));
    // The factories return null on purpose. If either registration were accepted, the name would
    // show up as registered, and making a "group" below would give no entity.
    KxAcisRegisterType("body", []() -> std::unique_ptr<KxacisENTITY> { return nullptr; });
    KxAcisRegisterType("group", []() -> std::unique_ptr<KxacisENTITY> { return nullptr; });
    EXPECT_FALSE(KxAcisRegisteredTypeP("body"));
    EXPECT_FALSE(KxAcisRegisteredTypeP("group"));
    EXPECT_EQ(KxAcisMakeEntity("group")->Kind(), KxacisKIND::Group);
}

// Every version the layer writes: a document built with the new entities saves and restores the
// same as SAT and as SAB, and saving the restored one gives the same bytes.
TEST(KxacisGroup, RoundTripInEveryWrittenVersion)
{
    KxAcisRegisterDrawingTypes();
    for (int version : {700, 2000, 2400, 2800}) {
        SCOPED_TRACE(version);
        KxacisDOC doc;
        doc.header.version = version;
        doc.header.product = "Test";
        doc.header.acisVersion = "ACIS";
        doc.header.date = "date";
        doc.header.hasCheck = version >= 2800;
        KxacisENTITY* point = nullptr;
        KxacisGENLABEL* gen = nullptr;
        // Creation order sets the table slots: point 0, text 1, leader 2, general label 3. The
        // checks on the restored copies use slots 1 to 3 directly, so a new entity must not be
        // created ahead of these.
        ASSERT_TRUE(KxAcisApi(doc, [&]() {
            auto* p = doc.Create<KxacisPOINT>("point");
            p->p = {1, 2, 3};
            point = p;
            auto* text = doc.Create<KxacisTEXT>(kKxacisLabelType);
            text->reserved = 7;
            text->placement.t = {1, 1, 1};
            KxacisTEXTentry e;
            e.text = "ab c";
            e.font = 3001;
            e.vertical = true;
            e.start = {0.5, 0.25, 0};
            // The second entry is left at its defaults, so an empty string goes through both
            // formats next to one that contains a space.
            text->entries = {e, KxacisTEXTentry{}};
            auto* leader = doc.Create<KxacisLEADER>(kKxacisLeaderType);
            leader->arrowKind = 3;
            leader->head = {1, 0, 0};
            leader->points = {{2, 0, 0}, {3, 1, 0}};
            leader->placement.scale = 2;
            gen = doc.Create<KxacisGENLABEL>(kKxacisGenLabelType);
            gen->text = text;
            gen->leaders = {leader};
            gen->placement.reflect = true;
            return true;
        }));
        // The axes are a cyclic permutation and still right-handed, since (0,0,1) x (1,0,0) =
        // (0,1,0). A frame lost on the way and restored as the identity would therefore show.
        KxacisWCS* wcs = KxAcisMakeWcs(doc, {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
        ASSERT_NE(wcs, nullptr);
        KxacisGROUP* group = KxAcisMakeGroup(doc, {point, wcs});
        ASSERT_NE(group, nullptr);
        // The label is added after the group was made with two members, so it must come third; the
        // restored group is checked for it at index 2.
        ASSERT_TRUE(KxAcisAddToGroup(doc, group, gen));
        // The top list is set by hand. The text and leader are left out because they belong to the
        // general label.
        doc.top = {point, gen, wcs, group};

        const std::string sat = KxAcisSaveSat(doc);
        const std::string sab = KxAcisSaveSab(doc);
        KxacisDOC a, b;
        ASSERT_TRUE(KxAcisRestoreSat(a, sat)) << Notes(a);
        ASSERT_TRUE(KxAcisRestoreSab(b, sab)) << Notes(b);
        for (KxacisDOC* back : {&a, &b}) {
            EXPECT_EQ(Notes(*back), "");
            EXPECT_EQ(back->header.version, version);
            // Nothing was deleted, so the live count equals the table size and slot i of the copy
            // matches slot i of the source. The loop below depends on that.
            ASSERT_EQ(back->TableSize(), doc.LiveCount());
            for (size_t i = 0; i < doc.TableSize(); ++i)
                EXPECT_EQ(back->At(i)->Kind(), doc.At(i)->Kind()) << i;
            const auto* g = KxAcisAs<KxacisGROUP>(back->At(static_cast<size_t>(doc.SlotOf(group))));
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(KxAcisGroupMembers(*back, g).size(), 3u);
            // Pointers differ between the two documents, so the same member is recognised by its
            // slot.
            EXPECT_EQ(back->SlotOf(g->members[2]), doc.SlotOf(gen));
            const auto* t = KxAcisAs<KxacisTEXT>(back->At(1));
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->reserved, 7);
            EXPECT_EQ(t->entries, KxAcisAs<KxacisTEXT>(doc.At(1))->entries);
            EXPECT_EQ(t->placement, KxAcisAs<KxacisTEXT>(doc.At(1))->placement);
            const auto* l = KxAcisAs<KxacisLEADER>(back->At(2));
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->points, KxAcisAs<KxacisLEADER>(doc.At(2))->points);
            EXPECT_EQ(l->placement.scale, 2);
            const auto* gl = KxAcisAs<KxacisGENLABEL>(back->At(3));
            ASSERT_NE(gl, nullptr);
            EXPECT_EQ(gl->text, back->At(1));
            ASSERT_EQ(gl->leaders.size(), 1u);
            EXPECT_EQ(gl->leaders[0], back->At(2));
            EXPECT_TRUE(gl->placement.reflect);
            KxacisVEC o, x, y, z;
            ASSERT_TRUE(KxAcisWcsFrame(*KxAcisAs<KxacisWCS>(back->At(static_cast<size_t>(doc.SlotOf(wcs)))),
                                       o, x, y, z));
            EXPECT_EQ(o, (KxacisVEC{1, 2, 3}));
            EXPECT_EQ(x, (KxacisVEC{0, 0, 1}));
        }
        EXPECT_EQ(KxAcisSaveSat(a), sat);
        EXPECT_EQ(KxAcisSaveSab(b), sab);
    }
}

// Counts larger than the record holds, a text whose count does not match its string and a
// pointer of the wrong class: each record is kept unknown (or the pointer left out) with a note
// naming it, and the rest of the file reads.
TEST(KxacisGroup, FaultyRecordsAreNotFatal)
{
    KxAcisRegisterDrawingTypes();
    const std::string p = kIdentity;
    // The record is written without its number, which the loop adds, and the note is only a
    // fragment to look for in the document's notes.
    struct Row {
        const char* what;
        std::string record;
        const char* note;
    };
    // The counts are chosen at the limits. Two points need six coordinates, but "2 1 1 0" gives
    // three before the placement, so reading on would consume the placement's numbers; the count
    // must be refused instead. With 2000000000 points, the 6000000000 coordinates do not fit in 32
    // bits. In the wrong-class rows, "$1" points to the point record that follows.
    const Row rows[] = {
        {"group count", "group $-1 -1 99 $1 #", "member count exceeds"},
        {"negative group count", "group $-1 -1 -1 #", "member count exceeds"},
        {"entry count", "Kx_LABEL $-1 -1 0 " + p + " 1000000 #", "text entry count exceeds"},
        {"character count", "Kx_LABEL $-1 -1 0 " + p + " 1 6 0 0 1 0 0 0 0 0 0 0 @5 HELLO #",
         "character count does not match"},
        {"string missing", "Kx_LABEL $-1 -1 0 " + p + " 1 6 0 0 1 0 0 0 0 0 0 0 #", "string"},
        {"point count", "Kx_LEADER $-1 -1 1 1 1 0 0 0 2000000000 " + p + " #", "point count exceeds"},
        {"points run into the placement", "Kx_LEADER $-1 -1 1 1 1 0 0 0 2 1 1 0 " + p + " #",
         "point count exceeds"},
        {"leader count", "Kx_GENLABEL $-1 -1 $-1 5 $1 " + p + " #", "leader count exceeds"},
        {"leader of the wrong class", "Kx_GENLABEL $-1 -1 $-1 1 $1 " + p + " #", "where a Kx_LEADER belongs"},
        {"wcs without transform", "wcs $-1 -1 $1 #", "where a transform belongs"},
        {"unknown record with braces", "wibble $-1 -1 { a { b } } 3 #", "are kept but not read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxacisDOC doc;
        // A sound point follows the faulty record. Finding it as entity 1 shows that the reader
        // found the end of the bad record and went on from there.
        const std::string text =
            Header(2000) + "-0 " + row.record + "\n-1 point $-1 -1 -1 $-1 1 2 3 #\nEnd-of-ACIS-data\n";
        ASSERT_TRUE(KxAcisRestoreSat(doc, text)) << Notes(doc);
        EXPECT_NE(Notes(doc).find(row.note), std::string::npos) << Notes(doc);
        ASSERT_EQ(doc.TableSize(), 2u);
        EXPECT_EQ(doc.At(1)->Kind(), KxacisKIND::Point);
        // What was kept saves and restores again.
        KxacisDOC again;
        ASSERT_TRUE(KxAcisRestoreSab(again, KxAcisSaveSab(doc))) << Notes(again);
        EXPECT_EQ(again.TableSize(), 2u);
    }
}

// A group holds its members without owning them: deleting a member takes it out of the group,
// deleting the group leaves the members.
TEST(KxacisGroup, DeletingAMemberOrTheGroup)
{
    for (bool deleteGroup : {false, true}) {
        SCOPED_TRACE(deleteGroup);
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, Header(700) + kCellsAndGroup)) << Notes(doc);
        auto* group = KxAcisAs<KxacisGROUP>(doc.top[1]);
        KxacisENTITY* body = doc.top[0];
        // Counted before the deletion, so that removing the group can be shown to cost exactly one
        // entity and to take no member with it.
        const size_t live = doc.LiveCount();
        ASSERT_TRUE(KxAcisDelEntity(doc, deleteGroup ? static_cast<KxacisENTITY*>(group) : body));
        if (deleteGroup) {
            EXPECT_EQ(doc.LiveCount(), live - 1);
            EXPECT_GE(doc.SlotOf(body), 0);
            EXPECT_GE(doc.SlotOf(doc.At(7)), 0); // the coordinate system
        } else {
            // A negative slot means that the entity is no longer in the document. The group
            // shrinks from two members to one, and the coordinate system moves from index 1 to
            // index 0.
            EXPECT_LT(doc.SlotOf(body), 0);
            ASSERT_EQ(KxAcisGroupMembers(doc, group).size(), 1u);
            EXPECT_EQ(KxAcisGroupMembers(doc, group)[0]->Kind(), KxacisKIND::Wcs);
        }
    }
}
