// The scaled area copy beside pixman's separable box filter, and presenting one frame
// through the SDL console (and, for the choice of path, through SDL's renderers), each
// beside a plain memcpy of one 800x600 frame. Presenting needs an X server: run.sh runs
// this under xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "display/display.h"

#ifdef QV_HAVE_PIXMAN
#include "bench/display/pixman_box.h"
#endif

namespace {

std::vector<uint32_t> Picture(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  std::mt19937 rng(42);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[size_t(y) * w + x] = ((x * 255 / w) << 16 | (y * 255 / h) << 8 | (rng() & 0xff)) & 0xffffff;
  return p;
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint32_t> a = Picture(800, 600), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyFrame)->Name("memcpy/800x600");

void BM_ScaleCopy(benchmark::State& state) {
  const int sw = int(state.range(0)), sh = int(state.range(1)), dw = int(state.range(2)), dh = int(state.range(3));
  std::vector<uint32_t> src = Picture(sw, sh), dst(size_t(dw) * dh);
  for (auto _ : state) {
    ptc::ScaleCopy(src.data(), sw, sw, sh, dst.data(), dw, dw, dh);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_ScaleCopy)->Name("ours")->Args({1280, 960, 600, 450})->Args({800, 600, 324, 450});

// Enlarging one frame for full-screen presenting: to a 1024x768 desktop, to the whole of
// a 1920x1080 one, and to the 1440x1080 area the console fills there with its aspect kept.
// The destination rows lie inside a wider screen, as they do in the window surface.
void BM_Enlarge(benchmark::State& state, int dw, int dh, int pitch) {
  std::vector<uint32_t> src = Picture(800, 600), screen(size_t(pitch) * dh);
  uint32_t* dst = screen.data() + (pitch - dw) / 2;
  for (auto _ : state) {
    ptc::ScaleCopy(src.data(), 800, 800, 600, dst, pitch, dw, dh);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_Enlarge, 1024x768, 1024, 768, 1024)->Name("enlarge/800x600_to_1024x768");
BENCHMARK_CAPTURE(BM_Enlarge, 1920x1080, 1920, 1080, 1920)->Name("enlarge/800x600_to_1920x1080");
BENCHMARK_CAPTURE(BM_Enlarge, fit_1920x1080, 1440, 1080, 1920)->Name("enlarge/800x600_to_1440x1080_in_1920");

#ifdef QV_HAVE_PIXMAN
void BM_PixmanBox(benchmark::State& state) {
  const int sw = int(state.range(0)), sh = int(state.range(1)), dw = int(state.range(2)), dh = int(state.range(3));
  std::vector<uint32_t> src = Picture(sw, sh), dst(size_t(dw) * dh);
  PixmanBoxShrink box(src.data(), sw, sh, dst.data(), dw, dh);
  for (auto _ : state) {
    box.Run();
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_PixmanBox)->Name("pixman_box")->Args({1280, 960, 600, 450})->Args({800, 600, 324, 450});
#endif

// ---- presenting ------------------------------------------------------------------------

void BM_PresentConsole(benchmark::State& state) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = platform->CreateConsole();
  if (state.range(0)) console->option("windowed output");
  console->open("Quorvia 99 Partyreport", 800, 600, ptc::PixelFormat32, 2);
  std::vector<uint32_t> frame = Picture(800, 600);
  std::memcpy(console->frame().pixels(), frame.data(), frame.size() * 4);
  for (auto _ : state) console->update();
}

// SDL's window surface on its own: "1" is SDL's default on X11 (the surface is a
// renderer texture), "0" the X server's shared-memory image that the console uses.
void BM_WindowSurface(benchmark::State& state, const char* accelerated) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, accelerated);
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_Window* window =
      SDL_CreateWindow("surface", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  std::vector<uint32_t> frame = Picture(800, 600);
  for (auto _ : state) {
    if (!surface) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    for (int y = 0; y < 600; ++y)
      std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch, frame.data() + y * 800, 3200);
    SDL_UpdateWindowSurface(window);
  }
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL's renderer path: streaming texture, copy with logical size, present.
void BM_PresentRenderer(benchmark::State& state, const char* driver) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the software renderer draws into the window surface
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_Window* window =
      SDL_CreateWindow("renderer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    state.SkipWithError(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    for (auto _ : state) {
    }
    return;
  }
  SDL_RenderSetLogicalSize(renderer, 800, 600);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 800, 600);
  std::vector<uint32_t> frame = Picture(800, 600);
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  state.SetLabel(info.name);
  for (auto _ : state) {
    SDL_UpdateTexture(texture, nullptr, frame.data(), 800 * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_PumpEvents();
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY")) {
    benchmark::RegisterBenchmark("present/window_800x600", BM_PresentConsole)->Arg(1);
    benchmark::RegisterBenchmark("present/fullscreen_fit", BM_PresentConsole)->Arg(0);
    benchmark::RegisterBenchmark("sdl_window_surface/texture_backed", BM_WindowSurface, "1");
    benchmark::RegisterBenchmark("sdl_window_surface/shared_memory", BM_WindowSurface, "0");
    benchmark::RegisterBenchmark("sdl_renderer/default", BM_PresentRenderer, "");
    benchmark::RegisterBenchmark("sdl_renderer/software", BM_PresentRenderer, "software");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
