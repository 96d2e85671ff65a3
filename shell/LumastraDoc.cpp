/*
 * Lets the framework create the document; serialization leaves the archive untouched, so files
 * transfer no content.
 */
#include "shell/LumastraDoc.h"

IMPLEMENT_DYNCREATE(CLumastraDoc, CDocument)

BEGIN_MESSAGE_MAP(CLumastraDoc, CDocument)
END_MESSAGE_MAP()

CLumastraDoc::CLumastraDoc() = default;

CLumastraDoc::~CLumastraDoc() = default;

BOOL CLumastraDoc::OnNewDocument() { return CDocument::OnNewDocument() ? TRUE : FALSE; }

void CLumastraDoc::Serialize(CArchive&) {}
