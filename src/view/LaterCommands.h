// The viewing commands whose work is done by other parts of the viewer (file
// operations, the slideshow, the property panel, the wallpaper, the strip, the
// tips window). Keys and menu items name them here and call one hook; the part
// that does the work sets the hook. Until it does, the command does nothing.
#pragma once

#include <functional>

enum class TLaterCommand : int {
    Save,              // "保存", Ctrl+S
    SaveAs,            // "另存为", Ctrl+Alt+S
    CopyTo,            // "复制到", Ctrl+Alt+C
    MoveTo,            // "移动到", Ctrl+Alt+M
    MoveToTrash,       // "移到回收站", Delete
    DeleteForGood,     // "彻底删除", Shift+Delete
    Slideshow,         // "幻灯片", F12
    PropertyPanel,     // "EXIF", F9: show or hide the property panel
    HidePropertyPanel, // entering full screen
    WallpaperCentre,   // "设为壁纸" > "居中"
    WallpaperTile,     // "平铺"
    WallpaperStretch,  // "拉伸"
    ShowStrip,         // full screen: the pointer came near the bottom edge
    HideStrip,         // full screen: it left, or full screen was entered
    RestoreStrip,      // full screen was left: the strip goes back below the picture
    RefreshStripCurrent, // the shown picture was turned: redraw its thumbnail
    PlaceTips,         // the view panel changed size
};

// What the viewing commands ask of those parts. Every member may stay unset.
struct TLaterHooks {
    std::function<void(TLaterCommand)> laterCommand;
    // The strip's delete button is enabled (unset: while a picture is shown).
    std::function<bool()> deleteEnabled;
    // The property panel is visible (unset: never).
    std::function<bool()> propertyPanelVisible;
    // Pictures come from the archiver: turns change only the view (unset: never).
    std::function<bool()> archiveMode;
    // The strip's height, kept free below the counter in full screen (unset: 0).
    std::function<int()> stripHeight;

    void Run(TLaterCommand c) const {
        if (laterCommand) laterCommand(c);
    }
    bool PropertyPanelVisible() const { return propertyPanelVisible && propertyPanelVisible(); }
    bool ArchiveMode() const { return archiveMode && archiveMode(); }
    int StripHeight() const { return stripHeight ? stripHeight() : 0; }
};
