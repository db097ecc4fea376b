// Benchmarks of the saver's per-frame path. Run:
//   build/bench/SaverBench                      (everything but the 10-second pacing run)
//   build/bench/SaverBench --benchmark_filter=Pacing
#include "Animator.h"
#include "ApertureMask.h"
#include "HeadlessDisplay.h"
#include "ModuleState.h"
#include "Region.h"
#include "SaverScene.h"
#include "Screen.h"
#include "ScreenSaverModule.h"
#include "Window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

// Counts the C library's allocations in this program, to show that a frame
// step makes none.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
std::atomic<long> gAllocations{0};
}
extern "C" void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}

struct TAnimatorProbe {
  static BBitmap* Draw(TAnimator& a) { return a.fDrawBitmap; }
  static BBitmap* Mask(TAnimator& a) { return a.fMaskBitmap; }
  static BPoint& Position(TAnimator& a) { return a.fPosition; }
};

namespace {

// The tests' scene: a screen, a window and a host view covering it, as the host makes them.
using Scene = SaverScene;

const color_space kSpaces[] = {B_CMAP8, B_RGB15, B_RGB16, B_RGB32};

void ComposeAperture(benchmark::State& state) {
  const color_space space = kSpaces[state.range(0)];
  const double radius = double(state.range(1));
  Scene scene(640, 480, space);
  TAnimator animator(scene.view, scene.Snapshot(), radius);
  const BRect aperture(300 - radius, 200 - radius, 300 + radius - 1, 200 + radius - 1);
  for (auto _ : state) {
    animator.ComposeAperture(aperture);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * TAnimatorProbe::Draw(animator)->BitsLength());
  state.SetLabel(space == B_CMAP8 ? "B_CMAP8" : space == B_RGB15 ? "B_RGB15" : space == B_RGB16 ? "B_RGB16" : "B_RGB32");
}

// The yardstick: one plain copy of the same number of bytes.
void PlainCopy(benchmark::State& state) {
  const color_space space = kSpaces[state.range(0)];
  const float last = float(state.range(1)) * 2 - 1;
  BBitmap from(BRect(0, 0, last, last), space), to(BRect(0, 0, last, last), space);
  for (auto _ : state) {
    std::memcpy(to.Bits(), from.Bits(), size_t(to.BitsLength()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * to.BitsLength());
}

// The mask pass alone, over the same bytes, with the module's mask: the
// background (0 here) outside the inscribed disc, another value inside.
void MaskPass(benchmark::State& state) {
  const color_space space = kSpaces[state.range(0)];
  const int32 radius = int32(state.range(1));
  const float last = float(radius) * 2 - 1;
  BBitmap picture(BRect(0, 0, last, last), space), mask(BRect(0, 0, last, last), space);
  const int32 bytes = bytes_per_pixel(space);
  for (int32 y = 0; y < 2 * radius; ++y)
    for (int32 x = 0; x < 2 * radius; ++x) {
      const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
      if (dx * dx + dy * dy <= double(radius) * radius) {
        std::memset(static_cast<uint8*>(mask.Bits()) + y * mask.BytesPerRow() + x * bytes, 0x5a, size_t(bytes));
      }
    }
  for (auto _ : state) {
    ApplyApertureMask(static_cast<uint8*>(picture.Bits()), static_cast<const uint8*>(mask.Bits()),
                      size_t(picture.BitsLength()), picture.BytesPerRow(), space, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * picture.BitsLength());
}

void SpaceAndRadius(benchmark::internal::Benchmark* b) {
  for (int space = 0; space < 4; ++space)
    for (int radius : {20, 100, 400}) b->Args({space, radius});
}

BENCHMARK(ComposeAperture)->Apply(SpaceAndRadius);
BENCHMARK(MaskPass)->Apply(SpaceAndRadius);
BENCHMARK(PlainCopy)->Apply(SpaceAndRadius);

// One frame step at radius 100 on a 1920 x 1080 B_RGB32 screen, and the heap
// allocations it makes.
void FrameStep(benchmark::State& state) {
  Scene scene(1920, 1080, B_RGB32);
  TAnimator animator(scene.view, scene.Snapshot(), 100.0);
  TAnimator::ThreadState thread;
  animator.SetUpScene(thread);
  animator.StepFrame(thread);  // the first frame draws nothing
  long allocations = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    animator.StepFrame(thread);
    allocations += gAllocations.load() - before;
    ++steps;
  }
  state.counters["allocations per step"] = double(allocations) / double(steps);
}
BENCHMARK(FrameStep);

// The same frame step, timed by the thread's CPU clock, one step after each
// pause of a frame's length: none (all in cache), a 4 ms sleep (the module's
// pace), and a 4 ms busy wait that touches no memory. What the pauses add is
// what the caches lost meanwhile. At radius 100 and 20.
void FrameStepAfterPause(benchmark::State& state) {
  Scene scene(1920, 1080, B_RGB32);
  TAnimator animator(scene.view, scene.Snapshot(), double(state.range(1)));
  TAnimator::ThreadState thread;
  animator.SetUpScene(thread);
  animator.StepFrame(thread);
  auto threadCpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
  };
  for (auto _ : state) {
    if (state.range(0) == 1) {
      snooze(4000);
    } else if (state.range(0) == 2) {
      const bigtime_t until = system_time() + 4000;
      while (system_time() < until) {
      }
    }
    const double before = threadCpu();
    animator.StepFrame(thread);
    state.SetIterationTime(threadCpu() - before);
  }
}
BENCHMARK(FrameStepAfterPause)
    ->ArgNames({"pause", "radius"})
    ->ArgsProduct({{0, 1, 2}, {100, 20}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The region bookkeeping of one frame, as on a display that paces presents
// and takes fills: the module's erase region (the last square less this
// one), then the window's account of each fill and of the square drawn, with
// a present every fourth frame. The square moves 3 right and 2 down a frame.
void RegionBookkeeping(benchmark::State& state) {
  const float size = float(state.range(0));
  BRegion dirty, unpresented, unpresentedFill;
  BRect previous(100, 100, 100 + 2 * size - 1, 100 + 2 * size - 1);
  int64_t frame = 0;
  for (auto _ : state) {
    const float shift = float(frame % 64);
    const BRect aperture(100 + 3 * shift, 100 + 2 * shift, 100 + 3 * shift + 2 * size - 1,
                         100 + 2 * shift + 2 * size - 1);
    BRegion erase;
    erase.Include(previous);
    erase.Exclude(aperture);
    previous = aperture;
    for (int32 i = 0; i < erase.CountRects(); ++i) {
      const BRect fill = erase.RectAt(i);
      dirty.Include(fill);
      unpresentedFill.Include(fill);
      if (unpresented.CountRects() > 0) unpresented.Exclude(fill);
    }
    dirty.Include(aperture);
    unpresented.Include(aperture);
    if (unpresentedFill.CountRects() > 0) unpresentedFill.Exclude(aperture);
    benchmark::DoNotOptimize(dirty.CountRects());
    dirty.MakeEmpty();
    if (++frame % 4 == 0) {
      benchmark::DoNotOptimize(unpresented.CountRects() + unpresentedFill.CountRects());
      unpresented.MakeEmpty();
      unpresentedFill.MakeEmpty();
    }
  }
}
BENCHMARK(RegionBookkeeping)->ArgName("radius")->Arg(20)->Arg(100);

// A 10-second saving period at radius 100, paced by the module's own wait.
void Pacing(benchmark::State& state) {
  for (auto _ : state) {
    Scene scene(1024, 768, B_RGB32);
    std::atomic<long> frames{0};
    scene.window->SetFrameObserver([&frames](const render::Surface&, const BRegion&) { ++frames; });
    void* block = std::malloc(8);
    const double radius = 100.0;
    std::memcpy(block, &radius, 8);
    module_initialize(block, 8);
    wait_statistics before{}, after{};
    get_wait_statistics(&before);
    const bigtime_t start = system_time();
    module_start_saving(scene.view);
    snooze(10000000);
    module_stop_saving();
    const double seconds = double(system_time() - start) / 1e6;
    get_wait_statistics(&after);
    const double waits = double(after.timeouts - before.timeouts);
    state.counters["fps"] = double(frames.load()) / seconds;
    state.counters["mean oversleep us"] = waits > 0 ? double(after.totalOversleep - before.totalOversleep) / waits : 0;
  }
}
BENCHMARK(Pacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
