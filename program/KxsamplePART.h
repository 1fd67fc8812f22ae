// The sample part the program comes with (data/samples/quorlin_sample_plate.stp), built here as a
// solid and written by the STEP writer, so that the file can be made again.
//
// A plate 100 x 60 x 10 mm whose four vertical corner edges are rounded (radius 8), with four
// through holes of diameter 8 near the corners and a cylindrical boss (diameter 30, 20 high) in
// the middle of its top, bored through with a hole of diameter 12 down through the plate. The
// boss is orange, the walls of the holes and the bore blue, the rest grey.
#pragma once

#include <string>

class KxdbBODY;
class KxdbMODEL;

// The part's dimensions (millimetres): the plate spans [0, kLength] x [0, kWidth] x [0, kThick].
struct KxsamplePLATE {
    static constexpr double kLength = 100.0, kWidth = 60.0, kThick = 10.0;
    static constexpr double kCorner = 8.0;     // radius of the rounded corner edges
    static constexpr double kHole = 4.0;       // radius of the four through holes
    static constexpr double kHoleInset = 15.0; // the holes' centres from the two nearest sides
    static constexpr double kBoss = 15.0;      // radius of the boss about the plate's centre
    static constexpr double kBossTop = 30.0;   // height of the boss's top face
    static constexpr double kBore = 6.0;       // radius of the bore through boss and plate
    static constexpr int kFaces = 17;

    // The exact volume: the plate with its rounded corners, less the holes and the bore, plus the
    // boss.
    static double Volume();
};

// Builds the part in the model as an imported solid is built (faces on their analytic surfaces,
// prepared and checked by the import's merge) and returns it; null when it could not be made.
KxdbBODY* KxBuildSamplePlate(KxdbMODEL& model);

// Builds the part in a model of its own and writes it as an AP214 STEP file (colours styled) with
// a fixed header time, so that the file changes only when the part does. False when the part could
// not be made or the file not written (reported on the message stream).
bool KxWriteSamplePlate(const std::u16string& path);
