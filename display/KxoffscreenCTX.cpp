#include "display/KxoffscreenCTX.h"

#include <GL/osmesa.h>

#include <cstddef>

KxoffscreenCTX::KxoffscreenCTX(int width, int height, double printScale) : printScale(printScale)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return;
    ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!ctx)
        return;
    this->width = width;
    this->height = height;
    buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

KxoffscreenCTX::~KxoffscreenCTX()
{
    if (ctx)
        OSMesaDestroyContext(ctx);
}

bool KxoffscreenCTX::MakeCurrent()
{
    return ctx && OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, width, height);
}

void KxoffscreenCTX::ReleaseCurrent()
{
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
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
