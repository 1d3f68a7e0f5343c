// velaglance: the picture viewer's entry.
//
// Command line; "/uninstall" ends at once; the ".jpg" association check; hand
// the request to a running viewer (exit code 0 when it accepts) or become the
// viewer: create the main window, bind the image library, run the message loop
// (or, without the library, say so and skip the loop), shut the window down
// and end the process with exit code 0 without further finalisation.
#include <QApplication>
#include <QMessageBox>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "app/AppFolders.h"
#include "app/AssociationCalls.h"
#include "app/CommandLine.h"
#include "app/FontWarmup.h"
#include "app/HandoffServer.h"
#include "app/LocalChannel.h"
#include "app/PathBytes.h"
#include "app/SingleInstance.h"
#include "app/StartDecode.h"
#include "app/StartState.h"
#include "app/Trace.h"
#include "app/ViewerSettings.h"
#include "browse/PictureLoader.h"
#include "browse/ViewerCore.h"
#include "browse/TfmView.h"
#include "imagelib/LibraryDigest.h"
#include "imagelib/VelaImageLib.h"
#include "net/UsageReport.h"

namespace {

// Ends the process here: no static destructors, no library finalisers, no
// window-system teardown; everything worth keeping was written by Shutdown.
[[noreturn]] void terminateProcess() {
    std::fflush(nullptr);
    _exit(0);
}

// The allocator's habits for a program that holds a few large pictures and
// many small objects on a handful of threads. Set before any thread starts.
void tuneAllocator() {
    // Every thread that allocates would get an arena of its own (the decode,
    // the look-ahead, six strip threads): each keeps what it once held.
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold: pictures (megabytes) always get pages of their own,
    // given back when freed. Left alone, the threshold rises after the first
    // picture is freed and the next ones stay in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

}  // namespace

int main(int argc, char **argv) {
    tuneAllocator();
    TraceStage("main");
    TFontWarmup fonts;
    // The first picture decodes while Qt starts (see StartDecode.h); the
    // library is bound while the screen is read.
    TStartDecode startDecode;
    startDecode.BeginBinding(PathBytes::Arguments(argc, argv), LocalChannel::InstanceSocketPath(),
                             TVelaImageLib::DefaultLibraryPathIn(TStartDecode::ProgramFolder()),
                             kVelaImageLibraryDigest);
    const TStartDecode::XScreen xscreen = TStartDecode::ReadXScreen();
    // A fitted picture is decoded for the canvas the window will have, when
    // its settings tell (else for the screen); the first load asks the same.
    QSize startBound = TStartDecode::PredictCanvas(
        ViewerSettings::ReadMainWindow(TStartDecode::SettingsFileGuess(),
                                       QSize(TfmView::kCreatedWidth, TfmView::kCreatedHeight),
                                       QRect(QPoint(0, 0), xscreen.size), {QRect(QPoint(0, 0), xscreen.size)}),
        xscreen.size, xscreen.scaled);
    if (startBound.isEmpty()) startBound = xscreen.size;
    startDecode.SetScreen(startBound, xscreen.iccProfile);
    if (startDecode.Started()) TraceStage("start decode begun");

    // No shared GL context (Qt::AA_ShareOpenGLContexts): it would set up OpenGL
    // at start-up, tens of megabytes and milliseconds for everyone, while only
    // the Flash component's web view uses it; that component makes it on the
    // first movie (FlashPlugin.cpp).
    QApplication app(argc, argv);
    TraceStage("Qt up");

    // From argv itself (QApplication has taken out its own options): the
    // application's argument list would turn a file name's non-UTF-8 bytes into U+FFFD.
    const TCommandLine cl = ParseCommandLine(PathBytes::Arguments(argc, argv));
    if (cl.Uninstall) {
        AssociationCalls::CallAssociationRoutine(AssociationCalls::kRemoveAllAssociations);
        terminateProcess();
    }
    TStartState &state = StartState();
    state.CurrentPath = cl.CurrentPath;
    state.ListFilePath = cl.ListFilePath;
    state.StartMode = cl.StartMode;
    state.ArchiverWindow = cl.ArchiverWindow;
    state.ArchiverGone = false;

    AssociationCalls::RunValidJpgCheck(ViewerSettings::ReadValidJpg(AppFolders::SettingsFilePath()),
                                       QCoreApplication::applicationFilePath());

    TViewerHandoff request;
    request.CurrentPath = state.CurrentPath;
    request.ListFilePath = state.ListFilePath;
    request.StartMode = state.StartMode;
    request.ArchiverWindow = state.ArchiverWindow;
    TSingleInstance instance(LocalChannel::InstanceSocketPath());
    const TSingleInstance::Outcome outcome = instance.Claim(request);
    if (outcome == TSingleInstance::Outcome::HandedOff) terminateProcess();
    TraceStage("instance claimed");

    QGuiApplication::setApplicationDisplayName(TfmView::AppCaption());
    THandoffServer handoff;
    if (outcome == TSingleInstance::Outcome::Serving) handoff.Adopt(instance.TakeServer());

    fonts.Join();
    TfmView view;
    view.StartUsageReport(TUsageReportConfig::ForThisBuild());
    view.AttachHandoffServer(&handoff);
    view.Core()->SetStartBound(startBound);
    TraceStage("window created");
    // The start decode bound the library already when it could.
    startDecode.WaitBound();
    std::unique_ptr<TPreloader> early = startDecode.TakePreloader();
    auto bound = TVelaImageLib::Bind(TVelaImageLib::DefaultLibraryPath(), kVelaImageLibraryDigest, &view);
    if (bound == TVelaImageLib::BindResult::AlreadyBound && startDecode.Started())
        bound = TVelaImageLib::BindResult::Bound;
    // Colour: the display's profile (sRGB without one), unless turned off. The
    // start decode converted its picture; with conversion off it is not used.
    const bool colourManaged = ViewerSettings::ReadColorManaged(AppFolders::SettingsFilePath());
    TVelaImageLib::SetColourManagement(colourManaged);
    if (!xscreen.iccProfile.isEmpty()) TVelaImageLib::SetDisplayProfile(xscreen.iccProfile);
    if (early && colourManaged) view.Core()->AdoptPreloader(std::move(early));
    TraceStage("library bound");
    if (bound == TVelaImageLib::BindResult::Bound) {
        QObject::connect(&view, &TfmView::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // The picture's decode starts before the window is shown, so that the
        // two overlap.
        view.OpenRequest(state.CurrentPath);
        view.ShowAsStored();
        QApplication::exec();
    } else {
        // Nobody should hand a request to a viewer that is about to end.
        handoff.Close();
        QMessageBox::information(nullptr, TfmView::AppCaption(),
                                 QStringLiteral("无法加载图片库，请检查Halo压缩图片查看器是否正确安装？"));
    }

    try {
        view.Shutdown();
    } catch (...) {
        // Nothing can be reported at this point; the process ends either way.
    }
    terminateProcess();
}
