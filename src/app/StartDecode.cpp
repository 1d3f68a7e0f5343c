#include "app/StartDecode.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include <xcb/xcb.h>

#include "app/CommandLine.h"
#include "app/PathBytes.h"
#include "app/Trace.h"
#include "browse/PictureLoader.h"
#include "browse/PictureTypes.h"
#include "imagelib/VelaImageLib.h"

TStartDecode::~TStartDecode() { WaitBound(); }

void TStartDecode::Begin(const QStringList &args, QSize bound, const QString &socketPath,
                         const QString &libraryPath, const std::string &digest) {
    if (started_ || args.size() != 1 || bound.isEmpty()) return;
    const TCommandLine cl = ParseCommandLine(args);
    if (cl.Uninstall || !cl.ListFilePath.isEmpty() || cl.CurrentPath.isEmpty()) return;
    const QString path = PathBytes::Absolute(cl.CurrentPath);
    if (!IsPicture(path) || PictureTypeOf(path) == ptSwf || !PathBytes::IsFile(path)) return;
    // A running viewer will show it: decoding here too would only slow it down.
    if (!socketPath.isEmpty() && SomeoneListens(socketPath)) return;

    started_ = true;
    preloader_ = std::make_unique<TPreloader>();
    TPreloader *preloader = preloader_.get();
    binder_ = std::thread([this, preloader, path, bound, libraryPath, digest] {
        const auto r = TVelaImageLib::Bind(libraryPath, digest, nullptr);
        bound_ = r == TVelaImageLib::BindResult::Bound || r == TVelaImageLib::BindResult::AlreadyBound;
        if (bound_) {
            Trace(QStringLiteral("stage: library bound by the start decode"));
            preloader->Request(path, bound);
        }
    });
}

void TStartDecode::WaitBound() {
    if (binder_.joinable()) binder_.join();
}

std::unique_ptr<TPreloader> TStartDecode::TakePreloader() {
    WaitBound();
    if (!bound_) preloader_.reset();
    return std::move(preloader_);
}

QSize TStartDecode::XScreenSize() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return {};
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return {};
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && platform.isEmpty()) return {};
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNumber);
    QSize size;
    if (c && !xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
        if (it.rem) size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    if (c) xcb_disconnect(c);
    return size;
}

bool TStartDecode::SomeoneListens(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    if (name.isEmpty() || size_t(name.size()) >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A listening socket accepts at once (into its backlog); a stale file refuses.
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return listening;
}

QString TStartDecode::ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf)) return {};
    const QString exe = PathBytes::FromBytes(QByteArrayView(buf, n));
    return PathBytes::FolderOf(exe);
}
