// Check items noted by code that holds no result of its own: the body preparation and the merge of
// an import, and reader stages that run apart from their reader's result (pool items). While a
// ledger is open, every item noted on any thread goes into it; the batch run opens one round each
// input it reads and joins what it took into that file's check list. With no ledger open a note is
// dropped (the message line that goes with it still says what happened).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a check item says was done: something passed over (not read, information the file holds
// outside its shapes), something mended and kept, or geometry of the file's shapes (a face, an
// edge, a body, an entity) that the read left out. A file with an item left out is cut short.
enum class KxioCHECKkind : uint8_t {
    PassedOver = 0,
    Mended,
    LeftOut,
};
inline constexpr size_t kKxioCheckKinds = 3;

struct KxcheckNOTE {
    std::u16string where; // the entity or place ("#8217", "Face131 はSTEPエンティティ #8217から")
    std::u16string what;  // what was wrong and what was done with it
    KxioCHECKkind kind = KxioCHECKkind::PassedOver;
};

// Notes an item in the open ledger (nothing when none is open). Safe from any thread.
void KxNoteCheck(std::u16string where, std::u16string what, KxioCHECKkind kind = KxioCHECKkind::PassedOver);
// The same for geometry left out.
inline void KxNoteLeftOut(std::u16string where, std::u16string what)
{
    KxNoteCheck(std::move(where), std::move(what), KxioCHECKkind::LeftOut);
}

// The ledger of one read while in scope. Ledgers nest: the innermost open one takes the notes.
class KxcheckLEDGER
{
  public:
    KxcheckLEDGER();
    ~KxcheckLEDGER();
    KxcheckLEDGER(const KxcheckLEDGER&) = delete;
    KxcheckLEDGER& operator=(const KxcheckLEDGER&) = delete;

    // The items noted so far, in the order of their places (numbers in a place compared as
    // numbers, so that notes from work run side by side come out the same every time), each item
    // noted more than once given once; the ledger is left empty.
    std::vector<KxcheckNOTE> Take();

  private:
    friend void KxNoteCheck(std::u16string, std::u16string, KxioCHECKkind);
    std::vector<KxcheckNOTE> notes_;
    KxcheckLEDGER* outer_ = nullptr;
};

// Whether place a comes before place b: runs of digits compared by value, the rest by character.
bool KxPlaceLessP(std::u16string_view a, std::u16string_view b);
