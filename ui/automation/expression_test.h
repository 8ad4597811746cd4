#pragma once

#include <automation/market_expressions.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QWidget;
class TAutoRule;
class TSelectionIdent;

// The "Test" of the settings frames that take an expression: evaluates the
// text against the rule's market as it is now and shows "Test is OK!
// Formula Result: 6" or "Error: " and the reason. The market data is read
// and another market type looked up on a worker thread, so the window keeps
// answering while a look-up waits; the frame's "Test" stays disabled until
// the answer comes, and an answer for a frame that has closed is dropped.

inline constexpr char STestIsOk[] = "Test is OK! Formula Result: %1";
inline constexpr char STestError[] = "Error: %1";

// Which component of the rule names the market the expression reads.
enum class TTestComponentKind : quint8 { tckNone, tckAction, tckCondition };

// What a frame hands to a test, read on the user-interface thread; the
// runner copies all of it before the worker starts.
struct TExpressionTestInput {
    QString Expression; // trimmed by the runner
    // A market expression (market functions over sorted selections), or a
    // selection expression (one selection's variables).
    bool MarketExpression = false;
    ::TSortBy SortBy = sbBetfairRow;
    ::TSortOrder SortOrder = soAsc;
    // Selection expressions: the selection the variables are read from.
    const TSelectionIdent* Selection = nullptr;
    // A selection expression whose selection cannot be found is an error;
    // otherwise it is evaluated without the selection's variables.
    bool SelectionRequired = false;
    // The rule (with its market) the component belongs to; none in the
    // strategy editor without a market.
    const TAutoRule* Rule = nullptr;
    // With ResolveTargetMarket the component's own market (the rule's, or
    // another market type of the event) is looked up, waiting up to
    // TimeoutSec; otherwise the rule's market is read.
    TTestComponentKind ComponentKind = TTestComponentKind::tckNone;
    int ComponentIndex = 0;
    bool ResolveTargetMarket = false;
    int TimeoutSec = 10;
};

// The copies a test works on; a worker owns it alone while it runs.
class TExpressionTestJob {
public:
    explicit TExpressionTestJob(const TExpressionTestInput& input);
    ~TExpressionTestJob();
    TExpressionTestJob(const TExpressionTestJob&) = delete;
    TExpressionTestJob& operator=(const TExpressionTestJob&) = delete;

    // Evaluates and gives the text to show, in a string the window shares
    // with nothing. Any thread; never raises.
    std::u16string Run();

private:
    std::shared_ptr<TReadOnlyMarket> TargetMarket() const;
    long double Evaluate();

    QString FExpression;
    bool FMarketExpression;
    ::TSortBy FSortBy;
    ::TSortOrder FSortOrder;
    std::unique_ptr<TSelectionIdent> FSelection;
    bool FSelectionRequired;
    std::shared_ptr<TAutoRule> FRule;
    TTestComponentKind FComponentKind;
    int FComponentIndex;
    bool FResolveTargetMarket;
    int FTimeoutSec;
};

// "Test is OK! Formula Result: %1" with the value as "0.####".
QString ExpressionTestOkText(long double value);

// One frame's test: its "Test" command, the label of the answer and the
// frame's expression text.
class TExpressionTestRunner : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExpressionTestRunner)

public:
    // A child of `frame`, so the answer goes with the frame.
    TExpressionTestRunner(
        QWidget* frame, QAction* cmdTest, QLabel* lbRes, std::function<QString()> expressionText);

    // Copies the input and starts the worker; ignored while a test runs.
    void Start(const TExpressionTestInput& input);
    bool Running() const { return FRunning; }
    // "Test" is enabled while no test runs and the trimmed expression is not
    // empty; hosts call it when the expression changes.
    void UpdateTest();

    // After the answer is shown (tests, hosts that react).
    std::function<void(const QString& text)> OnResult;

private:
    void Finish(const QString& text);

    QPointer<QAction> FTest;
    QPointer<QLabel> FResult;
    std::function<QString()> FExpressionText;
    bool FRunning = false;
};
