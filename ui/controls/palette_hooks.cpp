#include <ui/controls/palette_hooks.h>

#include <ui/controls/color_helpers.h>

#include <model/color_utils.h>
#include <model/theme_probe.h>

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace {

struct TPaletteColor {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

constexpr QPalette::ColorGroup Active = QPalette::Active;

// By Windows colour index; the captions take the selection colours, which
// is what Qt draws title-like highlights with.
constexpr std::array<TPaletteColor, 31> SystemColorRoles{{
    {Active, QPalette::Button},           // scroll bar
    {Active, QPalette::Window},           // desktop
    {Active, QPalette::Highlight},        // active caption
    {QPalette::Inactive, QPalette::Highlight},  // inactive caption
    {Active, QPalette::Window},           // menu
    {Active, QPalette::Base},             // window
    {Active, QPalette::Shadow},           // window frame
    {Active, QPalette::WindowText},       // menu text
    {Active, QPalette::Text},             // window text
    {Active, QPalette::HighlightedText},  // caption text
    {Active, QPalette::Window},           // active border
    {Active, QPalette::Window},           // inactive border
    {Active, QPalette::Dark},             // application workspace
    {Active, QPalette::Highlight},        // highlight
    {Active, QPalette::HighlightedText},  // highlight text
    {Active, QPalette::Button},           // button face
    {Active, QPalette::Dark},             // button shadow
    {QPalette::Disabled, QPalette::Text}, // grey text
    {Active, QPalette::ButtonText},       // button text
    {QPalette::Inactive, QPalette::HighlightedText},  // inactive caption text
    {Active, QPalette::Light},            // button highlight
    {Active, QPalette::Shadow},           // 3D dark shadow
    {Active, QPalette::Midlight},         // 3D light
    {Active, QPalette::ToolTipText},      // info text
    {Active, QPalette::ToolTipBase},      // info background
    {Active, QPalette::NoRole},           // unused index
    {Active, QPalette::Link},             // hot light
    {Active, QPalette::Highlight},        // gradient of the active caption
    {QPalette::Inactive, QPalette::Highlight},  // gradient of the inactive caption
    {Active, QPalette::Highlight},        // menu highlight
    {Active, QPalette::Window},           // menu bar
}};

}  // namespace

void InstallPaletteThemeProbe()
{
    SetDarkThemeTest([] { return ColorLuminance(ToTColor(QGuiApplication::palette().color(QPalette::Base))) < 128; });
}

void InstallPaletteSystemColors()
{
    SetSystemColorResolver([](int index) {
        if (index < 0 || index >= static_cast<int>(SystemColorRoles.size()))
            return clBlack;
        const TPaletteColor& entry = SystemColorRoles[static_cast<std::size_t>(index)];
        if (entry.Role == QPalette::NoRole)
            return clBlack;
        return ToTColor(QGuiApplication::palette().color(entry.Group, entry.Role));
    });
}
