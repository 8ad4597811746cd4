/*
 * Times saving and loading of a wide TCustomOptions object against a TMemorySettingsStore, so no
 * settings file takes part in the measurement. TWideOptions supplies the load: 150 published
 * properties, each backed by a public field with its own initial value, while the reading and
 * writing are inherited. Both benchmarks attach the store with SetStore before any ReadOptions or
 * WriteOptions call. One then changes a single field before each save; the other saves from one
 * object and repeatedly loads into a second. The moc include at the end is required because the
 * Q_OBJECT class is defined in this .cpp file.
 */
#include <model/color_utils.h>
#include <model/custom_options.h>
#include <model/settings_store.h>

#include <benchmark/benchmark.h>

#include <QObject>
#include <QString>

namespace {

// A settings object the size of the application options: 150 settings of
// every plain kind, some colours themed.
class TWideOptions : public TCustomOptions {
    Q_OBJECT
    Q_CLASSINFO("Themed", "P004,P014,P024,P034,P044,P054,P064,P074,P084,P094,P104,P114,P124,P134,P144")
    Q_PROPERTY(int P000 MEMBER FP000)
    Q_PROPERTY(bool P001 MEMBER FP001)
    Q_PROPERTY(double P002 MEMBER FP002)
    Q_PROPERTY(QString P003 MEMBER FP003)
    Q_PROPERTY(TColor P004 MEMBER FP004)
    Q_PROPERTY(int P005 MEMBER FP005)
    Q_PROPERTY(bool P006 MEMBER FP006)
    Q_PROPERTY(double P007 MEMBER FP007)
    Q_PROPERTY(QString P008 MEMBER FP008)
    Q_PROPERTY(TColor P009 MEMBER FP009)
    Q_PROPERTY(int P010 MEMBER FP010)
    Q_PROPERTY(bool P011 MEMBER FP011)
    Q_PROPERTY(double P012 MEMBER FP012)
    Q_PROPERTY(QString P013 MEMBER FP013)
    Q_PROPERTY(TColor P014 MEMBER FP014)
    Q_PROPERTY(int P015 MEMBER FP015)
    Q_PROPERTY(bool P016 MEMBER FP016)
    Q_PROPERTY(double P017 MEMBER FP017)
    Q_PROPERTY(QString P018 MEMBER FP018)
    Q_PROPERTY(TColor P019 MEMBER FP019)
    Q_PROPERTY(int P020 MEMBER FP020)
    Q_PROPERTY(bool P021 MEMBER FP021)
    Q_PROPERTY(double P022 MEMBER FP022)
    Q_PROPERTY(QString P023 MEMBER FP023)
    Q_PROPERTY(TColor P024 MEMBER FP024)
    Q_PROPERTY(int P025 MEMBER FP025)
    Q_PROPERTY(bool P026 MEMBER FP026)
    Q_PROPERTY(double P027 MEMBER FP027)
    Q_PROPERTY(QString P028 MEMBER FP028)
    Q_PROPERTY(TColor P029 MEMBER FP029)
    Q_PROPERTY(int P030 MEMBER FP030)
    Q_PROPERTY(bool P031 MEMBER FP031)
    Q_PROPERTY(double P032 MEMBER FP032)
    Q_PROPERTY(QString P033 MEMBER FP033)
    Q_PROPERTY(TColor P034 MEMBER FP034)
    Q_PROPERTY(int P035 MEMBER FP035)
    Q_PROPERTY(bool P036 MEMBER FP036)
    Q_PROPERTY(double P037 MEMBER FP037)
    Q_PROPERTY(QString P038 MEMBER FP038)
    Q_PROPERTY(TColor P039 MEMBER FP039)
    Q_PROPERTY(int P040 MEMBER FP040)
    Q_PROPERTY(bool P041 MEMBER FP041)
    Q_PROPERTY(double P042 MEMBER FP042)
    Q_PROPERTY(QString P043 MEMBER FP043)
    Q_PROPERTY(TColor P044 MEMBER FP044)
    Q_PROPERTY(int P045 MEMBER FP045)
    Q_PROPERTY(bool P046 MEMBER FP046)
    Q_PROPERTY(double P047 MEMBER FP047)
    Q_PROPERTY(QString P048 MEMBER FP048)
    Q_PROPERTY(TColor P049 MEMBER FP049)
    Q_PROPERTY(int P050 MEMBER FP050)
    Q_PROPERTY(bool P051 MEMBER FP051)
    Q_PROPERTY(double P052 MEMBER FP052)
    Q_PROPERTY(QString P053 MEMBER FP053)
    Q_PROPERTY(TColor P054 MEMBER FP054)
    Q_PROPERTY(int P055 MEMBER FP055)
    Q_PROPERTY(bool P056 MEMBER FP056)
    Q_PROPERTY(double P057 MEMBER FP057)
    Q_PROPERTY(QString P058 MEMBER FP058)
    Q_PROPERTY(TColor P059 MEMBER FP059)
    Q_PROPERTY(int P060 MEMBER FP060)
    Q_PROPERTY(bool P061 MEMBER FP061)
    Q_PROPERTY(double P062 MEMBER FP062)
    Q_PROPERTY(QString P063 MEMBER FP063)
    Q_PROPERTY(TColor P064 MEMBER FP064)
    Q_PROPERTY(int P065 MEMBER FP065)
    Q_PROPERTY(bool P066 MEMBER FP066)
    Q_PROPERTY(double P067 MEMBER FP067)
    Q_PROPERTY(QString P068 MEMBER FP068)
    Q_PROPERTY(TColor P069 MEMBER FP069)
    Q_PROPERTY(int P070 MEMBER FP070)
    Q_PROPERTY(bool P071 MEMBER FP071)
    Q_PROPERTY(double P072 MEMBER FP072)
    Q_PROPERTY(QString P073 MEMBER FP073)
    Q_PROPERTY(TColor P074 MEMBER FP074)
    Q_PROPERTY(int P075 MEMBER FP075)
    Q_PROPERTY(bool P076 MEMBER FP076)
    Q_PROPERTY(double P077 MEMBER FP077)
    Q_PROPERTY(QString P078 MEMBER FP078)
    Q_PROPERTY(TColor P079 MEMBER FP079)
    Q_PROPERTY(int P080 MEMBER FP080)
    Q_PROPERTY(bool P081 MEMBER FP081)
    Q_PROPERTY(double P082 MEMBER FP082)
    Q_PROPERTY(QString P083 MEMBER FP083)
    Q_PROPERTY(TColor P084 MEMBER FP084)
    Q_PROPERTY(int P085 MEMBER FP085)
    Q_PROPERTY(bool P086 MEMBER FP086)
    Q_PROPERTY(double P087 MEMBER FP087)
    Q_PROPERTY(QString P088 MEMBER FP088)
    Q_PROPERTY(TColor P089 MEMBER FP089)
    Q_PROPERTY(int P090 MEMBER FP090)
    Q_PROPERTY(bool P091 MEMBER FP091)
    Q_PROPERTY(double P092 MEMBER FP092)
    Q_PROPERTY(QString P093 MEMBER FP093)
    Q_PROPERTY(TColor P094 MEMBER FP094)
    Q_PROPERTY(int P095 MEMBER FP095)
    Q_PROPERTY(bool P096 MEMBER FP096)
    Q_PROPERTY(double P097 MEMBER FP097)
    Q_PROPERTY(QString P098 MEMBER FP098)
    Q_PROPERTY(TColor P099 MEMBER FP099)
    Q_PROPERTY(int P100 MEMBER FP100)
    Q_PROPERTY(bool P101 MEMBER FP101)
    Q_PROPERTY(double P102 MEMBER FP102)
    Q_PROPERTY(QString P103 MEMBER FP103)
    Q_PROPERTY(TColor P104 MEMBER FP104)
    Q_PROPERTY(int P105 MEMBER FP105)
    Q_PROPERTY(bool P106 MEMBER FP106)
    Q_PROPERTY(double P107 MEMBER FP107)
    Q_PROPERTY(QString P108 MEMBER FP108)
    Q_PROPERTY(TColor P109 MEMBER FP109)
    Q_PROPERTY(int P110 MEMBER FP110)
    Q_PROPERTY(bool P111 MEMBER FP111)
    Q_PROPERTY(double P112 MEMBER FP112)
    Q_PROPERTY(QString P113 MEMBER FP113)
    Q_PROPERTY(TColor P114 MEMBER FP114)
    Q_PROPERTY(int P115 MEMBER FP115)
    Q_PROPERTY(bool P116 MEMBER FP116)
    Q_PROPERTY(double P117 MEMBER FP117)
    Q_PROPERTY(QString P118 MEMBER FP118)
    Q_PROPERTY(TColor P119 MEMBER FP119)
    Q_PROPERTY(int P120 MEMBER FP120)
    Q_PROPERTY(bool P121 MEMBER FP121)
    Q_PROPERTY(double P122 MEMBER FP122)
    Q_PROPERTY(QString P123 MEMBER FP123)
    Q_PROPERTY(TColor P124 MEMBER FP124)
    Q_PROPERTY(int P125 MEMBER FP125)
    Q_PROPERTY(bool P126 MEMBER FP126)
    Q_PROPERTY(double P127 MEMBER FP127)
    Q_PROPERTY(QString P128 MEMBER FP128)
    Q_PROPERTY(TColor P129 MEMBER FP129)
    Q_PROPERTY(int P130 MEMBER FP130)
    Q_PROPERTY(bool P131 MEMBER FP131)
    Q_PROPERTY(double P132 MEMBER FP132)
    Q_PROPERTY(QString P133 MEMBER FP133)
    Q_PROPERTY(TColor P134 MEMBER FP134)
    Q_PROPERTY(int P135 MEMBER FP135)
    Q_PROPERTY(bool P136 MEMBER FP136)
    Q_PROPERTY(double P137 MEMBER FP137)
    Q_PROPERTY(QString P138 MEMBER FP138)
    Q_PROPERTY(TColor P139 MEMBER FP139)
    Q_PROPERTY(int P140 MEMBER FP140)
    Q_PROPERTY(bool P141 MEMBER FP141)
    Q_PROPERTY(double P142 MEMBER FP142)
    Q_PROPERTY(QString P143 MEMBER FP143)
    Q_PROPERTY(TColor P144 MEMBER FP144)
    Q_PROPERTY(int P145 MEMBER FP145)
    Q_PROPERTY(bool P146 MEMBER FP146)
    Q_PROPERTY(double P147 MEMBER FP147)
    Q_PROPERTY(QString P148 MEMBER FP148)
    Q_PROPERTY(TColor P149 MEMBER FP149)

public:
    // The cache is updated here and not left to the base constructor: only in this body have the
    // fields below received their initial values, and only now does the virtual metaObject()
    // return this class's property list.
    TWideOptions() : TCustomOptions(QStringLiteral("Common"), QStringLiteral("Settings")) { UpdateOptionsCache(); }

    // The fields repeat in groups of five, chosen by the number modulo 5: 0 is an int, 1 a bool, 2
    // a double, 3 a text and 4 a colour. That gives 30 of each kind. A new field also needs its
    // own Q_PROPERTY line, or the meta-object will not know it.
    int FP000 = 0;
    // Every flag starts as true, so the flags, unlike the other kinds, cannot be told apart by
    // value.
    bool FP001 = true;
    // Doubles hold their number plus a half, which is exact in binary, so comparing a stored value
    // with the field is not disturbed by rounding in the initial value.
    double FP002 = 2.5;
    // Each text contains its own number without leading zeros, so no two text settings start out
    // equal.
    QString FP003 = QStringLiteral("value 3");
    // Colours hold their number in hexadecimal, for example 0x00000E for FP014 and 0x000095 for
    // FP149. Those whose number ends in 4 are named in the Themed list above; those ending in 9
    // are not, so half of the 30 colours are themed.
    TColor FP004 = 0x000004;
    int FP005 = 5;
    bool FP006 = true;
    double FP007 = 7.5;
    QString FP008 = QStringLiteral("value 8");
    // The first of the colours left out of the Themed list.
    TColor FP009 = 0x000009;
    int FP010 = 10;
    bool FP011 = true;
    double FP012 = 12.5;
    QString FP013 = QStringLiteral("value 13");
    TColor FP014 = 0x00000E;
    int FP015 = 15;
    bool FP016 = true;
    double FP017 = 17.5;
    QString FP018 = QStringLiteral("value 18");
    TColor FP019 = 0x000013;
    int FP020 = 20;
    bool FP021 = true;
    double FP022 = 22.5;
    QString FP023 = QStringLiteral("value 23");
    TColor FP024 = 0x000018;
    int FP025 = 25;
    bool FP026 = true;
    double FP027 = 27.5;
    QString FP028 = QStringLiteral("value 28");
    TColor FP029 = 0x00001D;
    int FP030 = 30;
    bool FP031 = true;
    double FP032 = 32.5;
    QString FP033 = QStringLiteral("value 33");
    TColor FP034 = 0x000022;
    int FP035 = 35;
    bool FP036 = true;
    double FP037 = 37.5;
    QString FP038 = QStringLiteral("value 38");
    TColor FP039 = 0x000027;
    int FP040 = 40;
    bool FP041 = true;
    double FP042 = 42.5;
    QString FP043 = QStringLiteral("value 43");
    TColor FP044 = 0x00002C;
    int FP045 = 45;
    bool FP046 = true;
    double FP047 = 47.5;
    QString FP048 = QStringLiteral("value 48");
    TColor FP049 = 0x000031;
    int FP050 = 50;
    bool FP051 = true;
    double FP052 = 52.5;
    QString FP053 = QStringLiteral("value 53");
    TColor FP054 = 0x000036;
    int FP055 = 55;
    bool FP056 = true;
    double FP057 = 57.5;
    QString FP058 = QStringLiteral("value 58");
    TColor FP059 = 0x00003B;
    int FP060 = 60;
    bool FP061 = true;
    double FP062 = 62.5;
    QString FP063 = QStringLiteral("value 63");
    TColor FP064 = 0x000040;
    int FP065 = 65;
    bool FP066 = true;
    double FP067 = 67.5;
    QString FP068 = QStringLiteral("value 68");
    TColor FP069 = 0x000045;
    int FP070 = 70;
    bool FP071 = true;
    double FP072 = 72.5;
    QString FP073 = QStringLiteral("value 73");
    TColor FP074 = 0x00004A;
    // The one setting that BM_WriteOptionsOneChange alters. It starts at 75, and the benchmark
    // replaces that with 1 on its first pass.
    int FP075 = 75;
    bool FP076 = true;
    double FP077 = 77.5;
    QString FP078 = QStringLiteral("value 78");
    TColor FP079 = 0x00004F;
    int FP080 = 80;
    bool FP081 = true;
    double FP082 = 82.5;
    QString FP083 = QStringLiteral("value 83");
    TColor FP084 = 0x000054;
    int FP085 = 85;
    bool FP086 = true;
    double FP087 = 87.5;
    QString FP088 = QStringLiteral("value 88");
    TColor FP089 = 0x000059;
    int FP090 = 90;
    bool FP091 = true;
    double FP092 = 92.5;
    QString FP093 = QStringLiteral("value 93");
    TColor FP094 = 0x00005E;
    int FP095 = 95;
    bool FP096 = true;
    double FP097 = 97.5;
    QString FP098 = QStringLiteral("value 98");
    TColor FP099 = 0x000063;
    int FP100 = 100;
    bool FP101 = true;
    double FP102 = 102.5;
    QString FP103 = QStringLiteral("value 103");
    TColor FP104 = 0x000068;
    int FP105 = 105;
    bool FP106 = true;
    double FP107 = 107.5;
    QString FP108 = QStringLiteral("value 108");
    TColor FP109 = 0x00006D;
    int FP110 = 110;
    bool FP111 = true;
    double FP112 = 112.5;
    QString FP113 = QStringLiteral("value 113");
    TColor FP114 = 0x000072;
    int FP115 = 115;
    bool FP116 = true;
    double FP117 = 117.5;
    QString FP118 = QStringLiteral("value 118");
    TColor FP119 = 0x000077;
    int FP120 = 120;
    bool FP121 = true;
    double FP122 = 122.5;
    QString FP123 = QStringLiteral("value 123");
    TColor FP124 = 0x00007C;
    int FP125 = 125;
    bool FP126 = true;
    double FP127 = 127.5;
    QString FP128 = QStringLiteral("value 128");
    TColor FP129 = 0x000081;
    int FP130 = 130;
    bool FP131 = true;
    double FP132 = 132.5;
    QString FP133 = QStringLiteral("value 133");
    TColor FP134 = 0x000086;
    int FP135 = 135;
    bool FP136 = true;
    double FP137 = 137.5;
    QString FP138 = QStringLiteral("value 138");
    TColor FP139 = 0x00008B;
    int FP140 = 140;
    bool FP141 = true;
    double FP142 = 142.5;
    QString FP143 = QStringLiteral("value 143");
    // The last name in the Themed list, which holds 15 names. Renaming a themed property means
    // editing that string as well, since the compiler does not check it against the properties.
    TColor FP144 = 0x000090;
    int FP145 = 145;
    bool FP146 = true;
    double FP147 = 147.5;
    QString FP148 = QStringLiteral("value 148");
    // Number 149 ends the run that began at 000 without gaps, so there are 150 settings in all.
    TColor FP149 = 0x000095;
};

// Saving after one change: every setting is compared, one is written.
void BM_WriteOptionsOneChange(benchmark::State& state)
{
    // Declared before the options object, so it is destroyed after it and the pointer given to
    // SetStore stays valid for the object's whole life.
    TMemorySettingsStore store;
    TWideOptions options;
    options.SetStore(&store);
    // Serves both as the new value and as the number of passes made, which the check after the
    // loop relies on.
    int stake = 0;
    for (auto _ : state) {
        // Counting up makes the value differ from that of the previous pass every time: 75 becomes
        // 1, then 2, then 3. A constant would leave nothing to save after the first pass.
        options.FP075 = ++stake;
        // The field was assigned directly, without a setter that could announce the change, so it
        // is left to this call to find it among the 150 settings.
        options.WriteOptions();
    }
    // The store must have recorded exactly one change per pass, the first pass included. After
    // 1,000 passes that means 1,000 entries; any extra entry for one of the 149 untouched settings
    // would fail the check. The cast avoids comparing a signed with an unsigned number.
    if (static_cast<int>(store.Changes().size()) != stake)
        state.SkipWithError("one write per change expected");
}
// The recorded changes grow by one on each pass, so the length of that record depends on how many
// iterations the library chooses.
BENCHMARK(BM_WriteOptionsOneChange)->Unit(benchmark::kMicrosecond);

// Reading every setting from a store that holds them all.
void BM_ReadOptions(benchmark::State& state)
{
    // Shared by the two objects below and declared first, so it outlives both.
    TMemorySettingsStore store;
    // Used only to put values into the store; this preparation lies outside the timed loop.
    TWideOptions written;
    written.SetStore(&store);
    // Differs from the initial 0, so the save that follows has a changed value to write.
    written.FP000 = -1;
    written.WriteOptions();
    // A separate object that still has its initial values, with FP000 at 0 where the saving object
    // has -1, so it can only learn of the change through the store.
    TWideOptions options;
    // The store has already been written at this point, so the first timed read finds it in the
    // same state as all the later ones.
    options.SetStore(&store);
    for (auto _ : state)
        options.ReadOptions();
}
// All passes read into the same object, so building the 150 fields and filling the cache in the
// constructor are not part of the time.
BENCHMARK(BM_ReadOptions)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "options_store_bench.moc"
