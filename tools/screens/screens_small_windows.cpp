/*
 * Registers the small windows: about, notices, the balance frame and the update dialogs, each
 * filled with fixed sample data. The update dialogs draw on a version record built by
 * SampleVerInfo, whose status text is the only thing that varies between them. The simpler windows
 * are created directly in their registrar's lambda.
 */
#include "screens.h"

#include <app/main/fr_balance.h>
#include <app/main/small_windows.h>
#include <app/update/fm_check_for_updates.h>
#include <app/update/fm_new_ver_avail.h>
#include <app/update/ver_info.h>

#include <QLabel>

namespace {

// A made-up answer of the version service: two releases since the running one.
TVerInfo SampleVerInfo(const char* status)
{
    TVerInfo info;
    info.CurrVerNum = QStringLiteral("5.14");
    info.CurrVerStatus = QString::fromLatin1(status);
    info.LatestVerNum = QStringLiteral("5.20");
    info.LatestVerUpdUrl = QStringLiteral("https://skelvor.example/download");
    // The texts cover cases a change list must display: a plain line, one with a link inside
    // brackets, and one whose tags must appear as typed.
    for (const char* line : {"Ladder columns keep their widths per market.",
             "Faster start with many saved markets (see https://skelvor.example/notes/5.20).",
             "A change line with <b>tags</b> shows them as text."})
        info.LatestVerChanges.Add().ChangeInfo = QString::fromUtf8(line);
    // A reference into the list, filled in place. Adding another version while it is in use could
    // move the entries and leave it dangling.
    TVersion& earlier = info.EarliestVersions.Add();
    earlier.VerNumber = QStringLiteral("5.16");
    earlier.Changes.Add().ChangeInfo
        = QStringLiteral("The market rules pane follows the dark look.");
    earlier.Changes.Add().ChangeInfo = QStringLiteral("Race cards for Malmö and Göteborg.");
    return info;
}

QWidget* BalanceFrame(bool collapsed)
{
    auto* frame = new TBalanceFrame;
    frame->setFixedWidth(217);
    frame->lbTotalBalance()->setText(QStringLiteral("Total balance: \u00a31,250.40"));
    // Steps and delay are set to zero before the collapsed state is applied, so the change does
    // not have to play out over time before a picture is taken.
    frame->SetCollapseSteps(0);
    frame->SetCollapseDelay(0);
    frame->SetCollapsed(collapsed);
    return frame;
}

const TScreenRegistrar About(
    "small_about", [] { return new TAboutForm(QStringLiteral("https://skelvor.example")); });
const TScreenRegistrar NewInstance("small_new_inst_notice", [] { return new TNewInstNoticeForm; });
const TScreenRegistrar SimWarning("small_sim_mode_warning", [] { return new TSimModeWarningForm; });
const TScreenRegistrar Balance("small_balance_frame", [] { return BalanceFrame(false); });
const TScreenRegistrar BalanceCollapsed(
    "small_balance_frame_collapsed", [] { return BalanceFrame(true); });
const TScreenRegistrar CheckForUpdates("update_check_for_updates", [] {
    return new TCheckForUpdatesForm(
        QStringList {QStringLiteral("https://verinfo.example/verinfo/5.14")});
});
// This dialog and the next differ only in the status inside the record, "ACTIVE" or "DISABLED";
// the version numbers and change lists are the same.
const TScreenRegistrar NewVersion(
    "update_new_ver_avail", [] { return new TNewVerAvailForm(SampleVerInfo("ACTIVE"), false); });
const TScreenRegistrar NewVersionDisabled("update_new_ver_avail_disabled",
    [] { return new TNewVerAvailForm(SampleVerInfo("DISABLED"), false); });
// Needs no version record, only the contact address to show.
const TScreenRegistrar VersionDisabled("update_curr_ver_disabled",
    [] { return new TCurrVerDisabledForm(QStringLiteral("support@skelvor.example")); });

} // namespace
