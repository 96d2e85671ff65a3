#include "tools/lumastra-show/Raise.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace show {
namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a window's property (a CARDINAL or WINDOW list).
std::vector<std::uint32_t> Values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  xcb_atom_t type) {
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

bool Viewable(xcb_connection_t* c, xcb_window_t window) {
  const Reply<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The windows to look at: the window manager's list of the windows it manages when it keeps one,
// else the top-level windows and their children (a manager's frames hold the program's windows).
std::vector<xcb_window_t> Candidates(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
  std::vector<xcb_window_t> windows;
  for (std::uint32_t w : Values(c, root, clientList, XCB_ATOM_WINDOW)) windows.push_back(w);
  if (!windows.empty()) return windows;
  const Reply<xcb_query_tree_reply_t> top(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!top) return windows;
  const xcb_window_t* children = xcb_query_tree_children(top.get());
  for (int i = 0; i < xcb_query_tree_children_length(top.get()); ++i) {
    windows.push_back(children[i]);
    const Reply<xcb_query_tree_reply_t> inner(
        xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr));
    if (!inner) continue;
    const xcb_window_t* grand = xcb_query_tree_children(inner.get());
    windows.insert(windows.end(), grand, grand + xcb_query_tree_children_length(inner.get()));
  }
  return windows;
}

}  // namespace

bool RaiseWindowOf(pid_t pid) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> hold(c, xcb_disconnect);
  if (xcb_connection_has_error(c)) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t wmPid = Atom(c, "_NET_WM_PID");
  const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
  const bool manager = !Values(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
  bool raised = false;
  for (xcb_window_t window : Candidates(c, root, Atom(c, "_NET_CLIENT_LIST"))) {
    const std::vector<std::uint32_t> owner = Values(c, window, wmPid, XCB_ATOM_CARDINAL);
    if (owner.empty() || owner[0] != static_cast<std::uint32_t>(pid)) continue;
    if (manager) {
      // Source 2: the request comes from the person (through the desktop's controls).
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = active;
      event.data.data32[0] = 2;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    } else {
      // Qt's hidden helper windows carry the pid too; only a window on the screen is raised.
      if (!Viewable(c, window)) continue;
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    raised = true;
  }
  // A round trip: every request has reached the server before we disconnect.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return raised;
}

}  // namespace show
