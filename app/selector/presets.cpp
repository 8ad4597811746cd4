/*
 * Carries out the preset commands on a TPresets collection passed in by the caller. Sorting, name
 * checks and menu items only read it, while selecting, saving and deleting change it. Saving a new
 * preset runs through OverwritePreset and then SelectPreset, so a single mark remains. The
 * pointers handed out belong to the collection and go stale when their preset is deleted, so lists
 * must be built again after a change.
 */
#include <app/selector/presets.h>

#include <model/translation.h>

#include <algorithm>

std::vector<TPreset*> SortedPresets(const TPresets& presets)
{
    std::vector<TPreset*> sorted;
    sorted.reserve(static_cast<std::size_t>(presets.Count()));
    for (const auto& preset : presets)
        sorted.push_back(preset.get());
    // A stable sort keeps names that differ only in case, such as "Goals" and "goals", in
    // collection order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TPreset* a, const TPreset* b) {
        return QString::compare(a->PresetName(), b->PresetName(), Qt::CaseInsensitive) < 0;
    });
    return sorted;
}

TPresetList BuildPresetList(const TPresets& presets)
{
    TPresetList list;
    list.Entries.push_back({QString::fromLatin1(SPresetNone), nullptr});
    for (TPreset* preset : SortedPresets(presets))
        list.Entries.push_back({preset->PresetName(), preset});
    // With "b" (Selected) and "A" in the collection, the entries are NONE, A, b and Shown becomes
    // 2.
    const auto selected = std::find_if(presets.begin(), presets.end(),
                                       [](const auto& preset) { return preset->Selected(); });
    if (selected != presets.end())
        for (std::size_t i = 1; i < list.Entries.size(); ++i)
            if (list.Entries[i].Preset == selected->get())
                list.Shown = static_cast<int>(i);
    return list;
}

bool PresetNameExists(const TPresets& presets, const QString& name)
{
    return std::any_of(presets.begin(), presets.end(), [&](const auto& preset) {
        return QString::compare(preset->PresetName(), name, Qt::CaseInsensitive) == 0;
    });
}

QString ValidatePresetName(const TPresets& presets, const QString& name)
{
    if (name.isEmpty())
        return TranslateText(SPresetNameEmpty);
    if (PresetNameExists(presets, name))
        return TranslateText(SPresetNameExists);
    return {};
}

void ClearSelectedPresets(TPresets& presets)
{
    for (const auto& preset : presets)
        preset->SetSelected(false);
}

void SelectPreset(TPresets& presets, TPreset* chosen)
{
    ClearSelectedPresets(presets);
    if (chosen)
        chosen->SetSelected(true);
}

bool CanSavePresetTo(const TPresets& presets, const TPreset* shown)
{
    // With a preset shown the count must reach 2, because the shown one is counted too; with
    // "NONE" one is enough.
    return presets.Count() > (shown ? 1 : 0);
}

std::vector<TPreset*> SavePresetToItems(const TPresets& presets, const TPreset* shown)
{
    std::vector<TPreset*> items = SortedPresets(presets);
    items.erase(std::remove(items.begin(), items.end(), shown), items.end());
    return items;
}

QString OverwritePresetConfirmText(const QString& name)
{
    return TranslateText(SOverwritePresetConfirm).arg(name);
}

QString DeletePresetConfirmText(const QString& name)
{
    return TranslateText(SDeletePresetConfirm).arg(name);
}

TPreset* SavePresetAs(TPresets& presets, const QString& name, const TSearchParams& choices)
{
    TPreset* preset = presets.Add();
    // The name is not checked here, so ValidatePresetName has to run first.
    preset->SetPresetName(name);
    OverwritePreset(presets, *preset, choices);
    return preset;
}

void OverwritePreset(TPresets& presets, TPreset& preset, const TSearchParams& choices)
{
    preset.SetSearchParams(choices);
    SelectPreset(presets, &preset);
}

void DeletePreset(TPresets& presets, TPreset* preset)
{
    const int index = presets.IndexOfItem(preset);
    if (index < 0)
        return;
    // Receivers may still read it; one made later at the same address must
    // never be taken for it.
    Q_EMIT PresetNotices()->PresetRemoved(preset);
    // Looked up again because a receiver may have changed the collection during the notice; the
    // earlier index could then delete another preset.
    const int at = presets.IndexOfItem(preset);
    if (at >= 0)
        presets.Delete(at);
}

TPresetNotices::TPresetNotices(QObject* parent)
    : QObject(parent)
{
}

TPresetNotices* PresetNotices()
{
    static TPresetNotices notices;
    return &notices;
}
