// The two dialogs of the file commands, behind interfaces so that command
// tests answer them from a script: the save dialog ("将图片另存为", with the
// quality strip) and the folder chooser of copy and move.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// ----- save dialog -----

struct TSaveDialogRequest {
    QString proposedName;  // full path or bare name proposed in the name box
    int filterIndex = 2;   // 1..12, the type preselected
    bool qualityEnabled = true;
    int level = 3;         // the slider's start position
};

struct TSaveDialogAnswer {
    QString chosenName;    // empty: cancelled
    int filterIndex = 0;   // the type selected when the user confirmed
    int level = 3;         // the slider's position when the dialog closed (confirmed or not)
};

class TSaveDialog {
public:
    virtual ~TSaveDialog() = default;
    virtual TSaveDialogAnswer Run(QWidget *parent, const TSaveDialogRequest &request) = 0;
};

// The real one: Qt's own (non-native) file dialog in save mode with the
// twelve types, the quality strip "savep" below it, the proposed name
// following a change of type, and no overwrite question of its own (the
// command asks about the name it really writes, after forcing its extension).
class TQtSaveDialog : public TSaveDialog {
public:
    // Object names of the strip's parts (tests find them by name).
    static constexpr const char *kStrip = "savep";
    static constexpr const char *kCaption = "savet";
    static constexpr const char *kSlider = "saveQ";
    static constexpr const char *kLevelLabel = "saveqt";
    static constexpr int kStripHeight = 30;

    TSaveDialogAnswer Run(QWidget *parent, const TSaveDialogRequest &request) override;
};

// Answers from a list, recording each request.
class TScriptedSaveDialog : public TSaveDialog {
public:
    explicit TScriptedSaveDialog(QList<TSaveDialogAnswer> answers = {}) : answers_(std::move(answers)) {}
    TSaveDialogAnswer Run(QWidget *parent, const TSaveDialogRequest &request) override;
    const QList<TSaveDialogRequest> &Requests() const { return requests_; }
    void Add(const TSaveDialogAnswer &a) { answers_.append(a); }

private:
    QList<TSaveDialogAnswer> answers_;  // used in order; none left: cancelled
    QList<TSaveDialogRequest> requests_;
};

// ----- folder chooser -----

class TFolderChooser {
public:
    virtual ~TFolderChooser() = default;
    // The chosen folder, empty when cancelled. `initial` is preselected (it exists).
    virtual QString Choose(QWidget *parent, const QString &title, const QString &initial) = 0;
};

// Qt's folder dialog: folders only, OK only on an existing folder.
class TQtFolderChooser : public TFolderChooser {
public:
    QString Choose(QWidget *parent, const QString &title, const QString &initial) override;
};

class TScriptedFolderChooser : public TFolderChooser {
public:
    explicit TScriptedFolderChooser(QStringList answers = {}) : answers_(std::move(answers)) {}
    QString Choose(QWidget *parent, const QString &title, const QString &initial) override;
    const QStringList &Titles() const { return titles_; }
    const QStringList &Initials() const { return initials_; }

private:
    QStringList answers_;
    QStringList titles_, initials_;
};
