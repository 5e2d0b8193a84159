#pragma once

// Ties a document class, a frame class and a view class to a resource id (menu,
// accelerators, icon and title of the frame). The factories stand in for run-time
// class records. The template owns the document and the frame it makes.
#include "platform/Types.h"

#include <functional>
#include <memory>

class CDocument;
class CFrameWnd;
class CView;

class CSingleDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
    using ViewFactory = std::function<std::unique_ptr<CView>()>;

    CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                       ViewFactory newView);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    // The new-document operation (a null path; opening files is not offered): makes
    // the document, loads the frame (which makes the view), runs the document's
    // OnNewDocument, makes the frame the main window if there is none, calls the view's
    // OnInitialUpdate and shows the frame with the application's m_nCmdShow. Null when
    // a step fails; what was made is then destroyed.
    CDocument* OpenDocumentFile(const char* pathName = nullptr);
    // Destroys the frame and the document.
    void CloseAllDocuments();

    UINT GetResourceId() const { return m_nResourceId; }
    CDocument* GetDocument() const { return m_document.get(); }
    CFrameWnd* GetFrame() const { return m_frame.get(); }

private:
    UINT m_nResourceId;
    DocumentFactory m_newDocument;
    FrameFactory m_newFrame;
    ViewFactory m_newView;
    std::unique_ptr<CDocument> m_document;
    std::unique_ptr<CFrameWnd> m_frame;
};
