#pragma once

#include <app/selector/search_params.h>

#include <QObject>
#include <QString>

#include <vector>

// The preset commands of the market selector without its window: the preset
// list's entries, name checks, the "Save To Preset" menu and the texts the
// commands show. User-interface thread only.

inline constexpr char SPresetNone[] = "NONE";
inline constexpr char SNewPresetName[] = "New Preset Name...";
inline constexpr char SPresetNameEmpty[] = "The preset's name cannot be empty.";
inline constexpr char SPresetNameExists[] = "A preset with that name already exists.";
inline constexpr char SOverwritePresetConfirm[] = "Are you sure you want to overwrite the \"%1\" preset?";
inline constexpr char SDeletePresetConfirm[] = "Are you sure you want to delete the \"%1\" preset?";

// One entry of the preset list: "NONE" has no preset.
struct TPresetListEntry {
    QString Name;
    TPreset* Preset = nullptr;
};

struct TPresetList {
    // "NONE", then the presets' names in case-insensitive order.
    std::vector<TPresetListEntry> Entries;
    // The entry shown: the first preset in collection order that is
    // Selected, else "NONE" (0).
    int Shown = 0;

    TPreset* ShownPreset() const { return Entries[static_cast<std::size_t>(Shown)].Preset; }
};

// The presets sorted as the list shows them.
std::vector<TPreset*> SortedPresets(const TPresets& presets);
TPresetList BuildPresetList(const TPresets& presets);

// Whether a preset has this name, compared without regard to case.
bool PresetNameExists(const TPresets& presets, const QString& name);
// The check of a new name (given without surrounding blanks): "" when valid,
// otherwise the message to show, translated.
QString ValidatePresetName(const TPresets& presets, const QString& name);

void ClearSelectedPresets(TPresets& presets);
// Choosing an entry of the preset list: every mark cleared, then the chosen
// preset (none for "NONE") marked.
void SelectPreset(TPresets& presets, TPreset* chosen);

// "Save To Preset" is enabled when a preset other than the shown one (null
// for "NONE") exists; its menu lists those presets in list order.
bool CanSavePresetTo(const TPresets& presets, const TPreset* shown);
std::vector<TPreset*> SavePresetToItems(const TPresets& presets, const TPreset* shown);
// "Delete Preset..." is enabled when a preset is shown.
inline bool CanDeletePreset(const TPreset* shown)
{
    return shown != nullptr;
}

// The confirmation texts, translated, with the name put in.
QString OverwritePresetConfirmText(const QString& name);
QString DeletePresetConfirmText(const QString& name);

// "Save As Preset...": a new preset with `name` holding `choices`, the only
// one Selected.
TPreset* SavePresetAs(TPresets& presets, const QString& name, const TSearchParams& choices);
// "Save To Preset" confirmed: `preset` gets `choices` and is the only one
// Selected.
void OverwritePreset(TPresets& presets, TPreset& preset, const TSearchParams& choices);
// "Delete Preset..." confirmed: tells PresetNotices while the preset still
// exists, then takes it out of the collection and destroys it. Nothing for a
// preset the collection does not hold.
void DeletePreset(TPresets& presets, TPreset* preset);

// The process-wide notices of the presets. PresetRemoved comes while the
// preset can still be read, right before it is destroyed: receivers drop
// their references to it and keep nothing of it.
class TPresetNotices : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPresetNotices)
public:
    explicit TPresetNotices(QObject* parent = nullptr);

signals:
    void PresetRemoved(const TPreset* preset);
};

TPresetNotices* PresetNotices();
