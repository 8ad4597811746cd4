#pragma once

#include <model/color_utils.h>
#include <model/persistent.h>

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

// The menu's subject: the control it was last opened for, as the handlers of
// its items read it (a label noted by its double click, say). Null when none.
QWidget* PopupComponent(const QMenu* menu);
void SetPopupComponent(QMenu* menu, QWidget* component);

// The small coloured label that names an indicator on its chart. It sizes
// itself to its text; hovered it lightens; a double click runs the default
// item of its menu ("Properties..." on the chart window).
class TMyChartPanel : public QWidget, public TStreamable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartPanel)
    Q_PROPERTY(QString DataString READ DataString WRITE SetDataString)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Draw3D READ Draw3D WRITE SetDraw3D)
    Q_CLASSINFO("default:DataString", "'DataString'")
    Q_CLASSINFO("default:Color", "128")
    Q_CLASSINFO("default:Draw3D", "True")

public:
    explicit TMyChartPanel(QWidget* parent = nullptr);

    const QString& DataString() const { return FDataString; }
    void SetDataString(const QString& value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool Draw3D() const { return FDraw3D; }
    void SetDraw3D(bool value);
    // The text font is the widget's own (setFont); the panel re-sizes to it.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
    // The indicator the label belongs to.
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }
    bool MouseOver() const { return FMouseOver; }

    // The size the text asks for: its extent plus the frame.
    QSize PanelSize() const;
    QSize sizeHint() const override { return PanelSize(); }

    TStreamTarget StreamTarget() const override { return TStreamTarget::OfObject(this); }
    QString StreamName() const override { return objectName(); }
    void SetStreamName(const QString& name) override { setObjectName(name); }
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    void Loaded() override { AdjustSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustSize();
    void SetMouseOver(bool value);

    QString FDataString = QStringLiteral("DataString");
    TColor FColor = clMaroon;
    bool FDraw3D = true;
    QPointer<QMenu> FPopupMenu;
    void* FData = nullptr;
    bool FMouseOver = false;
};
