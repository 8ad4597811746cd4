#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

// One page of the gallery: a control set up to show itself, saved under its name.
struct TGalleryPage {
    QString Name;
    std::function<QWidget*(QWidget* parent)> Build;
    // Shown under a dark application palette, which the system colours follow.
    bool Dark = false;
};

// Every page; a new control adds one function and one line to the list.
std::vector<TGalleryPage> GalleryPages();

// The small painted widgets of the market view.
std::vector<TGalleryPage> MarketWidgetPages();
// Buttons, panels and tabs.
std::vector<TGalleryPage> ButtonAndPanelPages();
