// Thread: see RenderFactories.h.
#include "streams/RenderFactories.h"

#include <atomic>

namespace {

// Holds the two shared drawing factories in atomic pointers, so a reader on another thread gets
// null or a fully created factory. Each pointer owns one reference, which ReleaseRenderFactories
// gives back.
std::atomic<ID2D1Factory*> d2dFactory{nullptr};
std::atomic<IDWriteFactory*> writeFactory{nullptr};

}  // namespace

ID2D1Factory* D2DFactory() { return d2dFactory.load(); }
IDWriteFactory* WriteFactory() { return writeFactory.load(); }

void CreateRenderFactories()
{
    if (!d2dFactory.load()) {
        ID2D1Factory* factory = nullptr;
        D2D1_FACTORY_OPTIONS options{};
        if (SUCCEEDED(::D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), &options,
                                          reinterpret_cast<void**>(&factory)))) {
            d2dFactory.store(factory);
        }
    }
    if (!writeFactory.load()) {
        IUnknown* factory = nullptr;
        if (SUCCEEDED(::DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &factory))) {
            // The cast is valid because the call asked for the IDWriteFactory interface.
            writeFactory.store(static_cast<IDWriteFactory*>(factory));
        }
    }
}

void ReleaseRenderFactories()
{
    // Exchanging for null first means a repeated call releases nothing twice, and
    // CreateRenderFactories can create anew.
    if (IDWriteFactory* factory = writeFactory.exchange(nullptr)) factory->Release();
    if (ID2D1Factory* factory = d2dFactory.exchange(nullptr)) factory->Release();
}

ID2D1Factory* ExchangeD2DFactory(ID2D1Factory* factory) { return d2dFactory.exchange(factory); }
