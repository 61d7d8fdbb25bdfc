// The process-wide Direct2D and DirectWrite factories that every image view's renderer draws with. The program's
// entry point creates them before the console and releases them after it (app/Main.cpp); a test that draws creates
// them itself.
//
// Threads: created and released on the console thread while no sensor window runs; read from every sensor window
// thread. The Direct2D factory is of the multi-threaded kind because several renderers use it at once.
#pragma once

#include <d2d1.h>
#include <dwrite.h>

// Null until CreateRenderFactories (or if a creation failed).
ID2D1Factory* D2DFactory();
IDWriteFactory* WriteFactory();

// Creates each factory that does not exist yet; the results are not examined (a missing factory is null).
void CreateRenderFactories();
// Releases the DirectWrite factory, then the Direct2D one.
void ReleaseRenderFactories();
// Puts another Direct2D factory in place and returns the one before, neither released: for tests that watch what
// the renderers ask of the factory.
ID2D1Factory* ExchangeD2DFactory(ID2D1Factory* factory);
