#include "display/KxoffscreenCTX.h"

#include <GL/osmesa.h>

#include <cstddef>

#include "display/KxglENTRY.h"
#include "display/KxrunLIB.h"

namespace
{

// Mesa's off-screen renderer, opened the first time a context is made. It loads LLVM (tens of
// megabytes mapped and relocated), so a run that renders nothing never opens it.
struct OffscreenLIB {
    decltype(&OSMesaCreateContextExt) create = nullptr;
    decltype(&OSMesaDestroyContext) destroy = nullptr;
    decltype(&OSMesaMakeCurrent) makeCurrent = nullptr;
    decltype(&OSMesaGetProcAddress) getProc = nullptr;

    bool ValidP() const { return create && destroy && makeCurrent && getProc; }
};

const OffscreenLIB& Lib()
{
    static const OffscreenLIB lib = [] {
        OffscreenLIB l;
        const KxrunLIB so("libOSMesa.so.8");
        so.Fill(l.create, "OSMesaCreateContextExt");
        so.Fill(l.destroy, "OSMesaDestroyContext");
        so.Fill(l.makeCurrent, "OSMesaMakeCurrent");
        so.Fill(l.getProc, "OSMesaGetProcAddress");
        return l;
    }();
    return lib;
}

void* OffscreenProc(const char* name)
{
    return reinterpret_cast<void*>(Lib().getProc(name));
}

const KxglTABLE* OffscreenEntries()
{
    static const KxglTABLE* const entries = KxglEntries(&OffscreenProc);
    return entries;
}

} // namespace

KxoffscreenCTX::KxoffscreenCTX(int width, int height, double printScale) : printScale(printScale)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return;
    if (!Lib().ValidP())
        return;
    ctx = Lib().create(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!ctx)
        return;
    this->width = width;
    this->height = height;
    buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

KxoffscreenCTX::~KxoffscreenCTX()
{
    if (ctx)
        Lib().destroy(ctx);
}

bool KxoffscreenCTX::MakeCurrent()
{
    if (!ctx || !Lib().makeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, width, height))
        return false;
    KxglUseEntries(OffscreenEntries());
    return true;
}

void KxoffscreenCTX::ReleaseCurrent()
{
    if (Lib().ValidP())
        Lib().makeCurrent(nullptr, nullptr, 0, 0, 0);
    KxglUseEntries(nullptr);
}

bool KxoffscreenCTX::SwapBuffers()
{
    if (!ctx)
        return false;
    glFinish();
    return true;
}

void KxoffscreenCTX::ClientSize(int& w, int& h) const
{
    w = width;
    h = height;
}
