// A scrolling column of controls in which rollouts (a header button that
// shows or hides a body of controls) open and close, the items below them
// moving up or down. The option window builds its panels from these.
#pragma once

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>

#include <vector>

namespace tinrise {

class RolloutColumn final : public Fl_Scroll {
 public:
  RolloutColumn(int x, int y, int w, int h);

  // The group of the next item, current for adding widgets until its end().
  Fl_Group* begin_item(int height);
  // The body of the next rollout, closed, current for adding widgets.
  Fl_Group* begin_rollout(const char* label, int body_height);
  // The width items have (the column less its scroll bar).
  int item_width() const { return w() - 18; }
  // Places the items one below the other after a rollout opened or closed.
  void relayout();

 private:
  struct Item {
    Fl_Group* group;
    Fl_Group* body;  // null for a plain item
    int height;
    int body_height;
  };
  std::vector<Item> items;
  int next_y;
};

}  // namespace tinrise
