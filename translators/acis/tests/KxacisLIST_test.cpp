// The list reader the ACIS descriptor holds takes ACIS part files, in any letter case.
#include "translators/acis/KxacisFORMAT.h"
#include "translators/acis/KxacisLIST.h"
#include "import/tests/KxlistTEST.h"

#include <gtest/gtest.h>

TEST(KxacisLIST, TheDescriptorHoldsTheListReaderOfAcisParts)
{
    const KxformatDESC d = KxAcisFormat();
    ASSERT_TRUE(d.listReader.collectPartFiles && d.listReader.readAssembly);
    const std::vector<std::string> names = {"a.sat", "b.SAB", "c.igs", "d.stp", "e.x_t", "f"};
    EXPECT_EQ(KxListPartFilesTaken(d.listReader, names), (std::vector<std::string>{"a.sat", "b.SAB"}));
    EXPECT_EQ(KxListPartFilesTaken(KxAcisListReader(), names), KxListPartFilesTaken(d.listReader, names));
}
