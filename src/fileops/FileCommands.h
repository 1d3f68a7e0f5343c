// The file commands on the picture on screen: save ("保存", Ctrl+S), save as
// ("另存为", Ctrl+Alt+S), the save-changes prompt, move to the trash ("移到回收站",
// Delete), delete for good ("彻底删除", Shift+Delete), copy to and move to
// ("复制到" Ctrl+Alt+C, "移动到" Ctrl+Alt+M).
//
// Every command acts only on a settled picture (on screen, nothing loading),
// captures its path and the core's load generation before any box or dialog,
// and gives up when another picture came on screen meanwhile. Nothing a user
// owns is lost: a save that fails leaves the old file whole and the picture
// modified, and the prompt's caller then stays where it is.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "fileops/FileDialogs.h"

class QWidget;
class TViewerCore;

class TFileCommands : public QObject {
    Q_OBJECT

public:
    // Answers of SaveAsWithDialog and AskSaveChanges (the message boxes' numbers).
    enum TResult : int { srCancelled = 2, srDone = 6, srNothing = 7 };

    TFileCommands(TViewerCore *core, QWidget *window, QObject *parent = nullptr);
    ~TFileCommands() override;

    // The dialogs (the real Qt ones unless a test sets scripted ones).
    void SetSaveDialog(std::unique_ptr<TSaveDialog> dialog);
    void SetFolderChooser(std::unique_ptr<TFolderChooser> chooser);

    // Save quality level 0..5 ("Glance"/"Quality"), adopted from the dialog.
    int QualityLevel = 3;
    // The settings file holding "SelPath"/"LastSel" (empty: not remembered).
    QString SettingsFile;
    // Told when a file dialog opens (true) and closes (false): hand-offs wait.
    std::function<void(bool open)> fileDialogOpen;
    // Whether the "另存为" menu item is visible (the blank-picture message needs it).
    std::function<bool()> saveAsVisible;
    // Archive viewing mode: delete does nothing.
    std::function<bool()> archiveMode;

    // MenuSaveClick: overwrite the shown file when it is modified.
    void Save();
    // MenuSaveAsClick: the save dialog on the shown picture.
    void SaveAs();
    // The save-as worker on the picture named `name` (the shown one):
    // srCancelled when the user cancelled or nothing was written, else srDone.
    int SaveAsWithDialog(const QString &name);
    // The three-way prompt before leaving a modified picture: srNothing when
    // there is nothing to save or the user said No; srCancelled when the
    // caller must stay; srDone after a save.
    int AskSaveChanges();
    // Encodes the shown picture to `target` (`source`: the file it came from):
    // the full picture (a reduced one is decoded again at full size), frame 0
    // of an animated GIF. True when written.
    bool SavePictureToFile(const QString &target, const QString &source);

    // MenuFileDelDirectClick with a sender: trash (false) or delete for good
    // (true) after the confirmation. True when the file went.
    bool Delete(bool permanent);
    // MenuCopyToClick: copy (false) or move (true) into a chosen folder.
    bool CopyTo() { return transfer(false); }
    bool MoveTo() { return transfer(true); }
    // BrowseForFolder: `initial` empty reads "LastSel"; a choice is written back.
    QString BrowseForFolder(const QString &initial, const QString &title);

    // The name the save dialog was last confirmed with (the next one starts in its folder).
    const QString &LastSaveName() const { return lastSaveName_; }

private:
    bool transfer(bool move);
    bool unchanged(const QString &path, quint64 generation) const;
    void focusWindow();

    TViewerCore *core_;
    QWidget *window_;
    std::unique_ptr<TSaveDialog> saveDialog_;
    std::unique_ptr<TFolderChooser> chooser_;
    QString lastSaveName_;
};
