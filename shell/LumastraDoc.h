#pragma once
#include "platform/afx/Document.h"

// The document the document/view design asks for. It holds nothing and is never marked
// modified, so nothing ever asks whether to save.
class CLumastraDoc : public CDocument {
  DECLARE_DYNCREATE(CLumastraDoc)

 public:
  CLumastraDoc();
  ~CLumastraDoc() override;

  void Serialize(CArchive& ar) override;
  BOOL OnNewDocument() override;

 protected:
  DECLARE_MESSAGE_MAP()
};
