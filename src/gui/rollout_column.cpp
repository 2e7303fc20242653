/*
 * Stacks item groups down an Fl_Scroll. Each rollout is a header toggle button with a hidden body
 * group below it. begin_item and begin_rollout append items at next_y. The header callback shows
 * or hides the body and then calls relayout, which moves every item to fit the bodies now open.
 */
#include "gui/rollout_column.h"

#include <algorithm>

#include "gui/window_layout.h"

namespace tinrise {

RolloutColumn::RolloutColumn(int x, int y, int w, int h) : Fl_Scroll(x, y, w, h), next_y(y) {
  type(Fl_Scroll::VERTICAL);
  box(FL_NO_BOX);
}

Fl_Group* RolloutColumn::begin_item(int height) {
  begin();
  auto* group = new Fl_Group(x(), next_y, item_width(), height);
  // With no resizable child, resizing the group in relayout moves its widgets without stretching
  // them.
  group->resizable(nullptr);
  items.push_back({group, nullptr, height, 0});
  next_y += height + column_spacing;
  return group;
}

Fl_Group* RolloutColumn::begin_rollout(const char* label, int body_height) {
  begin();
  auto* group = new Fl_Group(x(), next_y, item_width(), rollout_header_height);
  group->resizable(nullptr);
  auto* header = new Fl_Button(x(), next_y, item_width(), rollout_header_height, label);
  header->type(FL_TOGGLE_BUTTON);
  header->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  header->labelfont(FL_HELVETICA_BOLD);
  auto* body = new Fl_Group(x(), next_y + rollout_header_height, item_width(), body_height);
  body->resizable(nullptr);
  body->box(FL_ENGRAVED_BOX);
  // A rollout starts closed, so only its header height is added to next_y below.
  body->hide();
  header->callback(
      [](Fl_Widget* button, void* data) {
        auto* column = static_cast<RolloutColumn*>(data);
        for (Item& item : column->items) {
          // The button's parent is the outer group of its own item, which identifies the rollout
          // that was clicked.
          if (item.group != button->parent()) continue;
          if (static_cast<Fl_Button*>(button)->value()) {
            item.body->show();
          } else {
            item.body->hide();
          }
        }
        column->relayout();
      },
      this);
  items.push_back({group, body, rollout_header_height, body_height});
  next_y += rollout_header_height + column_spacing;
  body->begin();
  return body;
}

void RolloutColumn::relayout() {
  const int scrolled = yposition();
  // Child coordinates shift with the scroll offset, so items are placed from the unscrolled top
  // and the offset is put back afterwards.
  scroll_to(0, 0);
  int y_next = y();
  for (Item& item : items) {
    const bool open = item.body != nullptr && item.body->visible();
    const int height = item.height + (open ? item.body_height : 0);
    item.group->resize(x(), y_next, item_width(), height);
    y_next += height + column_spacing;
  }
  // Clamps the old offset to the new content height: offset 300, content 600 and view 500 give
  // 100.
  scroll_to(0, std::max(0, std::min(scrolled, y_next - y() - h())));
  redraw();
}

}  // namespace tinrise
