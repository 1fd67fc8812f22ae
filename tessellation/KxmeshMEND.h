// Open sides of a closed body's mesh mended where one face's triangle spans points of its
// neighbour. Along an edge the two faces normally take the same points, but a face may come out
// with one side where its neighbour has several: a point of the edge it left out (its pcurve mapped
// it onto the next point's place), or a point its refinement put into a sliver of the face beside
// the edge. The side of the one face is then open and so are the short sides of the other (a
// T-junction). Such a triangle is cut through the neighbour's points: a fan from its third corner
// when one side has them, a fan round its middle when more have. The points lie along the side
// (the walk from its end back to its start over open sides goes ever nearer the start and stays
// within a quarter of the side's length of it), so the triangles stay where they were.
#pragma once

#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxtessEXPORT.h"

#include <cstddef>
#include <vector>

// Mends the T-junctions of a body's triangle lists (three records a triangle, one list a face);
// the number of triangles cut. found (when given): the side count of the lists as they came.
size_t KxMendOpenSides(std::vector<std::vector<KxtessFACETpt>>& facets, KxmeshCLOSURE* found = nullptr);
