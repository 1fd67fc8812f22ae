// Point files: text files of points, one a line, optionally named ("P1 = (1.0, 2.0, 3.0)"), with
// "#" comments and an optional "!#" header that makes the points homogeneous (x y z w). The
// Create menu reads them as free points, or reads them and makes beside each the closest point of
// the model, writing the results to "<file>_out.txt".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "interaction/Kxoper.h"

struct KxpointFILEdata {
    std::vector<double> xyz;           // three reals a point
    std::vector<std::u16string> names; // one a point; empty when the line named none
    // The number of the line where reading stopped early (0: read to the end).
    int32_t badLine = 0;
};

// Reads the whole stream and writes the report lines: a syntax error (with its line number) when
// reading stopped early, then the count of the points read. The points before a bad line stay. A
// homogeneous line whose divisor is 0 is a bad line.
KxpointFILEdata KxReadPointFile(std::istream& in);

// The closest point of the model to each file point, searched without changing the model (the
// worker's part): per point found or not, the point, the entity it lies on and the distance.
struct KxfileCLOSEST {
    bool found = false;
    double point[3] = {0, 0, 0};
    KxdbENTITY* on = nullptr;
    double distance = 0.0;
};
std::vector<KxfileCLOSEST> KxClosestPointsToFile(const KxpointFILEdata& data);

// "(X, Y, Z)で書かれたファイルから点を作成" (61243). path: the file, or empty to ask for it with
// the open dialog of the window.
class KxcrFILExyzPNT : public Kxoper
{
  public:
    explicit KxcrFILExyzPNT(std::u16string path = {});
    bool Execute() override;
    std::u16string path;
};

// "ファイルから読み込んだ点から選択したサーフェス/フェースへ最も近い点を作成" (61260).
class KxcrFILExyzCLOSEST : public Kxoper
{
  public:
    explicit KxcrFILExyzCLOSEST(std::u16string path = {});
    bool Execute() override;
    std::u16string path;
};
