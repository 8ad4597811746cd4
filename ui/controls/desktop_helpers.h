#pragma once

#include <QRect>
#include <QString>

class QWidget;

// A busy cursor over the whole application for long operations on the
// user-interface thread. Calls nest: the first begin shows it, the last end
// puts back the cursor that showed before. Pair them (the end in every path).
void BeginBusyCursor();
void EndBusyCursor();
// Begins and ends along with its scope.
class TBusyCursor {
public:
    TBusyCursor() { BeginBusyCursor(); }
    ~TBusyCursor() { EndBusyCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
// How many begins are not yet ended.
int BusyCursorDepth();

// Opens a web address (http or https, with a host) in the user's browser, or
// a page of the program's own help. The text may come from outside (notes,
// links in rich text): anything else (other schemes, local files, bare paths)
// is refused. True when the address was accepted and handed to the desktop.
bool ShellOpen(const QString& text);
// The same, and when the desktop takes nothing (no program that shows web
// pages) says so in a message box over `parent` (it may be null), with the
// address or the page's place on disk.
bool OpenLink(QWidget* parent, const QString& text);
// Opens a file of the program's own (its licence) as `OpenLink` does.
bool OpenLocalFile(QWidget* parent, const QString& path);
inline constexpr char AddressNotOpenedText[]
    = "The address could not be opened: no program that shows web pages was found.\n\n%1";
inline constexpr char PageNotOpenedText[]
    = "The page could not be opened: no program that shows web pages was found. You can open it "
      "yourself from its place on disk:\n\n%1";

// The folder of the help pages: "help" beside the program.
QString HelpFolder();
// What a help page that is not in the help folder shows instead.
inline constexpr char HelpPageMissingText[] = "The help page \"%1\" is not installed.";
// Opens the help page `topic` ("GreenUpAllConfirmationDialog.htm"): a plain
// file name in the help folder; names with folders, "..", or that start with
// "." are refused. A page that is missing, or that the desktop does not take,
// says so in a message box over `parent` (the window asking; it may be null).
// True when the page was handed to the desktop.
bool ShowHelpTopic(QWidget* parent, const QString& topic);

// Gives a top-level window its owner, or none (a window of its own). An
// owned window is a dialog-type window that stays above its owner only, never
// above other programs or the owner's dialogs and message boxes, which open
// above it. Shown again when it was shown.
void SetWindowOwner(QWidget* window, QWidget* owner);

// Enables or disables a control and greys it: the window colour (Base) when
// enabled, the button colour (Button) when not.
void SetControlEnabled(QWidget* control, bool enabled);

// A tooltip showing `text` as itself: a tooltip that looks like mark-up is
// drawn as rich text, so such a text is escaped into rich text that reads the
// same.
QString PlainToolTip(const QString& text);

int GetRectWidth(const QRect& rect);
int GetRectHeight(const QRect& rect);
