// The Measure menu's closest points: from a picked point to the nearest point of every surface,
// face and polygon mesh of the model (the search on the worker thread behind the progress
// dialog; inline without a window), of picked surfaces, faces and facets, or of picked curves,
// composite curves and edges. Each writes the entity the point lies on, the point and the
// distance, and marks the point.
#pragma once

#include <cstdint>
#include <memory>

#include "interaction/KxclosestSEARCH.h"
#include "interaction/Kxoper.h"

// "選択した点から全てのサーフェス/フェースへ最も近い点を測定/レポート" (61291).
class KxclosestPNTmeasure : public Kxoper
{
  public:
    KxclosestPNTmeasure();
    bool Execute() override;
};

// "選択した点から選択したサーフェス/フェースへ最も近い点を測定/レポート" (61292): argument 0 the point,
// argument 1 the surfaces, faces and facets.
class KxclosestPNTpickMEASURE : public Kxoper
{
  public:
    KxclosestPNTpickMEASURE();
    ~KxclosestPNTpickMEASURE() override;
    bool Execute() override;

  protected:
    KxclosestPNTpickMEASURE(int32_t id, int32_t pointPrompt, bool curves);
};

// "選択した点から曲線/エッジへ最も近い点を計測/レポート" (61293): the same over curves and edges.
class KxclosestPNTpickcrvMEASURE : public KxclosestPNTpickMEASURE
{
  public:
    KxclosestPNTpickcrvMEASURE();
};
