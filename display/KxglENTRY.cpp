/*
 * Defines the gl functions themselves and passes each call to a table of function pointers chosen
 * per thread. One macro list, KX_GL_ENTRIES, is expanded into the table's members, their lookup,
 * the two counts and the forwarding functions, so these cannot drift apart. A thread gets a table
 * from KxglEntries, makes it current with KxglUseEntries, and its gl calls then go through it. The
 * tables are shared between threads and stay unchanged once filled; the choice of table is not
 * shared.
 */
#include "display/KxglENTRY.h"

#include <GL/gl.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The result of glGetString, named so that the entry list can write it as one word.
using KxglSTRING = const GLubyte*;

// Every OpenGL function the program calls: result, name, parameters, arguments.
// clang-format off
#define KX_GL_ENTRIES(X) \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref)) \
    X(void, glBegin, (GLenum mode), (mode)) \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
    X(void, glCallList, (GLuint list), (list)) \
    X(void, glClear, (GLbitfield mask), (mask)) \
    X(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
    X(void, glClearDepth, (GLclampd depth), (depth)) \
    X(void, glClipPlane, (GLenum plane, const GLdouble* equation), (plane, equation)) \
    X(void, glColor3fv, (const GLfloat* v), (v)) \
    X(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, glColor4fv, (const GLfloat* v), (v)) \
    X(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode)) \
    X(void, glDeleteLists, (GLuint list, GLsizei range), (list, range)) \
    X(void, glDepthFunc, (GLenum func), (func)) \
    X(void, glDepthMask, (GLboolean flag), (flag)) \
    X(void, glDisable, (GLenum cap), (cap)) \
    X(void, glDisableClientState, (GLenum cap), (cap)) \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(void, glEnable, (GLenum cap), (cap)) \
    X(void, glEnableClientState, (GLenum cap), (cap)) \
    X(void, glEnd, (), ()) \
    X(void, glEndList, (), ()) \
    X(void, glFinish, (), ()) \
    X(void, glFrontFace, (GLenum mode), (mode)) \
    X(GLuint, glGenLists, (GLsizei range), (range)) \
    X(void, glGetDoublev, (GLenum pname, GLdouble* params), (pname, params)) \
    X(void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params)) \
    X(void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params)) \
    X(KxglSTRING, glGetString, (GLenum name), (name)) \
    X(void, glInitNames, (), ()) \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap)) \
    X(GLboolean, glIsList, (GLuint list), (list)) \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params)) \
    X(void, glLightModeli, (GLenum pname, GLint param), (pname, param)) \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) \
    X(void, glLineStipple, (GLint factor, GLushort pattern), (factor, pattern)) \
    X(void, glLineWidth, (GLfloat width), (width)) \
    X(void, glLoadIdentity, (), ()) \
    X(void, glLoadMatrixd, (const GLdouble* m), (m)) \
    X(void, glLoadName, (GLuint name), (name)) \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(void, glMatrixMode, (GLenum mode), (mode)) \
    X(void, glMultMatrixd, (const GLdouble* m), (m)) \
    X(void, glNewList, (GLuint list, GLenum mode), (list, mode)) \
    X(void, glNormal3dv, (const GLdouble* v), (v)) \
    X(void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_val, GLdouble far_val), (left, right, bottom, top, near_val, far_val)) \
    X(void, glPassThrough, (GLfloat token), (token)) \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(void, glPointSize, (GLfloat size), (size)) \
    X(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode)) \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units)) \
    X(void, glPopAttrib, (), ()) \
    X(void, glPopMatrix, (), ()) \
    X(void, glPopName, (), ()) \
    X(void, glPushAttrib, (GLbitfield mask), (mask)) \
    X(void, glPushMatrix, (), ()) \
    X(void, glPushName, (GLuint name), (name)) \
    X(void, glReadBuffer, (GLenum mode), (mode)) \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels), (x, y, width, height, format, type, pixels)) \
    X(void, glRectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), (x1, y1, x2, y2)) \
    X(GLint, glRenderMode, (GLenum mode), (mode)) \
    X(void, glSelectBuffer, (GLsizei size, GLuint* buffer), (size, buffer)) \
    X(void, glShadeModel, (GLenum mode), (mode)) \
    X(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(void, glVertex3dv, (const GLdouble* v), (v)) \
    X(void, glVertex3fv, (const GLfloat* v), (v)) \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr), (size, type, stride, ptr)) \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
// clang-format on

struct KxglTABLE {
// One pointer per list entry, named like its function, for instance void(*glBegin)(GLenum mode).
// The null default is what the forwarders and KxglFoundCount test for.
#define KX_GL_MEMBER(ret, name, params, args) ret(*name) params = nullptr;
    KX_GL_ENTRIES(KX_GL_MEMBER)
#undef KX_GL_MEMBER
};

namespace
{

// Per-thread: the entry points of the GL context current on this thread. A context is current on
// one thread at a time (the window's on the window thread, an off-screen renderer's on the
// thread that renders), so each thread calls through its own; KxglUseEntries(nullptr) clears it.
thread_local const KxglTABLE* tEntries = nullptr;

} // namespace

// The table returned belongs to the cache and stays valid for the rest of the process, so callers
// keep the bare pointer and do not free it.
const KxglTABLE* KxglEntries(KxglPROCloader loader)
{
    // The null result can go straight to KxglUseEntries, where it means no table.
    if (!loader)
        return nullptr;
    // A cache: the table of each loader, looked up once and kept for the process (a loader
    // answers the same entry points every time), under its lock. Tests need no reset.
    static std::mutex lock;
    // The tables are held through unique_ptr so that growth of the vector moves the pointers and
    // not the tables, whose addresses have already been handed out.
    static std::vector<std::pair<KxglPROCloader, std::unique_ptr<KxglTABLE>>> tables;
    // The lock stays held during the lookups, so two threads asking for the same loader at once
    // get one table. A loader must therefore not call KxglEntries itself, as the mutex is not
    // recursive.
    const std::lock_guard<std::mutex> guard(lock);
    // Loaders are told apart by function address; two different functions get separate tables even
    // if they find the same entry points.
    for (const auto& [l, t] : tables)
        if (l == loader)
            return t.get();
    auto table = std::make_unique<KxglTABLE>();
// The entry's name is turned into the string to look up, so glBegin asks for loader("glBegin"). A
// name the loader does not know stores null, and the other entries are still filled.
#define KX_GL_LOOKUP(ret, name, params, args) table->name = reinterpret_cast<ret(*) params>(loader(#name));
    KX_GL_ENTRIES(KX_GL_LOOKUP)
#undef KX_GL_LOOKUP
    tables.emplace_back(loader, std::move(table));
    return tables.back().second.get();
}

// Affects the calling thread alone. The table is not copied, so it must outlive its use; those
// from KxglEntries do.
void KxglUseEntries(const KxglTABLE* table)
{
    tEntries = table;
}

// Null when the thread has no table. A caller can keep the result and hand it back to
// KxglUseEntries to return to the earlier table.
const KxglTABLE* KxglCurrentEntries()
{
    return tEntries;
}

int KxglEntryCount()
{
    int n = 0;
// The list expands to one increment per entry, so the count follows the list without upkeep.
#define KX_GL_COUNT(ret, name, params, args) ++n;
    KX_GL_ENTRIES(KX_GL_COUNT)
#undef KX_GL_COUNT
    return n;
}

int KxglFoundCount(const KxglTABLE& table)
{
    int n = 0;
// Equals KxglEntryCount when the loader found them all; a smaller number means that some calls
// through this table will do nothing.
#define KX_GL_FOUND(ret, name, params, args) n += table.name ? 1 : 0;
    KX_GL_ENTRIES(KX_GL_FOUND)
#undef KX_GL_FOUND
    return n;
}

// The definitions the program's calls bind to.
extern "C" {
// The table is read afresh on each call, so a switch by KxglUseEntries takes effect at the next gl
// call. Without a table or entry, ret() yields the zero of the result type: 0 from glGenLists, a
// null pointer from glGetString, nothing for void. That expression needs a type written as one
// name, hence KxglSTRING in the list.
#define KX_GL_FORWARD(ret, name, params, args)                                                               \
    GLAPI ret GLAPIENTRY name params                                                                         \
    {                                                                                                        \
        const KxglTABLE* t = tEntries;                                                                       \
        if (t && t->name)                                                                                    \
            return t->name args;                                                                             \
        return ret();                                                                                        \
    }
// C linkage gives the functions the plain names that calls compiled against gl.h refer to. A gl
// function used elsewhere in the program has to be added to the list, or the link finds no
// definition for it.
KX_GL_ENTRIES(KX_GL_FORWARD)
#undef KX_GL_FORWARD
}
