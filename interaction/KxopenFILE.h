// The open-file operation of File > Open (a new model) and File > Add (into the model).
#pragma once

#include "app/KxopenMODEL.h"
#include "interaction/Kxoper.h"

class KxopenFILE : public Kxoper
{
  public:
    static constexpr int32_t kOpenId = 61204; // "新しいセッションでファイルを開く"
    static constexpr int32_t kAddId = 61205;  // "セッションにファイルを追加"

    explicit KxopenFILE(int32_t id) : Kxoper(id, 0) {}
    bool Execute() override;

    KxentLIST newEnts;
};

// Starts the open operation: adding into the model or opening anew.
void KxStartOpenFile(bool add);
