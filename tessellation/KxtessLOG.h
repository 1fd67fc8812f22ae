// The refinement messages of an export run: a budget of distance warnings
// (an edge lying off a face's surface by more than the accuracy) and the
// refinement-depth warning, written once. The run owns its log: an export
// that writes many bodies and surfaces (the STL export: 4 lines) keeps one
// for all their jobs and hands it to each; a job handed none keeps its own,
// with no distance lines and the depth warning once for that job. Refinement
// running on several threads writes through the log's lock.
#pragma once

#include <cstdint>
#include <mutex>

class KxdbENTITY;

class KxtessLOG
{
  public:
    // lines: the number of distance lines allowed.
    explicit KxtessLOG(int32_t lines = 0) noexcept : budget_(lines) {}
    KxtessLOG(const KxtessLOG&) = delete;
    KxtessLOG& operator=(const KxtessLOG&) = delete;

    // The distance lines still allowed.
    int32_t BudgetLeft() const;
    // One warning line naming the edge (or vertex) and the face and giving
    // the distance, while the budget lasts.
    void DistanceWarning(const KxdbENTITY* entity, const KxdbENTITY* face, double distance);
    // The warning that refinement reached its depth limit, once in the log's
    // life.
    void DepthWarning();

  private:
    mutable std::mutex lock_;
    int32_t budget_ = 0;
    bool depthWritten_ = false;
};
