// The worker pool behind the tiled device: the calling thread transforms, sets up and bins; workers take
// ready tiles from one queue and run that tile's batches in order. Flushes wait for every tile to go idle.
#include "d3d8/pipeline/workers.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "launch_options.h"

namespace qv::d3d8::pipeline {

namespace {

constexpr int MAX_RENDER_THREADS = 256;
// A batch goes to the workers once it holds this many triangles (or at a flush or a clear): enough to be worth
// a wake-up, few enough that the workers draw while the game is still submitting.
constexpr size_t BATCH_TRIANGLES = 256;

int chosen_threads = 0;

int parse_threads(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= MAX_RENDER_THREADS ? static_cast<int>(value) : 0;
}

}  // namespace

int render_thread_count()
{
    if (chosen_threads > 0) {
        return chosen_threads;
    }
    if (platform::launch_options().threads > 0) {
        return std::min(platform::launch_options().threads, MAX_RENDER_THREADS);
    }
    if (const int from_environment = parse_threads(std::getenv("QV_THREADS")); from_environment > 0) {
        return from_environment;
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, MAX_RENDER_THREADS);
}

void set_render_thread_count(int threads)
{
    chosen_threads = std::clamp(threads, 0, MAX_RENDER_THREADS);
}

TileRenderer::TileRenderer(const RenderTarget& target, int threads)
    : target_(target), grid_(tile_grid_for(target.width, target.height)), open_(std::make_unique<TileBatch>())
{
    tiles_.resize(static_cast<size_t>(grid_.count()));
    workers_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        workers_.emplace_back([this, i] {
            // Named for top -H and debuggers (at most 15 characters).
            pthread_setname_np(pthread_self(), ("qv-raster-" + std::to_string(i)).substr(0, 15).c_str());
            work();
        });
    }
}

TileRenderer::~TileRenderer()
{
    Stats ignored;
    finish(ignored);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void TileRenderer::begin_draw(const DrawState& state)
{
    draw_state_ = &state;
}

void TileRenderer::triangle(const DrawState& state, const TriangleSetup& setup)
{
    if (draw_state_ != nullptr || open_->states.empty()) {
        open_->states.push_back(draw_state_ != nullptr ? *draw_state_ : state);
        draw_state_ = nullptr;
    }
    open_->triangles.push_back({setup, static_cast<uint32_t>(open_->states.size() - 1)});
}

void TileRenderer::end_draw()
{
    draw_state_ = nullptr;
    if (open_->triangles.size() >= BATCH_TRIANGLES) {
        submit();
    }
}

void TileRenderer::clear(const TileClear& clear)
{
    if (clear.x1 >= clear.x2 || clear.y1 >= clear.y2) {
        return;
    }
    // A batch runs its clears before its triangles: triangles already waiting go first. The clear goes out at
    // once: the workers clear while the frame's first draws are set up.
    if (!open_->triangles.empty()) {
        submit();
    }
    open_->clears.push_back(clear);
    submit();
}

void TileRenderer::submit()
{
    if (open_->empty()) {
        return;
    }
    open_->index(grid_);
    std::unique_ptr<TileBatch> next;
    if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
    } else {
        next = std::make_unique<TileBatch>();
    }
    int woken = 0;
    {
        std::lock_guard lock(mutex_);
        const TileBatch& batch = *open_;
        submitted_.push_back(std::move(open_));
        for (int t = 0; t < grid_.count(); ++t) {
            Tile& tile = tiles_[static_cast<size_t>(t)];
            if (!tile.active && batch.touches(t)) {
                tile.active = true;
                ++active_tiles_;
                ready_.push_back(t);
                ++woken;
            }
        }
    }
    open_ = std::move(next);
    if (woken >= threads()) {
        work_ready_.notify_all();
    } else {
        for (int i = 0; i < woken; ++i) {
            work_ready_.notify_one();
        }
    }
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

void TileRenderer::work()
{
    std::vector<const TileBatch*> batches;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        if (ready_.empty()) {
            return;  // stopping, and nothing is left
        }
        const int t = ready_.front();
        ready_.pop_front();
        Tile& tile = tiles_[static_cast<size_t>(t)];
        const size_t first = tile.next_batch, last = submitted_.size();
        batches.clear();
        for (size_t b = first; b < last; ++b) {
            batches.push_back(submitted_[b].get());
        }
        lock.unlock();

        Stats stats;
        for (const TileBatch* batch : batches) {
            if (batch->touches(t)) {
                batch->run_tile(t, grid_, target_, stats);
            }
        }

        lock.lock();
        fragments_ += stats.fragments;
        tile.next_batch = last;
        if (has_work_after(t, last)) {
            ready_.push_back(t);
        } else {
            tile.active = false;
            if (--active_tiles_ == 0) {
                all_done_.notify_all();
            }
        }
    }
}

void TileRenderer::finish(Stats& stats)
{
    submit();
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return active_tiles_ == 0; });
    stats.fragments += fragments_;
    fragments_ = 0;
    for (Tile& tile : tiles_) {
        tile.next_batch = 0;
    }
    for (std::unique_ptr<TileBatch>& batch : submitted_) {
        batch->reset();
        spare_.push_back(std::move(batch));
    }
    submitted_.clear();
}

}  // namespace qv::d3d8::pipeline
