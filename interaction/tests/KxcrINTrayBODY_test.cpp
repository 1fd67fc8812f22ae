// The ray command: a point and a direction, then the picked bodies; each hit becomes a point
// entity of the model, reported with the face it lies on.
#include "interaction/KxcrINTrayBODY.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct RAYcmd {
    const char* name;
    double P[3], v[3];
    std::vector<std::array<double, 3>> points;
};

// The point entities of the model.
std::vector<const KxdbTOPpt*> Points(const KxdbMODEL& model)
{
    std::vector<const KxdbTOPpt*> out;
    for (KxdbTOPent* e : model.Table().Items())
        if (e && e->TypeCode() == KxdbTypePoint)
            out.push_back(static_cast<const KxdbTOPpt*>(e));
    return out;
}

} // namespace

TEST(KxcrINTrayBODY, PointsWhereTheRayMeetsASphere)
{
    const RAYcmd cases[] = {
        {"through the middle", {-5, 0, 0}, {2, 0, 0}, {{-2, 0, 0}, {2, 0, 0}}},
        {"beside the sphere", {-5, 3, 0}, {1, 0, 0}, {}},
    };
    for (const RAYcmd& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::SphereBody sphere(2.0);
        KxResetModelHolder(&sphere.model);
        std::ostringstream text;
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxcrINTrayBODY op;
        op.argTable.resize(2);
        for (double x : {c.P[0], c.P[1], c.P[2], c.v[0], c.v[1], c.v[2]})
            op.argTable[0].emplace_back(new KxdblARGitem(x));
        op.argTable[1].emplace_back(new KxentARGitem(sphere.body));
        EXPECT_FALSE(op.Execute());
        const std::vector<const KxdbTOPpt*> made = Points(sphere.model);
        ASSERT_EQ(made.size(), c.points.size());
        for (const auto& want : c.points) {
            bool found = false;
            for (const KxdbTOPpt* p : made)
                found = found ||
                        std::hypot(p->Pt()[0] - want[0], p->Pt()[1] - want[1], p->Pt()[2] - want[2]) < 1e-9;
            EXPECT_TRUE(found) << want[0];
        }
        const std::string out = text.str();
        size_t lines = 0;
        for (size_t at = out.find("との交差に作成されました"); at != std::string::npos;
             at = out.find("との交差に作成されました", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.points.size());
        EXPECT_EQ(out.find("交差が見つかりません。") != std::string::npos, c.points.empty());
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
}
