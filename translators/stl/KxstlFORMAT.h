// The stereolithography format (".stl"): a faceted mesh, read and written.
#pragma once

#include "app/KxformatDESC.h"

KxformatDESC KxStlFormat();
