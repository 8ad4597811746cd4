#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A shown, active window holding one numeric edit and a plain box after it,
// so the tests can type into the edit and leave it with Tab.
template <class TEdit>
struct TEditHost {
    TEditHost()
        : Window(std::make_unique<QWidget>())
        , Edit(new TEdit(Window.get()))
        , Other(new QLineEdit(Window.get()))
    {
        auto* layout = new QVBoxLayout(Window.get());
        layout->addWidget(Edit);
        layout->addWidget(Other);
        Edit->OnChange = [this](TBaseEdit*) { ++Changes; };
        Window->show();
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Edit->Edit1()->setFocus(Qt::MouseFocusReason);
    }

    QLineEdit* Box() const { return Edit->Edit1(); }
    QString Text() const { return Box()->text(); }
    // Replaces the box's text as the context menu's Paste does.
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        Box()->selectAll();
        Box()->paste();
    }
    // Types over the whole text.
    void Type(const QString& text)
    {
        Box()->selectAll();
        QTest::keyClicks(Box(), text);
    }
    void Leave() { QTest::keyClick(Box(), Qt::Key_Tab); }

    std::unique_ptr<QWidget> Window;
    TEdit* Edit;
    QLineEdit* Other;
    int Changes = 0;
};
