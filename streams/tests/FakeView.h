// A view for the stream tests: it counts what the streams do to it.
#pragma once

#include "streams/StreamView.h"

class FakeView final : public StreamView {
public:
    void Show() override { ++shows; }
    void Hide() override { ++hides; }
    bool HasWindow() override { return hasWindow; }
    void Invalidate() override { ++invalidations; }

    bool hasWindow = true;
    int shows = 0;
    int hides = 0;
    int invalidations = 0;
};
