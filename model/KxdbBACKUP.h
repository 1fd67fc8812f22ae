// The undo record of a tentative change of B-rep faces and shells: the state
// of the chosen faces and shells and of every loop, edge use, edge and vertex
// they reach, kept alive by the records and put back into place on request.
// Typical use: SetGrowth, AddFace (and AddShell when faces may be added or
// removed), change the model, then Restore to undo or nothing to keep.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <memory>
#include <vector>

class KxdbFACE;
class KxdbSHELL;
class KxdbEDGE;
class KxdbVERTEX;

class KxdbBACKUPmaster : public KxrCOUNT
{
  public:
    KxdbBACKUPmaster();
    ~KxdbBACKUPmaster() override;
    KxdbBACKUPmaster(const KxdbBACKUPmaster&) = delete;
    KxdbBACKUPmaster& operator=(const KxdbBACKUPmaster&) = delete;

    // Room for n faces (and 7 n edges and vertices).
    void SetGrowth(int n);
    // Each entity is recorded once; a face brings its loops, edge uses, edges
    // and vertices with it.
    void AddFace(KxdbFACE* face);
    void AddShell(KxdbSHELL* shell);
    void AddEdge(KxdbEDGE* edge);
    void AddVertex(KxdbVERTEX* vertex);
    // Puts back faces, shells, edges and vertices, each in recording order.
    // A master restores once; later calls do nothing.
    void Restore();

    int FaceCount() const { return int(faces.size()); }
    int EdgeCount() const { return int(edges.size()); }
    int VertexCount() const { return int(vertices.size()); }

    struct FaceRec;
    struct LoopRec;
    struct EuRec;
    struct EdgeRec;
    struct VertexRec;
    struct ShellRec;

  private:
    std::vector<std::unique_ptr<FaceRec>> faces;
    std::vector<std::unique_ptr<ShellRec>> shells;
    std::vector<std::unique_ptr<EdgeRec>> edges;
    std::vector<std::unique_ptr<VertexRec>> vertices;
    bool restored = false;
};
