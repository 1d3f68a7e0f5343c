// Reads the font configuration on a thread of its own while Qt starts.
//
// The first text the window lays out makes the font library parse its whole
// configuration (dozens of XML files) and map its caches: tens of
// milliseconds on the interface thread before the first paint. Done here
// alongside the toolkit's start, the window later finds it loaded.
#pragma once

#include <thread>

class TFontWarmup {
public:
    TFontWarmup();
    ~TFontWarmup();  // joins
    TFontWarmup(const TFontWarmup &) = delete;
    TFontWarmup &operator=(const TFontWarmup &) = delete;
    // Waits until the configuration is loaded. Call before the first widget
    // is created: two threads loading it at once would do the work twice.
    void Join();

private:
    std::thread thread_;
};
