#pragma once
// What assistive technology, such as a screen reader, is told about the main
// window. Qt describes a plain top-level widget as a client area, which
// AT-SPI calls a "filler"; the main window is described as a window instead
// (a "frame" to AT-SPI). Qt also leaves open popup menus out of the tree that
// assistive technology walks; while the list's context menu is open it is a
// child of the main window, so its items are found with their names.
// Installing it more than once does nothing more.
void InstallFormAccessible();
