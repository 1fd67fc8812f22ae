// Facet drawing into the current OpenGL context: the tessellation layer's drawing interface,
// installed while the window's context exists.
#pragma once

#include "tessellation/KxfacetREC.h"

class KxfacetGLwindow : public KxfacetGL
{
  public:
    void Begin(Prim prim) override;
    void End() override;
    void Normal(const double* n) override;
    void Vertex(const double* p) override;
    void LoadName(uint32_t name) override;
    void LineLoop(const double* points, int n) override;
};
