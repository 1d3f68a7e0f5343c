#include "app/StartDecode.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "app/CommandLine.h"
#include "app/PathBytes.h"
#include "app/StartState.h"
#include "app/Trace.h"
#include "browse/PictureLoader.h"
#include "browse/PictureTypes.h"
#include "imagelib/VelaImageLib.h"
#include "strip/StripPlan.h"

TStartDecode::~TStartDecode() { WaitBound(); }

void TStartDecode::Begin(const QStringList &args, QSize bound, const QString &socketPath,
                         const QString &libraryPath, const std::string &digest, const QByteArray &displayProfile) {
    if (bound.isEmpty()) return;
    BeginBinding(args, socketPath, libraryPath, digest);
    SetScreen(bound, displayProfile);
}

void TStartDecode::BeginBinding(const QStringList &args, const QString &socketPath, const QString &libraryPath,
                                const std::string &digest) {
    if (started_ || args.isEmpty()) return;
    const TCommandLine cl = ParseCommandLine(args);
    // One picture file, or the first picture of an archive that the archiver
    // took out before it started the viewer (the archive's first load shows
    // that very file).
    const bool fromArchiver = cl.StartMode == StartModes::kFromArchiver;
    if (cl.Uninstall || cl.CurrentPath.isEmpty() || (args.size() != 1 && !fromArchiver)) return;
    const QString path = PathBytes::Absolute(cl.CurrentPath);
    if (!IsPicture(path) || PictureTypeOf(path) == ptSwf || !PathBytes::IsFile(path)) return;
    // A running viewer will show it: decoding here too would only slow it down.
    if (!socketPath.isEmpty() && SomeoneListens(socketPath)) return;

    started_ = true;
    preloader_ = std::make_unique<TPreloader>();
    TPreloader *preloader = preloader_.get();
    binder_ = std::thread([this, preloader, path, libraryPath, digest] {
        const auto r = TVelaImageLib::Bind(libraryPath, digest, nullptr);
        bound_ = r == TVelaImageLib::BindResult::Bound || r == TVelaImageLib::BindResult::AlreadyBound;
        if (bound_) TraceStage("library bound by the start decode");
        // The screen is read meanwhile on the main thread.
        std::unique_lock lk(screenMu_);
        screenCv_.wait(lk, [this] { return screenKnown_; });
        if (!bound_ || screenSize_.isEmpty()) return;
        if (!screenProfile_.isEmpty()) TVelaImageLib::SetDisplayProfile(screenProfile_);
        preloader->Request(path, screenSize_);
    });
}

void TStartDecode::SetScreen(QSize size, const QByteArray &displayProfile) {
    {
        std::lock_guard lk(screenMu_);
        if (screenKnown_) return;
        screenKnown_ = true;
        screenSize_ = size;
        screenProfile_ = displayProfile;
    }
    screenCv_.notify_all();
}

void TStartDecode::WaitBound() {
    SetScreen(QSize(), QByteArray());  // no decode when the screen was never given
    if (binder_.joinable()) binder_.join();
}

std::unique_ptr<TPreloader> TStartDecode::TakePreloader() {
    WaitBound();
    if (!bound_) preloader_.reset();
    return std::move(preloader_);
}

TStartDecode::XScreen TStartDecode::ReadXScreen() {
    XScreen screen;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return screen;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return screen;
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && platform.isEmpty()) return screen;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNumber);
    if (c && !xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
        if (it.rem) {
            screen.size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
            // Profiles are some kilobytes; more than 16 MiB is not a profile.
            constexpr uint32_t kMaxWords = (16u << 20) / 4;
            xcb_intern_atom_reply_t *atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 12, "_ICC_PROFILE"), nullptr);
            if (atom && atom->atom != XCB_ATOM_NONE) {
                xcb_get_property_reply_t *prop = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords),
                    nullptr);
                if (prop && prop->format == 8 && prop->bytes_after == 0) {
                    const int n = xcb_get_property_value_length(prop);
                    if (n > 0)
                        screen.iccProfile = QByteArray(static_cast<const char *>(xcb_get_property_value(prop)), n);
                }
                free(prop);
            }
            free(atom);
            // Qt scales the window by the resources' Xft.dpi (96: none).
            constexpr uint32_t kMaxResourceWords = (1u << 20) / 4;
            xcb_get_property_reply_t *res = xcb_get_property_reply(
                c,
                xcb_get_property(c, 0, it.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                 kMaxResourceWords),
                nullptr);
            if (res && res->format == 8) {
                const QByteArray text(static_cast<const char *>(xcb_get_property_value(res)),
                                      xcb_get_property_value_length(res));
                for (const QByteArray &line : text.split('\n')) {
                    const QByteArray l = line.trimmed();
                    if (!l.startsWith("Xft.dpi:")) continue;
                    bool ok = false;
                    const double dpi = l.mid(8).trimmed().toDouble(&ok);
                    screen.scaled = !ok || dpi != 96;
                }
            }
            free(res);
        }
    }
    if (c) xcb_disconnect(c);
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        if (!qgetenv(name).isEmpty()) screen.scaled = true;
    return screen;
}

QSize TStartDecode::PredictCanvas(const TMainWindowSettings &settings, QSize screen, bool scaled) {
    if (settings.Maxed || scaled || screen.isEmpty() || settings.Bounds.isEmpty()) return {};
    const QSize canvas(settings.Bounds.width(), settings.Bounds.height() - StripPlan::kBarHeight);
    if (canvas.isEmpty()) return {};
    return canvas.boundedTo(screen);
}

QString TStartDecode::SettingsFileGuess() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || !home.startsWith(u'/')) home = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    return home + QStringLiteral("/Zeriduv/Vela/VelaGVZeriduv.ini");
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
