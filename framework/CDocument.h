#pragma once

// A document. The program's holds no data; it exists for the document/view layout.
#include "platform/Types.h"

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    // The new-document step; FALSE stops the new-document operation.
    virtual BOOL OnNewDocument();
    // The store (`storing`) or load step; nothing is ever stored.
    virtual void Serialize(bool storing);
};
