// The argument methods served by the value-entry dialogs (app/KxvalueFORMS.h) and the completion
// callbacks that turn an entry into argument items for the operation the dialog was opened for.
// A command asks for a typed value with KxNewValueMethod; KxValueDialogOpener and
// KxValueDialogCloser are the open and close callbacks of such a method.
#pragma once

#include <cstdint>
#include <functional>

#include "app/KxvalueFORMS.h"
#include "interaction/KxargMETHOD.h"

class Kxoper;

// What a dialog's OK calls with the entry and the operation it was opened for.
using KxvalueDONE = std::function<void(const KxvalueENTRY&, Kxoper*)>;

// One-value completions: the text read as an integer, a real, a real above 1e-5 or a word (an
// unreadable text writes "無効な値"); the value, when there is one, becomes one item. Then the
// manager prompts again, so that a method still without its item opens its dialog again.
void KxEnterIntDone(const KxvalueENTRY& entry, Kxoper* op);
void KxEnterRealDone(const KxvalueENTRY& entry, Kxoper* op);
void KxEnterPositiveRealDone(const KxvalueENTRY& entry, Kxoper* op);
void KxEnterTextDone(const KxvalueENTRY& entry, Kxoper* op);
// Three-value completions: X, Y, Z as three real items; or the unit vector of (X, Y, Z) (a zero
// vector writes the error line and hands nothing).
void KxEnterXyzDone(const KxvalueENTRY& entry, Kxoper* op);
void KxEnterDirectionDone(const KxvalueENTRY& entry, Kxoper* op);
// The point-and-direction entry: six real items, the point and the unit direction; a zero
// direction writes the error line and hands nothing (the window keeps its dialog open then).
void KxEnterPointDirectionDone(const KxvalueENTRY& entry, Kxoper* op);

// The open callback of a modeless method: shows the dialog of that kind for the operation titled
// with the string titleId (0: the dialog's own caption), whose OK calls done.
KxmodalessMETHOD::OpenFN KxValueDialogOpener(KxvalueDLG kind, int32_t titleId, KxvalueDONE done);
// The close callback: disables the open dialog of that kind while its operation is suspended and
// destroys it when the operation is cancelled.
KxmodalessMETHOD::CloseFN KxValueDialogCloser(KxvalueDLG kind);
// A modeless method of `required` items, prompted with the string promptId, served by the dialog
// of that kind titled with the prompt (the point-and-direction entry keeps its caption).
KxmodalessMETHOD* KxNewValueMethod(KxvalueDLG kind, int32_t required, int32_t promptId, KxvalueDONE done);
// The point-and-direction method of six items (prompt promptId) with its own completion.
KxmodalessMETHOD* KxNewPointDirectionMethod(int32_t promptId);
