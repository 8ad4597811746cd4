/*
 * Checks an options object against a settings store, in memory or in a file: defaults, bounds,
 * migration of older keys, enciphered texts, and the saving of changed values without disturbing
 * others. The fixture joins one memory store to options objects made by Fresh, which hold defaults
 * until ReadOptions is called; a second object over the same store then shows what was really
 * saved. The last tests put two copies over one settings file, first within one process, then as
 * child processes that run this same test program and are led step by step through their input and
 * output.
 */
#include <model/app_options.h>
#include <model/option_cipher.h>
#include <model/rc4.h>
#include <model/secret_store.h>
#include <model/settings_file.h>
#include <model/settings_store.h>

#include "options_fixture.h"

#include <tests/support/fake_secret_store.h>
#include <tests/support/thread_sanitizer.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "option_rows_fixture.h"

namespace {

// The expected defaults, one row for each published property. A new, renamed or removed property
// needs its row changed here, because the table test compares both sets of names. The string rows
// carry a bare file name, to which the test adds the sound directory. The zeros in the font and
// shortcut rows are placeholders: those two types are checked by hand after the loop.
const TDefaultRow OptionRows[] = {
    {"ManualConfirm", "bool", 1, 1},
    {"ManualSmartBets", "bool", 1, 1},
    {"ManualTrading", "bool", 0, 0},
    {"ManualSwap", "bool", 0, 0},
    {"ManualOffset", "int", 1, 1},
    {"LockOffset", "bool", 1, 1},
    {"ManualTimeInterval", "double", 3.0, 3.0},
    {"StopLoss", "bool", 0, 0},
    {"Safety", "int", 2, 2},
    {"AutoSLSmartBets", "bool", 0, 0},
    {"TrailingSL", "bool", 0, 0},
    {"PlaceStopAt", "int", 5, 5},
    {"FillOrKill", "bool", 0, 0},
    {"FillOrKillDelay", "int", 10, 10},
    {"RepeatOnSuccess", "bool", 0, 0},
    {"RepeatCount", "int", 1, 1},
    {"BackStakeIsProfit", "bool", 0, 0},
    {"ConfirmGreeningUp", "bool", 1, 1},
    {"PlaceBetsConsecutively", "bool", 1, 1},
    {"ConsecutivelyOption", "TTradeConsecutively", 2, 2},
    {"GreeningUpPrice", "TGreeningUpPrice", 0, 0},
    {"PendingOffsetBetFailAction", "TFailAction", 0, 0},
    {"PendingOffsetRetryPeriod", "int", 10, 10},
    {"ShowSingleBetDlgPriceData", "bool", 1, 1},
    {"ShowDualBetDlgPriceData", "bool", 1, 1},
    {"ShowStopLossDlgPriceData", "bool", 0, 0},
    {"SLSmartBets", "bool", 1, 1},
    {"SPOddsLimit", "bool", 1, 1},
    {"MultiBetLiveOdds", "bool", 0, 0},
    {"MultiBetOdds", "double", 1000.0, 1000.0},
    {"MultiBetStake", "double", 0.0, 0.0},
    {"MultiBetLayOdds", "double", 1.01, 1.01},
    {"MultiBetLayStake", "double", 0.0, 0.0},
    {"DutchingType", "TDutchingType", 1, 1},
    {"RequiredProfit", "double", 2.0, 2.0},
    {"StakeAvailable", "double", 100.0, 100.0},
    {"VarProfStakeAvail", "double", 100.0, 100.0},
    {"AutoRatio", "bool", 1, 1},
    {"LayDutchingType", "TLayDutchingType", 1, 1},
    {"LayDutchingRequiredProfit", "double", 2.0, 2.0},
    {"LayDutchingMaxLiability", "double", 100.0, 100.0},
    {"LayDutchingVarProfMaxLiab", "double", 100.0, 100.0},
    {"LayDutchingAutoRatio", "bool", 1, 1},
    {"DutchingLiveOdds", "bool", 0, 0},
    {"GreeningUpAutoStake", "bool", 1, 1},
    {"GreeningUpLiveOdds", "bool", 0, 0},
    {"GreenUpAllLiveOdds", "bool", 1, 1},
    {"GreenUpAllCancelAllBets", "bool", 1, 1},
    {"GreenUpCancelSelectionBets", "bool", 1, 1},
    {"AdvGreenUpEnabled", "bool", 0, 0},
    {"AdvGreenUpRatio", "int", 50, 50},
    {"DisableGreeningUpBtn", "bool", 1, 1},
    {"GreeningUpBtnDisableType", "TGreeningUpBtnDisableType", 1, 1},
    {"GreenUpIgnoreImpossibleOutcomes", "bool", 1, 1},
    {"GreenUpMinBackOddsOfImpossibleOutcome", "double", 1000.0, 1000.0},
    {"GreenUpUseLiveScores", "bool", 1, 1},
    {"SmallGraphColor", "TColor", 0xF0A0A0, 0xF0A0A0},
    {"SmallGraphInPlayColor", "TColor", 0xF04040, 0xF04040},
    {"DisplayFavPos", "bool", 1, 1},
    {"PosCount", "int", 3, 3},
    {"ManualShowJointCoFavs", "bool", 1, 1},
    {"ShowUsername", "bool", 1, 1},
    {"BalanceVisible", "bool", 1, 1},
    {"ShowNETBtn", "bool", 1, 1},
    {"NotesFont", "TFontSpec", 0, 0},
    {"PlaySoundBeforeEventStart", "bool", 1, 1},
    {"BeforeTimeValue", "int", 1, 1},
    {"BeforeTimeKind", "DurationTypes::TDuration", 2, 2},
    {"SoundKind1", "TSoundKind", 1, 1},
    {"SoundFn1", "QString", 0, 0, "1_min.wav"},
    {"PlaySoundOnInPlay", "bool", 1, 1},
    {"SoundKind2", "TSoundKind", 1, 1},
    {"SoundFn2", "QString", 0, 0, "inplay.wav"},
    {"PlaySoundOnSuspended", "bool", 0, 0},
    {"SoundKind3", "TSoundKind", 1, 1},
    {"SoundFn3", "QString", 0, 0, "suspended.wav"},
    {"PlaySoundOnPartiallyMatched", "bool", 0, 0},
    {"SoundKind4", "TSoundKind", 1, 1},
    {"SoundFn4", "QString", 0, 0, "partially_matched_short.wav"},
    {"PlaySoundOnFullyMatched", "bool", 0, 0},
    {"SoundKind5", "TSoundKind", 1, 1},
    {"SoundFn5", "QString", 0, 0, "fully_matched_short.wav"},
    {"LoginType", "TLoginType", 1, 1},
    {"LoginDomainNew", "TLoginDomain", 0, 0},
    {"DefaultSimMode", "bool", 0, 0},
    {"BFAPIType", "TBFAPIType", 0, 0},
    {"APIDataReqThreshold", "int", 18, 18},
    {"RefreshBalance", "bool", 0, 0},
    {"RefreshBalanceRate", "int", 60, 60},
    {"BetErrorDisplay", "TBetErrorDisplay", 0, 0},
    {"ErrorRetainTime", "int", 5, 5},
    {"CreateLog", "bool", 1, 1},
    {"DeleteOldLogs", "bool", 1, 1},
    {"MaxLogAge", "int", 30, 30},
    {"SortMyMarkets", "bool", 1, 1},
    {"RestorePath", "bool", 1, 1},
    {"MWLAlwaysOnTop", "bool", 1, 1},
    {"MarketSelectorAlwaysOnTop", "bool", 0, 0},
    {"StrategyEditorAlwaysOnTop", "bool", 1, 1},
    {"MWLIndependent", "bool", 0, 0},
    {"MWLStartRefreshingMarketIdx", "int", 0, 0},
    {"MWLStopRefreshingMarketIdx", "int", 0, 0},
    {"VideoSize", "TVideoSize", 1, 1},
    {"VideoIndependent", "bool", 0, 0},
    {"VideoAlwaysOnTop", "bool", 1, 1},
    {"ShowInheritedVars", "bool", 0, 0},
    {"Stake1", "double", 2.0, 2.0},
    {"Stake2", "double", 5.0, 5.0},
    {"Stake3", "double", 10.0, 10.0},
    {"Stake4", "double", 20.0, 20.0},
    {"Stake5", "double", 50.0, 50.0},
    {"Stake6", "double", 100.0, 100.0},
    {"Stake7", "double", 200.0, 200.0},
    {"Stake8", "double", 500.0, 500.0},
    {"Stake9", "double", 1000.0, 1000.0},
    {"Stake10", "double", 2000.0, 2000.0},
    {"WoMType", "TWoMType", 0, 0},
    {"ShowRaceTimer", "bool", 1, 1},
    {"RaceTimerSmooth", "bool", 1, 1},
    {"RaceTimerDisplay", "TRaceTimerKind", 2, 2},
    {"HRaceTime5f", "int", 60, 60},
    {"HRaceTime6f", "int", 73, 73},
    {"HRaceTime7f", "int", 88, 88},
    {"HRaceTime1m", "int", 101, 101},
    {"HRaceTime1m1f", "int", 117, 117},
    {"HRaceTime1m2f", "int", 131, 131},
    {"HRaceTime1m3f", "int", 145, 145},
    {"HRaceTime1m4f", "int", 160, 160},
    {"HRaceTime1m5f", "int", 176, 176},
    {"HRaceTime1m6f", "int", 193, 193},
    {"HRaceTime1m7f", "int", 215, 215},
    {"HRaceTime2m", "int", 237, 237},
    {"HRaceTime2m1f", "int", 255, 255},
    {"HRaceTime2m2f", "int", 273, 273},
    {"HRaceTime2m3f", "int", 286, 286},
    {"HRaceTime2m4f", "int", 308, 308},
    {"HRaceTime2m5f", "int", 328, 328},
    {"HRaceTime2m6f", "int", 340, 340},
    {"HRaceTime2m7f", "int", 356, 356},
    {"HRaceTime3m", "int", 376, 376},
    {"HRaceTime3m1f", "int", 391, 391},
    {"HRaceTime3m2f", "int", 407, 407},
    {"HRaceTime3m3f", "int", 425, 425},
    {"HRaceTime3m4f", "int", 448, 448},
    {"HRaceTime3m5f", "int", 466, 466},
    {"HRaceTime3m6f", "int", 483, 483},
    {"HRaceTime3m7f", "int", 498, 498},
    {"HRaceTime4m", "int", 516, 516},
    {"AppShortcuts", "TAppShortcuts*", 0, 0},
};

// Turns a property value into a number that can be compared with the table. Enumerations are read
// from their raw bytes, so the result does not depend on a conversion being registered for each
// enumeration type.
double NumberOf(const QVariant& value)
{
    if (value.metaType().flags().testFlag(QMetaType::IsEnumeration)) {
        // Starts at zero because an enumeration may be narrower than eight bytes and the copy
        // fills just its own size. With a four-byte value of 2 on a little-endian machine, the low
        // half becomes 2, the upper half stays 0, and the result is 2.0.
        qint64 bits = 0;
        std::memcpy(&bits, value.constData(), static_cast<std::size_t>(value.metaType().sizeOf()));
        return static_cast<double>(bits);
    }
    return value.toDouble();
}

struct TOptionsTest : ::testing::Test {
    // Declared before Options on purpose: members are built in this order and destroyed in
    // reverse, so the store exists before Fresh takes its address and outlives the object that
    // points to it.
    TMemorySettingsStore Store;
    std::unique_ptr<TOptions> Options = Fresh();

    // Makes a further options object over the same store, as if the program had been started
    // again. Nothing is read here, so a test must call ReadOptions itself to see stored values.
    std::unique_ptr<TOptions> Fresh()
    {
        auto options = std::make_unique<TOptions>(QStringLiteral("Common"), QStringLiteral("Settings"));
        options->SetStore(&Store);
        return options;
    }
    void Set(const char* key, const QVariant& value) { Store.SetValue(QLatin1String(key), value); }
    QVariant Get(const char* key) const { return Store.Value(QLatin1String(key)); }
};

// Installs a secret store for one scope. The setting is shared by the whole process, so the
// destructor puts back an empty pointer even when an ASSERT leaves the test early; otherwise later
// tests that expect no secret store would find this one.
struct TScopedSecretStore {
    explicit TScopedSecretStore(std::shared_ptr<ISecretStore> store) { SetSecretStore(std::move(store)); }
    ~TScopedSecretStore() { SetSecretStore({}); }
};

}  // namespace

TEST(AppOptionsTable, EveryPublishedOptionHasItsDefaultAndThereAreNoOthers)
{
    // No store is attached and nothing is read, so the values seen below are those the constructor
    // gives.
    TOptions options{QString(), QString()};
    const QMetaObject* meta = options.metaObject();
    QSet<QString> listed;
    for (const TDefaultRow& row : OptionRows) {
        SCOPED_TRACE(row.Name);
        listed.insert(QLatin1String(row.Name));
        const int index = meta->indexOfProperty(row.Name);
        // Ends the test at the first unknown name, since the property taken from a negative index
        // would be invalid and the checks after it would say nothing useful.
        ASSERT_GE(index, 0);
        const QMetaProperty property = meta->property(index);
        // Colours are plain integers to the meta-object.
        EXPECT_STREQ(property.typeName(), std::strcmp(row.Type, "TColor") == 0 ? "int" : row.Type);
        // Reads through the meta-object, not the getter, so the check also covers the link between
        // the published property and its value.
        const QVariant value = property.read(&options);
        if (std::strcmp(row.Type, "QString") == 0) {
            EXPECT_EQ(value.toString(),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/Sound/") + QLatin1String(row.Text));
        } else if (std::strcmp(row.Type, "TFontSpec") != 0 && std::strcmp(row.Type, "TAppShortcuts*") != 0) {
            EXPECT_DOUBLE_EQ(NumberOf(value), row.Light);
        }
    }
    // Starts after the properties inherited from TCustomOptions and its bases, leaving those
    // TOptions adds itself.
    QSet<QString> published;
    for (int i = TCustomOptions::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        published.insert(QLatin1String(meta->property(i).name()));
    // Equal sets rule out both a property without a row and a row without a property. A row
    // entered twice would vanish in the set, so the comparison does not notice duplicates.
    EXPECT_EQ(published, listed);
    // A fixed count makes adding or removing an option a deliberate step: the number has to be
    // changed along with the table.
    EXPECT_EQ(published.size(), 149);
    EXPECT_EQ(options.AppShortcuts()->Count(), 28);
    EXPECT_EQ(options.NotesFont().Name, QStringLiteral("Tahoma"));
    EXPECT_EQ(options.NotesFont().Size, 10);
    EXPECT_EQ(options.NotesFont().Color, clBlack);
    // The first and last shortcut keys agree with the count above: 1001 to 1028 is 28 keys.
    // Inserting a shortcut in the middle would shift the last key and show up here.
    EXPECT_EQ(options.SC_CancelAll()->Key(), 1001);
    EXPECT_EQ(options.SC_OpenMarketSelector()->Key(), 1028);
}

// Numbers outside their range are moved to the nearest bound on reading: 5 becomes 10, 25 becomes
// 20 and 0.1 becomes 0.2. An enumeration value that does not exist has no nearest bound to go to
// and ends as ltNative.
TEST_F(TOptionsTest, StoredValuesOutOfBoundsAreHeldToThem)
{
    Set("Common/Settings/RefreshBalanceRate", 5);
    Set("Common/Settings/APIDataReqThreshold", 25);
    Set("Common/Settings/ManualTimeInterval", 0.1);
    Set("Common/Settings/LoginType", 7);
    Options->ReadOptions();
    EXPECT_EQ(Options->RefreshBalanceRate(), 10);
    EXPECT_EQ(Options->APIDataReqThreshold(), 20);
    EXPECT_DOUBLE_EQ(Options->ManualTimeInterval(), 0.2);
    EXPECT_EQ(Options->LoginType(), ltNative);

    // The setter keeps to its range too, without a store being involved: 0 is raised to 1, 12 is
    // lowered to 9 and 5 passes unchanged. The first element spells out std::pair so that the
    // element type of the list can be deduced.
    for (const auto& [set, held] : {std::pair{0, 1}, {12, 9}, {5, 5}}) {
        Options->SetPosCount(set);
        EXPECT_EQ(Options->PosCount(), held);
    }
}

// An older LoginDomain number is translated on reading: 1 gives ldRO, 2 and 3 both give ldSE, and
// 0 as well as the unknown 9 give ldCOM. The translated value counts as unchanged, so a save
// leaves the new key absent until the user picks a domain.
TEST_F(TOptionsTest, OlderLoginDomainIsMigratedAndNotWrittenUntilChanged)
{
    struct TCase {
        int Old;
        TLoginDomain Expected;
    };
    for (const TCase& c : {TCase{1, ldRO}, {2, ldSE}, {0, ldCOM}, {3, ldSE}, {9, ldCOM}}) {
        SCOPED_TRACE(c.Old);
        // Assigning to Store empties it but keeps its address, so the pointer held by the options
        // object stays valid. A fresh options object is needed as well, or a domain from the
        // previous case could carry over.
        Store = TMemorySettingsStore();
        Set("Common/Settings/LoginDomain", c.Old);
        Options = Fresh();
        Options->ReadOptions();
        EXPECT_EQ(Options->LoginDomainNew(), c.Expected);
        Options->WriteOptions();
        EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Settings/LoginDomainNew")));
    }
    // The last case left ldCOM, so ldAU is a real change and must now reach the store under the
    // new key.
    Options->SetLoginDomainNew(ldAU);
    Options->WriteOptions();
    EXPECT_EQ(Get("Common/Settings/LoginDomainNew").toInt(), ldAU);
}

// The older flag decides only while the newer key is missing: true alone gives bpIP. Once
// BetPersistence holds 2 the result is bpSP, although the flag is still in the store.
TEST_F(TOptionsTest, BetPersistenceFollowsTheOlderKeepBetsFlag)
{
    Set("Common/Settings/UseKeepBets", true);
    Options->ReadOptions();
    EXPECT_EQ(Options->BetPersistence(), bpIP);

    Set("Common/Settings/BetPersistence", 2);
    Options = Fresh();
    Options->ReadOptions();
    EXPECT_EQ(Options->BetPersistence(), bpSP);
}

TEST_F(TOptionsTest, SpecialValuesAreReadBackAndWrittenOnlyWhenChanged)
{
    Options->SetBackStake(4.5);
    Options->SetLayStake(7.25);
    Options->SetLayStakeIsLiability(true);
    Options->SetRememberUsername(true);
    TFontSpec font;
    font.Name = QStringLiteral("Courier New");
    font.Size = 12;
    font.Style = fsBold;
    font.Color = clRed;
    Options->SetNotesFont(font);
    Options->WriteOptions();

    // Reads through a second object, because the first would return its own values even if nothing
    // had been stored.
    auto again = Fresh();
    again->ReadOptions();
    EXPECT_DOUBLE_EQ(again->BackStake(), 4.5);
    EXPECT_DOUBLE_EQ(again->LayStake(), 7.25);
    EXPECT_TRUE(again->LayStakeIsLiability());
    EXPECT_TRUE(again->RememberUsername());
    EXPECT_EQ(again->NotesFont(), font);

    // Another running copy may have changed them since: what this one did
    // not change stays as the file holds it.
    Store.ClearChanges();
    // Nothing was set since reading, so the save must not touch these keys at all. Writing the
    // same values again would already fail the test, since it could overwrite a newer value from
    // another copy.
    again->WriteOptions();
    EXPECT_TRUE(Store.Changes().empty());

    // One changed value means one written key. LayStake is stored under ManualLayStake, so the key
    // cannot be derived from the property name; the list comparison also fails if BackStake or the
    // font is written along with it.
    again->SetLayStake(2);
    again->WriteOptions();
    EXPECT_EQ(Store.WrittenKeys(), QStringList{QStringLiteral("Common/Settings/ManualLayStake")});
}

TEST_F(TOptionsTest, AFailingStepIsSkippedAndTheRestIsRead)
{
    // A font colour that cannot be read fails its step only.
    Set("Common/Settings/NotesFont", QStringLiteral("Arial,9,0,NoSuchColour"));
    Set("Common/Settings/ManualBackStake", 3.0);
    Set("Common/Settings/Stake1", 7.0);
    Options->ReadOptions();
    // The name Arial could be read, yet the font keeps its default name: a font is taken over
    // whole or not at all. The stakes, which have nothing to do with the font, must still arrive.
    EXPECT_EQ(Options->NotesFont().Name, QStringLiteral("Tahoma"));
    EXPECT_DOUBLE_EQ(Options->BackStake(), 3.0);
    EXPECT_DOUBLE_EQ(Options->Stake1(), 7.0);
}

TEST_F(TOptionsTest, OlderShortcutsAreReadOnlyWithoutTheCollection)
{
    // An older shortcut stored under a key of its own, with no collection beside it. It has to be
    // picked up on reading.
    Set("Common/Settings/SC_AmendBet", 0x4000 | 'E');
    Options->ReadOptions();
    EXPECT_EQ(Options->SC_AmendBet()->Shortcut(), 0x4000 | 'E');

    Options->WriteOptions();
    // After the first save the shortcut is changed and saved again. The next read must give 0x71;
    // if an older single key could still win over the collection, the user's change would be lost
    // at every start.
    Options->SC_AmendBet()->SetShortcut(0x71);
    Options->WriteOptions();
    auto again = Fresh();
    again->ReadOptions();
    EXPECT_EQ(again->SC_AmendBet()->Shortcut(), 0x71);
}

// UserName, BackStake, BetPersistence and TelegramBotToken are not in the table of published
// properties, so a copy that walks the meta-object alone would miss them. Stake3 stands for the
// published ones. The source has no store, so the values can come only from the object itself.
TEST_F(TOptionsTest, AssignCopiesThePublicValuesToo)
{
    TOptions source{QString(), QString()};
    source.SetUserName(QStringLiteral("bob"));
    source.SetBackStake(3);
    source.SetBetPersistence(bpSP);
    source.SetTelegramBotToken(QStringLiteral("123:abc"));
    source.SetStake3(11);
    Options->Assign(source);
    EXPECT_EQ(Options->UserName(), QStringLiteral("bob"));
    EXPECT_DOUBLE_EQ(Options->BackStake(), 3);
    EXPECT_EQ(Options->BetPersistence(), bpSP);
    EXPECT_EQ(Options->TelegramBotToken(), QStringLiteral("123:abc"));
    EXPECT_DOUBLE_EQ(Options->Stake3(), 11);
}

TEST(OptionCipher, TheStandardAes256VectorHolds)
{
    // The AES-256 example vector of the standard.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
    // Sixteen bytes in give exactly sixteen out, so the function adds no padding block of its own.
    EXPECT_EQ(AesEcbEncrypt(plain, key), cipher);
    EXPECT_EQ(AesEcbDecrypt(cipher, key), plain);
    // Half the key, 16 bytes, must be refused with an exception and not quietly used as a shorter
    // AES key.
    EXPECT_THROW(AesEcbEncrypt(plain, key.left(16)), ECipherError);
}

TEST_F(TOptionsTest, AShortUserNameIsOneBlockThatOpenSslDeciphers)
{
    Options->SetUserName(QStringLiteral("abc"));
    Options->WriteOptions();
    const QByteArray stored = Get("Common/Options/UserNameNew2").toByteArray();
    // Three letters fill one whole AES block. The check also protects the code below, which reads
    // 16 bytes from this array.
    ASSERT_EQ(stored.size(), 16);

    // Straight through OpenSSL with the built-in key.
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // OpenSSL may write up to the input length plus one block while deciphering, here 16 + 16
    // bytes, hence 32.
    unsigned char out[32] = {};
    int written = 0;
    int last = 0;
    ASSERT_EQ(EVP_DecryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                                 reinterpret_cast<const unsigned char*>(UserNameCipherKeyDefault), nullptr), 1);
    // The text is filled up with zero bytes, not with the padding OpenSSL expects by default. Left
    // on, the final step would take the zeros for damaged padding and report a failure.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_DecryptUpdate(context, out, &written, reinterpret_cast<const unsigned char*>(stored.constData()), 16);
    EVP_DecryptFinal_ex(context, out + written, &last);
    EVP_CIPHER_CTX_free(context);
    // With padding off the bytes come out whole, so the two counts together must be the full 16.
    ASSERT_EQ(written + last, 16);
    // The expected block is "abc" followed by 13 zero bytes, which fixes the stored format and not
    // just a round trip through the program's own functions.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 16), QByteArray("abc", 3) + QByteArray(13, '\0'));

    auto again = Fresh();
    again->ReadOptions();
    EXPECT_EQ(again->UserName(), QStringLiteral("abc"));

    // An empty name removes the key; it does not store a block of zeros or an empty value.
    again->SetUserName(QString());
    again->WriteOptions();
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/UserNameNew2")));
}

TEST_F(TOptionsTest, TheOlderUserNameIsReadAndMovesToTheNewFormOnWriting)
{
    // "Zoë" in Windows-1252, enciphered the older way.
    const QByteArray plain("Zo\xEB\x80", 4);
    // The fourth byte, 0x80, is the euro sign in Windows-1252 but a control character in Latin-1,
    // so the expected name tells the two code pages apart. The cipher works on these four bytes,
    // not on UTF-8.
    const QByteArray old = RC4CryptAnsiStr(plain, QByteArray(LegacyUserNameKeyDefault));
    // Latin-1 maps each byte to the character of the same number, so arbitrary cipher bytes
    // survive being kept as a string.
    Set("Common/Options/UserNameNew", QString::fromLatin1(old));
    Set("Common/Options/Password", QStringLiteral("x"));
    Options->ReadOptions();
    EXPECT_EQ(Options->UserName(), QString::fromUtf8("Zo\u00EB\u20AC"));

    // The name was not changed through a setter, yet this save moves it, unlike the migrated login
    // domain. Both older keys, the password included, must be gone, and the read that follows can
    // find the name only in its new form.
    Options->WriteOptions();
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/UserNameNew")));
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/Password")));
    auto again = Fresh();
    again->ReadOptions();
    EXPECT_EQ(again->UserName(), QString::fromUtf8("Zo\u00EB\u20AC"));
}

TEST_F(TOptionsTest, CipherTextOfNoWholeBlockReadsAsEmptyAndAWrongKeyIsIgnored)
{
    // Fifteen bytes are one short of an AES block, so they cannot be deciphered. Reading must give
    // an empty name and not throw.
    Set("Common/Options/UserNameNew2", QByteArray(15, 'x'));
    Options->ReadOptions();
    EXPECT_TRUE(Options->UserName().isEmpty());

    // A key setting of the wrong length falls back to the built-in key.
    Set("Common/Settings/UserNameCipherKey", QStringLiteral("short"));
    // The key setting has five characters where 32 bytes are needed. Deciphering with the built-in
    // key proves that the bad setting was passed over and the name was still saved.
    Options->SetUserName(QStringLiteral("ann"));
    Options->WriteOptions();
    EXPECT_EQ(DecipherOptionText(Get("Common/Options/UserNameNew2").toByteArray(), QByteArray(UserNameCipherKeyDefault)),
              QStringLiteral("ann"));

    // A key of the right length is used.
    const QByteArray own(32, 'k');
    Set("Common/Settings/UserNameCipherKey", QString::fromLatin1(own));
    // Neither the name nor the options object has been touched since the last save; only the key
    // in the store is new. The save must therefore look the key up again and encipher the name
    // anew, or the next start would decipher the old bytes with the wrong key.
    Options->WriteOptions();
    EXPECT_EQ(DecipherOptionText(Get("Common/Options/UserNameNew2").toByteArray(), own), QStringLiteral("ann"));
    auto again = Fresh();
    again->ReadOptions();
    EXPECT_EQ(again->UserName(), QStringLiteral("ann"));
}

// Relies on no secret store being installed. The token then goes through the same text cipher as
// the user name but with a key of its own, and an empty token removes the setting.
TEST_F(TOptionsTest, WithoutASecretStoreTheTokenIsAnEncipheredSetting)
{
    Options->SetTelegramBotToken(QStringLiteral("12345:token"));
    Options->WriteOptions();
    const QByteArray stored = Get("Common/Options/TelegramBotToken").toByteArray();
    EXPECT_EQ(DecipherOptionText(stored, QByteArray(TelegramTokenCipherKeyDefault)), QStringLiteral("12345:token"));
    auto again = Fresh();
    again->ReadOptions();
    EXPECT_EQ(again->TelegramBotToken(), QStringLiteral("12345:token"));
    again->SetTelegramBotToken(QString());
    again->WriteOptions();
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/TelegramBotToken")));
}

TEST_F(TOptionsTest, WithASecretStoreTheTokenLivesThereAndASettingMovesIn)
{
    // A token written before the store existed.
    Options->SetTelegramBotToken(QStringLiteral("old:token"));
    Options->WriteOptions();
    ASSERT_TRUE(Store.Contains(QStringLiteral("Common/Options/TelegramBotToken")));

    // The pointer is shared, so the test can still look into Secrets after handing the store over.
    auto secrets = std::make_shared<TFakeSecretStore>();
    TScopedSecretStore installed(secrets);
    auto again = Fresh();
    // Reading alone performs the move: no save follows before the checks. The token has to be in
    // the secret store and its enciphered setting gone, so that it is not kept in two places.
    again->ReadOptions();
    EXPECT_EQ(again->TelegramBotToken(), QStringLiteral("old:token"));
    EXPECT_EQ(secrets->Secrets[QStringLiteral("TelegramBotToken")], QStringLiteral("old:token"));
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/TelegramBotToken")));

    // A changed token goes straight to the secret store. The setting must not come back, and a
    // third object has to find the new token without it.
    again->SetTelegramBotToken(QStringLiteral("new:token"));
    again->WriteOptions();
    EXPECT_EQ(secrets->Secrets[QStringLiteral("TelegramBotToken")], QStringLiteral("new:token"));
    EXPECT_FALSE(Store.Contains(QStringLiteral("Common/Options/TelegramBotToken")));
    auto third = Fresh();
    third->ReadOptions();
    EXPECT_EQ(third->TelegramBotToken(), QStringLiteral("new:token"));

    // Clearing the token deletes the entry; an entry with an empty text would fail the check.
    third->SetTelegramBotToken(QString());
    third->WriteOptions();
    EXPECT_TRUE(secrets->Secrets.empty());
}

// The worker calls getters while this thread sets, reads and saves. Numbers, strings, a font and
// enumerations are mixed because a string or font torn by a concurrent write would do more harm
// than a number. The store itself is used by this thread alone.
TEST_F(TOptionsTest, AWorkerReadsWhileTheUserInterfaceThreadWrites)
{
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread worker([&] {
        // Collecting the results gives the getters a use, and the check at the end shows that the
        // loop really ran.
        double sum = 0;
        while (!stop.load()) {
            sum += Options->ManualTimeInterval() + Options->Stake1() + Options->BeforeTimeValue();
            sum += Options->SoundFn1().size() + Options->UserName().size() + Options->NotesFont().Size;
            sum += int(Options->WoMType()) + int(Options->PendingOffsetBetFailAction());
            reads.fetch_add(1);
        }
        EXPECT_GT(sum, 0);
    });
    for (int i = 0; i < 200; ++i) {
        Options->SetManualTimeInterval(1 + i);
        Options->SetStake1(i);
        Options->SetSoundFn1(QStringLiteral("/tmp/%1.wav").arg(i));
        Options->SetUserName(QStringLiteral("user%1").arg(i));
        // Stake2 is put into the store behind the object's back, so each ReadOptions has a new
        // value to take in while the worker is reading.
        Set("Common/Settings/Stake2", i);
        Options->ReadOptions();
        Options->WriteOptions();
    }
    // The 200 rounds may be over before the worker has even started. Stopping then would leave its
    // sum at 0 and fail its check, so this waits for one finished pass.
    while (reads.load() == 0)
        std::this_thread::yield();
    stop = true;
    worker.join();
    // The last round stored 199. The worker has been joined, so nothing else touches the options
    // now.
    EXPECT_DOUBLE_EQ(Options->Stake2(), 199);
}

namespace {

// True when the owner may read and write and neither the group nor others have a right of their
// own. The owner's execute bit and the rights Qt reports for the current user are left out of
// account.
bool OwnerOnly(const QString& fileName)
{
    const QFileDevice::Permissions permissions = QFile::permissions(fileName);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner)
           && (permissions & others) == 0;
}

}  // namespace

TEST(AppOptionsFile, TheSettingsFileIsPrivateAfterASave)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Skelvor.ini"));
    // The directory is new, so the file does not exist yet. The check that follows requires this
    // call to create it with the narrow rights, before any setting is written.
    RestrictSettingsFile(fileName);
    EXPECT_TRUE(OwnerOnly(fileName));
    {
        // The inner block destroys the options and the store before the rights are checked again,
        // so a write made as late as destruction is covered too. A save that replaced the file
        // with one of ordinary rights would be caught here.
        TQtSettingsStore store(fileName);
        TOptions options(QStringLiteral("Common"), QStringLiteral("Settings"));
        options.SetStore(&store);
        options.SetStake1(99);
        options.WriteOptions();
    }
    EXPECT_TRUE(OwnerOnly(fileName));

    // An existing file open to others is tightened.
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    RestrictSettingsFile(fileName);
    EXPECT_TRUE(OwnerOnly(fileName));
}

namespace {

// One change a running copy makes to its options.
struct TCopyChange {
    // Looked up by FindCopyChange, and passed to the child process through its environment.
    const char* Name;
    void (*Apply)(TOptions&);
    // Asked of another options object, read from the file afterwards, so it must depend on stored
    // values alone.
    bool (*Holds)(const TOptions&);
};

// CopyPairs refers to these entries by position, so new ones belong at the end. A change must
// differ from the default to prove anything: Stake1 goes from 2 to 3, the font size from 10 to 14
// and ConfirmGreeningUp from true to false.
const TCopyChange CopyChanges[] = {
    {"BackStake", [](TOptions& o) { o.SetBackStake(12); }, [](const TOptions& o) { return o.BackStake() == 12; }},
    {"Stake1", [](TOptions& o) { o.SetStake1(3); }, [](const TOptions& o) { return o.Stake1() == 3; }},
    {"LayStakeIsLiability", [](TOptions& o) { o.SetLayStakeIsLiability(true); },
     [](const TOptions& o) { return o.LayStakeIsLiability(); }},
    {"NotesFont",
     [](TOptions& o) {
         // Starts from the font already held, so that the size is the only part altered.
         TFontSpec font = o.NotesFont();
         font.Size = 14;
         o.SetNotesFont(font);
     },
     [](const TOptions& o) { return o.NotesFont().Size == 14; }},
    {"ConfirmGreeningUp", [](TOptions& o) { o.SetConfirmGreeningUp(false); },
     [](const TOptions& o) { return !o.ConfirmGreeningUp(); }},
};

// Gives a pointer into the static table, or null for an unknown name, which the child process
// checks before using it.
const TCopyChange* FindCopyChange(const QString& name)
{
    for (const TCopyChange& change : CopyChanges)
        if (name == QLatin1String(change.Name))
            return &change;
    return nullptr;
}

// Reads at once, as a copy does when it starts, so the object knows the file as it was at that
// moment. It keeps the address of the store, so the caller must declare the store first.
std::unique_ptr<TOptions> OptionsOver(ISettingsStore& store)
{
    auto options = std::make_unique<TOptions>(QStringLiteral("Common"), QStringLiteral("Settings"));
    options->SetStore(&store);
    options->ReadOptions();
    return options;
}

// The pairs of changes two copies make: a special value beside a published
// option, two special values, two published options.
const std::pair<int, int> CopyPairs[] = {{0, 1}, {2, 0}, {1, 4}, {3, 2}};

}  // namespace

// Two copies of the program over one settings file: each saves its change at
// once and saves again when it closes; whichever closes last, both changes
// stay.
TEST(AppOptionsCopies, EachCopyKeepsTheOthersChangeWhicheverClosesLast)
{
    // Each pair runs in both closing orders, with a new directory per run so that no value is left
    // from the one before. The pair {1, 4}, for example, sets Stake1 to 3 in one copy and
    // ConfirmGreeningUp to false in the other.
    for (const auto& [first, second] : CopyPairs) {
        for (const bool firstClosesFirst : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 and %2, %3 closing first")
                             .arg(QLatin1String(CopyChanges[first].Name), QLatin1String(CopyChanges[second].Name),
                                  QLatin1String(firstClosesFirst ? "the first" : "the second"))
                             .toStdString());
            QTemporaryDir dir;
            const QString fileName = dir.filePath(QStringLiteral("Skelvor.ini"));
            TQtSettingsStore storeA(fileName);
            TQtSettingsStore storeB(fileName);
            // Both copies read before either writes; the test rests on this. For the pair {0, 1},
            // b still holds the old BackStake when a saves 12, so if b wrote all it knows, its
            // save of Stake1 would put the old stake back.
            const auto a = OptionsOver(storeA);
            const auto b = OptionsOver(storeB);
            CopyChanges[first].Apply(*a);
            a->WriteOptions();
            CopyChanges[second].Apply(*b);
            b->WriteOptions();
            (firstClosesFirst ? a : b)->WriteOptions();
            (firstClosesFirst ? b : a)->WriteOptions();

            // Judged through a third store and object, since a and b each hold an outdated view of
            // the other's change.
            TQtSettingsStore storeC(fileName);
            const auto after = OptionsOver(storeC);
            EXPECT_TRUE(CopyChanges[first].Holds(*after));
            EXPECT_TRUE(CopyChanges[second].Holds(*after));
        }
    }
}

// The copy of the test above that runs in a process of its own: it reads the
// settings file named by SKELVOR_COPY_SETTINGS and says "read"; on a line of
// its input it makes the change named by SKELVOR_COPY_CHANGE, saves and says
// "saved"; on the next it saves once more, as the program does when it
// closes, and says "closed". Disabled: only AppOptionsCopies starts it.
TEST(DISABLED_AppOptionsCopyProcess, RunsOneCopy)
{
    const QString fileName = qEnvironmentVariable("SKELVOR_COPY_SETTINGS");
    const TCopyChange* change = FindCopyChange(qEnvironmentVariable("SKELVOR_COPY_CHANGE"));
    // Stops a run that was started by hand with disabled tests switched on, where neither variable
    // is set.
    ASSERT_FALSE(fileName.isEmpty());
    ASSERT_NE(change, nullptr);
    TQtSettingsStore store(fileName);
    const auto options = OptionsOver(store);
    std::printf("read\n");
    // Output into a pipe is held back in a buffer. Without the flush the parent would wait for a
    // word that has been printed but not sent.
    std::fflush(stdout);
    // Room for "change" or "close" with the line end. The content is not looked at: the arrival of
    // a line is the signal.
    char line[16];
    // End of input means the parent has gone or given up. The test then ends without saying
    // "saved", which the parent would notice by the missing word.
    if (!std::fgets(line, sizeof line, stdin))
        return;
    change->Apply(*options);
    options->WriteOptions();
    std::printf("saved\n");
    std::fflush(stdout);
    if (!std::fgets(line, sizeof line, stdin))
        return;
    // Nothing has changed since the last save, but the other copy may have saved meanwhile. This
    // is the write that could undo its change.
    options->WriteOptions();
    std::printf("closed\n");
    std::fflush(stdout);
}

namespace {

// A copy of the options in a process of its own (see RunsOneCopy).
class TOptionsCopyProcess {
public:
    TOptionsCopyProcess(const QString& fileName, const char* change)
    {
        // Extends the parent's environment instead of replacing it, so the child still finds its
        // libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SKELVOR_COPY_SETTINGS"), fileName);
        environment.insert(QStringLiteral("SKELVOR_COPY_CHANGE"), QLatin1String(change));
        FProcess.setProcessEnvironment(environment);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same program, limited to one test. Both arguments are needed: the filter
        // selects the test, and the other switch allows a disabled one to run. Starting does not
        // wait, so a failed start shows up when Said("read") returns false.
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=DISABLED_AppOptionsCopyProcess.RunsOneCopy")});
    }
    // Reached with the child still running when an ASSERT ends the test early. It would otherwise
    // go on waiting for input.
    ~TOptionsCopyProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(60000);
        }
    }
    TOptionsCopyProcess(const TOptionsCopyProcess&) = delete;
    TOptionsCopyProcess& operator=(const TOptionsCopyProcess&) = delete;

    // Whether the copy said `word` within a generous time.
    bool Said(const char* word)
    {
        // Searches everything received so far, because a word may arrive in pieces and the test
        // framework prints its own lines into the same stream. The limit of 60 seconds applies to
        // each wait for more output; a child that has ended also makes the wait fail.
        while (!FOutput.contains(word)) {
            if (!FProcess.waitForReadyRead(60000))
                return false;
            FOutput += FProcess.readAllStandardOutput();
        }
        return true;
    }
    bool Change()
    {
        // Returning only after "saved" means the child's save is complete, which fixes the order
        // of the two copies' saves.
        FProcess.write("change\n");
        return Said("saved");
    }
    bool Close()
    {
        FProcess.write("close\n");
        // No more input follows, so the child meets the end of its input if it should try to read
        // again.
        FProcess.closeWriteChannel();
        // The word shows that the last save was made, and the exit code 0 that the child's own
        // assertions held. Waiting for the exit keeps the second copy from closing while the first
        // is still finishing.
        return Said("closed") && FProcess.waitForFinished(60000) && FProcess.exitCode() == 0;
    }

private:
    QProcess FProcess;
    // Grows with each read and is never emptied, so a word once received is found again at once.
    // Each step therefore needs a word of its own.
    QByteArray FOutput;
};

}  // namespace

// Repeats the check above with nothing shared between the copies but the file, so state held in
// memory by one process cannot hide a lost change.
TEST(AppOptionsCopies, TwoProcessesKeepBothChangesWhicheverClosesLast)
{
#if defined(SKELVOR_THREAD_SANITIZER)
    GTEST_SKIP() << "starts a program: not under ThreadSanitizer";
#endif
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "the first closing first" : "the second closing first");
        // Declared before the two processes, so they are ended first and the directory is removed
        // after them.
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("Skelvor.ini"));
        TOptionsCopyProcess a(fileName, "BackStake");
        ASSERT_TRUE(a.Said("read"));
        TOptionsCopyProcess b(fileName, "Stake1");
        // Both children must have read the file before the first change is made; otherwise b would
        // start out knowing a's value and the test would prove nothing.
        ASSERT_TRUE(b.Said("read"));
        ASSERT_TRUE(a.Change());
        ASSERT_TRUE(b.Change());
        ASSERT_TRUE((firstClosesFirst ? a : b).Close());
        ASSERT_TRUE((firstClosesFirst ? b : a).Close());

        // Read by the parent once both children have exited, so 12 and 3 can come only from the
        // file.
        TQtSettingsStore store(fileName);
        const auto after = OptionsOver(store);
        EXPECT_DOUBLE_EQ(after->BackStake(), 12);
        EXPECT_DOUBLE_EQ(after->Stake1(), 3);
    }
}
