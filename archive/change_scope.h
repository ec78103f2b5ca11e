// The change lock for the span of one public call of TrovexArchive's maintenance (see
// archive.h); nested calls share the outer one. Shared by the files of maintenance
// (maintenance.cpp, maintenance_add.cpp, maintenance_remove.cpp).
#pragma once

#include "archive/archive.h"

class TrovexArchive::ChangeScope {
 public:
  explicit ChangeScope(TrovexArchive* archive) : archive_(archive), held_(archive->BeginChange()) {}
  ~ChangeScope() {
    if (held_) archive_->EndChange();
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
  explicit operator bool() const { return held_; }

 private:
  TrovexArchive* archive_;
  bool held_;
};

