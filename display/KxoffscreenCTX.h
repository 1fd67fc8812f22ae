// An off-screen OpenGL context (Mesa's software renderer) with its own colour buffer: image
// export and printing render into one, and so do the rendering tests (no display needed).
#pragma once

#include <cstdint>
#include <vector>

#include "display/KxviewPARAMS.h"

struct osmesa_context;

class KxoffscreenCTX : public KxviewWINDOW
{
  public:
    // A context of width x height pixels (1 to kMaxSide each); ValidP tells whether it was made.
    KxoffscreenCTX(int width, int height, double printScale = 1.0);
    ~KxoffscreenCTX() override;
    KxoffscreenCTX(const KxoffscreenCTX&) = delete;
    KxoffscreenCTX& operator=(const KxoffscreenCTX&) = delete;

    static constexpr int kMaxSide = 16384;

    bool ValidP() const { return ctx != nullptr; }
    bool MakeCurrent() override;
    // Leaves the calling thread without a current context.
    static void ReleaseCurrent();
    // Finishes the frame (the buffer is the picture).
    bool SwapBuffers() override;
    void ClientSize(int& w, int& h) const override;
    double PrintScale() const override { return printScale; }

  private:
    osmesa_context* ctx = nullptr;
    std::vector<uint8_t> buffer; // RGBA, bottom row first
    int width = 0;
    int height = 0;
    double printScale = 1.0;
};
