// Where the features that arrive later plug into the viewer core. Each hook
// has one call site in the core; an empty hook does nothing (and a question
// hook answers "go on"), which is how the core behaves until the feature lands.
#pragma once

#include <QString>
#include <functional>

struct TViewerHooks {
    // The save-changes prompt asked before leaving a modified picture; false = cancelled.
    std::function<bool()> confirmLeaveModified;
    // Thumbnail drawing threads are alive: navigation waits for them.
    std::function<bool()> stripDrawing;
    // The strip: enable its delete button; redraw it fully; rebuild it now; select an index.
    std::function<void(bool enabled)> stripDeleteEnabled;
    std::function<void()> stripMarkFullRedraw;
    std::function<void()> stripRebuild;
    std::function<void(int index)> stripSelect;
    // The property panel follows the shown picture.
    std::function<void()> propertyPanelRefresh;
    // The one-time tips window closes on navigation.
    std::function<void()> closeTips;
    // Folder change notification is switched off while the list is rebuilt:
    // reports are held, not delivered, until the new list is published.
    std::function<void()> changeNotifyOff;
    // A folder is about to be listed: it is watched from before its listing
    // starts, so that nothing changed meanwhile goes unnoticed.
    std::function<void(const QString &folder)> changeNotifyListing;
    // The list is published: the folder of its entries is watched and held
    // reports are delivered ("" : the list is empty, the watch ends).
    std::function<void(const QString &folder)> changeNotifyOn;
    // The archive list file is forgotten when a plain file or folder is opened.
    std::function<void()> clearArchiveListFile;
    // A Flash movie: stop the playing one; show `path` in place of the canvas.
    std::function<void()> stopFlash;
    std::function<void(const QString &path)> showFlash;
    // The frame player bar of multi-frame pictures other than GIF.
    std::function<void(bool visible)> framePlayerVisible;
};
