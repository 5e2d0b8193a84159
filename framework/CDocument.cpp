/*
 * Default steps: a new document succeeds and serializing does nothing.
 */
#include "framework/CDocument.h"

BOOL CDocument::OnNewDocument() { return TRUE; }

void CDocument::Serialize(bool) {}
