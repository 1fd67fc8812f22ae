// The list reader the STEP descriptor holds takes STEP part files, in any letter case.
#include "translators/step/KxstepFORMAT.h"
#include "translators/step/KxstepLIST.h"
#include "import/tests/KxlistTEST.h"

#include <gtest/gtest.h>

TEST(KxstepLIST, TheDescriptorHoldsTheListReaderOfStepParts)
{
    const KxformatDESC d = KxStepFormat();
    ASSERT_TRUE(d.listReader.collectPartFiles && d.listReader.readAssembly);
    const std::vector<std::string> names = {"a.stp", "b.STEP", "c.igs", "d.sat", "e.x_t", "f"};
    EXPECT_EQ(KxListPartFilesTaken(d.listReader, names), (std::vector<std::string>{"a.stp", "b.STEP"}));
    EXPECT_EQ(KxListPartFilesTaken(KxStepListReader(), names), KxListPartFilesTaken(d.listReader, names));
}
