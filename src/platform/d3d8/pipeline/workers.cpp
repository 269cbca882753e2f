// The worker pool behind the tiled device: the calling thread transforms, sets up and bins; workers take
// ready tiles from one queue and run that tile's batches in order. Flushes wait for every tile to go idle.
#include "d3d8/pipeline/workers.h"

#include <pthread.h>

#include <cstdio>
#include <new>

namespace qv::d3d8::pipeline {

namespace {

// A batch goes to the workers once it holds this many triangles (or at a flush or a clear): enough to be worth
// a wake-up, few enough that the workers draw while the game is still submitting (a game frame reaches the
// rasteriser with a few hundred triangles; with batches of 256 nearly all of it waited for Present).
constexpr size_t BATCH_TRIANGLES = 32;
// The list of submitted batches grows by doubling, from at least this many.
constexpr size_t SUBMITTED_ROOM_STEP = 16;
// Or once its triangles' bounds add up to this part of the target: a few large triangles (the game's sky) are
// worth handing over at once, while the calling thread sets up the next ones.
constexpr int64_t BATCH_AREA_DIVISOR = 4;
// The most sleepers one worker wakes at once.
constexpr size_t MAX_WAKE = 16;

}  // namespace

TileRenderer::TileRenderer(const RenderTarget& target, int threads)
    : target_(target), grid_(tile_grid_for(target.width, target.height)), open_(std::make_unique<TileBatch>()),
      queues_(std::make_unique<Queue[]>(static_cast<size_t>(threads))), queue_count_(static_cast<size_t>(threads))
{
    tiles_.resize(static_cast<size_t>(grid_.count()));
    // Neighbouring tiles to different workers at first, so that each has a share of every part of the picture;
    // stealing evens out the rest, and a stolen tile stays with its thief.
    for (size_t t = 0; t < tiles_.size(); ++t) {
        tiles_[t].owner = static_cast<int>(t % static_cast<size_t>(threads));
    }
    for (int i = 0; i < threads; ++i) {
        queues_[static_cast<size_t>(i)].ring.resize(std::max<size_t>(tiles_.size(), 1));
    }
    awake_ = threads;
    try {
        workers_.reserve(static_cast<size_t>(threads));
        for (int i = 0; i < threads; ++i) {
            workers_.emplace_back([this, i] {
#if defined(__linux__)
                // Named for top -H and debuggers (at most 15 characters).
                char name[16];
                std::snprintf(name, sizeof name, "qv-raster-%d", i);
                pthread_setname_np(pthread_self(), name);
#endif
                work(i);
            });
        }
    } catch (...) {
        // The system refused a thread: the ones started stop again, and the device draws on its own thread.
        stop_workers();
        throw;
    }
}

void TileRenderer::stop_workers()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (size_t i = 0; i < workers_.size(); ++i) {
        queues_[i].wake.notify_one();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

TileRenderer::~TileRenderer()
{
    Stats ignored;
    finish(ignored);
    stop_workers();
}

void TileRenderer::begin_draw(const DrawState& state, uint64_t serial)
{
    draw_state_ = &state;
    draw_serial_ = serial;
}

void TileRenderer::triangle(const DrawState& state, const TriangleSetup& setup)
{
    if (draw_state_ != nullptr && draw_serial_ != 0 && draw_serial_ == copied_serial_ && !open_->states.empty()) {
        draw_state_ = nullptr;  // the open batch holds this state already
    }
    if (draw_state_ != nullptr || open_->states.empty()) {
        open_->states.push_back(draw_state_ != nullptr ? *draw_state_ : state);
        copied_serial_ = draw_state_ != nullptr ? draw_serial_ : 0;
        draw_state_ = nullptr;
    }
    open_->triangles.push_back({setup, static_cast<uint32_t>(open_->states.size() - 1)});
    open_area_ += int64_t{setup.max_x - setup.min_x + 1} * (setup.max_y - setup.min_y + 1);
}

void TileRenderer::end_draw()
{
    draw_state_ = nullptr;
    if (open_->triangles.size() >= BATCH_TRIANGLES ||
        open_area_ * BATCH_AREA_DIVISOR >= int64_t{target_.width} * target_.height) {
        submit();
    }
}

void TileRenderer::clear(const TileClear& clear)
{
    if (clear.x1 >= clear.x2 || clear.y1 >= clear.y2) {
        return;
    }
    // A batch runs its clears before its triangles: triangles already waiting go first. The clear itself waits
    // for the draws after it, so that each tile is cleared by the worker that then draws into it, in its cache.
    if (!open_->triangles.empty()) {
        submit();
    }
    open_->clears.push_back(clear);
}

void TileRenderer::submit()
{
    if (open_->empty()) {
        return;
    }
    std::unique_ptr<TileBatch> next;
    try {
        open_->index(grid_);
        {
            // Room for this batch first: once it is listed below, nothing may fail halfway.
            std::lock_guard lock(mutex_);
            if (submitted_.size() == submitted_.capacity()) {
                submitted_.reserve(2 * submitted_.capacity() + SUBMITTED_ROOM_STEP);
            }
        }
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        } else {
            next = std::make_unique<TileBatch>();
        }
    } catch (const std::bad_alloc&) {
        run_here();
        return;
    }
    std::condition_variable* woken = nullptr;
    size_t woken_count = 0;
    {
        std::lock_guard lock(mutex_);
        const TileBatch& batch = *open_;
        submitted_.push_back(std::move(open_));
        for (int t = 0; t < grid_.count(); ++t) {
            Tile& tile = tiles_[static_cast<size_t>(t)];
            if (!tile.active && batch.touches(t)) {
                tile.active = true;
                ++active_tiles_;
                queues_[static_cast<size_t>(tile.owner)].push(t);
                ++queued_;
            }
        }
        // One wake-up from here; the worker woken wakes the others the work needs, so the calling thread does
        // not pay for every sleeping worker.
        woken_count = choose_sleepers(&woken, 1);
    }
    // Signalled with the lock released, so that the worker does not wake only to wait for it.
    if (woken_count != 0) {
        woken->notify_one();
    }
    open_ = std::move(next);
    open_area_ = 0;
}

void TileRenderer::run_here()
{
    {
        std::unique_lock lock(mutex_);
        all_done_.wait(lock, [this] { return active_tiles_ == 0; });
    }
    // Everything before it has run: the open batch can be drawn over the whole target, in its own order.
    Stats stats;
    for (const TileClear& clear : open_->clears) {
        clear_rect(target_, clear);
    }
    for (const TileBatch::Triangle& t : open_->triangles) {
        rasterize(open_->states[t.state], target_, t.setup, stats);
    }
    open_->reset();
    open_area_ = 0;
    std::lock_guard lock(mutex_);
    fragments_ += stats.fragments;
    hidden_quads_ += stats.hidden_quads;
    hidden_blocks_ += stats.hidden_blocks;
}

bool TileRenderer::has_work_after(int tile, size_t batch) const
{
    for (size_t b = batch; b < submitted_.size(); ++b) {
        if (submitted_[b]->touches(tile)) {
            return true;
        }
    }
    return false;
}

size_t TileRenderer::choose_sleepers(std::condition_variable** out, size_t limit)
{
    size_t chosen = 0;
    // Those with tiles of their own first.
    for (size_t i = 0; i < queue_count_ && chosen < limit && queued_ != 0; ++i) {
        Queue& queue = queues_[i];
        if (queue.sleeping && queue.count != 0) {
            queue.sleeping = false;
            ++awake_;
            out[chosen++] = &queue.wake;
        }
    }
    // Then others, to take from the longest queues, while more tiles wait than workers are awake.
    for (size_t i = 0; i < queue_count_ && chosen < limit && queued_ > awake_; ++i) {
        Queue& queue = queues_[i];
        if (queue.sleeping) {
            queue.sleeping = false;
            ++awake_;
            out[chosen++] = &queue.wake;
        }
    }
    return chosen;
}

int TileRenderer::take_tile(int worker)
{
    if (worker >= 0 && queues_[static_cast<size_t>(worker)].count != 0) {
        --queued_;
        return queues_[static_cast<size_t>(worker)].pop_front();
    }
    // Nothing of its own: the last tile of the longest queue, the one its owner would reach last.
    Queue* longest = nullptr;
    for (size_t i = 0; i < queue_count_; ++i) {
        if (queues_[i].count != 0 && (longest == nullptr || queues_[i].count > longest->count)) {
            longest = &queues_[i];
        }
    }
    if (longest == nullptr) {
        return -1;
    }
    --queued_;
    return longest->pop_back();
}

void TileRenderer::work(int worker)
{
    Queue& mine = queues_[static_cast<size_t>(worker)];
    std::vector<const TileBatch*> batches;  // this worker's own, reused from tile to tile
    std::unique_lock lock(mutex_);
    for (;;) {
        const int tile = take_tile(worker);
        if (tile >= 0) {
            run_tile(tile, worker, lock, batches);
            continue;
        }
        if (stopping_) {
            return;  // stopping, and nothing is left
        }
        // Whoever queues work clears the flag before waking: a wake-up without it is spurious.
        mine.sleeping = true;
        --awake_;
        while (mine.sleeping && !stopping_) {
            mine.wake.wait(lock);
        }
        if (mine.sleeping) {
            mine.sleeping = false;
            ++awake_;
        }
    }
}

void TileRenderer::run_tile(int t, int worker, std::unique_lock<std::mutex>& lock,
                            std::vector<const TileBatch*>& batches)
{
    Tile& tile = tiles_[static_cast<size_t>(t)];
    if (worker >= 0) {
        tile.owner = worker;
    }
    const size_t first = tile.next_batch, last = submitted_.size();
    // The batches are read without the lock: once submitted they do not change until the flush, which waits
    // for this tile to go idle. Without memory for the list the tile runs with the lock held instead (a worker
    // must not throw, and glibc ends the process when a thread-local list cannot be registered).
    bool listed = true;
    try {
        batches.clear();
        for (size_t b = first; b < last; ++b) {
            batches.push_back(submitted_[b].get());
        }
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    // Every sleeper the waiting tiles need at once: each takes tens of microseconds to wake, and one after the
    // other they would start late.
    std::condition_variable* woken[MAX_WAKE];
    const size_t woken_count = choose_sleepers(woken, MAX_WAKE);
    Stats stats;
    if (listed) {
        lock.unlock();
        for (size_t i = 0; i < woken_count; ++i) {
            woken[i]->notify_one();
        }
        for (const TileBatch* batch : batches) {
            if (batch->touches(t)) {
                batch->run_tile(t, grid_, target_, stats);
            }
        }
        lock.lock();
    } else {
        for (size_t i = 0; i < woken_count; ++i) {
            woken[i]->notify_one();
        }
        for (size_t b = first; b < last; ++b) {
            if (submitted_[b]->touches(t)) {
                submitted_[b]->run_tile(t, grid_, target_, stats);
            }
        }
    }

    fragments_ += stats.fragments;
    hidden_quads_ += stats.hidden_quads;
    hidden_blocks_ += stats.hidden_blocks;
    tile.next_batch = last;
    if (has_work_after(t, last)) {
        queues_[static_cast<size_t>(tile.owner)].push(t);
        ++queued_;
    } else {
        tile.active = false;
        if (--active_tiles_ == 0) {
            all_done_.notify_all();
        }
    }
}

void TileRenderer::finish(Stats& stats)
{
    submit();
    std::unique_lock lock(mutex_);
    // The caller is about to wait anyway: it takes ready tiles too, so a flush never waits on a worker the
    // system has not scheduled yet.
    while (active_tiles_ != 0) {
        const int tile = take_tile(-1);
        if (tile >= 0) {
            run_tile(tile, -1, lock, caller_batches_);
        } else {
            all_done_.wait(lock, [this] { return active_tiles_ == 0 || queued_ != 0; });
        }
    }
    stats.fragments += fragments_;
    stats.hidden_quads += hidden_quads_;
    stats.hidden_blocks += hidden_blocks_;
    fragments_ = 0;
    hidden_quads_ = 0;
    hidden_blocks_ = 0;
    for (Tile& tile : tiles_) {
        tile.next_batch = 0;
    }
    for (std::unique_ptr<TileBatch>& batch : submitted_) {
        batch->reset();
        try {
            spare_.push_back(std::move(batch));
        } catch (const std::bad_alloc&) {
            batch.reset();  // no room to keep it for later: freed instead
        }
    }
    submitted_.clear();
}

}  // namespace qv::d3d8::pipeline
