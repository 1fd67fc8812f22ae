#include "display/KxoffscreenCTX.h"

#include <GL/osmesa.h>
#include <dlfcn.h>

#include <cstddef>

#include "display/KxglENTRY.h"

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
        // The library stays open for the rest of the run.
        void* handle = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        l.create = reinterpret_cast<decltype(l.create)>(dlsym(handle, "OSMesaCreateContextExt"));
        l.destroy = reinterpret_cast<decltype(l.destroy)>(dlsym(handle, "OSMesaDestroyContext"));
        l.makeCurrent = reinterpret_cast<decltype(l.makeCurrent)>(dlsym(handle, "OSMesaMakeCurrent"));
        l.getProc = reinterpret_cast<decltype(l.getProc)>(dlsym(handle, "OSMesaGetProcAddress"));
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
