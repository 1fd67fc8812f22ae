// The list reader the IGES descriptor holds takes IGES part files, in any letter case.
#include "translators/iges/KxigesFORMAT.h"
#include "translators/iges/KxigesLIST.h"
#include "import/tests/KxlistTEST.h"

#include <gtest/gtest.h>

TEST(KxigesLIST, TheDescriptorHoldsTheListReaderOfIgesParts)
{
    const KxformatDESC d = KxIgesFormat();
    ASSERT_TRUE(d.listReader.collectPartFiles && d.listReader.readAssembly);
    const std::vector<std::string> names = {"a.igs", "b.IGES", "c.stp", "d.sat", "e.x_t", "f"};
    EXPECT_EQ(KxListPartFilesTaken(d.listReader, names), (std::vector<std::string>{"a.igs", "b.IGES"}));
    EXPECT_EQ(KxListPartFilesTaken(KxIgesListReader(), names), KxListPartFilesTaken(d.listReader, names));
}
