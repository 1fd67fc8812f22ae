#include "model/KxPickIdMap.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"

#include <gtest/gtest.h>

#include <array>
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

} // namespace
