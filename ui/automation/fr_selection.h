#pragma once

#include <automation/rule_idents.h>

#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class TIntEdit;
class TReadOnlyMarket;

// Which selection a rule's condition or action acts on: one of fifteen ways
// of choosing (by name, at run time, by row, by the last bet, by a position
// in a price, volume or starting-price order, by stall draw or saddle cloth,
// all of them, or the one a variable holds), each with its own panel. The
// entries of the selection list carry the selection's id (SelectionIdRole)
// and handicap (HandicapRole) beside its name.
class TSelectionFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionFrame)

public:
    static constexpr int SelectionIdRole = Qt::UserRole;
    static constexpr int HandicapRole = Qt::UserRole + 1;
    // The entry of a stored name that the market does not list carries the
    // name itself: it is kept until the user picks another entry.
    static constexpr int StoredNameRole = Qt::UserRole + 2;

    explicit TSelectionFrame(QWidget* parent = nullptr);

    // Lists the selections of `market` (none allowed) and shows the
    // identifier; a stored name that the market lacks is listed as chosen,
    // marked as not in this market. Fires no OnChange.
    void DataToCtrls(TReadOnlyMarket* market, const TSelectionIdent& ident);
    void CtrlsToData(TSelectionIdent& ident) const;

    // The group box caption ("Choose Selection" unless a host says otherwise).
    void SetCaption(const QString& caption);

    // Fired after each change by the user, never while DataToCtrls fills.
    std::function<void(TSelectionFrame* sender)> OnChange;

    QGroupBox* gbSelection() const { return FGroup; }
    QComboBox* cbChooseBy() const { return FChooseBy; }
    QStackedWidget* plPanels() const { return FPanels; }
    QWidget* plByName() const { return FByName; }
    QWidget* plAtRuntime() const { return FAtRuntime; }
    QWidget* plByRow() const { return FByRow; }
    QWidget* plByLastBet() const { return FByLastBet; }
    QWidget* plByPos() const { return FByPos; }
    QWidget* plAll() const { return FAll; }
    QWidget* plFromVar() const { return FFromVar; }
    QLabel* lbSelection() const { return FSelectionLabel; }
    QComboBox* cbSelection() const { return FSelection; }
    QLabel* lbAtRuntime() const { return FAtRuntimeNote; }
    TIntEdit* edRow() const { return FRow; }
    QComboBox* cbSortRow() const { return FSortRow; }
    QComboBox* cbBetType() const { return FBetType; }
    QComboBox* cbBetStatus() const { return FBetStatus; }
    QLabel* lbPosName() const { return FPosName; }
    TIntEdit* edSelectionPos() const { return FSelectionPos; }
    QLabel* lbSortPos() const { return FSortPosLabel; }
    QComboBox* cbSortPos() const { return FSortPos; }
    QLineEdit* edVarName() const { return FVarName; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyPanelRule();
    void ChooseByChanged();
    void SortPosChanged();
    void SortRowChanged();
    void Changed();

    bool FInUpdate = false;
    // The sort directions last chosen: rows and price positions (true:
    // descending), and the volume position (true: ascending).
    bool FSortDesc = false;
    bool FVolSortAsc = false;

    QGroupBox* FGroup;
    QComboBox* FChooseBy;
    QStackedWidget* FPanels;
    QWidget* FByName;
    QWidget* FAtRuntime;
    QWidget* FByRow;
    QWidget* FByLastBet;
    QWidget* FByPos;
    QWidget* FAll;
    QWidget* FFromVar;
    QLabel* FSelectionLabel;
    QComboBox* FSelection;
    QLabel* FAtRuntimeNote;
    TIntEdit* FRow;
    QComboBox* FSortRow;
    QComboBox* FBetType;
    QComboBox* FBetStatus;
    QLabel* FPosName;
    TIntEdit* FSelectionPos;
    QLabel* FSortPosLabel;
    QComboBox* FSortPos;
    QLineEdit* FVarName;
};
