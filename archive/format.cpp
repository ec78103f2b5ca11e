// Shared pieces of the archive format: dates and little-endian fields.
#include "archive/archive.h"

void StampDate(std::time_t t, TrovexDate* date) {
  std::tm calendar{};
  if (!gmtime_r(&t, &calendar)) {
    *date = TrovexDate{};
    return;
  }
  date->Year = static_cast<uint16_t>(calendar.tm_year + 1900);
  date->Month = static_cast<uint8_t>(calendar.tm_mon);
  date->Day = static_cast<uint8_t>(calendar.tm_mday);
}

uint32_t GetLE32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

void PutDate(unsigned char* p, const TrovexDate& date) {
  p[0] = static_cast<unsigned char>(date.Year);
  p[1] = static_cast<unsigned char>(date.Year >> 8);
  p[2] = date.Month;
  p[3] = date.Day;
}
