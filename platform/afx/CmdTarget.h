#pragma once
// Message maps and command targets.
//
// How a class declares its map. In the header, inside the class:
//
//   class CLumastraView : public CView {
//     ...
//    protected:
//     int OnCreate(LPCREATESTRUCT lpCreateStruct);
//     void OnTimer(UINT nIDEvent);
//     void OnSpeedFast();
//     LRESULT OnPictureReady(WPARAM wParam, LPARAM lParam);
//     DECLARE_MESSAGE_MAP()
//   };
//
// In the class's .cpp, one line per entry (the window-message entries come from WndMessageMap.h):
//
//   BEGIN_MESSAGE_MAP(CLumastraView, CView)
//     ON_WM_CREATE()
//     ON_WM_TIMER()
//     ON_COMMAND(ID_SPEED_FAST, OnSpeedFast)
//     ON_MESSAGE(WM_PICTURE_READY, OnPictureReady)
//   END_MESSAGE_MAP()
//
// Each entry is made by a typed helper from the member-function pointer: the helper knows how the
// message packs its parameters, unpacks them and calls the handler with its own types, so a
// handler of the wrong shape is a compile error rather than a cast. The table holds a pointer to
// the base class's table; lookup walks from the most derived class to the root and the first
// entry for a message wins, so a subclass entry overrides its base's. The same macros without
// the sugar read: platform::msgmap::Message<&CLumastraView::OnPictureReady>(WM_PICTURE_READY).

#include <concepts>
#include <cstddef>
#include <span>
#include <type_traits>

#include "platform/afx/Object.h"

class CCmdTarget;

// Notification codes of WM_COMMAND as OnCmdMsg receives them.
constexpr int CN_COMMAND = 0;             // a menu item, an accelerator or a button
constexpr int CN_UPDATE_COMMAND_UI = -1;  // asking whether and how a command is enabled

namespace platform {

// Calls one handler. For a window message it gets the message's wParam and lParam; for a command
// entry wParam is the command id and lParam the pExtra of OnCmdMsg.
using MessageThunk = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT nMessage = 0;  // the window message; WM_COMMAND for a command entry
  int nCode = 0;      // command entries: the notification code
  UINT nID = 0;       // command entries: the first command id served
  UINT nLastID = 0;   // command entries: the last command id served
  MessageThunk pfn = nullptr;
};

struct MessageMap {
  const MessageMap* (*pfnGetBaseMap)() = nullptr;  // null for the root
  std::span<const MessageMapEntry> entries;
};

// First entry for a window message (not WM_COMMAND) along the chain from map to its root.
const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message);
// First command entry for (nID, nCode) along the chain.
const MessageMapEntry* FindCommandEntry(const MessageMap* map, UINT nID, int nCode);

namespace msgmap {

template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
};

template <auto H>
using ClassOf = typename MemberOf<decltype(H)>::Class;

// The handler's own object: a static_cast down the one class chain the map belongs to.
template <auto H>
ClassOf<H>& Self(CCmdTarget& target) {
  return static_cast<ClassOf<H>&>(target);
}

template <auto H, class... A>
inline constexpr bool kInvocableOnItsClass = std::is_invocable_v<decltype(H), ClassOf<H>&, A...>;

template <auto H, class... A>
concept HandlerFor = std::is_member_function_pointer_v<decltype(H)> && kInvocableOnItsClass<H, A...>;

constexpr MessageMapEntry End() { return {}; }

constexpr MessageMapEntry WindowEntry(UINT message, MessageThunk thunk) { return {message, 0, 0, 0, thunk}; }

// ON_MESSAGE: LRESULT handler(WPARAM, LPARAM), the form for the program's own WM_USER+N messages.
template <auto H>
requires HandlerFor<H, WPARAM, LPARAM>
constexpr MessageMapEntry Message(UINT message) {
  return WindowEntry(message, [](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
    return static_cast<LRESULT>((Self<H>(t).*H)(w, l));
  });
}

// ON_COMMAND: void handler().
template <auto H>
requires HandlerFor<H>
constexpr MessageMapEntry Command(UINT nID) {
  return {WM_COMMAND, CN_COMMAND, nID, nID, [](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT {
            (Self<H>(t).*H)();
            return 0;
          }};
}

// ON_COMMAND_RANGE: void handler(UINT nID) for every id from first to last.
template <auto H>
requires HandlerFor<H, UINT>
constexpr MessageMapEntry CommandRange(UINT first, UINT last) {
  return {WM_COMMAND, CN_COMMAND, first, last, [](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT {
            (Self<H>(t).*H)(static_cast<UINT>(w));
            return 0;
          }};
}

template <class>
struct SoleParameter;
template <class C, class R, class P>
struct SoleParameter<R (C::*)(P)> {
  using Type = P;
};

// ON_UPDATE_COMMAND_UI: void handler(CCmdUI*); the state object travels as OnCmdMsg's pExtra.
template <auto H>
requires std::is_pointer_v<typename SoleParameter<decltype(H)>::Type>
constexpr MessageMapEntry UpdateCommandUI(UINT nID) {
  return {WM_COMMAND, CN_UPDATE_COMMAND_UI, nID, nID, [](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
            using State = typename SoleParameter<decltype(H)>::Type;
            (Self<H>(t).*H)(reinterpret_cast<State>(l));
            return 0;
          }};
}

}  // namespace msgmap
}  // namespace platform

// What OnCmdMsg fills in instead of calling, when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
  const platform::MessageMapEntry* pEntry = nullptr;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget() = default;
  ~CCmdTarget() override = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Handles a command from this target's own map: TRUE if an entry took it. With pHandlerInfo
  // the handler is only looked up and reported, not called. Route commands on to other targets
  // by overriding this and calling the other targets' OnCmdMsg.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra = nullptr,
                        AFX_CMDHANDLERINFO* pHandlerInfo = nullptr);

  virtual const platform::MessageMap* GetMessageMap() const;

 protected:
  static const platform::MessageMap* GetThisMessageMap();
};

namespace platform {
// Calls the first handler of message along target's map chain. FALSE when no class maps it, and
// then *result is untouched: the caller does the default processing.
BOOL DispatchMessageToMap(CCmdTarget& target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
}  // namespace platform

#define DECLARE_MESSAGE_MAP()                               \
 protected:                                                 \
  static const ::platform::MessageMap* GetThisMessageMap(); \
  const ::platform::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                  \
  const ::platform::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::platform::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                                \
    using TheBaseClass = baseClass;                                                             \
    static constexpr ::platform::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                             \
  ::platform::msgmap::End()                                                           \
  }                                                                                   \
  ;                                                                                   \
  static constexpr ::platform::MessageMap map{                                        \
      &TheBaseClass::GetThisMessageMap,                                               \
      std::span<const ::platform::MessageMapEntry>(entries, std::size(entries) - 1)}; \
  return &map;                                                                        \
  }

#define ON_MESSAGE(message, memberFxn) ::platform::msgmap::Message<&ThisClass::memberFxn>(message),
#define ON_COMMAND(id, memberFxn) ::platform::msgmap::Command<&ThisClass::memberFxn>(id),
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  ::platform::msgmap::CommandRange<&ThisClass::memberFxn>(id, idLast),
#define ON_UPDATE_COMMAND_UI(id, memberFxn) ::platform::msgmap::UpdateCommandUI<&ThisClass::memberFxn>(id),
