/*
 * Joins a text box and a pair of arrow buttons into a frame and routes their events to the virtual
 * hooks of the value classes. Typing reaches TextChanged, arrows and the Up and Down keys reach
 * Step, and Enter or leaving the box runs ParseText and then UpdateText. FInGetValue tells
 * StoreValue that the text is being read, so typing is not overwritten, while FInSetMinMax
 * overrides that when a bound moves. Rewriting the text raises textChanged again; this settles
 * because StoreValue sets the field before it writes the text, and an equal value returns early.
 */
#include <ui/controls/fr_base_edit.h>

#include <model/events.h>
#include <ui/controls/desktop_helpers.h>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <numeric>

namespace {

// Keys that reach the box with a text but are no typed character: focus
// moves and the dialog's Escape are the window's, Delete edits in place.
bool IsTypedCharacter(const QKeyEvent* event)
{
    // Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+X carry control characters as their
    // text: they are the box's own commands, not typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return false;
    default:
        return !event->text().isEmpty();
    }
}

// Focus that leaves for a context menu or another program comes back to
// the same box: that is no leaving of the field.
bool IsFieldChange(Qt::FocusReason reason)
{
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent)
    , FUpButton(new QToolButton(this))
    , FDownButton(new QToolButton(this))
{
    const auto setUp = [this](QToolButton* button, Qt::ArrowType arrow, const char* name, TUDBtnType type) {
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        // A held button emits clicked repeatedly, so each repeat is one more step through OnClick.
        button->setAutoRepeat(true);
        // Without focus of their own the buttons do not pull it from the text box, so a click
        // causes no FocusOut there.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, type] {
            if (OnClick)
                OnClick(this, type);
        });
    };
    setUp(FUpButton, Qt::UpArrow, "UpButton", TUDBtnType::btNext);
    setUp(FDownButton, Qt::DownArrow, "DownButton", TUDBtnType::btPrev);
}

void TUpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An odd height gives the extra pixel to the upper button: 21 splits into 11 and 10.
    const int upHeight = (height() + 1) / 2;
    FUpButton->setGeometry(0, 0, width(), upHeight);
    FDownButton->setGeometry(0, upHeight, width(), height() - upHeight);
}

TBaseEdit::TBaseEdit(QWidget* parent)
    : QWidget(parent)
    , FEdit1(new QLineEdit(QStringLiteral("0"), this))
    , FUpDown1(new TUpDown(this))
    , FOrigUpDownWidth(kDesignedUpDownWidth)
{
    FEdit1->setObjectName(QStringLiteral("Edit1"));
    FUpDown1->setObjectName(QStringLiteral("UpDown1"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FEdit1, 1);
    layout->addWidget(FUpDown1);
    FUpDown1->setFixedWidth(FOrigUpDownWidth);
    resize(kDesignedWidth, kDesignedHeight);
    setFocusProxy(FEdit1);

    // The hooks are virtual and do nothing in this class, so nothing in this constructor may rely
    // on a value class answering them.
    FEdit1->installEventFilter(this);
    connect(FEdit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { TextChanged(); }); });
    FUpDown1->OnClick = [this](TUpDown*, TUDBtnType button) { Guarded([this, button] { UpDownClick(button); }); };
}

void TBaseEdit::DoChange()
{
    // Loading silences only the callback; the value and the text have already changed by now.
    if (OnChange && !FLoading)
        OnChange(this);
}

void TBaseEdit::SetEnabled(bool value)
{
    setEnabled(value);
    SetControlEnabled(FEdit1, value);
    SetControlEnabled(FUpDown1, value);
}

void TBaseEdit::SetFocus()
{
    // A box not yet shown on screen counts as invisible, so a call before the window appears does
    // nothing.
    if (FEdit1->isEnabled() && FEdit1->isVisible())
        FEdit1->setFocus(Qt::OtherFocusReason);
}

void TBaseEdit::ChangeScale(int multiplier, int divisor)
{
    if (multiplier == divisor || multiplier <= 0 || divisor <= 0)
        return;
    // Successive changes multiply, so a window moved across several screens
    // keeps the width right for the last one.
    FScaleMultiplier *= multiplier;
    FScaleDivisor *= divisor;
    // Reducing the fraction keeps both factors small over many scale changes.
    const qint64 common = std::gcd(FScaleMultiplier, FScaleDivisor);
    FScaleMultiplier /= common;
    FScaleDivisor /= common;
    // Computed from the designed width each time, so rounding errors do not add up. Halves round
    // up: 17 at 3/2 is (17 * 3 * 2 + 2) / 4 = 26.
    FUpDown1->setFixedWidth(static_cast<int>((FOrigUpDownWidth * FScaleMultiplier * 2 + FScaleDivisor) / (FScaleDivisor * 2)));
}

QString TBaseEdit::CleanText() const
{
    const QString text = FEdit1->text();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    QString kept = text.mid(begin, end - begin);
    // Going backwards keeps the indexes still to be visited valid after a removal. A '-' is judged
    // by its place in the trimmed text: "-1-2" becomes "-12".
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const QChar c = kept.at(i);
        const bool keep = (c >= u'0' && c <= u'9') || (c == u'-' && i == 0) || IsExtraValueChar(c);
        if (!keep)
            kept.remove(i, 1);
    }
    return kept;
}

void TBaseEdit::ReadText()
{
    // With the flag set a changed value is stored and reported, but the text stays as typed unless
    // a bound is changing.
    const TFlagScope reading(FInGetValue);
    ParseText();
}

bool TBaseEdit::IsKeptChar(QChar c) const
{
    return c == u'\b' || c == u'\r' || c == u'-' || (c >= u'0' && c <= u'9') || IsExtraValueChar(c);
}

bool TBaseEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FEdit1)
        return QWidget::eventFilter(watched, event);
    bool consumed = false;
    Guarded([&] {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter shows the value in force, as leaving the box does;
                // the key goes on to the dialog.
                ParseText();
                // Needed even when parsing changed nothing: "007" over a value of 7 makes
                // StoreValue return early and would stay as typed.
                UpdateText();
            } else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                Step(key->key() == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev);
                FEdit1->selectAll();
                consumed = true;
            } else if (IsTypedCharacter(key) && !IsKeptChar(key->text().at(0))) {
                // IsTypedCharacter has already ruled out an empty text, so at(0) is valid. A '-'
                // passes at any position here; CleanText drops the misplaced ones.
                consumed = true;
            }
            break;
        }
        case QEvent::FocusIn:
            if (IsFieldChange(static_cast<QFocusEvent*>(event)->reason()))
                FEdit1->selectAll();
            break;
        case QEvent::FocusOut:
            if (IsFieldChange(static_cast<QFocusEvent*>(event)->reason())) {
                ParseText();
                UpdateText();
            }
            break;
        default:
            break;
        }
    });
    // True keeps the key from the text box: refused characters never appear, and Up and Down do
    // nothing beyond the step.
    return consumed;
}

void TBaseEdit::UpDownClick(TUDBtnType button)
{
    Step(button);
    if (FEdit1->isEnabled() && FEdit1->isVisible())
        FEdit1->setFocus(Qt::OtherFocusReason);
    FEdit1->selectAll();
}
