// The native archive (".qrn"): read straight into the current model, and written.
#pragma once

#include "app/KxformatDESC.h"

KxformatDESC KxQrnFormat();
