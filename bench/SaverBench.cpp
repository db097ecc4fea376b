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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <link.h>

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
  static BBitmap* Snapshot(TAnimator& a) { return a.fScreenBitmap; }
  static float Size(TAnimator& a) { return a.fSize; }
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

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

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
  for (auto _ : state) {
    if (state.range(0) == 1) {
      snooze(4000);
    } else if (state.range(0) == 2) {
      const bigtime_t until = system_time() + 4000;
      while (system_time() < until) {
      }
    }
    const double before = ThreadCpuSeconds();
    animator.StepFrame(thread);
    state.SetIterationTime(ThreadCpuSeconds() - before);
  }
}
BENCHMARK(FrameStepAfterPause)
    ->ArgNames({"pause", "radius"})
    ->ArgsProduct({{0, 1, 2}, {100, 20}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What a frame step after a 4 ms sleep finds cold, one part at a time. Each
// step follows a sleep; every other one is first given one part of what it
// uses, outside the timed span, so that both halves see the same machine:
//   code:    every line of the loaded images' code prefetched;
//   rows:    the snapshot's and the backing store's rows around the aperture;
//   objects: the window and the host view, whole;
//   sibling: a second animator's step on the same view: the same code, window
//            and view, with bitmaps and a square of its own.
// The counters are the medians, in microseconds, of the steps given nothing
// and of those given the part.
enum class WarmPart { kCode, kRows, kObjects, kSibling };

struct CodeRange {
  const char* start;
  size_t length;
};

int CollectCode(dl_phdr_info* info, size_t, void* data) {
  auto& ranges = *static_cast<std::vector<CodeRange>*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
      ranges.push_back({reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr), header.p_memsz});
  }
  return 0;
}

void PrefetchLines(const void* start, size_t length) {
  const auto* bytes = static_cast<const char*>(start);
  for (size_t offset = 0; offset < length; offset += 64) __builtin_prefetch(bytes + offset, 0, 3);
}

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
  return values[values.size() / 2];
}

void ColdStepWarmedBy(benchmark::State& state) {
  const auto part = WarmPart(state.range(0));
  Scene scene(1920, 1080, B_RGB32);
  TAnimator animator(scene.view, scene.Snapshot(), double(state.range(1)));
  TAnimator sibling(scene.view, scene.Snapshot(), double(state.range(1)));
  TAnimator::ThreadState thread, siblingThread;
  animator.SetUpScene(thread);
  sibling.SetUpScene(siblingThread);
  animator.StepFrame(thread);
  std::vector<CodeRange> code;
  dl_iterate_phdr(CollectCode, &code);

  auto warm = [&] {
    switch (part) {
      case WarmPart::kCode:
        for (const CodeRange& range : code) PrefetchLines(range.start, range.length);
        break;
      case WarmPart::kRows: {
        // The next square lies within 4 pixels of this one.
        const BPoint at = TAnimatorProbe::Position(animator);
        const int32 reach = int32(TAnimatorProbe::Size(animator)) + 4;
        const BBitmap* snapshot = TAnimatorProbe::Snapshot(animator);
        const render::Surface& backing = scene.window->BackingStore();
        const int32 left = std::max(int32(at.x) - reach, 0);
        const int32 right = std::min(int32(at.x) + reach, backing.width);
        for (int32 y = std::max(int32(at.y) - reach, 0); y < std::min(int32(at.y) + reach, backing.height); ++y) {
          const size_t from = size_t(left) * 4, length = size_t(right - left) * 4;
          PrefetchLines(static_cast<const uint8*>(snapshot->Bits()) + size_t(y) * size_t(snapshot->BytesPerRow()) + from,
                        length);
          PrefetchLines(backing.Row(y) + from, length);
        }
        break;
      }
      case WarmPart::kObjects:
        PrefetchLines(scene.window, sizeof(BWindow));
        PrefetchLines(scene.view, sizeof(BView));
        break;
      case WarmPart::kSibling: sibling.StepFrame(siblingThread); break;
    }
  };

  std::vector<double> cold, warmed;
  cold.reserve(size_t(state.max_iterations));
  warmed.reserve(size_t(state.max_iterations));
  bool givePart = false;
  for (auto _ : state) {
    snooze(4000);
    if (givePart) warm();
    const double before = ThreadCpuSeconds();
    animator.StepFrame(thread);
    const double took = ThreadCpuSeconds() - before;
    state.SetIterationTime(took);
    (givePart ? warmed : cold).push_back(took * 1e6);
    givePart = !givePart;
  }
  state.counters["cold us"] = Median(cold);
  state.counters["warmed us"] = Median(warmed);
}
BENCHMARK(ColdStepWarmedBy)
    ->ArgNames({"part", "radius"})
    ->ArgsProduct({{int(WarmPart::kCode), int(WarmPart::kRows), int(WarmPart::kObjects), int(WarmPart::kSibling)},
                   {20, 100}})
    ->Iterations(600)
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
    scene.window->SetFrameObserver([&frames](const render::Surface&) { ++frames; });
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
