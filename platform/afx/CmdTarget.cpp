/*
 * Finds handlers in the static message maps and calls them through their thunks. Window messages
 * enter by DispatchMessageToMap and commands by OnCmdMsg; both start from the virtual
 * GetMessageMap, so the search begins at the object's most derived map and follows the base links
 * until an entry matches or the chain ends.
 */
#include "platform/afx/CmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace platform {

const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message) {
  if (message == WM_COMMAND) return nullptr;  // commands go by id, through OnCmdMsg
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const MessageMapEntry& entry : map->entries) {
      if (entry.nMessage == message) return &entry;
    }
  }
  return nullptr;
}

const MessageMapEntry* FindCommandEntry(const MessageMap* map, UINT nID, int nCode) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const MessageMapEntry& entry : map->entries) {
      // Both ends of the id range count, and nCode keeps a command apart from the update query for
      // the same id.
      if (entry.nMessage == WM_COMMAND && entry.nCode == nCode && nID >= entry.nID && nID <= entry.nLastID) {
        return &entry;
      }
    }
  }
  return nullptr;
}

BOOL DispatchMessageToMap(CCmdTarget& target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const MessageMapEntry* entry = FindMessageEntry(target.GetMessageMap(), message);
  if (!entry) return FALSE;
  const LRESULT r = entry->pfn(target, wParam, lParam);
  if (result) *result = r;
  return TRUE;
}

}  // namespace platform

const platform::MessageMap* CCmdTarget::GetThisMessageMap() {
  // The root map has no base and no entries, so a walk that reaches it ends unmatched.
  static constexpr platform::MessageMap map{nullptr, {}};
  return &map;
}

const platform::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  const platform::MessageMapEntry* entry = platform::FindCommandEntry(GetMessageMap(), nID, nCode);
  if (!entry) return FALSE;
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    pHandlerInfo->pEntry = entry;
    return TRUE;
  }
  entry->pfn(*this, nID, reinterpret_cast<LPARAM>(pExtra));
  return TRUE;
}
