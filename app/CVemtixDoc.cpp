/*
 * Hands new-document requests to the base class, and its Serialize ignores the direction asked
 * for.
 */
#include "app/CVemtixDoc.h"

BOOL CVemtixDoc::OnNewDocument()
{
    return CDocument::OnNewDocument() ? TRUE : FALSE;
}

void CVemtixDoc::Serialize(bool)
{
}
