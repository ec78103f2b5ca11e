// The key table: every input of every mode, its action and the action's argument. The
// input handling (app/viewer.cpp) looks a key up here and runs the action; nothing else
// decides what a key does.
#include <array>

#include "app/app.h"

namespace {

using enum InputMode;
using A = Action;
using namespace ptc;

// Rows every mode of the frame (instructions, gallery, pages) has: the address, Escape,
// the pointer's click and its moves.
#define QV_FRAME_ROWS(mode)                                                                                   \
  {mode, KeyPlace, A::FollowAddress, 0}, {mode, KeyEscape, A::Quit, 0}, {mode, KeyPointer, A::SectionPointer, 0}, \
      {mode, KeyDrag, A::Nothing, 0}, {mode, KeyWheel, A::Nothing, 0}, {mode, KeyPinch, A::Nothing, 0},          \
      {mode, KeyResize, A::Nothing, 0}, {mode, KeyHover, A::Nothing, 0}

// Rows of the sections' navigation, in the gallery and the pages alike.
#define QV_SECTION_ROWS(mode)                                                                             \
  {mode, KeyLeft, A::StepSection, -1}, {mode, KeyRight, A::StepSection, 1}, {mode, KeyUp, A::MoveSection, -1}, \
      {mode, KeyDown, A::MoveSection, 1}, {mode, KeyF1, A::Instructions, 0}, {mode, KeyOther, A::Redraw, 0}

constexpr KeyRow Table[] = {
    // The instructions screen: any key goes back to the section it was opened from.
    QV_FRAME_ROWS(Instructions),
    {Instructions, KeyOther, A::LeaveInstructions, 0},

    QV_FRAME_ROWS(Gallery),
    QV_SECTION_ROWS(Gallery),
    {Gallery, KeySpace, A::Slideshow, 0},
    {Gallery, KeyEnter, A::OpenFullView, 0},
    {Gallery, KeyTab, A::OpenOverview, 0},

    QV_FRAME_ROWS(Pages),
    QV_SECTION_ROWS(Pages),

    {FullView, KeyPlace, A::FollowAddress, 0},
    {FullView, KeyEscape, A::CloseFullView, 0},
    {FullView, KeyEnter, A::CloseFullView, 0},
    {FullView, KeyTab, A::OpenOverview, 1},
    {FullView, KeyPageUp, A::StepPicture, -1},
    {FullView, KeyPageDown, A::StepPicture, 1},
    {FullView, KeyLeft, A::PanAcross, -1},
    {FullView, KeyRight, A::PanAcross, 1},
    {FullView, KeyUp, A::PanUpDown, -1},
    {FullView, KeyDown, A::PanUpDown, 1},
    {FullView, KeyPlus, A::ZoomStep, 1},
    {FullView, KeyMinus, A::ZoomStep, -1},
    {FullView, KeyWheel, A::ZoomWheel, 0},
    {FullView, KeyPinch, A::ZoomPinch, 0},
    {FullView, KeyDrag, A::Drag, 0},
    {FullView, Key0, A::Fit, 0},
    {FullView, Key1, A::ActualSize, 0},
    {FullView, KeyPointer, A::DoubleTap, 0},
    {FullView, KeyResize, A::Resize, 0},
    {FullView, KeyHover, A::Nothing, 0},
    {FullView, KeyF1, A::InstructionsFromFull, 0},
    {FullView, KeySpace, A::Slideshow, 0},
    {FullView, KeyOther, A::Nothing, 0},

    {Overview, KeyPlace, A::FollowAddress, 0},
    {Overview, KeyLeft, A::MoveMarkAcross, -1},
    {Overview, KeyRight, A::MoveMarkAcross, 1},
    {Overview, KeyUp, A::MoveMarkUpDown, -1},
    {Overview, KeyDown, A::MoveMarkUpDown, 1},
    {Overview, KeyEnter, A::ChooseMark, 0},
    {Overview, KeyEscape, A::CloseOverview, 0},
    {Overview, KeyTab, A::CloseOverview, 0},
    {Overview, KeyPointer, A::ChooseAt, 0},
    {Overview, KeyHover, A::MarkAt, 0},
    {Overview, KeyDrag, A::Nothing, 0},
    {Overview, KeyWheel, A::Nothing, 0},
    {Overview, KeyPinch, A::Nothing, 0},
    {Overview, KeyResize, A::Nothing, 0},
    {Overview, KeySpace, A::Slideshow, 0},
    {Overview, KeyOther, A::Nothing, 0},
};

#undef QV_FRAME_ROWS
#undef QV_SECTION_ROWS

constexpr bool NoKeyBoundTwice() {
  for (size_t i = 0; i < std::size(Table); ++i)
    for (size_t j = i + 1; j < std::size(Table); ++j)
      if (Table[i].mode == Table[j].mode && Table[i].code == Table[j].code) return false;
  return true;
}

constexpr bool EveryModeTakesEveryKey() {
  for (int mode = 0; mode < InputModeCount; ++mode) {
    bool other = false;
    for (const KeyRow& row : Table) other |= static_cast<int>(row.mode) == mode && row.code == KeyOther;
    if (!other) return false;
  }
  return true;
}

constexpr bool EveryActionReachable() {
  for (int action = 0; action < ActionCount; ++action) {
    bool found = false;
    for (const KeyRow& row : Table) found |= static_cast<int>(row.action) == action;
    if (!found) return false;
  }
  return true;
}

static_assert(NoKeyBoundTwice(), "a key is bound twice in one mode");
static_assert(EveryModeTakesEveryKey(), "a mode has no row for the keys it does not bind");
static_assert(EveryActionReachable(), "an action no key reaches");

// The rows by mode and code, looked up on every input: the table is small, but a stream
// of pointer moves goes through it, so each mode's rows are found without a scan of the rest.
struct ModeRows {
  std::array<const KeyRow*, std::size(Table)> rows{};
  int count = 0;
  const KeyRow* other = nullptr;
};

const std::array<ModeRows, InputModeCount>& RowsByMode() {
  static const std::array<ModeRows, InputModeCount> byMode = [] {
    std::array<ModeRows, InputModeCount> modes{};
    for (const KeyRow& row : Table) {
      ModeRows& mode = modes[static_cast<size_t>(row.mode)];
      if (row.code == KeyOther)
        mode.other = &row;
      else
        mode.rows[static_cast<size_t>(mode.count++)] = &row;
    }
    return modes;
  }();
  return byMode;
}

}  // namespace

std::span<const KeyRow> KeyTable() { return Table; }

const KeyRow& FindKey(InputMode mode, int code) {
  const ModeRows& rows = RowsByMode()[static_cast<size_t>(mode)];
  for (int i = 0; i < rows.count; ++i)
    if (rows.rows[static_cast<size_t>(i)]->code == code) return *rows.rows[static_cast<size_t>(i)];
  return *rows.other;
}

InputMode ModeOf(const Report& report) {
  if (report.viewer.overview.open) return InputMode::Overview;
  if (report.viewer.view.open) return InputMode::FullView;
  if (report.menu.section == SectionInstructions) return InputMode::Instructions;
  return report.menu.section == SectionPictures ? InputMode::Gallery : InputMode::Pages;
}

bool IsPointerOnly(int code) {
  return code == ptc::KeyDrag || code == ptc::KeyWheel || code == ptc::KeyPinch || code == ptc::KeyResize ||
         code == ptc::KeyHover;
}
