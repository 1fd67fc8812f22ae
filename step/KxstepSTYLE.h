// Colours and layers of a STEP file on import: the styled items and the layer assignments of the
// file, collected once before anything is converted, and applied to each model entity made for
// the instance they name.
#pragma once

#include <cstdint>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class Kxlayer;
class KxstepMODEL;
class KxstepSTYLEDitem;

class KxstepSTYLES
{
  public:
    // The pre-pass over the reading model: styled items collected and sorted by the instance they
    // style, layers made in the model and their assignments sorted by instance number.
    KxstepSTYLES(KxstepMODEL& reading, KxdbMODEL& model);

    // The layers assigned to the number and, when the entity has no colour of its own, the colour
    // styled for it.
    void Apply(KxdbENTITY& e, int32_t number);

  private:
    KxstepMODEL& reading;
};
