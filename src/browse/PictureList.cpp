#include "browse/PictureList.h"

#include <QMutexLocker>

int TPictureList::Count() const {
    QMutexLocker lock(&mutex_);
    return int(paths_.size());
}

QString TPictureList::At(int i) const {
    QMutexLocker lock(&mutex_);
    return (i >= 0 && i < paths_.size()) ? paths_[i] : QString();
}

int TPictureList::IndexOf(const QString &path) const {
    QMutexLocker lock(&mutex_);
    return int(paths_.indexOf(path));
}

QStringList TPictureList::Paths() const {
    QMutexLocker lock(&mutex_);
    return paths_;
}

int TPictureList::Index() const {
    QMutexLocker lock(&mutex_);
    return index_;
}

void TPictureList::SetIndex(int index) {
    QMutexLocker lock(&mutex_);
    index_ = index;
}

QString TPictureList::Current() const {
    QMutexLocker lock(&mutex_);
    return (index_ >= 0 && index_ < paths_.size()) ? paths_[index_] : QString();
}

void TPictureList::Assign(const QStringList &paths, int index) {
    QMutexLocker lock(&mutex_);
    paths_ = paths;
    index_ = index;
}

bool TPictureList::RemoveAt(int i, const QString &expected) {
    QMutexLocker lock(&mutex_);
    if (i < 0 || i >= paths_.size() || paths_[i] != expected) return false;
    paths_.removeAt(i);
    if (index_ >= paths_.size()) index_ = int(paths_.size()) - 1;
    return true;
}

int TPictureList::WrapIndex() {
    QMutexLocker lock(&mutex_);
    if (paths_.isEmpty())
        index_ = -1;
    else if (index_ >= paths_.size())
        index_ = 0;
    else if (index_ < 0)
        index_ = int(paths_.size()) - 1;
    return index_;
}
