#pragma once

#include <model/app_shortcuts.h>
#include <model/color_utils.h>
#include <model/custom_options.h>
#include <model/settings_store.h>

#include <QObject>
#include <QString>

// A plain enumeration, as the trading types are: Qt knows nothing of it.
enum TTestSide { tsBack, tsLay, tsBoth };

// Settings of every kind the store handles, and a few it leaves alone.
class TTestOptions : public TCustomOptions {
    Q_OBJECT
    Q_CLASSINFO("Themed", "GridColor,TextColor")
    Q_CLASSINFO("ThemedDkHybrid", "PanelColor")
    Q_CLASSINFO("EnumerationCounts", "Side=3")
    Q_PROPERTY(bool Confirm MEMBER FConfirm)
    Q_PROPERTY(int Stake MEMBER FStake)
    Q_PROPERTY(TColor GridColor MEMBER FGridColor)
    Q_PROPERTY(TColor TextColor MEMBER FTextColor)
    Q_PROPERTY(TColor PanelColor MEMBER FPanelColor)
    Q_PROPERTY(TTestSide Side MEMBER FSide)
    Q_PROPERTY(double Offset MEMBER FOffset)
    Q_PROPERTY(QString Title MEMBER FTitle)
    Q_PROPERTY(TAppShortcuts* AppShortcuts READ AppShortcuts WRITE SetAppShortcuts)
    Q_PROPERTY(int Transient MEMBER FTransient STORED false)
    Q_PROPERTY(qint64 Big MEMBER FBig)

public:
    static constexpr int DefaultStake = 2;
    static constexpr TColor DefaultGridColor = clWhite;
    static constexpr TColor DefaultTextColor = clBlack;
    static constexpr TColor DefaultPanelColor = clSilver;
    static constexpr double DefaultOffset = 1.5;

    explicit TTestOptions(const QString& key = QStringLiteral("Common"),
                          const QString& section = QStringLiteral("Settings"));

    TAppShortcuts* AppShortcuts() { return &FAppShortcuts; }
    void SetAppShortcuts(TAppShortcuts* value) { FAppShortcuts.Assign(*value); }

    bool FConfirm = true;
    int FStake = DefaultStake;
    TColor FGridColor = DefaultGridColor;
    TColor FTextColor = DefaultTextColor;
    TColor FPanelColor = DefaultPanelColor;
    TTestSide FSide = tsLay;
    double FOffset = DefaultOffset;
    QString FTitle = QStringLiteral("Skelvor");
    TAppShortcuts FAppShortcuts;
    int FTransient = 0;
    qint64 FBig = 0;
};

// A subclass adding settings of its own, themed ones among them.
class TTestChildOptions : public TTestOptions {
    Q_OBJECT
    Q_CLASSINFO("Themed", "LossColor")
    Q_CLASSINFO("EnumerationCounts", "ChildSide=2")
    Q_PROPERTY(TColor LossColor MEMBER FLossColor)
    Q_PROPERTY(TTestSide ChildSide MEMBER FChildSide)

public:
    TTestChildOptions();

    TColor FLossColor = clRed;
    TTestSide FChildSide = tsBack;
};

// An enumeration property whose count nobody declared.
class TUncountedOptions : public TCustomOptions {
    Q_OBJECT
    Q_PROPERTY(TTestSide Side MEMBER FSide)

public:
    TUncountedOptions() : TCustomOptions(QString(), QString()) {}

    TTestSide FSide = tsBack;
};

// Sets the dark-theme and hybrid-style tests for the life of the object.
class TScopedTheme {
public:
    TScopedTheme(bool dark, bool hybrid);
    ~TScopedTheme();
    TScopedTheme(const TScopedTheme&) = delete;
    TScopedTheme& operator=(const TScopedTheme&) = delete;
};
