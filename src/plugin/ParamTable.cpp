/*
 * Turns the stored "Layout" element into a LayoutMode.
 */
#include "plugin/ParamTable.h"

#include <algorithm>

namespace vexo {

LayoutMode layoutModeFor(PlayerMode mode, float layoutValue) {
  // Adding 0.5 before the cast rounds to the nearest element: 1.6 gives 2, 1.4 gives 1, negatives
  // give 0.
  int element = static_cast<int>(std::clamp(layoutValue + 0.5f, 0.0f, 4.0f));
  if (mode == PlayerMode::Document) return static_cast<LayoutMode>(element);
  switch (element) {
    case 0:
      return LayoutMode::Single;
    case 1:
      return LayoutMode::TwoUp;
    case 2:
      return LayoutMode::ScrollVertical;
    default:
      return LayoutMode::ScrollHorizontal;
  }
}

}  // namespace vexo
