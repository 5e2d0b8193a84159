/*
 * Makes one document with its frame and view, and takes them down again. OpenDocumentFile builds
 * both in local pointers and hands them to the members once OnNewDocument succeeds; later calls
 * only run OnNewDocument on the kept document. CloseAllDocuments empties both members, so the next
 * open builds a new pair.
 */
#include "framework/CSingleDocTemplate.h"

#include "framework/CCreateContext.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                                       ViewFactory newView)
    : m_nResourceId(resourceId), m_newDocument(std::move(newDocument)), m_newFrame(std::move(newFrame)),
      m_newView(std::move(newView))
{
}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAllDocuments(); }

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* pathName)
{
    if (pathName)
        return nullptr;
    // A single document: a second new document reuses the first and its frame.
    if (m_document)
        return m_document->OnNewDocument() ? m_document.get() : nullptr;

    // Declared before the frame, so an early return destroys the frame first, while the document
    // its view may point to still exists.
    std::unique_ptr<CDocument> document = m_newDocument ? m_newDocument() : nullptr;
    std::unique_ptr<CFrameWnd> frame = m_newFrame ? m_newFrame() : nullptr;
    if (!document || !frame)
        return nullptr;
    CCreateContext context{m_newView, document.get()};
    if (!frame->LoadFrame(m_nResourceId, WS_OVERLAPPEDWINDOW, nullptr, &context))
        return nullptr;
    if (!document->OnNewDocument()) {
        frame->DestroyWindow();
        return nullptr;
    }
    m_document = std::move(document);
    m_frame = std::move(frame);

    CWinApp* app = AfxGetApp();
    if (app && !app->m_pMainWnd)
        app->m_pMainWnd = m_frame.get();
    if (CView* view = m_frame->GetActiveView())
        view->OnInitialUpdate();
    if (m_frame->GetWidget())
        m_frame->ActivateFrame(app ? app->m_nCmdShow : SW_SHOW);
    return m_document.get();
}

void CSingleDocTemplate::CloseAllDocuments()
{
    // The frame goes before the document, because a view holds a plain pointer to its document.
    if (m_frame) {
        m_frame->DestroyWindow();
        m_frame.reset();
    }
    m_document.reset();
}
