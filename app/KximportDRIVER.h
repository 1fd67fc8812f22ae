// What the import drivers of the two-step translators (IGES, STEP, ACIS: parse the file into
// the format's own entity set, then convert it into model entities) share.
#pragma once

#include <string>

// The failure path of a driver whose input cannot be opened: an error line "入力にファイル%1を
// 開けません" with the path, and the driver's two reading phases of the progress meter ended so
// that the phases stay in step. Answers false, the driver's result.
bool KxReportUnopenedInput(const std::u16string& path);
