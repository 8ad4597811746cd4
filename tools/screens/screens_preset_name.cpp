/*
 * Shows the preset name dialog with three different texts, each checked against the same two
 * existing presets.
 */
#include "screens.h"

#include <app/selector/fm_edit_preset_name.h>
#include <app/selector/presets.h>

#include <QLineEdit>

#include <memory>

namespace {

// The dialog over presets the user already has, with `typed` in its edit.
QWidget* BuildPresetName(const char* typed)
{
    auto presets = std::make_shared<TPresets>();
    for (const char* name : {"Soccer", "UK Racing"})
        presets->Add()->SetPresetName(QString::fromUtf8(name));
    auto* dialog = new TEditPresetNameForm;
    // Capturing the shared pointer by value keeps the presets alive for as long as the dialog
    // holds its validator.
    dialog->SetValidator([presets](const QString& name) { return ValidatePresetName(*presets, name); });
    dialog->SetPresetName(QString::fromUtf8(typed));
    return dialog;
}

const TScreenRegistrar valid("EditPresetNameForm", [] { return BuildPresetName("New Preset Name..."); });
// Differs from the stored "UK Racing" only in letter case and outer spaces.
const TScreenRegistrar exists("EditPresetNameForm-exists", [] { return BuildPresetName("  uk racing "); });
const TScreenRegistrar empty("EditPresetNameForm-empty", [] { return BuildPresetName(""); });

} // namespace
