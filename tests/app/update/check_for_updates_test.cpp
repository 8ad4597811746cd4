/*
 * Drives the update check against a local version service and checks what it requests, shows,
 * stores and returns, where false means that the program must end. A test serves an XML document,
 * lines up the dialogs it expects in a TDialogDriver and then calls the check; the driver's
 * callbacks act on each dialog while the check is still running. Message boxes are recorded and
 * answered by the fixture instead. The stored settings, the cache file and the toss that orders
 * the two addresses outlive a test, so SetUp resets them.
 */
#include <app/update/check_for_updates.h>
#include <app/update/fm_check_for_updates.h>
#include <app/update/fm_new_ver_avail.h>
#include <app/update/ver_info.h>
#include <exchange/endpoints.h>
#include <exchange/http_client.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/rc4.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/text_link_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString UpToDateText = QStringLiteral("Your version (5.14) of Skelvor is up to date!");

// Builds the service's answer for the running version 5.14: its status, the version on offer with
// its change lines, and 5.16 as an earlier release with one fixed change. The arguments go into
// the XML unescaped, so a caller that wants an angle bracket in the text has to pass its entity.
std::string Document(const std::string& latest, const std::string& status = "ACTIVE",
    const std::vector<std::string>& changes = {"Faster ladders"},
    const std::string& updUrl = "https://downloads.example.com/skelvor")
{
    std::string lines;
    for (const std::string& change : changes)
        lines += "<c>" + change + "</c>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<verinfo>"
           "<currversion><vn>5.14</vn><status>"
        + status
        + "</status></currversion>"
          "<latestversion><vn>"
        + latest + "</vn><upd_url>" + updUrl
        + "</upd_url>"
          "<changes>"
        + lines
        + "</changes></latestversion>"
          "<earliestversions><v><vn>5.16</vn><changes><c>Rules "
          "pane</c></changes></v></earliestversions>"
          "</verinfo>";
}

// A hidden button gives the same empty string as a missing one, so a test can ask in one step
// whether the user is offered it.
QString Button(QWidget* form, const char* name)
{
    auto* button = form->findChild<QPushButton*>(QLatin1String(name));
    return button && button->isVisible() ? button->text() : QString();
}

void Click(QWidget* form, const char* name)
{
    // When the button is missing, the ASSERT leaves only this helper; the calling callback goes
    // on.
    auto* button = form->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// The check against the local exchange's version service, with a manual
// clock. The cache and the user's lists are cleared before each test.
class CheckForUpdatesTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        // The download runs on a worker; a shutdown test of this program may
        // have closed the workers before.
        ReopenWorkerThreads();
        // Skipped versions and reminders left by an earlier test would change which dialogs show,
        // and another cache key would make the cache unreadable.
        QSettings settings;
        settings.remove(QLatin1String(UpdateOptionsGroup));
        settings.remove(QLatin1String(VerInfoCacheKeySetting));
        settings.remove(QLatin1String(SupportEmailSetting));
        QFile::remove(VerInfoCacheFileName());
        // A toss of 15 keeps the main address first, so a test that disturbs a single request
        // knows which address meets it.
        SetVerInfoRandom([](int) { return 15; });
        // Starts at the real time, because the age of the cache is measured from the modification
        // time that the file system gives the file.
        Clock.SetNow(QDateTimeToDateTime(QDateTime::currentDateTime()));
    }
    // An empty function takes the fixed toss away again, so that it does not outlast the test.
    void TearDown() override { SetVerInfoRandom({}); }

    void Serve(const std::string& xml) { Double().SetVerInfo("5.14", xml); }
    // Counts only what reached the service, so a check answered from the cache leaves the number
    // as it was.
    size_t Requests() const { return Double().CallsTo("/verinfo/5.14").size(); }

    // Runs the check with every message box recorded and answered OK.
    bool Check(bool manual, TDialogDriver* driver = nullptr)
    {
        const bool result = CheckForUpdates(manual, manual);
        // Pass the driver only when dialogs are lined up in it. A test that expects none keeps its
        // driver to itself and looks at Stray().
        if (driver) {
            EXPECT_TRUE(driver->Finished()) << "a dialog the test expected did not show";
        }
        return result;
    }

    // Has to be declared before ClockScope, which refers to it: members are built in this order
    // and destroyed in reverse, so the scope ends while the clock still exists.
    TManualClock Clock;
    TScopedClock ClockScope {Clock};
    TScopedMessageBoxHandler Boxes {mrOk};
};

TEST_F(CheckForUpdatesTest, TheCurrentActiveVersionStartsSilentlyAndIsUpToDateFromTheMenu)
{
    // With nothing lined up, the driver serves to count dialogs that show unasked.
    TDialogDriver driver;
    EXPECT_TRUE(Check(false));
    EXPECT_TRUE(Boxes.Calls().isEmpty());
    EXPECT_EQ(driver.Stray(), 0);
    ASSERT_EQ(Requests(), 1u);
    EXPECT_EQ(Double().LastCallTo("/verinfo/5.14").Header("Accept"), "text/xml");

    // The answer is the same as before; only the call from the menu reports it in a box.
    EXPECT_TRUE(Check(true));
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Text, UpToDateText);
    EXPECT_EQ(Boxes.Calls()[0].Type, mtInformation);
}

TEST_F(CheckForUpdatesTest, TheCurrentVersionDisabledShowsTheDisabledDialogAndStops)
{
    QSettings().setValue(
        QLatin1String(SupportEmailSetting), QStringLiteral("help@skelvor.example"));
    // The comparison with ACTIVE is exact: an empty status and the lower-case word count as
    // disabled too.
    for (const char* status : {"DISABLED", "", "active"}) {
        SCOPED_TRACE(status);
        // The latest version equals the running one, so there is nothing newer to offer and the
        // plain disabled dialog shows in place of the one for a new version.
        Serve(Document("5.14", status));
        QString shown;
        TDialogDriver driver;
        driver.Then<TCurrVerDisabledForm>([&](TCurrVerDisabledForm* form) {
            shown = form->findChild<QTextBrowser*>(QStringLiteral("JvLinkLabel1"))->toPlainText();
            Click(form, "btnOK");
        });
        EXPECT_FALSE(CheckForUpdates(true, false));
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(
            shown.contains(QStringLiteral("Current version 5.14 of Skelvor has been disabled!")));
        EXPECT_TRUE(shown.contains(QStringLiteral("help@skelvor.example")));
    }
}

TEST_F(CheckForUpdatesTest, TheDisabledDialogsMailLinkWritesToTheSupportAddressOfTheSettings)
{
    TUrlCatcher urls;
    {
        // The spaces and quotes are there to be stripped: the link is found by the bare address,
        // and the mailto address that opens has neither.
        TCurrVerDisabledForm form(QStringLiteral(" \"help@skelvor.example\" "));
        form.show();
        auto* label = form.findChild<QTextBrowser*>(QStringLiteral("JvLinkLabel1"));
        ASSERT_TRUE(ClickLinkText(label, QStringLiteral("help@skelvor.example")));
    }
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_EQ(urls.Opened[0].toString(), QStringLiteral("mailto:help@skelvor.example"));

    // An address that would add recipients or headers is no address: no link.
    for (const char* setting :
        {"", "help@skelvor.example?bcc=all@example.com", "a@b.example,c@d.example"}) {
        QSettings().setValue(QLatin1String(SupportEmailSetting), QString::fromLatin1(setting));
        EXPECT_TRUE(SupportEmailAddress().isEmpty()) << setting;
    }
    // The setting left by the loop is the one with two addresses. SupportEmailAddress() turns it
    // into an empty string, and for that the dialog makes no mail link.
    TCurrVerDisabledForm form(SupportEmailAddress());
    const QString text = form.findChild<QTextBrowser*>(QStringLiteral("JvLinkLabel1"))->toHtml();
    EXPECT_FALSE(text.contains(QStringLiteral("mailto:")));
}

TEST_F(CheckForUpdatesTest, ASkippedVersionIsOfferedOnlyFromTheMenuWithoutRemindOrSkip)
{
    Serve(Document("5.20"));
    AddSkippedVersion(QStringLiteral("5.20"));
    TDialogDriver quiet;
    // At the start a skipped version goes unmentioned, although the service offers it.
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(quiet.Stray(), 0);

    // These begin as "?" so that an empty string afterwards means a dialog without the button, and
    // not a callback that never ran.
    QString remind = QStringLiteral("?"), skip = QStringLiteral("?"), heading;
    TDialogDriver driver;
    driver.Then<TNewVerAvailForm>([&](TNewVerAvailForm* form) {
        remind = Button(form, "btnRemindLater");
        skip = Button(form, "btnSkipThisVer");
        heading = form->findChild<QLabel*>(QStringLiteral("lbNewVersion"))->text();
        Click(form, "btnCancel");
    });
    EXPECT_TRUE(Check(true, &driver));
    EXPECT_TRUE(remind.isEmpty());
    EXPECT_TRUE(skip.isEmpty());
    EXPECT_EQ(heading, QStringLiteral("There is a new version (5.20) of Skelvor available!"));
}

TEST_F(CheckForUpdatesTest, RemindMeLaterWaitsMoreThanThreeDays)
{
    Serve(Document("5.20"));
    TDialogDriver first;
    first.Then<TNewVerAvailForm>([](TNewVerAvailForm* form) { Click(form, "btnRemindLater"); });
    EXPECT_TRUE(Check(false, &first));
    // The origin is stored as the version, an equals sign and the clock's time to the second; the
    // two later checks measure from it.
    const QString stored
        = QSettings().value(QStringLiteral("Common/Options/ReminderOrigin")).toString();
    EXPECT_EQ(stored,
        QStringLiteral("5.20=")
            + DateTimeToQDateTime(Clock.Now()).toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss")));

    // Times count in days, so this is two days after the origin and nothing may show.
    Clock.SetNow(Clock.Now() + 2.0);
    TDialogDriver twoDays;
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(twoDays.Stray(), 0);

    // Now four days have passed since the origin, which is more than three, so the offer comes
    // back.
    Clock.SetNow(Clock.Now() + 2.0);
    TDialogDriver fourDays;
    fourDays.Then<TNewVerAvailForm>([](TNewVerAvailForm* form) { Click(form, "btnSkipThisVer"); });
    EXPECT_TRUE(Check(false, &fourDays));
    // Skipping is stored at once, so a later start would stay silent about 5.20.
    EXPECT_TRUE(IsVersionSkipped(QStringLiteral("5.20")));
}

TEST_F(CheckForUpdatesTest, ADisabledVersionWithANewerOneEndsTheProgramWhateverTheAnswer)
{
    Serve(Document("5.20", "DISABLED"));
    TUrlCatcher urls;
    // One answer opens the download page and the other declines it; the check returns false for
    // both, because 5.14 itself may no longer run.
    for (const char* answer : {"btnDownload", "btnCancel"}) {
        SCOPED_TRACE(answer);
        QString heading, remind = QStringLiteral("?");
        TDialogDriver driver;
        driver.Then<TNewVerAvailForm>([&](TNewVerAvailForm* form) {
            heading = form->findChild<QLabel*>(QStringLiteral("lbNewVersion"))->text();
            remind = Button(form, "btnRemindLater");
            Click(form, answer);
        });
        EXPECT_FALSE(Check(false, &driver));
        EXPECT_EQ(heading,
            QStringLiteral("Current outdated version (5.14) of Skelvor has been disabled!!"));
        // A disabled version cannot be put off, so the dialog has no button for a reminder.
        EXPECT_TRUE(remind.isEmpty());
    }
    // Two dialogs but one address: only the download button opened the page.
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_EQ(urls.Opened[0].toString(), QStringLiteral("https://downloads.example.com/skelvor"));
}

TEST_F(CheckForUpdatesTest, ADownloadPageThatIsNotHttpsIsNotOpenedAndTheProgramGoesOn)
{
    Serve(Document("5.20", "ACTIVE", {"x"}, "file:///usr/bin/xterm"));
    TUrlCatcher urls;
    TDialogDriver driver;
    driver.Then<TNewVerAvailForm>([](TNewVerAvailForm* form) {
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnDownload"))));
    });
    // The version is still ACTIVE and the page was refused, so the check returns true. The next
    // test meets the same refusal with DISABLED and gets false.
    EXPECT_TRUE(Check(false, &driver)) << "no download started, so the program must not end";
    EXPECT_TRUE(urls.Opened.isEmpty());
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Type, mtError);
    // The message quotes the address, so the user learns what was not opened.
    EXPECT_EQ(Boxes.Calls()[0].Text,
        QStringLiteral("The address \"file:///usr/bin/xterm\" was not opened: only secure (https) web pages are opened."));
}

TEST_F(CheckForUpdatesTest, ARefusedDownloadOfADisabledVersionStillEndsTheProgram)
{
    // Plain http is refused just like a file address; only the status differs in its effect on the
    // result.
    Serve(Document("5.20", "DISABLED", {"x"}, "http://downloads.example.com/skelvor"));
    TUrlCatcher urls;
    TDialogDriver driver;
    driver.Then<TNewVerAvailForm>([](TNewVerAvailForm* form) {
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnDownload"))));
    });
    EXPECT_FALSE(Check(false, &driver));
    EXPECT_TRUE(urls.Opened.isEmpty());
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_TRUE(Boxes.Calls()[0].Text.contains(QStringLiteral("http://downloads.example.com/skelvor")));
}

TEST_F(CheckForUpdatesTest, AnswersThatNeverOfferAVersion)
{
    // The first document has a version that is not a number. The second offers 9.99, but under a
    // root element other than verinfo, so the number must not be believed.
    const std::string cases[] = {
        Document("abc"),
        "<?xml version=\"1.0\"?><other><latestversion><vn>9.99</vn></latestversion></other>",
    };
    for (const std::string& xml : cases) {
        // Removed so that a cached first answer cannot hide the second document.
        QFile::remove(VerInfoCacheFileName());
        Serve(xml);
        TDialogDriver driver;
        EXPECT_TRUE(Check(false));
        EXPECT_EQ(driver.Stray(), 0);
        EXPECT_TRUE(Boxes.Calls().isEmpty());
    }
}

TEST_F(CheckForUpdatesTest, AMalformedReminderLetsTheProgramGoOn)
{
    Serve(Document("5.20"));
    // This has the 19 characters of a stored time such as 2026-03-04_05:06:07, with letters in
    // place of digits, so it passes as long enough and fails only in the conversion.
    QSettings().setValue(QStringLiteral("Common/Options/ReminderOrigin"),
        QStringLiteral("5.20=20xx-ab-cd_ef:gh:ij"));
    TDialogDriver driver;
    // The check survives the conversion error and offers nothing, while IsReminderDue, called
    // directly below, lets it out.
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(driver.Stray(), 0);
    EXPECT_THROW(IsReminderDue(QStringLiteral("5.20")), EConvertError);
    // A value too short to read counts as long ago.
    QSettings().setValue(
        QStringLiteral("Common/Options/ReminderOrigin"), QStringLiteral("5.20=2026"));
    EXPECT_TRUE(IsReminderDue(QStringLiteral("5.20")));
}

TEST_F(CheckForUpdatesTest, AFreshCacheIsUsedWithoutARequestAndAStaleOneIsNot)
{
    EXPECT_TRUE(Check(false));
    ASSERT_EQ(Requests(), 1u);
    // The times below are set from the file's own date, since that is what the check compares with
    // the clock.
    const TDateTime written = QDateTimeToDateTime(QFileInfo(VerInfoCacheFileName()).lastModified());

    // Times are fractions of a day: 11.0 / 24 is eleven hours, which is still fresh, while the
    // thirteen hours tried at the end are too old.
    Clock.SetNow(written + 11.0 / 24);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(Requests(), 1u);

    // Dated ahead of now (the clock was put back): still fresh.
    Clock.SetNow(written - 1.0);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(Requests(), 1u);

    // The count rises to 2 only here, so the checks before it were all answered from the file.
    Clock.SetNow(written + 13.0 / 24);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(CheckForUpdatesTest, TheMenuNeverReadsTheCacheButRewritesIt)
{
    // The cache offers 5.20 while the service still gives its default answer, so a dialog would
    // betray that the cache was read.
    ASSERT_TRUE(WriteVerInfoCache(QString::fromStdString(Document("5.20"))));
    TDialogDriver driver;
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(driver.Stray(), 0);
    EXPECT_EQ(Requests(), 1u);
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Text, UpToDateText);
    QString cached;
    ASSERT_TRUE(ReadVerInfoCache(cached));
    // The planted text has been replaced by the service's answer, which comes back without white
    // space at its ends.
    EXPECT_EQ(cached, QString::fromStdString(TExchangeDouble::DefaultVerInfo()).trimmed());
}

TEST_F(CheckForUpdatesTest, ADamagedOrForeignCacheLeadsToADownload)
{
    const QByteArray plain = QByteArray::fromStdString(Document("5.14"));
    // Nonsense, a document enciphered under another key, and a plain one. RC4 has no check of its
    // own: a wrong key gives other bytes and no error, and deciphering plain text garbles it, so
    // the reader has to judge the result.
    const QByteArray contents[] = {
        QByteArray("\x01\x02 not a cache at all", 20), RC4CryptAnsiStr(plain, "another-key"),
        plain, // never enciphered
    };
    for (const QByteArray& content : contents) {
        QFile file(VerInfoCacheFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the read, so that the bytes are in the file and not in a buffer.
        file.close();
        QString text;
        EXPECT_FALSE(ReadVerInfoCache(text));
        // Counts from zero on each pass, so that the one request below belongs to this content.
        Double().ClearCalls();
        EXPECT_TRUE(Check(false));
        EXPECT_EQ(Requests(), 1u);
    }
}

TEST_F(CheckForUpdatesTest, TheCacheKeepsEveryCharacterAndItsKeyIsASetting)
{
    // The letters outside ASCII would show a loss in any step between text, bytes and file.
    const QString text
        = QStringLiteral("<?xml version=\"1.0\"?><verinfo><latestversion><changes><c>Malmö, Köln, "
                         "Zürich</c></changes></latestversion></verinfo>");
    ASSERT_TRUE(WriteVerInfoCache(text));
    QFile file(VerInfoCacheFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_EQ(stored.indexOf("<?xml"), -1) << "the cache is enciphered";
    // The same function deciphers, because RC4 under one key undoes itself, and the bytes beneath
    // are UTF-8.
    EXPECT_EQ(QString::fromUtf8(RC4CryptAnsiStr(stored, VerInfoCacheKeyDefault)), text);
    QString read;
    ASSERT_TRUE(ReadVerInfoCache(read));
    EXPECT_EQ(read, text);
    EXPECT_EQ(ParseVerInfo(read)->LatestVerChanges.Item(0).ChangeInfo,
        QStringLiteral("Malmö, Köln, Zürich"));

    // Another key in the settings: the old file reads as damaged.
    QSettings().setValue(QLatin1String(VerInfoCacheKeySetting), QStringLiteral("Zz9Yy8Xx7Ww"));
    EXPECT_FALSE(ReadVerInfoCache(read));
    EXPECT_EQ(QString::fromLatin1(VerInfoCacheKeyDefault).size(), 11);
    // The name carries the version without its point: 5.14 becomes 514.
    EXPECT_TRUE(VerInfoCacheFileName().endsWith(QStringLiteral("/cache_vi_514.dat")));
}

TEST_F(CheckForUpdatesTest, AHangingFirstAddressGivesWayToTheFallbackAfterFiveSeconds)
{
    // The 6.5 s outlast the first address's limit. The delay holds for one request only, so the
    // fallback answers promptly, and as both addresses lead to the same local exchange, it counts
    // two requests.
    Double().InjectFault("/verinfo/5.14", TDoubleFault::Delay(6500).Once());
    QElapsedTimer elapsed;
    elapsed.start();
    TDialogDriver driver;
    EXPECT_TRUE(Check(true));
    // The 100 ms allow for a timer that fires a little early.
    EXPECT_GE(elapsed.elapsed(), TCheckForUpdatesForm::TimeoutMs - 100);
    EXPECT_EQ(Requests(), 2u);
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Text, UpToDateText);
}

TEST_F(CheckForUpdatesTest, TheFallbackGetsTwiceTheTime)
{
    // Both answers come after 3 s: the first address, allowed 2 s, fails;
    // the second, allowed 4 s, answers.
    TDoubleFault slow = TDoubleFault::Delay(3000);
    // Each delayed answer uses up one of these, so two cover both addresses.
    slow.Times = 2;
    Double().InjectFault("/verinfo/5.14", slow);
    const QStringList urls = VerInfoUrls();
    // With one address only there would be no fallback, and the delayed answer could not arrive
    // within 2 s.
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(DownloadVerInfo(urls, 2000).startsWith(QStringLiteral("<?xml")));
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(CheckForUpdatesTest, BothAddressesFailingIsSilentAtStartAndAnErrorFromTheMenu)
{
    // Without Once() the fault stays, so both addresses fail in the silent check and again in the
    // one from the menu.
    Double().InjectFault("/verinfo/5.14", TDoubleFault::HttpStatus(503, "busy", "text/plain"));
    TDialogDriver driver;
    EXPECT_TRUE(Check(false));
    EXPECT_TRUE(Boxes.Calls().isEmpty());
    EXPECT_EQ(Requests(), 2u);

    EXPECT_TRUE(Check(true));
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Type, mtError);
    // The user is told the status that the server gave.
    EXPECT_TRUE(Boxes.Calls()[0].Text.contains(QStringLiteral("503")))
        << Boxes.Calls()[0].Text.toStdString();
    // A failed download must leave no file behind, or the next start could take it for an answer.
    EXPECT_FALSE(QFileInfo::exists(VerInfoCacheFileName()));
}

TEST_F(CheckForUpdatesTest, AnUntrustedCertificateFailsWithoutAnUncheckedRetry)
{
    // A second exchange, whose certificate comes from an issuer that the CA file configured below
    // does not vouch for.
    TExchangeDouble untrusted(TDoubleCertificate::UntrustedIssuer);
    untrusted.Start();
    const QString base = QString::fromStdString(untrusted.BaseUrl());
    Endpoints().Apply(
        {{QStringLiteral("VersionInfo"), base}, {QStringLiteral("VersionInfoFallback"), base},
            {QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile())}});
    EXPECT_TRUE(Check(true));
    untrusted.Stop();
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Type, mtError);
    // No request got through: the connection failed at the certificate, and no attempt without the
    // check followed.
    EXPECT_EQ(untrusted.CallCount(), 0u);
}

TEST_F(CheckForUpdatesTest, WithoutAnAddressTheProgramGoesOnSilently)
{
    // An empty map leaves both addresses unset. There is then nothing to ask and no failure to
    // report, so even the menu stays silent.
    Endpoints().Apply({});
    EXPECT_TRUE(VerInfoUrls().isEmpty());
    QString text;
    EXPECT_FALSE(GetVerInfoText(true, text));
    TDialogDriver driver;
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(driver.Stray(), 0);
    EXPECT_TRUE(Boxes.Calls().isEmpty());
}

TEST_F(CheckForUpdatesTest, TheTwoAddressesAreSwappedOnHalfOfTheTosses)
{
    Endpoints().Apply({{QStringLiteral("VersionInfo"), QStringLiteral("https://one.example")},
        {QStringLiteral("VersionInfoFallback"), QStringLiteral("https://two.example:8443")}});
    int bound = 0;
    SetVerInfoRandom([&](int b) {
        bound = b;
        return 10;
    });
    // The values 9 and 10 are the two sides of the middle: with a bound of 20, a toss of 10 keeps
    // the main address first and 9 puts the fallback first.
    EXPECT_EQ(VerInfoUrls(),
        QStringList({QStringLiteral("https://one.example/verinfo/5.14"),
            QStringLiteral("https://two.example:8443/verinfo/5.14")}));
    EXPECT_EQ(bound, 20);
    SetVerInfoRandom([](int) { return 9; });
    EXPECT_EQ(VerInfoUrls(),
        QStringList({QStringLiteral("https://two.example:8443/verinfo/5.14"),
            QStringLiteral("https://one.example/verinfo/5.14")}));
    // One address alone is used alone.
    Endpoints().Apply(
        {{QStringLiteral("VersionInfoFallback"), QStringLiteral("https://two.example")}});
    EXPECT_EQ(VerInfoUrls(), QStringList({QStringLiteral("https://two.example/verinfo/5.14")}));
}

TEST_F(CheckForUpdatesTest, SkippedVersionsStaySortedAndUniqueWhateverTheCase)
{
    // 5.2b and 5.2B count as one version and the first spelling stays; the repeated 5.16 is
    // dropped as well.
    for (const char* version : {"5.20", "5.16", "5.2b", "5.2B", "5.16"})
        AddSkippedVersion(QString::fromLatin1(version));
    // The list is sorted as text, so 5.20 comes before 5.2b because the digit 0 sorts before the
    // letter b.
    EXPECT_EQ(QSettings().value(QStringLiteral("Common/Options/SkippedVersions")).toString(),
        QStringLiteral("5.16;5.20;5.2b"));
    EXPECT_TRUE(IsVersionSkipped(QStringLiteral("5.2B")));
    // Entries match as a whole: neither 5.20 nor 5.2b makes 5.2 a skipped version.
    EXPECT_FALSE(IsVersionSkipped(QStringLiteral("5.2")));

    Clock.SetNow(EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
    SetReminderOrigin(QStringLiteral("5.30"));
    SetReminderOrigin(QStringLiteral("5.20"));
    Clock.SetNow(EncodeDateTime(2026, 3, 9, 15, 16, 17, 0));
    // A second origin for 5.30 replaces the first and does not add an entry.
    SetReminderOrigin(QStringLiteral("5.30"));
    EXPECT_EQ(QSettings().value(QStringLiteral("Common/Options/ReminderOrigin")).toString(),
        QStringLiteral("5.20=2026-03-04_05:06:07;5.30=2026-03-09_15:16:17"));
    // By now the origin of 5.20 is more than five days old and due, that of 5.30 has just been set
    // and is not, and 5.40 has none, which counts as due.
    EXPECT_TRUE(IsReminderDue(QStringLiteral("5.20")));
    EXPECT_FALSE(IsReminderDue(QStringLiteral("5.30")));
    EXPECT_TRUE(IsReminderDue(QStringLiteral("5.40")));
}

TEST_F(CheckForUpdatesTest, ChangeLinesAreTextAndOnlyHttpsLinksOpen)
{
    // The first line carries escaped brackets, which have to show as characters and not turn the x
    // bold.
    Serve(Document("5.20", "ACTIVE",
        {"&lt;b&gt;x&lt;/b&gt;", "Notes at https://skelvor.example/notes",
            "Old notes at file:///etc/passwd"}));
    TUrlCatcher urls;
    QString text;
    bool clickedHttps = false, clickedFile = false;
    TDialogDriver driver;
    driver.Then<TNewVerAvailForm>([&](TNewVerAvailForm* form) {
        auto* changes = form->findChild<QTextBrowser*>(QStringLiteral("RichEdit1"));
        text = changes->toPlainText();
        clickedHttps = ClickLinkText(changes, QStringLiteral("https://skelvor.example/notes"));
        // Both addresses are links that can be clicked, but only the https one reaches the
        // catcher; this one ends in the error box.
        clickedFile = ClickLinkText(changes, QStringLiteral("file:///etc/passwd"));
        Click(form, "btnCancel");
    });
    EXPECT_TRUE(Check(true, &driver));
    EXPECT_TRUE(text.contains(QStringLiteral("<b>x</b>"))) << text.toStdString();
    // Each heading compares a version with the one before it: 5.20 with 5.16 from the earlier
    // versions, then 5.16 with the running 5.14.
    EXPECT_TRUE(text.contains(QStringLiteral("What's new in Skelvor 5.20 vs 5.16?")));
    EXPECT_TRUE(text.contains(QStringLiteral("What's new in Skelvor 5.16 vs 5.14?")));
    EXPECT_TRUE(clickedHttps);
    EXPECT_TRUE(clickedFile);
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_EQ(urls.Opened[0].toString(), QStringLiteral("https://skelvor.example/notes"));
    ASSERT_EQ(Boxes.Calls().size(), 1);
    EXPECT_EQ(Boxes.Calls()[0].Type, mtError);
}

TEST_F(CheckForUpdatesTest, TheSoftwareUpdateWindowCannotBeClosedByTheUser)
{
    // The 2.5 s keep the window up long enough to act on it and stay below the limit of the first
    // address, so the download still succeeds.
    Double().InjectFault("/verinfo/5.14", TDoubleFault::Delay(2500).Once());
    bool stillOpen = false;
    TDialogDriver driver;
    driver.Then<TCheckForUpdatesForm>([&](TCheckForUpdatesForm* form) {
        // Closing and Escape are both tried while the download is running; the window has to stay
        // until the answer arrives.
        form->close();
        QTest::keyClick(form, Qt::Key_Escape);
        stillOpen = form->isVisible();
    });
    QString text;
    EXPECT_TRUE(GetVerInfoText(true, text));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
}

TEST_F(CheckForUpdatesTest, ACompressedAnswerIsRead)
{
    Double().InjectFault("/verinfo/5.14", TDoubleFault::Compressed("gzip"));
    const QString text = DownloadVerInfo(VerInfoUrls());
    // Compared in full, so the answer must have been unpacked before it was turned into text.
    EXPECT_EQ(text, QString::fromStdString(TExchangeDouble::DefaultVerInfo()));
}
