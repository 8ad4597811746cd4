/*
 * Checks the preset rules behind the selector's preset bar, without a window. The collection keeps
 * its own order and the selected marks; BuildPresetList turns it into a sorted list headed by
 * "NONE" and works out which entry is shown. The commands change the collection so that the saved
 * or chosen preset is the only marked one, and deletion sends a notice on the way. Pointers to
 * presets are kept across later additions, so the collection must not move its items.
 */
#include <app/selector/presets.h>

#include <tests/support/test_support.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Sets the mark directly and leaves other marks alone, so a test can mark two presets at once,
// which SelectPreset would not allow. The collection owns the result.
TPreset* AddPreset(TPresets& presets, const char* name, bool selected = false)
{
    TPreset* preset = presets.Add();
    preset->SetPresetName(QString::fromUtf8(name));
    preset->SetSelected(selected);
    return preset;
}

QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

QStringList Names(const TPresetList& list)
{
    QStringList names;
    for (const auto& entry : list.Entries)
        names << entry.Name;
    return names;
}

TEST(PresetList, StartsWithNoneThenNamesWithoutRegardToCaseShowingTheFirstSelected)
{
    TPresets presets;
    AddPreset(presets, "Zeta");
    AddPreset(presets, "alpha");
    TPreset* beta = AddPreset(presets, "Beta", true);
    const TPresetList list = BuildPresetList(presets);
    EXPECT_EQ(Names(list), Texts({"NONE", "alpha", "Beta", "Zeta"}));
    EXPECT_EQ(list.Entries[0].Preset, nullptr);
    // Index in the sorted list, with "NONE" at 0 and alpha at 1; that Beta is also at index 2 in
    // the collection is a coincidence.
    EXPECT_EQ(list.Shown, 2);
    EXPECT_EQ(list.ShownPreset(), beta);

    // Of two marks the first in collection order wins; with none "NONE" shows.
    presets[0].SetSelected(true);
    // Zeta is last in the list, at index 3, and still wins over Beta, because it was added first.
    EXPECT_EQ(BuildPresetList(presets).ShownPreset(), &presets[0]);
    SelectPreset(presets, &presets[2]);
    EXPECT_EQ(BuildPresetList(presets).ShownPreset(), beta);
    EXPECT_FALSE(presets[0].Selected());
    SelectPreset(presets, nullptr);
    EXPECT_EQ(BuildPresetList(presets).Shown, 0);
    EXPECT_EQ(Names(BuildPresetList(TPresets())), Texts({"NONE"}));
}

TEST(PresetNames, EmptyAndDuplicateNamesGiveTheirMessages)
{
    TPresets presets;
    AddPreset(presets, "soccer");
    struct TCase {
        const char* Name;
        const char* Message;
    };
    for (const TCase& c : {TCase{"", SPresetNameEmpty}, TCase{"Soccer", SPresetNameExists},
                           TCase{"SOCCER", SPresetNameExists}, TCase{"Soccer 2", ""}})
        EXPECT_EQ(ValidatePresetName(presets, QString::fromUtf8(c.Name)), QString::fromUtf8(c.Message)) << c.Name;
    EXPECT_TRUE(PresetNameExists(presets, QStringLiteral("sOcCeR")));
    EXPECT_FALSE(PresetNameExists(presets, QStringLiteral("socce")));
}

TEST(SaveToPreset, EnabledOnlyWhenAPresetOtherThanTheShownOneExists)
{
    TPresets presets;
    EXPECT_FALSE(CanSavePresetTo(presets, nullptr));
    TPreset* only = AddPreset(presets, "Only");
    EXPECT_FALSE(CanSavePresetTo(presets, only));
    EXPECT_TRUE(CanSavePresetTo(presets, nullptr));
    ASSERT_EQ(SavePresetToItems(presets, nullptr).size(), 1u);
    EXPECT_EQ(SavePresetToItems(presets, nullptr)[0], only);
    TPreset* bravo = AddPreset(presets, "bravo");
    AddPreset(presets, "Alpha");
    EXPECT_TRUE(CanSavePresetTo(presets, only));
    // The shown preset, bravo, is left out and the rest is sorted, so Alpha comes before the older
    // Only.
    const std::vector<TPreset*> items = SavePresetToItems(presets, bravo);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->PresetName(), QLatin1String("Alpha"));
    EXPECT_EQ(items[1], only);
    EXPECT_FALSE(CanDeletePreset(nullptr));
    EXPECT_TRUE(CanDeletePreset(only));
}

TEST(PresetCommands, SavingMarksOnlyThatPresetAndCopiesTheChoices)
{
    TPresets presets;
    TPreset* old = AddPreset(presets, "Old", true);
    TSearchParams choices;
    choices.SetTimeRange(trNext6);
    choices.Facets().AddFacet(fkMarketType, QStringLiteral("MATCH_ODDS"), QStringLiteral("MATCH_ODDS"));
    TPreset* added = SavePresetAs(presets, QStringLiteral("New"), choices);
    EXPECT_FALSE(old->Selected());
    EXPECT_TRUE(added->Selected());
    EXPECT_TRUE(SameSearchParams(added->SearchParams(), choices));
    EXPECT_EQ(BuildPresetList(presets).ShownPreset(), added);

    // Changes the caller's copy after it was saved; added keeps ynBoth below, so the presets hold
    // no link to it.
    choices.SetInplay(ynNo);
    OverwritePreset(presets, *old, choices);
    EXPECT_TRUE(old->Selected());
    EXPECT_FALSE(added->Selected());
    EXPECT_EQ(old->SearchParams().Inplay(), ynNo);
    EXPECT_EQ(added->SearchParams().Inplay(), ynBoth);
}

TEST(PresetCommands, ConfirmationTextsNameThePreset)
{
    EXPECT_EQ(OverwritePresetConfirmText(QStringLiteral("Racing")),
              QLatin1String("Are you sure you want to overwrite the \"Racing\" preset?"));
    EXPECT_EQ(DeletePresetConfirmText(QStringLiteral("Racing")),
              QLatin1String("Are you sure you want to delete the \"Racing\" preset?"));
}

TEST(PresetCommands, DeletingNotifiesWhileThePresetIsStillReadableThenDestroysIt)
{
    TPresets presets;
    AddPreset(presets, "Keep");
    TPreset* shown = AddPreset(presets, "Gone", true);
    QString seenName;
    int seenCount = -1;
    const TPreset* seen = nullptr;
    QObject receiver;
    // With receiver as context the connection ends when the test does. Without it the shared
    // notice object would keep a lambda that refers to dead locals.
    QObject::connect(PresetNotices(), &TPresetNotices::PresetRemoved, &receiver, [&](const TPreset* preset) {
        seen = preset;
        seenName = preset->PresetName();
        seenCount = presets.Count();
    });
    DeletePreset(presets, shown);
    // shown has been destroyed by now, so only its address is compared. The count of 2 below means
    // the notice came before the preset was taken out.
    EXPECT_EQ(seen, shown);
    EXPECT_EQ(seenName, QLatin1String("Gone"));
    EXPECT_EQ(seenCount, 2);
    ASSERT_EQ(presets.Count(), 1);
    EXPECT_EQ(presets[0].PresetName(), QLatin1String("Keep"));
    EXPECT_EQ(BuildPresetList(presets).Shown, 0);

    // A preset the collection does not hold is left alone, without a notice.
    seen = nullptr;
    TPreset stranger;
    DeletePreset(presets, &stranger);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(presets.Count(), 1);
}

} // namespace
