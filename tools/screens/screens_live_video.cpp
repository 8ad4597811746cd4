/*
 * Shows the live video window playing from a local exchange double. VideoWindow starts the double
 * on first use, points the endpoints and the session at it, sets the video options and only then
 * starts the form. It waits by processing events, because the page could not load while this
 * thread was blocked.
 */
#include "screens.h"

#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/app_options.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/ui/support/web_engine_sanitizer.h>
#include <ui/charts/fm_bf_video_edge.h>
#include <ui/login/web_engine_setup.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>

#include <memory>

namespace {

// The local exchange's player page stands in for the exchange's: it lays the
// player out at the size asked for and names the market it plays.
TExchangeDouble& LocalExchange()
{
    // Runs once, so the builds for both looks share one server. The flags go into the environment
    // first, because the web engine reads them when it starts.
    static const std::unique_ptr<TExchangeDouble> exchange = [] {
        qputenv(ChromiumFlagsVariable, ChromiumFlagsWithoutSandbox(qgetenv(ChromiumFlagsVariable)));
        PreloadTrustedCertificates();
        auto started = std::make_unique<TExchangeDouble>();
        started->Start();
        return started;
    }();
    return *exchange;
}

void RunEventsFor(int milliseconds)
{
    // Each pass handles events for at most 20 ms, so a steady stream of them cannot hold the loop
    // far beyond the deadline.
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QWidget* VideoWindow()
{
    TExchangeDouble& exchange = LocalExchange();
    const QString service = QString::fromStdString(exchange.ServiceUrl(TExchangeDouble::LiveVideoService));
    // The addresses must be in place before Start, and they come from the running server, which is
    // why it is started first.
    Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(exchange.BaseUrl())},
                       {QStringLiteral("LiveVideo"), service},
                       {QStringLiteral("VideoPlayer"), service},
                       {QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile())}});
    SetGlobalSessionToken(QString::fromStdString(exchange.OpenSession()));
    AppOptions().SetVideoSize(vsSmall);
    AppOptions().SetVideoIndependent(true);
    AppOptions().SetVideoAlwaysOnTop(false);

    auto* form = new TBFVideoEdgeForm;
    form->Start(QStringLiteral("1.132153978"), 28090001, 7, QStringLiteral("Ascot 14:30"));
    form->show();
    // Waits up to 30 seconds for the first load. When the time runs out no error is raised, and
    // the window is returned as it stands.
    const QDeadlineTimer deadline(30000);
    while (form->LoadCount() < 1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The browser paints on its own time after the load.
    RunEventsFor(1500);
    return form;
}

const TScreenRegistrar Registrar("BFVideoEdgeForm", VideoWindow);

} // namespace
