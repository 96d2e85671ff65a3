#pragma once
// The picture pane: the imaging kit's viewer, with mouse presses handed to the view and no
// context menu.
#include "platform/imaging/OXImageViewer.h"

class CPictureViewer : public COXImageViewer {
 public:
  CPictureViewer() = default;
  ~CPictureViewer() override = default;

 protected:
  BOOL OnPrepareContextMenu(COXViewerMenu& menu, CPoint ptScreen) override;

  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnRButtonDown(UINT nFlags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  void ForwardToParent(UINT message);
};
