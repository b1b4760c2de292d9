/*
 * Drives a link label with synthetic mouse and hover events and checks what it opens, what it
 * reports and which font it shows. The fixture replaces the two process-wide hooks, the URL opener
 * and the error reporter, with lambdas that record into its own lists, so no browser or message
 * box appears. Each test sends events and then compares the lists or the label's state.
 */
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/WebLabel.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The hooks capture this fixture but are set globally, so TearDown() must reset them before the
// fixture dies; otherwise a later click would call into a destroyed object.
struct WebLabelTest : ::testing::Test {
    widgets::WebLabel label{QStringLiteral("канал")};
    QList<QUrl> opened;
    QStringList reports;
    bool openSucceeds = true;
    void SetUp() override
    {
        // The address is recorded before the result is returned, so a failed opening counts in
        // opened as well.
        widgets::WebLabel::setOpener([this](const QUrl& url) {
            opened << url;
            return openSucceeds;
        });
        widgets::setErrorReporter([this](const QString& text) { reports << text; });
        label.setTarget(QUrl(QStringLiteral("https://example.org/channel")));
        label.show();
    }
    void TearDown() override
    {
        widgets::WebLabel::setOpener({});
        widgets::setErrorReporter({});
    }
};

} // namespace

TEST_F(WebLabelTest, ALeftClickOpensTheTargetAndNothingElseDoes)
{
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.org/channel")));
    // A press that ends outside the label is no click; a right click neither.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(-20, 5));
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(WebLabelTest, ATargetThatCannotBeOpenedIsReported)
{
    openSucceeds = false;
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("https://example.org/channel")))
        << reports.first().toStdString();
    // With an empty target the opener must not be called at all: reports grows to 2 while opened
    // keeps the one entry from the failed attempt.
    label.setTarget(QUrl());
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(reports.size(), 2); // no address: said, not opened
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(WebLabelTest, TheMouseOverItSwapsTheFontAndTheLabelFitsEither)
{
    QFont normal = label.font();
    normal.setUnderline(true);
    QFont hover = normal;
    hover.setUnderline(false);
    hover.setItalic(true);
    // The doubled size makes the hover text clearly wider than the normal one, so a label sized
    // only for its normal font would fail the width check below.
    hover.setPointSize(normal.pointSize() * 2);
    label.setNormalFont(normal);
    label.setHoverFont(hover);
    // The events are sent directly, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.isHovered());
    EXPECT_TRUE(label.font().italic());
    EXPECT_FALSE(label.font().underline());
    EXPECT_GE(label.width(), QFontMetrics(label.font()).horizontalAdvance(label.text())) << "not cut off";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_FALSE(label.isHovered());
    EXPECT_TRUE(label.font().underline());
    EXPECT_FALSE(label.font().italic());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}
