// KxLayerLevels: the numbered levels that layers become on export (IGES, Parasolid). Every layer
// gets a level between 1 and 9999 where its name allows (a name of digits first, then the first
// run of digits in a name), the others the next numbers above the highest one used; an entity on
// several layers is put on a level of its own for each combination of levels ("level sets"),
// numbered on from there.
//
// While a table exists, each layer carries its level as the attribute "igslvl" (kind 3). The
// level properties the writer emits are kept here as records: for each level used, its name, and
// for levels that take part in sets, the definition-levels list (the level's own number becomes
// 0 and the list names the level and its sets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Kxlayer;

inline constexpr const char* KxAttrIgesLevel = "igslvl";

// The level property of one level.
struct KxlevelPROPERTY {
    int32_t level = 0;             // 0 once the property refers to definition levels
    std::u16string name;           // the layer's name
    bool definitionLevels = false; // the property refers to a definition-levels list
    std::vector<int32_t> levels;   // that list: the layer's level, then set numbers
};

class KxLayerLevels
{
  public:
    // Removes every layer's "igslvl".
    ~KxLayerLevels();
    KxLayerLevels(const KxLayerLevels&) = delete;
    KxLayerLevels& operator=(const KxLayerLevels&) = delete;

    // The level an entity on these layers is written on: 0 on no layer (or on one layer without
    // a level); the layer's level on one layer; the number of its level set on several.
    int32_t LevelForLayers(const std::vector<Kxlayer*>& layers);

    int32_t HighestLevel() const { return highest; }
    // The layer of a level, null for level sets and unused numbers.
    Kxlayer* LayerOf(int32_t level) const;
    // The property of a level, null when none was made.
    const KxlevelPROPERTY* Property(int32_t level) const;

  private:
    friend std::unique_ptr<KxLayerLevels> KxLayerLevelsInit(const std::vector<Kxlayer*>& layers);
    explicit KxLayerLevels(const std::vector<Kxlayer*>& layers) : layers(layers) {}
    KxlevelPROPERTY& PropertyOf(int32_t level);
    struct SLOT {
        Kxlayer* layer = nullptr;
        int32_t set = -1; // index of a level set
    };
    struct SET {
        std::vector<int32_t> levels; // ascending
        int32_t number = 0;
    };
    std::vector<Kxlayer*> layers;
    int32_t highest = 0;
    std::vector<SLOT> byLevel; // slot 0 reserved
    std::vector<std::unique_ptr<KxlevelPROPERTY>> properties;
    std::vector<SET> sets;
};

// Builds the table over the layers (in list order).
std::unique_ptr<KxLayerLevels> KxLayerLevelsInit(const std::vector<Kxlayer*>& layers);
// A layer's "igslvl", 0 when it has none.
int32_t KxGetIgesLevel(const Kxlayer* layer);
