// pixman's separable box filter set up for one shrink of x8r8g8b8 pixels, the anchor the
// scaled copy is measured and compared against.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <cstdlib>

// Builds the images, scale and filter once in the constructor, so that each Run() repeats only the
// resampling, reading and writing the caller's two buffers in place; both must outlive the object.
class PixmanBoxShrink {
 public:
  PixmanBoxShrink(uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh) : dw_(dw), dh_(dh) {
    from_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, src, sw * 4);
    to_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, dst, dw * 4);
    // pixman's transform maps destination to source, so a shrink has factors above 1: 1280 to 600
    // gives about 2.133.
    const pixman_fixed_t sx = pixman_double_to_fixed(double(sw) / dw), sy = pixman_double_to_fixed(double(sh) / dh);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, sx, sy);
    pixman_image_set_transform(from_, &transform);
    int count = 0;
    // The last two arguments are subsample bits: 4 gives 16 filter phases per axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, sx, sy, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(from_, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    // pixman_image_set_filter keeps its own copy, so the parameters can go now.
    std::free(params);
  }
  ~PixmanBoxShrink() {
    pixman_image_unref(from_);
    pixman_image_unref(to_);
  }
  PixmanBoxShrink(const PixmanBoxShrink&) = delete;
  PixmanBoxShrink& operator=(const PixmanBoxShrink&) = delete;

  void Run() { pixman_image_composite32(PIXMAN_OP_SRC, from_, nullptr, to_, 0, 0, 0, 0, 0, 0, dw_, dh_); }

 private:
  int dw_, dh_;
  pixman_image_t* from_;
  pixman_image_t* to_;
};
