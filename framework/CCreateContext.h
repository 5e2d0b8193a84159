#pragma once

// What a frame needs to make its view while it is being created.
#include <functional>
#include <memory>

class CDocument;
class CView;

struct CCreateContext {
    std::function<std::unique_ptr<CView>()> newView;
    CDocument* document = nullptr;
};
