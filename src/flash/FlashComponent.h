// The optional Flash component (a plugin beside the program, in
// "velaflash/"): loaded on the first movie only, so a viewer that never shows
// one maps none of the web engine. Without it movies stay unplayed.
#pragma once

#include <QString>
#include <memory>

class IFlashPlayer;
class QObject;
class QWidget;

namespace FlashComponent {

// The folder holding the component: "velaflash" beside the program, else in
// the installed private library folder, unless set.
QString Folder();
void SetFolder(const QString &folder);
// Loads the component once; true when it is there and usable.
bool Available();
// Why it is not (after Available() answered false).
QString Error();
// A new player whose widget is a child of `parent`; null without the component.
std::unique_ptr<IFlashPlayer> CreatePlayer(QWidget *parent);
// The component's root object (its diagnostic properties), null when not loaded.
QObject *Root();

}  // namespace FlashComponent
