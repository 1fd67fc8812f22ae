// The descriptor of this format: its extensions, dialog filters, progress phases, save rules,
// export operations, reader and writers.
#pragma once

#include "app/KxformatDESC.h"

KxformatDESC KxVrmlFormat();
