#pragma once

// The document of the single-document layout. It holds no data and stores nothing.
#include "framework/CDocument.h"

class CVemtixDoc : public CDocument {
public:
    BOOL OnNewDocument() override;
    void Serialize(bool storing) override;
};
