// Shared pieces of the archive format: dates.
#include "archive/archive.h"

// Converts a time to a UTC calendar date, or a value-initialised one when gmtime_r fails, and
// packs dates into four bytes.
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

void PutDate(unsigned char* p, const TrovexDate& date) {
  // Low byte first whatever the host's byte order: 2024 is 0x07E8, stored as E8 07.
  p[0] = static_cast<unsigned char>(date.Year);
  p[1] = static_cast<unsigned char>(date.Year >> 8);
  p[2] = date.Month;
  p[3] = date.Day;
}
