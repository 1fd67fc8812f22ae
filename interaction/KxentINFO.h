// Entity information: a description of one entity in the message pane (its layers, topology
// counts and geometry, placed by the draw path it was reached along), the face-information command
// and the source commands that say where a picked entity or face came from in the file it was
// read from.
#pragma once

#include <vector>

#include "interaction/Kxoper.h"

class Kxlayer;

// "レイヤにあります:" and the layer names; nothing for an empty list.
void KxPrintLayers(const std::vector<Kxlayer*>& layers);
// The description of the entity; its geometry placed by the path (null or empty: as it is).
void KxPrintEntInfo(const KxdrawPATH* path, KxdbENTITY* e);

// "フェース/サーフェス 情報": one face or surface picked, described.
class KxshowFACEinfo : public Kxoper
{
  public:
    KxshowFACEinfo();
    bool Execute() override;
};

// "オブジェクト・ソース" (variant 1: a top-level entity or assembly component) and "フェース・ソース"
// (otherwise: a face).
class KxshowSOURCE : public Kxoper
{
  public:
    explicit KxshowSOURCE(int variant);
    bool Execute() override;
};
