/*
 * Checks that texts, entity references, reference arrays and lists, attribute blocks, colours and
 * whole entity records survive a write and a read, and that damaged bytes make a reader fail. The
 * tests work on a Fixture: writes go through its context into one growing buffer, and a Reader
 * over those or hand-built bytes resolves references against the same model. References are stored
 * as name table positions, so the entities must be named before they are written and still be in
 * that table when read. Exact byte counts and rewrites compared byte for byte pin the stored
 * layout, while hand-built buffers read under lower version numbers cover the older layouts.
 */
#include "model/KxqrnRECORD.h"

#include "model/Kxcolor.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/tests/KxtestENTITY.h"
#include "model/tests/KxtestQRN.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<std::byte>;

// A model with named entities and a byte buffer to write to and read from.
struct Fixture {
    // Declaration order matters from here to wc: members are built in this order, w keeps writing
    // into buf, and wc is made from w and the model. Moving buf or w below its user would hand
    // over an object not yet constructed.
    KxdbMODEL model;
    Bytes buf;
    KxbinWRITER w{buf};
    KxqrnWRITEctx wc{w, &model};
    // Plain pointers to entities created on the model; the fixture itself never deletes them.
    KxtestPOINT* a;
    KxtestPOINT* b;
    KxtestPOINT* c;

    Fixture()
    {
        a = new KxtestPOINT(&model);
        b = new KxtestPOINT(&model);
        c = new KxtestPOINT(&model);
        a->SetName(model.NameTable(), u"Alpha");
        b->SetName(model.NameTable(), u"Beta7");
        // A null name asks for a default one, so c is named too and can be referred to, unlike an
        // entity on which SetName was never called.
        c->SetName(model.NameTable(), nullptr);
    }

    // A reader over bytes (kept alive by the caller).
    using Reader = KxtestQRN::Reader;
    // The version picks the layout the reader expects. The default is the current one; tests of
    // older layouts pass a smaller number such as 90 or 150.
    std::unique_ptr<Reader> Read(const Bytes& bytes, int32_t version = KxQrnVersion)
    {
        return std::make_unique<Reader>(bytes, &model, version);
    }
};

// Appends the four raw bytes in the host's byte order, with no padding, so calls in sequence build
// a packed record.
void PutI32(Bytes& b, int32_t v)
{
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    b.insert(b.end(), p, p + 4);
}
void PutI16(Bytes& b, int16_t v)
{
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    b.insert(b.end(), p, p + 2);
}
void PutU8(Bytes& b, uint8_t v)
{
    b.push_back(std::byte{v});
}
// Lays out an array header as three ints and one zero byte, 13 bytes in all, the same 13 that the
// array round trip counts before its first element.
void PutHeader(Bytes& b, int32_t cap, int32_t count, int32_t grow)
{
    PutI32(b, cap);
    PutI32(b, count);
    PutI32(b, grow);
    PutU8(b, 0);
}

TEST(KxqrnRECORD, TextsRoundTripAndEmptyTextIsOneInt)
{
    Fixture f;
    KxQrnWriteText(f.wc, u"");
    EXPECT_EQ(f.buf.size(), 4u);
    KxQrnWriteText(f.wc, u"名前abc");
    // The second text has five UTF-16 units: four bytes of length plus 5 * 2 = 10 bytes of text.
    // With the four bytes of the empty text the buffer holds 18.
    EXPECT_EQ(f.buf.size(), 4u + 4u + 10u);
    auto rd = f.Read(f.buf);
    // Starts non-empty so that reading the empty text has to clear it; a reader that returned
    // early without assigning would leave "x".
    std::u16string t = u"x";
    ASSERT_TRUE(KxQrnReadText(rd->ctx, t));
    EXPECT_EQ(t, u"");
    ASSERT_TRUE(KxQrnReadText(rd->ctx, t));
    EXPECT_EQ(t, u"名前abc");
    EXPECT_EQ(rd->r.Remaining(), 0u);
}

TEST(KxqrnRECORD, OldFilesHoldNarrowTextsAndLongTextsAreCut)
{
    Fixture f;
    Bytes b;
    // Under version 90 the length 3 is followed by three single bytes, not by three two-byte units
    // as in the current layout.
    PutI32(b, 3);
    for (char ch : std::string("abc"))
        b.push_back(std::byte(ch));
    auto rd = f.Read(b, 90);
    std::u16string t;
    ASSERT_TRUE(KxQrnReadText(rd->ctx, t));
    EXPECT_EQ(t, u"abc");

    Fixture g;
    KxQrnWriteText(g.wc, std::u16string(30, u'x'));
    auto rd2 = g.Read(g.buf);
    // The limit of 20 shortens only the result. All 30 stored characters must still be passed
    // over, or the next field would be read from the middle of this text.
    ASSERT_TRUE(KxQrnReadText(rd2->ctx, t, 20));
    EXPECT_EQ(t.size(), 20u);
    EXPECT_EQ(rd2->r.Remaining(), 0u); // the rest of the text is consumed
}

TEST(KxqrnRECORD, DamagedTextLengthsFail)
{
    Fixture f;
    // Only four bytes follow each length. The largest value also catches a size check that doubles
    // the length in 32 bits, where 2147483647 * 2 does not fit.
    for (int32_t n : {-1, 1000, INT32_MAX}) {
        Bytes b;
        PutI32(b, n);
        PutI32(b, 0);
        auto rd = f.Read(b);
        std::u16string t = u"keep";
        EXPECT_FALSE(KxQrnReadText(rd->ctx, t)) << n;
        EXPECT_TRUE(rd->r.FailedP());
    }
}

TEST(KxqrnRECORD, ReferencesTakeFourOrSevenBytesAndRoundTrip)
{
    Fixture f;
    KxQrnWriteEntRef(nullptr, f.wc);
    // A null reference is a single int. A real one adds a bucket byte and a two-byte position to
    // its number, 4 + 1 + 2 = 7, which brings the buffer to 11.
    EXPECT_EQ(f.buf.size(), 4u);
    KxQrnWriteEntRef(f.a, f.wc);
    EXPECT_EQ(f.buf.size(), 11u);
    KxQrnWriteEntRef(f.b, f.wc);
    KxQrnWriteEntRef(f.c, f.wc);

    auto rd = f.Read(f.buf);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), nullptr);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), f.a);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), f.b);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), f.c);
    EXPECT_FALSE(rd->r.FailedP());
    EXPECT_EQ(rd->r.Remaining(), 0u);

    // An unnamed entity cannot be referred to.
    auto* unnamed = new KxtestPOINT(&f.model);
    Fixture::Reader* none = nullptr;
    (void)none;
    // With no name there is no table position to store, so the writer reports failure through its
    // result and the caller has to check it.
    EXPECT_FALSE(KxQrnWriteEntRef(unnamed, f.wc));
}

TEST(KxqrnRECORD, DefaultNamesPastNoNumberAreReferredTo)
{
    Fixture f;
    auto* last = new KxtestPOINT(&f.model);
    // Taking 49998 by hand puts the next default name at the edge of the numbered range; the name
    // then handed out is Point50000, not Point49999.
    last->SetName(f.model.NameTable(), u"Point49998");
    auto* past = new KxtestPOINT(&f.model);
    past->SetName(f.model.NameTable(), nullptr); // the default base goes on past 49999
    EXPECT_EQ(past->FullName(), u"Point50000");
    EXPECT_EQ(past->GetNameParts().number, 50000);
    EXPECT_EQ(KxFindNamedEntity(u"Point50000", f.model.NameTable()), past);
    // The entity past the edge is written first and last second, so the reads show that both forms
    // are resolved and that the first consumes exactly its own bytes.
    KxQrnWriteEntRef(past, f.wc);
    KxQrnWriteEntRef(last, f.wc);
    auto rd = f.Read(f.buf);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), past);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), last);
    EXPECT_FALSE(rd->r.FailedP());
}

TEST(KxqrnRECORD, DamagedReferencesFailCleanly)
{
    Fixture f;
    const KxnameREF& ref = *f.b->NameRef();
    // The bucket is the base name's hash cut to one byte, and the position is where the name's
    // entry sits in that bucket. With number 7 from "Beta7" they make up the reference to b, which
    // the rows below then spoil.
    const uint8_t bucket = static_cast<uint8_t>(KxNameHash(ref.entry->base));
    const int16_t pos =
        static_cast<int16_t>(KxBucketPosition(f.model.NameTable()->Bucket(bucket), ref.entry));
    struct Row {
        const char* what;
        int32_t number;
        uint8_t bucket;
        int16_t position;
    };
    // The second and third rows spoil only the position and the last two only the number, so each
    // of these shows that one field being checked on its own.
    const Row rows[] = {
        {"bucket past the table", 7, 200, 0},
        {"negative position", 7, bucket, -1},
        {"position past the ring", 7, bucket, 30000},
        {"number past the numbered entities", 5000, bucket, pos},
        {"number above 49999", 60000, bucket, pos},
    };
    for (const Row& r : rows) {
        Bytes b;
        PutI32(b, r.number);
        PutU8(b, r.bucket);
        PutI16(b, r.position);
        auto rd = f.Read(b);
        EXPECT_EQ(KxQrnReadEntRef(rd->ctx), nullptr) << r.what;
        // Null alone is not enough to tell damage, since a stored null reference also reads as
        // null; the reader's failed state is what separates the two.
        EXPECT_TRUE(rd->r.FailedP()) << r.what;
    }
    // A short record fails too.
    Bytes shortRef;
    PutI32(shortRef, 7);
    PutU8(shortRef, bucket);
    auto rd = f.Read(shortRef);
    EXPECT_EQ(KxQrnReadEntRef(rd->ctx), nullptr);
    EXPECT_TRUE(rd->r.FailedP());
}

TEST(KxqrnRECORD, ReferenceArraysRoundTripByteExactly)
{
    Fixture f;
    KxbasicARRAY<KxdbENTITY*> arr(3);
    arr.Append(f.a);
    arr.Append(nullptr);
    arr.Append(f.b);
    ASSERT_TRUE(KxQrnWriteRefArray(arr, f.wc));
    // The 13-byte header is followed by a, null and b at 7, 4 and 7 bytes, 31 in all.
    EXPECT_EQ(f.buf.size(), 13u + 7u + 4u + 7u);

    auto rd = f.Read(f.buf);
    KxbasicARRAY<KxdbENTITY*> back;
    // Taken before the read so the counts can be compared: the counted read must add exactly one
    // reference to a, the uncounted one none.
    const int32_t refsA = f.a->RefCount();
    ASSERT_TRUE(KxQrnReadRefArray(back, rd->ctx));
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back[0], f.a);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(f.a->RefCount(), refsA + 1);

    Bytes again;
    KxbinWRITER w2(again);
    KxqrnWRITEctx wc2{w2, &f.model};
    KxQrnWriteRefArray(back, wc2);
    // Equal bytes mean the header survived as well as the elements, so capacity and growth must be
    // restored and not just the count.
    EXPECT_EQ(again, f.buf);
    // Gives back the references taken by the counted read, because the array holds plain pointers.
    // Without this loop a would still be at refsA + 1 and the last check of the test would fail.
    for (KxdbENTITY* e : back.Items())
        KxRelease(e);

    auto rd2 = f.Read(f.buf);
    KxbasicARRAY<KxdbENTITY*> plain;
    ASSERT_TRUE(KxQrnReadRefArrayUncounted(plain, rd2->ctx));
    EXPECT_EQ(f.a->RefCount(), refsA);
}

TEST(KxqrnRECORD, DamagedArrayHeadersFail)
{
    Fixture f;
    struct Row {
        const char* what;
        int32_t cap, count, grow;
    };
    const Row rows[] = {
        {"count above capacity", 1, 2, 1},
        {"negative count", 4, -1, 1},
        {"count beyond the data", 1 << 30, 1 << 30, 1},
    };
    for (const Row& r : rows) {
        Bytes b;
        PutHeader(b, r.cap, r.count, r.grow);
        // Eight bytes follow the header, room for two references of the short form, so the first
        // row with count 2 is not simply short of data.
        PutI32(b, -1);
        PutI32(b, -1);
        auto rd = f.Read(b);
        KxbasicARRAY<KxdbENTITY*> arr;
        EXPECT_FALSE(KxQrnReadRefArray(arr, rd->ctx)) << r.what;
        EXPECT_TRUE(rd->r.FailedP()) << r.what;
        // A refused header must leave the array empty, so a caller that ignores the result has no
        // half-filled elements to walk.
        EXPECT_EQ(arr.Count(), 0) << r.what;
    }
}

TEST(KxqrnRECORD, ReferenceListsAppendInOrder)
{
    Fixture f;
    KxdbENTITY* items[] = {f.c, nullptr, f.a};
    KxQrnWriteRefList(items, f.wc);
    auto rd = f.Read(f.buf);
    // Starts with one entry to show that the reader appends and does not replace: one old entry
    // plus three read ones gives four.
    std::vector<KxdbENTITY*> back = {f.b};
    ASSERT_TRUE(KxQrnReadRefList(back, rd->ctx));
    EXPECT_EQ(back, (std::vector<KxdbENTITY*>{f.b, f.c, nullptr, f.a}));

    // Into a counted list every non-null entity gains a reference.
    const int32_t refsA = f.a->RefCount();
    auto rdc = f.Read(f.buf);
    // The element type decides the counting: the list of plain pointers above leaves the counts
    // alone, while this one holds a reference per non-null entry.
    std::vector<KxrPTR<KxdbENTITY>> counted;
    ASSERT_TRUE(KxQrnReadRefList(counted, rdc->ctx));
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[1], nullptr);
    EXPECT_EQ(counted[2].get(), f.a);
    EXPECT_EQ(f.a->RefCount(), refsA + 1);

    Bytes huge;
    // The buffer holds nothing but this count. The read must fail before the list grows, so back
    // keeps its four entries.
    PutI32(huge, 1 << 29);
    auto rd2 = f.Read(huge);
    EXPECT_FALSE(KxQrnReadRefList(back, rd2->ctx));
    EXPECT_EQ(back.size(), 4u);
}

TEST(KxqrnRECORD, AttributeBlockKeepsStoredAttributesOnly)
{
    Fixture f;
    // Five attributes go in, but only "IgesEnt", "lndim" and "color" come back; "VdaEnt" and
    // "private" are left out of what can be read.
    KxattriLIST list;
    KxAttriAdd(list, "IgesEnt", KxattriInt, KxattriVALUE::Int(42));
    KxAttriAdd(list, "VdaEnt", KxattriInt, KxattriVALUE::Int(9));
    const double d[3] = {1.5, 2.5, 3.5};
    KxAttriAdd(list, "lndim", KxattriDoubles, KxattriVALUE::Doubles(d, 3));
    KxAttriAdd(list, "color", KxattriObject, KxattriVALUE::Object(KxGetColorTable().Palette(4)));
    KxAttriAdd(list, "private", KxattriInt, KxattriVALUE::Int(1));
    ASSERT_TRUE(KxQrnWriteAttributes(list, f.wc));

    auto rd = f.Read(f.buf);
    KxattriLIST back;
    KxAttriAdd(back, "before", KxattriInt, KxattriVALUE::Int(0));
    ASSERT_TRUE(KxQrnReadAttributes(back, rd->ctx));
    EXPECT_EQ(rd->r.Remaining(), 0u);
    // Three read attributes plus the "before" that was already in the list.
    EXPECT_EQ(KxAttriCount(back), 4);
    EXPECT_EQ(back.Head()->Name(), std::string("before")); // read ones come after
    int32_t kind = 0;
    KxattriVALUE iges = KxAttriFindKind(back, "IgesEnt", kind);
    EXPECT_EQ(kind, KxattriInt);
    EXPECT_EQ(iges.count, 1);
    EXPECT_EQ(iges.i, 42);
    EXPECT_TRUE(KxAttriFind(back, "VdaEnt").AbsentP());
    EXPECT_TRUE(KxAttriFind(back, "private").AbsentP());
    KxattriVALUE ln = KxAttriFindKind(back, "lndim", kind);
    EXPECT_EQ(kind, KxattriDoubles);
    ASSERT_EQ(ln.count, 3);
    EXPECT_EQ(ln.dbls[2], 3.5);
    // The very same object is expected, not an equal copy: a palette colour is resolved back to
    // the shared table.
    EXPECT_EQ(KxAttriFind(back, "color").obj, KxGetColorTable().Palette(4));

    // What was read back writes the block that was read, the attributes left out included.
    KxAttriRemove(back, "before");
    Bytes again;
    KxbinWRITER w2(again);
    KxqrnWRITEctx wc2{w2, &f.model};
    KxQrnWriteAttributes(back, wc2);
    EXPECT_EQ(again, f.buf);
}

TEST(KxqrnRECORD, ZeroLengthEntriesOfOlderFilesAreSkipped)
{
    Fixture f;
    Bytes b;
    PutI32(b, 3); // three entries, two of them empty
    // An entry whose name length is 0 ends there, with no kind, count or value after it. The
    // reader must go straight on to the next length, here the 7 of "IgesEnt".
    PutI32(b, 0);
    PutI32(b, 7);
    for (char ch : std::string("IgesEnt"))
        b.push_back(std::byte(ch));
    PutI32(b, KxattriInt);
    PutI32(b, 1);
    PutI32(b, 42);
    PutI32(b, 0);
    auto rd = f.Read(b);
    KxattriLIST back;
    ASSERT_TRUE(KxQrnReadAttributes(back, rd->ctx));
    EXPECT_EQ(rd->r.Remaining(), 0u);
    // The leading 3 counts entries, not attributes: the two empty ones use up their turns but add
    // nothing to the list.
    EXPECT_EQ(KxAttriCount(back), 1);
    EXPECT_EQ(KxAttriFind(back, "IgesEnt").i, 42);
}

TEST(KxqrnRECORD, OldFilesStoreArraysUnderSingleKinds)
{
    Fixture f;
    Bytes b;
    PutI32(b, 2); // two attributes
    PutI32(b, 5);
    for (char ch : std::string("lndim"))
        b.push_back(std::byte(ch));
    // The kind says a single double while the count says three. The count wins for this version,
    // and the attribute comes back under the array kind; the int pair below behaves the same.
    PutI32(b, KxattriDouble);
    PutI32(b, 3);
    for (double v : {1.0, 2.0, 3.0}) {
        const auto* p = reinterpret_cast<const std::byte*>(&v);
        b.insert(b.end(), p, p + 8);
    }
    PutI32(b, 7);
    for (char ch : std::string("IgesEnt"))
        b.push_back(std::byte(ch));
    PutI32(b, KxattriInt);
    PutI32(b, 2);
    PutI32(b, 10);
    PutI32(b, 11);
    auto rd = f.Read(b, 150);
    KxattriLIST list;
    ASSERT_TRUE(KxQrnReadAttributes(list, rd->ctx));
    int32_t kind = 0;
    EXPECT_EQ(KxAttriFindKind(list, "lndim", kind).count, 3);
    EXPECT_EQ(kind, KxattriDoubles);
    EXPECT_EQ(KxAttriFindKind(list, "IgesEnt", kind).ints[1], 11);
    EXPECT_EQ(kind, KxattriInts);
}

// Each case is well formed up to its last int, which carries the bad value, so the reader has to
// get that far before it can fail.
TEST(KxqrnRECORD, DamagedAttributeBlocksFail)
{
    Fixture f;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        PutI32(b, 1 << 28);
        cases.push_back({"count beyond the data", b});
    }
    {
        Bytes b;
        PutI32(b, 1);
        PutI32(b, 5000);
        cases.push_back({"name too long", b});
    }
    {
        Bytes b;
        PutI32(b, 1);
        PutI32(b, 5);
        for (char ch : std::string("lndim"))
            b.push_back(std::byte(ch));
        PutI32(b, KxattriDoubles);
        // As doubles this count would need 2^27 * 8 = 2^30 bytes, and none follow.
        PutI32(b, 1 << 27);
        cases.push_back({"value count beyond the data", b});
    }
    {
        Bytes b;
        PutI32(b, 1);
        PutI32(b, 5);
        for (char ch : std::string("color"))
            b.push_back(std::byte(ch));
        // The index comes directly after the name, with no kind or count between them as there is
        // for "lndim".
        PutI32(b, 99);
        cases.push_back({"palette index past the palette", b});
    }
    for (const Case& c : cases) {
        auto rd = f.Read(c.bytes);
        KxattriLIST list;
        EXPECT_FALSE(KxQrnReadAttributes(list, rd->ctx)) << c.what;
        EXPECT_TRUE(rd->r.FailedP()) << c.what;
    }
}

TEST(KxqrnRECORD, PathListsRoundTripWithColours)
{
    Fixture f;
    // The instance is given a name because path elements are stored as entity references, which
    // need one.
    auto* inst = new KxdbINSTANCE(nullptr, &f.model, u"Asm");
    KxdrawPATH p1, p2;
    p1.Push(inst);
    p2.Push(inst);
    p2.Push(f.a); // any named entity will do as an element here
    auto* target = new KxtestPOINT(&f.model);
    target->SetName(f.model.NameTable(), u"T");
    target->SetPathColor(&p1, KxGetColorTable().Palette(6));
    // The list takes ownership of a new path made from p2, so the local p2 remains usable for the
    // comparison further down.
    KxEnsurePathList(target, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&p2));
    KxEnsurePathList(target, KxAttrPickPath)->Append(std::make_unique<KxdrawPATH>(&p2));
    KxAttriAdd(target->Attributes(), KxAttrWhichPick, KxattriInt, KxattriVALUE::Int(0));
    ASSERT_TRUE(KxQrnWriteAttributes(target->Attributes(), f.wc));

    auto rd = f.Read(f.buf);
    KxattriLIST back;
    ASSERT_TRUE(KxQrnReadAttributes(back, rd->ctx));
    EXPECT_EQ(KxAttriCount(back), 2); // "pckPth" and "whchpck" are never stored
    // Attributes hand out an untyped object, so the cast relies on the attribute name: both of
    // these names hold path lists.
    auto* clr = static_cast<KxdrawPATHlst*>(KxAttriFind(back, KxAttrColorPath).obj);
    auto* blk = static_cast<KxdrawPATHlst*>(KxAttriFind(back, KxAttrBlankPath).obj);
    ASSERT_NE(clr, nullptr);
    ASSERT_NE(blk, nullptr);
    ASSERT_EQ(clr->Length(), 1);
    EXPECT_TRUE(KxPathsEqualP(clr->At(0), &p1));
    // Path equality is checked apart from the colour, which travels as the path's payload.
    EXPECT_EQ(clr->At(0)->PayloadColor(), KxGetColorTable().Palette(6));
    EXPECT_TRUE(KxPathsEqualP(blk->At(0), &p2));

    Bytes again;
    KxbinWRITER w2(again);
    KxqrnWRITEctx wc2{w2, &f.model};
    KxQrnWriteAttributes(back, wc2);
    Bytes expected;
    KxbinWRITER w3(expected);
    KxqrnWRITEctx wc3{w3, &f.model};
    // The reference bytes come from the target once its two unstored attributes are gone, so both
    // lists hold the same attributes when they are written.
    KxAttriRemove(target->Attributes(), KxAttrPickPath);
    KxAttriRemove(target->Attributes(), KxAttrWhichPick);
    KxQrnWriteAttributes(target->Attributes(), wc3);
    EXPECT_EQ(again, expected);
}

TEST(KxqrnRECORD, AddedColoursAreWrittenOnceThenByBackReference)
{
    Fixture f;
    KxrPTR<Kxcolor> c(new Kxcolor(0.1f, 0.2f, 0.3f, 1.f));
    // The slot is taken from the call because the colour table is shared by the whole program and
    // not rebuilt by the fixture, so its length here is not known.
    const int32_t slot = KxGetColorTable().Append(c.get());
    {
        // While this scope is open, a written colour carries a mark that lets later writes refer
        // back to it. Reading needs no such scope here.
        KxcnvtLEVELscope level(16, f.wc.links);
        KxWriteColorRef(c.get(), f.wc);
        const size_t first = f.buf.size();
        // The first write holds the colour in full: 32 bytes, of which 16 are the four floats of
        // rgba.
        EXPECT_EQ(first, 4u + 4u + 16u + 4u + 4u);
        KxWriteColorRef(c.get(), f.wc);
        // The second write of the same colour takes 8 bytes, and the palette colour after it 4,
        // which gives 12.
        EXPECT_EQ(f.buf.size() - first, 8u);
        KxWriteColorRef(KxGetColorTable().Palette(1), f.wc);
        EXPECT_EQ(f.buf.size() - first, 12u);
    }
    EXPECT_TRUE(c->attributes.EmptyP()); // the level's pop removed the mark

    auto rd = f.Read(f.buf);
    KxrPTR<Kxcolor> first(KxReadColorRef(rd->ctx));
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->rgba[2], 0.3f);
    EXPECT_EQ(KxGetColorTable().At(slot), first.get());
    // The back reference must give the object made by the first read; a second colour with equal
    // values would break the sharing.
    EXPECT_EQ(KxReadColorRef(rd->ctx), first.get());
    EXPECT_EQ(KxReadColorRef(rd->ctx), KxGetColorTable().Palette(1));
    EXPECT_FALSE(rd->r.FailedP());
}

TEST(KxqrnRECORD, CodeMapsOfOlderFiles)
{
    // One lookup: the file version, the code found in the file and the code it must map to, with 0
    // for a code outside the version's range.
    struct Row {
        int32_t version, stored, code;
    };
    // Version 180 keeps codes up to 27. In version 110 codes from 15 move up by one, so 26 becomes
    // 27 and 27 is out of range. In version 100 codes from 14 move up by two, so 25 becomes 27 and
    // 26 is out of range.
    const Row rows[] = {
        {180, 13, 13}, {180, 14, 14}, {180, 16, 16}, {180, 26, 26}, {180, 27, 27},
        {180, 28, 0},  {180, -1, 0},  {110, 14, 14}, {110, 15, 16}, {110, 16, 17},
        {110, 25, 26}, {110, 26, 27}, {110, 27, 0},  {100, 14, 16}, {100, 15, 17},
        {100, 16, 18}, {100, 24, 26}, {100, 25, 27}, {100, 26, 0},
    };
    for (const Row& r : rows) {
        Fixture f;
        Bytes b;
        // The empty buffer is enough because the mapping depends on the version given to the
        // context and takes nothing from the data.
        KxbinREADER rd{std::span<const std::byte>(b)};
        KxqrnREADctx ctx(rd, &f.model, r.version);
        EXPECT_EQ(ctx.MapCode(r.stored), r.code) << r.version << " " << r.stored;
    }
}

TEST(KxqrnRECORD, TypeCodeRecords)
{
    Fixture f;
    KxQrnWriteTypeCode(f.wc, nullptr);
    KxQrnWriteTypeCode(f.wc, f.a);
    EXPECT_EQ(f.buf.size(), 8u);
    auto rd = f.Read(f.buf);
    // Neither value is one the reader should produce, so an output left unset would show up in the
    // checks.
    int32_t code = -5, sub = -5;
    ASSERT_TRUE(KxQrnReadTypeCode(rd->ctx, code, sub));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(KxQrnReadTypeCode(rd->ctx, code, sub));
    EXPECT_EQ(code, KxdbTypePoint);
    EXPECT_EQ(sub, -1);
}

TEST(KxqrnRECORD, TopLevelEntityRecordRoundTrips)
{
    Fixture f;
    Kxlayer* l0 = f.model.GetLayer(u"L0");
    Kxlayer* l1 = f.model.GetLayer(u"L1");
    // The layers are added in the reverse of the order they were created in, so the later check
    // proves that the entity's own order is stored.
    f.a->AddLayer(l1);
    f.a->AddLayer(l0);
    f.a->SetBlankFlag(true);
    f.a->SetSourceTag(KxSourceIges, 12, -1);
    ASSERT_TRUE(f.a->WriteQrn(f.wc));

    auto rd = f.Read(f.buf);
    int32_t stored = 0;
    KxtestPOINT back(nullptr);
    // This entity lives on the stack, so the test holds a reference of its own to keep the count
    // from falling to zero when others let go of it.
    KxAddRef(&back);
    ASSERT_TRUE(back.ReadQrn(rd->ctx));
    (void)stored;
    EXPECT_EQ(rd->r.Remaining(), 0u);
    EXPECT_TRUE(back.BlankFlag());
    EXPECT_EQ(back.TableIndex(), f.a->TableIndex());
    // It was built without a model, so the model must come from the reading context.
    EXPECT_EQ(back.Model(), &f.model);
    EXPECT_EQ(back.Layers(), (std::vector<Kxlayer*>{l1, l0}));
    int32_t n = 0, node = 0;
    EXPECT_EQ(back.GetSourceTag(n, node), KxSourceIges);
    EXPECT_EQ(n, 12);

    Bytes again;
    KxbinWRITER w2(again);
    KxqrnWRITEctx wc2{w2, &f.model};
    back.WriteQrn(wc2);
    EXPECT_EQ(again, f.buf);
    // The layers belong to the model and outlive this local entity, so it has to leave them before
    // it goes out of scope.
    KxRemoveEntFromLayers(&back);
}

TEST(KxqrnRECORD, LayerPositionPastTheListFails)
{
    Fixture f;
    Bytes b;
    PutI32(b, KxdbTypePoint);
    PutI32(b, 0); // no attributes
    PutI32(b, 1); // one layer
    PutI32(b, 3); // position 3 of an empty layer list
    // More fields follow the bad position, so the data does not simply end at it.
    PutU8(b, 0);
    PutU8(b, 0);
    PutI32(b, 1);
    PutU8(b, 1);
    auto rd = f.Read(b);
    KxtestPOINT back(nullptr);
    KxAddRef(&back);
    EXPECT_FALSE(back.ReadQrn(rd->ctx));
    EXPECT_TRUE(rd->r.FailedP());
}

} // namespace

namespace
{

// Damaged input of every kind: random bytes and truncated copies of a valid
// block must fail cleanly or read something, never crash or read outside.
TEST(KxqrnRECORD, RandomAndTruncatedInputNeverBreaksTheReaders)
{
    Fixture f;
    auto* inst = new KxdbINSTANCE(nullptr, &f.model, u"Asm");
    KxdrawPATH p1;
    p1.Push(inst);
    f.a->SetPathColor(&p1, KxGetColorTable().Palette(6));
    KxEnsurePathList(f.a, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&p1));
    f.a->SetSourceTag(KxSourceIges, 3, -1);
    f.a->WriteQrn(f.wc);
    // A copy, so that each round starts from the same undamaged bytes.
    const Bytes valid = f.buf;

    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing round can be repeated. The
    // 32-bit product wraps by design, and the shift drops the low bits, which vary least in such a
    // generator.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes b;
        // The first rounds cut the block to 0, 1, 2 and so on up to one byte short of the full
        // length; the rounds after that overwrite one to four bytes of a full copy.
        if (round < static_cast<int>(valid.size())) {
            b.assign(valid.begin(), valid.begin() + round); // every truncation
        } else {
            b = valid;
            const int flips = 1 + static_cast<int>(next() % 4);
            // The right side of the assignment is evaluated first, so the new byte is drawn before
            // its position. It can equal the old byte, which leaves the record valid.
            for (int k = 0; k < flips; ++k)
                b[next() % b.size()] = std::byte(next() & 0xff);
        }
        auto rd = f.Read(b);
        KxtestPOINT e(nullptr);
        KxAddRef(&e);
        bool ok = e.ReadQrn(rd->ctx);
        // Only a truncated record is sure to fail. A changed one may still be readable, so for
        // those rounds it is enough to return.
        if (round < static_cast<int>(valid.size())) {
            EXPECT_FALSE(ok) << round;
        }
        // Needed after a failed read too, since the entity may have joined layers before the
        // failure; the model lives on through the next rounds while e does not.
        KxRemoveEntFromLayers(&e);
    }
}

} // namespace
