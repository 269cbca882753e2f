// The device's worker threads: batches of binned triangles go to the tiles they touch, and workers run each
// tile's batches in submission order, one worker per tile at a time. In: triangles and clears; out: pixels.
// Any thread count gives the same bytes, since a pixel only ever sees its own tile's commands, in order.
// A tile goes to the worker that ran it last, so its pixels and the texels it reads stay in that core's cache.
#pragma once

#include <condition_variable>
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

    // One draw's triangles follow, set up with `state` (copied with the first of them). Draws with the same
    // `serial` have equal states, so the open batch keeps one copy for a run of them.
    void begin_draw(const DrawState& state, uint64_t serial);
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
        int owner = 0;          // the worker whose queue it joins: the last worker that ran it
    };
    // One worker's ready tiles, in the order they became ready; a tile is in at most one queue at a time, so a
    // ring as long as the grid holds them all.
    struct Queue {
        std::vector<int> ring;
        size_t head = 0;
        size_t count = 0;
        bool sleeping = false;
        std::condition_variable wake;
        void push(int tile) { ring[(head + count++) % ring.size()] = tile; }
        int pop_front()
        {
            const int tile = ring[head];
            head = (head + 1) % ring.size();
            --count;
            return tile;
        }
        int pop_back() { return ring[(head + --count) % ring.size()]; }
    };
    // Hands the open batch to the workers; without memory to index it, waits for them and draws it here.
    void submit();
    void run_here();
    void stop_workers();
    void work(int worker);
    // A ready tile for `worker` (its own first, else the last of the longest queue), or -1; `worker` is -1 for
    // the calling thread, which only helps. Called with the lock held.
    int take_tile(int worker);
    // Runs a taken tile's batches with the lock released; called with it held.
    // `batches` is the running thread's own list to copy the tile's batches into, kept to reuse its memory.
    void run_tile(int tile, int worker, std::unique_lock<std::mutex>& lock, std::vector<const TileBatch*>& batches);
    // The sleeping workers to wake for the ready tiles, at most `limit`, marked awake: those with tiles of their
    // own first, then others while more tiles wait than workers are awake; returns how many it put in `out`.
    // Called with the lock held; the caller signals them once the lock is released.
    size_t choose_sleepers(std::condition_variable** out, size_t limit);
    bool has_work_after(int tile, size_t batch) const;

    // The calling thread's alone.
    RenderTarget target_;
    TileGrid grid_;
    std::unique_ptr<TileBatch> open_;
    const DrawState* draw_state_ = nullptr;  // set by begin_draw until the state is copied
    uint64_t draw_serial_ = 0;
    uint64_t copied_serial_ = 0;             // the serial of the open batch's last state (0: none)
    int64_t open_area_ = 0;                  // pixels in the bounds of the open batch's triangles
    std::vector<std::unique_ptr<TileBatch>> spare_;
    std::vector<const TileBatch*> caller_batches_;  // run_tile's list when a flush runs tiles here

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable all_done_;
    std::vector<std::unique_ptr<TileBatch>> submitted_;  // this flush's batches in order; read-only once here
    std::vector<Tile> tiles_;
    std::unique_ptr<Queue[]> queues_;  // one per worker
    const size_t queue_count_;         // the workers' count, known before any of them starts
    int queued_ = 0;             // tiles in all queues
    int awake_ = 0;              // workers not waiting for work
    int active_tiles_ = 0;
    uint64_t fragments_ = 0;
    uint64_t hidden_quads_ = 0;
    uint64_t hidden_blocks_ = 0;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
};

}  // namespace qv::d3d8::pipeline
