#include "app/FontWarmup.h"

#include <fontconfig/fontconfig.h>

TFontWarmup::TFontWarmup() : thread_([] { FcInit(); }) {}

TFontWarmup::~TFontWarmup() { Join(); }

void TFontWarmup::Join() {
    if (thread_.joinable()) thread_.join();
}
