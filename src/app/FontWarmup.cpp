#include "app/FontWarmup.h"

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The first picture's decode is what the first paint waits for; on a machine
// with two cores the font configuration, Qt's start and that decode all want
// one at once. The fonts are needed only once the window is built, so their
// thread yields to the other two (Linux sets the nice value per thread).
TFontWarmup::TFontWarmup()
    : thread_([] {
          setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
          FcInit();
      }) {}

TFontWarmup::~TFontWarmup() { Join(); }

void TFontWarmup::Join() {
    if (thread_.joinable()) thread_.join();
}
