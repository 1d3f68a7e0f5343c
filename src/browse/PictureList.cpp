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

int TPictureList::RemovePath(const QString &path) {
    QMutexLocker lock(&mutex_);
    const int i = int(paths_.indexOf(path));
    if (i < 0) return -1;
    paths_.removeAt(i);
    if (i < index_) --index_;
    if (index_ >= paths_.size()) index_ = int(paths_.size()) - 1;
    return i;
}

bool TPictureList::RenamePath(const QString &from, const QString &to) {
    QMutexLocker lock(&mutex_);
    const qsizetype i = paths_.indexOf(from);
    if (i < 0 || paths_.contains(to)) return false;
    paths_[i] = to;
    return true;
}

bool TPictureList::AppendIfAbsent(const QString &path) {
    QMutexLocker lock(&mutex_);
    if (paths_.contains(path)) return false;
    paths_.append(path);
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
