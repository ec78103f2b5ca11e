// The song as an object: its bytes, the module made from them, and the few calls the run
// makes on it, over the sound room.
#include <utility>

#include "app/app.h"
#include "sound/sound.h"

Music::Music(Music&& other) noexcept
    : bytes_(std::move(other.bytes_)), song_(std::exchange(other.song_, nullptr)) {}

Music& Music::operator=(Music&& other) noexcept {
  if (this != &other) {
    Close(false);
    bytes_ = std::move(other.bytes_);
    song_ = std::exchange(other.song_, nullptr);
  }
  return *this;
}

Music::~Music() { Close(false); }

bool Music::Load(FileBuffer bytes, size_t size) {
  Close(false);
  if (bytes) song_ = FMUSIC_LoadSongMemory(bytes.get(), size);
  bytes_ = std::move(bytes);
  return song_ != nullptr;
}

void Music::SetVolume(int volume) {
  if (song_) FMUSIC_SetMasterVolume(song_, volume);
}

void Music::Play() {
  if (song_) FMUSIC_PlaySong(song_);
}

void Music::Stop() { FMUSIC_StopAllSongs(); }

void Music::Close(bool stopFirst) {
  if (!song_) return;
  if (stopFirst) FMUSIC_StopAllSongs();
  FMUSIC_FreeSong(std::exchange(song_, nullptr));
}
