#include "model/KxPickIdMap.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdrawPATH.h"
#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>

namespace
{

struct Occurrences {
    KxdbMODEL model;
    KxrPTR<KxdbINSTgroup> g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    KxdbINSTANCE* a = new KxdbINSTANCE(g.get(), &model, nullptr);
    KxdbINSTANCE* b = new KxdbINSTANCE(g.get(), &model, nullptr);
    KxdrawPATH pa, pb;
    Occurrences()
    {
        pa.Push(a);
        pb.Push(b);
    }
};

TEST(KxPickIdMap, APickInOneOccurrenceIsFoundOnlyThere)
{
    Occurrences o;
    KxPickIdMaps maps;
    const KxsubITEM v{KxSubItemVertex, 7};
    maps.SetPick(4, v, &o.pa);
    EXPECT_EQ(maps.Find(v, nullptr), -1);
    EXPECT_EQ(maps.Find(v, &o.pa), 4);
    EXPECT_EQ(maps.Find(v, &o.pb), -1);
    EXPECT_EQ(maps.Find({KxSubItemFacet, 7}, &o.pa), -1);
    EXPECT_EQ(maps.Find({-1, 7}, &o.pa), -1);
    ASSERT_NE(maps.LastPath(v), nullptr);
    EXPECT_TRUE(KxPathsEqualP(maps.LastPath(v), &o.pa));
}

TEST(KxPickIdMap, UnpickingAFacetInBothOccurrencesRemovesItAndTheCount)
{
    Occurrences o;
    KxPickIdMaps maps;
    const KxsubITEM f{KxSubItemFacet, 12};
    const int32_t before = KxPickedItemCount();
    maps.SetPick(1, f, &o.pa);
    maps.SetPick(2, f, &o.pb);
    KxPickedItemCount() += 2; // the caller counts its picks
    maps.Unpick(&o.pa, f);
    maps.Unpick(&o.pb, f);
    EXPECT_TRUE(maps.facets.Entries().empty());
    EXPECT_EQ(KxPickedItemCount(), before);
}

TEST(KxPickIdMap, UnpickWithAPathLeavesAMarkWithoutOccurrence)
{
    Occurrences o;
    KxPickIdMaps maps;
    const KxsubITEM v{KxSubItemVertex, 3};
    maps.SetPick(5, v, nullptr);
    maps.Unpick(&o.pa, v);
    EXPECT_EQ(maps.Find(v, nullptr), 5);
    maps.ClearOne(v);
    EXPECT_EQ(maps.Find(v, nullptr), -1);
    EXPECT_EQ(maps.vertices.Entries().size(), 1u); // ClearOne keeps the entry
}

TEST(KxPickIdMap, FacetLabels)
{
    std::ostringstream text;
    KxGetMsgStream() = KxmsgSTREAM(&text);
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(0, 0, 0, &model);
    std::array<char16_t, 768> buf{};
    ASSERT_TRUE(KxSubItemLabel(KxGetMsgStream(), p, {KxSubItemFacet, 12}, buf));
    const std::u16string label(buf.data());
    EXPECT_TRUE(label.ends_with(u" Facet 12")) << std::string(label.begin(), label.end());
    EXPECT_FALSE(KxSubItemLabel(KxGetMsgStream(), p, {0, 12}, buf));
    KxPutSubItemLabel(KxGetMsgStream(), p, {KxSubItemFacet, 12});
    KxGetMsgStream().EndLine();
    EXPECT_NE(text.str().find(" Facet 12"), std::string::npos) << text.str();
    KxResetMsgStream();
}

// Argument items in messages: a whole entity, a segment of a composite curve and any item
// without an element by the entity's label; a vertex or facet of a mesh by the mesh's label with
// the element; an element of anything else not at all.
TEST(KxPickIdMap, ArgumentItemLabels)
{
    KxdbMODEL model;
    KxResetModelHolder(&model);
    auto* mesh = new KxdbPOLYGON(&model, u"mesh");
    auto* comp = new KxdbCOMPOSITE(&model);
    auto* point = new KxdbTOPpt(0, 0, 0, &model);
    const std::u16string meshLabel = mesh->Label();
    struct Case {
        const char* name;
        KxmsgARGitem item;
        std::optional<std::u16string> text; // none: nothing
    } cases[] = {
        {"a mesh", {mesh, -1, 0}, meshLabel},
        {"a facet", {mesh, KxSubItemFacet, 12}, meshLabel + u" Facet 12"},
        {"a vertex", {mesh, KxSubItemVertex, 3}, meshLabel + u" Vertex 3"},
        {"an element of another kind", {mesh, 7, 3}, std::nullopt},
        {"a composite's segment", {comp, 1, 2}, comp->Label()},
        {"a point", {point, -1, 0}, point->Label()},
        {"an element of a point", {point, KxSubItemFacet, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::ostringstream text;
        KxmsgSTREAM stream(&text);
        stream.PutArgItem(c.item).EndLine();
        const char16_t* label = stream.ArgItemLabel(c.item);
        std::array<char16_t, 768> buf{};
        const char16_t* formatted = KxFormatArgItemLabel(c.item, buf);
        if (!c.text) {
            EXPECT_EQ(text.str(), "\n") << c.name;
            EXPECT_EQ(label, nullptr) << c.name;
            EXPECT_EQ(formatted, nullptr) << c.name;
            continue;
        }
        const std::string utf8(KxU16ToUtf8(*c.text));
        EXPECT_EQ(text.str(), utf8 + "\n") << c.name;
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(std::u16string(label), *c.text) << c.name;
        ASSERT_EQ(formatted, buf.data()) << c.name;
        EXPECT_EQ(std::u16string(formatted), *c.text) << c.name;
    }
    std::array<char16_t, 8> small{};
    ASSERT_NE(KxFormatArgItemLabel({mesh, KxSubItemFacet, 12}, small), nullptr);
    EXPECT_EQ(std::u16string(small.data()), meshLabel.substr(0, 7)) << "cut to the buffer";
    KxResetModelHolder(nullptr);
}

} // namespace
