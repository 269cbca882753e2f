// The device's worker threads: batches of binned triangles go to the tiles they touch, and workers run each
// tile's batches in submission order, one worker per tile at a time. In: triangles and clears; out: pixels.
// Any thread count gives the same bytes, since a pixel only ever sees its own tile's commands, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "d3d8/pipeline/tiles.h"

namespace qv::d3d8::pipeline {

class TileRenderer final : public TriangleSink {
public:
    // Starts `threads` workers (two or more) drawing into `target`; throws what thread creation throws, with
    // none left running.
    TileRenderer(const RenderTarget& target, int threads);
    // Finishes what is pending and joins every worker.
    ~TileRenderer();
    TileRenderer(const TileRenderer&) = delete;
    TileRenderer& operator=(const TileRenderer&) = delete;

    // One draw's triangles follow, set up with `state` (copied with the first of them).
    void begin_draw(const DrawState& state);
    void triangle(const DrawState& state, const TriangleSetup& setup) override;
    // Hands the open batch to the workers once it is worth waking them for.
    void end_draw();
    // A clear, ordered with the triangles around it.
    void clear(const TileClear& clear);
    // Waits until every pending command has run; adds the fragments drawn to `stats`. The flush point of every
    // read of the target and of every change to what a pending draw reads.
    void finish(Stats& stats);
    bool pending() const { return !open_->empty() || !submitted_.empty(); }
    int threads() const { return static_cast<int>(workers_.size()); }

private:
    struct Tile {
        size_t next_batch = 0;  // the first submitted batch this tile has not run
        bool active = false;    // queued or being run
    };
    // Hands the open batch to the workers; without memory to index it, waits for them and draws it here.
    void submit();
    void run_here();
    void stop_workers();
    void work();
    // Takes the first ready tile and runs its batches with the lock released; called with it held.
    void run_ready_tile(std::unique_lock<std::mutex>& lock);
    bool has_work_after(int tile, size_t batch) const;

    // The calling thread's alone.
    RenderTarget target_;
    TileGrid grid_;
    std::unique_ptr<TileBatch> open_;
    const DrawState* draw_state_ = nullptr;  // set by begin_draw until the state is copied
    std::vector<std::unique_ptr<TileBatch>> spare_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_done_;
    std::vector<std::unique_ptr<TileBatch>> submitted_;  // this flush's batches in order; read-only once here
    std::vector<Tile> tiles_;
    std::deque<int> ready_;
    int active_tiles_ = 0;
    uint64_t fragments_ = 0;
    uint64_t hidden_quads_ = 0;
    uint64_t hidden_blocks_ = 0;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
};

}  // namespace qv::d3d8::pipeline
