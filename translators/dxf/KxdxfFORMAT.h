// The DXF curve file (".dxf"): written only, the model's free curves.
#pragma once

#include "app/KxformatDESC.h"

KxformatDESC KxDxfFormat();
