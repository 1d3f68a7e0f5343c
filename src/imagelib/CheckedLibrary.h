// Loading a companion library only after its file has passed the digest check,
// from the very file that was checked: the file is opened once, its digest is
// computed from that descriptor and the loader is pointed at the same
// descriptor, so a file swapped in at the path meanwhile is never loaded.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class TCheckedLibrary {
public:
    enum class Result {
        Loaded,
        FileRefused,  // missing, unreadable, or its digest is not the expected one
        LoadFailed,   // the loader refused the (checked) file
    };

    TCheckedLibrary() = default;
    // Closes the descriptors; the library itself stays loaded until Close().
    ~TCheckedLibrary();
    TCheckedLibrary(const TCheckedLibrary &) = delete;
    TCheckedLibrary &operator=(const TCheckedLibrary &) = delete;

    // Opens `path`, checks it against `expectedDigest` (see CheckLibraryFd) and
    // loads it through its descriptor. An empty digest accepts no file.
    Result Open(const QString &path, const std::string &expectedDigest);
    void *Handle() const { return handle_; }
    // The "/proc/self/fd/N" name the loader knows the library by.
    const QByteArray &LoaderName() const { return name_; }
    void *Symbol(const char *name) const;
    // Unloads the library (dlclose) and closes the descriptors.
    void Close();
    // Forgets the handle without unloading: the caller keeps the library.
    void *Release();

private:
    void closeFds();

    int fd_ = -1;
    int nameFd_ = -1;
    void *handle_ = nullptr;
    QByteArray name_;
};
