#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

namespace
{

KxrPTR<KxdbFACE> SquareFace(KxdbMODEL& model)
{
    Kxtolerances tol;
    return KxdbFACE::NewFromSrf(kxtest::Plane().get(), tol, model.NameTable());
}

} // namespace

TEST(FaceLayers, BothSidesKnowTheMembership)
{
    KxdbMODEL model;
    KxrPTR<Kxlayer> layer(new Kxlayer());
    KxrPTR<KxdbFACE> face = SquareFace(model);
    layer->AddMember(face.get());
    layer->AddMember(face.get());
    EXPECT_EQ(layer->FaceMembers().size(), 1u);
    EXPECT_EQ(face->Layers(), (std::vector<Kxlayer*>{layer.get()}));
    // A face that goes leaves no pointer behind in the layer.
    face.reset();
    EXPECT_TRUE(layer->FaceMembers().empty());
}

TEST(FaceLayers, ALayerThatGoesIsTakenOffItsFaces)
{
    KxdbMODEL model;
    KxrPTR<KxdbFACE> face = SquareFace(model);
    {
        KxrPTR<Kxlayer> layer(new Kxlayer());
        layer->AddMember(face.get());
    }
    EXPECT_TRUE(face->Layers().empty());
}

TEST(FaceLayers, JoinLayersOfATopLevelEntity)
{
    KxdbMODEL model;
    KxrPTR<Kxlayer> a(new Kxlayer()), b(new Kxlayer());
    auto* point = new KxdbTOPpt(0.0, 0.0, 0.0, &model);
    a->AddMember(point);
    b->AddMember(point);
    KxrPTR<KxdbFACE> face = SquareFace(model);
    face->JoinLayersOf(*point);
    EXPECT_EQ(face->Layers(), (std::vector<Kxlayer*>{a.get(), b.get()}));
    EXPECT_TRUE(a->MemberP(face.get()));
    EXPECT_TRUE(b->MemberP(face.get()));
}
