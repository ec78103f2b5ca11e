// The imaging room: TGA and JPEG files into 32-bit images (ptc::Image, 0x00RRGGBB words,
// top row first). Each loader has a name form, which fetches the bytes with FileLoad,
// and a memory form, which decodes a byte span and is what the tests and fuzzers call.
// Loaders return a new image owned by the caller, or null; they never read outside
// the bytes they were given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "display/display.h"

using ImagePtr = std::unique_ptr<ptc::Image>;

// ---- TGA --------------------------------------------------------------------------------
// True-colour TGA of 24 or 32 bits, uncompressed (type 2) or run-length encoded (type 10);
// the image ID field is skipped and the origin bit honoured. Anything else gives null.
ImagePtr LoadTarga(const char* name);
ImagePtr DecodeTarga(std::span<const uint8_t> file);

// ---- JPEG -------------------------------------------------------------------------------
// Any JPEG libjpeg decodes (baseline, progressive, grey, CMYK). A fatal libjpeg error
// writes libjpeg's message to standard error and gives null; warnings are written and
// decoding goes on.
ImagePtr LoadJpeg(const char* name);
ImagePtr DecodeJpeg(std::span<const uint8_t> file);
