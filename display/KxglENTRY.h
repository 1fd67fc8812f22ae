// The OpenGL entry points of the display code.
//
// The program links no OpenGL library. The gl functions the display code calls are defined here
// and forward each call to the entry points of the context current on the calling thread: the
// off-screen renderer's or the window system's. So the batch translator never loads a renderer,
// and Mesa's off-screen renderer (which brings LLVM with it) is loaded the first time an image is
// rendered. A call made while no context is current does nothing and answers zero.
#pragma once

// Looks up one OpenGL function by name (null when the library has none).
using KxglPROCloader = void* (*)(const char* name);

struct KxglTABLE;

// The entry points found through loader, looked up on the first call for that loader.
const KxglTABLE* KxglEntries(KxglPROCloader loader);
// The entry points this thread's calls go to from now on; null: none.
void KxglUseEntries(const KxglTABLE* table);
// Those in use on this thread.
const KxglTABLE* KxglCurrentEntries();
// The number of functions a table holds and how many of them its loader found.
int KxglEntryCount();
int KxglFoundCount(const KxglTABLE& table);
